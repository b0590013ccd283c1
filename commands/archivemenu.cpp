// CShellExt as the extension of an archive file seen from an ordinary folder: the shell's
// selection (IShellExtInit), the file's context menu with "Extract To Path..." and
// "Extract Here..." (IContextMenu), and the file-bound handler (IPersistFile).
#include <ole2.h>
#include <shlobj.h>

#include <string.h>

#include "archive/itemid.h"
#include "archive/shellext.h"
#include "commands/extractdialog.h"
#include "common/globals.h"
#include "common/shellalloc.h"
#include "resources/resource.h"

namespace {

// The two commands, as offsets from the first command id the shell grants.
const UINT kExtractToPath = 0;
const UINT kExtractHere = 1;
const UINT kCommandCount = 2;

// Bytes of the identifier list at pidl when it ends inside [pidl, pEnd); 0 otherwise.
SIZE_T ListBytesWithin(const BYTE *pidl, const BYTE *pEnd) {
  const BYTE *p = pidl;
  for (;;) {
    if (p + sizeof(USHORT) > pEnd) return 0;
    USHORT cb;
    memcpy(&cb, p, sizeof(cb));
    if (cb == 0) return static_cast<SIZE_T>(p - pidl) + sizeof(USHORT);
    if (cb < sizeof(USHORT) || cb > static_cast<SIZE_T>(pEnd - p)) return 0;
    p += cb;
  }
}

// The folder's list and the first item's list of an identifier array of cbBlock bytes;
// false when the block is not a well-formed array (an offset or a list runs outside it).
bool FirstItemOfArray(const BYTE *pBlock, SIZE_T cbBlock, LPCITEMIDLIST *ppidlFolder, LPCITEMIDLIST *ppidlItem) {
  const BYTE *pEnd = pBlock + cbBlock;
  if (cbBlock < sizeof(UINT) * 3) return false;
  UINT aOffsets[2];
  memcpy(aOffsets, pBlock + sizeof(UINT), sizeof(aOffsets));
  for (UINT offset : aOffsets) {
    if (offset >= cbBlock || ListBytesWithin(pBlock + offset, pEnd) == 0) return false;
  }
  *ppidlFolder = reinterpret_cast<LPCITEMIDLIST>(pBlock + aOffsets[0]);
  *ppidlItem = reinterpret_cast<LPCITEMIDLIST>(pBlock + aOffsets[1]);
  return true;
}

}  // namespace

// ---- IShellExtInit ----

STDMETHODIMP CShellExt::Initialize(LPCITEMIDLIST pidlFolder, IDataObject *pdtobj, HKEY hkeyProgID) {
  (void)pidlFolder;
  (void)hkeyProgID;
  if (m_pDataObject) {
    m_pDataObject->Release();
    m_pDataObject = nullptr;
  }
  if (!pdtobj) return E_UNEXPECTED;
  m_pDataObject = pdtobj;
  m_pDataObject->AddRef();

  FORMATETC fmt = {g_cfIDList, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium;
  memset(&medium, 0, sizeof(medium));
  HRESULT hr = pdtobj->GetData(&fmt, &medium);
  if (FAILED(hr)) return hr;
  if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) {
    ReleaseStgMedium(&medium);
    return E_UNEXPECTED;
  }
  const BYTE *pBlock = static_cast<const BYTE *>(GlobalLock(medium.hGlobal));
  if (!pBlock) {
    ReleaseStgMedium(&medium);
    return E_OUTOFMEMORY;
  }
  SIZE_T cbBlock = GlobalSize(medium.hGlobal);
  UINT cidl = 0;
  if (cbBlock >= sizeof(UINT)) memcpy(&cidl, pBlock, sizeof(cidl));
  LPCITEMIDLIST pidlParent = nullptr, pidlItem = nullptr;
  if (cidl == 0 || !FirstItemOfArray(pBlock, cbBlock, &pidlParent, &pidlItem)) {
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return E_UNEXPECTED;
  }
  // Only the first selected file is used.
  ShellFree(m_pidlFolder);
  m_pidlFolder = nullptr;
  hr = JoinItemIdLists(pidlParent, pidlItem, &m_pidlFolder);
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  if (FAILED(hr)) return E_OUTOFMEMORY;

  ShellFree(m_pidlArchive);
  m_pidlArchive = CopyItemIdList(m_pidlFolder);
  if (!m_pidlArchive) return E_OUTOFMEMORY;
  if (!SHGetPathFromIDListA(m_pidlFolder, m_szArchive)) {
    m_szArchive[0] = '\0';
    return E_FAIL;
  }
  return S_OK;
}

// ---- IContextMenu ----

