// The member property sheet: one read-only page (104) filled from the item identifier, with
// the same texts the folder's detail columns show for the member.
#include "commands/propertiespage.h"

#include <commctrl.h>
#include <prsht.h>
#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include "common/globals.h"
#include "engine/dynazip.h"
#include "resources/resource.h"

namespace {

const UINT kValueSize = MAX_PATH;

void SetText(HWND hDlg, int id, LPCSTR pszText) { SetDlgItemTextA(hDlg, id, pszText); }

void SetStringResource(HWND hDlg, int id, UINT idString) {
  CHAR szText[kValueSize] = "";
  LoadStringA(g_hInstance, idString, szText, sizeof(szText));
  SetText(hDlg, id, szText);
}

// The method's name: strings 15 to 20 for the methods 0 to 8, "Unknown" from 9 on.
UINT MethodNameId(DWORD nMethod) {
  switch (nMethod) {
    case 0: return IDS_METHOD_STORED;
    case 1: return IDS_METHOD_SHRUNK;
    case 2: case 3: case 4: case 5: return IDS_METHOD_REDUCED;
    case 6: return IDS_METHOD_IMPLODED;
    case 7: return IDS_METHOD_TOKENIZED;
    case 8: return IDS_METHOD_DEFLATED;
    default: return IDS_UNKNOWN;
  }
}

// Sizes as unsigned numbers: a member of 2 GiB or more keeps its real size, as in the view.
void SetNumber(HWND hDlg, int id, DWORD dwValue) {
  CHAR szText[16];
  snprintf(szText, sizeof(szText), "%lu", static_cast<unsigned long>(dwValue));
  SetText(hDlg, id, szText);
}

void FillPage(HWND hDlg, LPCARCHIVEITEMID pItem) {
  CHAR szText[kValueSize];
  SetText(hDlg, IDC_PROP_NAME, ItemName(pItem));

  SHFILEINFOA sfi;
  memset(&sfi, 0, sizeof(sfi));
  if (SHGetFileInfoA(ItemName(pItem), pItem->dwAttributes, &sfi, sizeof(sfi), SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES) &&
      sfi.szTypeName[0]) {
    SetText(hDlg, IDC_PROP_TYPE, sfi.szTypeName);
  } else {
    SetStringResource(hDlg, IDC_PROP_TYPE, IDS_UNKNOWN);
  }

  if (ItemFolder(pItem)[0]) {
    SetText(hDlg, IDC_PROP_LOCATION, ItemFolder(pItem));
  } else {
    SetStringResource(hDlg, IDC_PROP_LOCATION, IDS_ARCHIVE_ROOT);
  }
  SetNumber(hDlg, IDC_PROP_ORIGINALSIZE, pItem->dwOriginalSize);

  // szDate holds at most 15 characters and its NUL; never read past the field.
  CHAR szDate[sizeof(pItem->szDate) + 1];
  memcpy(szDate, pItem->szDate, sizeof(pItem->szDate));
  szDate[sizeof(pItem->szDate)] = '\0';
  SetText(hDlg, IDC_PROP_DATE, szDate);

  snprintf(szText, sizeof(szText), "%08lX", static_cast<unsigned long>(pItem->dwCrc32));
  SetText(hDlg, IDC_PROP_CRC32, szText);
  // The member's position: past 65,533 the 16-bit field no longer holds it, the identifier's
  // recorded exact position does.
  const DWORD dwIndex = ItemMemberIndex(pItem);
  snprintf(szText, sizeof(szText), "%lu",
           static_cast<unsigned long>((dwIndex & DZ_EXACT_INDEX) ? (dwIndex & ~DZ_EXACT_INDEX) : dwIndex));
  SetText(hDlg, IDC_PROP_INDEX, szText);
  SetStringResource(hDlg, IDC_PROP_METHOD, MethodNameId(pItem->nMethod));
  SetNumber(hDlg, IDC_PROP_PACKEDSIZE, pItem->dwPackedSize);

  CheckDlgButton(hDlg, IDC_PROP_READONLY, (pItem->dwAttributes & ARCHIVE_ATTR_READONLY) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_PROP_SYSTEM, (pItem->dwAttributes & ARCHIVE_ATTR_SYSTEM) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_PROP_HIDDEN, (pItem->dwAttributes & ARCHIVE_ATTR_HIDDEN) ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace

INT_PTR CALLBACK MemberPropertiesPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  if (uMsg != WM_INITDIALOG) return FALSE;
  const PROPSHEETPAGEA *pPage = reinterpret_cast<const PROPSHEETPAGEA *>(lParam);
  if (pPage && pPage->lParam) FillPage(hDlg, reinterpret_cast<LPCARCHIVEITEMID>(pPage->lParam));
  return TRUE;  // the platform sets the focus
}

HRESULT ShowMemberProperties(HWND hwndOwner, CShellExt *pShellExt, LPCARCHIVEITEMID pItem) {
  (void)pShellExt;
  if (!pItem) return E_INVALIDARG;
  PROPSHEETPAGEA page;
  memset(&page, 0, sizeof(page));
  page.dwSize = sizeof(page);
  page.dwFlags = PSP_DEFAULT;  // the tab shows the template's caption, "General"
  page.hInstance = g_hInstance;
  page.pszTemplate = MAKEINTRESOURCEA(IDD_PROPERTIES);
  page.pfnDlgProc = MemberPropertiesPageProc;
  page.lParam = reinterpret_cast<LPARAM>(pItem);

  PROPSHEETHEADERA sheet;
  memset(&sheet, 0, sizeof(sheet));
  sheet.dwSize = sizeof(sheet);
  sheet.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  sheet.hwndParent = hwndOwner;
  sheet.hInstance = g_hInstance;
  sheet.pszCaption = MAKEINTRESOURCEA(IDS_PROPERTIES_CAPTION);
  sheet.nPages = 1;
  sheet.nStartPage = 0;
  sheet.ppsp = &page;
  return PropertySheetA(&sheet) == -1 ? E_FAIL : S_OK;
}
