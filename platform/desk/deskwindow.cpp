// The desk's view of a window: its control tree as a person would see it, the actions a
// person can take on it (all through the real message flow), and the text forms shared by
// every desk and transcript.
#include "platform/user/user.h"

#include <bsplatform/desk.h>

#include <cctype>
#include <cstdio>

namespace bsplatform {

// Turns a live window into DeskControl snapshots and carries out a person's actions on it. Queries
// look the handle up again under the user lock and return copies, so a destroyed window yields
// empty values. Type, Click and SetPos find a visible control by ID, check a fresh snapshot of it,
// and then use window messages so that the program's own handlers run. A refused action returns
// false and leaves its reason in error_. The text forms at the end are built from the same
// snapshots and from plain menu and message box data.
bool EqualNoCaseAscii(std::string_view a, std::string_view b);

namespace {

using bsuser::Find;
using bsuser::Guard;
using bsuser::Lock;

// The returned words are compared as strings by Describe, ControlLine, the actions below and
// ConsoleDesk, so a changed word must change in all of them. A class not listed here is returned
// under its own name, which ControlLine prints through its last branch.
std::string Kind(const std::string &cls, DWORD style) {
  if (EqualNoCaseAscii(cls, "Button")) {
    // Button types are numbers within the mask, not separate flags: BS_AUTOCHECKBOX is 3, which
    // also contains the bits of BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2). Testing single bits
    // would confuse them.
    switch (style & BS_TYPEMASK) {
      case BS_PUSHBUTTON: return "push button";
      case BS_DEFPUSHBUTTON: return "default push button";
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: return "check box";
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return "radio button";
      case BS_GROUPBOX: return "group box";
      default: return "button";
    }
  }
  if (EqualNoCaseAscii(cls, "Static")) {
    switch (style & SS_TYPEMASK) {
      case SS_ICON: return "icon";
      case SS_BITMAP: return "bitmap";
      case SS_BLACKRECT:
      case SS_GRAYRECT:
      case SS_WHITERECT:
      case SS_BLACKFRAME:
      case SS_GRAYFRAME:
      case SS_WHITEFRAME:
      case SS_ETCHEDHORZ:
      case SS_ETCHEDVERT:
      case SS_ETCHEDFRAME: return "frame";
      default: return "text";
    }
  }
  if (EqualNoCaseAscii(cls, "Edit")) return "edit";
  if (EqualNoCaseAscii(cls, PROGRESS_CLASSA)) return "progress bar";
  if (EqualNoCaseAscii(cls, TRACKBAR_CLASSA)) return "track bar";
  return cls;
}

// Copies the fields under one guard, so they describe a single moment. The page argument is only
// recorded: -1 for a control of the window itself, else the index of its sheet page.
DeskControl Describe(HWND c, int page) {
  DeskControl d;
  d.hwnd = c;
  d.className = bsuser::ClassNameOf(c);
  Guard g(Lock());
  bsuser::Wnd *w = Find(c);
  // The window may have gone since its handle was collected; the caller then gets a description
  // whose remaining fields keep their initial values.
  if (!w) return d;
  // Both the 16-bit and the 32-bit form of -1 mean "no ID of its own"; folding them into -1 lets
  // ControlLine leave the number out.
  d.id = (w->id == 0xFFFF || w->id == 0xFFFFFFFF) ? -1 : static_cast<int>(w->id);
  d.style = w->style;
  d.kind = Kind(d.className, w->style);
  d.enabled = !(w->style & WS_DISABLED);
  d.visible = (w->style & WS_VISIBLE) != 0;
  d.masked = d.kind == "edit" && (w->style & ES_PASSWORD) && w->passwordChar;
  // A masked edit's real text stays out of the snapshot, so no form or transcript built from it
  // can print it. Only whether the field is empty remains visible.
  d.text = d.masked ? (w->text.empty() ? "" : "(hidden)") : w->text;
  if (d.kind == "check box" || d.kind == "radio button") d.check = w->check;
  if (d.kind == "progress bar" || d.kind == "track bar") {
    d.pos = w->pos;
    d.low = w->low;
    d.high = w->high;
  }
  if (w->image) d.image = bsuser::DescribeImage(w->image);
  // Both branches give dialog units. Without a template rectangle, pixels are converted back, a
  // horizontal unit being a quarter of baseX and a vertical one an eighth of baseY. With the
  // fallback base of 8 by 16, a left of 80 pixels becomes 80 * 4 / 8 = 40 and a top of 32 becomes
  // 32 * 8 / 16 = 16.
  if (w->fromTemplate) {
    d.rect = w->duRect;
  } else {
    bsuser::Wnd *p = Find(w->parent);
    int bx = p && p->dialog ? p->dialog->baseX : 8, by = p && p->dialog ? p->dialog->baseY : 16;
    d.rect = {w->rect.left * 4 / bx, w->rect.top * 8 / by, w->rect.right * 4 / bx, w->rect.bottom * 8 / by};
  }
  d.page = page;
  d.focused = GetFocus() == c;
  return d;
}

// Keeps a text on one output line: a line feed becomes the two characters \n and a carriage return
// is dropped, so a CR LF pair shows as one \n. Quotes and backslashes are copied as they are; the
// result is for reading, not for parsing back.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      continue;
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out + "\"";
}

// A checked box with ID 1005 and the text Skip becomes: check 1005 [x] "Skip". A masked edit's
// "(hidden)" is printed without quotes, which tells it apart from an edit that really holds that
// text.
std::string ControlLine(const DeskControl &c) {
  std::string line;
  std::string id = c.id == -1 ? std::string() : " " + std::to_string(c.id);
  if (c.kind == "check box")
    line = "check" + id + (c.check == BST_CHECKED ? " [x] " : c.check == BST_INDETERMINATE ? " [-] " : " [ ] ") + Quote(c.text);
  else if (c.kind == "radio button")
    line = "radio" + id + (c.check == BST_CHECKED ? " (o) " : " ( ) ") + Quote(c.text);
  else if (c.kind == "push button")
    line = "button" + id + " " + Quote(c.text);
  else if (c.kind == "default push button")
    line = "default button" + id + " " + Quote(c.text);
  else if (c.kind == "group box")
    line = "group" + id + " " + Quote(c.text);
  else if (c.kind == "text")
    line = "text" + id + " " + Quote(c.text);
  else if (c.kind == "icon" || c.kind == "bitmap")
    line = c.kind + id + (c.image.empty() ? std::string() : " " + c.image);
  else if (c.kind == "edit")
    line = std::string(c.masked ? "password" : "edit") + id + " " + (c.masked ? (c.text.empty() ? "\"\"" : c.text) : Quote(c.text));
  else if (c.kind == "progress bar")
    line = "progress" + id + " " + std::to_string(c.pos) + " of " + std::to_string(c.low) + ".." + std::to_string(c.high);
  else if (c.kind == "track bar")
    line = "trackbar" + id + " " + std::to_string(c.pos) + " of " + std::to_string(c.low) + ".." + std::to_string(c.high);
  else if (c.kind == "frame")
    line = "frame" + id;
  else
    line = c.kind + id + " " + Quote(c.text);
  if (!c.enabled) line += " (disabled)";
  return line;
}

}  // namespace

