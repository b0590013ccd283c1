// bundlescope explore [PATH] [PATH2]: a two-pane explorer in the terminal, in the tradition
// of two-pane file managers. Each pane is a real folder view; every key does what the shell
// does with the same interfaces: binding to open folders, the view's merged menu on the
// menu bar, the selection's context menu (default command, verbs "delete" and
// "properties"), and drag and drop from one view's data object to the other view's drop
// target for copying. Dialogs and message boxes come through the terminal desk, drawn over
// the panes as their templates lay them out.
#include "host/explore.h"

#include <curses.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <memory>

#include "bsplatform/convert.h"
#include "bsplatform/desk.h"

namespace host {
namespace {

// Screen glyphs, for a UTF-8 screen.
const char kH[] = "\xE2\x94\x80", kV[] = "\xE2\x94\x82";
constexpr int kAlt = 0x100000;

// The characters of a UTF-8 text: where each starts and the screen cells it takes, as curses
// draws it (the C library's wcwidth in the screen's locale: 2 for a wide East Asian character
// or an emoji, 0 for a combining mark or a zero-width character). A byte that starts no valid
// character takes one cell.
struct Glyph {
  size_t at;
  int cells;
};
std::vector<Glyph> Glyphs(const std::string &s) {
  std::vector<Glyph> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = i + n <= s.size();
    for (size_t k = 1; valid && k < n; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) n = 1;
    int cells = 1;
    if (valid && cp >= 0x80) {
      const int w = wcwidth(static_cast<wchar_t>(cp));
      cells = w < 0 ? 1 : w;
    }
    out.push_back({i, cells});
    i += n;
  }
  return out;
}

int Width(const std::string &s) {
  // ASCII (most names) takes a cell a byte.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return static_cast<int>(s.size());
  int cells = 0;
  for (const Glyph &g : Glyphs(s)) cells += g.cells;
  return cells;
}

// What fits in `cells` screen cells: the first characters, or the last ones with a leading
// "..." when `tail`. Control characters (from names in archives) become blanks: curses would
// act on a carriage return, a backspace or a line break and draw over the screen.
std::string Fit(const std::string &given, int cells, bool tail = false) {
  if (cells <= 0) return std::string();
  std::string s = given;
  bsplatform::BlankControls(s);
  if (Width(s) <= cells) return s;
  const std::vector<Glyph> glyphs = Glyphs(s);
  if (tail) {
    const int room = std::max(0, cells - 3);
    size_t from = glyphs.size();
    for (int used = 0; from > 0 && used + glyphs[from - 1].cells <= room;) used += glyphs[--from].cells;
    return "..." + (from < glyphs.size() ? s.substr(glyphs[from].at) : std::string());
  }
  int used = 0;
  size_t k = 0;
  while (k < glyphs.size() && used + glyphs[k].cells <= cells) used += glyphs[k++].cells;
  // Marks of no width that follow the last character kept stay with it.
  while (k < glyphs.size() && glyphs[k].cells == 0) ++k;
  return s.substr(0, k < glyphs.size() ? glyphs[k].at : s.size());
}

std::string Pad(const std::string &s, int cells, bool right = false) {
  std::string t = Fit(s, cells);
  std::string pad(static_cast<size_t>(std::max(0, cells - Width(t))), ' ');
  return right ? pad + t : t + pad;
}

std::string Thousands(unsigned long long v) {
  std::string s = std::to_string(v), out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i && (s.size() - i) % 3 == 0) out += ',';
    out += s[i];
  }
  return out;
}

bool NumericColumn(const std::string &header) {
  return header == "Length" || header == "Size" || header == "Ratio" || header == "CRC-32";
}

// The drop source of a drag made with the keyboard: the "button" is let go at once, so the
// drag ends in a drop on the window the explorer names as the one under the pointer.
class KeyDropSource final : public IDropSource {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDropSource) {
      *ppv = static_cast<IDropSource *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = static_cast<ULONG>(--refs_);
    if (!n) delete this;
    return n;
  }
  STDMETHODIMP QueryContinueDrag(BOOL escape, DWORD) override { return escape ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP; }
  STDMETHODIMP GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  std::atomic<long> refs_{1};
};

