// The resource script compiler: a small C preprocessor (#include, #define, #if...), the rc
// tokenizer (strings with rc escapes and doubled quotes) and the statement parser for
// STRINGTABLE, DIALOG/DIALOGEX, MENU/MENUEX, ICON and BITMAP. Stops at the first error.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tools/bsrc/compiler.h"

namespace bsrc {

namespace {

std::string Upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool ReadWholeFile(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool FileExists(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<bool>(in);
}

struct CompileError : std::runtime_error {
  Location where;
  CompileError(const Location &loc, const std::string &what) : std::runtime_error(what), where(loc) {}
};

[[noreturn]] void Fail(const Location &loc, const std::string &what) { throw CompileError(loc, what); }

void Warn(const Location &loc, const std::string &what) {
  std::cerr << loc.Text() << ": warning: " << what << "\n";
}

enum class Tok { End, Ident, Number, String, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, punctuator, or the decoded string
  int64_t value = 0;
  Location loc;
};

// ---------------------------------------------------------------------------------------
// Tokenizer of one buffer.

class Scanner {
 public:
  Scanner(const std::string &text, const std::string &file, int line = 1) : text_(text), file_(file), line_(line) {}

  // Skips blanks and comments; returns true when a token (or a directive) follows.
  // |lineStart| tells whether only blanks stood before it on its line.
  bool SkipBlanks(bool &lineStart) {
    for (;;) {
      if (pos_ >= text_.size()) return false;
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        atLineStart_ = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '\\' && Peek(1) == '\n') {
        pos_ += 2;
        ++line_;
      } else if (c == '/' && Peek(1) == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && Peek(1) == '*') {
        Location start = Here();
        pos_ += 2;
        for (;;) {
          if (pos_ >= text_.size()) Fail(start, "unterminated comment");
          if (text_[pos_] == '*' && Peek(1) == '/') {
            pos_ += 2;
            break;
          }
          if (text_[pos_] == '\n') ++line_;
          ++pos_;
        }
      } else {
        lineStart = atLineStart_;
        return true;
      }
    }
  }

  bool AtDirective() const { return pos_ < text_.size() && text_[pos_] == '#'; }

  // The rest of the current logical line (after '#'), comments removed, continuation
  // lines joined.
  std::string DirectiveLine(Location &loc) {
    loc = Here();
    ++pos_;  // '#'
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\\' && Peek(1) == '\n') {
        pos_ += 2;
        ++line_;
        out += ' ';
        continue;
      }
      if (c == '\\' && Peek(1) == '\r' && Peek(2) == '\n') {
        pos_ += 3;
        ++line_;
        out += ' ';
        continue;
      }
      if (c == '\n') break;
      if (c == '/' && Peek(1) == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        break;
      }
      if (c == '/' && Peek(1) == '*') {
        pos_ += 2;
        while (pos_ < text_.size() && !(text_[pos_] == '*' && Peek(1) == '/')) {
          if (text_[pos_] == '\n') ++line_;
          ++pos_;
        }
        pos_ += 2;
        out += ' ';
        continue;
      }
      if (c == '"' || c == '\'') {
        // Keep quoted text whole so that "//" inside it is not a comment.
        char quote = c;
        out += c;
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != quote && text_[pos_] != '\n') {
          if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) out += text_[pos_++];
          out += text_[pos_++];
        }
        if (pos_ < text_.size() && text_[pos_] == quote) out += text_[pos_++];
        continue;
      }
      out += c;
      ++pos_;
    }
    atLineStart_ = false;
    return out;
  }

  // Skips to the end of the current line (text of inactive blocks and of headers is not
  // tokenized, so that stray quotes in it do no harm).
  void SkipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') {
      if (text_[pos_] == '/' && Peek(1) == '*') {
        pos_ += 2;
        while (pos_ < text_.size() && !(text_[pos_] == '*' && Peek(1) == '/')) {
          if (text_[pos_] == '\n') ++line_;
          ++pos_;
        }
        pos_ += 2;
        continue;
      }
      ++pos_;
    }
  }

  Token Next() {
    atLineStart_ = false;
    Token t;
    t.loc = Here();
    char c = text_[pos_];
    if (c == 'L' && Peek(1) == '"') {
      ++pos_;
      c = '"';
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      t.kind = Tok::Ident;
      t.text = text_.substr(start, pos_ - start);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      t.kind = Tok::Number;
      t.value = ScanNumber(t.loc);
    } else if (c == '"') {
      t.kind = Tok::String;
      t.text = ScanString(t.loc);
    } else if (c == '\'') {
      t.kind = Tok::Number;
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '\\') {
        ++pos_;
        t.value = static_cast<unsigned char>(Escape(t.loc));
      } else if (pos_ < text_.size()) {
        t.value = static_cast<unsigned char>(text_[pos_++]);
      }
      if (pos_ >= text_.size() || text_[pos_] != '\'') Fail(t.loc, "unterminated character constant");
      ++pos_;
    } else {
      t.kind = Tok::Punct;
      static const char *twoChar[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
      for (const char *op : twoChar) {
        if (c == op[0] && Peek(1) == op[1]) {
          t.text = op;
          pos_ += 2;
          return t;
        }
      }
      t.text = std::string(1, c);
      ++pos_;
    }
    return t;
  }

  Location Here() const { return Location{file_, line_}; }

 private:
  char Peek(size_t ahead) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  int64_t ScanNumber(const Location &loc) {
    uint64_t v = 0;
    bool hex = text_[pos_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X');
    if (hex) {
      pos_ += 2;
      size_t start = pos_;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
        char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_++])));
        v = v * 16 + static_cast<uint64_t>(d <= '9' ? d - '0' : d - 'a' + 10);
      }
      if (pos_ == start) Fail(loc, "hexadecimal number without digits");
    } else {
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
        v = v * 10 + static_cast<uint64_t>(text_[pos_++] - '0');
    }
    while (pos_ < text_.size() && std::strchr("uUlL", text_[pos_]) && text_[pos_] != '\0') ++pos_;
    if (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      Fail(loc, "malformed number");
    return static_cast<int64_t>(v);
  }

  // One escape sequence after the backslash, as rc reads them ("\a" is the backspace that
  // right-aligns menu accelerator texts).
  char Escape(const Location &loc) {
    if (pos_ >= text_.size()) Fail(loc, "unterminated string");
    char c = text_[pos_++];
    switch (c) {
      case 'n':
        return '\n';
      case 't':
        return '\t';
      case 'r':
        return '\r';
      case 'a':
        return '\b';
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'v':
        return '\v';
      case '\\':
        return '\\';
      case '"':
        return '"';
      case '\'':
        return '\'';
      case '?':
        return '?';
      case 'x':
      case 'X': {
        int v = 0, digits = 0;
        while (digits < 2 && pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
          char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_++])));
          v = v * 16 + (d <= '9' ? d - '0' : d - 'a' + 10);
          ++digits;
        }
        if (!digits) Fail(loc, "\\x escape without hexadecimal digits");
        return static_cast<char>(v);
      }
      default:
        if (c >= '0' && c <= '7') {
          int v = c - '0', digits = 1;
          while (digits < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7') {
            v = v * 8 + (text_[pos_++] - '0');
            ++digits;
          }
          return static_cast<char>(v);
        }
        Fail(loc, std::string("unknown escape sequence \\") + c + " in a string");
    }
  }

  std::string ScanString(const Location &loc) {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(loc, "unterminated string (a string must end on its line)");
      char c = text_[pos_++];
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {  // "" is one quote, as in rc
          out += '"';
          ++pos_;
          continue;
        }
        return out;
      }
      if (c == '\\') {
        out += Escape(loc);
        continue;
      }
      if (c == '\r' && Peek(0) == '\n') continue;
      out += c;
    }
  }

  const std::string &text_;
  std::string file_;
  size_t pos_ = 0;
  int line_;
  bool atLineStart_ = true;
};

