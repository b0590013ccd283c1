// Single-entry archive operations: extracting one member by index with the wrong-password
// retry, deleting one entry, the entry's deletion pattern, and creating directory paths.
// The engine lock is held only around each library call.
#include "transfer/archiveops.h"

#include <cstring>
#include <new>

#include "archive/dirread.h"
#include "archive/dzadapter.h"
#include "archive/shellext.h"
#include "commands/messagebox.h"
#include "commands/passwordsdialog.h"
#include "resources/resource.h"

namespace {

// Overwrites a buffer that held a password, in a way the compiler keeps.
void WipeBuffer(LPSTR psz, size_t cb) {
  volatile CHAR *p = psz;
  while (cb--) *p++ = 0;
}

// Gives the process its current directory back when the operation ends.
class CurrentDirectoryKeeper {
 public:
  CurrentDirectoryKeeper() {
    DWORD cch = GetCurrentDirectoryA(sizeof(m_szDir), m_szDir);
    m_fSaved = cch != 0 && cch < sizeof(m_szDir);
  }
  // Set again only when it changed: extracting thousands of members one call at a time
  // need not touch the process's directory thousands of times.
  ~CurrentDirectoryKeeper() {
    if (!m_fSaved) return;
    CHAR szNow[MAX_PATH];
    DWORD cch = GetCurrentDirectoryA(sizeof(szNow), szNow);
    if (cch == 0 || cch >= sizeof(szNow) || std::strcmp(szNow, m_szDir) != 0) SetCurrentDirectoryA(m_szDir);
  }
  CurrentDirectoryKeeper(const CurrentDirectoryKeeper &) = delete;
  CurrentDirectoryKeeper &operator=(const CurrentDirectoryKeeper &) = delete;

 private:
  CHAR m_szDir[MAX_PATH];
  bool m_fSaved;
};

// One extraction call with the folder's current decryption password.
int CallExtract(LPCSTR pszArchive, DWORD dwMemberIndex, LPCSTR pszDestination,
                CShellExt *pShellExt, DZPROGRESSPROC pfnFileProgress, void *pContext) {
  CHAR szArchive[MAX_PATH];
  CHAR szDestination[MAX_PATH];
  CHAR szPassword[PASSWORD_MAX_LENGTH + 1];
  lstrcpynA(szArchive, pszArchive, sizeof(szArchive));
  lstrcpynA(szDestination, pszDestination, sizeof(szDestination));
  szPassword[0] = '\0';
  if (pShellExt) lstrcpynA(szPassword, pShellExt->DecryptPassword(), sizeof(szPassword));

  UNZIPREQUEST request;
  PrepareUnzipRequest(&request);
  request.function = DUNZIP_EXTRACT;
  request.lpszZIPFile = szArchive;
  request.index = dwMemberIndex;
  request.lpszDestination = szDestination;
  request.overWriteFlag = 1;
  request.recurseFlag = 1;
  request.noDirectoryItemsFlag = 1;
  request.lpPerFileProgress = pfnFileProgress;
  request.pPerFileContext = pfnFileProgress ? pContext : nullptr;
  request.decryptFlag = 1;
  request.lpszDecryptCode = szPassword;

  int nCode;
  {
    EngineLock lock;
    nCode = dunzip(&request);
  }
  WipeBuffer(szPassword, sizeof(szPassword));
  return nCode;
}

// Whether the member at dwMemberIndex is the member pItem was listed as: the same path (as
// the folder's list makes it of the member's name), sizes, method, CRC-32 and date.
bool IsStillListed(LPCSTR pszArchive, DWORD dwMemberIndex, LPCARCHIVEITEMID pItem) {
  MEMBERINFO info;
  memset(&info, 0, sizeof(info));
  if (QueryMemberInfo(pszArchive, dwMemberIndex, &info) != S_OK) return false;
  LPSTR pszName = SplitListedPath(&info);
  const size_t cchFolder = static_cast<size_t>(pszName - info.szFileName);
  return info.dwOriginalSize == pItem->dwOriginalSize && info.dwCompressedSize == pItem->dwPackedSize &&
         info.wMethod == pItem->nMethod && info.dwCrc32 == pItem->dwCrc32 &&
         strncmp(info.szDateTime, pItem->szDate, 15) == 0 && strcmp(pszName, ItemName(pItem)) == 0 &&
         strlen(ItemFolder(pItem)) == cchFolder && strncmp(info.szFileName, ItemFolder(pItem), cchFolder) == 0;
}

}  // namespace

