/* Shell API: file operations, file information, shell execution and dropped-file lists. */
#pragma once
#include <windows.h>

/* File operations. */
#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

#define FOF_MULTIDESTFILES 0x0001
#define FOF_CONFIRMMOUSE 0x0002
#define FOF_SILENT 0x0004
#define FOF_RENAMEONCOLLISION 0x0008
#define FOF_NOCONFIRMATION 0x0010
#define FOF_WANTMAPPINGHANDLE 0x0020
#define FOF_ALLOWUNDO 0x0040
#define FOF_FILESONLY 0x0080
#define FOF_SIMPLEPROGRESS 0x0100
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400
#define FOF_NOCOPYSECURITYATTRIBS 0x0800
#define FOF_NORECURSION 0x1000
typedef WORD FILEOP_FLAGS;

typedef struct _SHFILEOPSTRUCTA {
  HWND hwnd;
  UINT wFunc;     /* FO_* */
  LPCSTR pFrom;   /* NUL-separated names, double-NUL ended; the names may hold wildcards */
  LPCSTR pTo;     /* the destination folder (double-NUL ended) */
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted; /* set when the person cancelled some part */
  LPVOID hNameMappings;
  LPCSTR lpszProgressTitle;   /* with FOF_SIMPLEPROGRESS */
} SHFILEOPSTRUCTA, *LPSHFILEOPSTRUCTA;
typedef SHFILEOPSTRUCTA SHFILEOPSTRUCT;
typedef LPSHFILEOPSTRUCTA LPSHFILEOPSTRUCT;

/* 0 on success, else a Win32 error code. */
SHSTDAPI_(int) SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp);
#define SHFileOperation SHFileOperationA

/* File information. */
typedef struct _SHFILEINFOA {
  HICON hIcon;
  int iIcon;                  /* index in the system icon list */
  DWORD dwAttributes;         /* SFGAO_* */
  CHAR szDisplayName[MAX_PATH];
  CHAR szTypeName[80];
} SHFILEINFOA;
typedef SHFILEINFOA SHFILEINFO;

#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
#define SHGFI_ATTRIBUTES 0x000000800
#define SHGFI_ICONLOCATION 0x000001000
#define SHGFI_EXETYPE 0x000002000
#define SHGFI_SYSICONINDEX 0x000004000
#define SHGFI_LINKOVERLAY 0x000008000
#define SHGFI_SELECTED 0x000010000
#define SHGFI_ATTR_SPECIFIED 0x000020000
#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_OPENICON 0x000000002
#define SHGFI_SHELLICONSIZE 0x000000004
#define SHGFI_PIDL 0x000000008
#define SHGFI_USEFILEATTRIBUTES 0x000000010

/* With SHGFI_SYSICONINDEX the answer is the system icon list (HIMAGELIST); otherwise
 * non-zero on success. */
SHSTDAPI_(DWORD_PTR) SHGetFileInfoA(LPCSTR pszPath, DWORD dwFileAttributes, SHFILEINFOA *psfi, UINT cbFileInfo,
                                    UINT uFlags);
#define SHGetFileInfo SHGetFileInfoA

/* Shell execution. Answers a value above 32 on success, else an SE_ERR_* code. */
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_DLLNOTFOUND 32
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_CLASSNAME 0x00000001
#define SEE_MASK_CLASSKEY 0x00000003
#define SEE_MASK_IDLIST 0x00000004
#define SEE_MASK_INVOKEIDLIST 0x0000000c
#define SEE_MASK_ICON 0x00000010
#define SEE_MASK_HOTKEY 0x00000020
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_CONNECTNETDRV 0x00000080
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_DDEWAIT SEE_MASK_NOASYNC
#define SEE_MASK_DOENVSUBST 0x00000200
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SEE_MASK_UNICODE 0x00004000
#define SEE_MASK_NO_CONSOLE 0x00008000
#define SEE_MASK_ASYNCOK 0x00100000

typedef struct _SHELLEXECUTEINFOA {
  DWORD cbSize;
  ULONG fMask; /* SEE_MASK_* */
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpFile;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp; /* the SE_ERR_* code, or a value above 32 */
  void *lpIDList;
  LPCSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess; /* with SEE_MASK_NOCLOSEPROCESS */
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;
typedef SHELLEXECUTEINFOA SHELLEXECUTEINFO;
typedef LPSHELLEXECUTEINFOA LPSHELLEXECUTEINFO;

SHSTDAPI_(HINSTANCE) ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                   LPCSTR lpDirectory, INT nShowCmd);
SHSTDAPI_(BOOL) ShellExecuteExA(SHELLEXECUTEINFOA *pExecInfo);
#define ShellExecute ShellExecuteA
#define ShellExecuteEx ShellExecuteExA

/* Dropped-file lists (CF_HDROP). iFile 0xFFFFFFFF answers the count; a buffer of none
 * answers the length of one name without its terminator. */
SHSTDAPI_(UINT) DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
SHSTDAPI_(BOOL) DragQueryPoint(HDROP hDrop, POINT *ppt);
SHSTDAPI_(void) DragFinish(HDROP hDrop);
#define DragQueryFile DragQueryFileA
