// The view callback: menu merge and commands, column details, background enumeration and
// the column-state stream.
#include "folder/viewcallback.h"

#include <string.h>

#include "archive/itemid.h"
#include "archive/settings.h"
#include "archive/shellext.h"
#include "commands/aboutdialog.h"
#include "commands/optionsdialog.h"
#include "commands/passwordsdialog.h"
#include "common/globals.h"
#include "folder/formatters.h"
#include "folder/loadedtext.h"
#include "resources/resource.h"

namespace {

// Sends each view message to a helper and hands that helper's HRESULT back, with wParam and lParam
// cast to what the message carries. The column table drives the details: one index picks the
// header text, the width and the cell formatter, so the table's order is the column order. Header
// strings are loaded once and kept, while cells are formatted anew at each request. Menu merging
// and the column-state stream go through function pointers in g_shell, which are tested before the
// call.
typedef void (*PFNFORMATTER)(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);

struct ColumnInfo {
  UINT idHeader;
  int cxChar;
  int fmt;
  PFNFORMATTER pfnFormat;  // null: the Name column, whose cells the view takes elsewhere
};

// Name, Type, Length (packed size), Encrypted, Method, Size (original size), Ratio, Date,
// CRC-32.
const ColumnInfo kColumns[VIEW_COLUMN_COUNT] = {
    {IDS_COLUMN_NAME, 20, 0, nullptr},
    {IDS_COLUMN_TYPE, 15, 0, FormatTypeName},
    {IDS_COLUMN_LENGTH, 10, 0, FormatPackedSize},
    {IDS_COLUMN_ENCRYPTED, 8, 0, FormatEncrypted},
    {IDS_COLUMN_METHOD, 10, 0, FormatMethod},
    {IDS_COLUMN_SIZE, 8, 0, FormatOriginalSize},
    {IDS_COLUMN_RATIO, 6, 0, FormatRatio},
    {IDS_COLUMN_DATE, 25, 0, FormatDate},
    {IDS_COLUMN_CRC32, 18, 0, FormatCrc32},
};

// The leading backslash is the separator: GetHelpFilePath appends this straight to the module's
// directory.
const char kHelpFileName[] = "\\bundlescope.hlp";
const char kColumnStateValue[] = "DetailsColumnNames";
const ULONG kMergeSubmenusHaveIds = 2;
const UINT kHelpContents = 3;

// Gives S_OK even when nothing was merged, so a missing menu or merge function leaves the view
// with its own menu.
HRESULT MergeMenu(const QCMINFO *pInfo) {
  if (!pInfo || !pInfo->hmenu) return S_OK;
  HMENU hmenu = LoadMenuA(g_hInstance, MAKEINTRESOURCEA(IDR_VIEWMENU));
  if (!hmenu) return S_OK;
  if (g_shell.pfnMergeMenus) {
    g_shell.pfnMergeMenus(pInfo->hmenu, hmenu, pInfo->indexMenu, pInfo->idCmdFirst, pInfo->idCmdLast,
                          kMergeSubmenusHaveIds);
  }
  // A menu from LoadMenuA that is attached to no window is not freed by the system, so each merge
  // would leak one without this.
  DestroyMenu(hmenu);
  return S_OK;
}

HRESULT InvokeCommand(IShellFolder *psf, HWND hwndMain, UINT idCmd) {
  switch (idCmd) {
    case VIEWCMD_HELP: {
      CHAR szHelp[MAX_PATH];
      // When no path can be built, help is skipped and the command still counts as handled.
      if (GetHelpFilePath(szHelp, sizeof(szHelp))) WinHelpA(hwndMain, szHelp, kHelpContents, 0);
      return S_OK;
    }
    case VIEWCMD_ABOUT:
      ShowAboutBox();
      return S_OK;
    case VIEWCMD_OPTIONS:
      EditOptions();
      return S_OK;
    case VIEWCMD_PASSWORDS:
      // The passwords are reached through the extension object behind the folder, so without a
      // folder there is nothing to edit.
      if (psf) EditPasswords(CShellExt::FromShellFolder(psf));
      return S_OK;
    default:
      return E_UNEXPECTED;
  }
}

// The column headers, loaded once: each view asks for all of them when it is made.
struct HeaderTexts {
  HeaderTexts() {
    for (UINT i = 0; i < VIEW_COLUMN_COUNT; ++i) texts[i].Load(kColumns[i].idHeader);
  }
  CLoadedText texts[VIEW_COLUMN_COUNT];
};

// A column's header into the record's text room.
void HeaderText(UINT iColumn, LPSTR pszOut, UINT cchOut) {
  // Built on the first call, when the module handle is already needed for the strings, and only
  // read afterwards. The index is not checked here; GetFolderColumnDetails has done so.
  static const HeaderTexts headers;
  headers.texts[iColumn].CopyTo(pszOut, cchOut);
}

}  // namespace

