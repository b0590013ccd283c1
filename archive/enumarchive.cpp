// CEnumArchive: the entry list and enumerator. Folder identifiers are indexed by folder part
// and name beside the list, so that creating implied folders while an archive's directory
// is read costs constant time per member instead of a scan of the list.
#include "archive/enumarchive.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Mixes in the sort key of a text without regard to case; false when the platform gives
// none (or memory for a long one is short). Texts that the platform's comparison without
// case calls equal have equal keys.
bool KeyMix(unsigned long long &h, LPCSTR psz) try {
  char szKey[512];
  const DWORD dwFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
  int cb = LCMapStringA(LOCALE_USER_DEFAULT, dwFlags, psz, -1, szKey, sizeof(szKey));
  std::string strKey;
  LPCSTR pKey = szKey;
  if (cb == 0) {
    cb = LCMapStringA(LOCALE_USER_DEFAULT, dwFlags, psz, -1, nullptr, 0);
    if (cb <= 0) return false;
    strKey.resize(static_cast<size_t>(cb));
    if (LCMapStringA(LOCALE_USER_DEFAULT, dwFlags, psz, -1, strKey.data(), cb) != cb) return false;
    pKey = strKey.data();
  }
  for (int i = 0; i < cb; ++i) h = (h ^ static_cast<unsigned char>(pKey[i])) * kFnvPrime;
  return true;
} catch (const std::bad_alloc &) {
  return false;
}