// Where the explorer's standard error goes while the screen is in use, replayed after.
class ErrorCapture {
 public:
  ErrorCapture() {
    char name[] = "/tmp/bundlescope-explore-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return;
    unlink(name);
    saved_ = dup(2);
    dup2(fd, 2);
    fd_ = fd;
  }
  ~ErrorCapture() {
    if (fd_ < 0) return;
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    lseek(fd_, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) (void)!write(2, buf, static_cast<size_t>(n));
    close(fd_);
  }

 private:
  int fd_ = -1, saved_ = -1;
};

// Without a graphical display, a program the explorer starts (a member's viewer, a text
// editor) can only be using this terminal: the explorer waits until it ends before it takes
// the screen again, so that the two never read the same keys. With a display, programs have
// windows of their own and the explorer goes on at once.
void WaitForTerminalPrograms() {
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) WaitForStartedPrograms();
}

// Runs a command that may start a program in this terminal (opening a member with its
// program, the virus scanner): the screen is handed back to the terminal while it runs and
// taken again after, as two-pane managers do. A dialog that comes meanwhile takes the
// screen back through the desk.
// keepReport: the program's output is its report (the virus scanner's): it stays on the
// screen until the person presses Enter, instead of being painted over at once.
HRESULT WithTerminalLent(IContextMenu *menu, CMINVOKECOMMANDINFO &ici, bool keepReport = false) {
  def_prog_mode();
  endwin();
  if (keepReport) {
    fputs("\x1b[H\x1b[2J", stdout);  // the report on a screen of its own, from the top
    fflush(stdout);
  }
  HRESULT hr = menu->InvokeCommand(&ici);
  WaitForTerminalPrograms();
  if (keepReport) {
    fputs("\n[Enter: back to the explorer]", stdout);
    fflush(stdout);
    for (int c; (c = getchar()) != EOF && c != '\n' && c != '\r';) {
    }
  }
  reset_prog_mode();
  clearok(curscr, TRUE);
  refresh();
  return hr;
}

// A command's text without its mnemonic mark.
std::string CommandText(HMENU m, UINT id) {
  char text[128] = {0};
  GetMenuStringA(m, id, text, sizeof text, MF_BYCOMMAND);
  std::string plain;
  for (const char *p = text; *p; ++p)
    if (*p != '&') plain += *p;
  return plain;
}

// Whether a command of the member menu runs a program (Open of a file, the virus scan).
bool StartsAProgram(HMENU m, UINT id, bool file) {
  const std::string plain = CommandText(m, id);
  return (file && (plain == "Open" || plain == "Explore")) || plain.rfind("Scan", 0) == 0;
}

class Explorer {
 public:
  Explorer() {
    desk_.SetBackdrop([this] { Paint(false); });
  }
  ~Explorer() {
    if (watch_) bsplatform::StopWatchingShellChanges(watch_);
  }
  bool Start(const std::string &left, const std::string &right, std::string &error) {
    if (!panes_[0].Open(left, error) || !panes_[1].Open(right, error)) return false;
    // Every change the shell is told about may concern a pane: the views enumerate again
    // for their own folders; the explorer then reads what they show.
    watch_ = bsplatform::WatchShellChanges(nullptr, SHCNE_ALLEVENTS, [this](LONG, LPCITEMIDLIST, LPCITEMIDLIST) {
      changed_ = true;
    });
    return true;
  }
  int Run();

 private:
  Pane &Active() { return panes_[active_]; }
  Pane &Other() { return panes_[1 - active_]; }
  void Paint(bool refreshScreen);
  void PaintPane(int index, int left, int width, int top, int height);
  void PaintMenuBar();
  void Status(std::string text) { message_ = std::move(text); }
  int ReadKey(int timeoutMs);
  void Pump();
  bool Handle(int key);
  void Open();
  void OpenMember();
  void Up();
  void ContextMenu();
  void MenuBar(int first, bool open);
  void Verb(const char *verb, const char *what);
  void Copy(bool withMenu);
  void MoveCursor(long delta);
  void ReloadAll();

