// CEnumArchive: the entry list and enumerator. Folder identifiers are indexed by folder part
// and name beside the list, so that creating implied folders while an archive's directory
// is read costs constant time per member instead of a scan of the list.
#include "archive/enumarchive.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "common/shellalloc.h"

// {6F1C2E5A-8B3D-4C7E-9A41-2D5B7E0C13F8}
extern "C" const IID IID_IArchiveEntryList = {
    0x6f1c2e5a, 0x8b3d, 0x4c7e, {0x9a, 0x41, 0x2d, 0x5b, 0x7e, 0x0c, 0x13, 0xf8}};

namespace {

// A hash of texts that two texts equal without regard to case always share, whatever the
// platform's case folding does beyond ASCII: ASCII letters are folded, while bytes of other
// characters, and the three ASCII letters that characters outside ASCII fold to (i, k, s:
// dotted capital I, Kelvin sign, long s), are left out. It lets most comparisons be
// rejected without asking the platform.
constexpr unsigned long long kFnvBasis = 1469598103934665603ull, kFnvPrime = 1099511628211ull;

unsigned long long FoldMix(unsigned long long h, LPCSTR psz) {
  for (auto p = reinterpret_cast<const unsigned char *>(psz); *p; ++p) {
    unsigned char c = *p;
    if (c >= 0x80) continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c == 'i' || c == 'k' || c == 's') continue;
    h = (h ^ c) * kFnvPrime;
  }
  return h;
}

size_t FoldedHash(LPCSTR pszFolder, LPCSTR pszName) {
  unsigned long long h = FoldMix(kFnvBasis, pszFolder);
  h = (h ^ 0x100) * kFnvPrime;  // keeps "ab/"+"c" apart from "a"+"b/c"
  return static_cast<size_t>(FoldMix(h, pszName));
}

// Equal without regard to case, by the platform's locale-aware comparison; texts that are
// equal byte for byte need no asking.
bool EqualNoCase(LPCSTR a, LPCSTR b) { return strcmp(a, b) == 0 || lstrcmpiA(a, b) == 0; }

}  // namespace

class CFolderIndex {
 public:
  struct Entry {
    LONG iItem;     // position in the list
    bool fImplied;  // an implied folder (a directory entry may take its place)
  };

  // The entry of the folder with this folder part and name, or null.
  Entry *Find(const CEnumArchive &list, LPCSTR pszFolder, LPCSTR pszName) {
    auto range = m_map.equal_range(FoldedHash(pszFolder, pszName));
    for (auto it = range.first; it != range.second; ++it) {
      LPCARCHIVEITEMID pItem = list.GetItem(it->second.iItem);
      if (EqualNoCase(ItemFolder(pItem), pszFolder) && EqualNoCase(ItemName(pItem), pszName))
        return &it->second;
    }
    return nullptr;
  }

  // Throws std::bad_alloc.
  std::unordered_multimap<size_t, Entry>::iterator Add(LPCARCHIVEITEMID pItem, LONG iItem, bool fImplied) {
    return m_map.emplace(FoldedHash(ItemFolder(pItem), ItemName(pItem)), Entry{iItem, fImplied});
  }
  void Remove(std::unordered_multimap<size_t, Entry>::iterator it) { m_map.erase(it); }

 private:
  std::unordered_multimap<size_t, Entry> m_map;
};

