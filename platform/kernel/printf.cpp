// The Win32 printf subset used by wsprintfA and FormatMessageA.
#include "printf.h"

#include <stdio.h>
#include <algorithm>
#include <string.h>

namespace bsplatform::kernel {

// Expects i just past the percent sign and moves it beyond the type character. It fails only when
// the text ends before a type; i has then still moved.
bool ParseConversion(std::string_view s, size_t &i, Conversion &c) {
  c = Conversion{};
  while (i < s.size() && strchr("-0# +", s[i])) c.flags += s[i++];
  if (i < s.size() && s[i] == '*') {
    // -2 marks a "*", whose value FormatConversion takes from the arguments.
    c.width = -2;
    ++i;
  } else if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // The limit is checked before each digit, so the value cannot exceed 999999 and int cannot
    // overflow.
    c.width = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && c.width < 100000) c.width = c.width * 10 + (s[i++] - '0');
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    // A dot with no digits means precision 0, which differs from no precision: "%.s" prints
    // nothing.
    c.precision = 0;
    if (i < s.size() && s[i] == '*') {
      c.precision = -2;
      ++i;
    } else {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9' && c.precision < 100000)
        c.precision = c.precision * 10 + (s[i++] - '0');
    }
  }
  // Longer prefixes are tested first, or "I64" would be read as "I" and "ll" as "l". Here 'L'
  // means 64 bits and 'l' means 32, as a Win32 long is 32 bits wide.
  if (s.substr(i, 3) == "I64") {
    c.size = 'L';
    i += 3;
  } else if (s.substr(i, 3) == "I32") {
    c.size = 'l';
    i += 3;
  } else if (s.substr(i, 2) == "ll") {
    c.size = 'L';
    i += 2;
  } else if (i < s.size() && s[i] == 'I') {
    c.size = 'P';
    ++i;
  } else if (i < s.size() && (s[i] == 'h' || s[i] == 'l' || s[i] == 'w')) {
    c.size = s[i] == 'w' ? 'l' : s[i];
    ++i;
  }
  if (i >= s.size()) return false;
  c.type = s[i++];
  return true;
}

namespace {
size_t Utf8Chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

// Cuts s to at most max characters without splitting a sequence.
std::string_view LimitChars(std::string_view s, size_t max) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cutting at the first byte of the character after the limit keeps the continuation bytes of
      // the last one kept.
      if (chars == max) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

// Width counts characters, not bytes. Zeros are used only on the left; with '-' the fill is
// spaces, since trailing zeros would change a number.
void Pad(std::string &out, std::string_view text, const Conversion &c) {
  size_t len = Utf8Chars(text);
  size_t width = c.width > 0 ? size_t(c.width) : 0;
  bool left = c.flags.find('-') != std::string::npos;
  if (!left && len < width) out.append(width - len, c.flags.find('0') != std::string::npos ? '0' : ' ');
  out.append(text);
  if (left && len < width) out.append(width - len, ' ');
}
}  // namespace

void FormatConversion(std::string &out, Conversion c, ArgSource &args) {
  // The order matters: width, precision and value are taken from args one after another, as the
  // caller passed them.
  if (c.width == -2) {
    long long w = args.Int32();
    if (w < 0) {
      // A negative width means left-justified: -8 acts as "-" with width 8. The wider type lets
      // even the lowest 32-bit value be negated.
      c.flags += '-';
      w = -w;
    }
    c.width = int(w > 100000 ? 100000 : w);
  }
  if (c.precision == -2) {
    long long p = args.Int32();
    // A negative precision counts as none given.
    c.precision = p < 0 ? -1 : int(p > 100000 ? 100000 : p);
  }
  switch (c.type) {
    case 'c':
    case 'C': {
      bool wide = c.type == 'C' ? c.size != 'h' : c.size == 'l';
      long long v = args.Int32();
      std::string ch;
      if (wide)
        AppendUtf8(ch, char32_t(char16_t(v)));
      else
        ch = char(v);
      Conversion noZero = c;
      noZero.flags.erase(std::remove(noZero.flags.begin(), noZero.flags.end(), '0'), noZero.flags.end());
      Pad(out, ch, noZero);
      return;
    }
    case 's':
    case 'S': {
      // 'S' is wide unless marked h, 's' is narrow unless marked l or w.
      bool wide = c.type == 'S' ? c.size != 'h' : c.size == 'l';
      const void *p = args.Pointer();
      std::string text;
      if (p == nullptr)
        text = "(null)";
      else if (wide)
        text = Utf16ToUtf8(std::u16string_view(static_cast<const char16_t *>(p)));
      else
        text = static_cast<const char *>(p);
      std::string_view v(text);
      // Applied after conversion to UTF-8, so it limits characters; the source string must be
      // terminated even when a precision is given.
      if (c.precision >= 0) v = LimitChars(v, size_t(c.precision));
      Conversion noZero = c;
      noZero.flags.erase(std::remove(noZero.flags.begin(), noZero.flags.end(), '0'), noZero.flags.end());
      Pad(out, v, noZero);
      return;
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'p': {
      // The conversion is rebuilt for snprintf with every integer widened to long long: "%08lX"
      // becomes "%08llX".
      std::string format = "%" + c.flags;
      if (c.width >= 0) format += std::to_string(c.width);
      if (c.precision >= 0) format += "." + std::to_string(c.precision);
      char t = c.type == 'i' ? 'd' : c.type;
      char buf[128];
      if (c.type == 'p') {
        unsigned long long v = (unsigned long long)(uintptr_t)args.Pointer();
        // Pointers ignore flags and width: on a 64-bit build they are 16 upper-case digits.
        snprintf(buf, sizeof buf, "%0*llX", int(sizeof(void *) * 2), v);
        out += buf;
        return;
      }
      format += "ll";
      format += t;
      long long v;
      bool isSigned = t == 'd';
      if (c.size == 'L' || c.size == 'P') {
        v = args.Int64();
      } else {
        long long raw = args.Int32();
        // Narrowing comes before widening, so 0xFFFF prints as -1 with %hd and as 65535 with %hu.
        // Likewise below, -1 with %x gives eight f's, not sixteen.
        if (c.size == 'h')
          v = isSigned ? (long long)(int16_t)raw : (long long)(uint16_t)raw;
        else
          v = isSigned ? (long long)(int32_t)raw : (long long)(uint32_t)raw;
      }
      int n = snprintf(buf, sizeof buf, format.c_str(), v);
      // snprintf returns the full length even when it had to cut, so at most the 127 characters
      // really stored are appended.
      if (n >= 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
      return;
    }
    default:
      out += c.type;  // not a conversion: the character itself
      return;
  }
}

}  // namespace bsplatform::kernel