  bsplatform::TerminalDesk desk_;
  Pane panes_[2];
  int active_ = 0;
  std::string message_;
  std::atomic<bool> changed_{false};
  ULONG watch_ = 0;
  int barFocus_ = -1;  // the menu bar item being shown, -1 when none
  bool zoom_ = false;  // the active pane alone, across the whole screen
  int listRows_ = 10;
};

int Explorer::ReadKey(int timeoutMs) {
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

void Explorer::Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

void Explorer::ReloadAll() {
  for (Pane &p : panes_) p.ReloadIfChanged();
}

void Explorer::PaintMenuBar() {
  move(0, 0);
  attrset(A_REVERSE);
  hline(' ', COLS);
  HMENU menu = Active().Menu();
  int col = 1;
  int n = menu ? GetMenuItemCount(menu) : 0;
  for (int i = 0; i < n; ++i) {
    char text[128] = {0};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    std::string label, plain;
    int mn = -1;
    for (size_t k = 0; text[k]; ++k) {
      if (text[k] == '&' && text[k + 1] && text[k + 1] != '&') {
        mn = Width(plain);
        continue;
      }
      plain += text[k];
    }
    attrset(i == barFocus_ ? A_NORMAL | A_BOLD : A_REVERSE);
    mvaddstr(0, col, (" " + plain + " ").c_str());
    if (mn >= 0) mvchgat(0, col + 1 + mn, 1, (i == barFocus_ ? A_BOLD : A_REVERSE) | A_UNDERLINE, 0, nullptr);
    col += Width(plain) + 2;
  }
  attrset(A_REVERSE);
  std::string hint = "F9 menu  F2 commands  Tab switch  q quit ";
  if (col + Width(hint) < COLS) mvaddstr(0, COLS - Width(hint), hint.c_str());
  attrset(A_NORMAL);
}

void Explorer::PaintPane(int index, int left, int width, int top, int height) {
  Pane &p = panes_[index];
  bool on = index == active_;
  // The frame and the folder's path as its title.
  attrset(on ? A_BOLD : A_NORMAL);
  for (int c = left; c < left + width; ++c) {
    mvaddstr(top, c, kH);
    mvaddstr(top + height - 1, c, kH);
  }
  for (int r = top; r < top + height; ++r) {
    mvaddstr(r, left, kV);
    mvaddstr(r, left + width - 1, kV);
  }
  mvaddstr(top, left, "\xE2\x94\x8C");
  mvaddstr(top, left + width - 1, "\xE2\x94\x90");
  mvaddstr(top + height - 1, left, "\xE2\x94\x94");
  mvaddstr(top + height - 1, left + width - 1, "\xE2\x94\x98");
  std::string title = " " + Fit(p.Title(), width - 6, true) + " ";
  attrset(on ? A_REVERSE | A_BOLD : A_BOLD);
  mvaddstr(top, left + 2, title.c_str());
  attrset(A_NORMAL);
  const auto &rows = p.Rows();
  int inner = width - 2;
  // Columns: the name first, then as many detail columns as fit from firstColumn on.
  size_t ncols = rows.headers.size();
  std::vector<int> widths(ncols, 0);
  for (size_t c = 0; c < ncols; ++c) {
    widths[c] = Width(rows.headers[c]);
    for (const auto &r : rows.rows)
      if (c < r.size()) widths[c] = std::max(widths[c], Width(r[c]));
  }
  int nameWidth = std::max(12, std::min(widths.empty() ? 12 : widths[0] + 2, inner / 2));
  std::vector<size_t> shown;
  int used = nameWidth + 1;
  for (size_t c = static_cast<size_t>(std::max(1, p.firstColumn)); c < ncols; ++c) {
    if (used + widths[c] + 1 > inner) break;
    shown.push_back(c);
    used += widths[c] + 1;
  }
  nameWidth += inner - used;  // what is left goes to the name
  auto line = [&](const std::vector<std::string> &cells, const std::string &mark) {
    std::string s = mark + Pad(cells.empty() ? std::string() : cells[0], nameWidth - 1);
    for (size_t c : shown)
      s += " " + Pad(c < cells.size() ? cells[c] : std::string(), widths[c], NumericColumn(rows.headers[c]));
    return s;
  };
  // The header row, the sorted column marked.
  std::vector<std::string> head = rows.headers;
  if (!head.empty() && p.SortColumn() >= 0 && static_cast<size_t>(p.SortColumn()) < head.size())
    head[static_cast<size_t>(p.SortColumn())] += p.Descending() ? "\xE2\x86\x93" : "\xE2\x86\x91";
  for (size_t c : shown) widths[c] = std::max(widths[c], Width(head[c]));
  attrset(A_BOLD | A_UNDERLINE);
  mvaddstr(top + 1, left + 1, Pad(line(head, " "), inner).c_str());
  attrset(A_NORMAL);
  int listTop = top + 2, list = height - 3;
  listRows_ = list;
  if (p.cursor < p.top) p.top = p.cursor;
  if (list > 0 && p.cursor >= p.top + static_cast<size_t>(list)) p.top = p.cursor - static_cast<size_t>(list) + 1;
  for (int r = 0; r < list; ++r) {
    size_t i = p.top + static_cast<size_t>(r);
    std::string text;
    attr_t a = A_NORMAL;
    if (i < p.Count()) {
      bool marked = i < p.marked.size() && p.marked[i];
      std::vector<std::string> cells = rows.rows[i];
      if (!cells.empty() && p.IsFolderRow(i)) cells[0] += "/";
      text = line(cells, marked ? "*" : " ");
      if (marked) a |= A_BOLD;
      if (i == p.cursor && on) a |= A_REVERSE;
      if (i == p.cursor && !on) a |= A_UNDERLINE;
    }
    attrset(a);
    mvaddstr(listTop + r, left + 1, Pad(text, inner).c_str());
  }
  attrset(A_NORMAL);
  if (p.Count() == 0) mvaddstr(listTop, left + 2, "(empty)");
}

void Explorer::Paint(bool refreshScreen) {
  erase();
  PaintMenuBar();
  int height = std::max(5, LINES - 3), half = COLS / 2;
  if (zoom_) {
    PaintPane(active_, 0, COLS, 1, height);
  } else {
    PaintPane(0, 0, half, 1, height);
    PaintPane(1, half, COLS - half, 1, height);
  }
  // The status line: the selection's count and sizes, or the last message.
  Pane &p = Active();
  std::vector<size_t> sel = p.Selection();
  unsigned long long bytes = 0;
  for (size_t r : sel) bytes += p.SizeOf(r);
  std::string status;
  if (!message_.empty()) {
    status = message_;
  } else if (p.MarkedCount()) {
    status = std::to_string(p.MarkedCount()) + " of " + std::to_string(p.Count()) + " selected, " + Thousands(bytes) +
             " bytes";
  } else if (p.cursor < p.Count()) {
    status = p.NameAt(p.cursor) + (p.IsFolderRow(p.cursor) ? "  (folder)" : "  " + Thousands(bytes) + " bytes") +
             "  [" + std::to_string(p.cursor + 1) + " of " + std::to_string(p.Count()) + "]";
  }
  attrset(A_NORMAL);
  mvaddstr(LINES - 2, 0, Pad(" " + status, COLS).c_str());
  // The key bar.
  const char *keys[] = {"1", "Help", "2", "Menu", "3", "View", "5", "Copy", "6", "Sort",
                        "8", "Delete", "9", "MenuBar", "10", "Quit"};
  move(LINES - 1, 0);
  int col = 0;
  for (size_t i = 0; i + 1 < sizeof keys / sizeof keys[0]; i += 2) {
    attrset(A_NORMAL);
    mvaddstr(LINES - 1, col, keys[i]);
    col += Width(keys[i]);
    attrset(A_REVERSE);
    mvaddstr(LINES - 1, col, Pad(keys[i + 1], 7).c_str());
    col += 8;
    if (col >= COLS) break;
  }
  attrset(A_NORMAL);
  curs_set(0);
  if (refreshScreen) refresh();
}

void Explorer::MoveCursor(long delta) {
  Pane &p = Active();
  if (!p.Count()) return;
  long c = static_cast<long>(p.cursor) + delta;
  p.cursor = static_cast<size_t>(std::clamp<long>(c, 0, static_cast<long>(p.Count()) - 1));
}

void Explorer::Up() {
  std::string error;
  if (!Active().Up(error) && !error.empty()) Status(error);
}

void Explorer::Open() {
  Pane &p = Active();
  if (p.cursor >= p.Count()) return;
  std::string error;
  if (p.Enter(p.cursor, error)) return;
  if (!error.empty()) {
    Status(error);
    return;
  }
  OpenMember();
}

// A member or file: the default command of its context menu (open with its program; for a
// member of a type without one, the default viewer of the options).
void Explorer::OpenMember() {
  Pane &p = Active();
  if (p.cursor >= p.Count() || p.IsFolderRow(p.cursor)) return;
  p.SelectInView({p.cursor});
  Ref<IContextMenu> menu;
  if (SUCCEEDED(p.SelectionObject(IID_IContextMenu, menu.outVoid())) && menu) {
    HMENU m = CreatePopupMenu();
    HRESULT hr = menu->QueryContextMenu(m, 0, 1, 0x7FFF, CMF_DEFAULTONLY);
    UINT id = GetMenuDefaultItem(m, FALSE, 0);
    DestroyMenu(m);
    if (SUCCEEDED(hr) && id != static_cast<UINT>(-1) && id >= 1) {
      CMINVOKECOMMANDINFO ici{};
      ici.cbSize = sizeof ici;
      ici.hwnd = p.ViewWindow();
      ici.lpVerb = MAKEINTRESOURCEA(id - 1);
      ici.nShow = SW_SHOWNORMAL;
      hr = WithTerminalLent(menu.get(), ici);
      if (FAILED(hr)) Status(p.NameAt(p.cursor) + ": cannot be opened");
      return;
    }
  }
  if (p.IsArchive()) {
    Status(p.NameAt(p.cursor) + ": the folder offers no command to open it");
    return;
  }
  // A file of the file system: opened with its program, as the shell opens a file.
  std::string path = p.ParsingNameOf(p.cursor);
  def_prog_mode();
  endwin();
  HINSTANCE r = ShellExecuteA(p.ViewWindow(), "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  WaitForTerminalPrograms();
  reset_prog_mode();
  clearok(curscr, TRUE);
  refresh();
  if (reinterpret_cast<INT_PTR>(r) <= 32) Status(p.NameAt(p.cursor) + ": no program opens this file");
}

// The selection's context menu, as the shell builds it: the folder's own menu object for
// the items (GetUIObjectOf through the view), the chosen command invoked by its offset.
void Explorer::ContextMenu() {
  Pane &p = Active();
  std::vector<size_t> sel = p.Selection();
  if (sel.empty()) return;
  p.SelectInView(sel);
  Ref<IContextMenu> menu;
  if (FAILED(p.SelectionObject(IID_IContextMenu, menu.outVoid())) || !menu) {
    Status("the folder offers no commands for " + (sel.size() == 1 ? p.NameAt(sel[0]) : std::to_string(sel.size()) + " items"));
    return;
  }
  HMENU m = CreatePopupMenu();
  HRESULT hr = menu->QueryContextMenu(m, 0, 1, 0x7FFF, CMF_NORMAL);
  if (FAILED(hr) || GetMenuItemCount(m) == 0) {
    DestroyMenu(m);
    Status("no commands for the selection");
    return;
  }
  // Under the cursor's row in the active pane (8 x 16 pixels to a cell).
  int x = (active_ == 0 ? 4 : COLS / 2 + 4) * 8;
  int y = static_cast<int>(3 + p.cursor - p.top) * 16;
  UINT id = static_cast<UINT>(TrackPopupMenu(m, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, p.ViewWindow(), nullptr));
  bool program = id && StartsAProgram(m, id, !p.IsFolderRow(sel[0]));
  const bool report = id && CommandText(m, id).rfind("Scan", 0) == 0;
  DestroyMenu(m);
  if (!id) return;
  CMINVOKECOMMANDINFO ici{};
  ici.cbSize = sizeof ici;
  ici.hwnd = p.ViewWindow();
  ici.lpVerb = MAKEINTRESOURCEA(id - 1);
  ici.nShow = SW_SHOWNORMAL;
  hr = program ? WithTerminalLent(menu.get(), ici, report) : menu->InvokeCommand(&ici);
  if (FAILED(hr) && hr != E_ABORT) {
    char text[64];
    snprintf(text, sizeof text, "the command failed (%s)", HresultHex(hr).c_str());
    Status(text);
  }
}

// A command by name ("delete", "properties") sent to the selection's context menu.
void Explorer::Verb(const char *verb, const char *what) {
  Pane &p = Active();
  std::vector<size_t> sel = p.Selection();
  if (sel.empty()) return;
  p.SelectInView(sel);
  Ref<IContextMenu> menu;
  if (FAILED(p.SelectionObject(IID_IContextMenu, menu.outVoid())) || !menu) {
    Status(std::string("this folder cannot ") + what + " its items");
    return;
  }
  HMENU m = CreatePopupMenu();
  menu->QueryContextMenu(m, 0, 1, 0x7FFF, CMF_NORMAL);
  DestroyMenu(m);
  CMINVOKECOMMANDINFO ici{};
  ici.cbSize = sizeof ici;
  ici.hwnd = p.ViewWindow();
  ici.lpVerb = verb;
  ici.nShow = SW_SHOWNORMAL;
  HRESULT hr = menu->InvokeCommand(&ici);
  if (hr == E_INVALIDARG) {
    // The menu knows no such verb: a file-system folder's items have Open alone here.
    Status(std::string("this folder cannot ") + what + " its items");
  } else if (FAILED(hr) && hr != E_ABORT) {
    char text[96];
    snprintf(text, sizeof text, "%s: the command failed (%s)", what, HresultHex(hr).c_str());
    Status(text);
  }
}

// F5: the selection dragged from this view to the other: the source view's data object
// dropped on the other folder's drop target. With the menu form (Shift+F5) the drop is made
// with the right button, so the target asks what to do.
void Explorer::Copy(bool withMenu) {
  Pane &src = Active();
  Pane &dst = Other();
  std::vector<size_t> sel = src.Selection();
  if (sel.empty()) return;
  if (!dst.DropTarget()) {
    Status("the other pane's folder takes no drops");
    return;
  }
  src.SelectInView(sel);
  Ref<IDataObject> data;
  if (FAILED(src.SelectionObject(IID_IDataObject, data.outVoid())) || !data) {
    Status("this folder cannot hand its items over");
    return;
  }
  // The pointer goes to the other pane's list and lets go there (8 x 16 pixels to a cell,
  // so that the target's menu opens over that pane).
  bsplatform::DeskDragStop stop;
  stop.window = dst.ViewWindow();
  stop.keys = withMenu ? MK_RBUTTON : MK_LBUTTON;
  stop.pt = POINT{(active_ == 0 ? COLS / 2 + 4 : 4) * 8, 4 * 16};
  bsplatform::SetDragPath({stop});
  KeyDropSource *source = new KeyDropSource;
  DWORD effect = DROPEFFECT_NONE;
  HRESULT hr = DoDragDrop(data.get(), source, DROPEFFECT_COPY | (withMenu ? DROPEFFECT_MOVE | DROPEFFECT_LINK : 0), &effect);
  source->Release();
  bsplatform::SetDragPath({});
  // A target that took nothing in the end (the drag ends as cancelled) may still have copied
  // some items before it failed or was aborted, or the person cancelled its menu.
  if (hr == DRAGDROP_S_DROP && effect != DROPEFFECT_NONE)
    Status(std::to_string(sel.size()) + (sel.size() == 1 ? " item" : " items") + " copied");
  else if (hr == DRAGDROP_S_DROP || hr == DRAGDROP_S_CANCEL)
    Status("the copy did not complete: what it copied before it stopped is there");
  else
    Status("the copy failed");
  for (size_t i = 0; i < src.marked.size(); ++i) src.marked[i] = 0;
  // The folders announce their changes; a file-system target is read again in any case.
  if (!dst.IsArchive()) dst.Refresh();
  changed_ = true;
}

// The view's menu bar: a popup shown with TrackPopupMenu, its command sent to the view's
// window as the browser's menu sends it.
void Explorer::MenuBar(int first, bool open) {
  HMENU bar = Active().Menu();
  int n = bar ? GetMenuItemCount(bar) : 0;
  if (n <= 0) return;
  barFocus_ = std::clamp(first, 0, n - 1);
  for (;;) {
    Paint(true);
    int k = open ? '\r' : ReadKey(-1);
    open = false;
    if (k == 27 || k == KEY_F(9) || k == KEY_F(10)) break;
    if (k == KEY_LEFT) barFocus_ = (barFocus_ + n - 1) % n;
    if (k == KEY_RIGHT) barFocus_ = (barFocus_ + 1) % n;
    if (k == '\r' || k == '\n' || k == KEY_DOWN || k == KEY_ENTER) {
      HMENU sub = GetSubMenu(bar, barFocus_);
      if (!sub || GetMenuItemCount(sub) == 0) continue;
      int col = 1;
      for (int i = 0; i < barFocus_; ++i) {
        char text[128] = {0};
        GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        std::string plain;
        for (size_t c = 0; text[c]; ++c)
          if (text[c] != '&') plain += text[c];
        col += Width(plain) + 2;
      }
      UINT id = static_cast<UINT>(TrackPopupMenu(sub, TPM_RETURNCMD | TPM_LEFTALIGN, col * 8, 16, 0, Active().ViewWindow(), nullptr));
      barFocus_ = -1;
      if (id) SendMessageA(Active().ViewWindow(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
      return;
    }
  }
  barFocus_ = -1;
}

bool Explorer::Handle(int k) {
  Pane &p = Active();
  if (k != ERR && k != KEY_RESIZE) message_.clear();
  switch (k) {
    case 'q':
    case 'Q':
    case KEY_F(10): return false;
    case '\t': active_ = 1 - active_; break;
    case KEY_UP: MoveCursor(-1); break;
    case KEY_DOWN: MoveCursor(1); break;
    case KEY_PPAGE: MoveCursor(-std::max(1, listRows_ - 1)); break;
    case KEY_NPAGE: MoveCursor(std::max(1, listRows_ - 1)); break;
    case KEY_HOME: MoveCursor(-static_cast<long>(p.Count())); break;
    case KEY_END: MoveCursor(static_cast<long>(p.Count())); break;
    case KEY_LEFT: p.firstColumn = std::max(1, p.firstColumn - 1); break;
    case KEY_RIGHT:
      if (p.firstColumn + 1 < static_cast<int>(p.Rows().headers.size())) ++p.firstColumn;
      break;
    case '\r':
    case '\n':
    case KEY_ENTER: Open(); break;
    case KEY_BACKSPACE:
    case 127:
    case 8: Up(); break;
    case KEY_IC:
    case ' ':
      if (p.cursor < p.Count()) {
        p.marked[p.cursor] = !p.marked[p.cursor];
        if (k == KEY_IC) MoveCursor(1);
      }
      break;
    case '+':  // every item
      for (auto &m : p.marked) m = 1;
      break;
    case '-':
      for (auto &m : p.marked) m = 0;
      break;
    case KEY_F(2):
    case 'm': ContextMenu(); break;
    case KEY_F(3): OpenMember(); break;
    case KEY_F(5): Copy(false); break;
    case KEY_F(17): Copy(true); break;  // Shift+F5
    case KEY_F(6):
    case 's':
      if (!p.Rows().headers.empty()) p.SortBy((p.SortColumn() + 1) % static_cast<int>(p.Rows().headers.size()));
      break;
    case 'r': p.SortBy(p.SortColumn()); break;
    case 'z': zoom_ = !zoom_; break;  // one pane across the screen, every column in view
    case KEY_F(8):
    case KEY_DC: Verb("delete", "delete"); break;
    case kAlt | '\r':
    case kAlt | '\n': Verb("properties", "show the properties of"); break;
    case KEY_F(9): MenuBar(0, false); break;
    case KEY_F(1):
      Status("Enter open  Backspace up  Ins/Space select  F2 commands  F3 view  F5 copy (Shift+F5 asks)  "
             "F6/s sort  r reverse  z one pane  F8 delete  Alt+Enter properties  Ctrl+R refresh  Tab switch  q quit");
      break;
    case 18:  // Ctrl+R
      for (Pane &pane : panes_) pane.Refresh();
      changed_ = true;
      break;
    case KEY_RESIZE:
    case 12: clearok(curscr, TRUE); break;
    default:
      if (k & kAlt) {
        // Alt+letter opens the menu bar's popup with that mnemonic.
        HMENU bar = p.Menu();
        int n = bar ? GetMenuItemCount(bar) : 0;
        for (int i = 0; i < n; ++i) {
          char text[128] = {0};
          GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
          // The letter after '&', else (a menu without mnemonics) the first letter.
          const char *amp = strchr(text, '&');
          char letter = amp ? amp[1] : text[0];
          if (letter && tolower(static_cast<unsigned char>(letter)) == tolower(k & 0xFF)) {
            MenuBar(i, true);
            break;
          }
        }
      }
      break;
  }
  return true;
}

int Explorer::Run() {
  if (!desk_.Begin()) return 1;
  bsplatform::Desk *before = bsplatform::InstallDesk(&desk_);
  for (;;) {
    Pump();
    if (changed_.exchange(false)) ReloadAll();
    for (Pane &p : panes_) {
      p.RefreshIfFolderChanged();
      p.ReloadIfChanged();
    }
    Paint(true);
    int k = ReadKey(250);
    if (k == ERR) continue;
    if (!Handle(k)) break;
  }
  bsplatform::InstallDesk(before == &desk_ ? nullptr : before);
  desk_.End();
  return 0;
}

std::string CurrentFolder() {
  char dir[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
  return n && n < sizeof dir ? std::string(dir, n) : std::string(".");
}

}  // namespace

int Explore(int argc, char **argv) {
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1]) {
      fprintf(stderr, "bundlescope: explore takes no option %s\n", argv[i]);
      return 2;
    }
    paths.push_back(argv[i]);
  }
  if (paths.size() > 2) {
    fputs("usage: bundlescope explore [PATH] [PATH2]\n", stderr);
    return 2;
  }
  if (!bsplatform::TerminalDesk::Available()) {
    fputs("bundlescope: explore is a full-screen program: it needs a terminal on standard input and output "
          "(bundlescope list shows an archive without one)\n",
          stderr);
    return 2;
  }
  if (!host::SetUpOnFirstUse(host::ModulePath())) return 1;
  std::string left = paths.empty() ? CurrentFolder() : paths[0];
  std::string right = paths.size() > 1 ? paths[1] : left;
  int rc;
  {
    ErrorCapture capture;
    Explorer explorer;
    std::string error;
    if (!explorer.Start(left, right, error)) {
      fprintf(stderr, "bundlescope: %s\n", error.c_str());
      rc = 1;
    } else {
      rc = explorer.Run();
    }
  }
  return rc;
}

}  // namespace host
