// Window classes and windows: registration, creation and destruction with their messages,
// window data, text, state, focus and headless rectangles.
#include "platform/user/user.h"

#include <bsplatform/desk.h>
#include <bsplatform/kernel.h>
#include <bsplatform/shell.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>

namespace bsuser {
namespace {

// Keeps the process's window classes and windows in one table and serves the window calls from it,
// with rectangles and style bits standing in for anything drawn. Creation finds a class, copies
// its procedure into a new window record, enters the record under a fresh handle and only then
// sends the creation messages; destruction sends the closing messages and erases the record last.
// Text calls travel as messages to the window's procedure and usually end in DefWindowProcA, which
// holds the stored text. The tables, the cursor and the window records are guarded by Lock(),
// while focus is kept per thread. Functions here end their own lock scope before they call a
// window procedure, since that procedure may call back in.
struct Tables {
  std::vector<std::unique_ptr<WndClass>> classes;
  std::map<uintptr_t, std::unique_ptr<Wnd>> windows;
  // Handles go up in steps of 4 (0x10010, 0x10014, ...) and are not handed out again, so a stale
  // handle does not find a newer window. The start lies above the desktop's fixed handle, 0x10004.
  uintptr_t nextHandle = 0x10010;
  ATOM nextAtom = 0xC000;
  HWND foreground = nullptr;
  HWND active = nullptr;
  bool systemClasses = false;
};

Tables &T() {
  static Tables *t = new Tables;  // lives for the whole process: windows may outlive main
  return *t;
}

// Focus belongs to a thread: SetFocus accepts only windows created by the calling thread, so each
// thread keeps its own value and needs no lock for it.
thread_local HWND t_focus = nullptr;
POINT g_cursor = {kScreenWidth / 2, kScreenHeight / 2};

// Looks a class up by name, ignoring case. The first class of the same instance, or one that is
// system or global, wins at once; a namesake from another instance is remembered and returned only
// if the scan finds nothing better. The caller holds the lock.
WndClass *FindClass(const std::string &name, HINSTANCE instance) {
  WndClass *any = nullptr;
  for (auto &c : T().classes) {
    bool match = false;
    if (IS_INTRESOURCE(name.c_str())) {
      match = false;
    } else {
      match = bsplatform::EqualNoCase(c->name, name);
    }
    if (!match) continue;
    if (c->instance == instance || c->system || (c->style & CS_GLOBALCLASS)) return c.get();
    if (!any) any = c.get();
  }
  return any;  // a class of another module of the process still serves, as local classes do
}

// A name whose value fits in 16 bits is an atom, not a pointer, and must not be read as a string.
// Atoms are unique in the table, so the instance plays no part in that search.
WndClass *FindClassByNameOrAtom(LPCSTR name, HINSTANCE instance) {
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    ATOM atom = LOWORD(reinterpret_cast<ULONG_PTR>(name));
    for (auto &c : T().classes)
      if (c->atom == atom) return c.get();
    return nullptr;
  }
  return FindClass(name, instance);
}

// Shared by the public registration calls and the system classes. Returns the new atom, or 0 with
// the last error set and the table unchanged.
ATOM Register(const WNDCLASSEXA &wc, bool system) {
  if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Guard g(Lock());
  std::string name = IS_INTRESOURCE(wc.lpszClassName) ? std::string() : std::string(wc.lpszClassName);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Two modules may use the same name, but a system name is taken for everyone: once "Edit" is
  // registered, "EDIT" from any instance is refused.
  for (auto &c : T().classes) {
    if (bsplatform::EqualNoCase(c->name, name) && (c->instance == wc.hInstance || c->system)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_unique<WndClass>();
  c->name = name;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSmall = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->brush = wc.hbrBackground;
  // Only a real string is kept; a menu given by resource number leaves menuName empty.
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) c->menuName = wc.lpszMenuName;
  c->system = system;
  c->atom = T().nextAtom++;
  // Read before the move below, which leaves c empty.
  ATOM atom = c->atom;
  T().classes.push_back(std::move(c));
  return atom;
}

void RegisterSystem(const char *name, WNDPROC proc, int extra) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.lpszClassName = name;
  Register(wc, true);
}

// A default x resets y as well, and a default cx replaces cy as well, so the second value of each
// pair counts only when the first is explicit. For example x = CW_USEDEFAULT, y = 50, cx = 300, cy
// = -5 gives {0, 0, 300, 0}. Children default to an empty rectangle, other windows to 640 by 480.
void SetDefaultRect(Wnd &w, int x, int y, int cx, int cy) {
  if (x == CW_USEDEFAULT) x = y = 0;
  if (cx == CW_USEDEFAULT) {
    cx = (w.style & WS_CHILD) ? 0 : 640;
    cy = (w.style & WS_CHILD) ? 0 : 480;
  }
  if (cx < 0) cx = 0;
  if (cy < 0) cy = 0;
  w.rect = {x, y, x + cx, y + cy};
}

// Sums the corners from the window up to its top-level ancestor, because a child's rectangle is
// relative to its parent. A child at (10, 20) in a top-level window at (100, 50) gives (110, 70).
// An unknown handle gives (0, 0).
POINT ScreenOrigin(HWND hwnd) {
  POINT p{0, 0};
  Guard g(Lock());
  for (Wnd *w = Find(hwnd); w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr) {
    p.x += w->rect.left;
    p.y += w->rect.top;
    if (!(w->style & WS_CHILD)) break;
  }
  return p;
}

}  // namespace

