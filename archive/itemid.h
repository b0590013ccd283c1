// ARCHIVEITEMID, the item identifier of one archive member or folder level, and the
// operations that build, split, copy, join and compare identifier lists and turn them into
// paths. Lists are allocated with the shell's task allocator; whoever receives one owns it.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <stddef.h>

// A stored format: the shell keeps these identifiers, so the layout is fixed. Identifiers
// follow each other at any byte offset inside a list, so the record is byte-packed.
#pragma pack(push, 1)
typedef struct tagARCHIVEITEMID {
  USHORT cb;              //  0  2  size of this identifier: 54 + cchName + cchFolder
  USHORT wReserved1;      //  2  2  zero
  DWORD dwOriginalSize;   //  4  4  uncompressed size; 0 for an implied folder
  DWORD dwPackedSize;     //  8  4  compressed size; 0 for an implied folder
  DWORD nMethod;          // 12  4  ZIP compression method
  DWORD dwCrc32;          // 16  4  CRC-32
  DWORD dwAttributes;     // 20  4  attribute bits (ARCHIVE_ATTR_*)
  CHAR szDate[16];        // 24 16  date text, at most 15 characters, NUL-terminated
  WORD wIndex;            // 40  2  member index; 0xFFFF for an implied folder
  WORD wReserved2;        // 42  2  zero
  DWORD cchName;          // 44  4  length of szName without its NUL
  DWORD cchFolder;        // 48  4  length of szFolder without its NUL
  CHAR szName[1];         // 52     szName, NUL, then szFolder, NUL (see ItemName/ItemFolder)
} ARCHIVEITEMID, *LPARCHIVEITEMID;
typedef const ARCHIVEITEMID *LPCARCHIVEITEMID;
#pragma pack(pop)

static_assert(offsetof(ARCHIVEITEMID, cb) == 0, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, wReserved1) == 2, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, dwOriginalSize) == 4, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, dwPackedSize) == 8, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, nMethod) == 12, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, dwCrc32) == 16, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, dwAttributes) == 20, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, szDate) == 24, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, wIndex) == 40, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, wReserved2) == 42, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, cchName) == 44, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, cchFolder) == 48, "ARCHIVEITEMID layout");
static_assert(offsetof(ARCHIVEITEMID, szName) == 52, "ARCHIVEITEMID layout");

// Size of an identifier with an empty name and folder (the two NULs included).
#define ARCHIVEITEMID_BASE_SIZE 54

#define ARCHIVE_ATTR_READONLY 0x0001
#define ARCHIVE_ATTR_HIDDEN 0x0002
#define ARCHIVE_ATTR_SYSTEM 0x0004
#define ARCHIVE_ATTR_FOLDER 0x0010
#define ARCHIVE_ATTR_ENCRYPTED 0x8000

// Index and date text of an implied folder.
#define ARCHIVE_IMPLIED_INDEX 0xFFFF
#define ARCHIVE_IMPLIED_DATE "N/A"

// The wIndex every member from position 65,534 on carries, as the library numbers them.
#define ARCHIVE_OVERFLOW_INDEX 0xFFFE

// Such a member's exact position rides in the identifier's two padding words: wReserved2
// holds its low 16 bits, wReserved1 its high 16 bits. Both stay zero in every other
// identifier, so the documented fields keep their meaning; a position of 65,534 or more is
// never 0, so two zero words mean "position not recorded". Identifiers compare as bytes,
// so members at different positions never compare equal.
void SetItemExactPosition(LPARCHIVEITEMID pItem, DWORD dwPosition);

// The index that names the item's member to the library's extraction by index: wIndex for
// a position below 65,534; DZ_EXACT_INDEX | position for a later member whose identifier
// records it; otherwise wIndex itself (0xFFFE, which the library refuses as ambiguous in
// an archive of more than 65,535 members, so the wrong member is never extracted; 0xFFFF
// for an implied folder, which has nothing to extract).
DWORD ItemMemberIndex(LPCARCHIVEITEMID pItem);

