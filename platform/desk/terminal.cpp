// The terminal desk: dialogs, message boxes and popup menus drawn on a full-screen curses
// screen as their templates lay them out (see cells.cpp), answered with the keys a dialog
// manager gives a person. Keys become the messages they are on Win32 (WM_KEYDOWN for Tab,
// Enter and Escape, WM_CHAR for typing, WM_SYSCHAR for Alt+letter) posted to the focused
// control, so the modal loop's IsDialogMessageA does with them what it does on Win32.
#include "platform/desk/cells.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace bsplatform {

// Declared outside the unnamed namespace so that it names the function shared within bsplatform
// and not one private to this file.
bool EqualNoCaseAscii(std::string_view a, std::string_view b);

namespace {

using bsdesk::Canvas;

// The steady clock does not jump when the system time is set, so the redraw interval in
// ModelessTurn stays right.
unsigned long long NowMs() {
  using namespace std::chrono;
  return static_cast<unsigned long long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool Utf8Screen() {
  // A null locale only asks for the current setting. The answer therefore depends on the locale
  // having been chosen before, which Begin does when the program is still in the C locale.
  const char *cs = setlocale(LC_CTYPE, nullptr);
  return cs && (strstr(cs, "UTF-8") || strstr(cs, "utf8") || strstr(cs, "UTF8") || strstr(cs, "utf-8"));
}

// The terminal's colour nearest to an RGB value: the 6x6x6 cube and grey ramp of 256-colour
// terminals, else the eight basic colours.
short TerminalColor(int32_t rgb) {
  int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (COLORS >= 256) {
    // Picks the nearest of the six cube levels, with limits about halfway between neighbours: 200
    // gives (200 - 35) / 40 = 4, which stands for 215.
    auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    int lr = level(r), lg = level(g), lb = level(b);
    static const int steps[6] = {0, 95, 135, 175, 215, 255};
    // The cube starts at colour 16. Orange 0xFF8000 has levels 5, 2 and 0, giving 16 + 180 + 12 =
    // 208.
    int cube = 16 + 36 * lr + 6 * lg + lb;
    int dc = abs(steps[lr] - r) + abs(steps[lg] - g) + abs(steps[lb] - b);
    int grey = (r + g + b) / 3;
    // The grey ramp runs from 8 to 238 in steps of 10, and adding 5 rounds to the nearest step.
    // For 0x808080 this gives step 12, exactly 128, so colour 244 beats the cube's 135.
    int gi = std::clamp((grey - 8 + 5) / 10, 0, 23);
    int gv = 8 + gi * 10;
    int dg = abs(gv - r) + abs(gv - g) + abs(gv - b);
    return static_cast<short>(dg < dc ? 232 + gi : cube);
  }
  // Red, green and blue become bits 0, 1 and 2 of the table index, so red with green is 3, yellow.
  int bits = (r > 127 ? 1 : 0) | (g > 127 ? 2 : 0) | (b > 127 ? 4 : 0);
  static const short basic[8] = {COLOR_BLACK, COLOR_RED, COLOR_GREEN, COLOR_YELLOW,
                                 COLOR_BLUE,  COLOR_MAGENTA, COLOR_CYAN, COLOR_WHITE};
  return basic[bits];
}

// Remembers which curses pair was set up for each pair of terminal colours. The map is never
// freed, so it stays usable until the process ends.
std::map<std::pair<short, short>, short> &Pairs() {
  static auto *p = new std::map<std::pair<short, short>, short>;
  return *p;
}

short PairOf(int32_t fg, int32_t bg) {
  if (!has_colors()) return 0;
  // A negative colour becomes -1, the terminal's own default, which curses accepts after
  // use_default_colors.
  short f = fg < 0 ? -1 : TerminalColor(fg), b = bg < 0 ? -1 : TerminalColor(bg);
  auto key = std::make_pair(f, b);
  auto &pairs = Pairs();
  auto it = pairs.find(key);
  if (it != pairs.end()) return it->second;
  // Pair 0 belongs to curses, so numbering starts at 1. When the terminal has no pairs left the
  // cell falls back to pair 0 and is drawn without its colours.
  short n = static_cast<short>(pairs.size() + 1);
  if (n >= COLOR_PAIRS || n >= 32767) return 0;
  init_pair(n, f, b);
  pairs[key] = n;
  return n;
}

// Line and block glyphs for a screen that cannot show UTF-8.
const char *Plain(const std::string &g, chtype &acs) {
  // The result comes back in one of two ways: a text to print, or a null pointer with the
  // line-drawing character in acs. The text may point into g, so it must be used while g lives.
  acs = 0;
  if (g == "\xE2\x94\x80") return acs = ACS_HLINE, nullptr;
  if (g == "\xE2\x94\x82") return acs = ACS_VLINE, nullptr;
  if (g == "\xE2\x94\x8C") return acs = ACS_ULCORNER, nullptr;
  if (g == "\xE2\x94\x90") return acs = ACS_URCORNER, nullptr;
  if (g == "\xE2\x94\x94") return acs = ACS_LLCORNER, nullptr;
  if (g == "\xE2\x94\x98") return acs = ACS_LRCORNER, nullptr;
  if (g == "\xE2\x94\x9C") return acs = ACS_LTEE, nullptr;
  if (g == "\xE2\x94\xA4") return acs = ACS_RTEE, nullptr;
  if (g == "\xE2\x94\xBC") return acs = ACS_PLUS, nullptr;
  if (g == "\xE2\x96\x88") return "#";
  if (g == "\xE2\x96\x91") return ".";
  if (g == "\xE2\x96\x80") return " ";
  // Other characters outside ASCII become a question mark, which keeps the cell one column wide.
  if (static_cast<unsigned char>(g[0]) >= 0x80) return "?";
  return g.c_str();
}

// Copies the canvas to the screen at the given place, leaving out cells that fall off any edge.
// Nothing appears until the caller refreshes.
void Show(const Canvas &c, int row, int col) {
  bool utf8 = Utf8Screen();
  for (int r = 0; r < c.Height(); ++r) {
    if (row + r < 0 || row + r >= LINES) continue;
    for (int k = 0; k < c.Width(); ++k) {
      if (col + k < 0 || col + k >= COLS) continue;
      const bsdesk::Cell *cell = c.At(r, k);
      attr_t a = A_NORMAL;
      short pair = 0;
      if (cell->attr & bsdesk::kReverse) a |= A_REVERSE;
      if (cell->attr & bsdesk::kUnderline) a |= A_UNDERLINE;
      if (cell->attr & bsdesk::kBold) a |= A_BOLD;
      if (cell->attr & bsdesk::kDim) a |= A_DIM;
      bool colored = (cell->fg >= 0 || cell->bg >= 0) && has_colors();
      if (colored) {
        pair = PairOf(cell->fg, cell->bg);
        a &= ~static_cast<attr_t>(A_REVERSE);  // the picture's own colours
      }
      attr_set(a, pair, nullptr);
      if (utf8) {
        mvaddstr(row + r, col + k, cell->glyph.c_str());
      } else {
        chtype acs;
        const char *plain = Plain(cell->glyph, acs);
        if (plain)
          mvaddstr(row + r, col + k, plain);
        else
          mvaddch(row + r, col + k, acs);
      }
    }
  }
  // Restores plain attributes so that later drawing does not inherit those of the last cell.
  attr_set(A_NORMAL, 0, nullptr);
}

// One key: curses' code, or an Alt+key as kAlt | key; ERR when none came in time.
constexpr int kAlt = 0x100000;

// Terminals send Alt+key as Escape followed by the key. An Escape with another key within 30 ms is
// therefore joined to it, so Alt+f becomes kAlt | 'f'; alone, it is the Escape key. A timeout of 0
// returns at once.
int ReadKey(int timeoutMs) {
  timeout(timeoutMs);
  int k = getch();
  if (k == 27) {
    timeout(30);
    int next = getch();
    if (next != ERR && next != 27) return kAlt | next;
    return 27;
  }
  return k;
}

// Whether the terminal went away (the input is closed).
bool InputGone() {
  pollfd p{0, POLLIN, 0};
  // A hang-up counts only when no input is waiting, so keys that arrived before it are still read.
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN);
}

// A picture larger than the screen starts at row or column 0, and Show cuts off the rest at the
// far edge. A canvas of 40 by 10 on an 80 by 24 screen goes to row 7, column 20.
void CenterOf(const Canvas &c, int &row, int &col) {
  row = std::max(0, (LINES - c.Height()) / 2);
  col = std::max(0, (COLS - c.Width()) / 2);
}

// Focus in some other window counts as none, so keys for this dialog never reach a control outside
// it.
HWND FocusIn(HWND dlg) {
  HWND f = GetFocus();
  return f && (f == dlg || IsChild(dlg, f)) ? f : nullptr;
}

std::string ClassOf(HWND h) {
  // Zeroed first, so a failed call gives an empty name that matches no class.
  char name[64] = {0};
  GetClassNameA(h, name, sizeof name);
  return name;
}

}  // namespace