// ---------------------------------------------------------------------------------------
// Expressions, shared by #if and by the statements.

class ExprParser {
 public:
  // |ppMode|: unknown identifiers are 0 (as in #if); otherwise they are builtin constants
  // or an error.
  ExprParser(const std::vector<Token> &tokens, size_t &pos, bool ppMode) : t_(tokens), pos_(pos), pp_(ppMode) {}

  int64_t Parse(int minPrecedence = 1) {
    int64_t left = Unary();
    for (;;) {
      int prec = Precedence(Cur());
      if (prec < minPrecedence) return left;
      Token op = t_[pos_++];
      int64_t right = Parse(prec + 1);
      left = Apply(op, left, right);
    }
  }

  int64_t Unary() {
    const Token &t = Cur();
    if (t.kind == Tok::Punct) {
      if (t.text == "-") return ++pos_, -Unary();
      if (t.text == "+") return ++pos_, Unary();
      if (t.text == "~") return ++pos_, ~Unary();
      if (t.text == "!") return ++pos_, !Unary();
      if (t.text == "(") {
        ++pos_;
        int64_t v = Parse();
        if (Cur().kind != Tok::Punct || Cur().text != ")") Fail(Cur().loc, "')' expected");
        ++pos_;
        return v;
      }
    }
    if (t.kind == Tok::Number) return ++pos_, t.value;
    if (t.kind == Tok::Ident) {
      if (Upper(t.text) == "NOT") return ++pos_, ~Unary();
      ++pos_;
      int64_t v = 0;
      if (BuiltinConstant(t.text, v)) return v;
      if (pp_) return 0;
      Fail(t.loc, "'" + t.text + "' is not defined (no #define and not a known style or id constant)");
    }
    if (t.kind == Tok::End) Fail(t.loc, "expression expected at the end of the file");
    Fail(t.loc, "expression expected, found " + Describe(t));
  }

  static std::string Describe(const Token &t) {
    switch (t.kind) {
      case Tok::End:
        return "the end of the file";
      case Tok::String:
        return "a string";
      case Tok::Number:
        return "the number " + std::to_string(t.value);
      default:
        return "'" + t.text + "'";
    }
  }

