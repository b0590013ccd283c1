// The shell folder of an archive level: IPersistFolder and IShellFolder of CShellExt.
// Items are ARCHIVEITEMIDs served from the entry list in memory; the archive is read again
// only when its last-write time changed.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <new>
#include <string.h>

#include "archive/dirread.h"
#include "archive/enumarchive.h"
#include "archive/itemid.h"
#include "archive/shellext.h"
#include "commands/itemcontextmenu.h"
#include "common/comptr.h"
#include "common/globals.h"
#include "common/shellalloc.h"
#include "folder/arcextracticon.h"
#include "folder/viewcallback.h"
#include "transfer/dataobject.h"
#include "transfer/droptarget.h"

namespace {

// The view record keeps the 32-bit layout of the shell's default-view service.
static_assert(sizeof(void *) != 4 || sizeof(CSFV) == 28, "FOLDERVIEWCREATE is 28 bytes on 32-bit targets");

// Attributes the folder gives for itself and for its items.
const SFGAOF kFolderAttributes = SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_FOLDER |
                                 SFGAO_DROPTARGET | SFGAO_CANDELETE | SFGAO_CANCOPY;
const SFGAOF kItemAttributes = kFolderAttributes | SFGAO_HASPROPSHEET;

LPCITEMIDLIST NextId(LPCITEMIDLIST pidl) {
  return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE *>(pidl) + pidl->mkid.cb);
}

bool IsEmptyList(LPCITEMIDLIST pidl) { return !pidl || pidl->mkid.cb == 0; }

// The last identifier of a non-empty list.
LPCARCHIVEITEMID LastItem(LPCITEMIDLIST pidl) {
  LPCITEMIDLIST pidlLast = pidl;
  for (LPCITEMIDLIST p = pidl; p->mkid.cb != 0; p = NextId(p)) pidlLast = p;
  return AsArchiveItem(pidlLast);
}

// Appends pszText to the NUL-terminated text in pszBuffer (cchBuffer characters with the
// NUL); false, with the text cut, when it does not fit.
bool AppendText(LPSTR pszBuffer, size_t cchBuffer, LPCSTR pszText) {
  size_t cchHave = strlen(pszBuffer);
  size_t cchAdd = strlen(pszText);
  bool fFits = cchHave + cchAdd < cchBuffer;
  if (!fFits) cchAdd = cchHave + 1 < cchBuffer ? cchBuffer - cchHave - 1 : 0;
  memcpy(pszBuffer + cchHave, pszText, cchAdd);
  pszBuffer[cchHave + cchAdd] = '\0';
  return fFits;
}

// A success code carrying the 16-bit comparison result.
HRESULT CompareResult(int nCompare) {
  return MAKE_HRESULT(SEVERITY_SUCCESS, 0, static_cast<USHORT>(static_cast<SHORT>(nCompare)));
}

}  // namespace

// ---- IPersistFolder ----

STDMETHODIMP CShellExt::Initialize(LPCITEMIDLIST pidl) {
  if (!pidl) return E_INVALIDARG;
  ShellFree(m_pidlFolder);
  m_pidlFolder = CopyItemIdList(pidl);
  if (!m_pidlFolder) return E_OUTOFMEMORY;
  ShellFree(m_pidlArchive);
  m_pidlArchive = CopyItemIdList(pidl);
  if (!m_pidlArchive) return E_OUTOFMEMORY;
  if (!SHGetPathFromIDListA(pidl, m_szArchive)) {
    m_szArchive[0] = '\0';
    return E_FAIL;
  }
  return RefreshEntries();
}

// The entry lock is taken by the refresh only around the list fields, never around the
// read: binding and building objects on the shell's thread go on while a read (and any
// message box of the library's) runs on the view's thread.
HRESULT CShellExt::RefreshEntries() {
  ENTRYLISTSTATE state = {m_szArchive, &m_pEntries, &m_ftArchive, &m_csEntries};
  return RefreshEntryList(state);
}

// ---- IShellFolder ----

