// The registry's in-memory tree and its REGEDIT4 text form.
#include "platform/registry/hive.h"

#include <cstdio>
#include <cstring>

namespace bsreg {

namespace {

// Upper case of one code point for the scripts a key name is likely to use.
char32_t UpperCodePoint(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c < 0x80) return c;
  // 0xF7 is the division sign, which sits among the Latin-1 lower case letters but has no upper
  // case.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  // The capital of this letter lies outside Latin-1, so the fixed distance of 0x20 does not apply.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower as even/odd, except the ranges shifted by one.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // In the shifted ranges the capital is the odd one: 0x13A becomes 0x139, and 0x139 stays.
    if (oddUpper) return (c % 2 == 0) ? c - 1 : c;
    // These four have no partner next to them; the parity rule below would turn the odd ones into
    // unrelated letters.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  // Final sigma folds to the same capital as ordinary sigma; subtracting 0x20 would give 0x3A2,
  // which is not a letter.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // This second Cyrillic row lies 0x50 above its capitals, not 0x20: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Writes one code point in the shortest UTF-8 form. U+00E9 takes the two-byte branch: 0xC0 | 3
// gives C3, and 0x80 | 0x29 gives A9.
void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Changes ASCII letters only, which is enough for comparing with the fixed root names in
// OpenSection.
std::string Lowercase(const std::string &s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return out;
}

// Quoted REGEDIT4 string: backslash and quote are escaped.
void AppendQuoted(std::string &out, const std::string &s) {
  out += '"';
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// Decides whether a value can be written as quoted text and read back byte for byte. A missing
// terminator, an inner zero or a control character such as a newline would be lost or would break
// the line, so such a value goes out as hex(1) instead. Bytes from 0x80 up pass.
bool IsPlainString(const Value &v) {
  if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < v.data.size(); ++i) {
    BYTE b = v.data[i];
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

void AppendHex(std::string &out, const std::string &prefix, const std::vector<BYTE> &data) {
  out += prefix;
  // Counting starts at the last newline, so the value name and prefix already written use up part
  // of the first line.
  size_t column = out.size() - out.rfind('\n') - 1;
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
    column += 2;
    if (i + 1 < data.size()) {
      out += ',';
      ++column;
      // Each byte with its comma takes three columns, so a continuation line starting at column 2
      // breaks after 25 bytes, at column 77. The break follows a comma, which lets Parser::Run
      // join the lines by dropping the backslash and the indent.
      if (column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
}

void FormatKey(const Key &key, const std::string &path, bool writeHeaderAlways, std::string &out) {
  // Leaving here drops the whole subtree, so a key below a volatile one is not written even if it
  // is not volatile itself.
  if (key.isVolatile) return;
  // A root without values gets no section of its own. Keys below it are written even when empty,
  // since their section line is the sole record that they exist.
  if (writeHeaderAlways || !key.values.empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (const Value &v : key.values) {
      if (v.name.empty())
        out += '@';
      else
        AppendQuoted(out, v.name);
      out += '=';
      if (IsPlainString(v)) {
        // The terminating zero is left out of the text; ParseValue adds it again.
        AppendQuoted(out, std::string(reinterpret_cast<const char *>(v.data.data()), v.data.size() - 1));
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        // A REG_DWORD whose data is not four bytes long does not come here but falls to the hex(4)
        // form, which keeps its exact bytes.
        DWORD d;
        std::memcpy(&d, v.data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
        out += buf;
      } else if (v.type == REG_BINARY) {
        AppendHex(out, "hex:", v.data);
      } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
        AppendHex(out, buf, v.data);
      }
      out += '\n';
    }
    out += '\n';
  }
  for (const auto &entry : key.children) FormatKey(*entry.second, path + "\\" + entry.second->name, true, out);
}

// Reads the text line by line into the hive: a section line selects current_, and the value lines
// after it are stored there. The text and the hive are held by reference and must outlive the
// parser.
class Parser {
 public:
  Parser(const std::string &text, const FILETIME &loadTime, Hive &hive) : text_(text), time_(loadTime), hive_(hive) {}

  bool Run(std::string &error) {
    std::string line;
    if (!NextLine(line) || (line != "REGEDIT4")) return Fail("the file does not start with REGEDIT4", error);
    while (NextLine(line)) {
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        // The length test refuses a pair of brackets with nothing between them.
        if (line.back() != ']' || line.size() < 3) return Fail("a key line lacks its closing bracket", error);
        if (!OpenSection(line.substr(1, line.size() - 2))) return Fail("a key path is not valid", error);
        continue;
      }
      if (!current_) return Fail("a value stands before any key", error);
      // Hex data may continue on the following lines after a trailing backslash.
      while (!line.empty() && line.back() == '\\' && IsHexData(line)) {
        std::string more;
        // The loop tests the joined line again after each step, so data may run over many lines. A
        // backslash on the last line promises data that does not come, which is an error.
        if (!NextLine(more)) return Fail("hex data ends at the end of the file", error);
        size_t start = more.find_first_not_of(" \t");
        line.pop_back();
        if (start != std::string::npos) line += more.substr(start);
      }
      if (!ParseValue(line)) return Fail("a value line is not valid", error);
    }
    return true;
  }

 private:
  bool NextLine(std::string &line) {
    // pos_ can end up one past the size when the last line has no newline, hence the comparison
    // with >=.
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    // Lines ending in CR LF are accepted as well; the CR would otherwise make the header and
    // closing bracket tests fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos_ = end + 1;
    ++lineNumber_;
    return true;
  }

  bool Fail(const char *what, std::string &error) {
    // The number is that of the last line read, so for hex data over several lines it points at
    // the last one joined.
    error = "line " + std::to_string(lineNumber_) + ": " + what;
    return false;
  }

  static bool IsHexData(const std::string &line) {
    size_t eq = FindEquals(line);
    if (eq == std::string::npos) return false;
    // Matches both the hex: and the hex(type): forms. A string value ending in a backslash is not
    // taken for a continued line.
    return line.compare(eq + 1, 3, "hex") == 0;
  }

  // Position of the '=' that ends the value name (the name may contain '=' when quoted).
  static size_t FindEquals(const std::string &line) {
    if (line.empty()) return std::string::npos;
    if (line[0] == '@') return line.size() > 1 && line[1] == '=' ? 1 : std::string::npos;
    if (line[0] != '"') return std::string::npos;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\') {
        // Skips the escaped character, so an escaped quote inside the name does not end it.
        ++i;
      } else if (line[i] == '"') {
        return i + 1 < line.size() && line[i + 1] == '=' ? i + 1 : std::string::npos;
      }
    }
    return std::string::npos;
  }

  // Makes the key named by a section line current, creating the missing keys on the way. A section
  // that appears twice adds to the same key.
  bool OpenSection(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t slash = path.find('\\', start);
      parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // A leading, trailing or doubled backslash gives an empty part; the path is refused before the
    // tree is touched.
    for (const std::string &p : parts)
      if (p.empty()) return false;
    std::string root = Lowercase(parts[0]);
    Key *key;
    size_t first = 1;
    if (root == "hkey_current_user") {
      key = &hive_.roots[kCurrentUser];
    } else if (root == "hkey_local_machine") {
      key = &hive_.roots[kLocalMachine];
    } else if (root == "hkey_classes_root") {
      // Classes are kept under the current user: HKEY_CLASSES_ROOT\.txt opens
      // Software\Classes\.txt there, and FormatHive later writes it under HKEY_CURRENT_USER.
      key = &hive_.roots[kCurrentUser];
      key = &Descend(*key, "Software");
      key = &Descend(*key, "Classes");
    } else {
      return false;
    }
    for (size_t i = first; i < parts.size(); ++i) key = &Descend(*key, parts[i]);
    current_ = key;
    return true;
  }

  Key &Descend(Key &key, const std::string &name) {
    Key *child = key.Child(name);
    // An existing key keeps its first spelling and its time. The lookup must come first, because
    // AddChild would replace the key and lose what is below it.
    if (!child) {
      child = &key.AddChild(name, false);
      child->lastWrite = time_;
    }
    return *child;
  }

  // Reads the quoted text at i and leaves i just past the closing quote. It undoes AppendQuoted,
  // so a backslash may stand before a backslash or a quote and nothing else. On failure out may
  // hold part of the text.
  static bool ParseQuoted(const std::string &line, size_t &i, std::string &out) {
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (c == '\\') {
        if (++i >= line.size()) return false;
        c = line[i];
        if (c != '\\' && c != '"') return false;
      }
      out += c;
    }
    return false;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads pairs of digits separated by commas, with blanks allowed around each pair. Empty text
  // gives no bytes, and a comma after the last pair is accepted; a single digit is refused.
  static bool ParseHexBytes(const std::string &s, std::vector<BYTE> &out) {
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i == s.size()) break;
      if (i + 1 >= s.size()) return false;
      int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<BYTE>(hi * 16 + lo));
      i += 2;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i < s.size()) {
        if (s[i] != ',') return false;
        ++i;
      }
    }
    return true;
  }

  // Parses one whole line into a value and stores it in current_, which Run has checked. The value
  // is stored last, so a bad line leaves the key unchanged.
  bool ParseValue(const std::string &line) {
    Value v;
    size_t i = 0;
    if (line[0] == '@') {
      // The unnamed value is written as @ and keeps an empty name; an empty quoted name is
      // refused, so it has one spelling.
      i = 1;
    } else if (!ParseQuoted(line, i, v.name) || v.name.empty()) {
      return false;
    }
    if (i >= line.size() || line[i] != '=') return false;
    std::string data = line.substr(i + 1);
    if (!data.empty() && data[0] == '"') {
      size_t j = 0;
      std::string s;
      if (!ParseQuoted(data, j, s) || j != data.size()) return false;
      v.type = REG_SZ;
      v.data.assign(s.begin(), s.end());
      v.data.push_back(0);
    } else if (data.compare(0, 6, "dword:") == 0) {
      std::string digits = data.substr(6);
      // Eight digits fill a DWORD exactly, so the sum below cannot overflow. Shorter forms are
      // read too: 1f gives 1 * 16 + 15 = 31.
      if (digits.empty() || digits.size() > 8) return false;
      DWORD d = 0;
      for (char c : digits) {
        int h = HexDigit(c);
        if (h < 0) return false;
        d = d * 16 + static_cast<DWORD>(h);
      }
      v.type = REG_DWORD;
      v.data.resize(4);
      std::memcpy(v.data.data(), &d, 4);
    } else if (data.compare(0, 4, "hex:") == 0) {
      v.type = REG_BINARY;
      if (!ParseHexBytes(data.substr(4), v.data)) return false;
    } else if (data.compare(0, 4, "hex(") == 0) {
      size_t close = data.find("):", 4);
      // The type's digits start at index 4, so a closing bracket at 4 means none and one beyond 12
      // means more than eight.
      if (close == std::string::npos || close == 4 || close > 12) return false;
      DWORD type = 0;
      for (size_t k = 4; k < close; ++k) {
        int h = HexDigit(data[k]);
        if (h < 0) return false;
        type = type * 16 + static_cast<DWORD>(h);
      }
      v.type = type;
      if (!ParseHexBytes(data.substr(close + 2), v.data)) return false;
    } else {
      return false;
    }
    // A name that occurs again under the same key, in whatever case, replaces the earlier value,
    // so the last line wins.
    if (Value *existing = current_->FindValue(v.name))
      *existing = std::move(v);
    else
      current_->values.push_back(std::move(v));
    return true;
  }

  const std::string &text_;
  FILETIME time_;
  Hive &hive_;
  Key *current_ = nullptr;
  size_t pos_ = 0;
  int lineNumber_ = 0;
};

}  // namespace

