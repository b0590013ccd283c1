// The extract dialog (115) and its launcher: the request is filled from the settings, the
// dialog edits it and runs the extraction when OK is pressed, and the launcher stores the
// choices afterwards.
#include "commands/extractdialog.h"

#include <commctrl.h>
#include <shlobj.h>

#include <string.h>

#include "archive/itemid.h"
#include "archive/settings.h"
#include "commands/browsefolder.h"
#include "commands/extractrun.h"
#include "commands/messagebox.h"
#include "common/globals.h"
#include "resources/resource.h"

// Runs a modal dialog around one EXTRACTREQUEST that lives on the stack of ExtractWithDialog.
// Values go from the settings to the request, to the controls, back to the request on OK, through
// the run and finally back to the settings. The dialog procedure finds the request in DWLP_USER,
// and the progress callbacks get it as their context and reach the bars through m_hwndDialog. The
// run happens inside the OK handler, so the dialog stays open until the run has returned.
static EXTRACTREQUEST *RequestOf(HWND hDlg) {
  return reinterpret_cast<EXTRACTREQUEST *>(GetWindowLongPtrA(hDlg, DWLP_USER));
}

static BOOL IsChecked(HWND hDlg, int id) { return IsDlgButtonChecked(hDlg, id) == BST_CHECKED; }

// The criteria field: "*.*" greyed while All Files is on, otherwise the request's criteria.
static void ShowCriteria(HWND hDlg, const EXTRACTREQUEST *pRequest, BOOL fAllFiles) {
  // Text typed into the field is not kept when All Files is ticked: opened with "*.txt", changed
  // to "*.doc", ticked and cleared again, the field shows "*.txt", because the request is read
  // only, here, and written on OK.
  SetDlgItemTextA(hDlg, IDC_EXTRACT_CRITERIA, fAllFiles ? DEFAULT_CRITERIA : pRequest->m_szCriteria);
  EnableWindow(GetDlgItem(hDlg, IDC_EXTRACT_CRITERIA), fAllFiles ? FALSE : TRUE);
}

static void InitExtractDialog(HWND hDlg, EXTRACTREQUEST *pRequest) {
  SetWindowLongPtrA(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(pRequest));
  pRequest->m_hwndDialog = hDlg;
  SetDlgItemTextA(hDlg, IDC_EXTRACT_DESTINATION, pRequest->m_szDestination);
  // As much as the request's fields keep with their NUL: a longer text typed would be cut
  // when it is read back, and the cut criteria could name other members.
  SendDlgItemMessageA(hDlg, IDC_EXTRACT_DESTINATION, EM_LIMITTEXT, sizeof(pRequest->m_szDestination) - 1, 0);
  SendDlgItemMessageA(hDlg, IDC_EXTRACT_CRITERIA, EM_LIMITTEXT, sizeof(pRequest->m_szCriteria) - 1, 0);
  ShowCriteria(hDlg, pRequest, pRequest->m_fAllFiles);
  CheckDlgButton(hDlg, IDC_EXTRACT_ALLFILES, pRequest->m_fAllFiles ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_EXTRACT_OVERWRITE, pRequest->m_fOverwrite ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_EXTRACT_IGNOREPATH, pRequest->m_fIgnorePath ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_EXTRACT_RECURSE, pRequest->m_fRecurse ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_EXTRACT_NODIRECTORIES, pRequest->m_fNoDirectories ? BST_CHECKED : BST_UNCHECKED);
  // A stored kind outside the four buttons leaves all four clear.
  CheckRadioButton(hDlg, IDC_EXTRACT_NORMAL, IDC_EXTRACT_TEST, static_cast<int>(pRequest->m_ExtractType));
}