TerminalDesk::TerminalDesk() = default;

TerminalDesk::~TerminalDesk() { End(); }

// Both input and output must be terminals, and TERM must be set, because initscr cannot work
// without a terminal type.
bool TerminalDesk::Available() { return isatty(0) && isatty(1) && getenv("TERM") && *getenv("TERM"); }

bool TerminalDesk::Begin() {
  // When the screen belongs to the surrounding program started_ stays false, and End then leaves
  // that screen alone.
  if (stdscr && !isendwin()) return true;  // already drawing (the owner's screen, or ours)
  if (started_) {
    // Our screen was suspended with endwin; refresh brings it back without a second initscr.
    refresh();
    return true;
  }
  if (!Available()) return false;
  const char *cur = setlocale(LC_CTYPE, nullptr);
  // The environment's locale is taken only if the program is still in the default one, so its own
  // choice is kept. This must come before initscr, which relies on the locale to handle
  // characters.
  if (!cur || strcmp(cur, "C") == 0 || strcmp(cur, "POSIX") == 0) setlocale(LC_CTYPE, "");
  set_escdelay(25);
  if (!initscr()) return false;
  started_ = true;
  // Raw mode delivers Ctrl+C and similar keys as input instead of signals, and nonl below keeps
  // Enter a carriage return.
  raw();
  noecho();
  keypad(stdscr, TRUE);
  nonl();
  if (has_colors()) {
    start_color();
    use_default_colors();
  }
  return true;
}

