// SHGetFileInfoA over the freedesktop shared-mime-info database: type names are the
// comment of the file's MIME type (globs2 decides the type), a folder has the folder
// type's comment, and an extension the database does not know gives the Win32 form
// "XYZ File". Icons are indexes of one system icon list, in which entry 3 is the closed
// folder as in the Win32 list.
//
// The globs are indexed once, as shared-mime-info suggests: literal
// names and "*.ext" patterns in hash tables (by the exact or the folded text), the few
// other patterns kept in weight order and tried only while they can still win. What the
// "*.ext" patterns say about a name depends only on its text from the first dot on, so
// that answer is remembered per extension for the life of the process. A name's type is
// the best matching glob: a literal name before any pattern, then the highest weight, then
// the longest pattern, then the first in the database.
#include "platform/shell/shellint.h"

#include <fnmatch.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "bsplatform/kernel.h"
#include "bsplatform/shell.h"

namespace bsshell {
namespace {

struct Glob {
  int weight;
  std::string type;
  std::string pattern;  // lower-cased unless case-sensitive
  bool caseSensitive;
  bool literal;
  size_t order;  // position in the database, for ties
  // For the other patterns: whether the pattern holds constructs the own matcher leaves
  // to fnmatch (character classes, collating symbols, equivalence classes), and the plain
  // text it begins and ends with, which a name must begin and end with to match.
  bool needsFnmatch = false;
  std::string head, tail;
  // Two more tests a name must pass, made from the pattern once: the longest plain text
  // between its wildcards, which every match holds somewhere, and the bytes a match can
  // end with (all of them unless the pattern ends with a bracket expression).
  std::string needle;
  bool anyLast = true;
  uint64_t lastBytes[4] = {};
  // The type's comment, once looked up (an entry of MimeDatabase::comments).
  mutable const std::string *comment = nullptr;
};

// Whether glob a is a better answer than glob b (both matched; b may be none).
bool Better(const Glob *a, const Glob *b) {
  if (!b) return true;
  if (a->literal != b->literal) return a->literal;
  if (a->weight != b->weight) return a->weight > b->weight;
  if (a->pattern.size() != b->pattern.size()) return a->pattern.size() > b->pattern.size();
  return a->order < b->order;
}

typedef std::unordered_map<std::string, std::vector<const Glob *>> GlobTable;

struct MimeDatabase {
  std::vector<std::string> dirs;  // ".../mime", most important first
  std::vector<Glob> globs;
  std::map<std::string, std::string> genericIcons;
  std::map<std::string, std::string> comments;  // cache
  // The index over globs (built once all are loaded).
  GlobTable literalsExact, literalsFolded;  // by the whole name
  GlobTable suffixesExact, suffixesFolded;  // "*.ext" by ".ext"
  std::vector<const Glob *> others;         // every other pattern, highest weight first
  // Bit n: a literal name of n bytes exists (bit 63: of 63 bytes or more), so that most
  // names need no look-up in the literal tables.
  uint64_t literalLengths = 0;
  // The best "*.ext" glob (or none) for a name's text from its first dot on.
  std::unordered_map<std::string, const Glob *> bySuffix;
  // The best glob (or none) for a whole name, for names met again (README, Makefile,
  // index.html in every folder of a tree); bounded like bySuffix.
  std::unordered_map<std::string, const Glob *> byName;
};

std::vector<std::string> MimeDirs() {
  std::vector<std::string> dirs;
  const char *home = getenv("XDG_DATA_HOME");
  const char *user = getenv("HOME");
  if (home && *home) dirs.push_back(std::string(home) + "/mime");
  else if (user && *user) dirs.push_back(std::string(user) + "/.local/share/mime");
  const char *data = getenv("XDG_DATA_DIRS");
  std::string list = data && *data ? data : "/usr/local/share:/usr/share";
  for (size_t i = 0; i <= list.size();) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    if (j > i) dirs.push_back(list.substr(i, j - i) + "/mime");
    i = j + 1;
  }
  return dirs;
}

void LoadGlobs(MimeDatabase &db, const std::string &dir) {
  std::ifstream in(dir + "/globs2");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    for (size_t i = 0; i <= line.size();) {
      size_t j = line.find(':', i);
      if (j == std::string::npos) j = line.size();
      f.push_back(line.substr(i, j - i));
      i = j + 1;
    }
    if (f.size() < 3 || f[2].empty() || f[2] == "__NOGLOBS__") continue;
    Glob g;
    g.weight = std::atoi(f[0].c_str());
    g.type = f[1];
    g.caseSensitive = f.size() > 3 && f[3].find("cs") != std::string::npos;
    g.pattern = g.caseSensitive ? f[2] : bsplatform::FoldCase(f[2]);
    g.literal = g.pattern.find_first_of("*?[") == std::string::npos;
    g.order = db.globs.size();
    g.needsFnmatch = g.pattern.find("[:") != std::string::npos || g.pattern.find("[=") != std::string::npos ||
                     g.pattern.find("[.") != std::string::npos;
    size_t headEnd = g.pattern.find_first_of("*?[\\");
    g.head = g.pattern.substr(0, headEnd);
    size_t tailStart = g.pattern.find_last_of("*?[]\\");
    g.tail = tailStart == std::string::npos ? g.pattern : g.pattern.substr(tailStart + 1);
    db.globs.push_back(std::move(g));
  }
}