HRESULT GetFolderColumnDetails(UINT iColumn, DETAILSINFO *pDetails) {
  // The index is unsigned, so a negative one cast by the caller turns into a huge value and is
  // refused here too; 0 to 8 pass.
  if (iColumn >= VIEW_COLUMN_COUNT) return E_INVALIDARG;
  if (!pDetails) return E_INVALIDARG;
  const ColumnInfo &column = kColumns[iColumn];
  pDetails->str.uType = STRRET_CSTR;
  // Set before any text is written, so the record holds a valid empty string even if a formatter
  // writes nothing.
  pDetails->str.cStr[0] = '\0';
  // Without an item the view asks for the header; only then are the format and width filled in.
  if (!pDetails->pidl) {
    HeaderText(iColumn, pDetails->str.cStr, sizeof(pDetails->str.cStr));
    pDetails->fmt = LOWORD(column.fmt);
    pDetails->cxChar = column.cxChar;
    return S_OK;
  }
  LPCARCHIVEITEMID pItem = AsArchiveItem(pDetails->pidl);
  if (!column.pfnFormat) {
    // The view takes the names from GetDisplayNameOf; this cell is never meant to show.
    static const char kNameCell[] = "(Error!)";
    // The size counts the terminating null: 8 characters and 1 make 9 bytes.
    memcpy(pDetails->str.cStr, kNameCell, sizeof(kNameCell));
  } else {
    column.pfnFormat(pItem, pDetails->str.cStr, sizeof(pDetails->str.cStr));
  }
  return S_OK;
}

namespace {

HRESULT GetColumnStateStream(DWORD grfMode, IStream **ppStream) {
  if (!ppStream) return E_INVALIDARG;
  *ppStream = nullptr;
  if (g_shell.pfnOpenRegStream) {
    *ppStream = g_shell.pfnOpenRegStream(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, kColumnStateValue, grfMode);
  }
  // One test covers both a missing function and a failed open. On success the caller owns the
  // stream and releases it.
  return *ppStream ? S_OK : E_FAIL;
}

}  // namespace

BOOL GetHelpFilePath(LPSTR pszPath, UINT cchPath) {
  CHAR szModule[MAX_PATH];
  DWORD cch = GetModuleFileNameA(g_hInstance, szModule, sizeof(szModule));
  // A result as large as the buffer means the name was cut off, so it is refused like a failure.
  if (cch == 0 || cch >= sizeof(szModule)) return FALSE;
  RemoveLastPathComponent(szModule);
  size_t cchDir = strlen(szModule);
  // The name's size includes its null, 17 bytes in all: with room for 260, a directory of 243
  // characters still fits and one of 244 does not.
  if (cchDir + sizeof(kHelpFileName) > cchPath) return FALSE;
  memcpy(pszPath, szModule, cchDir);
  memcpy(pszPath + cchDir, kHelpFileName, sizeof(kHelpFileName));
  return TRUE;
}

HRESULT CALLBACK FolderViewCallback(IShellView *psvOuter, IShellFolder *psf, HWND hwndMain, UINT uMsg,
                                    WPARAM wParam, LPARAM lParam) {
  (void)psvOuter;
  switch (uMsg) {
    case VIEWCB_MERGEMENU:
      return MergeMenu(reinterpret_cast<const QCMINFO *>(lParam));
    case VIEWCB_INVOKECOMMAND:
      return InvokeCommand(psf, hwndMain, static_cast<UINT>(wParam));
    case VIEWCB_GETDETAILSOF:
      return GetFolderColumnDetails(static_cast<UINT>(wParam), reinterpret_cast<DETAILSINFO *>(lParam));
    case VIEWCB_BACKGROUNDENUM:
      // Nothing is done here; S_OK is the consent to enumerate in the background.
      return S_OK;
    case VIEWCB_GETCOLSAVESTREAM:
      return GetColumnStateStream(static_cast<DWORD>(wParam), reinterpret_cast<IStream **>(lParam));
    default:
      return E_FAIL;
  }
}
