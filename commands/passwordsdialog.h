// The passwords dialog: edits the encryption and decryption passwords of one folder
// object. Passwords live only in memory; the dialog's fields are masked.
#pragma once

#include <windows.h>

#include "common/bsstring.h"

class CShellExt;

// The longest password either field takes.
#define PASSWORD_MAX_LENGTH 127

// The pair the dialog works on.
struct PasswordPair {
  String strEncrypt;
  String strDecrypt;
};

// S_OK when confirmed (both passwords replaced), S_FALSE when cancelled, E_FAIL when the
// dialog could not be shown.
HRESULT EditPasswords(CShellExt *pFolder);

// The dialog's procedure; its parameter is the PasswordPair.
INT_PTR CALLBACK PasswordsDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
