// The item data object: the selection's blocks, its extraction into the working directory,
// and the formats it serves; see dataobject.h. Everything runs on the calling thread.
#include "transfer/dataobject.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "archive/enumarchive.h"
#include "archive/itemid.h"
#include "archive/shellext.h"
#include "archive/tempdir.h"
#include "common/comptr.h"
#include "common/globals.h"
#include "common/shellalloc.h"
#include "resources/resource.h"
#include "transfer/archiveops.h"
#include "transfer/filestream.h"
#include "transfer/formatenum.h"
#include "transfer/progressdialog.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <>
struct CLayoutCheck<CArchiveItemDataObject> {
  static_assert(offsetof(CArchiveItemDataObject, m_cRef) == sizeof(void *));
  static_assert(FieldsInOrder({offsetof(CArchiveItemDataObject, m_cRef),
                               offsetof(CArchiveItemDataObject, m_fExtracted),
                               offsetof(CArchiveItemDataObject, m_fTitleSet),
                               offsetof(CArchiveItemDataObject, m_hIDA),
                               offsetof(CArchiveItemDataObject, m_pShellExt),
                               offsetof(CArchiveItemDataObject, m_pTempDir),
                               offsetof(CArchiveItemDataObject, m_pSelection),
                               offsetof(CArchiveItemDataObject, m_pProgress)}));
};
#pragma GCC diagnostic pop

static_assert(sizeof(FILEDESCRIPTORA) == FILEDESCRIPTOR_RECORD_SIZE, "ANSI file descriptor record");
static_assert(offsetof(FILEDESCRIPTORA, dwFileAttributes) == 36, "file descriptor layout");
static_assert(offsetof(FILEDESCRIPTORA, ftLastWriteTime) == 56, "file descriptor layout");
static_assert(offsetof(FILEDESCRIPTORA, nFileSizeLow) == 68, "file descriptor layout");
static_assert(offsetof(FILEDESCRIPTORA, cFileName) == 72, "file descriptor layout");
static_assert(sizeof(DROPFILES) == 20, "DROPFILES header");

