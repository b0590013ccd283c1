// The two entry points of the ZIP library, dunzip and dzip, and their command records.
//
// The two entry points of the ZIP library and their command records: dunzip (count,
// list, extract, test) and dzip (add, update, freshen, delete). Field order and roles
// are fixed; on a 32-bit target every offset and record size is exactly the documented
// one (asserted below). Unlisted offsets are reserved: zero in every template.
#pragma once

#include <windows.h>
#include <stddef.h>

#include "engine/dzcodes.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) || defined(__MINGW32__)
#define DZ_API
#else
#define DZ_API __attribute__((visibility("default")))
#endif

// Progress callback: (text, position 0..100, context). For dzip, a non-zero return asks
// the library to stop; the archive is then left exactly as it was.
typedef int(CALLBACK *DZPROGRESSPROC)(LPCSTR lpszText, int nPosition, void *pContext);

// Message callback: (kind, three values, text buffer, title buffer, one value). The two
// buffers hold DZ_MESSAGE_BUFFER bytes and may be rewritten by the callback; the library
// shows the texts as the callback leaves them. The return value answers a question.
typedef int(CALLBACK *DZMESSAGEPROC)(UINT nKind, UINT nValue1, UINT nValue2, UINT nValue3,
                                     LPSTR lpszText, LPSTR lpszTitle, UINT nValue4);

#define DZ_MESSAGE_BUFFER 260

#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(push, 2)
#endif

// One member's information, filled by dunzip function 2. Same layout on every target.
#pragma pack(push, 2)
typedef struct _MEMBERINFO {
  WORD wIndex;              // 0x000  2  position in the central directory; 0xFFFE for every
                            //            position from 65,534 on (use dwIndex)
  DWORD dwOriginalSize;     // 0x002  4  uncompressed size (0xFFFFFFFF when it does not fit)
  DWORD dwCompressedSize;   // 0x006  4  compressed size (0xFFFFFFFF when it does not fit)
  WORD wMethod;             // 0x00A  2  compression method
  DWORD dwIndex;            // 0x00C  4  ours: DZ_EXACT_INDEX | position, exact at any count;
                            //            accepted as UNZIPREQUEST.index by function 8
  DWORD dwCrc32;            // 0x010  4  CRC-32
  char szDateTime[16];      // 0x014 16  date and time text, NUL-terminated: "18-Dec-26 11:05"
                            //            (DD-Mon-YY HH:MM, local time, 15 characters)
  BYTE reserved24[2];       // 0x024  2
  char szFileName[260];     // 0x026 260 member path, NUL-terminated, UTF-8, "/" as stored;
                            //            a longer path is cut at a character boundary
                            //            (extraction by index uses the whole path)
  DWORD dwAttributes;       // 0x12A  4  attribute bits: 0x10 folder, 0x8000 encrypted, ...
  FILETIME ftLastWrite;     // 0x12E  8  ours: modification time as a UTC file time, the time
                            //            extraction gives the file; 0 when unknown
  ULONGLONG ullOriginalSize;   // 0x136 8  ours: the uncompressed size whole (dwOriginalSize
                               //            saturates at 4 GiB)
  ULONGLONG ullCompressedSize; // 0x13E 8  ours: the compressed size whole
} MEMBERINFO, *LPMEMBERINFO;
#pragma pack(pop)

