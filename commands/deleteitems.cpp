// Deleting the selected members and folders: one confirmation, then one library delete per
// selected item with the progress dialog, stopping at a failure or an Abort, and a change
// notification for the archive whatever happened once the first delete was tried.
#include <windows.h>
#include <shlobj.h>

#include "archive/itemid.h"
#include "archive/shellext.h"
#include "commands/lastitem.h"
#include "commands/messagebox.h"
#include "common/comptr.h"
#include "common/globals.h"
#include "resources/resource.h"
#include "transfer/archiveops.h"
#include "transfer/dataobject.h"
#include "transfer/progressdialog.h"

namespace {

// Progress values of one item's deletion: the current file's bar before and after it.
const int kCurrentFileStarted = 50;
const int kCurrentFileDone = 100;

// Tells every open view of the archive to read it again.
void NotifyArchiveChanged(CShellExt *pShellExt) {
  if (pShellExt->ArchiveIdList()) {
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_IDLIST, pShellExt->ArchiveIdList(), nullptr);
  } else {
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATH, pShellExt->ArchivePath(), nullptr);
  }
}

}  // namespace

HRESULT CArchiveItemDataObject::DeleteSelection(HWND hwndOwner) {
  if (ResourceMessageBox(IDS_CONFIRMDELETE_TITLE, IDS_CONFIRMDELETE_TEXT, MB_YESNO) != IDYES) return S_FALSE;

  UINT cItems = 0;
  if (FAILED(GetCount(&cItems))) return E_FAIL;

  CProgressDialog progress;
  HRESULT hr = progress.Create(hwndOwner);
  if (FAILED(hr)) return hr;
  progress.SetTitle(MAKEINTRESOURCEA(IDS_PROGRESS_DELETING));
  String strOf;
  strOf.LoadString(g_hInstance, IDS_COUNTER_OF);

  CShellExt *pShellExt = ShellExt();
  hr = S_OK;
  int nOverall = 100;
  for (UINT iItem = 0; iItem < cItems; iItem++) {
    CIdList pidlItem;
    hr = GetItemIDList(iItem, pidlItem.Out());
    if (FAILED(hr)) break;
    LPCARCHIVEITEMID pItem = LastItemOf(pidlItem.Get());

    String strCounter;
    strCounter.Format("%d %s %d", static_cast<int>(iItem) + 1, strOf.c_str(), static_cast<int>(cItems));
    progress.SetAllFilesText(strCounter);
    progress.SetCurrentFileText(ItemName(pItem));
    progress.SetCurrentFilePos(kCurrentFileStarted);
    progress.SetAllFilesPos(nOverall / static_cast<int>(cItems));
    progress.PumpMessages();

    // The longest path a listing gives (259 bytes) with its quotes and a folder's "\*".
    CHAR szSpec[MAX_PATH + 8];
    hr = BuildEntrySpec(pItem, szSpec, sizeof(szSpec));
    if (SUCCEEDED(hr)) hr = DeleteOneEntry(pShellExt->ArchivePath(), szSpec, 0);

    progress.SetCurrentFilePos(kCurrentFileDone);
    progress.PumpMessages();
    if (FAILED(hr) || progress.m_fAbort) break;
    nOverall += 100;
  }
  progress.Destroy();
  NotifyArchiveChanged(pShellExt);
  return hr;
}