// Must be recursive: locked code calls other functions that lock again, such as GetWindow calling
// TopLevelWindows or EnableWindow calling IsChild. Like the tables, it is never deleted.
std::recursive_mutex &Lock() {
  static std::recursive_mutex *m = new std::recursive_mutex;
  return *m;
}

// Takes no lock itself. The caller must hold it for as long as it uses the pointer, because
// DestroyWindow on another thread may erase the record. A null handle is simply not found.
Wnd *Find(HWND hwnd) {
  auto &w = T().windows;
  auto it = w.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == w.end() ? nullptr : it->second.get();
}

Wnd *FindOrSetError(HWND hwnd) {
  Wnd *w = Find(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Returns a copy, so a caller can walk the list while window procedures create or destroy
// children.
std::vector<HWND> Children(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  return w ? w->children : std::vector<HWND>{};
}

// The map is ordered by handle and handles only go up, so the result is in creation order. Windows
// already being destroyed are left out.
std::vector<HWND> TopLevelWindows() {
  Guard g(Lock());
  std::vector<HWND> out;
  for (auto &[h, w] : T().windows)
    if (!(w->style & WS_CHILD) && !w->destroying) out.push_back(w->hwnd);
  return out;
}

// Climbs while the window is a child with a known parent. A window that is not a child returns
// itself; an unknown one returns null.
HWND TopLevelOf(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  while (w && (w->style & WS_CHILD) && Find(w->parent)) w = Find(w->parent);
  return w ? w->hwnd : nullptr;
}

WNDPROC ProcOf(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  return w ? w->proc : nullptr;
}

std::string ClassNameOf(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  return w && w->wndClass ? w->wndClass->name : std::string();
}

bool IsClass(HWND hwnd, const char *name) { return bsplatform::EqualNoCase(ClassNameOf(hwnd), name); }

// The procedure is looked up for each message, so a replacement set through GWLP_WNDPROC takes
// effect from the next one. ProcOf has released its lock by the time the procedure runs. An
// unknown window answers 0.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc = ProcOf(hwnd);
  if (!proc) return 0;
  return proc(hwnd, msg, wp, lp);
}

POINT CursorPos() {
  Guard g(Lock());
  return g_cursor;
}

// Runs before public registrations and class lookups, so the system names are in the table before
// a program can claim them. The flag and the lock make later calls do nothing.
void EnsureSystemClasses() {
  Guard g(Lock());
  if (T().systemClasses) return;
  T().systemClasses = true;
  RegisterSystem("Button", ButtonProc, 0);
  RegisterSystem("Static", StaticProc, 0);
  RegisterSystem("Edit", EditProc, 0);
  RegisterSystem("#32770", DialogProcOfClass, DLGWINDOWEXTRA);
  RegisterSystem(PROGRESS_CLASSA, ProgressProc, 0);
  RegisterSystem(TRACKBAR_CLASSA, TrackbarProc, 0);
}

}  // namespace bsuser