void TerminalDesk::End() {
  if (!started_) return;
  if (stdscr && !isendwin()) endwin();
  started_ = false;
}

// Paints the backdrop and then the stack from bottom to top, so later windows cover earlier ones.
// The window passed as skip is not drawn.
void TerminalDesk::Redraw(HWND skip) {
  // Windows that are gone leave the stack.
  stack_.erase(std::remove_if(stack_.begin(), stack_.end(), [](HWND h) { return !DeskWindow(h).IsOpen(); }),
               stack_.end());
  if (backdrop_) {
    backdrop_();
  } else {
    erase();
  }
  int cursorRow = -1, cursorCol = -1;
  for (size_t i = 0; i < stack_.size(); ++i) {
    if (stack_[i] == skip) continue;
    DeskWindow w(stack_[i]);
    // A hidden window is passed over unless it is modal, because a modal dialog needs an answer
    // and has to be seen.
    if (!IsWindowVisible(stack_[i]) && !w.Modal()) continue;
    bsdesk::WindowLayout l = bsdesk::LayoutWindow(w, COLS, LINES);
    // Limited to the screen size, yet never below 10 by 5, so a tiny terminal still gets a usable
    // canvas.
    Canvas c(std::min(l.width, std::max(10, COLS)), std::min(l.height, std::max(5, LINES)));
    int cr, cc;
    bool top = i + 1 == stack_.size();
    bsdesk::DrawDialog(w, l, c, top, cr, cc);
    int row, col;
    CenterOf(c, row, col);
    Show(c, row, col);
    // Only the topmost window may place the cursor; when it has no place for one, the cursor is
    // hidden.
    if (top && cr >= 0) cursorRow = row + cr, cursorCol = col + cc;
  }
  if (cursorRow >= 0) {
    curs_set(1);
    move(cursorRow, cursorCol);
  } else {
    curs_set(0);
  }
  refresh();
}

