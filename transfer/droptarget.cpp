// CArchiveDropTarget: takes dropped files into one folder level of an archive, and the
// hidden stub window that owns the drop menu while it is tracked.
#include "transfer/droptarget.h"

#include <shellapi.h>
#include <shlobj.h>

#include <new>
#include <stddef.h>

#include "archive/shellext.h"
#include "common/comptr.h"
#include "common/globals.h"
#include "resources/resource.h"
#include "transfer/addfiles.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// One interface table, then m_cRef (the base's), then the fields in their documented order.
template <>
struct CLayoutCheck<CArchiveDropTarget> {
  // The count must sit directly after a single interface table pointer, so giving the class a
  // second interface base or a virtual base breaks the build here.
  static_assert(offsetof(CArchiveDropTarget, m_cRef) == sizeof(void *));
  static_assert(FieldsInOrder({offsetof(CArchiveDropTarget, m_cRef), offsetof(CArchiveDropTarget, m_pDragData),
                               offsetof(CArchiveDropTarget, m_grfKeyState), offsetof(CArchiveDropTarget, m_fHasFiles),
                               offsetof(CArchiveDropTarget, m_dwEffect), offsetof(CArchiveDropTarget, m_hwnd),
                               offsetof(CArchiveDropTarget, m_pShellExt)}));
};
#pragma GCC diagnostic pop

namespace {

const CHAR kStubClass[] = "BundleScope STUB window";
const CHAR kStubTitle[] = "ZIPStubWindow";
// TPM_RETURNCMD | TPM_RIGHTBUTTON: the choice is returned, the right button tracks.
const UINT kDropMenuFlags = 0x102;
// Stands for a menu that could not be created. It has to differ from 0, which means that nothing
// was chosen.
const UINT kMenuFailed = static_cast<UINT>(-1);

// Set only when RegisterStubClass itself registered the class, so UnregisterStubWindowClass does
// nothing if no menu was ever shown.
BOOL g_fStubClassRegistered = FALSE;

LRESULT CALLBACK StubWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

// Looks the class up first, so it can be called before every menu: later calls find the class and
// succeed without registering it twice.
bool RegisterStubClass() {
  WNDCLASSA wc;
  if (GetClassInfoA(g_hInstance, kStubClass, &wc)) return true;
  memset(&wc, 0, sizeof(wc));
  wc.style = 0;
  wc.lpfnWndProc = StubWindowProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = g_hInstance;
  wc.hIcon = nullptr;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kStubClass;
  if (!RegisterClassA(&wc)) return false;
  g_fStubClassRegistered = TRUE;
  return true;
}

}  // namespace

// Shows hmenu with a temporary hidden window as its owner and returns the chosen command. The
// result is a command identifier only if uFlags contains TPM_RETURNCMD. 0 covers both a dismissed
// menu and a stub that could not be made.
UINT TrackPopupMenuThroughStub(HMENU hmenu, UINT uFlags, int x, int y, HWND hwndReactivate) {
  if (!RegisterStubClass()) return 0;
  HWND hwndStub = CreateWindowExA(0, kStubClass, kStubTitle, WS_POPUP, 10, 10, 100, 100, nullptr, nullptr,
                                  g_hInstance, nullptr);
  if (!hwndStub) return 0;
  // Must be read before the stub takes the foreground, or the window to go back to is lost.
  HWND hwndPrevious = GetForegroundWindow();
  // Windows closes a popup menu on a click elsewhere only if its owner is the foreground window.
  SetForegroundWindow(hwndStub);
  SetFocus(hwndStub);
  UINT idCommand = static_cast<UINT>(TrackPopupMenu(hmenu, uFlags, x, y, 0, hwndStub, nullptr));
  // A choice brings hwndReactivate forward; a dismissed menu gives the foreground back to
  // whichever window had it before.
  if (idCommand != 0) {
    SetForegroundWindow(hwndReactivate);
    SetFocus(hwndReactivate);
  } else if (hwndPrevious) {
    SetForegroundWindow(hwndPrevious);
  }
  DestroyWindow(hwndStub);
  return idCommand;
}

void UnregisterStubWindowClass() {
  if (!g_fStubClassRegistered) return;
  UnregisterClassA(kStubClass, g_hInstance);
  g_fStubClassRegistered = FALSE;
}