// Gives the form under which names are compared and children are stored, so changing it changes
// which names count as equal. The bytes C3 A9 decode to U+00E9, fold to U+00C9 and come out as C3
// 89.
std::string FoldName(const std::string &name) {
  std::string out;
  out.reserve(name.size());
  const unsigned char *s = reinterpret_cast<const unsigned char *>(name.data());
  size_t n = name.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<char>((b >= 'a' && b <= 'z') ? b - 0x20 : b);
      ++i;
      continue;
    }
    // Decode one UTF-8 sequence; bytes that do not form one are kept as they are.
    size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // The length is checked before the following bytes are read, so a sequence cut off at the end
    // of the name is not read past it.
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (!ok) {
      out += static_cast<char>(b);
      // Just one byte is passed over, so a valid character right after a stray byte is still
      // decoded.
      ++i;
      continue;
    }
    AppendUtf8(out, UpperCodePoint(c));
    i += len;
  }
  return out;
}

// Looks one level down; a path with backslashes is not split here.
Key *Key::Child(const std::string &childName) const {
  auto it = children.find(FoldName(childName));
  return it == children.end() ? nullptr : it->second.get();
}

Value *Key::FindValue(const std::string &valueName) {
  std::string folded = FoldName(valueName);
  for (Value &v : values)
    if (FoldName(v.name) == folded) return &v;
  return nullptr;
}

