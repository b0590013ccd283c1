/* The shell namespace API: the task allocator, item identifier lists, the desktop folder
 * and paths, the folder browser, change notification, data-transfer formats and the
 * default folder view. */
#pragma once
#include <windows.h>
#include "ole2.h"
#include "shtypes.h"
#include "shobjidl.h"
#include "shellapi.h"

/* The shell's task allocator: the same IMalloc as CoGetMalloc; every item identifier
 * list the shell hands out is allocated with it. */
SHSTDAPI SHGetMalloc(IMalloc **ppMalloc);
SHSTDAPI SHGetDesktopFolder(IShellFolder **ppshf);
SHSTDAPI_(BOOL) SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath);
#define SHGetPathFromIDList SHGetPathFromIDListA

/* Item identifier lists. Lists made here come from the task allocator. */
SHSTDAPI_(UINT) ILGetSize(LPCITEMIDLIST pidl);            /* bytes including the terminator; 0 for none */
SHSTDAPI_(LPITEMIDLIST) ILGetNext(LPCITEMIDLIST pidl);    /* the identifier after this one (the terminator after the last); none for the terminator */
SHSTDAPI_(LPITEMIDLIST) ILFindLastID(LPCITEMIDLIST pidl); /* the last identifier (the terminator when empty) */
SHSTDAPI_(LPITEMIDLIST) ILClone(LPCITEMIDLIST pidl);
SHSTDAPI_(LPITEMIDLIST) ILCloneFirst(LPCITEMIDLIST pidl);
SHSTDAPI_(LPITEMIDLIST) ILCombine(LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2);
SHSTDAPI_(BOOL) ILRemoveLastID(LPITEMIDLIST pidl);
SHSTDAPI_(BOOL) ILIsEqual(LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2);
SHSTDAPI_(void) ILFree(LPITEMIDLIST pidl);
SHSTDAPI_(LPITEMIDLIST) ILCreateFromPathA(LPCSTR pszPath);
inline BOOL ILIsEmpty(LPCITEMIDLIST pidl) { return pidl == NULL || pidl->mkid.cb == 0; }

/* The folder browser, answered by the desk. */
typedef int(CALLBACK *BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
typedef struct _browseinfoA {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot; /* none: the desktop */
  LPSTR pszDisplayName;   /* MAX_PATH characters: the chosen item's display name */
  LPCSTR lpszTitle;
  UINT ulFlags;           /* BIF_* */
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
} BROWSEINFOA, *PBROWSEINFOA, *LPBROWSEINFOA;
typedef BROWSEINFOA BROWSEINFO;
typedef LPBROWSEINFOA LPBROWSEINFO;

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_RETURNFSANCESTORS 0x00000008
#define BIF_EDITBOX 0x00000010
#define BIF_VALIDATE 0x00000020
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define BIF_BROWSEFORCOMPUTER 0x00001000
#define BIF_BROWSEFORPRINTER 0x00002000
#define BIF_BROWSEINCLUDEFILES 0x00004000
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_VALIDATEFAILEDA 3
#define BFFM_SETSTATUSTEXTA (WM_USER + 100)
#define BFFM_ENABLEOK (WM_USER + 101)
#define BFFM_SETSELECTIONA (WM_USER + 102)
#define BFFM_SETSTATUSTEXT BFFM_SETSTATUSTEXTA
#define BFFM_SETSELECTION BFFM_SETSELECTIONA

SHSTDAPI_(LPITEMIDLIST) SHBrowseForFolderA(LPBROWSEINFOA lpbi);
#define SHBrowseForFolder SHBrowseForFolderA

/* Change notification: delivered in this process to every registered listener. */
#define SHCNE_RENAMEITEM 0x00000001
#define SHCNE_CREATE 0x00000002
#define SHCNE_DELETE 0x00000004
#define SHCNE_MKDIR 0x00000008
#define SHCNE_RMDIR 0x00000010
#define SHCNE_ATTRIBUTES 0x00000800
#define SHCNE_UPDATEDIR 0x00001000
#define SHCNE_UPDATEITEM 0x00002000
#define SHCNE_RENAMEFOLDER 0x00020000
#define SHCNE_ASSOCCHANGED 0x08000000
#define SHCNE_ALLEVENTS 0x7FFFFFFF
#define SHCNE_INTERRUPT 0x80000000

#define SHCNF_IDLIST 0x0000
#define SHCNF_PATHA 0x0001
#define SHCNF_PRINTERA 0x0002
#define SHCNF_DWORD 0x0003
#define SHCNF_PATHW 0x0005
#define SHCNF_PRINTERW 0x0006
#define SHCNF_TYPE 0x00FF
#define SHCNF_FLUSH 0x1000
#define SHCNF_FLUSHNOWAIT 0x2000
#define SHCNF_PATH SHCNF_PATHA
#define SHCNF_PRINTER SHCNF_PRINTERA

SHSTDAPI_(void) SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2);

