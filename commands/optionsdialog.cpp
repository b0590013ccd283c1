// The options dialog (124): works on a copy of GlobalOptions and replaces the record, and
// the stored values, only when the user confirms with a default viewer that can be found.
#include "commands/optionsdialog.h"

#include <commctrl.h>

#include "archive/settings.h"
#include "commands/messagebox.h"
#include "common/globals.h"
#include "resources/resource.h"

BOOL IsViewerFound(LPCSTR pszViewer) {
  if (!pszViewer || !pszViewer[0]) return FALSE;
  if (GetFileAttributesA(pszViewer) != INVALID_FILE_ATTRIBUTES) return TRUE;
  CHAR szFound[MAX_PATH];
  LPSTR pszFilePart = nullptr;
  DWORD cch = SearchPathA(nullptr, pszViewer, ".exe", sizeof(szFound), szFound, &pszFilePart);
  return cch != 0 && cch < sizeof(szFound);
}

static void EnableViewerField(HWND hDlg, BOOL fNoViewer) {
  EnableWindow(GetDlgItem(hDlg, IDC_OPTIONS_VIEWER), fNoViewer ? FALSE : TRUE);
}

static void InitOptionsDialog(HWND hDlg, GLOBALOPTIONS *pOptions) {
  SetWindowLongPtrA(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(pOptions));
  SetDlgItemTextA(hDlg, IDC_OPTIONS_VIEWER, pOptions->m_szViewer);
  SetDlgItemTextA(hDlg, IDC_OPTIONS_VSCAN, pOptions->m_szVScan);
  SetDlgItemTextA(hDlg, IDC_OPTIONS_VSCANOPT, pOptions->m_szVScanOpt);
  // Each edit takes as much as its field keeps: a longer program path typed would be cut
  // when it is read back, to the path of another program.
  SendDlgItemMessageA(hDlg, IDC_OPTIONS_VIEWER, EM_LIMITTEXT, sizeof(pOptions->m_szViewer) - 1, 0);
  SendDlgItemMessageA(hDlg, IDC_OPTIONS_VSCAN, EM_LIMITTEXT, sizeof(pOptions->m_szVScan) - 1, 0);
  SendDlgItemMessageA(hDlg, IDC_OPTIONS_VSCANOPT, EM_LIMITTEXT, sizeof(pOptions->m_szVScanOpt) - 1, 0);
  CheckDlgButton(hDlg, IDC_OPTIONS_NOVIEWER, pOptions->m_fNoViewer ? BST_CHECKED : BST_UNCHECKED);
  SendDlgItemMessageA(hDlg, IDC_OPTIONS_COMPRESSION, TBM_SETRANGE, TRUE, MAKELPARAM(0, 9));
  SendDlgItemMessageA(hDlg, IDC_OPTIONS_COMPRESSION, TBM_SETPOS, TRUE,
                      static_cast<LPARAM>(pOptions->m_dwCompression));
  EnableViewerField(hDlg, pOptions->m_fNoViewer);
}

// Reads the fields into the working copy; true when the dialog may close with OK.
static bool AcceptOptions(HWND hDlg, GLOBALOPTIONS *pOptions) {
  GetDlgItemTextA(hDlg, IDC_OPTIONS_VIEWER, pOptions->m_szViewer, sizeof(pOptions->m_szViewer));
  GetDlgItemTextA(hDlg, IDC_OPTIONS_VSCAN, pOptions->m_szVScan, sizeof(pOptions->m_szVScan));
  GetDlgItemTextA(hDlg, IDC_OPTIONS_VSCANOPT, pOptions->m_szVScanOpt, sizeof(pOptions->m_szVScanOpt));
  pOptions->m_fNoViewer = IsDlgButtonChecked(hDlg, IDC_OPTIONS_NOVIEWER) == BST_CHECKED ? 1 : 0;
  pOptions->m_dwCompression =
      static_cast<DWORD>(SendDlgItemMessageA(hDlg, IDC_OPTIONS_COMPRESSION, TBM_GETPOS, 0, 0));
  // The viewer must be findable even when it is switched off, so that switching it on
  // later never leaves a name that cannot work.
  if (IsViewerFound(pOptions->m_szViewer)) return true;
  ResourceMessageBox(IDS_NOPROGRAM_TITLE, IDS_NOPROGRAM_TEXT, 0);
  return false;
}

INT_PTR CALLBACK OptionsDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  GLOBALOPTIONS *pOptions = reinterpret_cast<GLOBALOPTIONS *>(GetWindowLongPtrA(hDlg, DWLP_USER));
  switch (uMsg) {
    case WM_INITDIALOG:
      InitOptionsDialog(hDlg, reinterpret_cast<GLOBALOPTIONS *>(lParam));
      return TRUE;  // the platform sets the focus
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_OPTIONS_NOVIEWER:
          if (HIWORD(wParam) == BN_CLICKED && pOptions) {
            pOptions->m_fNoViewer = IsDlgButtonChecked(hDlg, IDC_OPTIONS_NOVIEWER) == BST_CHECKED ? 1 : 0;
            EnableViewerField(hDlg, pOptions->m_fNoViewer);
          }
          return TRUE;
        case IDOK:
          if (pOptions && AcceptOptions(hDlg, pOptions)) EndDialog(hDlg, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

HRESULT EditOptions() {
  GLOBALOPTIONS options = GlobalOptions;
  INT_PTR nResult = DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_OPTIONS), nullptr, OptionsDialogProc,
                                    reinterpret_cast<LPARAM>(&options));
  if (nResult == IDOK) {
    // The options apply whatever the writes gave; the person is told when they were not
    // stored (a full disk, say), since they would be gone the next time.
    if (FAILED(SaveGlobalOptions(g_hkeySettings, &options)))
      ResourceMessageBox(IDS_ERROR_TITLE, IDS_OPTIONSNOTSAVED_TEXT, MB_ICONEXCLAMATION);
    return S_OK;
  }
  return nResult == IDCANCEL ? S_FALSE : E_FAIL;
}