  static int Precedence(const Token &t) {
    if (t.kind != Tok::Punct) return 0;
    static const std::pair<const char *, int> table[] = {
        {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
        {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},  {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
    for (const auto &entry : table)
      if (t.text == entry.first) return entry.second;
    return 0;
  }

 private:
  const Token &Cur() const { return t_[pos_]; }

  int64_t Apply(const Token &op, int64_t a, int64_t b) {
    const std::string &o = op.text;
    if (o == "||") return a || b;
    if (o == "&&") return a && b;
    if (o == "|") return a | b;
    if (o == "^") return a ^ b;
    if (o == "&") return a & b;
    if (o == "==") return a == b;
    if (o == "!=") return a != b;
    if (o == "<") return a < b;
    if (o == ">") return a > b;
    if (o == "<=") return a <= b;
    if (o == ">=") return a >= b;
    if (o == "<<") return static_cast<int64_t>(static_cast<uint64_t>(a) << (b & 63));
    if (o == ">>") return a >> (b & 63);
    if (o == "+") return a + b;
    if (o == "-") return a - b;
    if (o == "*") return a * b;
    if (b == 0) Fail(op.loc, "division by zero");
    if (o == "/") return a / b;
    return a % b;
  }

  const std::vector<Token> &t_;
  size_t &pos_;
  bool pp_;
};

// ---------------------------------------------------------------------------------------
// Preprocessor: turns the script and its includes into one token list.

struct Macro {
  bool functionLike = false;
  std::vector<Token> body;
};

class Preprocessor {
 public:
  Preprocessor(const Options &options, std::set<std::string> &deps) : options_(options), deps_(deps) {
    for (const auto &d : options.defines) {
      Macro m;
      std::string text = d.second.empty() ? "1" : d.second;
      Tokenize(text, Location{"<command line>", 0}, m.body);
      macros_[d.first] = m;
    }
  }

  void Run(const std::string &text, const std::string &path) {
    ProcessBuffer(text, path, false, 0);
    Token end;
    end.kind = Tok::End;
    end.loc = endLoc_;
    out.push_back(end);
  }

  std::vector<Token> out;

 private:
  struct Conditional {
    bool active;      // this branch is being compiled
    bool anyTaken;    // some branch of this #if has been taken
    bool parentActive;
    bool elseSeen;
    Location where;  // of the #if
  };

  void Tokenize(const std::string &text, const Location &loc, std::vector<Token> &tokens) {
    Scanner s(text, loc.file, loc.line);
    bool lineStart;
    while (s.SkipBlanks(lineStart)) tokens.push_back(s.Next());
  }

  void ProcessBuffer(const std::string &text, const std::string &path, bool directivesOnly, int depth) {
    if (depth > 32) Fail(Location{path, 1}, "#include nested too deeply");
    Scanner s(text, path);
    std::vector<Conditional> conds;
    bool lineStart;
    while (s.SkipBlanks(lineStart)) {
      bool active = conds.empty() || conds.back().active;
      if (lineStart && s.AtDirective()) {
        Location loc;
        std::string line = s.DirectiveLine(loc);
        Directive(line, loc, path, conds, active, depth);
        continue;
      }
      if (!active || directivesOnly) {
        s.SkipLine();
        continue;
      }
      Emit(s.Next(), 0);
    }
    if (!conds.empty()) Fail(conds.back().where, "#if without #endif");
    if (depth == 0) endLoc_ = s.Here();
  }

  void Emit(const Token &t, int depth) {
    if (t.kind == Tok::Ident) {
      auto it = macros_.find(t.text);
      if (it != macros_.end() && !expanding_.count(t.text)) {
        if (it->second.functionLike) Fail(t.loc, "function-like macro '" + t.text + "' cannot be used here");
        if (depth > 64) Fail(t.loc, "macro expansion too deep");
        expanding_.insert(t.text);
        for (Token b : it->second.body) {
          b.loc = t.loc;
          Emit(b, depth + 1);
        }
        expanding_.erase(t.text);
        return;
      }
    }
    out.push_back(t);
  }

  static void SplitWord(const std::string &line, std::string &word, std::string &rest) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) {
      word.clear();
      rest.clear();
      return;
    }
    size_t j = i;
    while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
    word = line.substr(i, j - i);
    rest = line.substr(j);
  }

  int64_t EvalCondition(const std::string &text, const Location &loc) {
    std::vector<Token> raw;
    Tokenize(text, loc, raw);
    // Replace defined(X) / defined X before expanding macros.
    std::vector<Token> expanded;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i].kind == Tok::Ident && raw[i].text == "defined") {
        size_t j = i + 1;
        bool paren = j < raw.size() && raw[j].kind == Tok::Punct && raw[j].text == "(";
        if (paren) ++j;
        if (j >= raw.size() || raw[j].kind != Tok::Ident) Fail(loc, "defined needs a macro name");
        Token v;
        v.kind = Tok::Number;
        v.value = macros_.count(raw[j].text) ? 1 : 0;
        v.loc = loc;
        if (paren) {
          ++j;
          if (j >= raw.size() || raw[j].text != ")") Fail(loc, "')' expected after defined(");
        }
        expanded.push_back(v);
        i = j;
        continue;
      }
      std::vector<Token> saved;
      saved.swap(out);
      Emit(raw[i], 0);
      saved.swap(out);
      expanded.insert(expanded.end(), saved.begin(), saved.end());
    }
    Token end;
    end.kind = Tok::End;
    end.loc = loc;
    expanded.push_back(end);
    size_t pos = 0;
    ExprParser p(expanded, pos, true);
    int64_t v = p.Parse();
    if (expanded[pos].kind != Tok::End) Fail(loc, "unexpected " + ExprParser::Describe(expanded[pos]) + " in #if");
    return v;
  }

  void Directive(const std::string &line, const Location &loc, const std::string &path, std::vector<Conditional> &conds,
                 bool active, int depth) {
    std::string word, rest;
    SplitWord(line, word, rest);
    if (word == "if" || word == "ifdef" || word == "ifndef") {
      bool value = false;
      if (active) {
        if (word == "if") {
          value = EvalCondition(rest, loc) != 0;
        } else {
          std::string name, tail;
          SplitWord(rest, name, tail);
          if (name.empty()) Fail(loc, "#" + word + " needs a macro name");
          value = macros_.count(name) != 0;
          if (word == "ifndef") value = !value;
        }
      }
      conds.push_back(Conditional{active && value, active && value, active, false, loc});
      return;
    }
    if (word == "elif" || word == "else" || word == "endif") {
      if (conds.empty()) Fail(loc, "#" + word + " without #if");
      Conditional &c = conds.back();
      if (word == "endif") {
        conds.pop_back();
        return;
      }
      if (c.elseSeen) Fail(loc, "#" + word + " after #else");
      if (word == "else") {
        c.elseSeen = true;
        c.active = c.parentActive && !c.anyTaken;
      } else {
        c.active = c.parentActive && !c.anyTaken && EvalCondition(rest, loc) != 0;
      }
      c.anyTaken = c.anyTaken || c.active;
      return;
    }
    if (!active) return;
    if (word == "define") {
      std::string name, body;
      SplitWord(rest, name, body);
      if (name.empty()) Fail(loc, "#define needs a name");
      Macro m;
      if (!body.empty() && body[0] == '(') {
        m.functionLike = true;
        body = body.substr(body.find(')') == std::string::npos ? body.size() : body.find(')') + 1);
      }
      Tokenize(body, loc, m.body);
      macros_[name] = m;
    } else if (word == "undef") {
      std::string name, tail;
      SplitWord(rest, name, tail);
      macros_.erase(name);
    } else if (word == "include") {
      Include(rest, loc, path, depth);
    } else if (word == "error") {
      Fail(loc, "#error" + rest);
    } else if (word == "pragma" || word == "line" || word == "warning" || word.empty()) {
      // code_page, once and the like change nothing here.
    } else {
      Fail(loc, "unknown directive #" + word);
    }
  }

  void Include(const std::string &rest, const Location &loc, const std::string &path, int depth) {
    size_t i = rest.find_first_not_of(" \t");
    if (i == std::string::npos || (rest[i] != '"' && rest[i] != '<')) Fail(loc, "#include needs \"file\" or <file>");
    char close = rest[i] == '"' ? '"' : '>';
    size_t j = rest.find(close, i + 1);
    if (j == std::string::npos) Fail(loc, "#include file name is not closed");
    std::string name = rest.substr(i + 1, j - i - 1);
    std::vector<std::string> dirs;
    if (close == '"') dirs.push_back(FolderOf(path));
    dirs.insert(dirs.end(), options_.includeDirs.begin(), options_.includeDirs.end());
    std::string found;
    if (!name.empty() && name[0] == '/') {
      if (FileExists(name)) found = name;
    } else {
      for (const std::string &d : dirs) {
        std::string candidate = d + "/" + name;
        if (FileExists(candidate)) {
          found = candidate;
          break;
        }
      }
    }
    if (found.empty()) {
      // The Win32 headers a script names for its style constants: the compiler knows them.
      static const char *known[] = {"windows.h", "winres.h", "winresrc.h", "afxres.h", "commctrl.h",
                                    "winuser.h", "dlgs.h",    "winver.h",   "prsht.h"};
      std::string lower = name;
      for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const char *k : known)
        if (lower == k) return;
      Fail(loc, "cannot find the included file \"" + name + "\"");
    }
    std::string text;
    if (!ReadWholeFile(found, text)) Fail(loc, "cannot read the included file \"" + found + "\"");
    deps_.insert(found);
    std::string lower = found;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto endsWith = [&](const char *suffix) {
      size_t n = std::strlen(suffix);
      return lower.size() >= n && lower.compare(lower.size() - n, n, suffix) == 0;
    };
    // As rc does, headers contribute only their preprocessor directives.
    bool directivesOnly = endsWith(".h") || endsWith(".hpp") || endsWith(".c");
    ProcessBuffer(text, found, directivesOnly, depth + 1);
  }

  const Options &options_;
  std::set<std::string> &deps_;
  std::map<std::string, Macro> macros_;
  std::set<std::string> expanding_;
  Location endLoc_;
};

