// Item identifiers: building them from a member's directory fields, the member-path split,
// and the list operations (copy, join, prefix) over the shell's variable-length lists.
#include "archive/itemid.h"

#include <cstring>

#include "common/shellalloc.h"
#include "engine/dynazip.h"

namespace {

inline USHORT IdSize(LPCITEMIDLIST pidl) {
  USHORT cb;
  memcpy(&cb, pidl, sizeof(cb));
  return cb;
}

inline LPCITEMIDLIST NextId(LPCITEMIDLIST pidl) {
  return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE *>(pidl) + IdSize(pidl));
}

// Bytes of the identifiers of a list, without its terminator.
UINT ListBytes(LPCITEMIDLIST pidl) {
  UINT cb = 0;
  for (; IdSize(pidl) != 0; pidl = NextId(pidl)) cb += IdSize(pidl);
  return cb;
}

// Steps through both lists together until pidlPrefix ends; the byte length of the
// stepped-over identifiers of pidlFull, or -1 when pidlFull ends first or the two parts do
// not match byte for byte.
int MatchPrefix(LPCITEMIDLIST pidlPrefix, LPCITEMIDLIST pidlFull) {
  if (!pidlFull) return -1;
  UINT cbPrefix = 0, cbFull = 0;
  LPCITEMIDLIST p = pidlPrefix, q = pidlFull;
  if (p) {
    for (; IdSize(p) != 0; p = NextId(p), q = NextId(q)) {
      if (IdSize(q) == 0) return -1;
      cbPrefix += IdSize(p);
      cbFull += IdSize(q);
    }
  }
  // Equal bytes need equal lengths; comparing only then never reads past either list.
  if (cbPrefix != cbFull) return -1;
  if (cbFull && memcmp(pidlPrefix, pidlFull, cbFull) != 0) return -1;
  return static_cast<int>(cbFull);
}

}  // namespace

LPITEMIDLIST BuildArchiveItemId(LPCSTR pszName, LPCSTR pszFolder, DWORD dwOriginalSize,
                                DWORD dwPackedSize, DWORD nMethod, DWORD dwCrc32,
                                DWORD dwAttributes, LPCSTR pszDate, WORD wIndex) {
  if (!pszName) pszName = "";
  if (!pszFolder) pszFolder = "";
  size_t cchName = strlen(pszName);
  size_t cchFolder = strlen(pszFolder);
  size_t cb = ARCHIVEITEMID_BASE_SIZE + cchName + cchFolder;
  if (cb > 0xFFFF) return nullptr;  // cannot be described by the 16-bit size

  auto *pbItem = static_cast<BYTE *>(ShellAlloc(cb + 2));
  if (!pbItem) return nullptr;
  memset(pbItem, 0, cb + 2);  // padding, the date's tail and the terminator are zero
  auto *pItem = reinterpret_cast<LPARCHIVEITEMID>(pbItem);
  pItem->cb = static_cast<USHORT>(cb);
  pItem->dwOriginalSize = dwOriginalSize;
  pItem->dwPackedSize = dwPackedSize;
  pItem->nMethod = nMethod;
  pItem->dwCrc32 = dwCrc32;
  pItem->dwAttributes = dwAttributes;
  if (pszDate) {
    for (size_t i = 0; i < sizeof(pItem->szDate) - 1 && pszDate[i]; ++i) pItem->szDate[i] = pszDate[i];
  }
  pItem->wIndex = wIndex;
  pItem->cchName = static_cast<DWORD>(cchName);
  pItem->cchFolder = static_cast<DWORD>(cchFolder);
  BYTE *pbName = pbItem + offsetof(ARCHIVEITEMID, szName);
  memcpy(pbName, pszName, cchName + 1);
  memcpy(pbName + cchName + 1, pszFolder, cchFolder + 1);
  return reinterpret_cast<LPITEMIDLIST>(pbItem);
}

void SetItemExactPosition(LPARCHIVEITEMID pItem, DWORD dwPosition) {
  if (pItem->wIndex != ARCHIVE_OVERFLOW_INDEX || dwPosition < ARCHIVE_OVERFLOW_INDEX) return;
  pItem->wReserved2 = static_cast<WORD>(dwPosition & 0xFFFF);
  pItem->wReserved1 = static_cast<USHORT>(dwPosition >> 16);
}

DWORD ItemMemberIndex(LPCARCHIVEITEMID pItem) {
  if (pItem->wIndex != ARCHIVE_OVERFLOW_INDEX) return pItem->wIndex;
  DWORD dwPosition = (static_cast<DWORD>(pItem->wReserved1) << 16) | pItem->wReserved2;
  // Only positions from 65,534 to the largest exact index the library takes are recorded.
  if (dwPosition < ARCHIVE_OVERFLOW_INDEX || dwPosition >= DZ_EXACT_INDEX - 1) return pItem->wIndex;
  return DZ_EXACT_INDEX | dwPosition;
}

LPITEMIDLIST BuildImpliedFolderId(LPCSTR pszName, LPCSTR pszFolder) {
  return BuildArchiveItemId(pszName, pszFolder, 0, 0, 0, 0, ARCHIVE_ATTR_FOLDER,
                            ARCHIVE_IMPLIED_DATE, ARCHIVE_IMPLIED_INDEX);
}