// The hash of the folder part's and the name's sort keys without case, or false.
bool KeyedHash(LPCSTR pszFolder, LPCSTR pszName, size_t *pHash) {
  unsigned long long h = kFnvBasis;
  if (!KeyMix(h, pszFolder)) return false;
  h = (h ^ 0x100) * kFnvPrime;
  if (!KeyMix(h, pszName)) return false;
  *pHash = static_cast<size_t>(h);
  return true;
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
  // What Add returns, to take that entry back with Remove.
  struct Added {
    size_t hash;
  };

  // The entry of the folder with this folder part and name, or null. Of several folders
  // that match (two directory entries for one folder), always the first in the list, so
  // that a member and a later look-up of its folder's path agree on the folder.
  Entry *Find(const CEnumArchive &list, LPCSTR pszFolder, LPCSTR pszName) {
    auto itBucket = m_map.find(FoldedHash(pszFolder, pszName));
    if (itBucket == m_map.end()) return nullptr;
    Bucket &bucket = itBucket->second;
    auto matches = [&](const Entry &entry) {
      LPCARCHIVEITEMID pItem = list.GetItem(entry.iItem);
      return EqualNoCase(ItemFolder(pItem), pszFolder) && EqualNoCase(ItemName(pItem), pszName);
    };
    size_t keyed;
    if (bucket.pByKey && KeyedHash(pszFolder, pszName, &keyed)) {
      // Entries are added in list order: the lowest position that matches is the first.
      size_t iBest = bucket.entries.size();
      auto range = bucket.pByKey->equal_range(keyed);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second < iBest && matches(bucket.entries[it->second])) iBest = it->second;
      }
      return iBest < bucket.entries.size() ? &bucket.entries[iBest] : nullptr;
    }
    for (Entry &entry : bucket.entries) {
      if (matches(entry)) return &entry;
    }
    return nullptr;
  }

  // Throws std::bad_alloc.
  Added Add(const CEnumArchive &list, LPCARCHIVEITEMID pItem, LONG iItem, bool fImplied) {
    size_t hash = FoldedHash(ItemFolder(pItem), ItemName(pItem));
    Bucket &bucket = m_map[hash];
    bucket.entries.push_back(Entry{iItem, fImplied});
    try {
      if (bucket.pByKey) {
        size_t keyed;
        if (KeyedHash(ItemFolder(pItem), ItemName(pItem), &keyed)) {
          bucket.pByKey->emplace(keyed, bucket.entries.size() - 1);
        } else {
          bucket.pByKey.reset();  // a text without a key: this bucket is searched in full
          bucket.fUnkeyed = true;
        }
      } else if (bucket.entries.size() >= kCrowded && !bucket.fUnkeyed) {
        Index(list, bucket, pItem);
      }
    } catch (...) {
      bucket.entries.pop_back();
      throw;
    }
    return Added{hash};
  }
  // Takes back the entry that the latest Add made.
  void Remove(Added added) {
    auto it = m_map.find(added.hash);
    if (it == m_map.end() || it->second.entries.empty()) return;
    Bucket &bucket = it->second;
    size_t iLast = bucket.entries.size() - 1;
    bucket.entries.pop_back();
    if (bucket.pByKey) {
      for (auto itKey = bucket.pByKey->begin(); itKey != bucket.pByKey->end(); ++itKey) {
        if (itKey->second == iLast) {
          bucket.pByKey->erase(itKey);
          break;
        }
      }
    }
    if (bucket.entries.empty()) m_map.erase(it);
  }

  // The positions of the identifiers directly inside a folder (the folder's position, or
  // kRoot), in list order. Throws std::bad_alloc.
  void AddChild(LONG iFolder, LONG iItem) { m_children[iFolder].push_back(iItem); }
  void RemoveLastChild(LONG iFolder) {
    auto it = m_children.find(iFolder);
    if (it != m_children.end() && !it->second.empty()) it->second.pop_back();
  }
  const std::vector<LONG> *Children(LONG iFolder) const {
    auto it = m_children.find(iFolder);
    return it == m_children.end() ? nullptr : &it->second;
  }

  // False once an identifier was appended whose folder is not known (appended without
  // implied folders): levels are then selected by a walk over the whole list.
  bool m_fLevelsKnown = true;

  // The folder whose path, byte for byte as members spell it, was found or made before:
  // the list only grows and a folder keeps its position, so the same spelling leads to the
  // same folder again without folding or comparing. Archives that interleave the members
  // of many folders meet each folder's path again and again.
  LONG FindPath(std::string_view path) const {
    auto it = m_byPath.find(path);
    return it == m_byPath.end() ? kNoPath : it->second;
  }
  // A memory only: when it cannot be kept, the look-up is simply made again next time.
  void RememberPath(std::string_view path, LONG iFolder) {
    try {
      m_byPath.emplace(std::string(path), iFolder);
    } catch (const std::bad_alloc &) {
    }
  }
  static constexpr LONG kNoPath = -3;

 private:
  // The folders that share a folded hash. Names mostly outside ASCII leave that hash
  // little to work with (all-Cyrillic names of one parent share it), so a bucket that
  // grows crowded is also indexed by the hash of its texts' sort keys, which the platform
  // documents as equal for texts that compare equal.
  static constexpr size_t kCrowded = 16;
  struct Bucket {
    std::vector<Entry> entries;                                  // in list order
    std::unique_ptr<std::unordered_multimap<size_t, size_t>> pByKey;  // keyed hash -> entry
    bool fUnkeyed = false;  // a text had no key: searched in full from then on
  };

  // pNewest is the identifier of the bucket's last entry, not in the list yet.
  // Throws std::bad_alloc.
  static void Index(const CEnumArchive &list, Bucket &bucket, LPCARCHIVEITEMID pNewest) {
    auto pByKey = std::make_unique<std::unordered_multimap<size_t, size_t>>();
    pByKey->reserve(bucket.entries.size() * 2);
    for (size_t i = 0; i < bucket.entries.size(); ++i) {
      LPCARCHIVEITEMID pItem = i + 1 == bucket.entries.size() ? pNewest : list.GetItem(bucket.entries[i].iItem);
      size_t keyed;
      if (!KeyedHash(ItemFolder(pItem), ItemName(pItem), &keyed)) {
        bucket.fUnkeyed = true;
        return;
      }
      pByKey->emplace(keyed, i);
    }
    bucket.pByKey = std::move(pByKey);
  }

  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<size_t, Bucket> m_map;
  std::unordered_map<LONG, std::vector<LONG>> m_children;
  std::unordered_map<std::string, LONG, PathHash, std::equal_to<>> m_byPath;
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
  m_iLastFolder = kFolderUnknown;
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

