// Byte-string helpers over UTF-8 text: lstr*, CompareStringA, the Char* calls that step
// and convert whole UTF-8 sequences, wsprintfA, and the silent debug trace.
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "printf.h"

using namespace bsplatform;

namespace {
size_t Length(PCSTR s, int cch) { return cch < 0 ? strlen(s) : size_t(cch); }

bool IsSymbol(char32_t c) {
  return c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

// Reads the characters of a text one at a time: decoded code points, an invalid byte
// mapped above the Unicode range (so that it only equals itself), symbols left out when
// asked.
class CharReader {
 public:
  CharReader(std::string_view s, bool dropSymbols) : s_(s), dropSymbols_(dropSymbols) {}
  // The next character, false at the end.
  bool Next(char32_t &cp) {
    for (;;) {
      if (i_ >= s_.size()) return false;
      unsigned char b = static_cast<unsigned char>(s_[i_]);
      size_t len = 1;
      if (b < 0x80) {
        cp = b;
      } else {
        len = DecodeUtf8(s_.data() + i_, s_.size() - i_, cp);
        if (len == 0) {
          cp = 0x110000 + b;
          len = 1;
        }
      }
      i_ += len;
      if (dropSymbols_ && IsSymbol(cp)) continue;
      return true;
    }
  }

 private:
  std::string_view s_;
  bool dropSymbols_;
  size_t i_ = 0;
};

// Sorting as Win32's default comparison does it: letters compare without case first,
// and only texts that differ in case alone are ordered lower case before upper case.
// The texts are read in place, character by character, without copies; a beginning in
// ASCII is compared byte by byte.
int Compare(std::string_view a, std::string_view b, DWORD flags) {
  bool dropSymbols = flags & NORM_IGNORESYMBOLS;
  bool ignoreCase = flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE);
  int caseOrder = 0;  // the order by case at the first difference in case alone
  if (!dropSymbols) {
    if (a == b) return 0;
    size_t n = std::min(a.size(), b.size()), i = 0;
    for (; i < n; ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if ((x | y) & 0x80) break;
      if (x == y) continue;
      unsigned char lx = (x >= 'A' && x <= 'Z') ? x + 32 : x, ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
      if (lx != ly) return lx < ly ? -1 : 1;
      if (!caseOrder) caseOrder = x == lx ? -1 : 1;
    }
    a.remove_prefix(i);
    b.remove_prefix(i);
  }
  CharReader x(a, dropSymbols), y(b, dropSymbols);
  char32_t cx, cy;
  for (;;) {
    bool hx = x.Next(cx), hy = y.Next(cy);
    if (!hx || !hy) {
      if (hx != hy) return hx ? 1 : -1;
      break;
    }
    char32_t fx = ToLowerCp(cx), fy = ToLowerCp(cy);
    if (fx != fy) return fx < fy ? -1 : 1;
  }
  if (ignoreCase) return 0;
  if (caseOrder) return caseOrder;
  CharReader x2(a, dropSymbols), y2(b, dropSymbols);
  while (x2.Next(cx) && y2.Next(cy)) {
    if (cx != cy) {
      // Lower case first; two capitals of one letter (K and the Kelvin sign) by code point,
      // so that the order stays an order when the texts are swapped.
      bool xLower = ToLowerCp(cx) == cx, yLower = ToLowerCp(cy) == cy;
      if (xLower != yLower) return xLower ? -1 : 1;
      return cx < cy ? -1 : 1;
    }
  }
  return 0;
}

// The flags a comparison and a sort key accept (those that change nothing here included).
constexpr DWORD kComparisonFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS |
                                   LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC | NORM_IGNOREKANATYPE |
                                   NORM_IGNOREWIDTH | NORM_LINGUISTIC_CASING | SORT_STRINGSORT;

// A sort key of Compare's order: memcmp of two keys made with the same flags orders the
// texts as Compare does, and equal keys are equal texts. The key is the lower-case code
// points (three bytes each, every byte at least 2), the separator 1, then unless case is
// ignored a case mark per character (2 for a lower-case or caseless one, 3 and the code
// point for any other), and the terminating 0.
void AppendKeyCp(std::string &key, char32_t v) {
  key += char(2 + (v >> 14));
  key += char(2 + ((v >> 7) & 0x7F));
  key += char(2 + (v & 0x7F));
}

std::string SortKey(std::string_view s, DWORD flags) {
  bool dropSymbols = flags & NORM_IGNORESYMBOLS;
  bool ignoreCase = flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE);
  std::string key;
  key.reserve(s.size() * 3 + 2);
  CharReader r(s, dropSymbols);
  char32_t cp;
  while (r.Next(cp)) AppendKeyCp(key, ToLowerCp(cp));
  key += char(1);
  if (!ignoreCase) {
    CharReader r2(s, dropSymbols);
    while (r2.Next(cp)) {
      if (ToLowerCp(cp) == cp) {
        key += char(2);
      } else {
        key += char(3);
        AppendKeyCp(key, cp);
      }
    }
  }
  key += char(0);
  return key;
}

