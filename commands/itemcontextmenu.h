// CArchiveItemContextMenu: the context menu of members and folders selected in an archive
// folder (IContextMenu). It inserts the system's commands, gives their help texts, and
// hands the chosen command to the operation that owns it.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "common/combase.h"

class CShellExt;
class CArchiveItemDataObject;

// Command offsets from the first command id the shell grants.
#define ITEMMENU_OPEN 0
#define ITEMMENU_EXPLORE 1
#define ITEMMENU_COPY 2
#define ITEMMENU_EXTRACTTOPATH 3
#define ITEMMENU_SCAN 4
#define ITEMMENU_DELETE 5
#define ITEMMENU_PROPERTIES 6
#define ITEMMENU_COMMANDS 7

class CArchiveItemContextMenu : public CComBase<IContextMenu> {
 public:
  CArchiveItemContextMenu();

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;

  STDMETHODIMP QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                UINT uFlags) override;
  STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO *pici) override;
  STDMETHODIMP GetCommandString(UINT_PTR idCmd, UINT uType, UINT *pReserved, CHAR *pszName,
                                UINT cchMax) override;

  // Called once by the folder right after construction: takes a reference to the folder
  // object and asks its folder interface for the data object of the same selection. The
  // result is that request's; on failure the folder releases the menu object.
  virtual HRESULT Init(LPCITEMIDLIST pidlFolder, HWND hwndOwner, UINT cidl, LPCITEMIDLIST *apidl,
                       CShellExt *pShellExt);

 private:
  ~CArchiveItemContextMenu() override;
  friend struct CLayoutCheck<CArchiveItemContextMenu>;

  // Runs one command by its offset or verb, with the first selected item.
  HRESULT RunCommand(UINT idOffset, HWND hwndCommand);
  HRESULT OpenFirstItem(UINT idOffset);
  HRESULT ExtractToPath();
  HRESULT ShowProperties();
  HRESULT CopyToClipboard();

  CShellExt *m_pShellExt;
  CArchiveItemDataObject *m_pDataObject;
  // Recorded by Init; no command reads them.
  LPCITEMIDLIST m_pidlFolder;
  HWND m_hwndOwner;
};
