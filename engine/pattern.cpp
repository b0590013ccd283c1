// DOS wildcard matching over UTF-8 text, case-insensitive.
#include "engine/pattern.h"

#include <cstdint>

#include "engine/names.h"

namespace dz {

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;           // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                                     // Latin Extended-A
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;         // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                        // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

namespace {

// Decodes UTF-8 into folded code points; a byte that starts no valid sequence stands
// for itself (names are validated elsewhere; matching must never fail on them).
std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    char32_t c = b;
    size_t n = 1;
    if (b >= 0xC2 && b <= 0xF4) {
      size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (i + need <= s.size()) {
        char32_t v = b & (0xFF >> (need + 1));
        bool ok = true;
        for (size_t k = 1; k < need; k++) {
          uint8_t t = uint8_t(s[i + k]);
          if ((t & 0xC0) != 0x80) { ok = false; break; }
          v = (v << 6) | (t & 0x3F);
        }
        if (ok) { c = v; n = need; }
      }
    }
    out.push_back(FoldCase(c));
    i += n;
  }
  return out;
}

// Classic single-backtrack wildcard match; `*` does not cross '/' unless crossLevels.
// Without crossing, a star that would have to swallow a '/' ends the attempt: an
// earlier star cannot swallow it either.
bool Match(const std::u32string &p, const std::u32string &t, bool crossLevels) {
  size_t pi = 0, ti = 0, starP = std::u32string::npos, starT = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      starP = pi++;
      starT = ti;
    } else if (pi < p.size() && (p[pi] == t[ti] || (p[pi] == U'?' && t[ti] != U'/'))) {
      pi++;
      ti++;
    } else if (starP != std::u32string::npos && (crossLevels || t[starT] != U'/')) {
      pi = starP + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') pi++;
  return pi == p.size();
}

bool MatchDos(std::string_view pattern, std::string_view text, bool crossLevels) {
  std::u32string p = Decode(pattern), t = Decode(text);
  if (Match(p, t, crossLevels)) return true;
  // "name.*" also matches "name": the DOS view of a missing extension.
  if (p.size() >= 2 && p[p.size() - 2] == U'.' && p.back() == U'*') {
    size_t lastSep = t.rfind(U'/');
    size_t from = lastSep == std::u32string::npos ? 0 : lastSep + 1;
    if (t.find(U'.', from) == std::u32string::npos)
      return Match(p.substr(0, p.size() - 2), t, crossLevels);
  }
  return false;
}

} // namespace

