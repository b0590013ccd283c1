/* The compiled resources of a module, as the resource compiler (tools/bsrc) emits them,
 * and the platform's lookup of them. Platform code only; the system uses the Win32 calls
 * (LoadStringA, DialogBoxParamA, LoadMenuA, LoadIconA, LoadBitmapA, ...).
 *
 * Every module (the main program or a shared library) that has resources links one
 * generated source that defines
 *     extern "C" const BsResourceTable *BsModuleResources(void);
 * with default visibility; the platform finds it in the module's own image by name
 * (BS_RESOURCE_ENTRY_POINT), so that each module answers for its own resources. Test
 * programs are linked with ENABLE_EXPORTS so that the main program's table is found.
 *
 * Texts are UTF-8 (the ANSI code page) and NUL-terminated. Every array is sorted the way
 * a Win32 resource directory is: text names first (ordered case-insensitively), then
 * integer ids in ascending order; the string table is sorted by id. */
#pragma once

#include <windows.h>

#define BS_RESOURCE_ENTRY_POINT "BsModuleResources"
#define BS_RESOURCE_TABLE_VERSION 1

BS_EXTERN_C_BEGIN

/* One entry of the string table. */
typedef struct BsStringResource {
  WORD id;
  DWORD length; /* bytes, without the NUL */
  const char *text;
} BsStringResource;

/* One control of a dialog template. */
typedef struct BsDialogItem {
  DWORD style;
  DWORD exStyle;
  DWORD helpId;          /* DIALOGEX only, else 0 */
  SHORT x, y, cx, cy;    /* dialog units */
  DWORD id;              /* control id; -1 (IDC_STATIC) is 0xFFFF in a DIALOG (16-bit ids) and
                          * 0xFFFFFFFF in a DIALOGEX (32-bit ids), as in Win32 templates */
  const char *className; /* "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX", or the
                          * class named by CONTROL (for example "msctls_progress32") */
  const char *text;      /* the control's text; NULL when it names a resource by id (textId) */
  WORD textId;           /* integer resource id given as the text (ICON 122, ... names icon
                          * group 122); an ICON control given a quoted name has it in text */
} BsDialogItem;

/* A DIALOG or DIALOGEX template. */
typedef struct BsDialogTemplate {
  BOOL extended; /* DIALOGEX */
  DWORD style;   /* DS_SETFONT is included when a FONT was given, WS_CAPTION when a CAPTION was */
  DWORD exStyle;
  DWORD helpId;
  SHORT x, y, cx, cy;
  const char *caption;   /* "" when none */
  const char *className; /* NULL for the standard dialog class */
  const char *menuName;  /* MENU statement: a text name, or NULL (see menuId) */
  WORD menuId;           /* MENU statement with an integer id, else 0 */
  const char *fontName;  /* NULL when no FONT was given */
  WORD pointSize;
  WORD weight;  /* DIALOGEX FONT, else 0 (FW_DONTCARE) */
  BYTE italic;  /* DIALOGEX FONT, else 0 */
  BYTE charset; /* DIALOGEX FONT, else 1 (DEFAULT_CHARSET) */
  DWORD itemCount;
  const BsDialogItem *items; /* in template order (the tab order) */
} BsDialogTemplate;

/* One item of a menu; MENU items are given in MENUEX terms (MF_GRAYED/MF_CHECKED/... become
 * the MFS_ state bits of the same value, MF_MENUBREAK/MF_HELP/... the MFT_ type bits). */
typedef struct BsMenuItem {
  DWORD type;  /* MFT_*: MFT_STRING 0, MFT_SEPARATOR 0x800, MFT_RADIOCHECK 0x200, ... */
  DWORD state; /* MFS_*: MFS_GRAYED 3, MFS_CHECKED 8, MFS_DEFAULT 0x1000, ... */
  DWORD id;    /* command id; for a POPUP of MENUEX its given id (0 otherwise) */
  DWORD helpId;
  const char *text; /* "" for a separator */
  BOOL popup;
  DWORD childCount;
  const struct BsMenuItem *children; /* the popup's items */
} BsMenuItem;