DeskWindow::DeskWindow(HWND hwnd) : hwnd_(hwnd) {}

// A handle can still be found while its window is being destroyed, or after its dialog has ended;
// both count as closed, so the actions that ask here first send nothing to it.
bool DeskWindow::IsOpen() const {
  Guard g(Lock());
  bsuser::Wnd *w = Find(hwnd_);
  return w && !w->destroying && !(w->dialog && w->dialog->ended);
}

std::string DeskWindow::Title() const {
  Guard g(Lock());
  bsuser::Wnd *w = Find(hwnd_);
  return w ? w->text : std::string();
}

int DeskWindow::DialogId() const {
  Guard g(Lock());
  bsuser::Wnd *w = Find(hwnd_);
  return w && w->dialog ? w->dialog->resourceId : 0;
}

// A dialog reports the style from its template, not the window's current style bits.
DWORD DeskWindow::Style() const {
  Guard g(Lock());
  bsuser::Wnd *w = Find(hwnd_);
  return w ? (w->dialog ? w->dialog->templateStyle : w->style) : 0;
}

bool DeskWindow::Modal() const {
  Guard g(Lock());
  bsuser::Wnd *w = Find(hwnd_);
  return w && w->dialog && w->dialog->modal;
}

bool DeskWindow::IsPropertySheet() const {
  Guard g(Lock());
  return bsuser::SheetOf(hwnd_) != nullptr;
}

RECT DeskWindow::Rect() const {
  Guard g(Lock());
  bsuser::Wnd *w = Find(hwnd_);
  return w ? w->duRect : RECT{};
}

