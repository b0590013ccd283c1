// UTF-8 helpers: decoding, simple Unicode case mapping, case-insensitive comparison and
// the Win32 file-name wildcard match.
#include <string.h>

#include <cstdint>
#include <string>

#include "bsplatform/kernel.h"

namespace bsplatform {

// Converts text between UTF-8, UTF-16 and code points, and builds caseless comparison and wildcard
// matching on the same decoder. DecodeUtf8 returns the length of the sequence, or 0 both for empty
// input and for an invalid sequence, so its callers test for the end first. Next and Utf8ToUtf16
// turn a 0 into a one-byte step, which keeps their loops moving through malformed text.
// Comparison, folding and matching all pass characters through Fold, so they agree on which
// characters are equal.
size_t DecodeUtf8(const char *s, size_t n, char32_t &cp) {
  const auto *p = reinterpret_cast<const unsigned char *>(s);
  if (n == 0) {
    cp = 0;
    return 0;
  }
  unsigned char b = p[0];
  // An invalid sequence leaves this raw lead byte in cp, so only the return value tells success
  // from failure.
  cp = b;
  if (b < 0x80) return 1;
  size_t len;
  char32_t v;
  char32_t min;
  // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none of
  // them is taken as a lead.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, v = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, v = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, v = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 assembles to 0, below 0x800. F4 90 80 80 passes
  // the lead test but gives 0x110000 and fails here.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}

// Does not validate: cp must be at most 0x10FFFF and no surrogate for the output to be well
// formed. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

char32_t ToLowerCp(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // The letterlike symbols that are capital letters: Ohm, Kelvin and Angstrom signs.
  if (c == 0x2126) return 0x3C9;
  if (c == 0x212A) return 'k';
  if (c == 0x212B) return 0xE5;
  // Latin-1 Supplement
  if ((c >= 0xC0 && c <= 0xDE) && c != 0xD7) return c + 32;
  // Latin Extended-A
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    // In these two runs the capitals are odd, the reverse of the rest of the block: 0x139 goes to
    // 0x13A, but 0x100 to 0x101.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    // 0x138 is even, so without this exit the parity rule would turn it into 0x139, itself a
    // capital.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : c + 1;
  }
  // Greek
  if (c >= 0x370 && c <= 0x3FF) {
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x3D8 && c <= 0x3EF) return (c & 1) ? c : c + 1;
    return c;
  }
  // Cyrillic
  if (c >= 0x400 && c <= 0x52F) {
    if (c <= 0x40F) return c + 80;
    if (c <= 0x42F) return c + 32;
    if (c <= 0x45F) return c;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
      return (c & 1) ? c : c + 1;
    if (c == 0x4C0) return 0x4CF;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
    return c;
  }
  return c;
}

// Not an exact inverse of ToLowerCp: 0x131, 0x17F and 0x3C2 go to capitals whose lower case is a
// different character.
char32_t ToUpperCp(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if ((c >= 0xE0 && c <= 0xFE) && c != 0xF7) return c - 32;
  // Subtracting 32 would give 0xDF, a small letter; the capital lies in the next block.
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x178) return c;
    return (c & 1) ? c - 1 : c;
  }
  if (c >= 0x370 && c <= 0x3FF) {
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 63;
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3CB) return c - 32;
    if (c >= 0x3D8 && c <= 0x3EF) return (c & 1) ? c - 1 : c;
    return c;
  }
  if (c >= 0x400 && c <= 0x52F) {
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c < 0x460) return c;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
      return (c & 1) ? c - 1 : c;
    if (c == 0x4CF) return 0x4C0;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c : c - 1;
    return c;
  }
  return c;
}

namespace {
// Case folding for comparison: lower case, with the final sigma and the long s folded to
// their ordinary forms.
char32_t Fold(char32_t c) {
  c = ToLowerCp(c);
  // ToLowerCp leaves both small sigmas alone, so this step is what makes 0x3A3, 0x3C3 and 0x3C2
  // compare equal.
  if (c == 0x3C2) return 0x3C3;
  if (c == 0x17F) return 's';
  return c;
}

// Reads the next character of s at i: a decoded code point, or an invalid byte mapped
// above the Unicode range so that it only equals itself.
char32_t Next(std::string_view s, size_t &i) {
  // Needs i < s.size(): at the end DecodeUtf8 returns 0 too, and the fallback would then read s[i]
  // beyond the view.
  char32_t cp;
  size_t len = DecodeUtf8(s.data() + i, s.size() - i, cp);
  if (len == 0) {
    cp = 0x110000 + static_cast<unsigned char>(s[i]);
    len = 1;
  }
  i += len;
  return cp;
}
}  // namespace