namespace {

// The standard dropped-file format.
constexpr CLIPFORMAT kCfHdrop = 15;
// The result a stream request gives for a file that cannot be opened.
const HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

HRESULT LastErrorOr(HRESULT hrNone) {
  DWORD dwError = GetLastError();
  return dwError ? HRESULT_FROM_WIN32(dwError) : hrNone;
}

// Appends pszPart to a MAX_PATH buffer holding cch characters, "/" turned into "\" when
// fBackslashes. False when it would not fit with its NUL.
bool AppendPath(LPSTR pszPath, size_t *pcch, LPCSTR pszPart, bool fBackslashes) {
  size_t cchPart = strlen(pszPart);
  if (*pcch + cchPart + 1 > MAX_PATH) return false;
  for (size_t i = 0; i < cchPart; ++i) {
    CHAR ch = pszPart[i];
    pszPath[*pcch + i] = (fBackslashes && ch == '/') ? '\\' : ch;
  }
  *pcch += cchPart;
  pszPath[*pcch] = '\0';
  return true;
}

// Per-member progress of the extraction: the current file's bar; the window's messages
// are handled, and the library is never asked to stop in the middle of a member.
int CALLBACK ExtractFileProgress(LPCSTR pszText, int nPosition, void *pContext) {
  (void)pszText;
  auto *pProgress = static_cast<CProgressDialog *>(pContext);
  pProgress->SetCurrentFilePos(nPosition);
  pProgress->PumpMessages();
  return 0;
}

// The item identifier of a relative list inside the selection block.
LPCARCHIVEITEMID BlockItem(const BYTE *pbBlock, UINT i) {
  const auto *pdwOffsets = reinterpret_cast<const DWORD *>(pbBlock + 4);
  return reinterpret_cast<LPCARCHIVEITEMID>(pbBlock + pdwOffsets[i + 1]);
}

// The paths in the working directory that hold a folder item's members. The folder shows
// levels whose names differ only in case ("Docs/a.txt", "docs/b.txt") as one, and the
// extraction writes each member's levels as the member spells them: on a file system that
// tells case apart those are several folders, and each is named, so that no member of the
// item is left out. A file item is its member's own path. Paths that would not fit in
// MAX_PATH (with the separator, where a level follows) are passed over.
void AppendItemPaths(LPCSTR pszTempDir, LPCARCHIVEITEMID pItem, std::vector<String> &paths) {
  CHAR szPath[MAX_PATH];
  if (FAILED(BuildMemberPath(pszTempDir, pItem, TRUE, szPath))) return;
  if (!IsFolderItem(pItem)) {
    paths.emplace_back(szPath);
    return;
  }
  size_t cchBase = strlen(pszTempDir);
  std::vector<String> bases{String(pszTempDir)};
  for (LPCSTR pszLevel = szPath + cchBase; *pszLevel;) {
    LPCSTR pszEnd = strchr(pszLevel, '\\');
    String strLevel(pszLevel, pszEnd ? static_cast<int>(pszEnd - pszLevel) : static_cast<int>(strlen(pszLevel)));
    std::vector<String> next;
    for (const String &strBase : bases) {
      String strPattern = strBase + "*";
      WIN32_FIND_DATAA fd;
      HANDLE hFind = FindFirstFileA(strPattern, &fd);
      if (hFind == INVALID_HANDLE_VALUE) continue;
      do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || lstrcmpiA(fd.cFileName, strLevel) != 0) continue;
        String strPath = strBase + fd.cFileName;
        if (strPath.GetLength() + (pszEnd ? 1 : 0) < MAX_PATH) next.push_back(strPath + "\\");
      } while (FindNextFileA(hFind, &fd));
      FindClose(hFind);
    }
    bases.swap(next);
    if (!pszEnd) break;
    pszLevel = pszEnd + 1;
  }
  // The item's own spelling first, as the selection names it.
  for (String &strBase : bases) {
    strBase = String(strBase.c_str(), strBase.GetLength() - 1);
    if (strBase.Compare(szPath) == 0) std::swap(strBase, bases.front());
  }
  for (String &strBase : bases) paths.push_back(std::move(strBase));
}

}  // namespace

HRESULT CArchiveItemDataObject::Create(CShellExt *pShellExt, LPCITEMIDLIST pidlFolder, UINT cidl,
                                       LPCITEMIDLIST *apidl, REFIID riid, void **ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!pShellExt) return E_INVALIDARG;
  CComPtr<CArchiveItemDataObject> pObject(new (std::nothrow) CArchiveItemDataObject(pShellExt));
  if (!pObject) return E_OUTOFMEMORY;
  HRESULT hr = pObject->PrepareTempDir();
  if (FAILED(hr)) return hr;
  hr = pObject->QueryInterface(riid, ppv);
  if (FAILED(hr)) return hr;
  hr = pObject->SetSelection(pidlFolder, cidl, apidl);
  if (FAILED(hr)) {
    static_cast<IUnknown *>(*ppv)->Release();
    *ppv = nullptr;
    return hr;
  }
  return S_OK;
}

CArchiveItemDataObject::CArchiveItemDataObject(CShellExt *pShellExt)
    : m_fExtracted(FALSE),
      m_fTitleSet(FALSE),
      m_hIDA(nullptr),
      m_pShellExt(pShellExt),
      m_pTempDir(nullptr),
      m_pSelection(nullptr),
      m_pProgress(nullptr),
      m_iFailedAt(-1) {
  if (m_pShellExt) m_pShellExt->AddRef();
}

CArchiveItemDataObject::~CArchiveItemDataObject() {
  CloseProgress();
  if (m_hIDA) GlobalFree(m_hIDA);
  if (m_pSelection) m_pSelection->Release();
  if (m_pTempDir) {
    m_pTempDir->Remove();
    delete m_pTempDir;
  }
  if (m_pShellExt) m_pShellExt->Release();
}

HRESULT CArchiveItemDataObject::PrepareTempDir() {
  if (m_pTempDir) return S_OK;
  CTempDir *pTempDir = new (std::nothrow) CTempDir();
  if (!pTempDir) return E_OUTOFMEMORY;
  if (FAILED(pTempDir->Make())) {
    pTempDir->Remove();
    delete pTempDir;
    return E_FAIL;
  }
  m_pTempDir = pTempDir;
  return S_OK;
}

