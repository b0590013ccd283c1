// Window classes, windows and the message queue, through real message flow.
#include "ui_test.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises window creation, destruction, window data, posted messages and timers, mainly by
// comparing a log of what the window procedure saw. Windows built by Make run LoggingProc, which
// adds lines through this pointer to the log of the running test. SetUp aims it at the fixture's
// own vector before a window exists, and the tests destroy their windows before that vector goes
// away.
std::vector<std::string> *g_log;

// The 42 returned for WM_USER + 1 lets a test see that SendMessageA hands back the procedure's
// result. Messages not logged must reach DefWindowProcA, which among other things does the default
// creation work.
LRESULT CALLBACK LoggingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  char name[64] = "";
  if (msg == WM_CREATE || msg == WM_DESTROY || msg == WM_NCDESTROY) GetWindowTextA(hwnd, name, sizeof name);
  switch (msg) {
    case WM_CREATE: {
      auto *cs = reinterpret_cast<CREATESTRUCTA *>(lp);
      g_log->push_back(std::string("create ") + name + " param=" +
                       std::to_string(reinterpret_cast<uintptr_t>(cs->lpCreateParams)));
      return 0;
    }
    case WM_DESTROY: g_log->push_back(std::string("destroy ") + name); return 0;
    case WM_NCDESTROY: g_log->push_back(std::string("ncdestroy ") + name); return 0;
    case WM_USER + 1: g_log->push_back("user " + std::to_string(wp) + " " + std::to_string(lp)); return 42;
    case WM_TIMER: g_log->push_back("timer " + std::to_string(wp)); return 0;
    default: return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    WNDCLASSA wc{};
    wc.lpfnWndProc = LoggingProc;
    // Room for two values, at offsets 0 and sizeof(LONG_PTR); an offset of twice that size lies
    // past the end and must be refused.
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.lpszClassName = "BsTestLogging";
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&wc);  // registered once for the process; later calls fail harmlessly
  }
  // The id travels in the menu argument, which child windows use as their control id. Position 10,
  // 20 and size 300 by 200 are fixed, and the tests rely on them: the bottom edge is 20 + 200 =
  // 220.
  HWND Make(const char *name, HWND parent = nullptr, DWORD style = WS_OVERLAPPEDWINDOW, int id = 0) {
    return CreateWindowExA(0, "BsTestLogging", name, style, 10, 20, 300, 200, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, reinterpret_cast<LPVOID>(7));
  }
  std::vector<std::string> log;
};

TEST_F(WindowTest, ClassRegistrationRefusesDuplicatesAndUnknownClasses) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = LoggingProc;
  wc.lpszClassName = "BsTestLogging";
  SetLastError(0);
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  WNDCLASSA info{};
  ASSERT_TRUE(GetClassInfoA(nullptr, "button", &info));  // system classes, any case
}

TEST_F(WindowTest, DestroyWindowSendsDestroyParentFirstAndNcDestroyChildrenFirst) {
  HWND top = Make("top");
  HWND child = Make("child", top, WS_CHILD, 5);
  HWND grandchild = Make("grandchild", child, WS_CHILD, 6);
  ASSERT_TRUE(top && child && grandchild);
  EXPECT_EQ(log[0], "create top param=7");
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetDlgCtrlID(child), 5);
  EXPECT_EQ(GetDlgItem(top, 5), child);
  EXPECT_EQ(GetWindow(top, GW_CHILD), child);
  EXPECT_TRUE(IsChild(top, grandchild));
  log.clear();
  EXPECT_TRUE(DestroyWindow(top));
  std::vector<std::string> want = {"destroy top", "destroy child", "destroy grandchild",
                                   "ncdestroy grandchild", "ncdestroy child", "ncdestroy top"};
  EXPECT_EQ(log, want);
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(grandchild));
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, OwnedWindowsAreDestroyedWithTheirOwner) {
  HWND owner = Make("owner");
  // Without WS_CHILD the parent argument names an owner. The two create lines fill log[0] and
  // log[1], so log[2] is the first line of the destruction.
  HWND owned = Make("owned", owner, WS_POPUP);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_EQ(log[2], "destroy owned");  // the owned window goes before its owner
}