// ---------------------------------------------------------------------------------------
// Statements.

struct ControlKind {
  const char *keyword;
  const char *className;
  uint32_t defaultStyle;
  enum { kText, kNoText, kIcon } form;
};

constexpr uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                   WS_BORDER = 0x00800000, WS_POPUP = 0x80000000, WS_SYSMENU = 0x00080000,
                   WS_CAPTION = 0x00C00000, DS_SETFONT = 0x40;

const ControlKind kControls[] = {
    {"LTEXT", "STATIC", 0x0 | WS_GROUP, ControlKind::kText},
    {"CTEXT", "STATIC", 0x1 | WS_GROUP, ControlKind::kText},
    {"RTEXT", "STATIC", 0x2 | WS_GROUP, ControlKind::kText},
    {"PUSHBUTTON", "BUTTON", 0x0 | WS_TABSTOP, ControlKind::kText},
    {"DEFPUSHBUTTON", "BUTTON", 0x1 | WS_TABSTOP, ControlKind::kText},
    {"CHECKBOX", "BUTTON", 0x2 | WS_TABSTOP, ControlKind::kText},
    {"AUTOCHECKBOX", "BUTTON", 0x3 | WS_TABSTOP, ControlKind::kText},
    {"RADIOBUTTON", "BUTTON", 0x4 | WS_TABSTOP, ControlKind::kText},
    {"STATE3", "BUTTON", 0x5 | WS_TABSTOP, ControlKind::kText},
    {"AUTO3STATE", "BUTTON", 0x6 | WS_TABSTOP, ControlKind::kText},
    {"GROUPBOX", "BUTTON", 0x7, ControlKind::kText},
    {"AUTORADIOBUTTON", "BUTTON", 0x9 | WS_TABSTOP, ControlKind::kText},
    {"PUSHBOX", "BUTTON", 0xA | WS_TABSTOP, ControlKind::kText},
    {"EDITTEXT", "EDIT", 0x0 | WS_BORDER | WS_TABSTOP, ControlKind::kNoText},
    {"LISTBOX", "LISTBOX", 0x1 | WS_BORDER, ControlKind::kNoText},
    {"COMBOBOX", "COMBOBOX", 0x1 | WS_TABSTOP, ControlKind::kNoText},
    {"SCROLLBAR", "SCROLLBAR", 0x0, ControlKind::kNoText},
    {"ICON", "STATIC", 0x3, ControlKind::kIcon},
};

