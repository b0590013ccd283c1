// The settings store over the registry: accessors with their result rules and the order in
// which each group of values is read and written.
#include "archive/settings.h"

#include <cstring>

// Moves groups of options between plain structures and registry values. A caller opens the key,
// hands it to a load or save function and closes it again. Loading goes through DwordOr and
// TextOr, which turn every failed read into a default, so the load functions report no error and
// leave no field unset. Saving uses the write accessors directly. GlobalOptions is the shared
// copy: SaveGlobalOptions updates it along with the registry, while LoadGlobalOptions fills
// whichever structure it is given.
GLOBALOPTIONS GlobalOptions;

namespace {

// Cuts the text to 259 characters; pszDest must have room for SETTINGS_TEXT_SIZE bytes.
void CopyText(LPSTR pszDest, LPCSTR pszSource) {
  size_t cch = strlen(pszSource);
  if (cch >= SETTINGS_TEXT_SIZE) cch = SETTINGS_TEXT_SIZE - 1;
  memcpy(pszDest, pszSource, cch);
  pszDest[cch] = '\0';
}

DWORD DwordOr(HKEY hkey, LPCSTR pszName, DWORD dwDefault) {
  DWORD dw;
  return ReadSettingDword(hkey, pszName, &dw) == S_OK ? dw : dwDefault;
}

// pszBuffer must hold SETTINGS_TEXT_SIZE bytes, as both the read and the default copy assume that
// size.
void TextOr(HKEY hkey, LPCSTR pszName, LPSTR pszBuffer, LPCSTR pszDefault) {
  if (ReadSettingString(hkey, pszName, pszBuffer, SETTINGS_TEXT_SIZE) != S_OK) CopyText(pszBuffer, pszDefault);
}

}  // namespace

HRESULT OpenSettingsKey(HKEY *phkey) {
  *phkey = nullptr;
  DWORD dwDisposition;
  // Non-volatile: the options are kept from one session to the next.
  LONG lResult = RegCreateKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, phkey, &dwDisposition);
  // The handle is null after a failure, and CloseSettingsKey ignores null, so a caller may close
  // without checking the result.
  if (lResult != ERROR_SUCCESS) {
    *phkey = nullptr;
    return HRESULT_FROM_WIN32(static_cast<DWORD>(lResult));
  }
  return S_OK;
}

void CloseSettingsKey(HKEY hkey) {
  if (hkey) RegCloseKey(hkey);
}

