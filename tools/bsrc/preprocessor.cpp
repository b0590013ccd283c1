// The preprocessor: see preprocessor.h.
#include "tools/bsrc/preprocessor.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/bsrc/expression.h"
#include "tools/bsrc/scanner.h"

namespace bsrc {
namespace detail {

// A define without a value gets the body 1, so "X" given alone makes #if X true. The body is kept
// as raw tokens: macros named in it are looked up when X is used, so the order of the defines
// matters only when a name repeats, where the last one wins.
Preprocessor::Preprocessor(const Options &options, std::set<std::string> &deps) : options_(options), deps_(deps) {
  for (const auto &d : options.defines) {
    Macro m;
    std::string text = d.second.empty() ? "1" : d.second;
    Tokenize(text, Location{"<command line>", 0}, m.body);
    macros_[d.first] = m;
  }
}

// The token list must finish with exactly one End token, since Parser::Ahead clamps to the last
// token when it looks past the end. ProcessBuffer sets endLoc_ at depth 0 and so must run before
// the token is built.
void Preprocessor::Run(const std::string &text, const std::string &path) {
  ProcessBuffer(text, path, false, 0);
  Token end;
  end.kind = Tok::End;
  end.loc = endLoc_;
  out.push_back(end);
}

void Preprocessor::Tokenize(const std::string &text, const Location &loc, std::vector<Token> &tokens) {
  Scanner s(text, loc.file, loc.line);
  bool lineStart;
  while (s.SkipBlanks(lineStart)) tokens.push_back(s.Next());
}

// The stack of conditionals is local to each buffer, so an #if has to be closed in the file that
// opened it. Directives are handled even in inactive regions, because nested #if and #endif must
// still be paired there.
void Preprocessor::ProcessBuffer(const std::string &text, const std::string &path, bool directivesOnly, int depth) {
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

void Preprocessor::Emit(const Token &t, int depth) {
  if (t.kind == Tok::Ident) {
    auto it = macros_.find(t.text);
    // A name already being expanded passes through as a plain identifier, which stops recursion:
    // with A defined as B and B as A, the word A expands to B and then to a final A.
    if (it != macros_.end() && !expanding_.count(t.text)) {
      if (it->second.functionLike) Fail(t.loc, "function-like macro '" + t.text + "' cannot be used here");
      if (depth > 64) Fail(t.loc, "macro expansion too deep");
      expanding_.insert(t.text);
      for (Token b : it->second.body) {
        // The loop works on a copy of the token, so it can take the location of the use without
        // changing the stored body; later errors then point at the script line, not at the
        // #define.
        b.loc = t.loc;
        Emit(b, depth + 1);
      }
      expanding_.erase(t.text);
      return;
    }
  }
  out.push_back(t);
}

void Preprocessor::SplitWord(const std::string &line, std::string &word, std::string &rest) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) {
    word.clear();
    rest.clear();
    return;
  }
  size_t j = i;
  while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
  word = line.substr(i, j - i);
  // The rest keeps whatever directly follows the word, blanks included. Directive relies on this
  // to tell "#define F(x)" from "#define F (x)".
  rest = line.substr(j);
}

int64_t Preprocessor::EvalCondition(const std::string &text, const Location &loc) {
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
      // Resume after the last token consumed: the name, or the closing parenthesis when there was
      // one.
      i = j;
      continue;
    }
    std::vector<Token> saved;
    // Emit can only append to out, so out is swapped for an empty list during the call. The second
    // swap restores the real output and leaves just this token's expansion in saved.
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

void Preprocessor::Directive(const std::string &line, const Location &loc, const std::string &path,
                             std::vector<Conditional> &conds, bool active, int depth) {
  std::string word, rest;
  SplitWord(line, word, rest);
  if (word == "if" || word == "ifdef" || word == "ifndef") {
    bool value = false;
    // In an inactive region the condition is not evaluated, so an invalid expression there raises
    // no error; the entry is still pushed for its #endif to pop.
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
    // The enclosing state is stored because a later #elif or #else is called with the state of
    // this conditional itself, not of the one around it.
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
      // Evaluation comes last, so an #elif after a taken branch is never computed. For #if 0,
      // #elif 1, #else: the second branch becomes active and sets anyTaken, which keeps #else off.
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
      // The parameters are dropped and only the text after ")" is kept. Such a macro can be
      // defined and tested with #ifdef, but Emit fails when it is used.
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

void Preprocessor::Include(const std::string &rest, const Location &loc, const std::string &path, int depth) {
  size_t i = rest.find_first_not_of(" \t");
  if (i == std::string::npos || (rest[i] != '"' && rest[i] != '<')) Fail(loc, "#include needs \"file\" or <file>");
  char close = rest[i] == '"' ? '"' : '>';
  size_t j = rest.find(close, i + 1);
  if (j == std::string::npos) Fail(loc, "#include file name is not closed");
  std::string name = rest.substr(i + 1, j - i - 1);
  std::vector<std::string> dirs;
  // Only the quoted form looks beside the including file, and it does so before the include
  // directories.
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
    // This is reached only after the search failed, so a real file of the same name takes
    // precedence. The match ignores case, and nothing is added to deps_.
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
  // The mode follows the included file's own suffix and isn't inherited: a .rc file included from
  // a .h still contributes its statements.
  ProcessBuffer(text, found, directivesOnly, depth + 1);
}

}  // namespace detail
}  // namespace bsrc
