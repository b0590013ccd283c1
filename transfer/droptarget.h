// CArchiveDropTarget: the drop target of one folder level of one archive. It accepts drags
// that offer a list of dropped files, always as a copy; a left-button drag adds them at
// once, any other button asks with a small menu (Add, Update, Freshen, Cancel).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleidl.h>

#include "common/combase.h"

class CShellExt;

class CArchiveDropTarget : public CComBase<IDropTarget> {
 public:
  // hwnd: the desktop window for an archive file in an ordinary folder, else the folder
  // view's owner window. Takes a reference on pShellExt.
  CArchiveDropTarget(HWND hwnd, CShellExt *pShellExt);

  // Makes a drop target and answers its IDropTarget into *ppv with the only reference.
  // S_OK, E_OUTOFMEMORY, or the query's failure; *ppv is none after a failure.
  static HRESULT Create(HWND hwnd, CShellExt *pShellExt, void **ppv);

  // IUnknown (AddRef and Release from the base).
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;

  // IDropTarget
  STDMETHODIMP DragEnter(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) override;
  STDMETHODIMP DragOver(DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) override;
  STDMETHODIMP DragLeave() override;
  STDMETHODIMP Drop(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) override;

 private:
  ~CArchiveDropTarget() override;
  friend struct CLayoutCheck<CArchiveDropTarget>;

  // The drop menu's command for a drag that did not use the left button; 0 when the
  // user chose nothing, (UINT)-1 when the menu could not be made.
  UINT ChooseDropCommand(POINTL pt);

  IDataObject *m_pDragData;
  DWORD m_grfKeyState;
  BOOL m_fHasFiles;
  DWORD m_dwEffect;
  HWND m_hwnd;
  CShellExt *m_pShellExt;
};

// Tracks a popup menu owned by a hidden stub window that is the foreground window while
// the menu is up. Returns the chosen command id, or 0 when nothing was chosen or the stub
// could not be made. After a choice hwndReactivate becomes the foreground window;
// otherwise the window that was in the foreground before.
UINT TrackPopupMenuThroughStub(HMENU hmenu, UINT uFlags, int x, int y, HWND hwndReactivate);

// Unregisters the stub window class, when it was registered, as the module is unloaded
// (its window procedure goes with the module).
void UnregisterStubWindowClass();
