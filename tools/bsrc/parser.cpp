// The statement parser: see parser.h.
#include "tools/bsrc/parser.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "tools/bsrc/expression.h"

namespace bsrc {
namespace detail {

namespace {

// Recursive descent over the finished token list: Run calls Statement until the End token, and
// Statement reads a name and a type, then hands over to the method for that type. The methods
// share pos_ and lend it to ExprParser for numbers. Dialogs, menus and pictures are built in a
// local object, checked for a duplicate name and then appended to res_; bad input leaves through
// Fail, which throws. A keyword is stepped over before the method for its body is called, and the
// block readers consume their own END.
struct ControlKind {
  const char *keyword;
  const char *className;
  uint32_t defaultStyle;
  enum { kText, kNoText, kIcon } form;
};

// Style bits the parser adds by itself; style names written in a script are looked up through
// BuiltinConstant instead.
constexpr uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                   WS_BORDER = 0x00800000, WS_POPUP = 0x80000000, WS_SYSMENU = 0x00080000,
                   WS_CAPTION = 0x00C00000, DS_SETFONT = 0x40;

// Default styles leave out WS_CHILD and WS_VISIBLE, which Control adds for every kind:
// AUTOCHECKBOX ends up as 0x50010003. The last column tells Control whether a text field stands
// before the id.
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

// Control rewrites a class that matches one of these without regard to case to the spelling given
// here.
const char *kPredefinedClasses[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};

// The word must already be in upper case, since the comparison is exact.
bool IsMemoryOption(const std::string &upper) {
  static const char *options[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE",
                                  "PURE",    "IMPURE",     "SHARED", "NONSHARED"};
  for (const char *o : options)
    if (upper == o) return true;
  return false;
}

}  // namespace

// The loop ends because Statement either consumes at least one token or throws. The list must
// close with an End token, which no method steps over.
void Parser::Run() {
  while (Cur().kind != Tok::End) Statement();
}

// For punctuation that must be there; |context| completes the message, as in "',' expected after
// the dialog's x, found ...". Accept is for the optional kind and leaves the position alone when
// it returns false.
void Parser::Expect(const char *p, const char *context) {
  if (!IsPunct(Cur(), p))
    Fail(Cur().loc, std::string("'") + p + "' expected " + context + ", found " + ExprParser::Describe(Cur()));
  ++pos_;
}

bool Parser::Accept(const char *p) {
  if (!IsPunct(Cur(), p)) return false;
  ++pos_;
  return true;
}

// The expression parser advances pos_ itself through its reference and stops at the first token it
// cannot use, such as a comma or a keyword. An unknown name is an error here, not 0 as in #if.
int64_t Parser::Expr() {
  ExprParser p(t_, pos_, false);
  return p.Parse();
}

// Applies the terms from left to right to |initial|: a plain term sets bits, a NOT term clears
// bits set so far. Starting from 0x50000000 (WS_CHILD | WS_VISIBLE), "NOT WS_VISIBLE | WS_TABSTOP"
// gives 0x40000000, then 0x40010000. A NOT has no effect on bits that a later term sets.
uint32_t Parser::Style(uint32_t initial) {
  int64_t value = initial;
  for (;;) {
    if (IsWord(Cur(), "NOT")) {
      ++pos_;
      ExprParser p(t_, pos_, false);
      // Unary reads a single operand, so the "|" after it is left for this loop. If the expression
      // parser saw the NOT, its complement would be OR-ed in and set nearly every bit.
      value &= ~p.Unary();
    } else {
      ExprParser p(t_, pos_, false);
      value |= p.Parse(4);  // everything binding tighter than '|'
    }
    if (!Accept("|")) break;
  }
  return static_cast<uint32_t>(value);
}

// Needs at least one string and takes all that follow directly. In a string table the next entry's
// id ends the run.
std::string Parser::Strings(const char *context) {
  if (Cur().kind != Tok::String) Fail(Cur().loc, std::string("a string expected ") + context + ", found " + ExprParser::Describe(Cur()));
  std::string s;
  while (Cur().kind == Tok::String) s += t_[pos_++].text;  // adjacent strings join
  return s;
}

// Negative values wrap as they do in a 16-bit field, so -1 becomes 65535; 65536 is refused. |loc|
// should be taken before the value is parsed, so that the message points at its start.
uint16_t Parser::CheckWord(int64_t v, const Location &loc, const char *what) {
  if (v < -32768 || v > 65535) Fail(loc, std::string(what) + " " + std::to_string(v) + " does not fit in 16 bits");
  return static_cast<uint16_t>(v);
}

// Coordinates are signed, so 32768 is refused here although CheckWord would take it.
int16_t Parser::CheckCoord(int64_t v, const Location &loc) {
  if (v < -32768 || v > 32767) Fail(loc, "coordinate " + std::to_string(v) + " is out of range");
  return static_cast<int16_t>(v);
}

int16_t Parser::Coord() {
  // Copied first, because Expr moves the position past the number.
  Location loc = Cur().loc;
  return CheckCoord(Expr(), loc);
}

// Reads a quoted name, a single identifier or a numeric expression. Text names are put in upper
// case, in line with the case-blind comparison of ResName. In "100 DIALOG" the expression ends at
// DIALOG, which is no operator, so the type word stays unread.
ResName Parser::Name() {
  ResName n;
  const Token &t = Cur();
  if (t.kind == Tok::String) {
    n.isId = false;
    n.name = Upper(t.text);
    ++pos_;
  } else if (t.kind == Tok::Ident && !IsWord(t, "NOT")) {
    int64_t v;
    // A known constant gives its number as the id; only an unknown word falls through to become a
    // text name.
    if (BuiltinConstant(t.text, v)) {
      ++pos_;
      n.id = CheckWord(v, t.loc, "resource id");
      return n;
    }
    n.isId = false;
    n.name = Upper(t.text);
    // Only a warning, because an unquoted word is a valid way to name a resource; a misspelt or
    // undefined id ends up here too.
    Warn(t.loc, "'" + t.text + "' is not defined; the resource is named by the text \"" + n.name + "\"");
    ++pos_;
  } else {
    Location loc = t.loc;
    int64_t v = Expr();
    // Stricter than CheckWord: a negative number is refused here instead of wrapping.
    if (v < 0 || v > 65535) Fail(loc, "resource id " + std::to_string(v) + " is out of range (0 to 65535)");
    n.id = static_cast<uint16_t>(v);
  }
  if (n.isId && n.id == 0) {
    // Win32 refuses resource id 0: MAKEINTRESOURCE(0) is no name.
    Fail(t.loc, "resource id 0 is not allowed");
  }
  return n;
}

// The values are parsed to get past them and then dropped. An unknown word is left in place, so
// that ExpectBegin reports it.
void Parser::SkipBlockOptions() {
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

void Parser::ExpectBegin(const char *what) {
  if (!AtBegin()) Fail(Cur().loc, std::string("BEGIN expected ") + what + ", found " + ExprParser::Describe(Cur()));
  ++pos_;
}

// The words that stand without a resource name are tested first, so an unquoted STRINGTABLE,
// LANGUAGE, VERSION or CHARACTERISTICS is not read as a name.
void Parser::Statement() {
  const Token &t = Cur();
  if (IsWord(t, "STRINGTABLE")) {
    ++pos_;
    StringTable();
    return;
  }
  if (IsWord(t, "LANGUAGE")) {
    ++pos_;
    // The language is read and dropped; it does not tell apart two resources of the same name.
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
  // The place of the name, not of the type word, is kept for later messages, and its file is where
  // the search for pictures starts.
  Location where = t.loc;
  ResName name = Name();
  const Token &type = Cur();
  if (type.kind != Tok::Ident) Fail(type.loc, "resource type expected after the name " + name.Text() + ", found " + ExprParser::Describe(type));
  std::string w = Upper(type.text);
  // Memory options may follow the type word; they are skipped and have no effect on the result.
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

// Every table of the script adds to the one map in res_.strings, so an id may appear only once
// across all of them.
void Parser::StringTable() {
  SkipBlockOptions();
  ExpectBegin("after STRINGTABLE");
  while (!AtEnd()) {
    // Without this test an unclosed table would fail in Expr with a message about a missing
    // expression.
    if (Cur().kind == Tok::End) Fail(Cur().loc, "END expected: the STRINGTABLE is not closed");
    Location loc = Cur().loc;
    int64_t id = Expr();
    if (id < 0 || id > 65535) Fail(loc, "string id " + std::to_string(id) + " is out of range (0 to 65535)");
    // The comma is optional: 5, "Hello" and 5 "Hello" mean the same.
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

// Reads the rectangle, then statements in any order up to BEGIN, then controls up to END.
// |extended| opens the DIALOGEX fields: the help id, the font's weight, italic and charset, and
// wider control ids.
void Parser::DialogStatement(const ResName &name, const Location &where, bool extended) {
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
  // Kept apart from the value, because an explicit STYLE 0 must not bring back the default style.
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
      // Starts from 0, so a second STYLE replaces the first instead of adding to it.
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
      // Each field can follow only if the one before it is given. Fields left out keep the
      // struct's values: weight 0, italic 0, charset 1.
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
  // Settled only after the loop, since CAPTION, STYLE and FONT may come in any order. With no
  // STYLE the result is 0x80880000; a caption that is not empty makes it 0x80C80000, and a font
  // then 0x80C80040. The caption and font bits are added to an explicit STYLE as well.
  d.style = styleGiven ? style : (WS_POPUP | WS_BORDER | WS_SYSMENU);
  if (!d.caption.empty()) d.style |= WS_CAPTION;
  if (d.hasFont) d.style |= DS_SETFONT;
  ++pos_;  // BEGIN
  while (!AtEnd()) {
    if (Cur().kind == Tok::End) Fail(Cur().loc, "END expected: the dialog " + name.Text() + " is not closed");
    d.items.push_back(Control(extended));
  }
  ++pos_;
  // Names compare without regard to case, and an id never equals a text name, so 5 and "5" may
  // both exist.
  for (const Dialog &other : res_.dialogs)
    if (other.name == d.name) Fail(where, "dialog " + d.name.Text() + " is already defined at " + other.where.Text());
  res_.dialogs.push_back(std::move(d));
}

// The same -1 gives 0xFFFFFFFF in a DIALOGEX and 65535 in a DIALOG, whose ids have 16 bits.
uint32_t Parser::ControlId(bool extended) {
  Location loc = Cur().loc;
  int64_t v = Expr();
  if (extended) {
    if (v < INT32_MIN || v > UINT32_MAX) Fail(loc, "control id " + std::to_string(v) + " is out of range");
    return static_cast<uint32_t>(v);
  }
  return CheckWord(v, loc, "control id");
}

// Reads the optional end of a control: style, extended style and, in a DIALOGEX, help id. The
// fields go by position, so the first missing comma ends the list. |styleDone| is for CONTROL,
// whose style stands before the rectangle.
void Parser::ControlTail(DialogItem &item, bool extended, bool styleDone) {
  if (!styleDone) {
    if (!Accept(",")) return;
    // Starts from the kind's defaults, so NOT can take one away: "NOT WS_TABSTOP" turns a
    // PUSHBUTTON's 0x50010000 into 0x50000000.
    item.style = Style(item.style);
  }
  if (!Accept(",")) return;
  item.exStyle = Style(0);
  if (extended && Accept(",")) item.helpId = static_cast<uint32_t>(Expr());
}

// When the size is left out, cx and cy stay 0. Once a comma follows y, both the width and the
// height are required, so an ICON with a style must give its size too.
void Parser::Rect(DialogItem &item, bool sizeOptional) {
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

// CONTROL names its class and has the order text, id, class, style, rectangle. The short forms
// take the class from kControls and have text (if any), id, rectangle, style.
DialogItem Parser::Control(bool extended) {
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
      // An unquoted class name is taken as written, without looking it up as a constant.
      item.className = Cur().text;
      ++pos_;
    } else {
      Fail(Cur().loc, "control class expected, found " + ExprParser::Describe(Cur()));
    }
    for (const char *c : kPredefinedClasses)
      if (Upper(item.className) == c) item.className = c;
    Expect(",", "after the control's class");
    // The child and visible bits are there from the start; "NOT WS_VISIBLE" leaves 0x40000000 for
    // a hidden control.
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
  // EDITTEXT, LISTBOX, COMBOBOX and SCROLLBAR have no text field, so their next token already
  // belongs to the id.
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

// A string is kept as text; anything else must be a number that names a resource. The flag matters
// in EmitCpp, which writes a null text when it is set and the id beside it.
void Parser::ControlText(DialogItem &item) {
  if (Cur().kind == Tok::String) {
    item.text = Strings("for the control's text");
    return;
  }
  Location loc = Cur().loc;
  item.textIsId = true;
  item.textId = CheckWord(Expr(), loc, "resource id");
}

// The nested blocks are all read by MenuItems; the duplicate check comes last, once the whole menu
// has been parsed.
void Parser::MenuStatement(const ResName &name, const Location &where, bool extended) {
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

// Returns true when a comma was read, even if the field after it is blank and |out| keeps its
// value; false means the list has ended. |style| chooses Style, which knows NOT, over a plain
// expression.
bool Parser::OptionalField(uint32_t &out, bool style) {
  if (!Accept(",")) return false;
  // After a comma these tokens mean a blank field. In MENUITEM "Open", , 0x20 the id stays 0 and
  // the type becomes 0x20.
  if (IsPunct(Cur(), ",") || AtBegin() || AtEnd() || IsWord(Cur(), "MENUITEM") || IsWord(Cur(), "POPUP"))
    return true;
  out = style ? Style(0) : static_cast<uint32_t>(Expr());
  return true;
}

// Reads one level from BEGIN to END and calls itself for each popup. |what| names the level in
// messages.
std::vector<MenuItem> Parser::MenuItems(bool extended, const std::string &what) {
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
          // The work is done in the condition: && stops at the first field that has no comma, so
          // the fields must stay in the order id, type, state.
          if (OptionalField(item.id, false) && OptionalField(item.type, true) && OptionalField(item.state, true)) {
          }
        } else {
          // A plain MENU requires the id, whereas MENUEX may leave it out.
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
        // As for MENUITEM, with a help id as a fourth field that only popups have.
        if (OptionalField(item.id, false) && OptionalField(item.type, true) && OptionalField(item.state, true) &&
            OptionalField(item.helpId, false)) {
        }
      } else {
        MenuOptions(item);
      }
      // The call consumes the popup's own BEGIN and END, so this loop goes on with the next item
      // of its level.
      item.children = MenuItems(extended, "the popup \"" + item.text + "\"");
    } else {
      Fail(t.loc, "MENUITEM, POPUP or END expected in " + what + ", found " + ExprParser::Describe(t));
    }
    items.push_back(std::move(item));
  }
  ++pos_;
  return items;
}

// Options may be separated by commas or just follow each other, and they add up: "GRAYED, CHECKED"
// gives state 0x1 | 0x8 = 0x9. The first other word ends the list, but after a comma an option
// must follow.
void Parser::MenuOptions(MenuItem &item) {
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

// Returns the bytes of the first candidate that can be read and puts its path in |found|. An
// absolute name is tried only as it stands.
std::vector<uint8_t> Parser::PictureFile(const Location &loc, std::string &found) {
  if (Cur().kind != Tok::String) Fail(Cur().loc, "the file name must be given as a quoted string");
  std::string name = Strings("for the file name");
  std::vector<std::string> candidates;
  if (!name.empty() && name[0] == '/') {
    candidates.push_back(name);
  } else {
    // The search starts beside the file that holds the statement, which may be an include: for
    // res/app.rc, "a.ico" means res/a.ico first, then the include folders in their given order.
    candidates.push_back(FolderOf(loc.file) + "/" + name);
    for (const std::string &d : options_.includeDirs) candidates.push_back(d + "/" + name);
  }
  for (const std::string &c : candidates) {
    std::string bytes;
    if (!ReadWholeFile(c, bytes)) continue;
    found = c;
    // Only the file actually used becomes a dependency; candidates that failed to open are not
    // recorded.
    res_.dependencies.insert(c);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  Fail(loc, "cannot find the file \"" + name + "\"");
}

void Parser::IconStatement(const ResName &name, const Location &where) {
  IconGroup g;
  g.name = name;
  g.where = where;
  // Sets g.file as well, so the message below can name the path that was really opened.
  std::vector<uint8_t> bytes = PictureFile(where, g.file);
  std::string error;
  if (!ReadIconFile(bytes, g.images, error)) Fail(where, "\"" + g.file + "\" is not a usable icon file: " + error);
  for (const IconGroup &other : res_.icons)
    if (other.name == g.name) Fail(where, "icon " + g.name.Text() + " is already defined at " + other.where.Text());
  res_.icons.push_back(std::move(g));
}

void Parser::BitmapStatement(const ResName &name, const Location &where) {
  Bitmap b;
  b.name = name;
  b.where = where;
  std::vector<uint8_t> bytes = PictureFile(where, b.file);
  std::string error;
  // The reader gets the whole Bitmap to fill in; its name, place and file are set before the call.
  // A reason for failure comes back as text and gets the statement's place here.
  if (!ReadBitmapFile(bytes, b, error)) Fail(where, "\"" + b.file + "\" is not a usable bitmap file: " + error);
  for (const Bitmap &other : res_.bitmaps)
    if (other.name == b.name) Fail(where, "bitmap " + b.name.Text() + " is already defined at " + other.where.Text());
  res_.bitmaps.push_back(std::move(b));
}

}  // namespace detail
}  // namespace bsrc