const char *kPredefinedClasses[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};

bool IsMemoryOption(const std::string &upper) {
  static const char *options[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE",
                                  "PURE",    "IMPURE",     "SHARED", "NONSHARED"};
  for (const char *o : options)
    if (upper == o) return true;
  return false;
}

class Parser {
 public:
  Parser(const std::vector<Token> &tokens, const Options &options, Resources &res)
      : t_(tokens), options_(options), res_(res) {}

  void Run() {
    while (Cur().kind != Tok::End) Statement();
  }

 private:
  const Token &Cur() const { return t_[pos_]; }
  const Token &Ahead(size_t n) const { return t_[std::min(pos_ + n, t_.size() - 1)]; }
  bool IsWord(const Token &t, const char *word) const { return t.kind == Tok::Ident && Upper(t.text) == word; }
  bool IsPunct(const Token &t, const char *p) const { return t.kind == Tok::Punct && t.text == p; }

  void Expect(const char *p, const char *context) {
    if (!IsPunct(Cur(), p))
      Fail(Cur().loc, std::string("'") + p + "' expected " + context + ", found " + ExprParser::Describe(Cur()));
    ++pos_;
  }
  bool Accept(const char *p) {
    if (!IsPunct(Cur(), p)) return false;
    ++pos_;
    return true;
  }

  int64_t Expr() {
    ExprParser p(t_, pos_, false);
    return p.Parse();
  }

  // A style: |initial| plus the terms joined by '|'; "NOT x" clears x.
  uint32_t Style(uint32_t initial) {
    int64_t value = initial;
    for (;;) {
      if (IsWord(Cur(), "NOT")) {
        ++pos_;
        ExprParser p(t_, pos_, false);
        value &= ~p.Unary();
      } else {
        ExprParser p(t_, pos_, false);
        value |= p.Parse(4);  // everything binding tighter than '|'
      }
      if (!Accept("|")) break;
    }
    return static_cast<uint32_t>(value);
  }

  std::string Strings(const char *context) {
    if (Cur().kind != Tok::String) Fail(Cur().loc, std::string("a string expected ") + context + ", found " + ExprParser::Describe(Cur()));
    std::string s;
    while (Cur().kind == Tok::String) s += t_[pos_++].text;  // adjacent strings join
    return s;
  }

  static uint16_t CheckWord(int64_t v, const Location &loc, const char *what) {
    if (v < -32768 || v > 65535) Fail(loc, std::string(what) + " " + std::to_string(v) + " does not fit in 16 bits");
    return static_cast<uint16_t>(v);
  }
  static int16_t CheckCoord(int64_t v, const Location &loc) {
    if (v < -32768 || v > 32767) Fail(loc, "coordinate " + std::to_string(v) + " is out of range");
    return static_cast<int16_t>(v);
  }
  int16_t Coord() {
    Location loc = Cur().loc;
    return CheckCoord(Expr(), loc);
  }

  ResName Name() {
    ResName n;
    const Token &t = Cur();
    if (t.kind == Tok::String) {
      n.isId = false;
      n.name = Upper(t.text);
      ++pos_;
    } else if (t.kind == Tok::Ident && !IsWord(t, "NOT")) {
      int64_t v;
      if (BuiltinConstant(t.text, v)) {
        ++pos_;
        n.id = CheckWord(v, t.loc, "resource id");
        return n;
      }
      n.isId = false;
      n.name = Upper(t.text);
      Warn(t.loc, "'" + t.text + "' is not defined; the resource is named by the text \"" + n.name + "\"");
      ++pos_;
    } else {
      Location loc = t.loc;
      int64_t v = Expr();
      if (v < 0 || v > 65535) Fail(loc, "resource id " + std::to_string(v) + " is out of range (0 to 65535)");
      n.id = static_cast<uint16_t>(v);
    }
    if (n.isId && n.id == 0) {
      // Win32 refuses resource id 0: MAKEINTRESOURCE(0) is no name.
      Fail(t.loc, "resource id 0 is not allowed");
    }
    return n;
  }

  void SkipBlockOptions() {
    // Options that may stand between a block's header and BEGIN.
    for (;;) {
      const Token &t = Cur();
      if (t.kind != Tok::Ident) return;
      std::string w = Upper(t.text);
      if (IsMemoryOption(w)) {
        ++pos_;
      } else if (w == "LANGUAGE") {
        ++pos_;
        Expr();
        Expect(",", "between the LANGUAGE numbers");
        Expr();
      } else if (w == "CHARACTERISTICS" || w == "VERSION") {
        ++pos_;
        Expr();
      } else {
        return;
      }
    }
  }

