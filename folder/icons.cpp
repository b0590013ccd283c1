// Icons of the extension object: IShellIcon for the items inside an archive folder (the
// shell's icon for files of the same name and kind), and IExtractIconA for the archive
// file itself (the module's first icon).
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string.h>

#include "archive/itemid.h"
#include "archive/shellext.h"
#include "common/globals.h"

STDMETHODIMP CShellExt::GetIconOf(LPCITEMIDLIST pidl, UINT flags, int *pIconIndex) {
  (void)flags;
  if (!pIconIndex) return E_INVALIDARG;
  *pIconIndex = 0;
  if (!pidl || pidl->mkid.cb == 0) return E_FAIL;
  LPCARCHIVEITEMID pItem = AsArchiveItem(pidl);
  // Read-only, system and encrypted do not change what a file of that kind looks like.
  DWORD dwAttributes = pItem->dwAttributes & ~static_cast<DWORD>(ARCHIVE_ATTR_READONLY | ARCHIVE_ATTR_SYSTEM |
                                                                 ARCHIVE_ATTR_ENCRYPTED);
  SHFILEINFOA sfi;
  memset(&sfi, 0, sizeof(sfi));
  if (!SHGetFileInfoA(ItemName(pItem), dwAttributes, &sfi, sizeof(sfi), SHGFI_ICON | SHGFI_USEFILEATTRIBUTES))
    return E_FAIL;
  if (sfi.hIcon) DestroyIcon(sfi.hIcon);
  *pIconIndex = sfi.iIcon;
  return S_OK;
}

STDMETHODIMP CShellExt::GetIconLocation(UINT uFlags, PSTR pszIconFile, UINT cchMax, int *piIndex,
                                        UINT *pwFlags) {
  (void)uFlags;
  if (piIndex) *piIndex = 0;
  if (pwFlags) *pwFlags = 0;
  if (!pszIconFile || cchMax == 0) return E_INVALIDARG;
  SetLastError(ERROR_SUCCESS);
  DWORD cch = GetModuleFileNameA(g_hInstance, pszIconFile, cchMax);
  if (cch == 0 || cch >= cchMax) {
    DWORD dwError = GetLastError();
    return dwError ? HRESULT_FROM_WIN32(dwError) : S_OK;
  }
  return S_OK;
}

STDMETHODIMP CShellExt::Extract(PCSTR, UINT, HICON *, HICON *, UINT) { return S_FALSE; }