LPSTR SplitMemberPath(LPSTR pszPath) {
  LPSTR pszName = pszPath;
  for (LPSTR p = pszPath; *p; ++p) {
    if (*p == '/' || *p == '\\') {
      if (p[1] == '\0') {
        *p = '\0';  // a directory entry: its trailing separator goes
        break;
      }
      pszName = p + 1;
    }
  }
  return pszName;
}

UINT ItemIdListSize(LPCITEMIDLIST pidl) { return pidl ? ListBytes(pidl) + 2 : 0; }

LPITEMIDLIST CopyItemIdList(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  UINT cb = ItemIdListSize(pidl);
  void *pv = ShellAlloc(cb);
  if (!pv) return nullptr;
  memcpy(pv, pidl, cb);
  return static_cast<LPITEMIDLIST>(pv);
}

HRESULT JoinItemIdLists(LPCITEMIDLIST pidlFirst, LPCITEMIDLIST pidlSecond, LPITEMIDLIST *ppidlOut) {
  *ppidlOut = nullptr;
  UINT cbFirst = pidlFirst ? ListBytes(pidlFirst) : 0;
  UINT cbSecond = pidlSecond ? ItemIdListSize(pidlSecond) : 2;
  auto *pb = static_cast<BYTE *>(ShellAlloc(cbFirst + cbSecond));
  if (!pb) return E_OUTOFMEMORY;
  if (cbFirst) memcpy(pb, pidlFirst, cbFirst);
  if (pidlSecond) {
    memcpy(pb + cbFirst, pidlSecond, cbSecond);
  } else {
    pb[cbFirst] = pb[cbFirst + 1] = 0;
  }
  *ppidlOut = reinterpret_cast<LPITEMIDLIST>(pb);
  return S_OK;
}

BOOL IsItemIdListPrefix(LPCITEMIDLIST pidlPrefix, LPCITEMIDLIST pidlFull) {
  return MatchPrefix(pidlPrefix, pidlFull) >= 0;
}

LPCITEMIDLIST ItemIdListBelowPrefix(LPCITEMIDLIST pidlPrefix, LPCITEMIDLIST pidlFull) {
  int cb = MatchPrefix(pidlPrefix, pidlFull);
  if (cb < 0) return nullptr;
  return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE *>(pidlFull) + cb);
}

HRESULT GetItemTempPath(LPCITEMIDLIST pidlFull, LPCITEMIDLIST pidlBase, LPSTR pszPath) {
  pszPath[0] = '\0';
  SetLastError(ERROR_SUCCESS);
  DWORD cchTemp = GetTempPathA(MAX_PATH, pszPath);
  if (cchTemp == 0 || cchTemp > MAX_PATH) {
    DWORD dwError = GetLastError();
    pszPath[0] = '\0';
    return dwError ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
  }
  LPCITEMIDLIST pidlBelow = ItemIdListBelowPrefix(pidlBase, pidlFull);
  if (!pidlBelow) return E_UNEXPECTED;
  if (IdSize(pidlBelow) == 0) return S_OK;

  LPCARCHIVEITEMID pItem = AsArchiveItem(pidlBelow);
  if (pItem->cb < ARCHIVEITEMID_BASE_SIZE ||
      ARCHIVEITEMID_BASE_SIZE + static_cast<ULONGLONG>(pItem->cchName) + pItem->cchFolder != pItem->cb)
    return E_INVALIDARG;  // not one of ours
  if (cchTemp + static_cast<ULONGLONG>(pItem->cchFolder) + pItem->cchName + 3 > MAX_PATH)
    return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
  memcpy(pszPath + cchTemp, ItemFolder(pItem), pItem->cchFolder);
  memcpy(pszPath + cchTemp + pItem->cchFolder, ItemName(pItem), pItem->cchName);
  pszPath[cchTemp + pItem->cchFolder + pItem->cchName] = '\0';
  return S_OK;
}

BOOL RemoveLastPathComponent(LPSTR pszPath) {
  // The root part: a drive ("C:" or "C:\") or a lone leading backslash.
  LPSTR pszRootEnd = pszPath;
  CHAR ch = pszPath[0];
  if (((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) && pszPath[1] == ':') {
    pszRootEnd = pszPath + (pszPath[2] == '\\' ? 3 : 2);
  } else if (ch == '\\') {
    pszRootEnd = pszPath + 1;
  }
  if (*pszRootEnd == '\0') return FALSE;  // already a root, or empty

  LPSTR pszLast = nullptr;
  for (LPSTR p = pszRootEnd; *p; p = CharNextA(p))
    if (*p == '\\') pszLast = p;
  *(pszLast ? pszLast : pszRootEnd) = '\0';
  return TRUE;
}

BOOL PathExists(LPCSTR pszPath) {
  UINT uOldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
  DWORD dwAttributes = GetFileAttributesA(pszPath);
  SetErrorMode(uOldMode);
  return dwAttributes != INVALID_FILE_ATTRIBUTES;
}
