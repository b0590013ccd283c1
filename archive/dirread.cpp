// Directory reading: count, then one listing call per member on an unchanged record, each
// member split, built into an identifier and appended with its implied folders; all of it
// under the engine lock. Fails as a whole when the library reports an error part-way, so
// that a damaged archive never passes for a smaller healthy one.
#include "archive/dirread.h"

#include <cstring>

#include "archive/dzadapter.h"
#include "archive/itemid.h"
#include "common/shellalloc.h"

namespace {

// Turns the read's status of a library error into a failure, keeping the library's code.
HRESULT FailureFromStatus(HRESULT hr) {
  return IsEngineStatusError(hr) ? static_cast<HRESULT>(static_cast<DWORD>(hr) | 0x80000000u) : hr;
}

}  // namespace

HRESULT GetArchiveWriteTime(LPCSTR pszArchive, FILETIME *pft) {
  HANDLE hFile = CreateFileA(pszArchive, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    DWORD dwError = GetLastError();
    HRESULT hr = dwError ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
    CHAR szTrace[64];
    wsprintfA(szTrace, "CreateFile failed with hr = %0d\n", hr);
    OutputDebugStringA(szTrace);
    return hr;
  }
  SetLastError(ERROR_SUCCESS);
  BOOL fOk = GetFileTime(hFile, nullptr, nullptr, pft);
  DWORD dwError = fOk ? ERROR_SUCCESS : GetLastError();
  CloseHandle(hFile);
  if (!fOk) return dwError ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
  return S_OK;
}

HRESULT CountArchiveMembers(LPCSTR pszArchive, DWORD *pcMembers) {
  UNZIPREQUEST request;
  PrepareUnzipRequest(&request);
  request.function = DUNZIP_COUNT;
  request.lpszZIPFile = const_cast<LPSTR>(pszArchive);
  HRESULT hr = EngineStatusFromCode(dunzip(&request));
  *pcMembers = hr == S_OK ? request.returnCount : 0;
  return hr;
}

HRESULT ReadArchiveDirectory(LPCSTR pszArchive, CEnumArchive *pList) {
  WIN32_FIND_DATAA findData;
  HANDLE hFind = FindFirstFileA(pszArchive, &findData);
  if (hFind == INVALID_HANDLE_VALUE) return E_FAIL;
  FindClose(hFind);
  if (findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return E_FAIL;
  if (findData.nFileSizeLow == 0 && findData.nFileSizeHigh == 0) return S_OK;  // no library call

  EngineLock lock;
  DWORD cMembers = 0;
  HRESULT hr = CountArchiveMembers(pszArchive, &cMembers);
  if (hr != S_OK) return hr;  // a library error while counting: no members are listed

  auto *pInfo = static_cast<LPMEMBERINFO>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(MEMBERINFO)));
  if (!pInfo) return E_OUTOFMEMORY;
  UNZIPREQUEST request;
  PrepareUnzipRequest(&request);
  request.function = DUNZIP_NEXT_INFO;
  request.lpszZIPFile = const_cast<LPSTR>(pszArchive);
  request.lpMemberInfo = pInfo;

  for (DWORD i = 0; i < cMembers && hr == S_OK; ++i) {
    int nCode = dunzip(&request);
    if (nCode != 0) {
      hr = EngineStatusFromCode(nCode);
      break;
    }
    LPSTR pszName = SplitListedPath(pInfo);
    CHAR szName[sizeof(pInfo->szFileName)];
    strcpy(szName, pszName);
    *pszName = '\0';
    CHAR szDate[16];
    memcpy(szDate, pInfo->szDateTime, 15);
    szDate[15] = '\0';

    LPITEMIDLIST pidl = BuildArchiveItemId(szName, pInfo->szFileName, pInfo->dwOriginalSize,
                                           pInfo->dwCompressedSize, pInfo->wMethod, pInfo->dwCrc32,
                                           pInfo->dwAttributes, szDate, pInfo->wIndex);
    if (!pidl) {
      hr = E_FAIL;
      break;
    }
    // Past 65,533 the 16-bit index no longer names one member; the identifier keeps the
    // exact position the library reports beside it.
    if ((pInfo->dwIndex & DZ_EXACT_INDEX) != 0) {
      SetItemExactPosition(reinterpret_cast<LPARCHIVEITEMID>(pidl), pInfo->dwIndex & ~DZ_EXACT_INDEX);
    }
    hr = pList->Append(pidl, TRUE);
    if (FAILED(hr)) ShellFree(pidl);
  }
  HeapFree(GetProcessHeap(), 0, pInfo);
  return hr;
}

LPSTR SplitListedPath(LPMEMBERINFO pInfo) {
  // A "\" that a Unix host stored is written as "/" too, or its member would be filed under
  // a folder part no level's path ever equals (the folder shown, always empty). In UTF-8
  // the byte of "\" is never part of another character.
  pInfo->szFileName[sizeof(pInfo->szFileName) - 1] = '\0';
  for (LPSTR p = pInfo->szFileName; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  return SplitMemberPath(pInfo->szFileName);
}

namespace {

// Holds the owner's lock over its list fields for one block, when it has one.
class FieldsLock {
 public:
  explicit FieldsLock(CRITICAL_SECTION *pcs) : m_pcs(pcs) {
    if (m_pcs) EnterCriticalSection(m_pcs);
  }
  ~FieldsLock() {
    if (m_pcs) LeaveCriticalSection(m_pcs);
  }
  FieldsLock(const FieldsLock &) = delete;
  FieldsLock &operator=(const FieldsLock &) = delete;

 private:
  CRITICAL_SECTION *m_pcs;
};

bool SameTime(const FILETIME &a, const FILETIME &b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

HRESULT RefreshEntryList(const ENTRYLISTSTATE &state) {
  FILETIME ft;
  HRESULT hr = GetArchiveWriteTime(state.pszArchive, &ft);
  if (FAILED(hr)) return hr;
  {
    FieldsLock lock(state.pcsEntries);
    if (*state.ppEntries && SameTime(ft, *state.pftArchive)) return S_OK;
  }

  CEnumArchive *pNew;
  if (FAILED(CEnumArchive::Create(&pNew))) return E_OUTOFMEMORY;
  hr = ReadArchiveDirectory(state.pszArchive, pNew);
  CEnumArchive *pOld = nullptr;
  {
    FieldsLock lock(state.pcsEntries);
    // The time of the read is remembered whatever its outcome: a failed re-read is tried
    // again only once the file changes.
    *state.pftArchive = ft;
    if (hr == S_OK) {
      pOld = *state.ppEntries;
      *state.ppEntries = pNew;
      pNew = nullptr;
    }
  }
  if (pOld) pOld->Release();
  if (pNew) {
    pNew->Release();
    return FAILED(hr) ? hr : FailureFromStatus(hr);
  }
  return S_OK;
}
