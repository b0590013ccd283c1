/* Win32 property sheets: pages from dialog templates shown as the tabs of one modal sheet. */
#pragma once
#include "windows.h"

BS_EXTERN_C_BEGIN

struct _PROPSHEETPAGEA;
/* The tag is declared above because this callback type and the page record refer to each other. */
typedef UINT(CALLBACK *LPFNPSPCALLBACKA)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEA *ppsp);
typedef int(CALLBACK *PFNPROPSHEETCALLBACK)(HWND, UINT, LPARAM);

typedef struct _PROPSHEETPAGEA {
  /* Set this to the size of the record before the call. It tells the receiver which layout the
     caller was built with. */
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  /* PSP_DLGINDIRECT in dwFlags selects pResource, a template already in memory. Without it,
     pszTemplate names a resource in hInstance. */
  union {
    LPCSTR pszTemplate;
    LPCDLGTEMPLATE pResource;
  };
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszTitle;
  DLGPROC pfnDlgProc;
  /* The page's WM_INITDIALOG receives a pointer to the page record as its lParam, so this value is
     reached through that record. */
  LPARAM lParam;
  LPFNPSPCALLBACKA pfnCallback;
  UINT *pcRefParent;
} PROPSHEETPAGEA, *LPPROPSHEETPAGEA;
typedef const PROPSHEETPAGEA *LPCPROPSHEETPAGEA;
typedef PROPSHEETPAGEA PROPSHEETPAGE;

typedef struct _PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszCaption;
  UINT nPages;
  /* PSH_USEPSTARTPAGE selects pStartPage, the name of a page. Otherwise nStartPage is a zero-based
     index. */
  union {
    UINT nStartPage;
    LPCSTR pStartPage;
  };
  /* PSH_PROPSHEETPAGE selects ppsp, an array of nPages records. Without it the same pointer is
     read as an array of page handles, so flag and member must agree. */
  union {
    LPCPROPSHEETPAGEA ppsp;
    HPROPSHEETPAGE *phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
} PROPSHEETHEADERA, *LPPROPSHEETHEADERA;
typedef const PROPSHEETHEADERA *LPCPROPSHEETHEADERA;
typedef PROPSHEETHEADERA PROPSHEETHEADER;

typedef struct _PSHNOTIFY {
  /* This must stay first: WM_NOTIFY passes an NMHDR pointer, which the page casts to PSHNOTIFY. */
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;

#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400

#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400

/* The unsigned subtraction wraps on purpose: with a 32-bit UINT, PSN_FIRST is 0xFFFFFF38 and
   PSN_APPLY, two lower, is 0xFFFFFF36. */
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)

/* A page gives these answers through DWL_MSGRESULT and returns TRUE, since a dialog procedure's
   own return value only says whether the message was handled. */
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLEA (WM_USER + 111)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)

#define PSBTN_OK 1
#define PSBTN_APPLYNOW 2
#define PSBTN_CANCEL 3

#define ID_PSRESTARTWINDOWS 0x2
/* This includes the restart bit (0x2 | 0x1 = 3), so compare for equality or test for the reboot
   case first. */
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)

/* hDlg is the sheet and hwnd is the page whose state changed, which is usually the sheet's child. */
#define PropSheet_Changed(hDlg, hwnd) SendMessageA(hDlg, PSM_CHANGED, (WPARAM)(hwnd), 0L)
#define PropSheet_UnChanged(hDlg, hwnd) SendMessageA(hDlg, PSM_UNCHANGED, (WPARAM)(hwnd), 0L)
#define PropSheet_SetCurSel(hDlg, hpage, index) SendMessageA(hDlg, PSM_SETCURSEL, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_GetCurrentPageHwnd(hDlg) ((HWND)SendMessageA(hDlg, PSM_GETCURRENTPAGEHWND, 0, 0L))
/* This is posted, not sent, so it returns before the button acts. A page can therefore press a
   button from inside a notification without re-entering the sheet. */
#define PropSheet_PressButton(hDlg, iButton) PostMessageA(hDlg, PSM_PRESSBUTTON, (WPARAM)(iButton), 0)

WINCOMMCTRLAPI INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA lppsph);
WINCOMMCTRLAPI HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA constPropSheetPagePointer);
/* This is for a page that was never handed to a sheet. A sheet destroys the pages it was given. */
WINCOMMCTRLAPI BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage);
#define PropertySheet PropertySheetA
#define CreatePropertySheetPage CreatePropertySheetPageA

BS_EXTERN_C_END