using namespace bsuser;

// Widens the older structure to the extended one; the small icon has no counterpart there and
// stays null.
ATOM WINAPI RegisterClassA(const WNDCLASSA *wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureSystemClasses();
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return Register(ex, false);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *wc) {
  // The size must match exactly, as it tells which layout the caller filled in.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureSystemClasses();
  return Register(*wc, false);
}

// Takes a name or an atom. Only a class registered with the same instance can go; system classes
// are skipped and so end in ERROR_CLASS_DOES_NOT_EXIST.
BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE instance) {
  Guard g(Lock());
  auto &cs = T().classes;
  for (auto it = cs.begin(); it != cs.end(); ++it) {
    WndClass *c = it->get();
    bool match = IS_INTRESOURCE(name) ? c->atom == LOWORD(reinterpret_cast<ULONG_PTR>(name))
                                      : (name && bsplatform::EqualNoCase(c->name, name));
    if (!match || c->system || c->instance != instance) continue;
    // Windows keep a plain pointer to their class, so erasing a class still in use would leave
    // them pointing at freed memory.
    for (auto &[h, w] : T().windows) {
      if (w->wndClass == c) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
      }
    }
    cs.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR name, LPWNDCLASSA out) {
  EnsureSystemClasses();
  Guard g(Lock());
  WndClass *c = FindClassByNameOrAtom(name, instance);
  if (!c || !out) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->brush;
  out->lpszMenuName = nullptr;
  // This is the caller's own pointer, or atom, handed back, so it lasts only as long as the string
  // that was passed in.
  out->lpszClassName = name;
  return TRUE;
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR buf, int max) {
  std::string name;
  {
    Guard g(Lock());
    Wnd *w = FindOrSetError(hwnd);
    if (!w) return 0;
    name = w->wndClass->name;
  }
  if (!buf || max <= 0) return 0;
  // One place is kept for the terminator: with max = 4, "Button" is copied as "But" and 3 is
  // returned.
  size_t n = std::min(name.size(), static_cast<size_t>(max - 1));
  memcpy(buf, name.data(), n);
  buf[n] = 0;
  return static_cast<int>(n);
}

// Works in three stages: checks and table entry under the lock, then WM_NCCREATE and WM_CREATE
// without it, then showing. A refusal at either of the first two stages returns null with the last
// error set.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  EnsureSystemClasses();
  HWND hwnd;
  {
    Guard g(Lock());
    WndClass *c = FindClassByNameOrAtom(className, instance);
    if (!c) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A message-only parent is treated as no parent, so such a window becomes an ordinary unowned
    // top-level one. Together with WS_CHILD it fails the next check.
    if (parent == HWND_MESSAGE) parent = nullptr;
    if ((style & WS_CHILD) && !Find(parent)) {
      SetLastError(parent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    if (parent && !Find(parent) && parent != GetDesktopWindow()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto w = std::make_unique<Wnd>();
    hwnd = reinterpret_cast<HWND>(T().nextHandle);
    T().nextHandle += 4;
    w->hwnd = hwnd;
    w->wndClass = c;
    w->proc = c->proc;
    // Visibility is held back until creation has succeeded. ShowWindow at the end then sees a
    // change from hidden to shown and sends WM_SHOWWINDOW.
    w->style = style & ~WS_VISIBLE;
    if (!(style & WS_CHILD)) w->style |= WS_CLIPSIBLINGS;
    w->exStyle = exStyle;
    w->text = windowName && !IS_INTRESOURCE(windowName) ? windowName : "";
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child the menu argument carries the control's id, not a menu.
      w->id = reinterpret_cast<UINT_PTR>(menu);
    } else {
      HWND owner = parent == GetDesktopWindow() ? nullptr : parent;
      // The owner is raised to its top-level window, so naming a control as parent makes the
      // window around it the owner. The desktop counts as no owner.
      w->owner = owner ? TopLevelOf(owner) : nullptr;
      w->menu = menu;
    }
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(c->wndExtra), 0);
    w->thread = std::this_thread::get_id();
    SetDefaultRect(*w, x, y, cx, cy);
    if (style & WS_CHILD) Find(parent)->children.push_back(hwnd);
    // The record must be in the table before any message is sent, since CallProc finds the
    // procedure by handle.
    T().windows[reinterpret_cast<uintptr_t>(hwnd)] = std::move(w);
  }
  // The procedure sees the values as requested, including CW_USEDEFAULT and WS_VISIBLE, not the
  // adjusted ones in the record. The structure lives on this stack frame, so its address is good
  // only during the two messages.
  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = cx;
  cs.cy = cy;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // The two messages refuse differently: WM_NCCREATE with 0, WM_CREATE with -1. After a refused
  // WM_NCCREATE, WM_CREATE is not sent.
  if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    // Destruction comes before the error is set, because the messages it sends may change the last
    // error.
    DestroyWindow(hwnd);
    SetLastError(ERROR_CANNOT_MAKE);  // the window's procedure refused its creation
    return nullptr;
  }
  // The procedure may have destroyed its own window while handling WM_CREATE.
  if (!IsWindow(hwnd)) return nullptr;
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