HRESULT ExtractOneMember(LPCSTR pszArchive, DWORD dwMemberIndex, LPCSTR pszDestination,
                         CShellExt *pShellExt, DZPROGRESSPROC pfnFileProgress, void *pContext,
                         LPCARCHIVEITEMID pListed) {
  if (!pszArchive || !pszDestination) return E_FAIL;
  if (pListed && !IsStillListed(pszArchive, dwMemberIndex, pListed)) {
    CHAR szMember[MAX_PATH];
    lstrcpynA(szMember, ItemFolder(pListed), sizeof(szMember));
    const size_t cch = strlen(szMember);
    lstrcpynA(szMember + cch, ItemName(pListed), static_cast<int>(sizeof(szMember) - cch));
    ResourceMessageBox(IDS_ERROR_TITLE, IDS_ARCHIVECHANGED_TEXT, MB_ICONSTOP, pszArchive, szMember);
    return E_FAIL;
  }
  CurrentDirectoryKeeper keepDirectory;
  for (;;) {
    int nCode = CallExtract(pszArchive, dwMemberIndex, pszDestination, pShellExt, pfnFileProgress,
                            pContext);
    if (nCode == 0) return S_OK;
    if (nCode != DZ_ERR_PASSWORD || !pShellExt) return E_FAIL;
    // Outside the engine lock: offer to change the passwords, and try again with them.
    if (ResourceMessageBox(IDS_BADPASSWORD_TITLE, IDS_BADPASSWORD_TEXT, MB_YESNO) != IDYES) return E_FAIL;
    if (EditPasswords(pShellExt) != S_OK) return E_FAIL;
  }
}

HRESULT QueryMemberInfo(LPCSTR pszArchive, DWORD dwMemberIndex, MEMBERINFO *pInfo) {
  if (!pszArchive) return E_INVALIDARG;
  return CMemberInfoQuery(pszArchive).Query(dwMemberIndex, pInfo);
}

CMemberInfoQuery::CMemberInfoQuery(LPCSTR pszArchive) {
  m_szArchive[0] = '\0';
  if (pszArchive) lstrcpynA(m_szArchive, pszArchive, sizeof(m_szArchive));
}

HRESULT CMemberInfoQuery::Query(DWORD dwMemberIndex, MEMBERINFO *pInfo) {
  if (!m_szArchive[0] || !pInfo) return E_INVALIDARG;
  DWORD dwPosition;
  if (dwMemberIndex & DZ_EXACT_INDEX) {
    dwPosition = dwMemberIndex & ~DZ_EXACT_INDEX;
  } else if (dwMemberIndex < ARCHIVE_OVERFLOW_INDEX) {
    dwPosition = dwMemberIndex;
  } else {
    return E_INVALIDARG;
  }
  UNZIPREQUEST request;
  PrepareUnzipRequest(&request);
  request.function = DUNZIP_NEXT_INFO;
  request.lpszZIPFile = m_szArchive;
  request.lpMemberInfo = pInfo;
  request.dwListNext = dwPosition;
  request.dwListSnapshot = m_dwSnapshot;
  int nCode;
  {
    EngineLock lock;
    nCode = dunzip(&request);
  }
  if (nCode == 0) m_dwSnapshot = request.dwListSnapshot;
  return nCode == 0 ? S_OK : E_FAIL;
}

HRESULT DeleteOneEntry(LPCSTR pszArchive, LPCSTR pszEntrySpec, DWORD dwFlag) {
  if (!pszArchive || !pszEntrySpec) return E_FAIL;
  CHAR szArchive[MAX_PATH];
  lstrcpynA(szArchive, pszArchive, sizeof(szArchive));
  String strSpec;
  try {
    strSpec = pszEntrySpec;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }

  ZIPREQUEST request;
  PrepareZipRequest(&request);
  request.function = DZIP_DELETE;
  request.lpszZIPFile = szArchive;
  request.lpszItemList = strSpec.LockBuffer();
  // The quoted name of a file is that member's path as listed: only members of exactly that
  // path go, not a sibling whose name differs in case alone.
  request.dwDeleteExact = 1;
  request.recurseFlag = dwFlag;
  request.compFactor = 5;  // deleting recompresses nothing; the level is fixed
  int nCode;
  {
    EngineLock lock;
    nCode = dzip(&request);
  }
  strSpec.UnlockBuffer();
  return EngineResultFromCode(nCode);
}

HRESULT BuildEntrySpec(LPCARCHIVEITEMID pItem, LPSTR pszSpec, UINT cchSpec) {
  if (!pItem || !pszSpec || cchSpec == 0) return E_INVALIDARG;
  pszSpec[0] = '\0';
  // A pattern that would not say this item alone is not made: a double quote in its path
  // ends the quoting early (the rest would be read as patterns of their own), and a file
  // named "*" would read as its folder and everything below it.
  if (strchr(ItemFolder(pItem), '"') || strchr(ItemName(pItem), '"') ||
      (!IsFolderItem(pItem) && strcmp(ItemName(pItem), "*") == 0))
    return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  LPCSTR apszParts[] = {"\"", ItemFolder(pItem), ItemName(pItem), IsFolderItem(pItem) ? "\\*" : "", "\""};
  UINT cch = 0;
  for (LPCSTR pszPart : apszParts) {
    for (LPCSTR p = pszPart; *p; ++p) {
      if (cch + 1 >= cchSpec) {
        pszSpec[0] = '\0';
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
      }
      pszSpec[cch++] = *p == '/' ? '\\' : *p;
    }
  }
  pszSpec[cch] = '\0';
  return S_OK;
}