// OK: reads the fields into the request; false (the dialog stays open) when the
// destination does not exist.
static BOOL AcceptExtractDialog(HWND hDlg, EXTRACTREQUEST *pRequest) {
  // Read and tested ahead of the other fields, so a refusal changes nothing in the request but the
  // destination, which the message needs.
  GetDlgItemTextA(hDlg, IDC_EXTRACT_DESTINATION, pRequest->m_szDestination, sizeof(pRequest->m_szDestination));
  if (!PathExists(pRequest->m_szDestination)) {
    ResourceMessageBox(IDS_INVALIDPATH_TITLE, IDS_INVALIDPATH_TEXT, MB_ICONINFORMATION, pRequest->m_szDestination);
    return FALSE;
  }
  pRequest->m_fAllFiles = IsChecked(hDlg, IDC_EXTRACT_ALLFILES) ? 1 : 0;
  // With All Files on the field shows "*.*", not the user's criteria. Skipping the read keeps the
  // earlier criteria, say "*.txt", in the request, and so in the settings saved afterwards.
  if (!pRequest->m_fAllFiles)
    GetDlgItemTextA(hDlg, IDC_EXTRACT_CRITERIA, pRequest->m_szCriteria, sizeof(pRequest->m_szCriteria));
  pRequest->m_fOverwrite = IsChecked(hDlg, IDC_EXTRACT_OVERWRITE) ? 1 : 0;
  pRequest->m_fIgnorePath = IsChecked(hDlg, IDC_EXTRACT_IGNOREPATH) ? 1 : 0;
  pRequest->m_fRecurse = IsChecked(hDlg, IDC_EXTRACT_RECURSE) ? 1 : 0;
  pRequest->m_fNoDirectories = IsChecked(hDlg, IDC_EXTRACT_NODIRECTORIES) ? 1 : 0;
  // The last branch also takes the case of no button being checked, which a stored kind outside
  // the four can produce; the run is then a normal extraction and that kind is what gets saved.
  if (IsChecked(hDlg, IDC_EXTRACT_TEST)) {
    pRequest->m_ExtractType = EXTRACTTYPE_TEST;
  } else if (IsChecked(hDlg, IDC_EXTRACT_UPDATE)) {
    pRequest->m_ExtractType = EXTRACTTYPE_UPDATE;
  } else if (IsChecked(hDlg, IDC_EXTRACT_FRESHEN)) {
    pRequest->m_ExtractType = EXTRACTTYPE_FRESHEN;
  } else {
    pRequest->m_ExtractType = EXTRACTTYPE_NORMAL;
  }
  return TRUE;
}