std::vector<SpecItem> SplitFileSpecItems(const char *filespec) {
  std::vector<SpecItem> out;
  if (!filespec) return out;
  std::string cur;
  bool quoted = false, any = false, wasQuoted = false;
  auto flush = [&]() {
    if (any) {
      for (char &c : cur)
        if (c == '\\') c = '/';
      // A pattern typed as "./docs/*" or "/docs/*" means the archive's docs folder; a quoted
      // name is a member's own path, which may begin with "./" levels (bsdtar writes them),
      // and is settled against the members (SettleQuotedItems).
      size_t start = 0;
      while (true) {
        if (cur.compare(start, 2, "./") == 0) start += 2;
        else if (start < cur.size() && cur[start] == '/') start += 1;
        else break;
      }
      std::string bare = cur.substr(start);
      if (!wasQuoted) cur = bare;
      if (!cur.empty()) out.push_back(SpecItem{cur, wasQuoted, std::move(bare)});
    }
    cur.clear();
    any = wasQuoted = false;
  };
  for (const char *p = filespec; *p; p++) {
    const char c = *p;
    if (c == '"') {
      quoted = !quoted;
      any = wasQuoted = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      flush();
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  flush();
  return out;
}

void SettleQuotedItems(std::vector<SpecItem> &items, const std::function<bool(const SpecItem &)> &selectsAny) {
  for (SpecItem &item : items) {
    if (!item.literal || item.bare == item.text || item.bare.empty() || item.bare == "*") continue;
    if (!selectsAny(item)) item.text = item.bare;
  }
}

std::vector<std::string> SplitFileSpec(const char *filespec) {
  std::vector<std::string> out;
  for (SpecItem &item : SplitFileSpecItems(filespec)) out.push_back(std::move(item.text));
  return out;
}

bool LiteralSelects(std::string_view literal, std::string_view memberPath, bool exactFile) {
  // A folder entry without its one trailing "/": the entry of an unnamed level keeps the rest
  // ("a//" is "a/", "/" is "").
  std::string_view path = memberPath;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  bool below = false;
  if (literal.size() >= 2 && literal.substr(literal.size() - 2) == "/*") {
    // Exactly the folder named before "/*": "a/" of "a//*" is the unnamed level below a,
    // and "" of "/*" the unnamed one at the top.
    literal.remove_suffix(2);
    below = true;
  } else if (!literal.empty() && literal.back() == '/') {
    below = true;
    while (!literal.empty() && literal.back() == '/') literal.remove_suffix(1);
    if (literal.empty()) return false;  // "/" names no member
  }
  if (path.empty() && !(below && literal.empty())) return false;
  if (exactFile && !below) return memberPath == literal;
  const std::string name = FoldName(literal), folded = FoldName(path);
  // A folder's name selects its own entry ("x/"), never a file of that name ("x").
  if (folded == name) return !below || path.size() < memberPath.size();
  return below && folded.size() > name.size() && folded.compare(0, name.size(), name) == 0 &&
         folded[name.size()] == '/';
}

std::string_view MatchPath(std::string_view name, bool isFolder, std::string &scratch) {
  const bool slashAdded = isFolder && !name.empty() && name.back() != '/';
  if (!slashAdded && name.find('\\') == std::string_view::npos) return name;
  scratch.assign(name);
  for (char &ch : scratch)
    if (ch == '\\') ch = '/';
  if (slashAdded && scratch.back() != '/') scratch += '/';
  return scratch;
}

bool ItemSelects(const SpecItem &item, std::string_view memberPath, bool recurse) {
  return item.literal ? LiteralSelects(item.text, memberPath) : PatternSelects(item.text, memberPath, recurse);
}

bool AnyItemSelects(const std::vector<SpecItem> &items, std::string_view memberPath, bool recurse) {
  for (const SpecItem &item : items)
    if (ItemSelects(item, memberPath, recurse)) return true;
  return false;
}

bool ItemDeletes(const SpecItem &item, std::string_view memberPath, bool exactFile) {
  if (item.literal) return LiteralSelects(item.text, memberPath, exactFile);
  const std::string_view bare =
      (!memberPath.empty() && memberPath.back() == '/') ? memberPath.substr(0, memberPath.size() - 1) : memberPath;
  return WildcardMatch(item.text, memberPath, true) ||
         (bare.size() != memberPath.size() && WildcardMatch(item.text, bare, true));
}

std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    const uint8_t b = uint8_t(name[i]);
    size_t need = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (need == 0 || i + need > name.size() || !IsValidUtf8(name.substr(i, need))) {
      out.push_back(char(b));
      i++;
      continue;
    }
    char32_t cp = need == 1 ? b : char32_t(b & (0xFF >> (need + 1)));
    for (size_t k = 1; k < need; k++) cp = (cp << 6) | (uint8_t(name[i + k]) & 0x3F);
    AppendUtf8(out, FoldCase(cp));
    i += need;
  }
  return out;
}

bool WildcardMatch(std::string_view pattern, std::string_view text, bool crossLevels) {
  return MatchDos(pattern, text, crossLevels);
}

bool PatternSelects(std::string_view pattern, std::string_view memberPath, bool recurse) {
  std::string_view path = memberPath;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return false;
  // "dir/" names the folder and what is in it.
  if (!pattern.empty() && pattern.back() == '/') {
    std::string_view dir = pattern.substr(0, pattern.size() - 1);
    if (MatchDos(dir, path, false)) return true;
    std::string below(dir);
    below += "/*";
    return MatchDos(below, path, recurse);
  }
  if (recurse && pattern.find('/') == std::string_view::npos) {
    size_t sep = path.rfind('/');
    return MatchDos(pattern, sep == std::string_view::npos ? path : path.substr(sep + 1), false);
  }
  return MatchDos(pattern, path, recurse);
}

bool AnyPatternSelects(const std::vector<std::string> &patterns, std::string_view memberPath,
                       bool recurse) {
  for (const std::string &p : patterns)
    if (PatternSelects(p, memberPath, recurse)) return true;
  return false;
}

} // namespace dz