typedef struct _UNZIPREQUEST {
  DWORD structSize;              // 0x00 record size: 142
  DWORD function;                // 0x04 DUNZIP_COUNT, DUNZIP_NEXT_INFO, DUNZIP_EXTRACT
  LPSTR lpszZIPFile;             // 0x08 archive path
  LPMEMBERINFO lpMemberInfo;     // 0x0C buffer for DUNZIP_NEXT_INFO
  LPSTR lpszFilespec;            // 0x10 space-delimited patterns, or null with an index
  DWORD index;                   // 0x14 member index, 0xFFFFFFFF for none
  LPSTR lpszDestination;         // 0x18 destination directory
  DWORD freshenFlag;             // 0x1C 1 = only existing files older than the member
  DWORD updateFlag;              // 0x20 1 = freshen plus files that do not exist
  DWORD overWriteFlag;           // 0x24 1 = overwrite existing files without asking
  DWORD dwPathLimit;             // 0x28 ours: longest path, in bytes, a member may make below the
                                 //      destination, destination included (0: MAX_PATH - 1, the
                                 //      platform's limit; zipengine gives 4095)
  DWORD testFlag;                // 0x2C 1 = test only: decompress and check, write nothing
  DWORD junkPathsFlag;           // 0x30 ours: 1 = every file straight into the destination
  DWORD recurseFlag;             // 0x34 1 = patterns without a separator match at any depth
  DWORD noDirectoryItemsFlag;    // 0x38 1 = directory entries create no directories
  DZPROGRESSPROC lpPerFileProgress; // 0x3C per-file progress callback
  void *pPerFileContext;         // 0x40
  DZPROGRESSPROC lpOverallProgress; // 0x44 overall progress callback
  void *pOverallContext;         // 0x48
  DWORD returnCount;             // 0x4C output of DUNZIP_COUNT
  DWORD dwListNext;              // 0x50 ours: position function 2 reports next (0 in templates)
  DWORD dwListSnapshot;          // 0x54 ours: directory snapshot the listing reads (0 = none)
  DWORD reserved58;              // 0x58
  DWORD decryptFlag;             // 0x5C 1 = lpszDecryptCode holds the password
  LPSTR lpszDecryptCode;         // 0x60 decryption password
  DZMESSAGEPROC lpMessageDisplay; // 0x64 message callback
  DWORD reserved68;              // 0x68
  WORD wOverwriteAll;            // 0x6C 1 when the caller's overwrite setting is on
  BYTE reserved6E[32];           // 0x6E .. 0x8E
} UNZIPREQUEST, *LPUNZIPREQUEST;

typedef struct _ZIPREQUEST {
  DWORD structSize;              // 0x00 record size: 188
  DWORD function;                // 0x04 DZIP_FRESHEN, DZIP_DELETE, DZIP_UPDATE, DZIP_ADD
  LPSTR lpszZIPFile;             // 0x08 archive path
  LPSTR lpszItemList;            // 0x0C "DIR\*.*" for add/update/freshen; quoted member pattern list for delete
  DZPROGRESSPROC lpOverallProgress; // 0x10
  void *pOverallContext;         // 0x14
  DZPROGRESSPROC lpPerFileProgress; // 0x18
  void *pPerFileContext;         // 0x1C
  DWORD dwDeleteExact;           // 0x20 ours: with DZIP_DELETE, 1 = a quoted name that does not end
                                 //      in "\*" deletes only the members whose path is that name
                                 //      byte for byte, case included (0 in templates: as a pattern
                                 //      without regard to case)
  DWORD recurseFlag;             // 0x24 1 = everything below the file specification's directory
  DWORD compFactor;              // 0x28 compression level 0 (stored) .. 9
  DWORD reserved2C[20];          // 0x2C .. 0x7C
  DWORD dwOption7C;              // 0x7C template 1; no effect
  DWORD reserved80[3];           // 0x80 .. 0x8C
  DWORD encryptFlag;             // 0x8C 1 = encrypt with lpszEncryptCode
  LPSTR lpszEncryptCode;         // 0x90 encryption password
  DZMESSAGEPROC lpMessageDisplay; // 0x94 message callback
  DWORD reserved98;              // 0x98
  WORD reserved9C;               // 0x9C
  WORD wPathStorage;             // 0x9E 3 = store paths relative to that directory
  BYTE reservedA0[28];           // 0xA0 .. 0xBC
} ZIPREQUEST, *LPZIPREQUEST;

#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(pop)
#endif

// UNZIPREQUEST.index: an index with this bit set (and not 0xFFFFFFFF) is an exact
// directory position, as MEMBERINFO.dwIndex reports it. Without the bit, the index is a
// wIndex: the position itself, except that 0xFFFE is refused as ambiguous in an archive
// of more than 65,535 members.
#define DZ_EXACT_INDEX 0x80000000u

