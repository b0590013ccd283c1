// CArcExtractIcon: the icon object handed out for items inside an archive folder. It names
// one fixed entry of the shell's own icon list and knows nothing of the items.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "common/combase.h"

class CArcExtractIcon : public CComBase<IExtractIconA> {
 public:
  CArcExtractIcon();

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;

  // "*", index 3 and GIL_NOTFILENAME: entry 3 of the shell's system icon list.
  STDMETHODIMP GetIconLocation(UINT uFlags, PSTR pszIconFile, UINT cchMax, int *piIndex,
                               UINT *pwFlags) override;
  // S_FALSE: the shell extracts the icon from the location itself.
  STDMETHODIMP Extract(PCSTR pszFile, UINT nIconIndex, HICON *phiconLarge, HICON *phiconSmall,
                       UINT nIconSize) override;

 private:
  ~CArcExtractIcon() override = default;
  friend struct CLayoutCheck<CArcExtractIcon>;
};