// Runs its own loop until a button is chosen. Each pass repaints the windows below and then the
// box, so a resized terminal is put right within one pass.
int TerminalDesk::AnswerMessageBox(const DeskMessageBox &box) {
  if (!Begin()) return box.cancelButton ? box.cancelButton : box.defaultButton;
  int focus = 0;
  for (size_t i = 0; i < box.buttons.size(); ++i)
    if (box.buttons[i].id == box.defaultButton) focus = static_cast<int>(i);
  int n = static_cast<int>(box.buttons.size());
  for (;;) {
    Redraw();
    Canvas c = bsdesk::DrawMessageBox(box, focus, COLS);
    int row, col;
    CenterOf(c, row, col);
    Show(c, row, col);
    curs_set(0);
    refresh();
    // The wait ends after 200 ms even without a key, so that a closed terminal is noticed.
    int k = ReadKey(200);
    if (k == ERR) {
      if (InputGone()) {
        // Nobody is left to answer: a question is refused, never taken as its default.
        for (int refusal : {IDNO, IDCANCEL})
          for (const DeskButton &b : box.buttons)
            if (b.id == refusal) return refusal;
        return box.cancelButton ? box.cancelButton : box.defaultButton;
      }
      continue;
    }
    if (k == '\t' || k == KEY_RIGHT || k == KEY_DOWN) {
      // Wraps round at both ends; the lower limit of 1 keeps the remainder from dividing by zero
      // when the box has no buttons.
      focus = (focus + 1) % std::max(1, n);
    } else if (k == KEY_BTAB || k == KEY_LEFT || k == KEY_UP) {
      focus = (focus + n - 1) % std::max(1, n);
    } else if (k == '\r' || k == '\n' || k == KEY_ENTER || k == ' ') {
      if (n) return box.buttons[static_cast<size_t>(focus)].id;
    } else if (k == 27) {
      // A box without a cancel button cannot be escaped, so the key only beeps.
      if (box.cancelButton) return box.cancelButton;
      beep();
    } else if (k != KEY_RESIZE) {
      // Alt is dropped, so a letter works with or without it. A button without a mnemonic answers
      // to the first letter of its label, and the first match wins.
      int ch = tolower(k & ~kAlt);
      for (const DeskButton &b : box.buttons) {
        char m = bsdesk::MnemonicLetter(b.label);
        std::string plain = StripMnemonic(b.label);
        if (!m && !plain.empty()) m = static_cast<char>(tolower(static_cast<unsigned char>(plain[0])));
        if (m && m == ch) return b.id;
      }
    }
  }
}

// Handles at most one key and returns, so the caller's loop must call it again for the next. False
// means that the screen could not be opened, the terminal is gone, or the key's action itself gave
// false.
bool TerminalDesk::RunDialog(DeskWindow &w) {
  if (!Begin()) return false;
  // The window being run is drawn on top of the others.
  stack_.erase(std::remove(stack_.begin(), stack_.end(), w.hwnd()), stack_.end());
  stack_.push_back(w.hwnd());
  Redraw();
  int k = ReadKey(100);
  if (k == ERR) return !InputGone();  // nothing yet: let the dialog's own timers run
  return Act(w, k);
}