// Converts case in place where the converted character has the same encoded length.
void ConvertCase(char *s, size_t n, bool upper) {
  size_t i = 0;
  while (i < n) {
    char32_t cp;
    size_t len = DecodeUtf8(s + i, n - i, cp);
    if (len == 0) {
      ++i;
      continue;
    }
    char32_t to = upper ? ToUpperCp(cp) : ToLowerCp(cp);
    if (to != cp) {
      std::string enc;
      AppendUtf8(enc, to);
      if (enc.size() == len) memcpy(s + i, enc.data(), len);
    }
    i += len;
  }
}

class VaArgs : public kernel::ArgSource {
 public:
  explicit VaArgs(va_list ap) { va_copy(ap_, ap); }
  ~VaArgs() override { va_end(ap_); }
  long long Int32() override { return va_arg(ap_, int); }
  long long Int64() override { return va_arg(ap_, long long); }
  const void *Pointer() override { return va_arg(ap_, const void *); }

 private:
  va_list ap_;
};
}  // namespace

WINBASEAPI int WINAPI lstrlenA(LPCSTR lpString) { return lpString ? int(strlen(lpString)) : 0; }

WINBASEAPI LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
  if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
  return static_cast<LPSTR>(memmove(lpString1, lpString2, strlen(lpString2) + 1));
}

WINBASEAPI LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
  if (lpString1 == nullptr || lpString2 == nullptr || iMaxLength <= 0) return lpString1;
  size_t n = 0;
  while (n + 1 < size_t(iMaxLength) && lpString2[n]) ++n;
  // Never cut a character in two: back up to the start of a cut sequence.
  if (lpString2[n] != 0) {
    size_t k = n;
    while (k > 0 && (static_cast<unsigned char>(lpString2[k]) & 0xC0) == 0x80) --k;
    if (k < n) {
      char32_t cp;
      if (DecodeUtf8(lpString2 + k, strlen(lpString2 + k), cp) > n - k) n = k;
    }
  }
  memmove(lpString1, lpString2, n);
  lpString1[n] = 0;
  return lpString1;
}

WINBASEAPI LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
  if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
  return strcat(lpString1, lpString2);
}