HRESULT CEnumArchive::Create(CEnumArchive **ppList) {
  *ppList = nullptr;
  auto *pList = new (std::nothrow) CEnumArchive();
  if (!pList) return E_OUTOFMEMORY;
  HRESULT hr = pList->Init();
  if (FAILED(hr)) {
    pList->Release();
    return hr;
  }
  *ppList = pList;
  return S_OK;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The interface table, then m_cRef, then the cursor, the count and the array.
template <>
struct CLayoutCheck<CEnumArchive> {
  static_assert(offsetof(CEnumArchive, m_cRef) == sizeof(void *));
  static_assert(FieldsInOrder({offsetof(CEnumArchive, m_cRef), offsetof(CEnumArchive, m_iCur),
                               offsetof(CEnumArchive, m_cItems), offsetof(CEnumArchive, m_pArray)}));
};
#pragma GCC diagnostic pop

CEnumArchive::CEnumArchive() : m_iCur(0), m_cItems(0), m_pArray(nullptr), m_pFolders(nullptr) {
  m_szLastFolder[0] = '\0';
  InitializeCriticalSection(&m_cs);
}

HRESULT CEnumArchive::Init() {
  m_pArray = new (std::nothrow) CPtrArray();
  m_pFolders = new (std::nothrow) CFolderIndex();
  if (!m_pArray || !m_pFolders) return E_OUTOFMEMORY;
  return S_OK;
}

CEnumArchive::~CEnumArchive() {
  IMalloc *pMalloc = GetShellAllocator();
  DeleteCriticalSection(&m_cs);
  delete m_pFolders;
  if (!pMalloc) {
    OutputDebugStringA("*** Couldn't get allocator in ~CEnumArchive");
    return;
  }
  if (m_pArray) {
    for (int i = 0; i < m_pArray->GetSize(); ++i) pMalloc->Free(m_pArray->GetAt(i));
  }
  pMalloc->Release();
  delete m_pArray;
}

HRESULT STDMETHODCALLTYPE CEnumArchive::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumIDList) ||
      IsEqualIID(riid, IID_IArchiveEntryList)) {
    IEnumIDList *pEnum = this;
    *ppv = pEnum;
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}