// Orders by folded code point, not by any language's rules; when one string is a prefix of the
// other, the shorter comes first. Invalid bytes sort after all valid characters.
int CompareNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = Fold(Next(a, i));
    char32_t cb = Fold(Next(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp = Next(s, i);
    if (cp >= 0x110000)
      out.append(s.substr(start, i - start));
    else
      AppendUtf8(out, Fold(cp));
  }
  return out;
}

namespace {
// pi and ni are byte offsets that always rest on character starts. A star tries the remaining
// pattern at each later position: for "a*c" against "abc" it fails at 1 and matches at 2.
bool MatchFrom(std::string_view p, size_t pi, std::string_view n, size_t ni) {
  while (pi < p.size()) {
    if (p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      for (size_t k = ni; k <= n.size();) {
        if (MatchFrom(p, pi, n, k)) return true;
        // The empty remainder has to be tried as well, but Next must not be called there, so the
        // loop ends between the two.
        if (k == n.size()) break;
        Next(n, k);
      }
      return false;
    }
    if (ni >= n.size()) return false;
    if (p[pi] == '?') {
      ++pi;
      // A question mark takes one decoded character, however many bytes it has.
      Next(n, ni);
      continue;
    }
    char32_t cp = Fold(Next(p, pi));
    char32_t cn = Fold(Next(n, ni));
    if (cp != cn) return false;
  }
  return ni == n.size();
}
}  // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  // Matched literally, "*.*" would demand a dot, so it is accepted up front for names without one.
  if (pattern == "*.*" || pattern == "*") return true;
  if (MatchFrom(pattern, 0, name, 0)) return true;
  // "name.*" also matches "name" without an extension, as on Win32.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      MatchFrom(pattern.substr(0, pattern.size() - 2), 0, name, 0))
    return true;
  // A trailing "." stands for "no extension": "*." matches names without a dot.
  if (!pattern.empty() && pattern.back() == '.' && name.find('.') == std::string_view::npos &&
      MatchFrom(pattern.substr(0, pattern.size() - 1), 0, name, 0))
    return true;
  return false;
}

void AppendUtf16(std::u16string &out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    // U+1F600 less 0x10000 is 0xF600: the upper ten bits give D83D, the lower ten DE00.
    out += char16_t(0xD800 + (cp >> 10));
    out += char16_t(0xDC00 + (cp & 0x3FF));
  } else {
    out += char16_t(cp);
  }
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t len = DecodeUtf8(s.data() + i, s.size() - i, cp);
    if (len == 0) {
      // Decoding resumes at the very next byte, so a truncated E2 82 yields two replacement
      // characters.
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    AppendUtf16(out, cp);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate is joined only with a low one directly after it; a lone half becomes
    // U+FFFD, so AppendUtf8 never receives a surrogate.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

void BlankControls(std::string &text, std::string_view keep) {
  // Plain ASCII text has no byte below 0x20 nor at or above 0x7F: eight bytes at a time are
  // first tested for any such byte.
  const uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  char *p = text.data();
  const size_t n = text.size();
  auto blank = [&](size_t k) {
    const unsigned char b = static_cast<unsigned char>(p[k]);
    if ((b < 0x20 || b == 0x7F) && keep.find(static_cast<char>(b)) == std::string_view::npos) {
      p[k] = ' ';
    } else if (b == 0xC2 && k + 1 < n && static_cast<unsigned char>(p[k + 1]) >= 0x80 &&
               static_cast<unsigned char>(p[k + 1]) <= 0x9F) {
      p[k] = ' ';  // a C1 control, two bytes: two blanks keep the length
      p[k + 1] = ' ';
    }
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    // A byte below 0x20 (the borrow test), one with its high bit set, or 0x7F (which adding
    // one turns into 0x80; a carry out of 0xFF comes only where a high bit is set already).
    if ((((w - kOnes * 0x20) & ~w) | w | (w + kOnes)) & kHighs) {
      for (size_t k = i; k < i + 8; k++) blank(k);
    }
  }
  for (; i < n; i++) blank(i);
}

}  // namespace bsplatform