CArchiveDropTarget::CArchiveDropTarget(HWND hwnd, CShellExt *pShellExt)
    : m_pDragData(nullptr), m_grfKeyState(0), m_fHasFiles(FALSE), m_dwEffect(DROPEFFECT_NONE), m_hwnd(hwnd),
      m_pShellExt(pShellExt) {
  m_pShellExt->AddRef();
  ModuleObjectCreated();
}

CArchiveDropTarget::~CArchiveDropTarget() {
  if (m_pDragData) m_pDragData->Release();
  m_pShellExt->Release();
  ModuleObjectDestroyed();
}

HRESULT CArchiveDropTarget::Create(HWND hwnd, CShellExt *pShellExt, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!pShellExt) return E_INVALIDARG;
  CComPtr<CArchiveDropTarget> pTarget(new (std::nothrow) CArchiveDropTarget(hwnd, pShellExt));
  if (!pTarget) return E_OUTOFMEMORY;
  return pTarget->QueryInterface(IID_IDropTarget, ppv);
}

STDMETHODIMP CArchiveDropTarget::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
    *ppv = static_cast<IDropTarget *>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Looks for a CF_HDROP block among the offered formats and keeps the answer and the resulting
// effect, which DragOver and Drop rely on without enumerating again.
STDMETHODIMP CArchiveDropTarget::DragEnter(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) {
  (void)pt;
  if (m_pDragData) m_pDragData->Release();
  m_pDragData = pDataObj;
  if (m_pDragData) m_pDragData->AddRef();
  m_grfKeyState = grfKeyState;
  m_fHasFiles = FALSE;
  m_dwEffect = DROPEFFECT_NONE;
  if (pDataObj) {
    IEnumFORMATETC *pEnum = nullptr;
    if (SUCCEEDED(pDataObj->EnumFormatEtc(DATADIR_GET, &pEnum)) && pEnum) {
      FORMATETC fmt;
      ULONG cFetched = 0;
      while (pEnum->Next(1, &fmt, &cFetched) == S_OK && cFetched == 1) {
        // The enumerator allocates the target device block for its caller, so it is freed for each
        // format, before the loop can break.
        if (fmt.ptd) CoTaskMemFree(fmt.ptd);
        // tymed is a bit mask here, as a source may offer several media for one format.
        if (fmt.cfFormat == CF_HDROP && (fmt.tymed & TYMED_HGLOBAL)) {
          m_fHasFiles = TRUE;
          break;
        }
      }
      pEnum->Release();
    }
  }
  // On entry *pdwEffect holds what the source allows. Copy and move (1 | 2 = 3) becomes 1; move
  // alone (2) becomes 0, so the drop is refused.
  if (pdwEffect) {
    *pdwEffect = m_fHasFiles ? (*pdwEffect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
    m_dwEffect = *pdwEffect;
  }
  return S_OK;
}

STDMETHODIMP CArchiveDropTarget::DragOver(DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) {
  (void)pt;
  // Drop depends on this value, because the mouse button is already released when it runs.
  m_grfKeyState = grfKeyState;
  if (pdwEffect && *pdwEffect != DROPEFFECT_NONE) *pdwEffect = m_dwEffect;
  return S_OK;
}

// Also called by Drop on each of its return paths to let go of the data object. m_fHasFiles and
// m_grfKeyState keep their values until the next DragEnter.
STDMETHODIMP CArchiveDropTarget::DragLeave() {
  if (m_pDragData) {
    m_pDragData->Release();
    m_pDragData = nullptr;
  }
  return S_OK;
}

// Returns the chosen IDM_DROP_ command, 0 when nothing was picked, or kMenuFailed.
UINT CArchiveDropTarget::ChooseDropCommand(POINTL pt) {
  HMENU hmenu = CreatePopupMenu();
  if (!hmenu) return kMenuFailed;
  struct Entry {
    UINT idText;
    UINT idCommand;
  } const aEntries[] = {
      {IDS_DROP_ADD, IDM_DROP_ADD},
      {IDS_DROP_UPDATE, IDM_DROP_UPDATE},
      {IDS_DROP_FRESHEN, IDM_DROP_FRESHEN},
      {0, 0},  // separator
      {IDS_DROP_CANCEL, IDM_DROP_CANCEL},
  };
  UINT uPosition = 0;
  for (const Entry &entry : aEntries) {
    if (entry.idText == 0) {
      InsertMenuA(hmenu, uPosition++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
      continue;
    }
    CHAR szText[MAX_PATH] = "";
    LoadStringA(g_hInstance, entry.idText, szText, sizeof(szText));
    InsertMenuA(hmenu, uPosition++, MF_BYPOSITION | MF_STRING, entry.idCommand, szText);
  }
  // FALSE makes the second argument a command identifier instead of a position.
  SetMenuDefaultItem(hmenu, IDM_DROP_ADD, FALSE);
  UINT idCommand = TrackPopupMenuThroughStub(hmenu, kDropMenuFlags, pt.x, pt.y, m_hwnd);
  DestroyMenu(hmenu);
  return idCommand;
}

STDMETHODIMP CArchiveDropTarget::Drop(IDataObject *pDataObj, DWORD grfKeyState, POINTL pt, DWORD *pdwEffect) {
  (void)grfKeyState;  // the buttons are up by now: the last DragEnter or DragOver decides
  if (m_pDragData) m_pDragData->Release();
  m_pDragData = pDataObj;
  if (m_pDragData) m_pDragData->AddRef();
  DWORD dwEffect = pdwEffect ? *pdwEffect : DROPEFFECT_NONE;
  // m_fHasFiles comes from the preceding DragEnter; the formats are not checked again here.
  if (!m_fHasFiles || !pDataObj) {
    if (pdwEffect) *pdwEffect = DROPEFFECT_NONE;
    DragLeave();
    return S_OK;
  }

  UINT idCommand = IDM_DROP_ADD;
  // A left-button drag adds at once; with any other button the user picks the command from the
  // menu.
  if (!(m_grfKeyState & MK_LBUTTON)) {
    idCommand = ChooseDropCommand(pt);
    if (idCommand == kMenuFailed) {
      if (pdwEffect) *pdwEffect = DROPEFFECT_NONE;
      DragLeave();
      return E_FAIL;
    }
    // Cancel and a dismissed menu (0) both end here. The cleared effect skips the transfer below,
    // and S_OK is returned.
    if (idCommand != IDM_DROP_ADD && idCommand != IDM_DROP_UPDATE && idCommand != IDM_DROP_FRESHEN)
      dwEffect = DROPEFFECT_NONE;
  }

  HRESULT hr = S_OK;
  dwEffect &= DROPEFFECT_COPY;
  if (dwEffect & DROPEFFECT_COPY) {
    FORMATETC fmt = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium;
    memset(&medium, 0, sizeof(medium));
    hr = pDataObj->GetData(&fmt, &medium);
    // GetData may succeed with another kind of medium, which still has to be released before the
    // drop is failed.
    if (SUCCEEDED(hr) && (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal)) {
      ReleaseStgMedium(&medium);
      hr = DV_E_TYMED;
    }
    if (SUCCEEDED(hr)) {
      // The handle belongs to medium, so it is valid only until ReleaseStgMedium and needs no
      // DragFinish.
      hr = AddDroppedFiles(m_pShellExt, m_hwnd, static_cast<HDROP>(medium.hGlobal), idCommand);
      ReleaseStgMedium(&medium);
      // S_FALSE also refreshes the archive's item in the shell, although the source is then told
      // that nothing was copied.
      if (hr == S_OK || hr == S_FALSE) {
        // The flag must match the kind of pointer passed: an identifier list if the folder has
        // one, otherwise the path.
        if (m_pShellExt->ArchiveIdList()) {
          SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_IDLIST, m_pShellExt->ArchiveIdList(), nullptr);
        } else {
          SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, m_pShellExt->ArchivePath(), nullptr);
        }
      }
    }
    // The source is told of a copy only when the files went in.
    if (hr != S_OK) dwEffect = DROPEFFECT_NONE;
  }
  if (pdwEffect) *pdwEffect = dwEffect;
  // OLE does not call DragLeave after a drop, so the reference taken above is released here.
  DragLeave();
  return hr;
}