// "*.ext" with no other special character: a pattern that a suffix table answers.
bool IsSuffixPattern(const std::string &pattern) {
  return pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.' &&
         pattern.find_first_of("*?[\\", 1) == std::string::npos;
}

void DescribeOtherPattern(Glob &g);

void IndexGlobs(MimeDatabase &db) {
  for (Glob &g : db.globs)
    if (!g.literal && !IsSuffixPattern(g.pattern)) DescribeOtherPattern(g);
  for (const Glob &g : db.globs) {
    if (g.literal) {
      (g.caseSensitive ? db.literalsExact : db.literalsFolded)[g.pattern].push_back(&g);
      db.literalLengths |= uint64_t(1) << std::min<size_t>(g.pattern.size(), 63);
    } else if (IsSuffixPattern(g.pattern)) {
      (g.caseSensitive ? db.suffixesExact : db.suffixesFolded)[g.pattern.substr(1)].push_back(&g);
    } else {
      db.others.push_back(&g);
    }
  }
  std::stable_sort(db.others.begin(), db.others.end(),
                   [](const Glob *a, const Glob *b) { return a->weight > b->weight; });
}

// One character of a bracket expression at p (just after "["), matched against c; p moves
// past the closing "]". False with p unchanged when the expression is not closed (the "["
// is then an ordinary character).
bool MatchBracket(const char *&p, unsigned char c, bool &matched) {
  const char *q = p;
  bool negate = *q == '!' || *q == '^';
  if (negate) ++q;
  bool found = false;
  bool first = true;
  while (*q && (*q != ']' || first)) {
    first = false;
    unsigned char lo = static_cast<unsigned char>(*q);
    if (lo == '\\' && q[1]) lo = static_cast<unsigned char>(*++q);
    ++q;
    unsigned char hi = lo;
    if (*q == '-' && q[1] && q[1] != ']') {
      hi = static_cast<unsigned char>(q[1]);
      if (hi == '\\' && q[2]) {
        hi = static_cast<unsigned char>(q[2]);
        ++q;
      }
      q += 2;
    }
    if (c >= lo && c <= hi) found = true;
  }
  if (*q != ']') return false;
  p = q + 1;
  matched = found != negate;
  return true;
}

// The needle and the final bytes of a pattern the own matcher handles, read element by
// element as GlobMatches reads it. Patterns left to fnmatch, or with quoting, keep the
// defaults (no needle, any final byte).
void DescribeOtherPattern(Glob &g) {
  if (g.needsFnmatch || g.pattern.find('\\') != std::string::npos) return;
  const char *p = g.pattern.c_str();
  std::string run;
  const char *lastBracket = nullptr;  // the start of the last element, if a bracket
  while (*p) {
    lastBracket = nullptr;
    if (*p == '*' || *p == '?') {
      run.clear();
      ++p;
      continue;
    }
    if (*p == '[') {
      const char *next = p + 1;
      bool matched = false;
      if (MatchBracket(next, 0, matched)) {
        lastBracket = p + 1;
        run.clear();
        p = next;
        continue;
      }
      // Not closed: an ordinary "[" (kept out of the needle, which stays a true part).
      run.clear();
      ++p;
      continue;
    }
    run += *p++;
    if (run.size() > g.needle.size()) g.needle = run;
  }
  if (lastBracket) {
    g.anyLast = false;
    for (int c = 0; c < 256; ++c) {
      const char *q = lastBracket;
      bool matched = false;
      if (MatchBracket(q, static_cast<unsigned char>(c), matched) && matched) g.lastBytes[c >> 6] |= uint64_t(1) << (c & 63);
    }
  }
}

