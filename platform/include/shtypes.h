/* Shell namespace types: item identifiers (SHITEMID, ITEMIDLIST), STRRET and the
 * detail-column record. */
#pragma once
#include "winnt.h"

/* An item identifier is a 16-bit byte count that includes itself, then the owner's
 * bytes; a list is a run of them ended by a count of zero. Byte-packed, as on Win32. */
#pragma pack(push, 1)
typedef struct _SHITEMID {
  USHORT cb;     /* 2 bytes: size of this identifier including cb */
  BYTE abID[1];  /* cb - 2 bytes of the owning folder's data */
} SHITEMID, *LPSHITEMID;
typedef const SHITEMID *LPCSHITEMID;

typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST;
#pragma pack(pop)

typedef ITEMIDLIST *LPITEMIDLIST;
typedef const ITEMIDLIST *LPCITEMIDLIST;
typedef ITEMIDLIST ITEMIDLIST_RELATIVE, ITEMID_CHILD, ITEMIDLIST_ABSOLUTE;
typedef LPITEMIDLIST PIDLIST_ABSOLUTE, PIDLIST_RELATIVE, PITEMID_CHILD, PUIDLIST_RELATIVE, PUITEMID_CHILD;
typedef LPCITEMIDLIST PCIDLIST_ABSOLUTE, PCUIDLIST_ABSOLUTE, PCIDLIST_RELATIVE, PCUIDLIST_RELATIVE,
    PCITEMID_CHILD, PCUITEMID_CHILD;
typedef LPCITEMIDLIST *PCUITEMID_CHILD_ARRAY, *PCUIDLIST_RELATIVE_ARRAY, *PCIDLIST_ABSOLUTE_ARRAY,
    *PCUIDLIST_ABSOLUTE_ARRAY;

/* A display name handed back by a folder: in task-allocator memory, at an offset into
 * the item's identifier, or in the record itself. */
typedef enum tagSTRRET_TYPE { STRRET_WSTR = 0x0000, STRRET_OFFSET = 0x0001, STRRET_CSTR = 0x0002 } STRRET_TYPE;

typedef struct _STRRET {
  UINT uType; /* STRRET_* */
  union {
    LPWSTR pOleStr;      /* STRRET_WSTR: freed by the receiver with the task allocator */
    UINT uOffset;        /* STRRET_OFFSET: byte offset of ANSI text in the identifier */
    char cStr[MAX_PATH]; /* STRRET_CSTR: ANSI text */
  };
} STRRET, *LPSTRRET;

typedef struct _SHELLDETAILS {
  int fmt;    /* LVCFMT_* alignment */
  int cxChar; /* width in average characters */
  STRRET str;
} SHELLDETAILS, *LPSHELLDETAILS;

typedef DWORD SHCONTF;
typedef DWORD SHGDNF;
typedef ULONG SFGAOF;
