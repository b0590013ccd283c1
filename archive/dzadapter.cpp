// The compression library adapter: record templates, the level rule, the rebranding of the
// library's messages, return codes, and the engine lock.
#include "archive/dzadapter.h"

#include <cstring>

#include "archive/settings.h"

namespace {

constexpr DWORD kTemplateLevel = 5;

CRITICAL_SECTION g_csEngine;

// Fields not set here are zero and are never set or read by the system. The function
// code 9 is always replaced by the operation.
UNZIPREQUEST MakeUnzipTemplate() {
  UNZIPREQUEST r;
  memset(&r, 0, sizeof(r));
  r.structSize = DZ_UNZIPREQUEST_SIZE;
  r.function = 9;
  r.index = 0xFFFFFFFF;
  r.overWriteFlag = 1;
  r.lpMessageDisplay = EngineMessageCallback;
  return r;
}

ZIPREQUEST MakeZipTemplate() {
  ZIPREQUEST r;
  memset(&r, 0, sizeof(r));
  r.structSize = DZ_ZIPREQUEST_SIZE;
  r.function = 9;
  r.compFactor = kTemplateLevel;
  r.dwOption7C = 1;
  r.lpMessageDisplay = EngineMessageCallback;
  return r;
}

}  // namespace

const UNZIPREQUEST g_UnzipTemplate = MakeUnzipTemplate();
const ZIPREQUEST g_ZipTemplate = MakeZipTemplate();

void PrepareUnzipRequest(UNZIPREQUEST *pRequest) { *pRequest = g_UnzipTemplate; }

DWORD CompressionLevelFor(DWORD dwSetting) { return dwSetting <= 9 ? dwSetting : kTemplateLevel; }

void PrepareZipRequest(ZIPREQUEST *pRequest) {
  *pRequest = g_ZipTemplate;
  pRequest->compFactor = CompressionLevelFor(GlobalOptions.m_dwCompression);
}

void ReplaceInBuffer(LPSTR pszBuffer, size_t cbBuffer, LPCSTR pszFrom, LPCSTR pszTo) {
  const size_t cchFrom = strlen(pszFrom), cchTo = strlen(pszTo);
  size_t cchText = strnlen(pszBuffer, cbBuffer);
  if (cchText == cbBuffer) return;  // no NUL inside the buffer: leave it as it is
  for (LPSTR p = strstr(pszBuffer, pszFrom); p; p = strstr(p + cchTo, pszFrom)) {
    if (cchText + cchTo - cchFrom + 1 > cbBuffer) return;  // would not fit
    // Move the rest with its NUL, then write the replacement over the occurrence.
    memmove(p + cchTo, p + cchFrom, cchText - static_cast<size_t>(p - pszBuffer) - cchFrom + 1);
    memcpy(p, pszTo, cchTo);
    cchText += cchTo - cchFrom;
  }
}

void RebrandText(LPSTR pszBuffer) {
  ReplaceInBuffer(pszBuffer, DZ_MESSAGE_BUFFER, ENGINE_NAME_MIXED, PRODUCT_NAME);
  ReplaceInBuffer(pszBuffer, DZ_MESSAGE_BUFFER, ENGINE_NAME_UPPER, PRODUCT_NAME);
}

int CALLBACK EngineMessageCallback(UINT nKind, UINT, UINT, UINT, LPSTR lpszText, LPSTR lpszTitle, UINT) {
  if (lpszText) RebrandText(lpszText);
  if (nKind != ENGINE_MSG_KEEP_TITLE && lpszTitle) RebrandText(lpszTitle);
  return nKind == ENGINE_MSG_QUESTION ? ENGINE_ANSWER_QUESTION : 0;
}

HRESULT EngineStatusFromCode(int nCode) {
  return nCode == 0 ? S_OK : static_cast<HRESULT>(DZ_STATUS_CUSTOMER_BIT + static_cast<DWORD>(nCode));
}

LPCSTR EngineStatusText(HRESULT hr) { return DzErrorText(EngineCodeFromStatus(hr)); }

HRESULT EngineResultFromCode(int nCode) { return nCode == 0 ? S_OK : E_FAIL; }

void CreateEngineLock() { InitializeCriticalSection(&g_csEngine); }
void DeleteEngineLock() { DeleteCriticalSection(&g_csEngine); }
void EnterEngineLock() { EnterCriticalSection(&g_csEngine); }
void LeaveEngineLock() { LeaveCriticalSection(&g_csEngine); }
