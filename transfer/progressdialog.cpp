// The progress window; see progressdialog.h. Single-threaded: the window, its operations
// and the abort flag belong to the thread that called Create.
#include "transfer/progressdialog.h"

#include <commctrl.h>

#include "common/globals.h"
#include "resources/resource.h"

// Shows the progress of a long operation in a modeless dialog and records a wish to abort. The
// operation's own thread runs the window, so clicks and repaints are handled only while messages
// are dispatched, as in PumpMessages. A caller therefore creates the window, then alternates work,
// position updates and pumping, and looks at m_fAbort afterwards. Nothing here stops the operation
// itself.
CProgressDialog::CProgressDialog() : m_hwnd(NULL), m_fAbort(FALSE) {}

HRESULT CProgressDialog::Create(HWND hwndOwner) {
  // The object's address travels as the dialog's parameter, and DialogProc stores it during this
  // call, before m_hwnd is set.
  HWND hwnd = CreateDialogParamA(g_hInstance, MAKEINTRESOURCEA(IDD_PROGRESS), hwndOwner,
                                 DialogProc, (LPARAM)this);
  if (hwnd == NULL) {
    DWORD dwError = GetLastError();
    // Builds a Win32 HRESULT by hand, so error 5 becomes 0x80070005; E_FAIL covers a failure
    // without an error code.
    return dwError == 0 ? E_FAIL : (HRESULT)(0x80070000u | (dwError & 0xFFFFu));
  }
  m_hwnd = hwnd;
  return S_OK;
}

HRESULT CProgressDialog::Destroy() {
  return DestroyWindow(m_hwnd) == TRUE ? S_OK : E_FAIL;
}

HRESULT CProgressDialog::SetTitle(LPCSTR pszTitleOrId) {
  // Value 101 shifts to 0 and is loaded as a string id, while an address such as 0x00403000 shifts
  // to 0x40 and is used as text. An id without a string gives an empty title.
  if (((ULONG_PTR)pszTitleOrId >> 16) != 0) {
    SetWindowTextA(m_hwnd, pszTitleOrId);
    return S_OK;
  }
  char szTitle[MAX_PATH];
  if (LoadStringA(g_hInstance, (UINT)(ULONG_PTR)pszTitleOrId, szTitle, sizeof(szTitle)) == 0)
    szTitle[0] = '\0';
  SetWindowTextA(m_hwnd, szTitle);
  return S_OK;
}

HRESULT CProgressDialog::SetCurrentFileText(LPCSTR pszText) {
  SetDlgItemTextA(m_hwnd, IDC_PROGRESS_FILETEXT, pszText);
  return S_OK;
}

HRESULT CProgressDialog::SetAllFilesText(LPCSTR pszText) {
  SetDlgItemTextA(m_hwnd, IDC_PROGRESS_ALLTEXT, pszText);
  return S_OK;
}

HRESULT CProgressDialog::SetCurrentFilePos(int nPercent) {
  // No range is set in this class, and the control's default of 0 to 100 lets a percentage serve
  // as the position.
  SendDlgItemMessageA(m_hwnd, IDC_PROGRESS_FILEBAR, PBM_SETPOS, (WPARAM)nPercent, 0);
  return S_OK;
}

HRESULT CProgressDialog::SetAllFilesPos(int nPercent) {
  SendDlgItemMessageA(m_hwnd, IDC_PROGRESS_ALLBAR, PBM_SETPOS, (WPARAM)nPercent, 0);
  return S_OK;
}

HRESULT CProgressDialog::PumpMessages() {
  if (m_hwnd == NULL) return E_INVALIDARG;
  MSG msg;
  // The NULL filter takes messages for all of the thread's windows, so the others stay responsive
  // too.
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    // Handles the dialog's keyboard navigation; a message it has processed must not be dispatched
    // again.
    if (!IsDialogMessageA(m_hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return S_OK;
}

INT_PTR CALLBACK CProgressDialog::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, lParam);
      return TRUE;
    case WM_COMMAND:
      // The high word holds the notification code, which is 0 for a click, so comparing the whole
      // wParam lets only clicks through.
      if (wParam == IDC_PROGRESS_ABORT) {
        HWND hwndButton = GetDlgItem(hwnd, IDC_PROGRESS_ABORT);
        char szWait[64];
        if (LoadStringA(g_hInstance, IDS_ABORT_WAIT, szWait, sizeof(szWait)) != 0)
          SetWindowTextA(hwndButton, szWait);
        // The disabled button shows that the click was taken and prevents a second one while the
        // operation winds down.
        EnableWindow(hwndButton, FALSE);
        CProgressDialog *pThis = (CProgressDialog *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        if (pThis != NULL) pThis->m_fAbort = TRUE;
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