std::string DeskWindow::Font() const {
  Guard g(Lock());
  bsuser::Wnd *w = Find(hwnd_);
  if (!w || !w->dialog || w->dialog->fontName.empty()) return std::string();
  return w->dialog->fontName + " " + std::to_string(w->dialog->pointSize);
}

// Lists the window's own controls first, then those of the active sheet page. Controls on other
// pages are absent, so an action cannot reach them until SelectPage has made their page active.
std::vector<DeskControl> DeskWindow::Controls() const {
  std::vector<DeskControl> out;
  int active = -1;
  HWND activePage = nullptr;
  {
    Guard g(Lock());
    if (bsuser::SheetInfo *s = bsuser::SheetOf(hwnd_)) {
      active = s->active;
      // The range check covers a sheet with no active page (-1); activePage then stays null and
      // only the window's own controls are listed.
      if (active >= 0 && static_cast<size_t>(active) < s->pages.size()) activePage = s->pages[static_cast<size_t>(active)];
    }
  }
  for (HWND c : bsuser::Children(hwnd_)) {
    bool page;
    {
      Guard g(Lock());
      bsuser::Wnd *w = Find(c);
      page = w && w->dialog;
    }
    // A child with a dialog record is a page or nested dialog, not a control, so it gets no line
    // of its own.
    if (page) continue;
    out.push_back(Describe(c, -1));
  }
  if (activePage)
    for (HWND c : bsuser::Children(activePage)) out.push_back(Describe(c, active));
  return out;
}

// Hidden controls are found too, unlike in FindControl. When an ID occurs twice the first match
// wins, so the window's own control comes before one on the page.
std::optional<DeskControl> DeskWindow::Control(int id) const {
  for (const DeskControl &c : Controls())
    if (c.id == id) return c;
  return std::nullopt;
}

std::vector<std::string> DeskWindow::Pages() const {
  Guard g(Lock());
  bsuser::SheetInfo *s = bsuser::SheetOf(hwnd_);
  return s ? s->captions : std::vector<std::string>{};
}

int DeskWindow::ActivePage() const {
  Guard g(Lock());
  bsuser::SheetInfo *s = bsuser::SheetOf(hwnd_);
  return s ? s->active : -1;
}

// The active page's position in dialog units; a page not made from a template, like a missing page
// or sheet, gives 0, 0.
POINT DeskWindow::PageOrigin() const {
  Guard g(Lock());
  bsuser::SheetInfo *s = bsuser::SheetOf(hwnd_);
  if (!s || s->active < 0 || static_cast<size_t>(s->active) >= s->pages.size()) return POINT{0, 0};
  bsuser::Wnd *page = Find(s->pages[static_cast<size_t>(s->active)]);
  if (!page) return POINT{0, 0};
  if (page->fromTemplate) return POINT{page->duRect.left, page->duRect.top};
  return POINT{0, 0};
}

HWND DeskWindow::FindControl(int id) const {
  for (const DeskControl &c : Controls())
    if (c.id == id && c.visible) return c.hwnd;
  return nullptr;
}

// Returns false in every case, so that a caller can record the reason and leave in one statement.
// Success does not reset error_, except in Type, so after the other actions the text means
// something only when they returned false.
bool DeskWindow::Fail(std::string reason) const {
  error_ = std::move(reason);
  return false;
}

bool DeskWindow::Type(int id, std::string_view text) {
  if (!IsOpen()) return Fail("the window is closed");
  HWND c = FindControl(id);
  if (!c) return Fail("no control " + std::to_string(id));
  auto d = Describe(c, -1);
  if (d.kind != "edit") return Fail("control " + std::to_string(id) + " is a " + d.kind + ", not an edit");
  if (!IsWindowEnabled(c)) return Fail("edit " + std::to_string(id) + " is disabled");
  if (d.style & ES_READONLY) return Fail("edit " + std::to_string(id) + " is read-only");
  // Focus moves before the text arrives, as when a person enters the field; a later PressKey then
  // also goes to this edit.
  SetFocus(c);
  // ConsoleDesk prints a non-empty LastError even after success, so a reason left by an earlier
  // action must not survive to here.
  error_.clear();
  // The view need not end in a zero byte, but the message takes a C string. The copy lives until
  // SendMessageA has returned.
  std::string s(text);
  // A zero reply counts as text cut at the edit's limit, not as failure: the method still returns
  // true and leaves the note in error_.
  if (!SendMessageA(c, bsuser::kMsgTypeText, 0, reinterpret_cast<LPARAM>(s.c_str())))
    error_ = "edit " + std::to_string(id) + " took only the first " +
             std::to_string(SendMessageA(c, EM_GETLIMITTEXT, 0, 0)) + " characters";
  return true;
}

