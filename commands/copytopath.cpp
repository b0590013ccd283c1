// Copying the selection to a directory: the whole selection is extracted into its working
// directory, then the shell's file operation copies exactly the selected files and folders
// from there, with its own progress, confirmations and renaming of duplicates.
#include <windows.h>
#include <shellapi.h>
#include <string.h>

#include "archive/enumarchive.h"
#include "archive/itemid.h"
#include "common/bsstring.h"
#include "common/globals.h"
#include "commands/messagebox.h"
#include "resources/resource.h"
#include "transfer/archiveops.h"
#include "transfer/dataobject.h"

namespace {

// Copies pszText into a file-operation name list of MAX_PATH characters plus its two NULs,
// every "/" turned into "\". FALSE when the text is longer than MAX_PATH characters.
BOOL MakeNameList(LPCSTR pszText, CHAR (&szList)[MAX_PATH + 2]) {
  size_t cch = strlen(pszText);
  if (cch > MAX_PATH) return FALSE;
  for (size_t i = 0; i < cch; i++) szList[i] = pszText[i] == '/' ? '\\' : pszText[i];
  szList[cch] = '\0';
  szList[cch + 1] = '\0';
  return TRUE;
}

}  // namespace

HRESULT CArchiveItemDataObject::CopySelectionToFileSystem(LPCSTR pszDestination, LPCSTR pszFolderPath,
                                                          BOOL fConfirm, BOOL fRename) {
  CHAR szTarget[MAX_PATH + 2];
  if (!MakeNameList(pszDestination, szTarget)) return E_INVALIDARG;
  // The copy's source is that level below the working directory: a level whose path climbs
  // out of it (an archive's ".." folder) would copy files from outside the working directory.
  if (!pszFolderPath || !IsContainedMemberPath(pszFolderPath, "")) return E_ACCESSDENIED;

  // Items whose paths climb out of the working directory are never extracted (see
  // ExtractSelection): the copy goes on without them, and says which they were.
  String strLeftOut;
  for (LONG i = 0; m_pSelection && i < m_pSelection->GetCount(); i++) {
    LPCARCHIVEITEMID pItem = m_pSelection->GetItem(i);
    if (IsContainedMemberPath(ItemFolder(pItem), ItemName(pItem))) continue;
    if (!strLeftOut.IsEmpty()) strLeftOut += " ";
    strLeftOut += ItemFolder(pItem);
    strLeftOut += ItemName(pItem);
  }

  // Every copy extracts again, so the files are those of the archive now. An aborted
  // extraction copies what was extracted.
  HRESULT hr = ExtractSelection();
  if (FAILED(hr)) return hr;

  String strSource;
  GetTempDirPath(&strSource);
  strSource += pszFolderPath;
  strSource += "*.*";
  CHAR szSource[MAX_PATH + 2];
  if (!MakeNameList(strSource, szSource)) return E_INVALIDARG;

  String strTitle;
  strTitle.LoadString(g_hInstance, IDS_PROGRESS_COPYING);
  SHFILEOPSTRUCTA op;
  memset(&op, 0, sizeof(op));
  op.hwnd = nullptr;
  op.wFunc = FO_COPY;
  op.pFrom = szSource;
  op.pTo = szTarget;
  op.fFlags = FOF_SIMPLEPROGRESS;
  if (!fConfirm) op.fFlags |= FOF_NOCONFIRMATION;
  if (fRename) op.fFlags |= FOF_RENAMEONCOLLISION;
  op.lpszProgressTitle = strTitle;
  if (SHFileOperationA(&op) != 0) return E_FAIL;
  if (!strLeftOut.IsEmpty()) {
    ResourceMessageBox(IDS_ERROR_TITLE, IDS_NOTCOPIED_TEXT, MB_ICONSTOP, strLeftOut.c_str());
    return E_FAIL;
  }
  return S_OK;
}