HRESULT CEnumArchive::AppendItem(LPITEMIDLIST pidl, bool fImplied, LONG iFolder) {
  auto pItem = AsArchiveItem(pidl);
  bool fIndexed = IsFolderItem(pItem);
  bool fChild = iFolder != kFolderUnknown;
  CFolderIndex::Added it{};
  try {
    if (fIndexed) it = m_pFolders->Add(*this, pItem, m_cItems, fImplied);
    if (fChild) {
      try {
        m_pFolders->AddChild(iFolder, m_cItems);
      } catch (const std::bad_alloc &) {
        if (fIndexed) m_pFolders->Remove(it);
        throw;
      }
    }
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  if (!m_pArray->Add(pidl)) {
    if (fIndexed) m_pFolders->Remove(it);
    if (fChild) m_pFolders->RemoveLastChild(iFolder);
    return E_OUTOFMEMORY;
  }
  if (!fChild) m_pFolders->m_fLevelsKnown = false;
  ++m_cItems;
  return S_OK;
}

// Makes sure that the folder whose path (ending with a separator) is pszFolderPath is in
// the list, creating it and every missing level above it as implied folders; *piFolder
// receives the folder's position.
HRESULT CEnumArchive::EnsureFolder(LPCSTR pszFolderPath, LONG *piFolder) {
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
  if (const CFolderIndex::Entry *pEntry = m_pFolders->Find(*this, pszParent, strName.c_str())) {
    *piFolder = pEntry->iItem;
    return S_OK;
  }
  LONG iParent = kFolderRoot;
  if (*pszParent) {
    HRESULT hr = EnsureFolder(pszParent, &iParent);
    if (FAILED(hr)) return hr;
  }
  LPITEMIDLIST pidlFolder = BuildImpliedFolderId(strName.c_str(), pszParent);
  if (!pidlFolder) return E_OUTOFMEMORY;
  LONG iFolder = m_cItems;
  HRESULT hr = AppendItem(pidlFolder, true, iParent);
  if (FAILED(hr)) {
    ShellFree(pidlFolder);
    return hr;
  }
  *piFolder = iFolder;
  return S_OK;
}

HRESULT CEnumArchive::Append(LPITEMIDLIST pidl, BOOL fCreateImpliedFolders) {
  auto pItem = AsArchiveItem(pidl);
  LONG iFolder = pItem->cchFolder == 0 ? kFolderRoot : kFolderUnknown;
  if (fCreateImpliedFolders) {
    // Archives list their members folder by folder: a member in the same folder as the one
    // before it finds its folder made already, without a look-up.
    LPCSTR pszFolder = ItemFolder(pItem);
    if (pItem->cchFolder != 0) {
      if (m_iLastFolder != kFolderUnknown && strcmp(pszFolder, m_szLastFolder) == 0) {
        iFolder = m_iLastFolder;
      } else {
        const std::string_view path(pszFolder, pItem->cchFolder);
        iFolder = m_pFolders->FindPath(path);
        if (iFolder == CFolderIndex::kNoPath) {
          HRESULT hr = EnsureFolder(pszFolder, &iFolder);
          if (FAILED(hr)) return hr;
          m_pFolders->RememberPath(path, iFolder);
        }
        if (pItem->cchFolder < sizeof(m_szLastFolder)) {
          memcpy(m_szLastFolder, pszFolder, pItem->cchFolder + 1);
          m_iLastFolder = iFolder;
        }
      }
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
  return AppendItem(pidl, false, iFolder);
}

BOOL CEnumArchive::FolderExists(LPCSTR pszFolder, LPCSTR pszName) const {
  return m_pFolders->Find(*this, pszFolder, pszName) != nullptr;
}

// The level is the identifiers whose folder part equals pszFolder without regard to case.
// A list filled with implied folders knows each identifier's folder, so only the items
// filed under pszFolder's own folder are looked at; they are still compared, so the result
// is exactly that of a walk over the whole list, in the same order.
HRESULT CEnumArchive::SelectFolderLevel(CEnumArchive *pMaster, LPCSTR pszFolder, DWORD grfFlags,
                                        CEnumArchive **ppLevel) {
  *ppLevel = nullptr;
  CEnumArchive *pLevel;
  HRESULT hr = Create(&pLevel);
  if (FAILED(hr)) return hr;

  const bool fFolders = (grfFlags & SHCONTF_FOLDERS) != 0;
  const bool fNonFolders = (grfFlags & SHCONTF_NONFOLDERS) != 0;
  auto take = [&](LPCARCHIVEITEMID pItem) -> HRESULT {
    bool fFolder = IsFolderItem(pItem);
    if (!(fFolder ? fFolders : fNonFolders)) return S_OK;
    if (!EqualNoCase(ItemFolder(pItem), pszFolder)) return S_OK;
    LPITEMIDLIST pidl = CopyItemIdList(reinterpret_cast<LPCITEMIDLIST>(pItem));
    if (!pidl) return E_OUTOFMEMORY;
    HRESULT hrAppend = pLevel->Append(pidl, FALSE);
    if (FAILED(hrAppend)) ShellFree(pidl);
    return hrAppend;
  };

  pMaster->Lock();
  if (!fFolders && !fNonFolders) {
    // Nothing is asked for.
  } else if (pMaster->m_pFolders->m_fLevelsKnown) {
    const std::vector<LONG> *pChildren = nullptr;
    if (*pszFolder == '\0') {
      pChildren = pMaster->m_pFolders->Children(kFolderRoot);
    } else {
      std::string strPath;
      try {
        strPath = pszFolder;
      } catch (const std::bad_alloc &) {
        hr = E_OUTOFMEMORY;
      }
      if (SUCCEEDED(hr)) {
        LPSTR pszParent = strPath.data();
        LPSTR pszName = SplitMemberPath(pszParent);
        std::string strName;
        try {
          strName = pszName;
        } catch (const std::bad_alloc &) {
          hr = E_OUTOFMEMORY;
        }
        *pszName = '\0';
        const CFolderIndex::Entry *pEntry =
            SUCCEEDED(hr) ? pMaster->m_pFolders->Find(*pMaster, pszParent, strName.c_str()) : nullptr;
        if (pEntry) pChildren = pMaster->m_pFolders->Children(pEntry->iItem);
      }
    }
    if (pChildren) {
      for (size_t i = 0; i < pChildren->size() && SUCCEEDED(hr); ++i) hr = take(pMaster->GetItem((*pChildren)[i]));
    }
  } else {
    for (LONG i = 0; i < pMaster->m_cItems && SUCCEEDED(hr); ++i) hr = take(pMaster->GetItem(i));
  }
  // The walk leaves the master list's cursor at its end.
  pMaster->m_iCur = pMaster->m_cItems;
  pMaster->Unlock();
  if (FAILED(hr)) {
    pLevel->Release();
    return hr;
  }
  *ppLevel = pLevel;
  return S_OK;
}

// An identifier is in the subtree when its folder part, cut after as many levels as the
// prefix has, equals the prefix by the comparison that selects a folder level: the subtree
// of a folder is then exactly that folder's level and the levels below it, however the
// spellings of one folder differ in case (and in length: the Kelvin sign and "k"). A
// prefix that ends inside a level compares that level's beginning character by character.
HRESULT CEnumArchive::SelectSubtree(CEnumArchive *pSource, LPCSTR pszPrefix, int cchPrefix,
                                    CEnumArchive *pDest, int *pcAppended) {
  *pcAppended = 0;
  std::string strPrefix, strHead;
  try {
    strPrefix.assign(pszPrefix, cchPrefix > 0 ? static_cast<size_t>(cchPrefix) : 0);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  // The prefix's whole levels, and the characters of a level it ends inside.
  size_t cchLevels = 0;
  for (size_t i = 0; i < strPrefix.size(); ++i) {
    if (strPrefix[i] == '/' || strPrefix[i] == '\\') cchLevels = i + 1;
  }
  const std::string strLevels = strPrefix.substr(0, cchLevels);
  LPCSTR pszTail = strPrefix.c_str() + cchLevels;
  int cchTail = static_cast<int>(strPrefix.size() - cchLevels);
  int cTailChars = 0;
  for (LPCSTR p = pszTail; *p; p = CharNextA(p)) ++cTailChars;
  size_t cLevels = 0;
  for (char c : strLevels) cLevels += (c == '/' || c == '\\') ? 1 : 0;

  HRESULT hr = S_FALSE;
  for (LONG i = 0; i < pSource->m_cItems && SUCCEEDED(hr); ++i) {
    LPCARCHIVEITEMID pItem = pSource->GetItem(i);
    LPCSTR pszFolder = ItemFolder(pItem);
    // The item's folder part cut after cLevels levels.
    LPCSTR p = pszFolder;
    size_t cSeen = 0;
    while (cSeen < cLevels && *p) {
      if (*p == '/' || *p == '\\') ++cSeen;
      ++p;
    }
    if (cSeen < cLevels) continue;
    try {
      strHead.assign(pszFolder, static_cast<size_t>(p - pszFolder));
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
    if (!EqualNoCase(strHead.c_str(), strLevels.c_str())) continue;
    if (cTailChars > 0) {
      LPCSTR pEnd = p;
      int cChars = 0;
      while (cChars < cTailChars && *pEnd && *pEnd != '/' && *pEnd != '\\') {
        pEnd = CharNextA(pEnd);
        ++cChars;
      }
      if (cChars < cTailChars ||
          CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, p, static_cast<int>(pEnd - p), pszTail, cchTail) !=
              CSTR_EQUAL)
        continue;
    }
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
