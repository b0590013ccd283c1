// The member property sheet: one read-only page ("General", dialog 104) that shows what an
// archive member's or folder's item identifier carries.
#pragma once

#include <windows.h>

#include "archive/itemid.h"

class CShellExt;

// Shows the sheet modally for one item, owned by hwndOwner (the folder's m_hwndOwner).
// S_OK when the sheet was shown and closed, E_FAIL when it could not be created,
// E_INVALIDARG without an item. pShellExt is the folder the item belongs to (not used
// for the values, which all come from the identifier).
HRESULT ShowMemberProperties(HWND hwndOwner, CShellExt *pShellExt, LPCARCHIVEITEMID pItem);

// The page's dialog procedure; the page description's lParam is the item identifier.
INT_PTR CALLBACK MemberPropertiesPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
