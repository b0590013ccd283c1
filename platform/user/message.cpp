// Messages: per-thread queues, sending and posting, the get/peek/dispatch loop with timers,
// the dialog keyboard handling of IsDialogMessageA, and the desk's turns on modeless windows.
//
// SendMessageA calls the window's procedure directly, also for a window of another thread
// (the system makes no threads of its own; a real cross-thread send would block until the
// window's thread pumps).
#include "platform/user/user.h"

#include <bsplatform/desk.h>
#include <bsplatform/kernel.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>

namespace bsuser {
namespace {

// The mutex guards the other fields and is separate from the lock over the window tables. A quit
// request is a flag rather than an entry in posted, which lets Take hand out waiting messages
// before it.
struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
};

// Holds no pending messages: Take compares due with the clock and builds a WM_TIMER on the spot.
// Only the thread stored here is given it.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  std::thread::id thread;
  std::chrono::steady_clock::time_point due;
};

// Allocated once and never freed, so threads still running while the process exits don't meet a
// destroyed map.
std::map<std::thread::id, std::shared_ptr<Queue>> &Queues() {
  static auto *q = new std::map<std::thread::id, std::shared_ptr<Queue>>;
  return *q;
}

std::vector<Timer> &Timers() {
  static auto *t = new std::vector<Timer>;
  return *t;
}

// Creates the queue on first use, so a message posted to a thread that has not pumped yet is kept
// for it. The shared pointer stays usable after the table lock is released.
std::shared_ptr<Queue> QueueOf(std::thread::id id) {
  Guard g(Lock());
  auto &q = Queues()[id];
  if (!q) q = std::make_shared<Queue>();
  return q;
}

// Set while the desk has its turn. If the desk pumps messages then, PeekMessageA and GetMessageA
// come back into GiveModelessTurns, which must not start a second round on this thread.
thread_local bool t_inModelessTurn = false;

// Zero for both lo and hi means no range; otherwise both ends count, so 0x100 to 0x108 passes
// WM_CHAR (0x102) but not WM_TIMER (0x113). A filter of -1 selects messages without a window, and
// a window filter also lets its descendants through.
bool Passes(const MSG &m, HWND filter, UINT lo, UINT hi) {
  if (lo || hi) {
    if (m.message < lo || m.message > hi) return false;
  }
  if (filter == reinterpret_cast<HWND>(-1)) return m.hwnd == nullptr;
  if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
  return true;
}

// Milliseconds from the steady clock, so changes of the wall clock don't matter. The value wraps
// at 32 bits, after about 49.7 days; compare two of them by unsigned subtraction.
DWORD Now() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// One message for the calling thread: posted messages first, then a due timer, then WM_QUIT.
bool Take(MSG *out, HWND filter, UINT lo, UINT hi, bool remove) {
  auto q = QueueOf(std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> l(q->m);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      // Messages that fail the filter keep their place and order for a later call.
      if (!Passes(*it, filter, lo, hi)) continue;
      *out = *it;
      if (remove) q->posted.erase(it);
      return true;
    }
  }
  {
    Guard g(Lock());
    auto now = std::chrono::steady_clock::now();
    for (Timer &t : Timers()) {
      if (t.thread != std::this_thread::get_id() || now < t.due) continue;
      MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), Now(), CursorPos()};
      if (!Passes(m, filter, lo, hi)) continue;
      // The next due time counts from now, not from the missed one: with elapse 100, a timer due
      // at 1000 but taken at 1250 is next due at 1350, so a slow thread gets no backlog. A mere
      // peek leaves the timer due.
      if (remove) t.due = now + std::chrono::milliseconds(t.elapse);
      *out = m;
      return true;
    }
  }
  std::lock_guard<std::mutex> l(q->m);
  // Reached only when no posted message or due timer passed the filter. The range applies to
  // WM_QUIT but the window filter does not, so a loop on a single window still ends.
  if (q->quit && (!(lo || hi) || (WM_QUIT >= lo && WM_QUIT <= hi))) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, Now(), CursorPos()};
    if (remove) q->quit = false;
    return true;
  }
  return false;
}