// Does not look for an existing child: one with the same folded name is destroyed with its
// subtree. The time of the last write is left to the caller.
Key &Key::AddChild(const std::string &childName, bool isVolatileChild) {
  auto child = std::make_unique<Key>();
  child->name = childName;
  child->isVolatile = isVolatileChild;
  // The reference is taken before the move empties the pointer. It stays valid afterwards, since
  // the move hands over the key without relocating it.
  Key &ref = *child;
  children[FoldName(childName)] = std::move(child);
  return ref;
}

const char *RootName(Root root) { return root == kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

// Replaces the contents of both roots. When it returns false, the hive holds what was read before
// the bad line, so the caller must not take it for the old or the full state.
bool ParseHive(const std::string &text, const FILETIME &loadTime, Hive &hive, std::string &error) {
  for (Key &root : hive.roots) {
    root.children.clear();
    root.values.clear();
    root.lastWrite = loadTime;
  }
  return Parser(text, loadTime, hive).Run(error);
}

std::string FormatHive(const Hive &hive) {
  std::string out = "REGEDIT4\n\n";
  // Passing false lets a root without values go without a section, while its children are still
  // written.
  for (int r = 0; r < kRootCount; ++r) FormatKey(hive.roots[r], RootName(static_cast<Root>(r)), false, out);
  return out;
}

}  // namespace bsreg
