// The statement parser of resource scripts: STRINGTABLE, DIALOG/DIALOGEX with their
// controls, MENU/MENUEX, ICON and BITMAP, over the preprocessor's token list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bsrc/internal.h"

namespace bsrc {
namespace detail {

class Parser {
 public:
  Parser(const std::vector<Token> &tokens, const Options &options, Resources &res)
      : t_(tokens), options_(options), res_(res) {}

  void Run();

 private:
  const Token &Cur() const { return t_[pos_]; }
  const Token &Ahead(size_t n) const { return t_[std::min(pos_ + n, t_.size() - 1)]; }
  bool IsWord(const Token &t, const char *word) const { return t.kind == Tok::Ident && Upper(t.text) == word; }
  bool IsPunct(const Token &t, const char *p) const { return t.kind == Tok::Punct && t.text == p; }

  void Expect(const char *p, const char *context);
  bool Accept(const char *p);

  int64_t Expr();

  // A style: |initial| plus the terms joined by '|'; "NOT x" clears x.
  uint32_t Style(uint32_t initial);

  std::string Strings(const char *context);

  static uint16_t CheckWord(int64_t v, const Location &loc, const char *what);
  static int16_t CheckCoord(int64_t v, const Location &loc);
  int16_t Coord();

  ResName Name();

  void SkipBlockOptions();

  bool AtBegin() const { return IsWord(Cur(), "BEGIN") || IsPunct(Cur(), "{"); }
  bool AtEnd() const { return IsWord(Cur(), "END") || IsPunct(Cur(), "}"); }
  void ExpectBegin(const char *what);

  void Statement();

  void StringTable();

  void DialogStatement(const ResName &name, const Location &where, bool extended);

  uint32_t ControlId(bool extended);

  // The optional ", style [, exstyle [, helpid]]" tail of a control.
  void ControlTail(DialogItem &item, bool extended, bool styleDone);

  void Rect(DialogItem &item, bool sizeOptional);

  DialogItem Control(bool extended);

  void ControlText(DialogItem &item);

  void MenuStatement(const ResName &name, const Location &where, bool extended);

  // An optional numeric field of MENUEX ("," may be followed directly by another ",").
  bool OptionalField(uint32_t &out, bool style);

  std::vector<MenuItem> MenuItems(bool extended, const std::string &what);

  void MenuOptions(MenuItem &item);

  // The file of an ICON or BITMAP statement: next to the script, else on the include path.
  std::vector<uint8_t> PictureFile(const Location &loc, std::string &found);

  void IconStatement(const ResName &name, const Location &where);

  void BitmapStatement(const ResName &name, const Location &where);

  const std::vector<Token> &t_;
  const Options &options_;
  Resources &res_;
  size_t pos_ = 0;
};

}  // namespace detail
}  // namespace bsrc