bool DeskWindow::Click(int id) {
  if (!IsOpen()) return Fail("the window is closed");
  HWND c = FindControl(id);
  if (!c) return Fail("no control " + std::to_string(id));
  auto d = Describe(c, -1);
  // Tests the class, not the kind, so button types that Kind calls just "button" can be clicked
  // too. Group boxes share the class and are excluded by kind.
  if (!bsuser::IsClass(c, "Button") || d.kind == "group box")
    return Fail("control " + std::to_string(id) + " is a " + d.kind + ", not a button");
  if (!d.enabled) return Fail("button " + std::to_string(id) + " is disabled");
  // The click's handlers run before this returns and may close the window, so neither the handle
  // nor the snapshot is used afterwards.
  SendMessageA(c, BM_CLICK, 0, 0);
  return true;
}

// Reaches the state by clicking, so the program's handlers run as for a person. An indeterminate
// box counts as not checked.
bool DeskWindow::SetCheck(int id, bool checked) {
  auto d = Control(id);
  if (!d) return Fail("no control " + std::to_string(id));
  if (d->check < 0) return Fail("control " + std::to_string(id) + " is a " + d->kind + ", not a check box");
  // Nothing is clicked when the state already fits, so no handler runs either.
  if ((d->check == BST_CHECKED) == checked) return true;
  if (!Click(id)) return false;
  auto after = Control(id);
  // An automatic three-state box goes unchecked, checked, indeterminate and round again. To check
  // an indeterminate one, the first click only unchecks it and the second checks it. The state is
  // read anew because the first click may have closed the window.
  if (after && (after->check == BST_CHECKED) != checked && (after->style & BS_TYPEMASK) == BS_AUTO3STATE) Click(id);
  return true;
}