HRESULT STDMETHODCALLTYPE CEnumArchive::Next(ULONG celt, LPITEMIDLIST *rgelt, ULONG *pceltFetched) {
  ULONG cLeft = m_iCur < m_cItems ? static_cast<ULONG>(m_cItems - m_iCur) : 0;
  ULONG n = celt < cLeft ? celt : cLeft;
  if (pceltFetched) *pceltFetched = n;
  LONG iStart = m_iCur;
  for (ULONG i = 0; i < n; ++i) {
    LPITEMIDLIST pidl = CopyItemIdList(reinterpret_cast<LPCITEMIDLIST>(GetItem(m_iCur)));
    if (!pidl) {
      // Nothing half-delivered: the copies made so far go, the cursor goes back.
      for (ULONG j = 0; j < i; ++j) {
        ShellFree(rgelt[n - 1 - j]);
        rgelt[n - 1 - j] = nullptr;
      }
      m_iCur = iStart;
      if (pceltFetched) *pceltFetched = 0;
      return E_OUTOFMEMORY;
    }
    rgelt[n - 1 - i] = pidl;
    ++m_iCur;
  }
  return n == celt ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumArchive::Skip(ULONG celt) {
  if (celt > static_cast<ULONG>(m_cItems - m_iCur)) {
    m_iCur = m_cItems;
    return S_FALSE;
  }
  m_iCur += static_cast<LONG>(celt);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumArchive::Reset() {
  m_iCur = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumArchive::Clone(IEnumIDList **ppenum) {
  if (ppenum) *ppenum = nullptr;
  return E_NOTIMPL;
}

HRESULT CEnumArchive::AppendItem(LPITEMIDLIST pidl, bool fImplied) {
  auto pItem = AsArchiveItem(pidl);
  bool fIndexed = IsFolderItem(pItem);
  std::unordered_multimap<size_t, CFolderIndex::Entry>::iterator it;
  if (fIndexed) {
    try {
      it = m_pFolders->Add(pItem, m_cItems, fImplied);
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  if (!m_pArray->Add(pidl)) {
    if (fIndexed) m_pFolders->Remove(it);
    return E_OUTOFMEMORY;
  }
  ++m_cItems;
  return S_OK;
}

// Makes sure that the folder whose path (ending with a separator) is pszFolderPath is in
// the list, creating it and every missing level above it as implied folders.
HRESULT CEnumArchive::EnsureFolder(LPCSTR pszFolderPath) {
  std::string strPath;
  try {
    strPath = pszFolderPath;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  LPSTR pszParent = strPath.data();
  LPSTR pszNameStart = SplitMemberPath(pszParent);
  std::string strName;
  try {
    strName = pszNameStart;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  *pszNameStart = '\0';  // pszParent is now the folder's own folder part
  if (FolderExists(pszParent, strName.c_str())) return S_OK;
  if (*pszParent) {
    HRESULT hr = EnsureFolder(pszParent);
    if (FAILED(hr)) return hr;
  }
  LPITEMIDLIST pidlFolder = BuildImpliedFolderId(strName.c_str(), pszParent);
  if (!pidlFolder) return E_OUTOFMEMORY;
  HRESULT hr = AppendItem(pidlFolder, true);
  if (FAILED(hr)) ShellFree(pidlFolder);
  return hr;
}

HRESULT CEnumArchive::Append(LPITEMIDLIST pidl, BOOL fCreateImpliedFolders) {
  auto pItem = AsArchiveItem(pidl);
  if (fCreateImpliedFolders) {
    // Archives list their members folder by folder: a member in the same folder as the one
    // before it finds its folder made already, without a look-up.
    LPCSTR pszFolder = ItemFolder(pItem);
    if (pItem->cchFolder != 0 && strcmp(pszFolder, m_szLastFolder) != 0) {
      HRESULT hr = EnsureFolder(pszFolder);
      if (FAILED(hr)) return hr;
      if (pItem->cchFolder < sizeof(m_szLastFolder)) memcpy(m_szLastFolder, pszFolder, pItem->cchFolder + 1);
    }
    if (IsFolderItem(pItem)) {
      // A directory entry listed after members inside it: it takes the place of the
      // implied folder made for them, so the folder is shown once, with its own fields.
      CFolderIndex::Entry *pEntry = m_pFolders->Find(*this, ItemFolder(pItem), ItemName(pItem));
      if (pEntry && pEntry->fImplied) {
        ShellFree(m_pArray->GetAt(pEntry->iItem));
        m_pArray->SetAt(pEntry->iItem, pidl);
        pEntry->fImplied = false;
        return S_OK;
      }
    }
  }
  return AppendItem(pidl, false);
}

BOOL CEnumArchive::FolderExists(LPCSTR pszFolder, LPCSTR pszName) const {
  return m_pFolders->Find(*this, pszFolder, pszName) != nullptr;
}

HRESULT CEnumArchive::SelectFolderLevel(CEnumArchive *pMaster, LPCSTR pszFolder, DWORD grfFlags,
                                        CEnumArchive **ppLevel) {
  *ppLevel = nullptr;
  CEnumArchive *pLevel;
  HRESULT hr = Create(&pLevel);
  if (FAILED(hr)) return hr;

  const bool fFolders = (grfFlags & SHCONTF_FOLDERS) != 0;
  const bool fNonFolders = (grfFlags & SHCONTF_NONFOLDERS) != 0;
  const unsigned long long hFolder = FoldMix(kFnvBasis, pszFolder);
  pMaster->Lock();
  pMaster->Reset();
  // One pass; only the identifiers taken are copied.
  for (; pMaster->m_iCur < pMaster->m_cItems && SUCCEEDED(hr); ++pMaster->m_iCur) {
    LPCARCHIVEITEMID pItem = pMaster->GetItem(pMaster->m_iCur);
    bool fFolder = IsFolderItem(pItem);
    if (!(fFolder ? fFolders : fNonFolders)) continue;
    if (FoldMix(kFnvBasis, ItemFolder(pItem)) != hFolder || !EqualNoCase(ItemFolder(pItem), pszFolder)) continue;
    LPITEMIDLIST pidl = CopyItemIdList(reinterpret_cast<LPCITEMIDLIST>(pItem));
    if (!pidl) {
      hr = E_OUTOFMEMORY;
      break;
    }
    hr = pLevel->Append(pidl, FALSE);
    if (FAILED(hr)) ShellFree(pidl);
  }
  pMaster->Unlock();
  if (FAILED(hr)) {
    pLevel->Release();
    return hr;
  }
  *ppLevel = pLevel;
  return S_OK;
}

HRESULT CEnumArchive::SelectSubtree(CEnumArchive *pSource, LPCSTR pszPrefix, int cchPrefix,
                                    CEnumArchive *pDest, int *pcAppended) {
  *pcAppended = 0;
  HRESULT hr = S_FALSE;
  for (LONG i = 0; i < pSource->m_cItems && SUCCEEDED(hr); ++i) {
    LPCARCHIVEITEMID pItem = pSource->GetItem(i);
    if (pItem->cchFolder < static_cast<DWORD>(cchPrefix)) continue;
    if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, ItemFolder(pItem), cchPrefix, pszPrefix,
                       cchPrefix) != CSTR_EQUAL)
      continue;
    LPITEMIDLIST pidl = CopyItemIdList(reinterpret_cast<LPCITEMIDLIST>(pItem));
    if (!pidl) return E_OUTOFMEMORY;
    hr = pDest->Append(pidl, FALSE);
    if (FAILED(hr)) {
      ShellFree(pidl);
      return hr;
    }
    ++*pcAppended;
  }
  return hr;
}
