// The passwords dialog (129): two masked fields of at most 127 characters; the folder's
// passwords change only when the user confirms.
#include "commands/passwordsdialog.h"

#include <new>

#include "archive/shellext.h"
#include "common/globals.h"
#include "resources/resource.h"

// Overwrites a buffer that held a password, in a way the compiler keeps.
static void WipeBuffer(LPSTR psz, size_t cb) {
  volatile CHAR *p = psz;
  while (cb--) *p++ = 0;
}

// Replaces strOut with the field's text. Running out of memory is caught here, so the stack copy
// is wiped on both paths and no exception leaves through the dialog procedure.
static bool ReadPassword(HWND hDlg, int idField, String &strOut) {
  CHAR szPassword[PASSWORD_MAX_LENGTH + 1];
  GetDlgItemTextA(hDlg, idField, szPassword, sizeof(szPassword));
  bool fOk = true;
  try {
    strOut = szPassword;
  } catch (const std::bad_alloc &) {
    fOk = false;
  }
  WipeBuffer(szPassword, sizeof(szPassword));
  return fOk;
}

INT_PTR CALLBACK PasswordsDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer, which is why IDOK tests it before use.
  PasswordPair *pPair = reinterpret_cast<PasswordPair *>(GetWindowLongPtrA(hDlg, DWLP_USER));
  switch (uMsg) {
    case WM_INITDIALOG:
      pPair = reinterpret_cast<PasswordPair *>(lParam);
      SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
      SetDlgItemTextA(hDlg, IDC_PASSWORDS_ENCRYPT, pPair->strEncrypt);
      SetDlgItemTextA(hDlg, IDC_PASSWORDS_DECRYPT, pPair->strDecrypt);
      // The limit equals what ReadPassword's buffer holds beside its NUL, so typed text fits
      // whole.
      SendDlgItemMessageA(hDlg, IDC_PASSWORDS_ENCRYPT, EM_LIMITTEXT, PASSWORD_MAX_LENGTH, 0);
      SendDlgItemMessageA(hDlg, IDC_PASSWORDS_DECRYPT, EM_LIMITTEXT, PASSWORD_MAX_LENGTH, 0);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // A failed second read leaves the first password already replaced, but only in the pair;
          // the -1 keeps EditPasswords from copying it to the folder.
          if (pPair && ReadPassword(hDlg, IDC_PASSWORDS_ENCRYPT, pPair->strEncrypt) &&
              ReadPassword(hDlg, IDC_PASSWORDS_DECRYPT, pPair->strDecrypt)) {
            EndDialog(hDlg, IDOK);
          } else {
            EndDialog(hDlg, -1);
          }
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

HRESULT EditPasswords(CShellExt *pFolder) {
  if (!pFolder) return E_FAIL;
  try {
    // The dialog is modal, so this local outlives the pointer the procedure keeps to it.
    PasswordPair pair;
    pair.strEncrypt = pFolder->EncryptPassword();
    pair.strDecrypt = pFolder->DecryptPassword();
    INT_PTR nResult = DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_PASSWORDS), nullptr, PasswordsDialogProc,
                                      reinterpret_cast<LPARAM>(&pair));
    if (nResult == IDOK) {
      pFolder->EncryptPassword() = pair.strEncrypt;
      pFolder->DecryptPassword() = pair.strDecrypt;
      return S_OK;
    }
    // The E_FAIL case covers both a dialog that could not be created and the -1 that the procedure
    // ends with when a password could not be stored.
    return nResult == IDCANCEL ? S_FALSE : E_FAIL;
  } catch (const std::bad_alloc &) {
    return E_FAIL;
  }
}
