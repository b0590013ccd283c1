// The settings store: named values under HKEY_CURRENT_USER\Software\Fernbrook\BundleScope,
// the four accessors, the defaults, and the read and write rules of each group of values.
// A value that is missing, of another type or too long reads as its default.
#pragma once

#include <windows.h>

#define SETTINGS_KEY_PATH "Software\\Fernbrook\\BundleScope"
#define SETTINGS_TEXT_SIZE MAX_PATH  // a text value holds at most 259 characters

// Value names.
#define SETTING_NOVIEWER "m_fNoViewer"
#define SETTING_COMPRESSION "m_dwCompression"
#define SETTING_VIEWER "m_szViewer"
#define SETTING_VSCAN "m_szVScan"
#define SETTING_VSCANOPT "m_szVScanOpt"
#define SETTING_DESTDIR "m_szDestDir"
#define SETTING_CONFIRMOVERWRITE "m_fConfirmOverwrite"
#define SETTING_RENAMEONCOLLISION "m_fRenameOnCollision"
#define SETTING_OVERWRITE "m_fOverwrite"
#define SETTING_RECURSE "m_fRecurse"
#define SETTING_IGNOREPATH "m_fIgnorePath"
#define SETTING_NODIRECTORIES "m_fNoDirectories"
#define SETTING_ALLFILES "m_fAllFiles"
#define SETTING_CRITERIA "m_szCriteria"
#define SETTING_ICONDESTDIR "m_szIconDestDir"
#define SETTING_EXTRACTTYPE "m_ExtractType"
#define SETTING_DETAILSCOLUMNNAMES "DetailsColumnNames"  // the shell's own column state

// Defaults.
#define DEFAULT_NOVIEWER 0
#define DEFAULT_COMPRESSION 5
#define DEFAULT_VIEWER "notepad.exe"
#define DEFAULT_VSCAN "\\DOS\\msav.exe"
#define DEFAULT_VSCANOPT "/P"
#define DEFAULT_RECURSE 1
#define DEFAULT_ALLFILES 1
#define DEFAULT_CRITERIA "*.*"
#define DEFAULT_EXTRACTTYPE 1026

// Extraction types as the extract dialog stores them.
#define EXTRACTTYPE_NORMAL 1026
#define EXTRACTTYPE_FRESHEN 1027
#define EXTRACTTYPE_UPDATE 1028
#define EXTRACTTYPE_TEST 1029

// The module-wide options, read when the module is loaded.
typedef struct tagGLOBALOPTIONS {
  CHAR m_szViewer[SETTINGS_TEXT_SIZE];
  CHAR m_szVScan[SETTINGS_TEXT_SIZE];
  CHAR m_szVScanOpt[SETTINGS_TEXT_SIZE];
  DWORD m_fNoViewer;
  DWORD m_dwCompression;
} GLOBALOPTIONS;

// All zero until the module's load code fills it.
extern GLOBALOPTIONS GlobalOptions;

// The destination dialog's values.
typedef struct tagDESTINATIONSETTINGS {
  DWORD m_fConfirmOverwrite;
  DWORD m_fRenameOnCollision;
  CHAR m_szDestDir[SETTINGS_TEXT_SIZE];
} DESTINATIONSETTINGS;

// The extract dialog's values.
typedef struct tagEXTRACTSETTINGS {
  DWORD m_fOverwrite;
  DWORD m_fRecurse;
  DWORD m_fIgnorePath;
  DWORD m_fNoDirectories;
  DWORD m_fAllFiles;
  CHAR m_szCriteria[SETTINGS_TEXT_SIZE];
  CHAR m_szIconDestDir[SETTINGS_TEXT_SIZE];
  DWORD m_ExtractType;
} EXTRACTSETTINGS;

// Opens the settings key, creating it (non-volatile) when missing. S_OK or the system error.
HRESULT OpenSettingsKey(HKEY *phkey);
void CloseSettingsKey(HKEY hkey);

// S_OK when the value exists with the DWORD type, E_INVALIDARG for another type, E_FAIL
// when it cannot be read. *pdw is written only on S_OK.
HRESULT ReadSettingDword(HKEY hkey, LPCSTR pszName, DWORD *pdw);
// S_OK when the value exists with the string type and fits cbBuffer with its NUL;
// E_INVALIDARG for another type; E_FAIL when missing or too long. The buffer is written
// only on S_OK.
HRESULT ReadSettingString(HKEY hkey, LPCSTR pszName, LPSTR pszBuffer, DWORD cbBuffer);
HRESULT WriteSettingDword(HKEY hkey, LPCSTR pszName, DWORD dw);
HRESULT WriteSettingString(HKEY hkey, LPCSTR pszName, LPCSTR psz);

// Module load: the five module-wide values, each falling back to its default.
void LoadGlobalOptions(HKEY hkey, GLOBALOPTIONS *pOptions);
// Options dialog OK: writes the five values in order, stopping at the first failure, then
// makes pOptions the module's GlobalOptions whatever the writes gave. Returns the writes'
// result.
HRESULT SaveGlobalOptions(HKEY hkey, const GLOBALOPTIONS *pOptions);

// Destination dialog: read on opening (missing values: 0 and an empty text), written on OK
// ignoring failures.
void LoadDestinationSettings(HKEY hkey, DESTINATIONSETTINGS *pSettings);
void SaveDestinationSettings(HKEY hkey, const DESTINATIONSETTINGS *pSettings);

// Extract dialog: fCallerDestination tells that the dialog's caller gave a destination, in
// which case m_szIconDestDir is neither read (it is left empty) nor written.
void LoadExtractSettings(HKEY hkey, EXTRACTSETTINGS *pSettings, BOOL fCallerDestination);
void SaveExtractSettings(HKEY hkey, const EXTRACTSETTINGS *pSettings, BOOL fCallerDestination);
