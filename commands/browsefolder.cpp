// The folder browser behind the destination dialogs' "Browse..." button.
#include "commands/browsefolder.h"

#include <shlobj.h>

#include "common/globals.h"
#include "common/shellalloc.h"
#include "resources/resource.h"

void BrowseForFolderInto(HWND hDlg, int idEdit) {
  CHAR szTitle[MAX_PATH];
  if (LoadStringA(g_hInstance, IDS_BROWSE_TITLE, szTitle, sizeof(szTitle)) == 0) szTitle[0] = '\0';
  CHAR szDisplayName[MAX_PATH] = "";
  BROWSEINFOA bi = {};  // no root (the whole namespace), no flags, no callback
  bi.hwndOwner = hDlg;
  bi.pszDisplayName = szDisplayName;
  bi.lpszTitle = szTitle;
  LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
  if (!pidl) return;
  CHAR szPath[MAX_PATH];
  if (SHGetPathFromIDListA(pidl, szPath)) SetDlgItemTextA(hDlg, idEdit, szPath);
  ShellFree(pidl);
}