STDMETHODIMP CShellExt::QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                         UINT uFlags) {
  if (uFlags & CMF_DEFAULTONLY) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
  // Both commands need an id of their own within the range the shell grants.
  if (idCmdLast < idCmdFirst || idCmdLast - idCmdFirst < kCommandCount - 1) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
  CHAR szExtractTo[MAX_PATH], szExtractHere[MAX_PATH];
  if (!LoadStringA(g_hInstance, IDS_MENU_EXTRACTTOPATH, szExtractTo, sizeof(szExtractTo)) ||
      !LoadStringA(g_hInstance, IDS_MENU_EXTRACTHERE, szExtractHere, sizeof(szExtractHere)))
    return E_UNEXPECTED;
  InsertMenuA(hmenu, indexMenu, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  InsertMenuA(hmenu, indexMenu + 1, MF_BYPOSITION | MF_STRING, idCmdFirst + kExtractToPath, szExtractTo);
  InsertMenuA(hmenu, indexMenu + 2, MF_BYPOSITION | MF_STRING, idCmdFirst + kExtractHere, szExtractHere);
  // No default item: the shell's own default for the file stays.
  return MAKE_HRESULT(SEVERITY_SUCCESS, 0, kCommandCount);
}

STDMETHODIMP CShellExt::InvokeCommand(CMINVOKECOMMANDINFO *pici) {
  if (!pici) return E_INVALIDARG;
  // No verb names are accepted, only command offsets.
  if (HIWORD(reinterpret_cast<ULONG_PTR>(pici->lpVerb)) != 0) return E_INVALIDARG;
  UINT idCommand = LOWORD(reinterpret_cast<ULONG_PTR>(pici->lpVerb));
  if (idCommand != kExtractToPath && idCommand != kExtractHere) return E_FAIL;
  if (m_szArchive[0] == '\0') return E_UNEXPECTED;
  if (idCommand == kExtractToPath) return ExtractWithDialog(m_szArchive, nullptr);
  CHAR szDirectory[MAX_PATH];
  lstrcpynA(szDirectory, m_szArchive, sizeof(szDirectory));
  RemoveLastPathComponent(szDirectory);
  return ExtractWithDialog(m_szArchive, szDirectory);
}

STDMETHODIMP CShellExt::GetCommandString(UINT_PTR idCmd, UINT uType, UINT *pReserved, CHAR *pszName, UINT cchMax) {
  (void)pReserved;
  if (uType & GCS_HELPTEXTA) {
    UINT idText;
    if (idCmd == kExtractToPath) {
      idText = IDS_HELP_EXTRACTTOPATH;
    } else if (idCmd == kExtractHere) {
      idText = IDS_HELP_EXTRACTHERE;
    } else {
      return E_INVALIDARG;
    }
    if (!pszName || cchMax == 0) return E_INVALIDARG;
    CHAR szText[MAX_PATH] = "";
    LoadStringA(g_hInstance, idText, szText, sizeof(szText));
    if (uType & GCS_UNICODE) {
      // The wide kind gets wide characters, cut to the buffer.
      LPWSTR pszWide = reinterpret_cast<LPWSTR>(pszName);
      if (!MultiByteToWideChar(CP_ACP, 0, szText, -1, pszWide, static_cast<int>(cchMax))) pszWide[cchMax - 1] = 0;
    } else {
      lstrcpynA(pszName, szText, static_cast<int>(cchMax));
    }
    return S_OK;
  }
  if (uType & GCS_VALIDATEA) return (idCmd == kExtractToPath || idCmd == kExtractHere) ? S_OK : E_FAIL;
  return E_INVALIDARG;
}

// ---- IPersistFile ----

STDMETHODIMP CShellExt::IsDirty() { return S_FALSE; }

STDMETHODIMP CShellExt::Load(LPCOLESTR pszFileName, DWORD dwMode) {
  (void)dwMode;
  // A name that does not fit leaves the path empty: a cut name could name another file.
  if (!pszFileName ||
      !WideCharToMultiByte(CP_ACP, 0, pszFileName, -1, m_szArchive, sizeof(m_szArchive), nullptr, nullptr))
    m_szArchive[0] = '\0';
  return S_OK;
}

STDMETHODIMP CShellExt::Save(LPCOLESTR pszFileName, BOOL fRemember) {
  (void)pszFileName;
  (void)fRemember;
  return E_FAIL;
}

STDMETHODIMP CShellExt::SaveCompleted(LPCOLESTR pszFileName) {
  (void)pszFileName;
  return E_FAIL;
}

STDMETHODIMP CShellExt::GetCurFile(LPOLESTR *ppszFileName) {
  if (ppszFileName) *ppszFileName = nullptr;
  return E_FAIL;
}
