// The options dialog: edits the module-wide options (default viewer and its off switch,
// virus scanner and its options, compression level) and stores them when confirmed.
#pragma once

#include <windows.h>

// S_OK when confirmed (the options are in effect and stored), S_FALSE when cancelled,
// E_FAIL when the dialog could not be shown.
HRESULT EditOptions();

// The dialog's procedure; its parameter is the GLOBALOPTIONS working copy.
INT_PTR CALLBACK OptionsDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Whether the default viewer names a program: a file of exactly that name exists, or the
// path search finds it with ".exe" as the default extension.
BOOL IsViewerFound(LPCSTR pszViewer);
