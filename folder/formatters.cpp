// Item formatters: ARCHIVEITEMID fields as the texts of the detail columns.
#include "folder/formatters.h"

#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include "common/globals.h"
#include "folder/loadedtext.h"
#include "resources/resource.h"

// Copies at most cchOut - 1 characters and a NUL.
static void CopyText(LPSTR pszOut, UINT cchOut, LPCSTR pszText) {
  if (!pszOut || cchOut == 0) return;
  size_t cch = strlen(pszText);
  if (cch >= cchOut) cch = cchOut - 1;
  memcpy(pszOut, pszText, cch);
  pszOut[cch] = '\0';
}

static void LoadText(UINT idString, LPSTR pszOut, UINT cchOut) {
  if (!pszOut || cchOut == 0) return;
  pszOut[0] = '\0';
  LoadStringA(g_hInstance, idString, pszOut, static_cast<int>(cchOut));
}

// The texts a column shows for every item, loaded once: a view of many members asks for
// them once per row.
namespace {

const UINT kCachedTexts[] = {IDS_METHOD_STORED,    IDS_METHOD_SHRUNK,   IDS_METHOD_REDUCED, IDS_METHOD_IMPLODED,
                             IDS_METHOD_TOKENIZED, IDS_METHOD_DEFLATED, IDS_UNKNOWN};
const UINT kCachedTextCount = sizeof(kCachedTexts) / sizeof(kCachedTexts[0]);

struct CachedTexts {
  CachedTexts() {
    for (UINT i = 0; i < kCachedTextCount; ++i) texts[i].Load(kCachedTexts[i]);
  }
  CLoadedText texts[kCachedTextCount];
};

}  // namespace

// A text of the string table, from the texts loaded once when it is one of them.
static void ColumnText(UINT idString, LPSTR pszOut, UINT cchOut) {
  if (!pszOut || cchOut == 0) return;
  static const CachedTexts cached;
  for (const CLoadedText &text : cached.texts) {
    if (text.Id() == idString) {
      text.CopyTo(pszOut, cchOut);
      return;
    }
  }
  LoadText(idString, pszOut, cchOut);
}

// Digits of a number, written backwards from the end of a buffer of at least 21
// characters; the text's start.
static LPSTR DecimalText(ULONGLONG n, LPSTR pszEnd) {
  *--pszEnd = '\0';
  do {
    *--pszEnd = static_cast<CHAR>('0' + n % 10);
    n /= 10;
  } while (n);
  return pszEnd;
}

void FormatTypeName(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  // Only the type name is asked for and read: the rest of the record (a few hundred
  // bytes, once per row) is left as it is.
  SHFILEINFOA sfi;
  sfi.szTypeName[0] = '\0';
  DWORD_PTR ok = SHGetFileInfoA(ItemName(pItem), pItem->dwAttributes, &sfi, sizeof(sfi),
                                SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES);
  if (ok && sfi.szTypeName[0]) {
    CopyText(pszOut, cchOut, sfi.szTypeName);
  } else {
    ColumnText(IDS_UNKNOWN, pszOut, cchOut);
  }
}

// Sizes are unsigned 32-bit numbers: members of 2 GiB and more keep their real size.
void FormatPackedSize(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  CHAR szText[24];
  CopyText(pszOut, cchOut, DecimalText(pItem->dwPackedSize, szText + sizeof(szText)));
}

void FormatOriginalSize(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  CHAR szText[24];
  CopyText(pszOut, cchOut, DecimalText(pItem->dwOriginalSize, szText + sizeof(szText)));
}

void FormatEncrypted(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  CopyText(pszOut, cchOut, (pItem->dwAttributes & ARCHIVE_ATTR_ENCRYPTED) ? g_szYes : g_szNo);
}

void FormatMethod(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  UINT idString;
  switch (pItem->nMethod) {
    case 0: idString = IDS_METHOD_STORED; break;
    case 1: idString = IDS_METHOD_SHRUNK; break;
    case 2: case 3: case 4: case 5: idString = IDS_METHOD_REDUCED; break;
    case 6: idString = IDS_METHOD_IMPLODED; break;
    case 7: idString = IDS_METHOD_TOKENIZED; break;
    case 8: idString = IDS_METHOD_DEFLATED; break;
    // The methods the library decodes besides those: named, not "Unknown".
    case 9: idString = IDS_METHOD_DEFLATE64; break;
    case 12: idString = IDS_METHOD_BZIP2; break;
    case 14: idString = IDS_METHOD_LZMA; break;
    case 93: idString = IDS_METHOD_ZSTANDARD; break;
    default: idString = IDS_UNKNOWN; break;
  }
  ColumnText(idString, pszOut, cchOut);
}

LONGLONG RatioOf(DWORD dwPackedSize, DWORD dwOriginalSize) {
  if (dwOriginalSize == 0) return 0;
  ULONGLONG quotient = static_cast<ULONGLONG>(dwPackedSize) * 100u / dwOriginalSize;
  return 100 - static_cast<LONGLONG>(quotient);
}

void FormatRatio(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  LONGLONG nRatio = RatioOf(pItem->dwPackedSize, pItem->dwOriginalSize);
  CHAR szText[24];
  // The digits end where the sign of per cent and the NUL go.
  LPSTR pszText = DecimalText(static_cast<ULONGLONG>(nRatio < 0 ? -nRatio : nRatio), szText + sizeof(szText) - 1);
  szText[sizeof(szText) - 2] = '%';
  szText[sizeof(szText) - 1] = '\0';
  if (nRatio < 0) *--pszText = '-';
  CopyText(pszOut, cchOut, pszText);
}

void FormatDate(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  // szDate holds at most 15 characters and its NUL; never read past the field.
  CHAR szDate[sizeof(pItem->szDate) + 1];
  memcpy(szDate, pItem->szDate, sizeof(pItem->szDate));
  szDate[sizeof(pItem->szDate)] = '\0';
  CopyText(pszOut, cchOut, szDate);
}

void FormatCrc32(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  static const char kHex[] = "0123456789ABCDEF";
  CHAR szText[9];
  for (int i = 0; i < 8; ++i) szText[i] = kHex[(pItem->dwCrc32 >> (28 - 4 * i)) & 0xF];
  szText[8] = '\0';
  CopyText(pszOut, cchOut, szText);
}

void FormatIndex(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  snprintf(pszOut, cchOut, "%u", static_cast<unsigned>(pItem->wIndex));
}