// Turns one key into what the dialog would receive on Win32. Keys it has no use for return true,
// so they do not end the dialog.
bool TerminalDesk::Act(DeskWindow &w, int k) {
  HWND dlg = w.hwnd();
  HWND focus = FocusIn(dlg);
  std::string cls = focus ? ClassOf(focus) : std::string();
  bool edit = EqualNoCaseAscii(cls, "Edit");
  bool track = EqualNoCaseAscii(cls, TRACKBAR_CLASSA);
  // With no focus inside the dialog, typed characters go to the dialog window itself.
  HWND target = focus ? focus : dlg;
  switch (k) {
    case KEY_RESIZE:
    case 12:  // Ctrl+L
      // Makes the next refresh repaint the whole screen, since its contents cannot be relied on
      // after a resize.
      clearok(curscr, TRUE);
      return true;
    case '\t': return w.PressKey(VK_TAB);
    // A wParam of 1 with a zero lParam asks for the previous control, which is what Shift+Tab
    // does.
    case KEY_BTAB: PostMessageA(dlg, WM_NEXTDLGCTL, 1, 0); return true;
    case '\r':
    case '\n':
    case KEY_ENTER: return w.PressKey(VK_RETURN);
    case 27: return w.PressKey(VK_ESCAPE);
    case KEY_NPAGE:
    case KEY_PPAGE:
      if (w.IsPropertySheet()) {
        int n = static_cast<int>(w.Pages().size());
        // Wraps round without going negative: with 3 pages, Page Up on page 0 gives (0 + 2) % 3 =
        // 2.
        int next = (w.ActivePage() + (k == KEY_NPAGE ? 1 : n - 1)) % std::max(1, n);
        w.SelectPage(next);
        return true;
      }
      if (track && focus) {
        int page = static_cast<int>(SendMessageA(focus, TBM_GETPAGESIZE, 0, 0));
        int pos = static_cast<int>(SendMessageA(focus, TBM_GETPOS, 0, 0));
        w.SetPos(GetDlgCtrlID(focus), pos + (k == KEY_NPAGE ? page : -page));
      }
      return true;
    case KEY_UP:
    case KEY_DOWN:
    case KEY_LEFT:
    case KEY_RIGHT: {
      bool back = k == KEY_UP || k == KEY_LEFT;
      if (!focus) return true;
      if (track) {
        // At least 1, so an arrow still moves a trackbar that reports a line size of 0.
        int line = std::max(1, static_cast<int>(SendMessageA(focus, TBM_GETLINESIZE, 0, 0)));
        int pos = static_cast<int>(SendMessageA(focus, TBM_GETPOS, 0, 0));
        w.SetPos(GetDlgCtrlID(focus), pos + (back ? -line : line));
        return true;
      }
      if (edit) {
        // The caret moves; selecting all on entry is undone so that typing appends.
        LRESULT len = SendMessageA(focus, WM_GETTEXTLENGTH, 0, 0);
        // Left and Up put the caret at the start, Right and Down at the end; it does not move by
        // single characters.
        SendMessageA(focus, EM_SETSEL, static_cast<WPARAM>(back ? 0 : len), back ? 0 : len);
        return true;
      }
      // Arrows move within the control's group; a radio button reached is chosen.
      HWND next = GetNextDlgGroupItem(GetParent(focus), focus, back);
      if (next && next != focus) {
        SetFocus(next);
        // Only automatic radio buttons are clicked. BM_CLICK makes the button notify its parent as
        // a mouse click would, which merely moving the focus to it does not.
        if ((SendMessageA(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
            (GetWindowLongPtrA(next, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
          SendMessageA(next, BM_CLICK, 0, 0);
      }
      return true;
    }
    case KEY_HOME:
    case KEY_END:
      if (edit) {
        LRESULT len = SendMessageA(focus, WM_GETTEXTLENGTH, 0, 0);
        SendMessageA(focus, EM_SETSEL, static_cast<WPARAM>(k == KEY_HOME ? 0 : len), k == KEY_HOME ? 0 : len);
      }
      return true;
    case KEY_BACKSPACE:
    case 127:
    case 8:
      // Backspace reaches an edit control as a character, not as a key press.
      if (edit) PostMessageA(focus, WM_CHAR, VK_BACK, 1);
      return true;
    case KEY_DC:
      if (edit) {
        // Delete: the selection, or the character after the caret.
        DWORD s = 0, e = 0;
        SendMessageA(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        if (s == e) SendMessageA(focus, EM_SETSEL, s, s + 1);
        PostMessageA(focus, WM_CHAR, VK_BACK, 1);
      }
      return true;
    default: break;
  }
  if (k & kAlt) {
    // Bit 29 of lParam says that Alt is held down, as in a real WM_SYSCHAR.
    PostMessageA(target, WM_SYSCHAR, static_cast<WPARAM>(k & 0xFF), 1 << 29);
    return true;
  }
  // In an edit field Space is a character and goes on to WM_CHAR below; elsewhere it is a key
  // press, which works buttons and check boxes.
  if (k == ' ' && !edit) return w.PressKey(VK_SPACE);
  // Curses codes of 256 and above are function keys, not characters, so those not handled earlier
  // are dropped.
  if (k >= 32 && k < 256) {
    PostMessageA(target, WM_CHAR, static_cast<WPARAM>(k), 1);
    return true;
  }
  return true;
}

UINT TerminalDesk::TrackMenu(const DeskMenu &menu) {
  if (!Begin()) return 0;
  // The menu's point is in pixels and a cell counts as 8 by 16 of them: (200, 160) becomes row 10,
  // column 25. The limits keep a corner of the menu on the screen.
  int baseRow = std::clamp(static_cast<int>(menu.pt.y / 16), 0, std::max(0, LINES - 3));
  int baseCol = std::clamp(static_cast<int>(menu.pt.x / 8), 0, std::max(0, COLS - 10));
  // The chain of open menus, innermost last, with highlight holding the chosen index for each; the
  // two must grow and shrink together. The lists are pointers into the caller's menu.
  std::vector<std::pair<const std::vector<DeskMenuItem> *, std::pair<int, int>>> open;  // list, (row, col)
  std::vector<int> highlight;
  auto selectable = [](const DeskMenuItem &i) { return !i.separator; };
  // Starts on the default item, else on the first that is not a separator. A list with neither
  // gives 0, so an empty one is caught by its size before it is indexed.
  auto first = [&](const std::vector<DeskMenuItem> &items) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].isDefault && selectable(items[i])) return static_cast<int>(i);
    for (size_t i = 0; i < items.size(); ++i)
      if (selectable(items[i])) return static_cast<int>(i);
    return 0;
  };
  open.push_back({&menu.items, {baseRow, baseCol}});
  highlight.push_back(first(menu.items));
  for (;;) {
    Redraw();
    std::vector<Canvas> pictures;
    for (size_t level = 0; level < open.size(); ++level) {
      Canvas c = bsdesk::DrawMenu(*open[level].first, highlight[level]);
      int row = std::min(open[level].second.first, std::max(0, LINES - c.Height()));
      int col = std::min(open[level].second.second, std::max(0, COLS - c.Width()));
      // The adjusted place is stored, so a submenu opens beside where its parent was really drawn.
      open[level].second = {row, col};
      Show(c, row, col);
    }
    curs_set(0);
    refresh();
    int k = ReadKey(200);
    if (k == ERR) {
      if (InputGone()) return 0;
      continue;
    }
    const std::vector<DeskMenuItem> &items = *open.back().first;
    // This refers into highlight, which enter may enlarge. After enter returns 0 it must not be
    // used until the next pass binds it again.
    int &h = highlight.back();
    int n = static_cast<int>(items.size());
    if (n == 0) return 0;
    // Skips separators and wraps round; at most n tries are made, so a list of separators alone
    // cannot loop for ever.
    auto step = [&](int dir) {
      for (int t = 0; t < n; ++t) {
        h = (h + dir + n) % n;
        if (selectable(items[static_cast<size_t>(h)])) break;
      }
    };
    auto enter = [&](int index) -> int {  // 1: an id was chosen, 0: a popup opened
      const DeskMenuItem &it = items[static_cast<size_t>(index)];
      // A grayed item beeps and gives -1, which leaves the menu open with nothing chosen.
      if (it.grayed) {
        beep();
        return -1;
      }
      if (it.popup) {
        Canvas probe = bsdesk::DrawMenu(items, h);
        // Placed on the row of its item, one below the parent's top border, overlapping the
        // parent's right edge. For item 2 of a menu 20 wide at row 5, column 10, that is row 8,
        // column 29.
        open.push_back({&it.items, {open.back().second.first + 1 + index, open.back().second.second + probe.Width() - 1}});
        highlight.push_back(first(it.items));
        return 0;
      }
      return 1;
    };
    if (k == KEY_DOWN) {
      step(1);
    } else if (k == KEY_UP) {
      step(-1);
    } else if (k == KEY_RIGHT) {
      // Right opens a submenu but never chooses a command, so the result is not needed.
      if (items[static_cast<size_t>(h)].popup) enter(h);
    } else if (k == KEY_LEFT) {
      // Left closes the innermost submenu but not the first menu; Escape does both.
      if (open.size() > 1) open.pop_back(), highlight.pop_back();
    } else if (k == 27) {
      if (open.size() > 1) {
        open.pop_back();
        highlight.pop_back();
      } else {
        return 0;
      }
    } else if (k == '\r' || k == '\n' || k == KEY_ENTER || k == ' ') {
      if (enter(h) == 1) return items[static_cast<size_t>(h)].id;
    } else if (k != KEY_RESIZE) {
      int ch = tolower(k & ~kAlt);
      for (int i = 0; i < n; ++i) {
        const DeskMenuItem &it = items[static_cast<size_t>(i)];
        if (it.separator) continue;
        // The underlined letter; an item without one answers to its first letter, as menus do.
        char m = bsdesk::MnemonicLetter(it.text);
        std::string plain = StripMnemonic(it.text);
        if (!m && !plain.empty()) m = static_cast<char>(tolower(static_cast<unsigned char>(plain[0])));
        if (m != ch) continue;
        h = i;
        if (enter(i) == 1) return it.id;
        // Stops at the first match even if it was grayed or opened a submenu, so one key acts on
        // one item.
        break;
      }
    }
  }
}

namespace {

// The Alt flag is masked off, so a mnemonic counts as an answer with or without Alt.
bool AnswersKey(DeskWindow &w, int k) {
  return k == 27 || k == '\r' || k == '\n' || k == KEY_ENTER || k == ' ' || w.MnemonicControl(static_cast<char>(k & 0xFF));
}

}  // namespace

void TerminalDesk::ModelessTurn(DeskWindow &w) {
  if (!Begin()) return;
  if (std::find(stack_.begin(), stack_.end(), w.hwnd()) == stack_.end()) stack_.push_back(w.hwnd());
  // Drawn again when the window changed, at most twenty times a second.
  unsigned long long now = NowMs();
  // The limit covers building the form as well as drawing it, because the time is noted even when
  // nothing changed.
  if (now - lastModelessDraw_ >= 50) {
    std::string form = w.Form();
    if (form != lastModelessForm_) {
      Redraw();
      lastModelessForm_ = form;
    }
    lastModelessDraw_ = now;
  }
  // The first key the window answers (Escape, Enter, Space, a mnemonic) is its own; keys
  // typed before it are left, in their order, for the program below the window: a person
  // who types ahead while a short operation shows its window loses nothing.
  std::vector<int> ahead;
  int k;
  while ((k = ReadKey(0)) != ERR && !AnswersKey(w, k)) ahead.push_back(k);
  // ungetch hands back the last key pushed first, so the keys go back in reverse: a, b is pushed
  // as b, a. An Alt key is pushed as its letter and then Escape, so that it reads as Escape and
  // letter again.
  for (auto it = ahead.rbegin(); it != ahead.rend(); ++it) {
    if (*it & kAlt) {
      ungetch(*it & ~kAlt);
      ungetch(27);
    } else {
      ungetch(*it);
    }
  }
  if (k == ERR) return;
  if (k == 27) {
    w.Close();
  } else if (k == '\r' || k == '\n' || k == KEY_ENTER || k == ' ') {
    HWND focus = FocusIn(w.hwnd());
    // Enter and Space press the focused button. When focus is elsewhere, the id of 0 leads to the
    // first push button that is visible and enabled.
    int id = focus && ClassOf(focus) == "Button" ? GetDlgCtrlID(focus) : 0;
    if (!id) {
      for (const DeskControl &c : w.Controls())
        if (c.visible && c.enabled && (c.kind == "push button" || c.kind == "default push button")) {
          id = c.id;
          break;
        }
    }
    if (id) w.Click(id);
  } else if (int id = w.MnemonicControl(static_cast<char>(k & 0xFF))) {
    w.Click(id);
  }
  lastModelessForm_.clear();  // draw what the key changed
}

void TerminalDesk::ModelessClosed(HWND hwnd) {
  // Taken off the stack before the redraw, which then uncovers what lay beneath. The remembered
  // form is cleared too, so a later window with the same form is still drawn.
  stack_.erase(std::remove(stack_.begin(), stack_.end(), hwnd), stack_.end());
  if (started_ || (stdscr && !isendwin())) Redraw(hwnd);
  lastModelessForm_.clear();
}

// Uses only the layout and the canvas, not curses, so it works without a terminal. The window is
// drawn as the topmost one and the cursor position is discarded.
std::vector<std::string> TerminalDesk::RenderText(DeskWindow &w, int maxColumns, int maxRows) {
  bsdesk::WindowLayout l = bsdesk::LayoutWindow(w, maxColumns, maxRows);
  Canvas c(l.width, l.height);
  int cr, cc;
  bsdesk::DrawDialog(w, l, c, true, cr, cc);
  return c.Text();
}

}  // namespace bsplatform