// Moves the focus as the dialog keys do: an edit reached this way has all its text selected.
void FocusControl(HWND c) {
  SetFocus(c);
  if (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(c, EM_SETSEL, 0, -1);
}

// The enabled, visible button or label of a dialog (or of its visible pages) whose text
// underlines the letter c.
HWND MnemonicTarget(HWND dlg, char c) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  char want = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (HWND h : Children(dlg)) {
    std::string text;
    bool page = false;
    {
      Guard g(Lock());
      Wnd *w = Find(h);
      // Skipping here comes before the descent into pages, so a hidden or disabled page hides its
      // controls' mnemonics too.
      if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) continue;
      page = w->dialog != nullptr;
      text = w->text;
      if (IsClass(h, "Static") && (w->style & SS_NOPREFIX)) continue;
    }
    // A page's own caption is not searched. The descent happens after the lock scope, using the
    // copies taken inside it.
    if (page) {
      if (HWND inner = MnemonicTarget(h, c)) return inner;
      continue;
    }
    if (!IsClass(h, "Button") && !IsClass(h, "Static")) continue;
    // Writing i + 1 < size copes with empty text and a trailing ampersand. A doubled ampersand is
    // literal and skipped as a pair, so "Save && &Exit" answers to e. Only the first single one
    // counts.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '&') continue;
      if (text[i + 1] == '&') {
        ++i;
        continue;
      }
      if (tolower(static_cast<unsigned char>(text[i + 1])) == want) return h;
      break;
    }
  }
  return nullptr;
}

}  // namespace

// ---- signals as the person's Abort ----
namespace {
std::atomic<bool> g_interruptAborts{false};
std::atomic<bool> g_interrupted{false};
volatile sig_atomic_t g_signal = 0;  // the signal caught, for the fallback below
bool g_armed = false;  // the handlers are in place (changed on the threads that make and pump windows)
struct Caught {
  int sig;
  struct sigaction previous;
  bool taken;  // a handler of ours is in place (a signal the process ignores stays ignored)
};
Caught g_caught[] = {{SIGINT, {}, false}, {SIGTERM, {}, false}};
struct sigaction g_previousAlarm;

// The signal is the person's Abort: the next turn of the window presses its cancel button.
// Should no turn come within two seconds (the work is in a step that pumps no messages, or
// a question is waiting for an answer), the process ends as the signal would have ended it,
// removing first the files long writes have not finished (see NoteUnfinishedFile).
// SA_RESETHAND: a second signal ends it at once.
void OnInterrupt(int sig) {
  g_signal = sig;
  g_interrupted.store(true);
  alarm(2);
}

void OnNoTurn(int) {
  const int sig = g_signal ? g_signal : SIGINT;
  bsplatform::RemoveUnfinishedFiles();
  signal(sig, SIG_DFL);
  raise(sig);
}

void Arm(bool on) {
  if (on == g_armed) return;
  g_armed = on;
  if (on) {
    g_interrupted.store(false);
    g_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (Caught &c : g_caught) {
      sigaction(c.sig, nullptr, &c.previous);
      c.taken = c.previous.sa_handler != SIG_IGN;
      if (c.taken) sigaction(c.sig, &sa, nullptr);
    }
    struct sigaction alarmAction {};
    alarmAction.sa_handler = OnNoTurn;
    sigemptyset(&alarmAction.sa_mask);
    sigaction(SIGALRM, &alarmAction, &g_previousAlarm);
  } else {
    for (Caught &c : g_caught)
      if (c.taken) sigaction(c.sig, &c.previous, nullptr);
    // A signal that came and found no turn keeps its fallback: the process ends within the
    // two seconds unless it has ended by itself. Without one, the alarm is the system's again.
    if (!g_signal) sigaction(SIGALRM, &g_previousAlarm, nullptr);
  }
}

// Presses the window's cancel button as a person would: IDCANCEL, else its one push button.
// Whether there was such a button to press.
bool PressCancel(bsplatform::DeskWindow &view) {
  int cancel = 0, buttons = 0;
  for (const bsplatform::DeskControl &c : view.Controls()) {
    if (!c.enabled || !c.visible || !IsClass(c.hwnd, "Button")) continue;
    if (c.kind != "push button" && c.kind != "default push button") continue;
    if (c.id == IDCANCEL) cancel = IDCANCEL;
    if (++buttons == 1 && !cancel) cancel = c.id;
  }
  return cancel && (cancel == IDCANCEL || buttons == 1) && view.Click(cancel);
}
}  // namespace

void ArmForModelessWindow() {
  if (g_interruptAborts.load()) Arm(true);
}