  bool AtBegin() const { return IsWord(Cur(), "BEGIN") || IsPunct(Cur(), "{"); }
  bool AtEnd() const { return IsWord(Cur(), "END") || IsPunct(Cur(), "}"); }
  void ExpectBegin(const char *what) {
    if (!AtBegin()) Fail(Cur().loc, std::string("BEGIN expected ") + what + ", found " + ExprParser::Describe(Cur()));
    ++pos_;
  }

  void Statement() {
    const Token &t = Cur();
    if (IsWord(t, "STRINGTABLE")) {
      ++pos_;
      StringTable();
      return;
    }
    if (IsWord(t, "LANGUAGE")) {
      ++pos_;
      Expr();
      Expect(",", "between the LANGUAGE numbers");
      Expr();
      return;
    }
    if (IsWord(t, "VERSION") || IsWord(t, "CHARACTERISTICS")) {
      ++pos_;
      Expr();
      return;
    }
    Location where = t.loc;
    ResName name = Name();
    const Token &type = Cur();
    if (type.kind != Tok::Ident) Fail(type.loc, "resource type expected after the name " + name.Text() + ", found " + ExprParser::Describe(type));
    std::string w = Upper(type.text);
    ++pos_;
    while (Cur().kind == Tok::Ident && IsMemoryOption(Upper(Cur().text))) ++pos_;
    if (w == "DIALOG" || w == "DIALOGEX") {
      DialogStatement(name, where, w == "DIALOGEX");
    } else if (w == "MENU" || w == "MENUEX") {
      MenuStatement(name, where, w == "MENUEX");
    } else if (w == "ICON") {
      IconStatement(name, where);
    } else if (w == "BITMAP") {
      BitmapStatement(name, where);
    } else {
      Fail(type.loc, "resource type " + type.text + " is not supported (STRINGTABLE, DIALOG, DIALOGEX, MENU, MENUEX, ICON and BITMAP are)");
    }
  }

  void StringTable() {
    SkipBlockOptions();
    ExpectBegin("after STRINGTABLE");
    while (!AtEnd()) {
      if (Cur().kind == Tok::End) Fail(Cur().loc, "END expected: the STRINGTABLE is not closed");
      Location loc = Cur().loc;
      int64_t id = Expr();
      if (id < 0 || id > 65535) Fail(loc, "string id " + std::to_string(id) + " is out of range (0 to 65535)");
      Accept(",");
      StringEntry e;
      e.id = static_cast<uint16_t>(id);
      e.text = Strings("for the string table entry");
      e.where = loc;
      auto it = res_.strings.find(e.id);
      if (it != res_.strings.end())
        Fail(loc, "string id " + std::to_string(id) + " is already defined at " + it->second.where.Text());
      res_.strings[e.id] = e;
    }
    ++pos_;
  }

  void DialogStatement(const ResName &name, const Location &where, bool extended) {
    Dialog d;
    d.name = name;
    d.where = where;
    d.extended = extended;
    d.x = Coord();
    Expect(",", "after the dialog's x");
    d.y = Coord();
    Expect(",", "after the dialog's y");
    d.cx = Coord();
    Expect(",", "after the dialog's width");
    d.cy = Coord();
    if (extended && Accept(",")) d.helpId = static_cast<uint32_t>(Expr());
    bool styleGiven = false;
    uint32_t style = 0;
    for (;;) {
      const Token &t = Cur();
      if (AtBegin()) break;
      if (t.kind != Tok::Ident) Fail(t.loc, "dialog statement or BEGIN expected, found " + ExprParser::Describe(t));
      std::string w = Upper(t.text);
      ++pos_;
      if (w == "CAPTION") {
        d.caption = Strings("after CAPTION");
      } else if (w == "STYLE") {
        style = Style(0);
        styleGiven = true;
      } else if (w == "EXSTYLE") {
        d.exStyle = Style(0);
      } else if (w == "FONT") {
        Location loc = Cur().loc;
        d.pointSize = CheckWord(Expr(), loc, "point size");
        Expect(",", "after the font's point size");
        d.fontName = Strings("for the font name");
        d.hasFont = true;
        if (extended && Accept(",")) {
          Location weightLoc = Cur().loc;
          d.weight = CheckWord(Expr(), weightLoc, "font weight");
          if (Accept(",")) {
            d.italic = static_cast<uint8_t>(Expr());
            if (Accept(",")) d.charset = static_cast<uint8_t>(Expr());
          }
        }
      } else if (w == "CLASS") {
        d.hasClass = true;
        if (Cur().kind == Tok::String)
          d.className = Strings("for CLASS");
        else
          d.className = std::to_string(Expr());
      } else if (w == "MENU") {
        d.hasMenu = true;
        d.menu = Name();
      } else if (w == "LANGUAGE") {
        Expr();
        Expect(",", "between the LANGUAGE numbers");
        Expr();
      } else if (w == "CHARACTERISTICS" || w == "VERSION") {
        Expr();
      } else {
        Fail(t.loc, "unknown dialog statement " + t.text);
      }
    }
    d.style = styleGiven ? style : (WS_POPUP | WS_BORDER | WS_SYSMENU);
    if (!d.caption.empty()) d.style |= WS_CAPTION;
    if (d.hasFont) d.style |= DS_SETFONT;
    ++pos_;  // BEGIN
    while (!AtEnd()) {
      if (Cur().kind == Tok::End) Fail(Cur().loc, "END expected: the dialog " + name.Text() + " is not closed");
      d.items.push_back(Control(extended));
    }
    ++pos_;
    for (const Dialog &other : res_.dialogs)
      if (other.name == d.name) Fail(where, "dialog " + d.name.Text() + " is already defined at " + other.where.Text());
    res_.dialogs.push_back(std::move(d));
  }

