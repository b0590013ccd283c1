// The About box: the product picture and one button back to the folder.
#pragma once

#include <windows.h>

// Shows dialog 108 modally with no owner window and returns when it is closed.
void ShowAboutBox();

INT_PTR CALLBACK AboutDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
