// Item formatters: the text of each detail column for one archive item, shared by the
// folder view and the member property page. Each writes at most cchOut characters with
// the NUL into pszOut.
#pragma once

#include <windows.h>

#include "archive/itemid.h"

// The shell's type name for a file of the item's name and attributes; "Unknown" when the
// shell has none.
void FormatTypeName(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);
// dwPackedSize as an unsigned decimal number.
void FormatPackedSize(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);
// "Yes" for an encrypted member, "No" otherwise.
void FormatEncrypted(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);
// The compression method's name ("Stored", "Deflated", ..., "Unknown").
void FormatMethod(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);
// dwOriginalSize as an unsigned decimal number.
void FormatOriginalSize(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);
// The space saved in per cent, "75%"; "0%" for an empty member; negative when the member
// grew.
void FormatRatio(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);
// The date text as the archive reported it.
void FormatDate(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);
// The CRC-32 as eight upper-case hexadecimal digits.
void FormatCrc32(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);
// The member's index in the archive.
void FormatIndex(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut);

// The ratio as a number: 100 - packed * 100 / original (integer quotient), 0 when the
// original size is 0.
LONGLONG RatioOf(DWORD dwPackedSize, DWORD dwOriginalSize);