INT_PTR CALLBACK ExtractDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Still null during WM_INITDIALOG, which therefore takes the request from lParam.
  EXTRACTREQUEST *pRequest = RequestOf(hDlg);
  switch (uMsg) {
    case WM_INITDIALOG:
      InitExtractDialog(hDlg, reinterpret_cast<EXTRACTREQUEST *>(lParam));
      return TRUE;  // the platform sets the focus
    case WM_COMMAND:
      // A command that arrives before the request is stored gets default handling.
      if (!pRequest) break;
      switch (LOWORD(wParam)) {
        case IDC_EXTRACT_ALLFILES:
          // Passes the button's new state, since the request's own m_fAllFiles changes only on OK.
          if (HIWORD(wParam) == BN_CLICKED) ShowCriteria(hDlg, pRequest, IsChecked(hDlg, IDC_EXTRACT_ALLFILES));
          return TRUE;
        case IDC_EXTRACT_BROWSE:
          if (HIWORD(wParam) == BN_CLICKED) BrowseForFolderInto(hDlg, IDC_EXTRACT_DESTINATION);
          return TRUE;
        case IDOK:
          // On a refusal EndDialog is not called, so the user can correct the path and press OK
          // again.
          if (AcceptExtractDialog(hDlg, pRequest)) {
            // The run's outcome has been told by its own message; the dialog closes either way.
            ExtractWithDialogSettings(pRequest);
            EndDialog(hDlg, IDOK);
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

int CALLBACK ExtractFileProgress(LPCSTR pszFile, int nPercent, void *pContext) {
  EXTRACTREQUEST *pRequest = static_cast<EXTRACTREQUEST *>(pContext);
  if (!pRequest || !pRequest->m_hwndDialog) return 0;
  // Without a file name the caption keeps its last text and only the bar moves. A name longer than
  // 259 characters is cut by the copy.
  if (pszFile) {
    CHAR szPath[MAX_PATH];
    lstrcpynA(szPath, pszFile, sizeof(szPath));
    SetDlgItemTextA(pRequest->m_hwndDialog, IDC_EXTRACT_PROGRESSGROUP, SplitMemberPath(szPath));
  }
  // No range is set in this file, so the bar's default of 0 to 100 fits the percentage as it
  // comes.
  SendDlgItemMessageA(pRequest->m_hwndDialog, IDC_EXTRACT_FILEBAR, PBM_SETPOS, static_cast<WPARAM>(nPercent), 0);
  return 0;
}

int CALLBACK ExtractOverallProgress(LPCSTR pszText, int nPercent, void *pContext) {
  (void)pszText;
  EXTRACTREQUEST *pRequest = static_cast<EXTRACTREQUEST *>(pContext);
  // The same guard as in ExtractFileProgress: without an open dialog there is no bar to move.
  if (!pRequest || !pRequest->m_hwndDialog) return 0;
  SendDlgItemMessageA(pRequest->m_hwndDialog, IDC_EXTRACT_ALLBAR, PBM_SETPOS, static_cast<WPARAM>(nPercent), 0);
  return 0;
}

// The request's settings part, as the settings store reads and writes it.
static void RequestToSettings(const EXTRACTREQUEST &request, EXTRACTSETTINGS *pSettings) {
  pSettings->m_fOverwrite = request.m_fOverwrite;
  pSettings->m_fRecurse = request.m_fRecurse;
  pSettings->m_fIgnorePath = request.m_fIgnorePath;
  pSettings->m_fNoDirectories = request.m_fNoDirectories;
  pSettings->m_fAllFiles = request.m_fAllFiles;
  lstrcpynA(pSettings->m_szCriteria, request.m_szCriteria, sizeof(pSettings->m_szCriteria));
  // The field from which ExtractWithDialog takes its proposal when it is called without a preset.
  lstrcpynA(pSettings->m_szIconDestDir, request.m_szDestination, sizeof(pSettings->m_szIconDestDir));
  pSettings->m_ExtractType = request.m_ExtractType;
}

HRESULT ExtractWithDialog(LPCSTR pszArchive, LPCSTR pszPresetDestination) {
  EXTRACTREQUEST request;
  memset(&request, 0, sizeof(request));
  request.m_pszArchive = pszArchive;
  // Given to both the load and the save, so the two treat a call with a preset destination alike.
  BOOL fPreset = pszPresetDestination != nullptr;
  EXTRACTSETTINGS settings;
  memset(&settings, 0, sizeof(settings));
  LoadExtractSettings(g_hkeySettings, &settings, fPreset);
  request.m_fAllFiles = settings.m_fAllFiles;
  request.m_fOverwrite = settings.m_fOverwrite;
  request.m_fIgnorePath = settings.m_fIgnorePath;
  request.m_fRecurse = settings.m_fRecurse;
  request.m_fNoDirectories = settings.m_fNoDirectories;
  request.m_ExtractType = settings.m_ExtractType;
  lstrcpynA(request.m_szCriteria, settings.m_szCriteria, sizeof(request.m_szCriteria));
  lstrcpynA(request.m_szDestination, fPreset ? pszPresetDestination : settings.m_szIconDestDir,
            sizeof(request.m_szDestination));

  // Returns only after EndDialog, so the request on this stack frame outlives the dialog and the
  // run that use its address.
  INT_PTR nResult = DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_EXTRACT), nullptr, ExtractDialogProc,
                                    reinterpret_cast<LPARAM>(&request));
  // The OK handler closes with IDOK whatever the run returned, so the choices are saved after a
  // failed run too.
  if (nResult == IDOK) {
    RequestToSettings(request, &settings);
    SaveExtractSettings(g_hkeySettings, &settings, fPreset);
    // The directory existed when OK was pressed, but the whole run lies in between and it may have
    // gone since. The settings are already saved by then and stay saved.
    if (!PathExists(request.m_szDestination)) {
      ResourceMessageBox(IDS_INVALIDPATH_TITLE, IDS_INVALIDPATH_TEXT, MB_ICONINFORMATION, request.m_szDestination);
      return E_INVALIDARG;
    }
    return S_OK;
  }
  // Anything but the two buttons' results means the dialog could not be shown.
  return nResult == IDCANCEL ? S_FALSE : E_FAIL;
}