void GiveModelessTurns() {
  if (t_inModelessTurn) return;
  std::vector<HWND> windows;
  std::vector<HWND> waiting;  // progress windows that wait to appear
  {
    Guard g(Lock());
    for (HWND h : TopLevelWindows()) {
      Wnd *w = Find(h);
      if (w && w->dialog && !w->dialog->modal && !w->dialog->ended && !w->destroying &&
          w->thread == std::this_thread::get_id()) {
        if (w->style & WS_VISIBLE)
          windows.push_back(h);
        else
          waiting.push_back(h);
      }
    }
  }
  if (g_interruptAborts.load()) Arm(!windows.empty() || !waiting.empty());
  if (windows.empty() && waiting.empty()) return;
  t_inModelessTurn = true;
  for (HWND h : windows) {
    if (!IsWindow(h)) continue;
    bsplatform::DeskWindow view(h);
    bsplatform::CurrentDesk().ModelessTurn(view);
    if (g_interrupted.exchange(false) && IsWindow(h)) {
      alarm(0);  // the abort path runs now: it ends the work and cleans up
      g_signal = 0;
      PressCancel(view);
    }
  }
  // A window not shown yet has its Abort button all the same: the signal presses it there
  // rather than end the process with the work half done (a new archive's temporary file
  // left beside it). The signal is taken only by a window that had a button to press.
  for (HWND h : waiting) {
    if (!g_interrupted.load() || !IsWindow(h)) continue;
    bsplatform::DeskWindow view(h);
    if (PressCancel(view)) {
      g_interrupted.store(false);
      alarm(0);
      g_signal = 0;
    }
  }
  t_inModelessTurn = false;
}

// Without this, Take would go on making WM_TIMER for the dead window, and DispatchMessageA would
// still call a timer procedure, since it does so before testing the window.
void ForgetTimers(HWND hwnd) {
  Guard g(Lock());
  auto &ts = Timers();
  ts.erase(std::remove_if(ts.begin(), ts.end(), [hwnd](const Timer &t) { return t.hwnd == hwnd; }), ts.end());
}

}  // namespace bsuser

using namespace bsuser;

LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CallProc(hwnd, msg, wp, lp);
}

// With no window the message goes to the calling thread's own queue; otherwise to that of the
// window's thread, read under the lock.
BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::thread::id thread;
  if (hwnd) {
    Guard g(Lock());
    Wnd *w = FindOrSetError(hwnd);
    if (!w) return FALSE;
    thread = w->thread;
  } else {
    thread = std::this_thread::get_id();
  }
  auto q = QueueOf(thread);
  {
    std::lock_guard<std::mutex> l(q->m);
    q->posted.push_back(MSG{hwnd, msg, wp, lp, Now(), CursorPos()});
  }
  q->cv.notify_all();
  return TRUE;
}