/* Data-transfer formats of the shell (registered clipboard format names). */
#define CFSTR_SHELLIDLIST "Shell IDList Array"
#define CFSTR_SHELLIDLISTOFFSET "Shell Object Offsets"
#define CFSTR_NETRESOURCES "Net Resource"
#define CFSTR_FILEDESCRIPTORA "FileGroupDescriptor"
#define CFSTR_FILEDESCRIPTORW "FileGroupDescriptorW"
#define CFSTR_FILECONTENTS "FileContents"
#define CFSTR_FILENAMEA "FileName"
#define CFSTR_FILENAMEW "FileNameW"
#define CFSTR_FILENAMEMAPA "FileNameMap"
#define CFSTR_PREFERREDDROPEFFECT "Preferred DropEffect"
#define CFSTR_PERFORMEDDROPEFFECT "Performed DropEffect"
#define CFSTR_PASTESUCCEEDED "Paste Succeeded"
#define CFSTR_FILEDESCRIPTOR CFSTR_FILEDESCRIPTORA
#define CFSTR_FILENAME CFSTR_FILENAMEA

/* "Shell IDList Array": the folder's absolute list at aoffset[0], then cidl relative
 * lists, each by byte offset from the start of the record. */
typedef struct _IDA {
  UINT cidl;
  UINT aoffset[1];
} CIDA, *LPIDA;

#define FD_CLSID 0x00000001
#define FD_SIZEPOINT 0x00000002
#define FD_ATTRIBUTES 0x00000004
#define FD_CREATETIME 0x00000008
#define FD_ACCESSTIME 0x00000010
#define FD_WRITESTIME 0x00000020
#define FD_FILESIZE 0x00000040
#define FD_PROGRESSUI 0x00004000
#define FD_LINKUI 0x00008000

typedef struct _FILEDESCRIPTORA {
  DWORD dwFlags; /* FD_*: which fields below are valid */
  CLSID clsid;
  SIZE sizel;
  POINTL pointl;
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  CHAR cFileName[MAX_PATH];
} FILEDESCRIPTORA, *LPFILEDESCRIPTORA;
typedef FILEDESCRIPTORA FILEDESCRIPTOR;
typedef LPFILEDESCRIPTORA LPFILEDESCRIPTOR;

typedef struct _FILEGROUPDESCRIPTORA {
  UINT cItems;
  FILEDESCRIPTORA fgd[1];
} FILEGROUPDESCRIPTORA, *LPFILEGROUPDESCRIPTORA;
typedef FILEGROUPDESCRIPTORA FILEGROUPDESCRIPTOR;
typedef LPFILEGROUPDESCRIPTORA LPFILEGROUPDESCRIPTOR;

/* CF_HDROP: this header, then the file names (NUL-separated, double-NUL ended) at pFiles. */
typedef struct _DROPFILES {
  DWORD pFiles; /* offset of the file list from the start of the record */
  POINT pt;
  BOOL fNC;
  BOOL fWide;   /* names are WCHAR */
} DROPFILES, *LPDROPFILES;

/* An enumerator over a copy of cfmt format records (their target devices are not kept). */
SHSTDAPI SHCreateStdEnumFmtEtc(UINT cfmt, const FORMATETC afmt[], IEnumFORMATETC **ppenumFormatEtc);

