// The system's side of the compression library: the constant record templates, preparing
// the records, the message callback that rebrands the library's texts, the conversion of
// return codes, and the one engine lock under which every library call is made.
#pragma once

#include <windows.h>

#include "engine/dynazip.h"

// The texts the message callback replaces, and their replacement.
#define ENGINE_NAME_MIXED "DynaZip"
#define ENGINE_NAME_UPPER "DynaZIP"
#define PRODUCT_NAME "BundleScope"

// Message kinds the callback treats specially.
#define ENGINE_MSG_KEEP_TITLE 13  // the title is shown as the library gives it
#define ENGINE_MSG_QUESTION 9     // answered with ENGINE_ANSWER_QUESTION
#define ENGINE_ANSWER_QUESTION 2

// The templates every record starts as a copy of.
extern const UNZIPREQUEST g_UnzipTemplate;
extern const ZIPREQUEST g_ZipTemplate;

// Fills the record with the template.
void PrepareUnzipRequest(UNZIPREQUEST *pRequest);
// Fills the record with the template, then applies the compression level setting
// (GlobalOptions.m_dwCompression when it is 9 or less as an unsigned number).
void PrepareZipRequest(ZIPREQUEST *pRequest);
// The level rule on its own: dwSetting when it is 0..9, else the template's level.
DWORD CompressionLevelFor(DWORD dwSetting);

// The message callback placed in both templates.
int CALLBACK EngineMessageCallback(UINT nKind, UINT nValue1, UINT nValue2, UINT nValue3, LPSTR lpszText,
                                   LPSTR lpszTitle, UINT nValue4);

// Replaces every pszFrom (7 characters) by pszTo (11 characters) in a buffer of cbBuffer
// bytes, as long as the longer text still fits with its NUL; an occurrence that would not
// fit, and every later one, is left alone.
void ReplaceInBuffer(LPSTR pszBuffer, size_t cbBuffer, LPCSTR pszFrom, LPCSTR pszTo);
// Both rebranding passes over one 260-byte buffer ("DynaZip", then "DynaZIP").
void RebrandText(LPSTR pszBuffer);

// A library code as the directory reading reports it: S_OK for 0, else
// DZ_STATUS_CUSTOMER_BIT + n (the customer bit with the library's code).
HRESULT EngineStatusFromCode(int nCode);
// True for such a status of a library error (it carries the customer bit).
inline bool IsEngineStatusError(HRESULT hr) { return hr != S_OK && (static_cast<DWORD>(hr) & DZ_STATUS_CUSTOMER_BIT) != 0; }
// The library's code in such a status, and its text from the library's code table.
inline int EngineCodeFromStatus(HRESULT hr) { return static_cast<int>(static_cast<DWORD>(hr) & DZ_STATUS_CODE_MASK); }
LPCSTR EngineStatusText(HRESULT hr);
// A library code as every other operation reports it: S_OK for 0, else E_FAIL.
HRESULT EngineResultFromCode(int nCode);

// The engine lock: created when the module is loaded, deleted when it is unloaded.
void CreateEngineLock();
void DeleteEngineLock();
void EnterEngineLock();
void LeaveEngineLock();

// Holds the engine lock for its scope.
class EngineLock {
 public:
  EngineLock() { EnterEngineLock(); }
  ~EngineLock() { LeaveEngineLock(); }
  EngineLock(const EngineLock &) = delete;
  EngineLock &operator=(const EngineLock &) = delete;
};
