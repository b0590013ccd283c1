// The default view's callback: the folder's own menu in the view's menu bar and its
// commands, the nine detail columns, background enumeration and the column-state stream.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "resources/resource.h"

// The messages the callback answers; every other message gives E_FAIL.
#define VIEWCB_MERGEMENU 1         // lParam: QCMINFO
#define VIEWCB_INVOKECOMMAND 2     // wParam: the command id without the view's offset
#define VIEWCB_GETDETAILSOF 23     // wParam: column, lParam: DETAILSINFO
#define VIEWCB_BACKGROUNDENUM 32
#define VIEWCB_GETCOLSAVESTREAM 34 // wParam: stream access mode, lParam: IStream **

// The view menu's commands.
#define VIEWCMD_HELP IDM_HELPTOPICS
#define VIEWCMD_ABOUT IDM_ABOUT
#define VIEWCMD_OPTIONS IDM_OPTIONS
#define VIEWCMD_PASSWORDS IDM_PASSWORDS

#define VIEW_COLUMN_COUNT 9

HRESULT CALLBACK FolderViewCallback(IShellView *psvOuter, IShellFolder *psf, HWND hwndMain, UINT uMsg,
                                    WPARAM wParam, LPARAM lParam);

// One column's header (pDetails->pidl none: its text, format and width) or one item's cell
// text; E_INVALIDARG for a column beyond the nine. The Name column's cells are not its to
// give (the view takes names from GetDisplayNameOf).
HRESULT GetFolderColumnDetails(UINT iColumn, DETAILSINFO *pDetails);

// The help file beside the module: its directory and "\bundlescope.hlp". False when the
// module's file name cannot be had.
BOOL GetHelpFilePath(LPSTR pszPath, UINT cchPath);