// fnmatch(pattern, name, 0) in the C locale, for patterns without character classes:
// "*" any run of bytes, "?" one byte, "[...]" one byte of a set, "\\" quotes. The usual
// matching with one point to go back to: the last "*" seen takes one byte more.
bool GlobMatches(const char *pattern, const char *name) {
  const char *p = pattern, *n = name;
  const char *starP = nullptr, *starN = nullptr;
  while (*n) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      starP = p;
      starN = n;
      continue;
    }
    bool ok = false;
    const char *next = p;
    if (*p == '?') {
      ok = true;
      next = p + 1;
    } else if (*p == '[') {
      next = p + 1;
      bool matched = false;
      if (MatchBracket(next, static_cast<unsigned char>(*n), matched)) {
        ok = matched;
      } else {
        ok = *n == '[';
        next = p + 1;
      }
    } else if (*p) {
      const char *lit = p;
      if (*lit == '\\' && lit[1]) ++lit;
      ok = *lit == *n;
      next = lit + 1;
    }
    if (ok) {
      p = next;
      ++n;
      continue;
    }
    if (!starP) return false;
    p = starP;
    n = ++starN;
  }
  while (*p == '*') ++p;
  return !*p;
}

bool OtherGlobMatches(const Glob &g, const std::string &subject) {
  if (subject.size() < g.head.size() || subject.compare(0, g.head.size(), g.head) != 0) return false;
  if (subject.size() < g.tail.size() || subject.compare(subject.size() - g.tail.size(), g.tail.size(), g.tail) != 0)
    return false;
  if (!g.anyLast) {
    if (subject.empty()) return false;
    unsigned char last = static_cast<unsigned char>(subject.back());
    if (!((g.lastBytes[last >> 6] >> (last & 63)) & 1)) return false;
  }
  if (!g.needle.empty() && subject.find(g.needle) == std::string::npos) return false;
  if (g.needsFnmatch) return fnmatch(g.pattern.c_str(), subject.c_str(), 0) == 0;
  return GlobMatches(g.pattern.c_str(), subject.c_str());
}

void LoadGenericIcons(MimeDatabase &db, const std::string &dir) {
  std::ifstream in(dir + "/generic-icons");
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    db.genericIcons.emplace(line.substr(0, colon), line.substr(colon + 1));
  }
}

std::mutex g_mutex;

MimeDatabase &Database() {
  static MimeDatabase *db = [] {
    auto *d = new MimeDatabase;
    d->dirs = MimeDirs();
    for (const std::string &dir : d->dirs) {
      LoadGlobs(*d, dir);
      LoadGenericIcons(*d, dir);
    }
    IndexGlobs(*d);
    return d;
  }();
  return *db;
}

std::string BaseName(const std::string &path) {
  size_t start = path.size();
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/') --start;
  return start == 0 ? path : path.substr(start);
}

// Decodes the five predefined XML entities and numeric references of a comment.
std::string XmlText(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string::npos) {
      out += s[i];
      continue;
    }
    std::string ent = s.substr(i + 1, semi - i - 1);
    if (ent == "amp") out += '&';
    else if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "quot") out += '"';
    else if (ent == "apos") out += '\'';
    else if (!ent.empty() && ent[0] == '#') {
      char32_t cp = (char32_t)(ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X') ? std::strtoul(ent.c_str() + 2, nullptr, 16)
                                                                                 : std::strtoul(ent.c_str() + 1, nullptr, 10));
      bsplatform::AppendUtf8(out, cp);
    } else {
      out += s.substr(i, semi - i + 1);
      i = semi;
      continue;
    }
    i = semi;
  }
  return out;
}

