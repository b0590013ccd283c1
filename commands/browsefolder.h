// The "Browse..." button of the dialogs that ask for a destination folder.
#pragma once

#include <windows.h>

// Shows the folder browser over the whole namespace with the dialog as owner and the
// browse title from the string table; a pick with a file-system path replaces the text of
// the dialog's edit idEdit, anything else (cancel, a virtual folder) leaves it unchanged.
void BrowseForFolderInto(HWND hDlg, int idEdit);