BOOL IsContainedMemberPath(LPCSTR pszFolder, LPCSTR pszName) {
  if (!pszFolder || !pszName) return FALSE;
  for (LPCSTR pszPart : {pszFolder, pszName}) {
    if (strchr(pszPart, ':')) return FALSE;
  }
  if (pszFolder[0] == '/' || pszFolder[0] == '\\') return FALSE;
  if (pszFolder[0] == '\0' && (pszName[0] == '/' || pszName[0] == '\\')) return FALSE;
  // An item named "." is the level it is in: joined, it names the folder it lies in (at the
  // root, the working directory itself), not something in it. A "." level inside a path
  // ("./a.txt") is harmless: the path still ends at the member.
  if (strcmp(pszName, ".") == 0) return FALSE;
  // Every level of the joined path, the folder part's levels then the name.
  for (LPCSTR pszPart : {pszFolder, pszName}) {
    LPCSTR pszLevel = pszPart;
    for (LPCSTR p = pszPart;; ++p) {
      if (*p == '/' || *p == '\\' || *p == '\0') {
        if (p - pszLevel == 2 && pszLevel[0] == '.' && pszLevel[1] == '.') return FALSE;
        if (*p == '\0') break;
        pszLevel = p + 1;
      }
    }
  }
  return TRUE;
}

HRESULT BuildMemberPath(LPCSTR pszBase, LPCARCHIVEITEMID pItem, BOOL fBackslashes, LPSTR pszPath) {
  if (!pszBase || !pItem || !pszPath) return E_INVALIDARG;
  pszPath[0] = '\0';
  if (!IsContainedMemberPath(ItemFolder(pItem), ItemName(pItem))) return E_INVALIDARG;
  size_t cch = 0;
  for (LPCSTR pszPart : {pszBase, ItemFolder(pItem), ItemName(pItem)}) {
    size_t cchPart = strlen(pszPart);
    if (cch + cchPart + 1 > MAX_PATH) {
      pszPath[0] = '\0';
      return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    }
    for (size_t i = 0; i < cchPart; ++i) {
      CHAR ch = pszPart[i];
      pszPath[cch + i] = (fBackslashes && ch == '/' && pszPart != pszBase) ? '\\' : ch;
    }
    cch += cchPart;
  }
  pszPath[cch] = '\0';
  return S_OK;
}

namespace {

// Whether the path names an existing directory; a file of that name is not one.
bool IsDirectory(LPCSTR pszPath) {
  DWORD dwAttributes = GetFileAttributesA(pszPath);
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates one level; an existing directory counts as made.
bool CreateLevel(LPCSTR pszPath) {
  if (CreateDirectoryA(pszPath, nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(pszPath);
}

}  // namespace

BOOL CreateDirectoryPath(LPCSTR pszPath) {
  if (!pszPath || lstrlenA(pszPath) > MAX_PATH) return FALSE;
  CHAR szFull[MAX_PATH];
  DWORD cchFull = GetFullPathNameA(pszPath, sizeof(szFull), szFull, nullptr);
  if (cchFull == 0 || cchFull >= sizeof(szFull)) return FALSE;

  // Something already there: a directory is what was wanted; a file of that name means the
  // directory can never exist, which is a failure, not a success.
  DWORD dwAttributes = GetFileAttributesA(szFull);
  if (dwAttributes != INVALID_FILE_ATTRIBUTES) {
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) return TRUE;
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (CreateDirectoryA(szFull, nullptr)) return TRUE;
  DWORD dwError = GetLastError();
  if (dwError == ERROR_ALREADY_EXISTS) return IsDirectory(szFull) ? TRUE : FALSE;
  if (dwError != ERROR_PATH_NOT_FOUND) return FALSE;

  // The levels below the root: after "X:\" or after "\\server\share\".
  LPSTR pszLevels;
  if (((szFull[0] >= 'A' && szFull[0] <= 'Z') || (szFull[0] >= 'a' && szFull[0] <= 'z')) &&
      szFull[1] == ':' && szFull[2] == '\\') {
    pszLevels = szFull + 3;
  } else if (szFull[0] == '\\' && szFull[1] == '\\') {
    LPSTR pszShare = strchr(szFull + 2, '\\');
    if (!pszShare || pszShare == szFull + 2) return FALSE;
    LPSTR pszAfterShare = strchr(pszShare + 1, '\\');
    if (!pszAfterShare || pszAfterShare == pszShare + 1) return FALSE;
    pszLevels = pszAfterShare + 1;
  } else {
    return FALSE;
  }
  for (LPSTR p = pszLevels; *p; p = CharNextA(p)) {
    if (*p != '\\') continue;
    *p = '\0';
    bool fMade = CreateLevel(szFull);
    *p = '\\';
    if (!fMade) return FALSE;
  }
  return CreateLevel(szFull) ? TRUE : FALSE;
}
