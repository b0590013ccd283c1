// Name decoding and member path checks.
#include "engine/names.h"

#include "engine/crc32.h"
#include "engine/format.h"

namespace dz {

namespace {

// Turns the raw bytes of a member's name into UTF-8 text and splits a path into its levels.
// DecodeName takes the first source that applies: the UTF-8 flag, a matching Unicode Path extra
// field, plain ASCII, valid UTF-8 from a Unix or OS X host, and last code page 437 through this
// table, indexed by the byte minus 0x80. SplitMemberPath works on its own and refuses absolute,
// drive and climbing paths. Problems come back as enum values, which the two text functions turn
// into messages; nothing is kept between calls.
constexpr char16_t kCp437High[128] = {
    0xc7, 0xfc, 0xe9, 0xe2, 0xe4, 0xe0, 0xe5, 0xe7, 0xea, 0xeb, 0xe8, 0xef, 0xee, 0xec, 0xc4, 0xc5,
    0xc9, 0xe6, 0xc6, 0xf4, 0xf6, 0xf2, 0xfb, 0xf9, 0xff, 0xd6, 0xdc, 0xa2, 0xa3, 0xa5, 0x20a7, 0x192,
    0xe1, 0xed, 0xf3, 0xfa, 0xf1, 0xd1, 0xaa, 0xba, 0xbf, 0x2310, 0xac, 0xbd, 0xbc, 0xa1, 0xab, 0xbb,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255d, 0x255c, 0x255b, 0x2510, 0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x3b1, 0xdf, 0x393, 0x3c0, 0x3a3, 0x3c3, 0xb5, 0x3c4, 0x3a6, 0x398, 0x3a9, 0x3b4, 0x221e, 0x3c6,
    0x3b5, 0x2229, 0x2261, 0xb1, 0x2265, 0x2264, 0x2320, 0x2321, 0xf7, 0x2248, 0xb0, 0x2219, 0xb7,
    0x221a, 0x207f, 0xb2, 0x25a0, 0xa0};

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceAt(std::string_view s, size_t i) {
  uint8_t b = uint8_t(s[i]);
  if (b < 0x80) return 1;
  size_t need;
  char32_t cp;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0xF5 and up would pass U+10FFFF,
  // so they return 0, as does a stray continuation byte.
  if (b >= 0xC2 && b <= 0xDF) { need = 2; cp = b & 0x1F; }
  else if (b >= 0xE0 && b <= 0xEF) { need = 3; cp = b & 0x0F; }
  else if (b >= 0xF0 && b <= 0xF4) { need = 4; cp = b & 0x07; }
  else return 0;
  if (i + need > s.size()) return 0;
  for (size_t k = 1; k < need; k++) {
    uint8_t t = uint8_t(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  // Refuses overlong forms and surrogates: E0 80 AF yields 0x2F, below 0x800, and ED A0 80 yields
  // 0xD800. Two-byte forms need no check, since lead 0xC2 already gives at least 0x80.
  if ((need == 3 && cp < 0x800) || (need == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return need;
}

// The text with every NUL and invalid UTF-8 sequence shown as U+FFFD.
std::string Printable(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // NUL is valid one-byte UTF-8, so it has to be singled out here.
    size_t n = s[i] == '\0' ? 0 : Utf8SequenceAt(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is passed over, so a good character after a broken sequence survives: E2 82
      // 41 becomes two U+FFFD and "A".
      i++;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool HasNonAscii(std::string_view s) {
  for (char c : s)
    if (uint8_t(c) >= 0x80) return true;
  return false;
}

} // namespace

// Checks nothing: the caller must pass a valid code point. For example, 0x20A7 becomes E2 82 A7.
void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8SequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Cp437ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (char c : s) {
    uint8_t b = uint8_t(c);
    if (b < 0x80) out.push_back(c);
    else AppendUtf8(out, kCp437High[b - 0x80]);
  }
  return out;
}

DecodedName DecodeName(std::string_view raw, uint16_t flags, uint8_t hostSystem,
                       const uint8_t *extra, size_t extraLen) {
  DecodedName d;
  if (raw.empty()) {
    d.problem = NameProblem::Empty;
    return d;
  }
  // Comes before every source, because the UTF-8 check alone would let a NUL through.
  if (raw.find('\0') != std::string_view::npos) {
    d.problem = NameProblem::Nul;
    d.display = Printable(raw);
    return d;
  }
  // The flag settles it: bad UTF-8 is reported, with no fallback to the extra field or code page
  // 437.
  if (flags & kFlagUtf8) {
    if (!IsValidUtf8(raw)) {
      d.problem = NameProblem::BadUtf8;
      d.display = Printable(raw);
    } else {
      d.display.assign(raw);
    }
    return d;
  }
  // Unicode Path extra field: trusted only when it describes this very name.
  size_t pos = 0;
  while (extra && extraLen && pos + kExtraHeader <= extraLen) {
    uint16_t id = Get16(extra + pos);
    uint16_t len = Get16(extra + pos + 2);
    // A record claiming more bytes than remain ends the walk, and the raw name is decoded by the
    // rules below.
    if (pos + kExtraHeader + len > extraLen) break;
    const uint8_t *data = extra + pos + kExtraHeader;
    // The data is a version byte, the CRC-32 of the raw name and then the text, hence at least 5
    // bytes. A name changed without updating the field fails the CRC.
    if (id == kExtraUnicodePath && len >= 5 && data[0] == 1 &&
        Get32(data + 1) == Crc32(0, raw.data(), raw.size())) {
      std::string_view text(reinterpret_cast<const char *>(data + 5), len - 5);
      if (!text.empty() && text.find('\0') == std::string_view::npos && IsValidUtf8(text)) {
        d.display.assign(text);
        return d;
      }
    }
    pos += kExtraHeader + len;
  }
  if (!HasNonAscii(raw)) {
    d.display.assign(raw);
    return d;
  }
  if ((hostSystem == kHostUnix || hostSystem == kHostOsx) && IsValidUtf8(raw)) {
    d.display.assign(raw);
    return d;
  }
  // Cannot fail, as every byte has a mapping.
  d.display = Cp437ToUtf8(raw);
  return d;
}

// Both slashes separate on every platform. With any result but None, levels is left empty.
PathProblem SplitMemberPath(std::string_view path, std::vector<std::string> &levels) {
  levels.clear();
  if (path.empty()) return PathProblem::Empty;
  if (path[0] == '/' || path[0] == '\\') return PathProblem::Absolute;
  // "C:name" is refused too, with no slash needed.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return PathProblem::Drive;
  size_t start = 0;
  // start may equal the size after a trailing slash, which gives one empty level that is dropped:
  // "a//./b/" yields "a" and "b".
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view level = path.substr(start, end - start);
    // Refused rather than resolved, even where it would stay inside, as in "a/../b".
    if (level == "..") {
      levels.clear();
      return PathProblem::Climbs;
    }
    if (!level.empty() && level != ".") levels.emplace_back(level);
    start = end + 1;
  }
  // A path of nothing but dots and slashes, such as "./.", ends up here as Empty.
  return levels.empty() ? PathProblem::Empty : PathProblem::None;
}

const char *PathProblemText(PathProblem p) {
  switch (p) {
  case PathProblem::Absolute: return "absolute path";
  case PathProblem::Drive: return "drive letter in the path";
  case PathProblem::Climbs: return "path climbs out with \"..\"";
  case PathProblem::Empty: return "empty path";
  default: return "";
  }
}

const char *NameProblemText(NameProblem p) {
  switch (p) {
  case NameProblem::Nul: return "NUL character inside the name";
  case NameProblem::BadUtf8: return "name marked UTF-8 is not valid UTF-8";
  case NameProblem::Empty: return "empty name";
  default: return "";
  }
}

} // namespace dz
