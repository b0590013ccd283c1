// Code pages: the ANSI code page is UTF-8; the OEM code page is 437; Windows-1252 and
// ISO 8859-1 are known as well. MultiByteToWideChar / WideCharToMultiByte with the Win32
// size queries, buffer errors and invalid-character handling.
#include <string.h>

#include <string>

#include "internal.h"

using namespace bsplatform;

namespace {

// Indexed by byte minus 0x80, so the order and the count of 128 must hold: byte 0x80 gives U+00C7,
// byte 0xE1 reads entry 97, U+00DF, and 0xFF reads the last entry, U+00A0.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// 0x80-0x9F of Windows-1252; the unassigned positions map to the C1 controls.
const char16_t kCp1252C1[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Unknown must be turned away before any lookup, because SingleByteToWide would pass its bytes
// through unchanged, just as it does for Latin1.
enum class Page { Utf8, Cp437, Cp1252, Latin1, Unknown };

// Aliases fold into one Page here, but the callers still compare the raw number with CP_UTF8.
// CP_ACP therefore converts as UTF-8 while following the looser flag and default-character rules.
Page PageOf(UINT cp) {
  switch (cp) {
    case CP_ACP:
    case CP_THREAD_ACP:
    case CP_UTF8:
      return Page::Utf8;
    case CP_OEMCP:
    case 437:
      return Page::Cp437;
    case 1252:
      return Page::Cp1252;
    case 28591:
      return Page::Latin1;
    default:
      return Page::Unknown;
  }
}

// Bytes without a table entry equal their code point, which covers all of Latin1 and 1252 from
// 0xA0 up. Byte 0x80 becomes U+20AC on 1252 but stays U+0080 on Latin1.
char16_t SingleByteToWide(Page page, unsigned char b) {
  if (b < 0x80) return b;
  if (page == Page::Cp437) return kCp437High[b - 0x80];
  if (page == Page::Cp1252 && b < 0xA0) return kCp1252C1[b - 0x80];
  return b;
}

// Inverts SingleByteToWide by trying each high byte, so both directions share the same tables.
// U+00E9 gives 0x82 on 437 and 0xE9 on 1252; U+20AC on Latin1 gives -1, which the caller replaces.
int WideToSingleByte(Page page, char16_t c) {
  if (c < 0x80) return c;
  for (int b = 0x80; b < 0x100; ++b)
    if (SingleByteToWide(page, static_cast<unsigned char>(b)) == c) return b;
  return -1;
}

}  // namespace

WINBASEAPI UINT WINAPI GetACP(void) { return CP_UTF8; }
WINBASEAPI UINT WINAPI GetOEMCP(void) { return 437; }

WINBASEAPI int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar) {
  Page page = PageOf(CodePage);
  if (page == Page::Unknown || lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0 ||
      (lpWideCharStr == nullptr && cchWideChar != 0) ||
      static_cast<const void *>(lpMultiByteStr) == static_cast<const void *>(lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // CP_UTF8 takes no flags but MB_ERR_INVALID_CHARS; the ANSI and OEM pages also accept the
  // composition flags that code written for single-byte pages passes.
  DWORD allowed = CodePage == CP_UTF8 ? DWORD(MB_ERR_INVALID_CHARS)
                                      : DWORD(MB_ERR_INVALID_CHARS | MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS);
  if ((dwFlags & ~allowed) || ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // A negative count means NUL-terminated input, and the terminator is converted and counted too.
  // With an explicit count no terminator is added to the output.
  size_t n = cbMultiByte < 0 ? strlen(lpMultiByteStr) + 1 : size_t(cbMultiByte);
  std::u16string out;
  out.reserve(n);
  if (page == Page::Utf8) {
    size_t i = 0;
    while (i < n) {
      char32_t cp;
      size_t len = DecodeUtf8(lpMultiByteStr + i, n - i, cp);
      // Zero length marks a malformed sequence. Without the strict flag, one byte is skipped and
      // yields one U+FFFD, which also keeps the loop moving.
      if (len == 0) {
        if (dwFlags & MB_ERR_INVALID_CHARS) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        cp = 0xFFFD;
        len = 1;
      }
      i += len;
      AppendUtf16(out, cp);
    }
  } else {
    for (size_t i = 0; i < n; ++i) out += SingleByteToWide(page, static_cast<unsigned char>(lpMultiByteStr[i]));
  }
  // The size query comes after the full conversion, so it reports the same invalid-input errors as
  // a real call. The result counts WCHARs, not bytes.
  if (cchWideChar == 0) return int(out.size());
  // Checked before copying, so a short buffer is left untouched rather than partly filled.
  if (out.size() > size_t(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(lpWideCharStr, out.data(), out.size() * sizeof(WCHAR));
  return int(out.size());
}

WINBASEAPI int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar) {
  Page page = PageOf(CodePage);
  if (page == Page::Unknown || lpWideCharStr == nullptr || cchWideChar == 0 || cbMultiByte < 0 ||
      (lpMultiByteStr == nullptr && cbMultiByte != 0) ||
      static_cast<const void *>(lpMultiByteStr) == static_cast<const void *>(lpWideCharStr) ||
      (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD allowed = CodePage == CP_UTF8 ? DWORD(WC_ERR_INVALID_CHARS)
                                      : DWORD(WC_ERR_INVALID_CHARS | WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS |
                                              WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS);
  if (dwFlags & ~allowed) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t n = 0;
  if (cchWideChar < 0) {
    while (lpWideCharStr[n]) ++n;
    ++n;
  } else {
    n = size_t(cchWideChar);
  }
  bool usedDefault = false;
  std::string out;
  // Only a starting size: a single UTF-16 unit can take three bytes in UTF-8, and the string grows
  // as needed.
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = lpWideCharStr[i];
    // The i + 1 < n test keeps the look-ahead inside the input, so a high surrogate in last place
    // counts as lone. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra increment
    // consumes the low half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 && lpWideCharStr[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (lpWideCharStr[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate has no encoding.
      if (dwFlags & WC_ERR_INVALID_CHARS) {
        // WC_ERR_INVALID_CHARS fails the call only for lone surrogates; a valid character that the
        // page lacks still gets the default below.
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      usedDefault = true;
      if (lpDefaultChar) {
        out += lpDefaultChar[0];
        continue;
      }
      c = page == Page::Utf8 ? 0xFFFD : '?';
    }
    if (page == Page::Utf8) {
      AppendUtf8(out, c);
      continue;
    }
    // The range test must precede the cast, which would cut U+10041 down to U+0041 and output "A".
    // A surrogate pair thus becomes one default character, not two.
    int b = c < 0x10000 ? WideToSingleByte(page, char16_t(c)) : -1;
    if (b < 0) {
      usedDefault = true;
      out += lpDefaultChar ? lpDefaultChar[0] : '?';
    } else {
      out += char(b);
    }
  }
  // Stored before the size checks, so size queries and calls that fail with
  // ERROR_INSUFFICIENT_BUFFER report it as well; the earlier error returns leave it unwritten.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault;
  if (cbMultiByte == 0) return int(out.size());
  if (out.size() > size_t(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(lpMultiByteStr, out.data(), out.size());
  return int(out.size());
}