// Only records the request, so messages posted before or after it are still delivered first. A
// second call before WM_QUIT is taken replaces the exit code.
void WINAPI PostQuitMessage(int code) {
  auto q = QueueOf(std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> l(q->m);
    q->quit = true;
    q->quitCode = code;
  }
  q->cv.notify_all();
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT remove) {
  if (!msg) return FALSE;
  // The desk goes first, so whatever its turn posts can be found by this same call.
  GiveModelessTurns();
  return Take(msg, hwnd, lo, hi, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Bad arguments give -1, which counts as true in a plain while condition; callers have to test for
// it.
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
  if (!msg) {
    SetLastError(ERROR_NOACCESS);
    return -1;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  auto q = QueueOf(std::this_thread::get_id());
  for (;;) {
    GiveModelessTurns();
    if (Take(msg, hwnd, lo, hi, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Nothing yet: wait for a post from another thread, waking now and then so that the desk
    // keeps its turns on modeless windows and timers come due.
    std::unique_lock<std::mutex> l(q->m);
    // No predicate is needed, as the loop calls Take again after any wake. The timeout also bounds
    // the delay of a post that arrives between Take and this wait.
    q->cv.wait_for(l, std::chrono::milliseconds(20));
  }
}

// The character goes to the back of the queue as a message of its own. Letters come out in lower
// case (0x41 becomes 0x61); digits, space and the four control keys have key codes equal to their
// characters. Other keys post nothing.
BOOL WINAPI TranslateMessage(const MSG *msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  UINT vk = static_cast<UINT>(msg->wParam);
  WPARAM ch = 0;
  if (vk >= 'A' && vk <= 'Z')
    ch = vk - 'A' + 'a';
  else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE)
    ch = vk;
  else if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB)
    ch = vk;
  if (!ch) return FALSE;
  PostMessageA(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam);
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG *msg) {
  if (!msg) return 0;
  // Take put the timer procedure in lParam. It is called in place of the window procedure and
  // ahead of the window test, so timers without a window work.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, Now());
    return 0;
  }
  if (!msg->hwnd || !IsWindow(msg->hwnd)) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// TRUE means the message has been fully handled, including dispatch, so the caller must not
// dispatch it again. FALSE leaves it to the caller.
BOOL WINAPI IsDialogMessageA(HWND dlg, LPMSG msg) {
  if (!msg || !IsWindow(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    // The focused control is asked first and may claim the key, in which case Return or Escape is
    // dispatched to it like any other message.
    LRESULT code = msg->hwnd != dlg ? SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam,
                                                   reinterpret_cast<LPARAM>(msg))
                                    : 0;
    if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
      switch (msg->wParam) {
        case VK_RETURN: {
          int id = IDOK;
          HWND focus = GetFocus();
          // A focused push button takes Return itself; otherwise the dialog's default id is used,
          // and IDOK if it reports none.
          if (focus && IsChild(dlg, focus) && (SendMessageA(focus, WM_GETDLGCODE, 0, 0) &
                                               (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            id = GetDlgCtrlID(focus);
          } else {
            LRESULT def = SendMessageA(dlg, DM_GETDEFID, 0, 0);
            if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
          }
          HWND button = GetDlgItem(dlg, id);
          // A disabled button swallows the key. With no such button the command is still sent,
          // with a null lParam, so a dialog can handle the id without having the control.
          if (button && !IsWindowEnabled(button)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND button = GetDlgItem(dlg, IDCANCEL);
          if (button && !IsWindowEnabled(button)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
          return TRUE;
        }
        case VK_TAB: {
          bool shift = false;
          HWND next = GetNextDlgTabItem(dlg, GetFocus(), shift);
          if (next) FocusControl(next);
          return TRUE;
        }
        case VK_SPACE: {
          HWND focus = GetFocus();
          if (focus && IsChild(dlg, focus) && IsClass(focus, "Button")) {
            SendMessageA(focus, BM_CLICK, 0, 0);
            return TRUE;
          }
          break;
        }
        default: break;
      }
    }
  }
  // Mnemonics: Alt+letter, or a plain letter where the focused control takes no characters,
  // presses the button whose text underlines that letter, or moves to the control after a
  // label that does.
  if (msg->message == WM_SYSCHAR ||
      (msg->message == WM_CHAR && msg->hwnd != dlg &&
       !(SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) & DLGC_WANTCHARS))) {
    if (HWND target = MnemonicTarget(dlg, static_cast<char>(msg->wParam))) {
      // A group box is of class Button but cannot be clicked, so it is treated like a label.
      if (IsClass(target, "Button") && (GetWindowLongPtrA(target, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX) {
        SetFocus(target);
        SendMessageA(target, BM_CLICK, 0, 0);
      } else {
        // The label names the control after it: the next one that can take the focus.
        std::vector<HWND> siblings = Children(GetParent(target));
        // The search runs among the target's own siblings, because the label may sit on a page
        // inside the dialog.
        auto it = std::find(siblings.begin(), siblings.end(), target);
        for (++it; it != siblings.end(); ++it) {
          if (!IsWindowEnabled(*it) || !IsWindowVisible(*it)) continue;
          // Steps over further labels to reach a control that takes input.
          if (SendMessageA(*it, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) continue;
          FocusControl(*it);
          break;
        }
      }
      return TRUE;
    }
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

// Names are compared without regard to ASCII case, and the same name gives the same number for the
// life of the process. Numbers run upward from 0xC000: the first name gets that, the second
// 0xC001.
UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  static auto *names = new std::map<std::string, UINT>;
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Guard g(Lock());
  std::string key;
  for (const char *p = name; *p; ++p) key += static_cast<char>((*p >= 'A' && *p <= 'Z') ? *p - 'A' + 'a' : *p);
  auto it = names->find(key);
  if (it != names->end()) return it->second;
  UINT id = 0xC000 + static_cast<UINT>(names->size());
  (*names)[key] = id;
  return id;
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  Guard g(Lock());
  if (hwnd && !FindOrSetError(hwnd)) return 0;
  // Keeps a zero or tiny interval from being due on every Take.
  elapse = std::max<UINT>(elapse, 10);
  auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(elapse);
  for (Timer &t : Timers()) {
    // Setting a window's timer again restarts it with the new interval and procedure instead of
    // adding another.
    if (hwnd && t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = due;
      return id;
    }
  }
  // Without a window the caller's id is ignored and a fresh one assigned; KillTimer needs the
  // returned value.
  if (!hwnd) {
    static UINT_PTR next = 1;
    id = next++;
  }
  Timers().push_back(Timer{hwnd, id, elapse, proc, std::this_thread::get_id(), due});
  // Zero would mean failure, so a window timer with id 0 reports 1. It is stored under 0, which is
  // what KillTimer must be given.
  return hwnd ? (id ? id : 1) : id;
}

// Both window and id must match. As WM_TIMER is made on demand, removing the entry leaves none
// waiting in the queue.
BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  Guard g(Lock());
  auto &ts = Timers();
  for (auto it = ts.begin(); it != ts.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      ts.erase(it);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

namespace bsplatform {

void SetInterruptAborts(bool on) {
  bsuser::g_interruptAborts.store(on);
  if (!on) bsuser::Arm(false);
}

}  // namespace bsplatform