// Runs in two passes over the window and its children: the first sends WM_DESTROY while all the
// records still exist, the second sends WM_NCDESTROY and erases them. Owned windows are destroyed
// completely before either pass.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  std::vector<HWND> owned;
  bool wasModeless = false;
  {
    Guard g(Lock());
    Wnd *w = FindOrSetError(hwnd);
    if (!w) return FALSE;
    // A handler that calls DestroyWindow again on a window already going gets TRUE, and the
    // sequence is not started a second time.
    if (w->destroying) return TRUE;
    w->destroying = true;
    wasModeless = w->dialog && !w->dialog->modal && !(w->style & WS_CHILD);
    // The handles are only collected here, because destroying a window erases from the map being
    // walked.
    if (!(w->style & WS_CHILD))
      for (auto &[h, o] : T().windows)
        if (o->owner == hwnd && !o->destroying) owned.push_back(o->hwnd);
  }
  for (HWND o : owned) DestroyWindow(o);  // owned windows go first, as on Win32
  if (wasModeless) bsplatform::CurrentDesk().ModelessClosed(hwnd);
  {
    Guard g(Lock());
    Wnd *w = Find(hwnd);
    // Only the bit is cleared; no WM_SHOWWINDOW is sent for a window on its way out.
    if (w && (w->style & WS_VISIBLE)) w->style &= ~WS_VISIBLE;
  }
  // WM_DESTROY goes to the window first, then to its children; WM_NCDESTROY the other way.
  std::function<void(HWND)> destroyTree = [&](HWND h) {
    CallProc(h, WM_DESTROY, 0, 0);
    for (HWND c : Children(h)) {
      {
        Guard g(Lock());
        Wnd *cw = Find(c);
        if (!cw) continue;
        // Marked before its WM_DESTROY, so a handler that destroys this child itself does not
        // start a second teardown inside this one.
        cw->destroying = true;
      }
      destroyTree(c);
    }
  };
  destroyTree(hwnd);
  std::function<void(HWND)> finalTree = [&](HWND h) {
    // Works on a copy of the list, which matters because each child removes itself from its
    // parent's list below.
    for (HWND c : Children(h)) finalTree(c);
    CallProc(h, WM_NCDESTROY, 0, 0);
    ForgetTimers(h);
    // Locked only after WM_NCDESTROY has been handled, and the record is looked up afresh since
    // that handler could have changed the table.
    Guard g(Lock());
    Wnd *w = Find(h);
    if (!w) return;
    if (Wnd *p = Find(w->parent)) {
      auto &ch = p->children;
      ch.erase(std::remove(ch.begin(), ch.end(), h), ch.end());
    }
    // Clears owner links still pointing here, for example from a window a handler created after
    // the owned ones were collected.
    for (auto &[k, o] : T().windows)
      if (o->owner == h) o->owner = nullptr;
    if (T().foreground == h) T().foreground = nullptr;
    if (T().active == h) T().active = nullptr;
    // This reaches only the current thread's focus; GetFocus checks the handle again to cover the
    // other threads.
    if (t_focus == h) t_focus = nullptr;
    T().windows.erase(reinterpret_cast<uintptr_t>(h));
  };
  finalTree(hwnd);
  return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // Must not be 0, or CreateWindowExA would take it as a refusal.
    case WM_NCCREATE: return TRUE;
    // Stores a copy, so the sender may free its string afterwards. A null string clears the text.
    case WM_SETTEXT: {
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      if (!w) return FALSE;
      const char *s = reinterpret_cast<const char *>(lp);
      w->text = s ? s : "";
      return TRUE;
    }
    case WM_GETTEXT: {
      if (wp == 0 || !lp) return 0;
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      char *buf = reinterpret_cast<char *>(lp);
      if (!w) {
        buf[0] = 0;
        return 0;
      }
      // wp counts the terminator too: with wp = 4, "Hello" yields "Hel" and 3. The zero case has
      // returned above, so wp - 1 cannot wrap round.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wp - 1));
      memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are not part of its code, so 0xF063 still matches
      // SC_CLOSE (0xF060). Sending WM_CLOSE instead of destroying at once lets the window's
      // procedure decline.
      if ((wp & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_NOTIFY:
    case WM_COMMAND: return 0;
    case WM_GETDLGCODE: return 0;
    default: return 0;
  }
}

// Calls the given procedure directly rather than the window's current one, which lets a
// replacement procedure pass messages on to the one it replaced without calling itself.
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return proc ? proc(hwnd, msg, wp, lp) : 0;
}

