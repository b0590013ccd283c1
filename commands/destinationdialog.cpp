// The destination dialog: the request is read from the settings, edited in the dialog and
// written back only when OK was pressed on a directory that exists.
#include "commands/destinationdialog.h"

#include <string.h>

#include "archive/itemid.h"
#include "commands/browsefolder.h"
#include "commands/messagebox.h"
#include "common/globals.h"
#include "resources/resource.h"

INT_PTR CALLBACK DestinationDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  DESTINATIONSETTINGS *pRequest = reinterpret_cast<DESTINATIONSETTINGS *>(GetWindowLongPtrA(hDlg, DWLP_USER));
  switch (uMsg) {
    case WM_INITDIALOG:
      pRequest = reinterpret_cast<DESTINATIONSETTINGS *>(lParam);
      SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
      SetDlgItemTextA(hDlg, IDC_DEST_PATH, pRequest->m_szDestDir);
      // As much as the request keeps with its NUL: a longer path typed would be cut when it
      // is read back, to a path that may name another folder.
      SendDlgItemMessageA(hDlg, IDC_DEST_PATH, EM_LIMITTEXT, sizeof(pRequest->m_szDestDir) - 1, 0);
      CheckDlgButton(hDlg, IDC_DEST_CONFIRMOVERWRITE, pRequest->m_fConfirmOverwrite ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(hDlg, IDC_DEST_RENAME, pRequest->m_fRenameOnCollision ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;  // the platform sets the focus
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_DEST_BROWSE:
          BrowseForFolderInto(hDlg, IDC_DEST_PATH);
          return TRUE;
        case IDOK:
          if (pRequest) {
            GetDlgItemTextA(hDlg, IDC_DEST_PATH, pRequest->m_szDestDir, sizeof(pRequest->m_szDestDir));
            pRequest->m_fConfirmOverwrite = IsDlgButtonChecked(hDlg, IDC_DEST_CONFIRMOVERWRITE) == BST_CHECKED;
            pRequest->m_fRenameOnCollision = IsDlgButtonChecked(hDlg, IDC_DEST_RENAME) == BST_CHECKED;
          }
          EndDialog(hDlg, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

HRESULT ChooseDestination(LPSTR pszDestination, BOOL *pfConfirmOverwrite, BOOL *pfRenameOnCollision) {
  // Emptied ahead of the argument check, so a call refused for a null flag pointer still leaves an
  // empty string.
  if (pszDestination) pszDestination[0] = '\0';
  if (!pszDestination || !pfConfirmOverwrite || !pfRenameOnCollision) return E_INVALIDARG;
  DESTINATIONSETTINGS request;
  memset(&request, 0, sizeof(request));
  LoadDestinationSettings(g_hkeySettings, &request);

  INT_PTR nResult = DialogBoxParamA(g_hInstance, MAKEINTRESOURCEA(IDD_DESTINATION), nullptr, DestinationDialogProc,
                                    reinterpret_cast<LPARAM>(&request));
  if (nResult == IDCANCEL) return S_FALSE;
  // DialogBoxParamA gives 0 or -1 when it cannot show the dialog; both end here.
  if (nResult != IDOK) return E_FAIL;

  // On a missing directory the two flag outputs stay untouched and the save below is not reached.
  if (!PathExists(request.m_szDestDir)) {
    ResourceMessageBox(IDS_INVALIDPATH_TITLE, IDS_INVALIDPATH_TEXT, MB_ICONINFORMATION, request.m_szDestDir);
    return E_INVALIDARG;
  }
  lstrcpynA(pszDestination, request.m_szDestDir, MAX_PATH);
  *pfConfirmOverwrite = request.m_fConfirmOverwrite ? TRUE : FALSE;
  *pfRenameOnCollision = request.m_fRenameOnCollision ? TRUE : FALSE;
  SaveDestinationSettings(g_hkeySettings, &request);
  return S_OK;
}
