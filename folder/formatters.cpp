// Item formatters: ARCHIVEITEMID fields as the texts of the detail columns.
#include "folder/formatters.h"

#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include "common/globals.h"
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

void FormatTypeName(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  SHFILEINFOA sfi;
  memset(&sfi, 0, sizeof(sfi));
  DWORD_PTR ok = SHGetFileInfoA(ItemName(pItem), pItem->dwAttributes, &sfi, sizeof(sfi),
                                SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES);
  if (ok && sfi.szTypeName[0]) {
    CopyText(pszOut, cchOut, sfi.szTypeName);
  } else {
    LoadText(IDS_UNKNOWN, pszOut, cchOut);
  }
}

// Sizes are unsigned 32-bit numbers: members of 2 GiB and more keep their real size.
void FormatPackedSize(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  snprintf(pszOut, cchOut, "%lu", static_cast<unsigned long>(pItem->dwPackedSize));
}

void FormatOriginalSize(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  snprintf(pszOut, cchOut, "%lu", static_cast<unsigned long>(pItem->dwOriginalSize));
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
    default: idString = IDS_UNKNOWN; break;
  }
  LoadText(idString, pszOut, cchOut);
}

LONGLONG RatioOf(DWORD dwPackedSize, DWORD dwOriginalSize) {
  if (dwOriginalSize == 0) return 0;
  ULONGLONG quotient = static_cast<ULONGLONG>(dwPackedSize) * 100u / dwOriginalSize;
  return 100 - static_cast<LONGLONG>(quotient);
}

void FormatRatio(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  snprintf(pszOut, cchOut, "%lld%%", static_cast<long long>(RatioOf(pItem->dwPackedSize, pItem->dwOriginalSize)));
}

void FormatDate(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  // szDate holds at most 15 characters and its NUL; never read past the field.
  CHAR szDate[sizeof(pItem->szDate) + 1];
  memcpy(szDate, pItem->szDate, sizeof(pItem->szDate));
  szDate[sizeof(pItem->szDate)] = '\0';
  CopyText(pszOut, cchOut, szDate);
}

void FormatCrc32(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  snprintf(pszOut, cchOut, "%08lX", static_cast<unsigned long>(pItem->dwCrc32));
}

void FormatIndex(LPCARCHIVEITEMID pItem, LPSTR pszOut, UINT cchOut) {
  snprintf(pszOut, cchOut, "%u", static_cast<unsigned>(pItem->wIndex));
}