// dunzip function codes
#define DUNZIP_COUNT 1
#define DUNZIP_NEXT_INFO 2
#define DUNZIP_EXTRACT 8

// dzip function codes
#define DZIP_FRESHEN 1
#define DZIP_DELETE 2
#define DZIP_UPDATE 3
#define DZIP_ADD 4

#define DZ_UNZIPREQUEST_SIZE 142
#define DZ_ZIPREQUEST_SIZE 188
#define DZ_MEMBERINFO_SIZE 326

// wPathStorage value: paths relative to the file specification's directory.
#define DZ_PATHS_RELATIVE 3

DZ_API int WINAPI dunzip(LPUNZIPREQUEST lpRequest);
DZ_API int WINAPI dzip(LPZIPREQUEST lpRequest);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define DZ_STATIC_ASSERT static_assert
#else
#define DZ_STATIC_ASSERT _Static_assert
#endif
DZ_STATIC_ASSERT(sizeof(MEMBERINFO) == DZ_MEMBERINFO_SIZE, "MEMBERINFO is 326 bytes");
DZ_STATIC_ASSERT(offsetof(MEMBERINFO, szFileName) == 0x26, "MEMBERINFO path offset");
DZ_STATIC_ASSERT(offsetof(MEMBERINFO, dwAttributes) == 0x12A, "MEMBERINFO attributes offset");
DZ_STATIC_ASSERT(offsetof(MEMBERINFO, dwIndex) == 0x0C, "MEMBERINFO exact index offset");
DZ_STATIC_ASSERT(offsetof(MEMBERINFO, dwCrc32) == 0x10, "MEMBERINFO CRC offset");
DZ_STATIC_ASSERT(offsetof(MEMBERINFO, szDateTime) == 0x14, "MEMBERINFO date offset");
DZ_STATIC_ASSERT(offsetof(MEMBERINFO, ftLastWrite) == 0x12E, "MEMBERINFO file time offset");
DZ_STATIC_ASSERT(offsetof(MEMBERINFO, ullOriginalSize) == 0x136, "MEMBERINFO whole size offset");
#if UINTPTR_MAX == 0xFFFFFFFFu
DZ_STATIC_ASSERT(sizeof(UNZIPREQUEST) == DZ_UNZIPREQUEST_SIZE, "UNZIPREQUEST is 142 bytes");
DZ_STATIC_ASSERT(offsetof(UNZIPREQUEST, returnCount) == 0x4C, "UNZIPREQUEST count offset");
DZ_STATIC_ASSERT(offsetof(UNZIPREQUEST, dwListNext) == 0x50, "UNZIPREQUEST 0x50");
DZ_STATIC_ASSERT(offsetof(UNZIPREQUEST, decryptFlag) == 0x5C, "UNZIPREQUEST 0x5C");
DZ_STATIC_ASSERT(offsetof(UNZIPREQUEST, junkPathsFlag) == 0x30, "UNZIPREQUEST 0x30");
DZ_STATIC_ASSERT(offsetof(UNZIPREQUEST, lpMessageDisplay) == 0x64, "UNZIPREQUEST callback offset");
DZ_STATIC_ASSERT(offsetof(UNZIPREQUEST, wOverwriteAll) == 0x6C, "UNZIPREQUEST 0x6C");
DZ_STATIC_ASSERT(sizeof(ZIPREQUEST) == DZ_ZIPREQUEST_SIZE, "ZIPREQUEST is 188 bytes");
DZ_STATIC_ASSERT(offsetof(ZIPREQUEST, compFactor) == 0x28, "ZIPREQUEST level offset");
DZ_STATIC_ASSERT(offsetof(ZIPREQUEST, dwOption7C) == 0x7C, "ZIPREQUEST 0x7C");
DZ_STATIC_ASSERT(offsetof(ZIPREQUEST, lpszEncryptCode) == 0x90, "ZIPREQUEST password offset");
DZ_STATIC_ASSERT(offsetof(ZIPREQUEST, wPathStorage) == 0x9E, "ZIPREQUEST 0x9E");
#endif