  uint32_t ControlId(bool extended) {
    Location loc = Cur().loc;
    int64_t v = Expr();
    if (extended) {
      if (v < INT32_MIN || v > UINT32_MAX) Fail(loc, "control id " + std::to_string(v) + " is out of range");
      return static_cast<uint32_t>(v);
    }
    return CheckWord(v, loc, "control id");
  }

  // The optional ", style [, exstyle [, helpid]]" tail of a control.
  void ControlTail(DialogItem &item, bool extended, bool styleDone) {
    if (!styleDone) {
      if (!Accept(",")) return;
      item.style = Style(item.style);
    }
    if (!Accept(",")) return;
    item.exStyle = Style(0);
    if (extended && Accept(",")) item.helpId = static_cast<uint32_t>(Expr());
  }

  void Rect(DialogItem &item, bool sizeOptional) {
    item.x = Coord();
    Expect(",", "after the control's x");
    item.y = Coord();
    // ICON: "x, y" may be followed by the width and height, or by nothing.
    if (sizeOptional && !IsPunct(Cur(), ",")) return;
    Expect(",", "after the control's y");
    item.cx = Coord();
    Expect(",", "after the control's width");
    item.cy = Coord();
  }

  DialogItem Control(bool extended) {
    const Token &t = Cur();
    if (t.kind != Tok::Ident) Fail(t.loc, "control statement expected, found " + ExprParser::Describe(t));
    std::string w = Upper(t.text);
    ++pos_;
    DialogItem item;
    if (w == "CONTROL") {
      ControlText(item);
      Expect(",", "after the control's text");
      item.id = ControlId(extended);
      Expect(",", "after the control's id");
      if (Cur().kind == Tok::String) {
        item.className = Strings("for the control's class");
      } else if (Cur().kind == Tok::Ident) {
        item.className = Cur().text;
        ++pos_;
      } else {
        Fail(Cur().loc, "control class expected, found " + ExprParser::Describe(Cur()));
      }
      for (const char *c : kPredefinedClasses)
        if (Upper(item.className) == c) item.className = c;
      Expect(",", "after the control's class");
      item.style = Style(WS_CHILD | WS_VISIBLE);
      Expect(",", "after the control's style");
      Rect(item, false);
      ControlTail(item, extended, true);
      return item;
    }
    const ControlKind *kind = nullptr;
    for (const ControlKind &k : kControls)
      if (w == k.keyword) kind = &k;
    if (!kind) Fail(t.loc, "unknown control " + t.text);
    item.className = kind->className;
    item.style = kind->defaultStyle | WS_CHILD | WS_VISIBLE;
    if (kind->form != ControlKind::kNoText) {
      ControlText(item);
      Expect(",", "after the control's text");
    }
    item.id = ControlId(extended);
    Expect(",", "after the control's id");
    if (kind->form == ControlKind::kIcon) {
      Rect(item, true);
    } else {
      Rect(item, false);
    }
    ControlTail(item, extended, false);
    return item;
  }

  void ControlText(DialogItem &item) {
    if (Cur().kind == Tok::String) {
      item.text = Strings("for the control's text");
      return;
    }
    Location loc = Cur().loc;
    item.textIsId = true;
    item.textId = CheckWord(Expr(), loc, "resource id");
  }

  void MenuStatement(const ResName &name, const Location &where, bool extended) {
    Menu m;
    m.name = name;
    m.where = where;
    m.extended = extended;
    SkipBlockOptions();
    m.items = MenuItems(extended, "the menu " + name.Text());
    for (const Menu &other : res_.menus)
      if (other.name == m.name) Fail(where, "menu " + m.name.Text() + " is already defined at " + other.where.Text());
    res_.menus.push_back(std::move(m));
  }

  // An optional numeric field of MENUEX ("," may be followed directly by another ",").
  bool OptionalField(uint32_t &out, bool style) {
    if (!Accept(",")) return false;
    if (IsPunct(Cur(), ",") || AtBegin() || AtEnd() || IsWord(Cur(), "MENUITEM") || IsWord(Cur(), "POPUP"))
      return true;
    out = style ? Style(0) : static_cast<uint32_t>(Expr());
    return true;
  }