TEST_F(WindowTest, WindowDataTextStateAndRectangles) {
  HWND w = Make("first");
  EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 1234);
  EXPECT_EQ(SetWindowLongPtrA(w, sizeof(LONG_PTR), 99), 0);  // the class's extra bytes
  EXPECT_EQ(GetWindowLongPtrA(w, sizeof(LONG_PTR)), 99);
  // 0 is also a valid stored value, so the last error tells a refused offset from an empty slot.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(w, 2 * sizeof(LONG_PTR)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(LoggingProc));

  EXPECT_TRUE(SetWindowTextA(w, "second title"));
  // Eight bytes hold seven characters and the null, so the 12-character title is cut after the
  // space.
  char buf[8];
  EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 7);  // cut to the buffer
  EXPECT_STREQ(buf, "second ");
  EXPECT_EQ(GetWindowTextLengthA(w), 12);

  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_FALSE(ShowWindow(w, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(IsWindowEnabled(w));
  EXPECT_FALSE(EnableWindow(w, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(w));
  EXPECT_TRUE(EnableWindow(w, TRUE));  // was disabled

  RECT r;
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 220);
  MoveWindow(w, 50, 60, 100, 80, TRUE);
  GetClientRect(w, &r);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 80);
  HWND c = Make("c", w, WS_CHILD, 1);
  POINT p{0, 0};
  ClientToScreen(c, &p);
  EXPECT_EQ(p.x, 60);  // child at 10,20 inside the parent at 50,60
  EXPECT_EQ(p.y, 80);

  EXPECT_TRUE(SetForegroundWindow(c));  // the top-level window becomes the foreground
  EXPECT_EQ(GetForegroundWindow(), w);
  SetFocus(c);
  EXPECT_EQ(GetFocus(), c);
  DestroyWindow(w);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_NE(GetDesktopWindow(), nullptr);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderAndQuitEndsTheLoop) {
  HWND w = Make("q");
  EXPECT_EQ(SendMessageA(w, WM_USER + 1, 1, 2), 42);
  PostMessageA(w, WM_USER + 1, 3, 4);
  PostMessageA(w, WM_USER + 1, 5, 6);
  MSG m;
  // PM_NOREMOVE leaves the message queued, so the loop below still dispatches it and counts two.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 3u);
  PostQuitMessage(9);
  int dispatched = 0;
  BOOL r;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop, and the check on r
  // tells them apart.
  while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
    ++dispatched;
  }
  EXPECT_EQ(r, FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_EQ(dispatched, 2);  // both posts before the quit
  // The sent message calls the procedure directly and so is logged ahead of the posted ones, which
  // wait for the loop.
  std::vector<std::string> want = {"create q param=7", "user 1 2", "user 3 4", "user 5 6"};
  EXPECT_EQ(log, want);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

TEST_F(WindowTest, MessagesPostedFromAnotherThreadWakeGetMessage) {
  HWND w = Make("t");
  // The pause makes it likely that the main thread is already waiting in GetMessageA. The message
  // is queued for the thread that made the window, so LoggingProc runs there and the log needs no
  // lock.
  std::thread poster([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessageA(w, WM_USER + 1, 7, 8);
  });
  MSG m;
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  DispatchMessageA(&m);
  poster.join();
  EXPECT_EQ(log.back(), "user 7 8");
  DestroyWindow(w);
}

TEST_F(WindowTest, TimersComeAsWmTimerUntilKilled) {
  HWND w = Make("timer");
  // With no callback the timer arrives as WM_TIMER, whose wParam is the timer's id.
  ASSERT_EQ(SetTimer(w, 17, 10, nullptr), 17u);
  MSG m;
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  DispatchMessageA(&m);
  EXPECT_EQ(log.back(), "timer 17");
  // The second call must fail because the first removed the timer.
  EXPECT_TRUE(KillTimer(w, 17));
  EXPECT_FALSE(KillTimer(w, 17));
  DestroyWindow(w);
}

}  // namespace
