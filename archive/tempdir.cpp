// Working directories: numbered by one process-wide counter, made under TEMP, removed with
// the shell's delete operation.
#include "archive/tempdir.h"

#include <shellapi.h>

#include <cstring>
#include <new>

namespace {

// The number of the next directory, shared by every object and only ever raised.
LONG volatile g_nTempDirCounter = 0;

constexpr DWORD kNameCount = 9999;   // TD_0000.DIR .. TD_9998.DIR
constexpr DWORD kTempBufferSize = 250;

HINSTANCE g_hTempDirInstance = nullptr;
PFNWARNTEMPREMOVALFAILED g_pfnWarnRemovalFailed = nullptr;

}  // namespace

void SetTempDirHooks(HINSTANCE hInstance, PFNWARNTEMPREMOVALFAILED pfnWarnRemovalFailed) {
  g_hTempDirInstance = hInstance;
  g_pfnWarnRemovalFailed = pfnWarnRemovalFailed;
}

DWORD CTempDir::PeekCounter() { return static_cast<DWORD>(g_nTempDirCounter); }

HRESULT CTempDir::Make() {
  try {
    m_strPath.Empty();
    // Without a TEMP directory no number is used up.
    CHAR szPath[kTempBufferSize + 16];
    DWORD cchTemp = GetTempPathA(kTempBufferSize, szPath);
    if (cchTemp == 0 || cchTemp >= kTempBufferSize) return E_UNEXPECTED;
    // Every number is tried at most once: when all names are taken, give up.
    for (DWORD nTried = 0; nTried < kNameCount; ++nTried) {
      DWORD nNumber = static_cast<DWORD>(InterlockedIncrement(&g_nTempDirCounter)) - 1;
      CHAR szName[16];
      wsprintfA(szName, "TD_%04d.DIR", static_cast<int>(nNumber % kNameCount));
      strcpy(szPath + cchTemp, szName);

      if (CreateDirectoryA(szPath, nullptr)) {
        m_strPath = szPath;
        m_strPath += '\\';
        return S_OK;
      }
      DWORD dwError = GetLastError();
      if (dwError == ERROR_ALREADY_EXISTS) continue;
      CHAR szTrace[64];
      wsprintfA(szTrace, "Couldn't get a temp dir because: %0d", static_cast<int>(dwError));
      OutputDebugStringA(szTrace);
      return E_FAIL;
    }
    OutputDebugStringA("Couldn't get a temp dir because: every name is taken");
    return E_FAIL;
  } catch (const std::bad_alloc &) {
    m_strPath.Empty();
    return E_OUTOFMEMORY;
  }
}

void CTempDir::Remove() {
  if (!m_strPath.IsEmpty()) {
    // The directory without its trailing "\", ended by two NULs.
    int cch = m_strPath.GetLength() - 1;
    CHAR szFrom[MAX_PATH + 2];
    if (cch > 0 && cch <= MAX_PATH) {
      memcpy(szFrom, m_strPath.c_str(), static_cast<size_t>(cch));
      szFrom[cch] = szFrom[cch + 1] = '\0';
      String strTitle;
      try {
        if (g_hTempDirInstance) strTitle.LoadString(g_hTempDirInstance, IDS_TEMPDIR_REMOVING);
      } catch (const std::bad_alloc &) {
      }
      SHFILEOPSTRUCTA op;
      memset(&op, 0, sizeof(op));
      op.hwnd = nullptr;
      op.wFunc = FO_DELETE;
      op.pFrom = szFrom;
      op.pTo = nullptr;
      op.fFlags = FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS;
      op.lpszProgressTitle = strTitle.IsEmpty() ? nullptr : strTitle.c_str();
      int nResult = SHFileOperationA(&op);
      if (nResult != 0 || op.fAnyOperationsAborted) {
        OutputDebugStringA("Couldn't remove a temp dir");
        if (g_pfnWarnRemovalFailed) g_pfnWarnRemovalFailed();
      }
    }
  }
  m_strPath.Empty();
}

HRESULT GetOrMakeTempDir(CTempDir **ppOwned, CTempDir **ppTempDir) {
  *ppTempDir = nullptr;
  if (*ppOwned) {
    *ppTempDir = *ppOwned;
    return S_OK;
  }
  auto *pTempDir = new (std::nothrow) CTempDir();
  if (!pTempDir) return E_OUTOFMEMORY;
  HRESULT hr = pTempDir->Make();
  if (FAILED(hr)) {
    pTempDir->Remove();
    delete pTempDir;
    return hr;
  }
  *ppOwned = pTempDir;
  *ppTempDir = pTempDir;
  return S_OK;
}