// The untranslated comment of a MIME type ("" when no database file has one); the text
// stays where it is for the life of the process.
const std::string &CommentOfLocked(MimeDatabase &db, const std::string &type) {
  auto cached = db.comments.find(type);
  if (cached != db.comments.end()) return cached->second;
  std::string comment;
  for (const std::string &dir : db.dirs) {
    std::ifstream in(dir + "/" + type + ".xml");
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string xml = ss.str();
    for (size_t at = xml.find("<comment"); at != std::string::npos; at = xml.find("<comment", at + 1)) {
      size_t close = xml.find('>', at);
      if (close == std::string::npos) break;
      std::string tag = xml.substr(at, close - at);
      if (tag.find("xml:lang") != std::string::npos) continue;
      size_t end = xml.find("</comment>", close);
      if (end == std::string::npos) break;
      comment = XmlText(xml.substr(close + 1, end - close - 1));
      break;
    }
    if (!comment.empty()) break;
  }
  return db.comments.emplace(type, comment).first->second;
}

// The system icon list: fixed entries first, then one per generic icon name met.
const char *const kFixedIcons[] = {"unknown", "text-x-generic", "application-x-executable", "folder", "folder-open"};
const int kIconUnknown = 0, kIconDocument = 1, kIconFolder = 3, kIconFolderOpen = 4;

std::vector<std::string> &IconNames() {
  static auto *names = new std::vector<std::string>(std::begin(kFixedIcons), std::end(kFixedIcons));
  return *names;
}

int IconIndexLocked(const std::string &name) {
  std::vector<std::string> &names = IconNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return (int)i;
  names.push_back(name);
  return (int)names.size() - 1;
}

int IconOfTypeLocked(MimeDatabase &db, const std::string &type) {
  if (type.empty()) return kIconUnknown;
  auto it = db.genericIcons.find(type);
  if (it != db.genericIcons.end()) return IconIndexLocked(it->second);
  size_t slash = type.find('/');
  std::string media = type.substr(0, slash);
  if (media == "text") return kIconDocument;
  if (media == "image" || media == "audio" || media == "video" || media == "font")
    return IconIndexLocked(media + "-x-generic");
  return IconIndexLocked("application-x-generic");
}

// A name folded for the case-insensitive globs (ASCII without the general folding).
std::string FoldName(const std::string &name) {
  for (unsigned char c : name)
    if (c >= 0x80) return bsplatform::FoldCase(name);
  std::string out = name;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void BestOf(const GlobTable &table, const std::string &key, const Glob *&best) {
  auto it = table.find(key);
  if (it == table.end()) return;
  for (const Glob *g : it->second)
    if (Better(g, best)) best = g;
}

// The best "*.ext" glob for a name's text from its first dot on, remembered per text (the
// memory is emptied when it grows beyond a bound, so that names of ever new extensions
// cannot make it grow without end).
const Glob *BestSuffixLocked(MimeDatabase &db, const std::string &tail) {
  auto cached = db.bySuffix.find(tail);
  if (cached != db.bySuffix.end()) return cached->second;
  const Glob *best = nullptr;
  if (!db.suffixesExact.empty()) {
    for (size_t dot = tail.find('.'); dot != std::string::npos; dot = tail.find('.', dot + 1))
      BestOf(db.suffixesExact, tail.substr(dot), best);
  }
  if (!db.suffixesFolded.empty()) {
    std::string folded = FoldName(tail);
    for (size_t dot = folded.find('.'); dot != std::string::npos; dot = folded.find('.', dot + 1))
      BestOf(db.suffixesFolded, folded.substr(dot), best);
  }
  const size_t kMaxRemembered = 8192;
  if (db.bySuffix.size() >= kMaxRemembered) db.bySuffix.clear();
  db.bySuffix.emplace(tail, best);
  return best;
}

bool MayBeLiteral(const MimeDatabase &db, size_t cb) {
  return (db.literalLengths >> std::min<size_t>(cb, 63)) & 1;
}

// The glob that decides a name's type, or none.
const Glob *BestGlobLocked(MimeDatabase &db, const std::string &name) {
  std::string folded = FoldName(name);
  const Glob *best = nullptr;
  if (MayBeLiteral(db, name.size())) BestOf(db.literalsExact, name, best);
  if (MayBeLiteral(db, folded.size())) BestOf(db.literalsFolded, folded, best);
  if (best) return best;  // a literal name before any pattern
  size_t dot = name.find('.');
  if (dot != std::string::npos) best = BestSuffixLocked(db, name.substr(dot));
  // The other patterns, highest weight first, while one of them can still win.
  for (const Glob *g : db.others) {
    if (best && g->weight < best->weight) break;
    if (best && !Better(g, best)) continue;
    if (OtherGlobMatches(*g, g->caseSensitive ? name : folded)) best = g;
  }
  return best;
}

std::string MimeTypeLocked(MimeDatabase &db, const std::string &name) {
  const Glob *best = BestGlobLocked(db, name);
  return best ? best->type : std::string();
}

// The Win32 name of a type the database does not know: "XYZ File", or "File".
std::string UnknownTypeName(const std::string &name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return "File";
  std::string ext = name.substr(dot + 1);
  std::string upper;
  const char *p = ext.c_str();
  size_t left = ext.size();
  while (left) {
    char32_t cp;
    size_t n = bsplatform::DecodeUtf8(p, left, cp);
    if (n == 0) n = 1;
    bsplatform::AppendUtf8(upper, bsplatform::ToUpperCp(cp));
    p += n;
    left -= n;
  }
  return upper + " File";
}

// Copies UTF-8 text into a fixed buffer, cutting only between whole characters.
void CopyText(char *dst, size_t cap, const std::string &text) {
  size_t n = text.size();
  if (n >= cap) {
    n = cap - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dst, text.data(), n);
  dst[n] = 0;
}

// The display name and attributes of the last item of an absolute list, as the folder
// that holds it gives them.
bool DescribeThroughFolder(LPCITEMIDLIST pidl, std::string &name, SFGAOF &attributes) {
  ComPtr<IShellFolder> desktop, parent;
  if (FAILED(SHGetDesktopFolder(desktop.out()))) return false;
  IdList parentList(ILClone(pidl));
  if (!parentList) return false;
  ILRemoveLastID(parentList.get());
  if (ILIsEmpty(parentList.get())) {
    parent.Reset(desktop.release());
  } else if (FAILED(desktop->BindToObject(parentList.get(), nullptr, IID_IShellFolder, parent.outVoid()))) {
    return false;
  }
  LPCITEMIDLIST last = ILFindLastID(pidl);
  STRRET str{};
  if (FAILED(parent->GetDisplayNameOf(last, SHGDN_INFOLDER, &str))) return false;
  name = StrRetText(&str, last);
  attributes = SFGAO_FOLDER | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANDELETE | SFGAO_CANRENAME | SFGAO_HASSUBFOLDER |
               SFGAO_READONLY | SFGAO_HIDDEN | SFGAO_BROWSABLE | SFGAO_STREAM;
  if (FAILED(parent->GetAttributesOf(1, &last, &attributes))) attributes = 0;
  return true;
}

// The one system icon list, handed out as an opaque handle.
struct SystemImageList {
  int unused;
} g_systemImageList;

}  // namespace