// A fixed handle with no record in the table, so Find does not know it and callers that accept the
// desktop compare against it first.
HWND WINAPI GetDesktopWindow(void) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10004));
}

HWND WINAPI GetParent(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = FindOrSetError(hwnd);
  if (!w) return nullptr;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Siblings are the parent's children or the top-level windows, in creation order rather than any
// stacking order.
HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
  Guard g(Lock());
  Wnd *w = FindOrSetError(hwnd);
  if (!w) return nullptr;
  std::vector<HWND> siblings = (w->style & WS_CHILD) && Find(w->parent) ? Find(w->parent)->children
                                                                        : TopLevelWindows();
  // A top-level window being destroyed is not in its own sibling list; the iterator is then at the
  // end, and next and previous both give null.
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (cmd) {
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER: return (w->style & WS_CHILD) ? nullptr : w->owner;
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT: return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

BOOL WINAPI IsWindow(HWND hwnd) {
  Guard g(Lock());
  return Find(hwnd) != nullptr;
}

// Matches at any depth, but a window is not its own child. The climb ends at the first window
// without WS_CHILD, so ownership does not count.
BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    Guard g(Lock());
    Wnd *w = FindOrSetError(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    // A disabled window cannot keep the focus, nor can anything inside it. It is dropped without
    // WM_KILLFOCUS.
    if (!enable && t_focus && (t_focus == hwnd || IsChild(hwnd, t_focus))) t_focus = nullptr;
  }
  // Sent only on a real change: enabling a disabled window compares true with false and sends,
  // while enabling an enabled one compares false with false and stays quiet.
  if (wasDisabled != !enable) CallProc(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// Returns whether the window was visible before, not whether the call worked. Every command except
// SW_HIDE sets WS_VISIBLE, the minimizing ones included.
BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  bool was, now;
  {
    Guard g(Lock());
    Wnd *w = FindOrSetError(hwnd);
    if (!w) return FALSE;
    was = (w->style & WS_VISIBLE) != 0;
    now = cmd != SW_HIDE;
    if (now)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) w->style |= WS_MINIMIZE;
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    if (cmd == SW_MAXIMIZE) w->style |= WS_MAXIMIZE;
  }
  if (was != now) CallProc(hwnd, WM_SHOWWINDOW, now ? TRUE : FALSE, 0);
  return was ? TRUE : FALSE;
}

// True only if the window and each ancestor up to the top-level one have WS_VISIBLE; one hidden
// parent hides everything in it.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
  Guard g(Lock());
  for (Wnd *w = Find(hwnd); w; w = Find(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!(w->style & WS_CHILD)) return TRUE;
  }
  return FALSE;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Goes through the window's procedure, so a class can react to new text or keep it in its own
  // way.
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buf, int max) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // The buffer is emptied even on failure, so a caller that ignores the result still reads a
    // valid string.
    if (buf && max > 0) buf[0] = 0;
    return 0;
  }
  if (!buf || max <= 0) return 0;
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Swaps one stored value and returns the old one. The last error is cleared first, so a returned 0
// with no error means the old value was 0, while an error means the index was not accepted.
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Guard g(Lock());
  Wnd *w = FindOrSetError(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  SetLastError(0);
  // On a dialog the DWLP_ indexes are served from the dialog's own state, so they must be tested
  // before the same numbers are taken as offsets into the extra bytes.
  if (w->dialog && index >= 0) {
    if (index == DWLP_MSGRESULT) {
      old = w->dialog->msgResult;
      w->dialog->msgResult = value;
      return old;
    }
    if (index == DWLP_DLGPROC) {
      old = reinterpret_cast<LONG_PTR>(w->dialog->proc);
      w->dialog->proc = reinterpret_cast<DLGPROC>(value);
      return old;
    }
    if (index == DWLP_USER) {
      old = w->dialog->user;
      w->dialog->user = value;
      return old;
    }
  }
  switch (index) {
    case GWLP_USERDATA: old = w->userData; w->userData = value; return old;
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    // Only the bits change: no WM_ENABLE or WM_SHOWWINDOW follows, unlike EnableWindow and
    // ShowWindow.
    case GWL_STYLE: old = static_cast<LONG_PTR>(w->style); w->style = static_cast<DWORD>(value); return old;
    case GWL_EXSTYLE: old = static_cast<LONG_PTR>(w->exStyle); w->exStyle = static_cast<DWORD>(value); return old;
    case GWLP_ID: old = static_cast<LONG_PTR>(w->id); w->id = static_cast<UINT_PTR>(value); return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      if (w->style & WS_CHILD) {
        old = reinterpret_cast<LONG_PTR>(w->parent);
      } else {
        old = reinterpret_cast<LONG_PTR>(w->owner);
        w->owner = reinterpret_cast<HWND>(value);
      }
      return old;
    default:
      // The whole value must fit: with 16 extra bytes and an 8-byte LONG_PTR, offsets 0 to 8 are
      // accepted. The bytes are copied because an offset need not be aligned.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        memcpy(&old, &w->extra[static_cast<size_t>(index)], sizeof old);
        memcpy(&w->extra[static_cast<size_t>(index)], &value, sizeof value);
        return old;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Reads with the same order of cases as SetWindowLongPtrA, dialog state before extra bytes; the
// two must stay in step. It does not clear the last error on success.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  Guard g(Lock());
  Wnd *w = FindOrSetError(hwnd);
  if (!w) return 0;
  if (w->dialog && index >= 0) {
    if (index == DWLP_MSGRESULT) return w->dialog->msgResult;
    if (index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dialog->proc);
    if (index == DWLP_USER) return w->dialog->user;
  }
  switch (index) {
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_ID: return static_cast<LONG_PTR>(w->id);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        memcpy(&v, &w->extra[static_cast<size_t>(index)], sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }

// A child may be passed; its top-level window is what comes forward. Foreground and active are
// changed together here.
BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  HWND top = TopLevelOf(hwnd);
  if (!top) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  HWND old;
  {
    Guard g(Lock());
    old = T().foreground;
    T().foreground = top;
    T().active = top;
  }
  // The state is already switched, so handlers that ask see the new window. The old one hears
  // first, each is told of the other, and repeating the call for the same window sends nothing.
  if (old != top) {
    if (old) CallProc(old, WM_ACTIVATE, 0 /* WA_INACTIVE */, reinterpret_cast<LPARAM>(top));
    CallProc(top, WM_ACTIVATE, 1 /* WA_ACTIVE */, reinterpret_cast<LPARAM>(old));
  }
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  Guard g(Lock());
  return T().foreground;
}

HWND WINAPI SetActiveWindow(HWND hwnd) {
  // Read first, since the next call overwrites it. A null result can mean either failure or that
  // no window was active.
  HWND old = GetActiveWindow();
  if (!SetForegroundWindow(hwnd)) return nullptr;
  return old;
}

HWND WINAPI GetActiveWindow(void) {
  Guard g(Lock());
  return T().active;
}

// Null takes the focus away from the calling thread. The return value is the previous focus, or
// null with an error when the window is unknown or belongs to another thread.
HWND WINAPI SetFocus(HWND hwnd) {
  HWND old = t_focus;
  if (hwnd) {
    Guard g(Lock());
    Wnd *w = FindOrSetError(hwnd);
    if (!w) return nullptr;
    if (w->thread != std::this_thread::get_id()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  if (old == hwnd) return old;
  // Set before the messages, so GetFocus inside either handler already reports the new window.
  t_focus = hwnd;
  if (old && IsWindow(old)) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

// The window may have been destroyed by another thread, which cannot clear this thread's value.
HWND WINAPI GetFocus(void) { return IsWindow(t_focus) ? t_focus : nullptr; }

BOOL WINAPI GetCursorPos(LPPOINT p) {
  if (!p) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *p = CursorPos();
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  Guard g(Lock());
  // The cursor stays on the screen: x = -5 becomes 0, and x = kScreenWidth becomes kScreenWidth -
  // 1.
  g_cursor.x = std::clamp(x, 0, kScreenWidth - 1);
  g_cursor.y = std::clamp(y, 0, kScreenHeight - 1);
  return TRUE;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  static std::atomic<HCURSOR> current{nullptr};
  return current.exchange(cursor);
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT r) {
  if (hwnd == GetDesktopWindow()) {
    if (r) *r = {0, 0, kScreenWidth, kScreenHeight};
    return r != nullptr;
  }
  Guard g(Lock());
  Wnd *w = FindOrSetError(hwnd);
  if (!w || !r) return FALSE;
  // A child's rectangle is relative to its parent, so the parent's screen corner is added: {10,
  // 10, 60, 30} in a top-level window at (100, 50) becomes {110, 60, 160, 80}.
  POINT o = (w->style & WS_CHILD) ? ScreenOrigin(w->parent) : POINT{0, 0};
  *r = {w->rect.left + o.x, w->rect.top + o.y, w->rect.right + o.x, w->rect.bottom + o.y};
  return TRUE;
}

// Windows have no frame here, so the client area is the whole rectangle moved to (0, 0).
// ClientToScreen relies on the same rule when it adds the window's own corner.
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT r) {
  if (hwnd == GetDesktopWindow()) {
    if (r) *r = {0, 0, kScreenWidth, kScreenHeight};
    return r != nullptr;
  }
  Guard g(Lock());
  Wnd *w = FindOrSetError(hwnd);
  if (!w || !r) return FALSE;
  *r = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

// Position and size are applied separately: a move keeps the old size and a resize keeps the
// corner. From {10, 10, 110, 60}, moving to (0, 0) with SWP_NOSIZE gives {0, 0, 100, 50}. Negative
// sizes become 0, and the stacking argument is ignored.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  {
    Guard g(Lock());
    Wnd *w = FindOrSetError(hwnd);
    if (!w) return FALSE;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      LONG width = r.right - r.left, height = r.bottom - r.top;
      r = {x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
    }
    w->rect = r;
  }
  // Done after the lock scope, because ShowWindow may send WM_SHOWWINDOW to the procedure.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER);
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT p) {
  if (!IsWindow(hwnd) || !p) return FALSE;
  POINT o = ScreenOrigin(hwnd);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT p) {
  if (!IsWindow(hwnd) || !p) return FALSE;
  POINT o = ScreenOrigin(hwnd);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

// Nothing is painted, so this only reports whether the handle is usable; null is accepted too.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT *, BOOL) { return hwnd == nullptr || IsWindow(hwnd); }

BOOL WINAPI UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
}

BOOL WINAPI WinHelpA(HWND hwnd, LPCSTR help, UINT command, ULONG_PTR) {
  // The help file opens with its type's default application; the shell tells the person
  // when there is none.
  return bsplatform::OpenHelpFile(hwnd, help, command);
}