HRESULT CArchiveItemDataObject::SetSelection(LPCITEMIDLIST pidlFolder, UINT cidl, LPCITEMIDLIST *apidl) {
  if (m_hIDA) return E_UNEXPECTED;  // the selection is set once
  if (!pidlFolder || (cidl && !apidl)) return E_INVALIDARG;
  SIZE_T cb = 8 + 4 * static_cast<SIZE_T>(cidl) + ItemIdListSize(pidlFolder);
  for (UINT i = 0; i < cidl; ++i) {
    if (!apidl[i]) return E_INVALIDARG;
    cb += ItemIdListSize(apidl[i]);
  }
  SetLastError(0);
  m_hIDA = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, cb);
  if (!m_hIDA) return LastErrorOr(E_OUTOFMEMORY);
  auto *pbBlock = static_cast<BYTE *>(GlobalLock(m_hIDA));
  auto *pdwHeader = reinterpret_cast<DWORD *>(pbBlock);
  pdwHeader[0] = cidl;
  DWORD dwOffset = 8 + 4 * cidl;
  UINT cbList = ItemIdListSize(pidlFolder);
  memcpy(pbBlock + dwOffset, pidlFolder, cbList);
  pdwHeader[1] = dwOffset;
  dwOffset += cbList;
  for (UINT i = 0; i < cidl; ++i) {
    cbList = ItemIdListSize(apidl[i]);
    memcpy(pbBlock + dwOffset, apidl[i], cbList);
    pdwHeader[2 + i] = dwOffset;
    dwOffset += cbList;
  }
  GlobalUnlock(m_hIDA);

  HRESULT hr = BuildFlatSelection();
  if (FAILED(hr)) {
    OutputDebugStringA("*** Failed to build selected numerator");
    GlobalFree(m_hIDA);
    m_hIDA = nullptr;
  }
  return hr;
}

HRESULT CArchiveItemDataObject::BuildFlatSelection() {
  CEnumArchive *pSelection = nullptr;
  if (FAILED(CEnumArchive::Create(&pSelection))) return E_OUTOFMEMORY;
  m_pSelection = pSelection;
  UINT n = 0;
  GetCount(&n);
  if (n == 0) return S_OK;

  CComPtr<CEnumArchive> pMaster(m_pShellExt->AcquireEntries());
  const auto *pbBlock = static_cast<const BYTE *>(GlobalLock(m_hIDA));
  HRESULT hr = S_OK;
  for (UINT i = 0; i < n && SUCCEEDED(hr); ++i) {
    LPCARCHIVEITEMID pItem = BlockItem(pbBlock, i);
    LPITEMIDLIST pidl = CopyItemIdList(reinterpret_cast<LPCITEMIDLIST>(pItem));
    if (!pidl) {
      hr = E_OUTOFMEMORY;
      break;
    }
    hr = m_pSelection->Append(pidl, FALSE);
    if (FAILED(hr)) {
      ShellFree(pidl);
      break;
    }
    if (!IsFolderItem(pItem)) continue;
    // The folder's whole subtree, in the master list's order.
    CHAR szPrefix[MAX_PATH];
    size_t cch = 0;
    szPrefix[0] = '\0';
    if (!AppendPath(szPrefix, &cch, ItemFolder(pItem), false) ||
        !AppendPath(szPrefix, &cch, ItemName(pItem), false) || !AppendPath(szPrefix, &cch, "/", false)) {
      hr = S_FALSE;  // no member path is that long, so nothing lies below it
      continue;
    }
    if (!pMaster) {
      hr = S_FALSE;
      continue;
    }
    int cAppended = 0;
    pMaster->Lock();
    hr = CEnumArchive::SelectSubtree(pMaster.Get(), szPrefix, static_cast<int>(cch), m_pSelection, &cAppended);
    pMaster->Unlock();
  }
  GlobalUnlock(m_hIDA);
  if (FAILED(hr)) {
    m_pSelection->Release();
    m_pSelection = nullptr;
  }
  return hr;
}