namespace {

// The comment that names a name's type, under g_mutex: null when the type has none (the
// caller then names it as Win32 does). The text lives as long as the database.
const std::string *TypeCommentLocked(MimeDatabase &db, const std::string &name, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    const std::string &folder = CommentOfLocked(db, "inode/directory");
    return folder.empty() ? nullptr : &folder;
  }
  // The name without a folder part (a copy only when it has one).
  const bool hasFolder = name.find_first_of("\\/") != std::string::npos;
  std::string cut;
  if (hasFolder) cut = BaseName(name);
  const std::string &base = hasFolder ? cut : name;
  const Glob *glob;
  auto known = db.byName.find(base);
  if (known != db.byName.end()) {
    glob = known->second;
  } else {
    glob = BestGlobLocked(db, base);
    const size_t kMaxRemembered = 8192;
    if (db.byName.size() >= kMaxRemembered) db.byName.clear();
    db.byName.emplace(base, glob);
  }
  if (glob && !glob->comment) glob->comment = &CommentOfLocked(db, glob->type);
  const std::string *comment = glob ? glob->comment : nullptr;
  return comment && !comment->empty() ? comment : nullptr;
}

std::string TypeNameWithoutComment(const std::string &name, DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "File Folder" : UnknownTypeName(BaseName(name));
}

// TypeNameOf written into a record's room, without a copy of the comment in between (a
// view asks for it once per row).
void CopyTypeName(char *dst, size_t cap, const std::string &name, DWORD attributes) {
  MimeDatabase &db = Database();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (const std::string *comment = TypeCommentLocked(db, name, attributes)) {
      CopyText(dst, cap, *comment);
      return;
    }
  }
  CopyText(dst, cap, TypeNameWithoutComment(name, attributes));
}

}  // namespace

std::string TypeNameOf(const std::string &name, DWORD attributes) {
  MimeDatabase &db = Database();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (const std::string *comment = TypeCommentLocked(db, name, attributes)) return *comment;
  }
  return TypeNameWithoutComment(name, attributes);
}

}  // namespace bsshell