bool DeskWindow::SetPos(int id, int pos) {
  HWND c = FindControl(id);
  if (!c) return Fail("no control " + std::to_string(id));
  auto d = Describe(c, -1);
  if (d.kind != "track bar") return Fail("control " + std::to_string(id) + " is a " + d.kind + ", not a track bar");
  if (!d.enabled) return Fail("track bar " + std::to_string(id) + " is disabled");
  SendMessageA(c, TBM_SETPOS, TRUE, pos);
  // The control may limit the position to its range, so the parent is told the value read back,
  // not the one asked for.
  int now = static_cast<int>(SendMessageA(c, TBM_GETPOS, 0, 0));
  UINT msg = (d.style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  HWND parent = GetParent(c);
  // TBM_SETPOS does not notify the parent, so the scroll messages of a finished drag are sent by
  // hand: first the position, then the end of tracking.
  SendMessageA(parent, msg, MAKEWPARAM(TB_THUMBPOSITION, now), reinterpret_cast<LPARAM>(c));
  SendMessageA(parent, msg, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(c));
  return true;
}

// The index counts from zero; ConsoleDesk turns a typed "tab 2" into 1.
bool DeskWindow::SelectPage(int index) {
  if (!IsPropertySheet()) return Fail("not a property sheet");
  if (!bsuser::SheetSelectPage(hwnd_, index)) return Fail("page " + std::to_string(index) + " cannot be selected");
  return true;
}

bool DeskWindow::PressKey(UINT vk) {
  if (!IsOpen()) return Fail("the window is closed");
  HWND focus = GetFocus();
  // With the focus outside this window the key goes to the window itself, not to some other
  // window.
  HWND target = focus && (focus == hwnd_ || IsChild(hwnd_, focus)) ? focus : hwnd_;
  // Posted, not sent, so that the key passes through the message loop, where dialog handling can
  // turn Enter into the default button. True therefore means queued, not yet acted on.
  PostMessageA(target, WM_KEYDOWN, vk, 1);
  return true;
}

// Takes the same path as the close box. The window may decline, so true says only that the command
// was delivered.
bool DeskWindow::Close() {
  if (!IsOpen()) return Fail("the window is closed");
  SendMessageA(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

int DeskWindow::MnemonicControl(char ch) const {
  char want = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  for (const DeskControl &c : Controls()) {
    if (!c.enabled || !c.visible || !bsuser::IsClass(c.hwnd, "Button") || c.kind == "group box") continue;
    // A doubled "&&" is a literal ampersand, and the loop steps over such pairs. In "Save &&
    // E&xit" the pair at index 5 is skipped, the search resumes at 7 and finds the marker at 9, so
    // the letter is x.
    size_t amp = c.text.find('&');
    while (amp != std::string::npos && amp + 1 < c.text.size() && c.text[amp + 1] == '&') amp = c.text.find('&', amp + 2);
    if (amp != std::string::npos && amp + 1 < c.text.size() &&
        tolower(static_cast<unsigned char>(c.text[amp + 1])) == want)
      return c.id;
  }
  return 0;
}

std::string DeskWindow::Form() const {
  std::string out;
  int id = DialogId();
  // The sheet test comes first, so a modal property sheet is headed "sheet", not "dialog".
  std::string head = IsPropertySheet() ? "sheet" : Modal() ? "dialog" : "modeless";
  out += head + (id ? " " + std::to_string(id) : std::string()) + " " + Quote(Title()) + "\n";
  if (IsPropertySheet()) {
    auto pages = Pages();
    std::string tabs = "  tabs:";
    for (size_t i = 0; i < pages.size(); ++i)
      tabs += static_cast<int>(i) == ActivePage() ? " [" + pages[i] + "]" : " " + pages[i];
    out += tabs + "\n";
  }
  for (const DeskControl &c : Controls())
    if (c.visible) out += "  " + ControlLine(c) + "\n";
  return out;
}

// Comparing the lengths first keeps b[i] within range. The casts matter because tolower is
// undefined for a negative char.
bool EqualNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Turns "&Save && E&xit" into "Save & Exit". A lone "&" at the very end is dropped.
std::string StripMnemonic(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// Brackets the first marked letter only and drops later markers: "&Save && E&xit" becomes "[S]ave
// & Exit". Unlike in StripMnemonic, a lone "&" at the very end is kept as text.
std::string MnemonicLabel(std::string_view text) {
  std::string out;
  bool done = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] == '&') {
        out += '&';
        ++i;
        continue;
      }
      if (!done) {
        out += '[';
        out += text[i + 1];
        out += ']';
        done = true;
        ++i;
        continue;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string MessageBoxForm(const DeskMessageBox &box) {
  std::string out = "messagebox " + Quote(box.title);
  if (!box.icon.empty()) out += " (" + box.icon + ")";
  out += " " + Quote(box.text);
  for (const DeskButton &b : box.buttons) out += " [" + StripMnemonic(b.label) + "]";
  return out;
}

namespace {
// Appends to out and calls itself for each popup, indenting two more spaces per level. A grayed
// popup's items are still listed, though HasCommand does not count them.
void MenuLines(const std::vector<DeskMenuItem> &items, int depth, std::string &out) {
  for (const DeskMenuItem &i : items) {
    out += std::string(static_cast<size_t>(depth) * 2 + 2, ' ');
    if (i.separator) {
      out += "-----\n";
      continue;
    }
    out += i.popup ? "popup" : "item " + std::to_string(i.id);
    out += " " + Quote(i.text);
    if (i.isDefault) out += " (default)";
    if (i.checked) out += " (checked)";
    if (i.grayed) out += " (disabled)";
    out += "\n";
    if (i.popup) MenuLines(i.items, depth + 1, out);
  }
}

bool HasCommand(const std::vector<DeskMenuItem> &items, UINT id) {
  for (const DeskMenuItem &i : items) {
    if (i.popup) {
      // A grayed popup cannot be opened, so its commands are out of reach even when they are
      // enabled themselves. A popup without the command does not end the search; the next items
      // are still tried.
      if (!i.grayed && HasCommand(i.items, id)) return true;
    } else if (!i.separator && !i.grayed && i.id == id) {
      return true;
    }
  }
  return false;
}
}  // namespace

std::string MenuForm(const DeskMenu &menu) {
  std::string out = "menu\n";
  MenuLines(menu.items, 0, out);
  return out;
}

// Zero is refused because TrackMenu returns it for a dismissed menu, so an item with ID 0 could
// not be told from no choice.
bool MenuHasCommand(const DeskMenu &menu, UINT id) { return id != 0 && HasCommand(menu.items, id); }

}  // namespace bsplatform
