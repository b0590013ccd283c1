/* Win32 graphics declarations the system needs: stock objects, bitmaps, colours. Drawing
 * itself is headless; objects are real handles that can be asked for their sizes. */
#pragma once
#include "winnt.h"

BS_EXTERN_C_BEGIN

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

WINUSERAPI HGDIOBJ WINAPI GetStockObject(int i);
WINUSERAPI BOOL WINAPI DeleteObject(HGDIOBJ ho);
WINUSERAPI int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
#define GetObject GetObjectA

BS_EXTERN_C_END
