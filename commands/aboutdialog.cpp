// The About box (108).
#include "commands/aboutdialog.h"

#include "common/globals.h"
#include "resources/resource.h"

INT_PTR CALLBACK AboutDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (uMsg) {
    case WM_INITDIALOG:
      // TRUE lets the dialog manager set the initial keyboard focus.
      return TRUE;
    case WM_COMMAND:
      // Esc arrives as IDCANCEL, so without that test it would not close the box.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(hDlg, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

void ShowAboutBox() {
  // With no owner, no other window is disabled while the box is open.
  DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, AboutDialogProc, 0);
}
