// The destination dialog (1547, "Select a Destination Path"): asks where the selected
// members go and how collisions are treated, and remembers the answers in the settings.
#pragma once

#include <windows.h>

#include "archive/settings.h"

// Shows the dialog filled from the stored settings. S_OK with the three outputs set (the
// destination exists and the settings were written); S_FALSE when the user cancelled;
// E_INVALIDARG when the chosen directory does not exist (the user has been told, nothing
// is stored); E_FAIL when the dialog could not be shown. pszDestination (MAX_PATH bytes)
// is emptied first, whatever the outcome.
HRESULT ChooseDestination(LPSTR pszDestination, BOOL *pfConfirmOverwrite, BOOL *pfRenameOnCollision);

// The dialog's procedure; its parameter is the DESTINATIONSETTINGS request it edits.
INT_PTR CALLBACK DestinationDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