HRESULT ReadSettingDword(HKEY hkey, LPCSTR pszName, DWORD *pdw) {
  DWORD dwType = REG_NONE, dw = 0, cb = sizeof(dw);
  LONG lResult = RegQueryValueExA(hkey, pszName, nullptr, &dwType, reinterpret_cast<LPBYTE>(&dw), &cb);
  // ERROR_MORE_DATA still delivers the type, so a text such as "notepad.exe", too long for four
  // bytes, is reported as a wrong type and not as a failed read.
  if (lResult == ERROR_SUCCESS || lResult == ERROR_MORE_DATA) {
    if (dwType != REG_DWORD) return E_INVALIDARG;
    // A REG_DWORD value can be stored with another length; anything but four bytes is refused.
    if (lResult != ERROR_SUCCESS || cb != sizeof(dw)) return E_FAIL;
    *pdw = dw;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT ReadSettingString(HKEY hkey, LPCSTR pszName, LPSTR pszBuffer, DWORD cbBuffer) {
  if (cbBuffer == 0) return E_FAIL;
  // Reading into a local buffer keeps pszBuffer untouched on failure. It also limits a value to
  // 260 bytes, however large cbBuffer is.
  CHAR szValue[SETTINGS_TEXT_SIZE];
  DWORD cbRoom = cbBuffer < sizeof(szValue) ? cbBuffer : static_cast<DWORD>(sizeof(szValue));
  DWORD dwType = REG_NONE, cb = cbRoom;
  LONG lResult = RegQueryValueExA(hkey, pszName, nullptr, &dwType, reinterpret_cast<LPBYTE>(szValue), &cb);
  if (lResult != ERROR_SUCCESS && lResult != ERROR_MORE_DATA) return E_FAIL;
  if (dwType != REG_SZ) return E_INVALIDARG;
  if (lResult != ERROR_SUCCESS) return E_FAIL;  // longer than the buffer
  // A stored text need not carry its NUL; it must still fit with one.
  if (cb > 0 && szValue[cb - 1] == '\0') --cb;
  // With 260 bytes of room, 260 stored bytes ending in NUL shrink to 259 and fit; 260 without a
  // NUL are refused, as no room is left for the terminator. An empty value (cb 0) gives an empty
  // text.
  if (cb >= cbRoom) return E_FAIL;
  memcpy(pszBuffer, szValue, cb);
  pszBuffer[cb] = '\0';
  return S_OK;
}

HRESULT WriteSettingDword(HKEY hkey, LPCSTR pszName, DWORD dw) {
  LONG lResult = RegSetValueExA(hkey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dw), sizeof(dw));
  return lResult == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT WriteSettingString(HKEY hkey, LPCSTR pszName, LPCSTR psz) {
  // The stored length includes the NUL: "*.*" is written as 4 bytes.
  LONG lResult = RegSetValueExA(hkey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(psz),
                                static_cast<DWORD>(strlen(psz) + 1));
  return lResult == ERROR_SUCCESS ? S_OK : E_FAIL;
}

void LoadGlobalOptions(HKEY hkey, GLOBALOPTIONS *pOptions) {
  pOptions->m_fNoViewer = DwordOr(hkey, SETTING_NOVIEWER, DEFAULT_NOVIEWER);
  pOptions->m_dwCompression = DwordOr(hkey, SETTING_COMPRESSION, DEFAULT_COMPRESSION);
  TextOr(hkey, SETTING_VIEWER, pOptions->m_szViewer, DEFAULT_VIEWER);
  TextOr(hkey, SETTING_VSCAN, pOptions->m_szVScan, DEFAULT_VSCAN);
  TextOr(hkey, SETTING_VSCANOPT, pOptions->m_szVScanOpt, DEFAULT_VSCANOPT);
}

// After a failed write the registry can hold a mix: if the second write fails, only m_fNoViewer is
// new there, while GlobalOptions has all five new values.
HRESULT SaveGlobalOptions(HKEY hkey, const GLOBALOPTIONS *pOptions) {
  HRESULT hr = WriteSettingDword(hkey, SETTING_NOVIEWER, pOptions->m_fNoViewer);
  if (SUCCEEDED(hr)) hr = WriteSettingDword(hkey, SETTING_COMPRESSION, pOptions->m_dwCompression);
  if (SUCCEEDED(hr)) hr = WriteSettingString(hkey, SETTING_VIEWER, pOptions->m_szViewer);
  if (SUCCEEDED(hr)) hr = WriteSettingString(hkey, SETTING_VSCAN, pOptions->m_szVScan);
  if (SUCCEEDED(hr)) hr = WriteSettingString(hkey, SETTING_VSCANOPT, pOptions->m_szVScanOpt);
  if (pOptions != &GlobalOptions) GlobalOptions = *pOptions;
  return hr;
}

void LoadDestinationSettings(HKEY hkey, DESTINATIONSETTINGS *pSettings) {
  pSettings->m_fConfirmOverwrite = DwordOr(hkey, SETTING_CONFIRMOVERWRITE, 0);
  pSettings->m_fRenameOnCollision = DwordOr(hkey, SETTING_RENAMEONCOLLISION, 0);
  TextOr(hkey, SETTING_DESTDIR, pSettings->m_szDestDir, "");
}

// Each write is attempted whatever became of the one before, unlike the chain in
// SaveGlobalOptions.
void SaveDestinationSettings(HKEY hkey, const DESTINATIONSETTINGS *pSettings) {
  WriteSettingDword(hkey, SETTING_CONFIRMOVERWRITE, pSettings->m_fConfirmOverwrite);
  WriteSettingDword(hkey, SETTING_RENAMEONCOLLISION, pSettings->m_fRenameOnCollision);
  WriteSettingString(hkey, SETTING_DESTDIR, pSettings->m_szDestDir);
}

// Pass the same fCallerDestination here and to SaveExtractSettings: loading with TRUE empties
// m_szIconDestDir, and saving that with FALSE would replace the stored directory with an empty
// text.
void LoadExtractSettings(HKEY hkey, EXTRACTSETTINGS *pSettings, BOOL fCallerDestination) {
  pSettings->m_fOverwrite = DwordOr(hkey, SETTING_OVERWRITE, 0);
  pSettings->m_fRecurse = DwordOr(hkey, SETTING_RECURSE, DEFAULT_RECURSE);
  pSettings->m_fIgnorePath = DwordOr(hkey, SETTING_IGNOREPATH, 0);
  pSettings->m_fNoDirectories = DwordOr(hkey, SETTING_NODIRECTORIES, 0);
  pSettings->m_fAllFiles = DwordOr(hkey, SETTING_ALLFILES, DEFAULT_ALLFILES);
  TextOr(hkey, SETTING_CRITERIA, pSettings->m_szCriteria, DEFAULT_CRITERIA);
  if (fCallerDestination)
    pSettings->m_szIconDestDir[0] = '\0';
  else
    TextOr(hkey, SETTING_ICONDESTDIR, pSettings->m_szIconDestDir, "");
  // A stored number is passed on without a range check; the default 1026 (EXTRACTTYPE_NORMAL)
  // applies only when the read fails.
  pSettings->m_ExtractType = DwordOr(hkey, SETTING_EXTRACTTYPE, DEFAULT_EXTRACTTYPE);
}

void SaveExtractSettings(HKEY hkey, const EXTRACTSETTINGS *pSettings, BOOL fCallerDestination) {
  WriteSettingDword(hkey, SETTING_OVERWRITE, pSettings->m_fOverwrite);
  WriteSettingDword(hkey, SETTING_RECURSE, pSettings->m_fRecurse);
  WriteSettingDword(hkey, SETTING_IGNOREPATH, pSettings->m_fIgnorePath);
  WriteSettingDword(hkey, SETTING_NODIRECTORIES, pSettings->m_fNoDirectories);
  WriteSettingDword(hkey, SETTING_ALLFILES, pSettings->m_fAllFiles);
  WriteSettingDword(hkey, SETTING_EXTRACTTYPE, pSettings->m_ExtractType);
  // Skipping the write keeps the directory stored by an earlier session of the dialog.
  if (!fCallerDestination) WriteSettingString(hkey, SETTING_ICONDESTDIR, pSettings->m_szIconDestDir);
  WriteSettingString(hkey, SETTING_CRITERIA, pSettings->m_szCriteria);
}