STDMETHODIMP CShellExt::ParseDisplayName(HWND, IBindCtx *, LPWSTR, ULONG *pchEaten, LPITEMIDLIST *ppidl,
                                         ULONG *) {
  if (pchEaten) *pchEaten = 0;
  if (ppidl) *ppidl = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CShellExt::EnumObjects(HWND hwnd, SHCONTF grfFlags, IEnumIDList **ppenumIDList) {
  (void)hwnd;
  if (!ppenumIDList) return E_INVALIDARG;
  *ppenumIDList = nullptr;
  HRESULT hr = RefreshEntries();
  if (FAILED(hr)) return hr;
  CComPtr<CEnumArchive> pEntries(AcquireEntries());
  if (!pEntries) return E_FAIL;
  CComPtr<CEnumArchive> pLevel;
  hr = CEnumArchive::SelectFolderLevel(pEntries.Get(), m_szFolder, grfFlags, pLevel.Out());
  if (FAILED(hr)) return hr;
  return pLevel->QueryInterface(IID_IEnumIDList, reinterpret_cast<void **>(ppenumIDList));
}

STDMETHODIMP CShellExt::BindToObject(LPCITEMIDLIST pidl, IBindCtx *pbc, REFIID riid, void **ppv) {
  (void)pbc;
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (IsEmptyList(pidl)) return E_INVALIDARG;
  return BindToChild(pidl, riid, ppv);
}

HRESULT CShellExt::BindToChild(LPCITEMIDLIST pidl, REFIID riid, void **ppv) {
  CComPtr<CShellExt> pChild(new (std::nothrow) CShellExt());
  if (!pChild) return E_OUTOFMEMORY;

  // The child's level: the item's folder part, its name and "/".
  LPCARCHIVEITEMID pLast = LastItem(pidl);
  pChild->m_szFolder[0] = '\0';
  bool fFits = AppendText(pChild->m_szFolder, MAX_PATH, ItemFolder(pLast)) &&
               AppendText(pChild->m_szFolder, MAX_PATH, ItemName(pLast)) &&
               AppendText(pChild->m_szFolder, MAX_PATH, "/");

  HRESULT hr = fFits ? S_OK : E_FAIL;
  if (SUCCEEDED(hr) && m_pidlArchive) {
    pChild->m_pidlArchive = CopyItemIdList(m_pidlArchive);
    if (!pChild->m_pidlArchive) hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) {
    const ITEMIDLIST empty = {{0, {0}}};
    hr = JoinItemIdLists(m_pidlFolder ? m_pidlFolder : &empty, pidl, &pChild->m_pidlFolder);
  }
  if (SUCCEEDED(hr)) {
    try {
      pChild->m_strEncryptPassword = m_strEncryptPassword;
      pChild->m_strDecryptPassword = m_strDecryptPassword;
    } catch (const std::bad_alloc &) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (FAILED(hr)) return hr;
  EnterCriticalSection(&m_csEntries);
  if (m_pEntries) {
    m_pEntries->AddRef();
    pChild->m_pEntries = m_pEntries;
  }
  pChild->m_ftArchive = m_ftArchive;
  LeaveCriticalSection(&m_csEntries);
  memcpy(pChild->m_szArchive, m_szArchive, sizeof(m_szArchive));
  // The caller's reference comes from the query; the child goes with pChild when it fails.
  return pChild->QueryInterface(riid, ppv);
}

STDMETHODIMP CShellExt::BindToStorage(LPCITEMIDLIST, IBindCtx *, REFIID, void **ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

// Folders before files, then by name (case-sensitive, locale-aware), level by level. The
// column does not change the order.
STDMETHODIMP CShellExt::CompareIDs(LPARAM lParam, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) {
  (void)lParam;
  if (!pidl1 || !pidl2) return E_INVALIDARG;
  for (;;) {
    if (pidl1->mkid.cb == 0) return CompareResult(pidl2->mkid.cb == 0 ? 0 : -1);
    if (pidl2->mkid.cb == 0) return CompareResult(1);
    LPCARCHIVEITEMID pItem1 = AsArchiveItem(pidl1);
    LPCARCHIVEITEMID pItem2 = AsArchiveItem(pidl2);
    bool fFolder1 = IsFolderItem(pItem1);
    bool fFolder2 = IsFolderItem(pItem2);
    if (fFolder1 && !fFolder2) return CompareResult(-1);
    if (fFolder2 && !fFolder1) return CompareResult(1);
    int nCompare = lstrcmpA(ItemName(pItem1), ItemName(pItem2));
    if (nCompare != 0) return CompareResult(nCompare < 0 ? -1 : 1);
    pidl1 = NextId(pidl1);
    pidl2 = NextId(pidl2);
  }
}

STDMETHODIMP CShellExt::CreateViewObject(HWND hwndOwner, REFIID riid, void **ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IShellView)) {
    if (FAILED(OleInitialize(nullptr))) return E_FAIL;
    // One initialisation is kept for the object's life; a further view balances its own.
    if (m_fOleInitialized) {
      OleUninitialize();
    } else {
      m_fOleInitialized = TRUE;
    }
    if (!m_pidlArchive) return E_INVALIDARG;
    if (!g_shell.pfnCreateView) return E_FAIL;
    CSFV csfv;
    memset(&csfv, 0, sizeof(csfv));
    csfv.cbSize = sizeof(csfv);
    csfv.pshf = AsShellFolder();
    csfv.psvOuter = nullptr;
    csfv.pidl = m_pidlArchive;
    csfv.lEvents = SHCNE_UPDATEITEM;
    csfv.pfnCallback = FolderViewCallback;
    csfv.fvm = static_cast<FOLDERVIEWMODE>(0);
    HRESULT hr = g_shell.pfnCreateView(&csfv, reinterpret_cast<IShellView **>(ppv));
    if (SUCCEEDED(hr)) {
      m_hwndOwner = hwndOwner;
      if (g_shell.pfnViewCreated) g_shell.pfnViewCreated(2);
    } else {
      *ppv = nullptr;
    }
    return hr;
  }
  if (IsEqualIID(riid, IID_IDropTarget)) {
    // Files dropped on the folder's window go into this folder level.
    return CArchiveDropTarget::Create(hwndOwner, this, ppv);
  }
  return E_NOINTERFACE;
}

bool CShellExt::HasSubfolder(LPCITEMIDLIST pidl) {
  CComPtr<IShellFolder> psf;
  if (FAILED(BindToObject(pidl, nullptr, IID_IShellFolder, psf.OutVoid()))) return false;
  CComPtr<IEnumIDList> penum;
  if (FAILED(psf->EnumObjects(nullptr, SHCONTF_FOLDERS, penum.Out())) || !penum) return false;
  return penum->Skip(1) == S_OK;
}

STDMETHODIMP CShellExt::GetAttributesOf(UINT cidl, LPCITEMIDLIST *apidl, SFGAOF *rgfInOut) {
  if (!rgfInOut) return E_INVALIDARG;
  if (cidl == 0) {
    *rgfInOut &= kFolderAttributes;
    return S_OK;
  }
  if (!apidl) return E_INVALIDARG;
  *rgfInOut &= kItemAttributes;
  for (UINT i = 0; i < cidl; i++) {
    if (IsEmptyList(apidl[i]) || !IsFolderItem(AsArchiveItem(apidl[i]))) {
      *rgfInOut &= ~(SFGAO_FOLDER | SFGAO_DROPTARGET | SFGAO_HASSUBFOLDER);
      break;
    }
    if ((*rgfInOut & SFGAO_HASSUBFOLDER) && !HasSubfolder(apidl[i])) *rgfInOut &= ~SFGAO_HASSUBFOLDER;
  }
  return S_OK;
}

STDMETHODIMP CShellExt::GetUIObjectOf(HWND hwndOwner, UINT cidl, LPCITEMIDLIST *apidl, REFIID riid,
                                      UINT *rgfReserved, void **ppv) {
  (void)rgfReserved;
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (cidl == 0) return E_NOTIMPL;
  if (IsEqualIID(riid, IID_IContextMenu)) {
    CComPtr<CArchiveItemContextMenu> pMenu(new (std::nothrow) CArchiveItemContextMenu());
    if (!pMenu) return E_OUTOFMEMORY;
    HRESULT hr = pMenu->Init(m_pidlFolder, hwndOwner, cidl, apidl, this);
    if (FAILED(hr)) return hr;
    return pMenu->QueryInterface(riid, ppv);
  }
  if (IsEqualIID(riid, IID_IExtractIconA)) {
    CComPtr<CArcExtractIcon> pIcon(new (std::nothrow) CArcExtractIcon());
    if (!pIcon) return E_OUTOFMEMORY;
    return pIcon->QueryInterface(riid, ppv);
  }
  if (IsEqualIID(riid, IID_IDataObject)) {
    return CArchiveItemDataObject::Create(this, m_pidlFolder, cidl, apidl, riid, ppv);
  }
  if (IsEqualIID(riid, IID_IDropTarget)) {
    // A folder item takes the files into its own level; a file item into this folder's.
    if (!apidl) return E_INVALIDARG;
    LPCARCHIVEITEMID pLast = IsEmptyList(apidl[0]) ? nullptr : LastItem(apidl[0]);
    if (pLast && IsFolderItem(pLast)) {
      CComPtr<IShellFolder> psfChild;
      HRESULT hr = BindToObject(reinterpret_cast<LPCITEMIDLIST>(pLast), nullptr, IID_IShellFolder, psfChild.OutVoid());
      if (FAILED(hr)) return hr;
      return psfChild->CreateViewObject(hwndOwner, riid, ppv);
    }
    return CreateViewObject(hwndOwner, riid, ppv);
  }
  // Any other interface is not offered for items.
  return E_NOTIMPL;
}

STDMETHODIMP CShellExt::GetDisplayNameOf(LPCITEMIDLIST pidl, SHGDNF uFlags, STRRET *pName) {
  if (!pName) return E_INVALIDARG;
  pName->uType = STRRET_CSTR;
  pName->cStr[0] = '\0';
  if (IsEmptyList(pidl)) return E_INVALIDARG;
  if (uFlags & SHGDN_INFOLDER) {
    SHFILEINFOA sfi;
    sfi.szDisplayName[0] = '\0';  // only the name is asked for and read
    if (SHGetFileInfoA(ItemName(AsArchiveItem(pidl)), 0, &sfi, sizeof(sfi),
                       SHGFI_DISPLAYNAME | SHGFI_USEFILEATTRIBUTES)) {
      AppendText(pName->cStr, sizeof(pName->cStr), sfi.szDisplayName);
    }
    return S_OK;
  }
  LPCARCHIVEITEMID pLast = LastItem(pidl);
  // A name longer than the record is cut at 259 characters. The parts are put one after
  // another at the length reached so far (a listing asks for every item's full name).
  LPCSTR apszParts[] = {m_szArchive, "\\", ItemFolder(pLast), ItemName(pLast)};
  size_t cchHave = 0;
  for (LPCSTR pszPart : apszParts) {
    size_t cchAdd = strlen(pszPart);
    bool fFits = cchHave + cchAdd < sizeof(pName->cStr);
    if (!fFits) cchAdd = sizeof(pName->cStr) - 1 - cchHave;
    memcpy(pName->cStr + cchHave, pszPart, cchAdd);
    cchHave += cchAdd;
    pName->cStr[cchHave] = '\0';
    if (!fFits) break;
  }
  return S_OK;
}

STDMETHODIMP CShellExt::SetNameOf(HWND, LPCITEMIDLIST, LPCWSTR, SHGDNF, LPITEMIDLIST *ppidlOut) {
  if (ppidlOut) *ppidlOut = nullptr;
  return E_NOTIMPL;
}