/* Special folders. */
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_DRIVES 0x0011
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
SHSTDAPI SHGetSpecialFolderLocation(HWND hwnd, int csidl, LPITEMIDLIST *ppidl);
SHSTDAPI_(BOOL) SHGetSpecialFolderPathA(HWND hwnd, LPSTR pszPath, int csidl, BOOL fCreate);

/* Merging a menu into another: the source's items are inserted at uInsert with their
 * ids moved up by uIDAdjust; items whose moved id would pass uIDAdjustMax are left out.
 * Answers one more than the highest id placed. */
#define MM_ADDSEPARATOR 0x00000001
#define MM_SUBMENUSHAVEIDS 0x00000002
#define MM_DONTREMOVESEPS 0x00000004
SHSTDAPI_(UINT) Shell_MergeMenus(HMENU hmDst, HMENU hmSrc, UINT uInsert, UINT uIDAdjust, UINT uIDAdjustMax,
                                 ULONG uFlags);

/* Command ids that a view and a browser give the items they merge into menus. */
#define FCIDM_SHVIEWFIRST 0x0000
#define FCIDM_SHVIEWLAST 0x7fff
#define FCIDM_BROWSERFIRST 0xa000
#define FCIDM_BROWSERLAST 0xbf00
/* Ids of the browser's popups in a shared menu bar. */
#define FCIDM_MENU_FILE (FCIDM_BROWSERFIRST + 0x0000)
#define FCIDM_MENU_EDIT (FCIDM_BROWSERFIRST + 0x0040)
#define FCIDM_MENU_VIEW (FCIDM_BROWSERFIRST + 0x0080)
#define FCIDM_MENU_VIEW_SEP_OPTIONS (FCIDM_BROWSERFIRST + 0x0081)
#define FCIDM_MENU_TOOLS (FCIDM_BROWSERFIRST + 0x00c0)
#define FCIDM_MENU_TOOLS_SEP_GO (FCIDM_BROWSERFIRST + 0x00c1)
#define FCIDM_MENU_HELP (FCIDM_BROWSERFIRST + 0x0100)
#define FCIDM_MENU_FIND (FCIDM_BROWSERFIRST + 0x0140)
#define FCIDM_MENU_EXPLORE (FCIDM_BROWSERFIRST + 0x0150)
#define FCIDM_MENU_FAVORITES (FCIDM_BROWSERFIRST + 0x0170)

/* The default folder view. */
typedef HRESULT(CALLBACK *LPFNVIEWCALLBACK)(IShellView *psvOuter, IShellFolder *psf, HWND hwndMain, UINT uMsg,
                                             WPARAM wParam, LPARAM lParam);
typedef struct _CSFV {
  UINT cbSize;
  IShellFolder *pshf;
  IShellView *psvOuter;
  LPCITEMIDLIST pidl;       /* the list whose change notifications the view follows */
  LONG lEvents;             /* SHCNE_* it follows */
  LPFNVIEWCALLBACK pfnCallback;
  FOLDERVIEWMODE fvm;
} CSFV, *LPCSFV;
SHSTDAPI SHCreateShellFolderViewEx(CSFV *pcsfv, IShellView **ppsv);

/* The record of the view's menu-merge message. */
typedef struct _QCMINFO_IDMAP_PLACEMENT {
  UINT id;
  UINT fFlags;
} QCMINFO_IDMAP_PLACEMENT;
typedef struct _QCMINFO_IDMAP {
  UINT nMaxIds;
  QCMINFO_IDMAP_PLACEMENT pIdList[1];
} QCMINFO_IDMAP;
typedef struct _QCMINFO {
  HMENU hmenu;     /* destination menu */
  UINT indexMenu;  /* insert position */
  UINT idCmdFirst; /* first id the merged items may take */
  UINT idCmdLast;  /* last id they may take */
  const QCMINFO_IDMAP *pIdMap;
} QCMINFO, *LPQCMINFO;

/* The record of the view's column-details message. */
typedef struct _DETAILSINFO {
  LPCITEMIDLIST pidl; /* the item, or none for the column header */
  int fmt;
  int cxChar;
  STRRET str;
  int iImage;
} DETAILSINFO, *PDETAILSINFO;
