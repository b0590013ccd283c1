// Adding dropped files: what was dropped on an archive folder is copied into a staging
// directory below a private working directory and compressed into the archive from there,
// so that it lands below the folder level it was dropped on.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "engine/dynazip.h"

class CShellExt;
class CProgressDialog;

// Adds (any command but the two below), updates (IDM_DROP_UPDATE) or freshens
// (IDM_DROP_FRESHEN) the dropped files and folders into pShellExt's archive below its
// folder level. S_OK, S_FALSE when the user declines to encrypt with the folder's
// encryption password, E_FAIL when the staging path would not fit or the copy or the
// library fails (the user has been told, unless they aborted), E_UNEXPECTED for an empty
// list, or the failure of making the working directory or the progress window. The
// working directory is removed on every path.
HRESULT AddDroppedFiles(CShellExt *pShellExt, HWND hwndOwner, HDROP hDrop, UINT idCommand);

// The library's progress callbacks of the add, with the progress dialog as context: each
// returns 1 once the user has asked to abort.
int CALLBACK AddOverallProgress(LPCSTR pszText, int nPosition, void *pContext);
int CALLBACK AddFileProgress(LPCSTR pszText, int nPosition, void *pContext);
