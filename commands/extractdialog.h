// The extract dialog (115): extracts or tests members of an archive file without opening it
// as a folder. The launcher fills the extract request from the settings, the dialog edits
// it and runs the extraction inside itself, and the choices are stored when it is confirmed.
#pragma once

#include <windows.h>

// The extract request: filled by the launcher, edited by the dialog, read by the run.
typedef struct tagEXTRACTREQUEST {
  LPCSTR m_pszArchive;               // full path of the archive file
  CHAR m_szDestination[MAX_PATH];    // directory to extract to
  CHAR m_szCriteria[MAX_PATH];       // space-delimited file specifications as typed
  HWND m_hwndDialog;                 // the open dialog, for the progress callbacks
  DWORD m_fAllFiles;                 // all files, whatever the criteria say
  DWORD m_fOverwrite;
  DWORD m_fIgnorePath;               // every file straight into the destination
  DWORD m_fRecurse;
  DWORD m_fNoDirectories;
  DWORD m_ExtractType;               // control id of the run kind: EXTRACTTYPE_NORMAL .. _TEST
} EXTRACTREQUEST;

// Opens the dialog on an archive; pszPresetDestination is the destination to propose (the
// archive's own directory for "Extract Here...") or null for the one last used. S_OK when
// confirmed and the destination exists afterwards, S_FALSE when cancelled, E_INVALIDARG
// when the destination does not exist after the dialog closed (the user has been told),
// E_FAIL when the dialog could not be shown. Whether the run itself succeeded, the run's
// own message has told the user.
HRESULT ExtractWithDialog(LPCSTR pszArchive, LPCSTR pszPresetDestination);

// The dialog's procedure; its parameter is the EXTRACTREQUEST.
INT_PTR CALLBACK ExtractDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The run's progress callbacks, with the request as context: the current file's last
// path component in the "Progress" group's caption and its percentage in the "This File"
// bar; the overall percentage in the "All Files" bar. Both return 0.
int CALLBACK ExtractFileProgress(LPCSTR pszFile, int nPercent, void *pContext);
int CALLBACK ExtractOverallProgress(LPCSTR pszText, int nPercent, void *pContext);