using namespace bsshell;

namespace bsplatform {

std::string MimeTypeOfName(const std::string &name) {
  MimeDatabase &db = Database();
  std::lock_guard<std::mutex> lock(g_mutex);
  return MimeTypeLocked(db, BaseName(name));
}

size_t SystemIconCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return IconNames().size();
}

std::string SystemIconName(int index) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::vector<std::string> &names = IconNames();
  return index >= 0 && (size_t)index < names.size() ? names[index] : std::string();
}

HIMAGELIST SystemImageList() { return reinterpret_cast<HIMAGELIST>(&g_systemImageList); }

}  // namespace bsplatform

SHSTDAPI_(DWORD_PTR) SHGetFileInfoA(LPCSTR pszPath, DWORD dwFileAttributes, SHFILEINFOA *psfi, UINT cbFileInfo,
                                    UINT uFlags) {
  if (!pszPath || (psfi && cbFileInfo < sizeof(SHFILEINFOA))) return 0;
  try {
    std::string path, name;
    DWORD attributes = dwFileAttributes;
    SFGAOF itemAttributes = 0;
    bool fromFolder = false;  // an item inside a namespace handler: its folder describes it
    bool fromPath = false;    // the name taken from the path given, with the attributes given
    if (uFlags & SHGFI_PIDL) {
      auto pidl = reinterpret_cast<LPCITEMIDLIST>(pszPath);
      char buf[MAX_PATH];
      if (SHGetPathFromIDListA(pidl, buf)) {
        path = buf;
      } else if (pidl && pidl->mkid.cb) {
        if (!DescribeThroughFolder(pidl, name, itemAttributes)) return 0;
        attributes = (itemAttributes & SFGAO_FOLDER) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        fromFolder = true;
      } else {
        return 0;
      }
    } else if (uFlags & SHGFI_USEFILEATTRIBUTES) {
      // Nothing is asked of the file system: the name is all that counts (a view asks for
      // it once per row), taken from the path without a copy of the whole path first.
      const char *base = pszPath;
      for (const char *p = pszPath; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
      name = *base ? base : pszPath;  // a root such as "C:\" names itself
      fromPath = true;
    } else {
      path = pszPath;
    }
    if (!fromFolder && !fromPath) {
      if (!(uFlags & SHGFI_USEFILEATTRIBUTES)) {
        attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
      }
      name = BaseName(path);
      if (name.empty()) name = path;  // a root such as "C:\"
    }
    bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    int icon = 0;
    if (uFlags & (SHGFI_ICON | SHGFI_SYSICONINDEX)) {
      // The type is looked up only for an icon that was asked for.
      MimeDatabase &db = Database();
      std::lock_guard<std::mutex> lock(g_mutex);
      icon = folder ? ((uFlags & SHGFI_OPENICON) ? kIconFolderOpen : kIconFolder)
                    : IconOfTypeLocked(db, MimeTypeLocked(db, name));
    }
    if (psfi) {
      if (uFlags & SHGFI_DISPLAYNAME) CopyText(psfi->szDisplayName, MAX_PATH, name);
      if (uFlags & SHGFI_TYPENAME) CopyTypeName(psfi->szTypeName, sizeof psfi->szTypeName, name, attributes);
      if (uFlags & (SHGFI_ICON | SHGFI_SYSICONINDEX)) psfi->iIcon = icon;
      if (uFlags & SHGFI_ICON) psfi->hIcon = CopyIcon(LoadIconA(nullptr, folder ? IDI_WINLOGO : IDI_APPLICATION));
      if ((uFlags & SHGFI_ATTRIBUTES) && fromFolder) {
        psfi->dwAttributes = itemAttributes;
      } else if (uFlags & SHGFI_ATTRIBUTES) {
        SFGAOF a = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_FILESYSTEM;
        if (folder) a |= SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
        if (attributes & FILE_ATTRIBUTE_READONLY) a |= SFGAO_READONLY;
        if (attributes & FILE_ATTRIBUTE_HIDDEN) a |= SFGAO_HIDDEN;
        psfi->dwAttributes = a;
      }
    }
    if (uFlags & SHGFI_SYSICONINDEX) return reinterpret_cast<DWORD_PTR>(bsplatform::SystemImageList());
    return 1;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}