WINBASEAPI int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, PCSTR lpString1, int cchCount1, PCSTR lpString2,
                                     int cchCount2) {
  (void)Locale;
  if (lpString1 == nullptr || lpString2 == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwCmpFlags & ~kComparisonFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  int r = Compare(std::string_view(lpString1, Length(lpString1, cchCount1)),
                  std::string_view(lpString2, Length(lpString2, cchCount2)), dwCmpFlags);
  return r < 0 ? CSTR_LESS_THAN : r > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

WINBASEAPI int WINAPI LCMapStringA(LCID Locale, DWORD dwMapFlags, LPCSTR lpSrcStr, int cchSrc, LPSTR lpDestStr,
                                   int cchDest) {
  (void)Locale;
  if (lpSrcStr == nullptr || cchSrc == 0 || cchDest < 0 || (cchDest > 0 && lpDestStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out;
  DWORD kind = dwMapFlags & (LCMAP_SORTKEY | LCMAP_LOWERCASE | LCMAP_UPPERCASE);
  if (kind == LCMAP_SORTKEY && !(dwMapFlags & ~(LCMAP_SORTKEY | kComparisonFlags))) {
    // The key is bytes; its length counts the terminating 0.
    out = SortKey(std::string_view(lpSrcStr, Length(lpSrcStr, cchSrc)), dwMapFlags);
  } else if ((kind == LCMAP_LOWERCASE || kind == LCMAP_UPPERCASE) && dwMapFlags == kind) {
    // The mapped text, its terminating NUL included when the source length counts it.
    size_t n = cchSrc < 0 ? strlen(lpSrcStr) + 1 : size_t(cchSrc);
    out.assign(lpSrcStr, n);
    ConvertCase(out.data(), out.size(), kind == LCMAP_UPPERCASE);
  } else {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (out.size() > size_t(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cchDest == 0) return int(out.size());
  if (out.size() > size_t(cchDest)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(lpDestStr, out.data(), out.size());
  return int(out.size());
}

WINBASEAPI int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) {
  return CompareStringA(LOCALE_USER_DEFAULT, 0, lpString1 ? lpString1 : "", -1, lpString2 ? lpString2 : "", -1) - 2;
}

WINBASEAPI int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, lpString1 ? lpString1 : "", -1,
                        lpString2 ? lpString2 : "", -1) -
         2;
}

WINUSERAPI LPSTR WINAPI CharNextA(LPCSTR lpsz) {
  if (lpsz == nullptr || *lpsz == 0) return const_cast<LPSTR>(lpsz);
  char32_t cp;
  size_t len = DecodeUtf8(lpsz, strnlen(lpsz, 4), cp);
  return const_cast<LPSTR>(lpsz + (len ? len : 1));
}

WINUSERAPI LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent) {
  if (lpszCurrent <= lpszStart) return const_cast<LPSTR>(lpszStart);
  const char *p = lpszCurrent - 1;
  while (p > lpszStart && lpszCurrent - p < 4 && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
  char32_t cp;
  if (DecodeUtf8(p, size_t(lpszCurrent - p), cp) == size_t(lpszCurrent - p)) return const_cast<LPSTR>(p);
  return const_cast<LPSTR>(lpszCurrent - 1);
}

WINUSERAPI LPSTR WINAPI CharUpperA(LPSTR lpsz) {
  if (IS_INTRESOURCE(lpsz)) {
    // A single character in the low word.
    char c = char(LOWORD(lpsz));
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<unsigned char>(c)));
  }
  ConvertCase(lpsz, strlen(lpsz), true);
  return lpsz;
}

WINUSERAPI LPSTR WINAPI CharLowerA(LPSTR lpsz) {
  if (IS_INTRESOURCE(lpsz)) {
    char c = char(LOWORD(lpsz));
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<unsigned char>(c)));
  }
  ConvertCase(lpsz, strlen(lpsz), false);
  return lpsz;
}

WINUSERAPI DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength) {
  if (lpsz) ConvertCase(lpsz, cchLength, true);
  return cchLength;
}

WINUSERAPI DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength) {
  if (lpsz) ConvertCase(lpsz, cchLength, false);
  return cchLength;
}

WINUSERAPI BOOL WINAPI IsCharAlphaA(CHAR ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
WINUSERAPI BOOL WINAPI IsCharAlphaNumericA(CHAR ch) { return IsCharAlphaA(ch) || (ch >= '0' && ch <= '9'); }
WINBASEAPI BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) {
  (void)TestChar;
  return FALSE;  // UTF-8 has no double-byte lead bytes
}

WINUSERAPI int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
  if (lpOut == nullptr || lpFmt == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  VaArgs args(arglist);
  std::string out;
  std::string_view f(lpFmt);
  for (size_t i = 0; i < f.size() && out.size() < 1024;) {
    if (f[i] != '%') {
      out += f[i++];
      continue;
    }
    ++i;
    if (i < f.size() && f[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    kernel::Conversion c;
    if (!kernel::ParseConversion(f, i, c)) break;
    kernel::FormatConversion(out, c, args);
  }
  // Win32 writes at most 1024 characters including the terminating NUL.
  if (out.size() > 1023) {
    size_t n = 1023;
    while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
    out.resize(n);
  }
  memcpy(lpOut, out.c_str(), out.size() + 1);
  return int(out.size());
}

WINUSERAPI int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
  va_list ap;
  va_start(ap, lpFmt);
  int n = wvsprintfA(lpOut, lpFmt, ap);
  va_end(ap);
  return n;
}

WINBASEAPI void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  (void)lpOutputString;  // the trace is silent
}