STDMETHODIMP CArchiveItemDataObject::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
    *ppv = static_cast<IDataObject *>(this);
    AddRef();
    return S_OK;
  }
  OutputDebugStringA("!!! CArchiveItemDataObject::QueryInterface UNSUPPORTED");
  return E_NOINTERFACE;
}

STDMETHODIMP CArchiveItemDataObject::GetData(FORMATETC *pformatetcIn, STGMEDIUM *pmedium) {
  if (!pformatetcIn || !pmedium) return E_INVALIDARG;
  memset(pmedium, 0, sizeof(*pmedium));
  CLIPFORMAT cf = pformatetcIn->cfFormat;
  if (cf == 0) return E_FAIL;
  if (cf == g_cfIDList) {
    if (!m_hIDA) return E_FAIL;
    SIZE_T cb = GlobalSize(m_hIDA);
    HGLOBAL hCopy = GlobalAlloc(GMEM_FIXED, cb);
    if (!hCopy) return E_OUTOFMEMORY;
    memcpy(GlobalLock(hCopy), GlobalLock(m_hIDA), cb);
    GlobalUnlock(m_hIDA);
    GlobalUnlock(hCopy);
    pmedium->tymed = TYMED_HGLOBAL;
    pmedium->hGlobal = hCopy;
    return S_OK;
  }
  if (cf == kCfHdrop) return GetHDROPFromHIDA(pmedium);
  if (cf == g_cfFileGroupDescriptor) return GetGROUPDESCRIPTORFromHIDA(pmedium);
  if (cf == g_cfFileContents) return GetFileContents(pformatetcIn->lindex, pmedium);
  return E_FAIL;
}