typedef struct BsMenuTemplate {
  BOOL extended; /* MENUEX */
  DWORD helpId;
  DWORD itemCount;
  const BsMenuItem *items; /* the top-level items (a menu bar or a popup list) */
} BsMenuTemplate;

/* One image of an icon group, as the .ico file held it. */
typedef struct BsIconImage {
  BYTE width;      /* pixels; 0 means 256 */
  BYTE height;     /* pixels; 0 means 256 */
  BYTE colorCount; /* 0 for 256 colours or more */
  WORD planes;
  WORD bitCount;
  DWORD size;
  const BYTE *data; /* the image: a DIB (BITMAPINFOHEADER with doubled height, colour
                     * table, XOR bits, AND mask) or a PNG stream */
} BsIconImage;

typedef struct BsIconGroup {
  DWORD imageCount;
  const BsIconImage *images;
} BsIconGroup;

/* A BITMAP resource: the .bmp file without its 14-byte file header, as Win32 keeps it. */
typedef struct BsBitmap {
  LONG width;
  LONG height; /* negative for a top-down bitmap, as in the header */
  WORD bitCount;
  DWORD size;
  const BYTE *data; /* BITMAPINFOHEADER (or BITMAPCOREHEADER), colour table, bits */
} BsBitmap;

/* One named resource: an integer id (name NULL) or a text name (upper case). */
typedef struct BsNamedResource {
  WORD id;
  const char *name;
  const void *data; /* BsDialogTemplate, BsMenuTemplate, BsIconGroup or BsBitmap */
} BsNamedResource;

typedef struct BsResourceTable {
  DWORD version; /* BS_RESOURCE_TABLE_VERSION */
  DWORD stringCount;
  const BsStringResource *strings;
  DWORD dialogCount;
  const BsNamedResource *dialogs;
  DWORD menuCount;
  const BsNamedResource *menus;
  DWORD iconGroupCount;
  const BsNamedResource *iconGroups;
  DWORD bitmapCount;
  const BsNamedResource *bitmaps;
} BsResourceTable;

typedef const BsResourceTable *(*BsModuleResourcesProc)(void);

/* Lookups. A module handle of NULL is the main program. A name is MAKEINTRESOURCEA(id), a
 * text name (compared without regard to case), or "#123" for the id 123, as FindResourceA
 * takes them. On failure they return NULL and set the last error:
 * ERROR_RESOURCE_DATA_NOT_FOUND when the module has no resources at all,
 * ERROR_RESOURCE_TYPE_NOT_FOUND when it has none of the kind, ERROR_RESOURCE_NAME_NOT_FOUND
 * when the name is missing. A handle that is no module has no resources. */
DECLSPEC_EXPORT const BsResourceTable *BsResourcesOf(HMODULE module);
DECLSPEC_EXPORT const BsStringResource *BsFindString(HMODULE module, UINT id);
DECLSPEC_EXPORT const BsDialogTemplate *BsFindDialog(HMODULE module, LPCSTR name);
DECLSPEC_EXPORT const BsMenuTemplate *BsFindMenu(HMODULE module, LPCSTR name);
DECLSPEC_EXPORT const BsIconGroup *BsFindIconGroup(HMODULE module, LPCSTR name);
DECLSPEC_EXPORT const BsBitmap *BsFindBitmap(HMODULE module, LPCSTR name);
/* The index-th icon group in resource order (what ExtractIcon's index counts), or NULL
 * with ERROR_RESOURCE_NAME_NOT_FOUND. */
DECLSPEC_EXPORT const BsIconGroup *BsIconGroupAt(HMODULE module, UINT index);
/* The same lookups on a table already in hand (no last error is set). */
DECLSPEC_EXPORT const BsStringResource *BsTableString(const BsResourceTable *table, UINT id);
DECLSPEC_EXPORT const void *BsTableFind(const BsNamedResource *entries, DWORD count, LPCSTR name);

BS_EXTERN_C_END