  std::vector<MenuItem> MenuItems(bool extended, const std::string &what) {
    ExpectBegin(("for " + what).c_str());
    std::vector<MenuItem> items;
    while (!AtEnd()) {
      const Token &t = Cur();
      if (t.kind == Tok::End) Fail(t.loc, "END expected: " + what + " is not closed");
      MenuItem item;
      if (IsWord(t, "MENUITEM")) {
        ++pos_;
        if (IsWord(Cur(), "SEPARATOR")) {
          ++pos_;
          item.type = 0x800;  // MFT_SEPARATOR
        } else {
          item.text = Strings("for the MENUITEM's text");
          if (extended) {
            if (OptionalField(item.id, false) && OptionalField(item.type, true) && OptionalField(item.state, true)) {
            }
          } else {
            Expect(",", "after the MENUITEM's text");
            Location idLoc = Cur().loc;
            item.id = CheckWord(Expr(), idLoc, "menu id");
            MenuOptions(item);
          }
        }
      } else if (IsWord(t, "POPUP")) {
        ++pos_;
        item.popup = true;
        item.text = Strings("for the POPUP's text");
        if (extended) {
          if (OptionalField(item.id, false) && OptionalField(item.type, true) && OptionalField(item.state, true) &&
              OptionalField(item.helpId, false)) {
          }
        } else {
          MenuOptions(item);
        }
        item.children = MenuItems(extended, "the popup \"" + item.text + "\"");
      } else {
        Fail(t.loc, "MENUITEM, POPUP or END expected in " + what + ", found " + ExprParser::Describe(t));
      }
      items.push_back(std::move(item));
    }
    ++pos_;
    return items;
  }

  void MenuOptions(MenuItem &item) {
    for (;;) {
      size_t save = pos_;
      bool comma = Accept(",");
      const Token &t = Cur();
      std::string w = t.kind == Tok::Ident ? Upper(t.text) : "";
      if (w == "CHECKED") {
        item.state |= 0x8;
      } else if (w == "GRAYED") {
        item.state |= 0x1;
      } else if (w == "INACTIVE") {
        item.state |= 0x2;
      } else if (w == "HELP") {
        item.type |= 0x4000;
      } else if (w == "MENUBARBREAK") {
        item.type |= 0x20;
      } else if (w == "MENUBREAK") {
        item.type |= 0x40;
      } else {
        if (comma) Fail(t.loc, "menu option expected, found " + ExprParser::Describe(t));
        pos_ = save;
        return;
      }
      ++pos_;
    }
  }

  // The file of an ICON or BITMAP statement: next to the script, else on the include path.
  std::vector<uint8_t> PictureFile(const Location &loc, std::string &found) {
    if (Cur().kind != Tok::String) Fail(Cur().loc, "the file name must be given as a quoted string");
    std::string name = Strings("for the file name");
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
      candidates.push_back(name);
    } else {
      candidates.push_back(FolderOf(loc.file) + "/" + name);
      for (const std::string &d : options_.includeDirs) candidates.push_back(d + "/" + name);
    }
    for (const std::string &c : candidates) {
      std::string bytes;
      if (!ReadWholeFile(c, bytes)) continue;
      found = c;
      res_.dependencies.insert(c);
      return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    Fail(loc, "cannot find the file \"" + name + "\"");
  }

  void IconStatement(const ResName &name, const Location &where) {
    IconGroup g;
    g.name = name;
    g.where = where;
    std::vector<uint8_t> bytes = PictureFile(where, g.file);
    std::string error;
    if (!ReadIconFile(bytes, g.images, error)) Fail(where, "\"" + g.file + "\" is not a usable icon file: " + error);
    for (const IconGroup &other : res_.icons)
      if (other.name == g.name) Fail(where, "icon " + g.name.Text() + " is already defined at " + other.where.Text());
    res_.icons.push_back(std::move(g));
  }

  void BitmapStatement(const ResName &name, const Location &where) {
    Bitmap b;
    b.name = name;
    b.where = where;
    std::vector<uint8_t> bytes = PictureFile(where, b.file);
    std::string error;
    if (!ReadBitmapFile(bytes, b, error)) Fail(where, "\"" + b.file + "\" is not a usable bitmap file: " + error);
    for (const Bitmap &other : res_.bitmaps)
      if (other.name == b.name) Fail(where, "bitmap " + b.name.Text() + " is already defined at " + other.where.Text());
    res_.bitmaps.push_back(std::move(b));
  }

  const std::vector<Token> &t_;
  const Options &options_;
  Resources &res_;
  size_t pos_ = 0;
};

template <class T>
void SortByName(std::vector<T> &v) {
  std::stable_sort(v.begin(), v.end(), [](const T &a, const T &b) { return a.name < b.name; });
}

}  // namespace

bool operator<(const ResName &a, const ResName &b) {
  if (a.isId != b.isId) return !a.isId;  // text names first
  if (a.isId) return a.id < b.id;
  return Upper(a.name) < Upper(b.name);
}

bool operator==(const ResName &a, const ResName &b) {
  if (a.isId != b.isId) return false;
  return a.isId ? a.id == b.id : Upper(a.name) == Upper(b.name);
}

bool CompileText(const std::string &text, const std::string &path, const Options &options, Resources &out,
                 std::string &errors) {
  Resources res;
  res.dependencies.insert(path);
  if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
    errors += path + ":1: error: the script is in UTF-16; save it as UTF-8\n";
    return false;
  }
  // A UTF-8 byte order mark is allowed and skipped.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  try {
    Preprocessor pp(options, res.dependencies);
    pp.Run(text.substr(start), path);
    Parser parser(pp.out, options, res);
    parser.Run();
  } catch (const CompileError &e) {
    errors += e.where.Text() + ": error: " + e.what() + "\n";
    return false;
  }
  SortByName(res.dialogs);
  SortByName(res.menus);
  SortByName(res.icons);
  SortByName(res.bitmaps);
  out = std::move(res);
  return true;
}

bool CompileFile(const std::string &path, const Options &options, Resources &out, std::string &errors) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    errors += path + ": error: cannot read the resource script\n";
    return false;
  }
  return CompileText(text, path, options, out, errors);
}

}  // namespace bsrc