HRESULT CArchiveItemDataObject::GetFileContents(LONG lindex, STGMEDIUM *pmedium) {
  if (!m_pSelection) return E_FAIL;
  if (!m_fExtracted) {
    // A member that fails ends the extraction (the library has said which and why). The
    // entries before it were extracted: they are handed out, so that the copy takes them
    // and then stops at the entry that failed, naming that one rather than the first.
    if (ExtractSelection() != S_OK && m_iFailedAt < 0) return E_FAIL;
  }
  if (m_iFailedAt >= 0 && lindex >= m_iFailedAt) return E_FAIL;
  if (!m_pProgress) {
    CProgressDialog *pProgress = new (std::nothrow) CProgressDialog();
    if (!pProgress) return E_OUTOFMEMORY;
    HRESULT hr = pProgress->Create(GetDesktopWindow());
    if (FAILED(hr)) {
      delete pProgress;
      return hr;
    }
    m_pProgress = pProgress;
  } else if (m_pProgress->m_fAbort) {
    return E_FAIL;  // after an Abort click no further stream is handed out
  }
  m_fExtracted = TRUE;
  if (!m_fTitleSet) {
    m_fTitleSet = TRUE;
    m_pProgress->SetTitle(MAKEINTRESOURCEA(IDS_PROGRESS_COPYTOFS));
  }

  LONG c = m_pSelection->GetCount();
  if (lindex < 0 || lindex >= c) {
    CHAR szTrace[64];
    wsprintfA(szTrace, "*** Bad LINDEX given to GetData: %d", static_cast<int>(lindex));
    OutputDebugStringA(szTrace);
    return E_INVALIDARG;
  }
  LPCARCHIVEITEMID pItem = m_pSelection->GetItem(lindex);

  try {
    String strOf;
    strOf.LoadString(g_hInstance, IDS_COUNTER_OF);
    String strCounter;
    strCounter.Format("%d %s %d", static_cast<int>(lindex), strOf.c_str(), static_cast<int>(c));
    m_pProgress->SetAllFilesPos(static_cast<int>(static_cast<LONGLONG>(lindex) * 100 / c));
    m_pProgress->SetCurrentFileText(ItemName(pItem));
    m_pProgress->SetAllFilesText(strCounter);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  m_pProgress->PumpMessages();

  // A name that would leave the working directory has no file there.
  CHAR szPath[MAX_PATH];
  String strTempDir;
  if (FAILED(GetTempDirPath(&strTempDir)) || FAILED(BuildMemberPath(strTempDir, pItem, FALSE, szPath))) {
    return kFileNotFound;
  }
  HANDLE hFile = CreateFileA(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return kFileNotFound;
  CFileStream *pStream = new (std::nothrow)
      CFileStream(m_pProgress, pItem->dwOriginalSize, hFile, this, lindex == c - 1);
  if (!pStream) {
    CloseHandle(hFile);
    return E_OUTOFMEMORY;
  }
  pmedium->tymed = TYMED_ISTREAM;
  pmedium->pstm = pStream;
  pmedium->pUnkForRelease = nullptr;
  return S_OK;
}

STDMETHODIMP CArchiveItemDataObject::GetDataHere(FORMATETC *pformatetc, STGMEDIUM *pmedium) {
  (void)pformatetc;
  (void)pmedium;
  return E_NOTIMPL;
}

STDMETHODIMP CArchiveItemDataObject::QueryGetData(FORMATETC *pformatetc) {
  if (!pformatetc || pformatetc->cfFormat == 0) return S_FALSE;
  if (pformatetc->cfFormat == g_cfFileGroupDescriptor || pformatetc->cfFormat == g_cfFileContents) return S_OK;
  return S_FALSE;
}

STDMETHODIMP CArchiveItemDataObject::GetCanonicalFormatEtc(FORMATETC *pformatectIn, FORMATETC *pformatetcOut) {
  (void)pformatectIn;
  (void)pformatetcOut;
  return E_NOTIMPL;
}

STDMETHODIMP CArchiveItemDataObject::SetData(FORMATETC *pformatetc, STGMEDIUM *pmedium, BOOL fRelease) {
  (void)pformatetc;
  (void)pmedium;
  (void)fRelease;
  return E_NOTIMPL;
}

STDMETHODIMP CArchiveItemDataObject::EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC **ppenumFormatEtc) {
  (void)dwDirection;
  if (!ppenumFormatEtc) return E_INVALIDARG;
  *ppenumFormatEtc = nullptr;
  CComPtr<CEnumFORMATETC> pEnum(new (std::nothrow) CEnumFORMATETC());
  if (!pEnum) return E_OUTOFMEMORY;
  HRESULT hr = pEnum->Init();
  if (FAILED(hr)) return hr;
  FORMATETC fmt = {g_cfFileGroupDescriptor, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  hr = pEnum->Add(&fmt);
  if (FAILED(hr)) return hr;
  fmt.cfFormat = g_cfFileContents;
  fmt.tymed = TYMED_ISTREAM;
  hr = pEnum->Add(&fmt);
  if (FAILED(hr)) return hr;
  *ppenumFormatEtc = pEnum.Detach();
  return S_OK;
}

STDMETHODIMP CArchiveItemDataObject::DAdvise(FORMATETC *pformatetc, DWORD advf, IAdviseSink *pAdvSink,
                                             DWORD *pdwConnection) {
  (void)pformatetc;
  (void)advf;
  (void)pAdvSink;
  (void)pdwConnection;
  return E_NOTIMPL;
}

STDMETHODIMP CArchiveItemDataObject::DUnadvise(DWORD dwConnection) {
  (void)dwConnection;
  return E_NOTIMPL;
}

STDMETHODIMP CArchiveItemDataObject::EnumDAdvise(IEnumSTATDATA **ppenumAdvise) {
  if (ppenumAdvise) *ppenumAdvise = nullptr;
  return E_NOTIMPL;
}

HRESULT CArchiveItemDataObject::GetCount(UINT *pc) {
  if (!pc) return E_INVALIDARG;
  *pc = 0;
  if (!m_hIDA) return E_FAIL;
  *pc = *static_cast<const DWORD *>(GlobalLock(m_hIDA));
  GlobalUnlock(m_hIDA);
  return S_OK;
}

HRESULT CArchiveItemDataObject::GetItemIDList(UINT i, LPITEMIDLIST *ppidl) {
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  UINT n = 0;
  if (FAILED(GetCount(&n)) || i >= n) return E_FAIL;
  const auto *pbBlock = static_cast<const BYTE *>(GlobalLock(m_hIDA));
  const auto *pdwOffsets = reinterpret_cast<const DWORD *>(pbBlock + 4);
  HRESULT hr = JoinItemIdLists(reinterpret_cast<LPCITEMIDLIST>(pbBlock + pdwOffsets[0]),
                               reinterpret_cast<LPCITEMIDLIST>(pbBlock + pdwOffsets[i + 1]), ppidl);
  GlobalUnlock(m_hIDA);
  return hr;
}

HRESULT CArchiveItemDataObject::GetTempDirPath(String *pstr) {
  if (!pstr) return E_INVALIDARG;
  try {
    *pstr = m_pTempDir ? m_pTempDir->Path() : String();
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  return pstr->IsEmpty() ? E_FAIL : S_OK;
}

void CArchiveItemDataObject::CloseProgress() {
  if (!m_pProgress) return;
  CProgressDialog *pProgress = m_pProgress;
  m_pProgress = nullptr;
  pProgress->Destroy();
  delete pProgress;
}

HRESULT CArchiveItemDataObject::ExtractSelection() {
  if (!m_pSelection || !m_pShellExt) return E_FAIL;
  CComPtr<CEnumArchive> pSelection;
  m_pSelection->AddRef();
  pSelection.Attach(m_pSelection);
  String strTempDir;
  HRESULT hr = GetTempDirPath(&strTempDir);
  if (FAILED(hr)) return hr;

  // First pass: how many and how many bytes.
  LONG c = pSelection->GetCount();
  DWORD dwTotal = 0;
  for (LONG i = 0; i < c; ++i) dwTotal += pSelection->GetItem(i)->dwOriginalSize;

  // One window per data object: one left from an earlier run goes first.
  CloseProgress();
  CProgressDialog *pProgress = new (std::nothrow) CProgressDialog();
  if (!pProgress) return E_OUTOFMEMORY;
  hr = pProgress->Create(GetDesktopWindow());
  if (FAILED(hr)) {
    delete pProgress;
    return hr;
  }
  m_pProgress = pProgress;

  String strOf;
  try {
    strOf.LoadString(g_hInstance, IDS_COUNTER_OF);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  pSelection->Reset();
  LONG nDone = 0;
  ULONGLONG cbDone = 0;
  hr = S_OK;
  m_iFailedAt = -1;
  while (!pProgress->m_fAbort) {
    LPITEMIDLIST pidl = nullptr;
    ULONG cFetched = 0;
    HRESULT hrNext = pSelection->Next(1, &pidl, &cFetched);
    if (hrNext != S_OK) {
      if (FAILED(hrNext)) hr = hrNext;
      break;
    }
    CIdList idCopy(pidl);
    LPCARCHIVEITEMID pItem = AsArchiveItem(idCopy.Get());
    try {
      String strCounter;
      strCounter.Format("%d %s %d", static_cast<int>(nDone), strOf.c_str(), static_cast<int>(c));
      pProgress->SetAllFilesPos(dwTotal ? static_cast<int>(cbDone * 100 / dwTotal) : 100);
      pProgress->SetCurrentFileText(ItemName(pItem));
      pProgress->SetAllFilesText(strCounter);
    } catch (const std::bad_alloc &) {
      hr = E_OUTOFMEMORY;
      break;
    }
    pProgress->PumpMessages();

    if (IsContainedMemberPath(ItemFolder(pItem), ItemName(pItem))) {
      if (IsFolderItem(pItem)) {
        // Folders with nothing extracted into them still belong to the selection's tree.
        CHAR szPath[MAX_PATH];
        if (SUCCEEDED(BuildMemberPath(strTempDir, pItem, TRUE, szPath))) CreateDirectoryPath(szPath);
      } else {
        hr = ExtractOneMember(m_pShellExt->ArchivePath(), ItemMemberIndex(pItem), strTempDir, m_pShellExt,
                              ExtractFileProgress, pProgress, pItem);
        if (FAILED(hr)) {
          m_iFailedAt = nDone;
          break;
        }
      }
    }
    // A member whose path climbs out of the working directory is never extracted; its
    // stream request finds no file.
    ++nDone;
    cbDone += pItem->dwOriginalSize;
  }
  if (SUCCEEDED(hr)) hr = pProgress->m_fAbort ? S_FALSE : S_OK;
  return hr;
}

HRESULT CArchiveItemDataObject::GetGROUPDESCRIPTORFromHIDA(STGMEDIUM *pmedium) {
  if (!pmedium) return E_INVALIDARG;
  memset(pmedium, 0, sizeof(*pmedium));
  if (!m_pSelection) return E_FAIL;
  CComPtr<CEnumArchive> pSelection;
  m_pSelection->AddRef();
  pSelection.Attach(m_pSelection);
  pSelection->Reset();
  LONG c = pSelection->GetCount();
  UINT cchLevel = static_cast<UINT>(lstrlenA(m_pShellExt->FolderPath()));

  HGLOBAL hBlock = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 4 + FILEDESCRIPTOR_RECORD_SIZE * static_cast<SIZE_T>(c));
  if (!hBlock) {
    OutputDebugStringA("*** GetGROUPDESCRIPTORFromHIDA failed with hr = 8007000E");
    return E_OUTOFMEMORY;
  }
  auto *pbBlock = static_cast<BYTE *>(GlobalLock(hBlock));
  *reinterpret_cast<DWORD *>(pbBlock) = static_cast<DWORD>(c);
  auto *pRecords = reinterpret_cast<FILEDESCRIPTORA *>(pbBlock + 4);
  HRESULT hr = S_OK;
  CMemberInfoQuery memberInfo(m_pShellExt->ArchivePath());
  for (LONG i = 0;; ++i) {
    LPITEMIDLIST pidl = nullptr;
    ULONG cFetched = 0;
    HRESULT hrNext = pSelection->Next(1, &pidl, &cFetched);
    if (hrNext != S_OK) {
      if (FAILED(hrNext)) hr = hrNext;
      break;
    }
    CIdList idCopy(pidl);
    if (i >= c) break;
    LPCARCHIVEITEMID pItem = AsArchiveItem(idCopy.Get());
    FILEDESCRIPTORA *pRecord = &pRecords[i];
    // A size of 4 GiB or more does not fit the identifier's 32 bits (it holds 0xFFFFFFFF):
    // the library's record gives it whole below, else the record gives no size and the
    // copy takes the stream to its end.
    pRecord->dwFlags = FD_ATTRIBUTES | (pItem->dwOriginalSize != 0xFFFFFFFF ? FD_FILESIZE : 0);
    pRecord->dwFileAttributes = pItem->dwAttributes;
    pRecord->nFileSizeHigh = 0;
    pRecord->nFileSizeLow = pItem->dwOriginalSize != 0xFFFFFFFF ? pItem->dwOriginalSize : 0;
    // The member's own time, so the copy keeps it: read from the library's cached
    // directory, and only when the member at that position is still this one.
    MEMBERINFO info;
    if (pItem->wIndex != ARCHIVE_IMPLIED_INDEX && memberInfo.Query(ItemMemberIndex(pItem), &info) == S_OK &&
        info.dwCrc32 == pItem->dwCrc32 && info.dwOriginalSize == pItem->dwOriginalSize) {
      FILETIME ft;  // the record packs it at an even offset: copied, not referenced
      memcpy(&ft, reinterpret_cast<const BYTE *>(&info) + offsetof(MEMBERINFO, ftLastWrite), sizeof(ft));
      if (ft.dwLowDateTime | ft.dwHighDateTime) {
        pRecord->dwFlags |= FD_WRITESTIME;
        pRecord->ftLastWriteTime = ft;
      }
      if (pItem->dwOriginalSize == 0xFFFFFFFF) {
        ULONGLONG cbWhole;
        memcpy(&cbWhole, reinterpret_cast<const BYTE *>(&info) + offsetof(MEMBERINFO, ullOriginalSize), sizeof(cbWhole));
        pRecord->dwFlags |= FD_FILESIZE;
        pRecord->nFileSizeHigh = static_cast<DWORD>(cbWhole >> 32);
        pRecord->nFileSizeLow = static_cast<DWORD>(cbWhole);
      }
    }
    CHAR szName[2 * MAX_PATH];
    size_t cch = 0;
    szName[0] = '\0';
    AppendPath(szName, &cch, ItemFolder(pItem), true);
    AppendPath(szName, &cch, ItemName(pItem), true);
    LPCSTR pszRelative = cch >= cchLevel ? szName + cchLevel : szName + cch;
    lstrcpynA(pRecord->cFileName, pszRelative, sizeof(pRecord->cFileName));
  }
  GlobalUnlock(hBlock);
  if (FAILED(hr)) {
    GlobalFree(hBlock);
    CHAR szTrace[64];
    wsprintfA(szTrace, "*** GetGROUPDESCRIPTORFromHIDA failed with hr = %08X", static_cast<unsigned>(hr));
    OutputDebugStringA(szTrace);
    return hr;
  }
  pmedium->tymed = TYMED_HGLOBAL;
  pmedium->hGlobal = hBlock;
  pmedium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT CArchiveItemDataObject::GetHDROPFromHIDA(STGMEDIUM *pmedium) {
  if (!pmedium) return E_INVALIDARG;
  memset(pmedium, 0, sizeof(*pmedium));
  UINT n = 0;
  if (FAILED(GetCount(&n)) || n == 0) return E_FAIL;
  String strTempDir;
  HRESULT hr = GetTempDirPath(&strTempDir);
  if (FAILED(hr)) return hr;

  // Each name is the item's path in the selection's working directory: the selection is
  // extracted first, so every name is a file or folder that exists and holds the member.
  // The paths are tried first, so that an unusable name fails the request before anything
  // is extracted.
  const auto *pbBlock = static_cast<const BYTE *>(GlobalLock(m_hIDA));
  for (UINT i = 0; i < n && SUCCEEDED(hr); ++i) {
    CHAR szPath[MAX_PATH];
    hr = BuildMemberPath(strTempDir, BlockItem(pbBlock, i), TRUE, szPath);
    if (hr == E_INVALIDARG) hr = E_FAIL;
  }
  GlobalUnlock(m_hIDA);
  if (FAILED(hr)) return hr;

  if (!m_fExtracted) {
    if (ExtractSelection() != S_OK) {
      // The window stays for an aborted run, as after a stream request; a failure closes it.
      if (m_pProgress && !m_pProgress->m_fAbort) CloseProgress();
      return E_FAIL;
    }
    m_fExtracted = TRUE;
    CloseProgress();  // no stream follows that would close it
  }

  std::vector<String> paths;
  pbBlock = static_cast<const BYTE *>(GlobalLock(m_hIDA));
  for (UINT i = 0; i < n; ++i) AppendItemPaths(strTempDir, BlockItem(pbBlock, i), paths);
  GlobalUnlock(m_hIDA);
  if (paths.empty()) return E_FAIL;
  SIZE_T cb = sizeof(DROPFILES) + 1;
  for (const String &strPath : paths) cb += static_cast<SIZE_T>(strPath.GetLength()) + 1;

  HGLOBAL hBlock = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, cb);
  if (!hBlock) return E_OUTOFMEMORY;
  auto *pbDrop = static_cast<BYTE *>(GlobalLock(hBlock));
  reinterpret_cast<DROPFILES *>(pbDrop)->pFiles = sizeof(DROPFILES);
  LPSTR pszOut = reinterpret_cast<LPSTR>(pbDrop + sizeof(DROPFILES));
  for (const String &strPath : paths) {
    size_t cch = static_cast<size_t>(strPath.GetLength());
    memcpy(pszOut, strPath.c_str(), cch + 1);
    pszOut += cch + 1;
  }
  GlobalUnlock(hBlock);
  pmedium->tymed = TYMED_HGLOBAL;
  pmedium->hGlobal = hBlock;
  pmedium->pUnkForRelease = nullptr;
  return S_OK;
}