inline LPCSTR ItemName(LPCARCHIVEITEMID pItem) {
  return reinterpret_cast<LPCSTR>(pItem) + offsetof(ARCHIVEITEMID, szName);
}
inline LPCSTR ItemFolder(LPCARCHIVEITEMID pItem) { return ItemName(pItem) + pItem->cchName + 1; }
inline bool IsFolderItem(LPCARCHIVEITEMID pItem) {
  return (pItem->dwAttributes & ARCHIVE_ATTR_FOLDER) != 0;
}
inline LPCARCHIVEITEMID AsArchiveItem(LPCITEMIDLIST pidl) {
  return reinterpret_cast<LPCARCHIVEITEMID>(pidl);
}

// A new single-identifier list (the identifier and a 2-byte zero), or null when the task
// allocator cannot be obtained or has no memory. pszDate gives at most 15 characters.
LPITEMIDLIST BuildArchiveItemId(LPCSTR pszName, LPCSTR pszFolder, DWORD dwOriginalSize,
                                DWORD dwPackedSize, DWORD nMethod, DWORD dwCrc32,
                                DWORD dwAttributes, LPCSTR pszDate, WORD wIndex);

// Builds an implied folder identifier: name and folder part, everything else fixed.
LPITEMIDLIST BuildImpliedFolderId(LPCSTR pszName, LPCSTR pszFolder);

// Splits a member path in place: a "/" or "\" at the very end is cut off, and the position
// just after the last remaining separator (the start of the name) is returned; the text
// itself when there is none. The caller takes the name there and then writes a NUL at that
// position, leaving the folder part with its trailing separator.
LPSTR SplitMemberPath(LPSTR pszPath);

// Bytes of a list up to and including its 2-byte terminator.
UINT ItemIdListSize(LPCITEMIDLIST pidl);

// A byte copy of a list from the task allocator; null when out of memory.
LPITEMIDLIST CopyItemIdList(LPCITEMIDLIST pidl);

// The identifiers of pidlFirst followed by pidlSecond with its terminator. *ppidlOut is
// always written (null on failure). S_OK or E_OUTOFMEMORY.
HRESULT JoinItemIdLists(LPCITEMIDLIST pidlFirst, LPCITEMIDLIST pidlSecond, LPITEMIDLIST *ppidlOut);

// True when pidlFull is present and its leading identifiers are byte for byte those of
// pidlPrefix.
BOOL IsItemIdListPrefix(LPCITEMIDLIST pidlPrefix, LPCITEMIDLIST pidlFull);

// The part of pidlFull after the identifiers that match pidlPrefix; null when pidlPrefix is
// not a prefix of it.
LPCITEMIDLIST ItemIdListBelowPrefix(LPCITEMIDLIST pidlPrefix, LPCITEMIDLIST pidlFull);

// The path below TEMP that the member named by the identifier below pidlBase in pidlFull
// gets when it is extracted for a transfer: TEMP, then szFolder, then szName, with the
// archive's "/" separators kept. pszPath holds MAX_PATH characters. S_OK, E_UNEXPECTED when
// pidlBase is not a prefix of pidlFull, HRESULT_FROM_WIN32(ERROR_MORE_DATA) when the path
// would not fit, or the system error when TEMP cannot be determined.
HRESULT GetItemTempPath(LPCITEMIDLIST pidlFull, LPCITEMIDLIST pidlBase, LPSTR pszPath);

// Removes the last component of a file-system path in place ("C:\dir\file" -> "C:\dir",
// "C:\file" -> "C:\", "C:file" -> "C:", "\file" -> "\", "file" -> ""). False when the path
// was already a root or empty.
BOOL RemoveLastPathComponent(LPSTR pszPath);

// True when the file or directory exists (its attributes can be read), without critical
// error boxes.
BOOL PathExists(LPCSTR pszPath);
