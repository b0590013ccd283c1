// Common controls: progress bar, track bar, and property sheets with their notifications.
#include "ui_test.h"

#include <string>
#include <vector>

namespace {

using uitest::DeskTest;
using uitest::DialogBuilder;

// Gives each test a popup parent window for its controls. The base SetUp runs first and the base
// TearDown last, so the parent exists only between them.
class ComCtlTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    InitCommonControls();
    parent = CreateWindowExA(0, "Static", "p", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Destroying the parent also destroys its child windows, which is why the tests never destroy
    // the controls they create.
    DestroyWindow(parent);
    DeskTest::TearDown();
  }
  // For a WS_CHILD window the menu argument carries the control id, here 9 for every child.
  // Creation can fail and return null, so callers assert on the handle before sending messages.
  HWND Child(const char *cls, DWORD style = 0) {
    return CreateWindowExA(0, cls, "", WS_CHILD | style, 0, 0, 50, 10, parent, reinterpret_cast<HMENU>(9), nullptr,
                           nullptr);
  }
  HWND parent = nullptr;
};

TEST_F(ComCtlTest, ProgressBarKeepsTheDefaultRangeAndClampsPositions) {
  HWND bar = Child(PROGRESS_CLASSA);
  ASSERT_TRUE(bar);
  PBRANGE r{};
  SendMessageA(bar, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.iLow, 0);
  EXPECT_EQ(r.iHigh, 100);
  struct Case {
    int set, previous, now;
  };
  // Row order matters, because each row's previous value is the position the row before left
  // behind: 150 is clamped to 100, so the -5 row expects 100 back and then reads 0.
  const Case cases[] = {{50, 0, 50}, {100, 50, 100}, {150, 100, 100}, {-5, 100, 0}};
  for (const Case &c : cases) {
    // PBM_SETPOS returns the old position. The cast turns -5 into a huge unsigned value, so
    // clamping to 0 depends on the control reading it as a signed int again.
    EXPECT_EQ(SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(c.set), 0), c.previous) << c.set;
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), c.now) << c.set;
  }
  // PBM_SETRANGE returns the old limits packed as low and high words, here 0 and 100. The position
  // was left at 0, below the new minimum, so it moves up to 10.
  EXPECT_EQ(SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(10, 20)), MAKELRESULT(0, 100));
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 10);
}

TEST_F(ComCtlTest, TrackBarRangeAndPositionAsTheOptionsDialogSetsThem) {
  HWND tb = Child(TRACKBAR_CLASSA, TBS_AUTOTICKS);
  ASSERT_TRUE(tb);
  SendMessageA(tb, TBM_SETRANGE, TRUE, MAKELONG(0, 9));
  SendMessageA(tb, TBM_SETPOS, TRUE, 5);
  EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 5);
  EXPECT_EQ(SendMessageA(tb, TBM_GETRANGEMAX, 0, 0), 9);
  EXPECT_EQ(SendMessageA(tb, TBM_GETNUMTICS, 0, 0), 10);  // automatic ticks, one per value
  // Positions outside 0..9 are clamped to the nearest end: 12 becomes 9 and -1 becomes 0.
  SendMessageA(tb, TBM_SETPOS, TRUE, 12);
  EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 9);
  SendMessageA(tb, TBM_SETPOS, TRUE, -1);
  EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 0);
}

// A dialog with a track bar; the desk drags it, the procedure hears WM_HSCROLL.
INT_PTR CALLBACK TrackProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    // Keeps the caller's int pointer with the dialog, since later messages do not carry it.
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    SendDlgItemMessageA(dlg, 1041, TBM_SETRANGE, TRUE, MAKELONG(0, 9));
    SendDlgItemMessageA(dlg, 1041, TBM_SETPOS, TRUE, 5);
    return TRUE;
  }
  // TB_ENDTRACK marks the end of a movement. The position is asked of the control, whose handle is
  // in lp, because the high word of wp holds it only for the thumb notifications.
  if (msg == WM_HSCROLL && LOWORD(wp) == TB_ENDTRACK)
    *reinterpret_cast<int *>(GetWindowLongPtrA(dlg, DWLP_USER)) =
        static_cast<int>(SendMessageA(reinterpret_cast<HWND>(lp), TBM_GETPOS, 0, 0));
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) EndDialog(dlg, IDOK);
  return FALSE;
}

TEST_F(ComCtlTest, TheDeskMovesATrackBarAsADragWould) {
  DialogBuilder b("BundleScope Options", WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTERMOUSE, 0, 0, 267, 249);
  b.Control(TRACKBAR_CLASSA, "", 1041, TBS_AUTOTICKS | WS_TABSTOP, 14, 188, 237, 17).Button("OK", IDOK, BS_DEFPUSHBUTTON);
  // -1 lies outside the track bar's range, so reading 0 afterwards proves that the procedure
  // stored a position.
  int seen = -1;
  // The script must be queued before the modal call below, which returns only once the dialog has
  // ended.
  desk.ExpectDialog("BundleScope Options").SetPos(1041, 0).Click(IDOK);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, TrackProc, reinterpret_cast<LPARAM>(&seen)), IDOK);
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(desk.Saw("  trackbar 1041 5 of 0..9"));
  EXPECT_TRUE(desk.Saw("  move 1041 to 0"));
}

// Property pages log their notifications.
struct PageLog {
  std::vector<std::string> events;
  // Refuses a single PSN_APPLY; PageProc clears it when used, so a later apply is accepted.
  bool refuseApply = false;
};

INT_PTR CALLBACK PageProc(HWND page, UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // A property page receives a pointer to its PROPSHEETPAGE here, not the bare lParam, so the
      // log is reached through psp->lParam and stored for the WM_NOTIFY branch.
      auto *psp = reinterpret_cast<PROPSHEETPAGEA *>(lp);
      SetWindowLongPtrA(page, DWLP_USER, psp->lParam);
      auto *log = reinterpret_cast<PageLog *>(psp->lParam);
      char caption[32];
      GetWindowTextA(page, caption, sizeof caption);
      log->events.push_back(std::string("init ") + caption);
      // Replaces the "---" placeholder on the first page. The second page has no control 1008, so
      // the call changes nothing there.
      SetDlgItemTextA(page, 1008, "member.txt");
      return TRUE;
    }
    case WM_NOTIFY: {
      auto *log = reinterpret_cast<PageLog *>(GetWindowLongPtrA(page, DWLP_USER));
      auto *hdr = reinterpret_cast<NMHDR *>(lp);
      // Other codes are logged as numbers, so an unexpected notification shows up as a mismatch in
      // the event list.
      std::string code = hdr->code == PSN_SETACTIVE    ? "setactive"
                         : hdr->code == PSN_KILLACTIVE ? "killactive"
                         : hdr->code == PSN_APPLY      ? "apply"
                         : hdr->code == PSN_RESET      ? "reset"
                         : hdr->code == PSN_QUERYCANCEL ? "querycancel"
                                                        : std::to_string(hdr->code);
      log->events.push_back(code);
      if (hdr->code == PSN_APPLY && log->refuseApply) {
        log->refuseApply = false;
        // A dialog procedure hands back a notification result through DWLP_MSGRESULT and must
        // return TRUE for it to count. This value keeps the sheet open on the same page.
        SetWindowLongPtrA(page, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

class PropertySheetTest : public ComCtlTest {
 protected:
  // The page captions become the tab labels, as Run sets no separate title. The builders are
  // fixture members, so their templates outlive the PropertySheetA call.
  DialogBuilder general{"General", WS_CHILD | WS_CAPTION | DS_3DLOOK, 0, 0, 220, 178};
  DialogBuilder second{"Second", WS_CHILD | WS_CAPTION, 0, 0, 200, 100};
  void SetUp() override {
    ComCtlTest::SetUp();
    general.Control("Button", "Details", -1, BS_GROUPBOX, 6, 7, 206, 66)
        .Text("Name:", -1, SS_LEFT, 12, 19, 29, 9)
        .Text("---", 1008, SS_LEFT, 58, 19, 150, 8)
        .Control("Button", "Read-only", 1009, BS_AUTOCHECKBOX | WS_DISABLED, 11, 89, 44, 10);
    second.Text("Other page", 2001);
  }
  // Shows the sheet modally and returns its result: in these tests 1 after OK, 0 after a cancel
  // and -1 when creation fails. Both pages write to the same log, so events appear in overall
  // order.
  INT_PTR Run(PageLog &log, DWORD flags, int pages) {
    PROPSHEETPAGEA psp[2] = {};
    // Both entries are always filled in; nPages alone decides how many the sheet uses.
    for (int i = 0; i < 2; ++i) {
      psp[i].dwSize = sizeof(PROPSHEETPAGEA);
      psp[i].dwFlags = PSP_DLGINDIRECT;
      psp[i].pResource = i == 0 ? general.get() : second.get();
      psp[i].pfnDlgProc = PageProc;
      psp[i].lParam = reinterpret_cast<LPARAM>(&log);
    }
    PROPSHEETHEADERA psh{};
    psh.dwSize = sizeof psh;
    psh.dwFlags = PSH_PROPSHEETPAGE | flags;
    psh.hwndParent = parent;
    psh.pszCaption = "ZIP Item Properties";
    psh.nPages = static_cast<UINT>(pages);
    psh.nStartPage = 0;
    psh.ppsp = psp;
    return PropertySheetA(&psh);
  }
};

TEST_F(PropertySheetTest, PagesShowTheirCaptionsAsTabsAndOkAppliesThem) {
  PageLog log;
  desk.ExpectDialog("ZIP Item Properties")
      .Do([](bsplatform::DeskWindow &w) {
        EXPECT_TRUE(w.IsPropertySheet());
        EXPECT_EQ(w.Pages(), (std::vector<std::string>{"General", "Second"}));
        EXPECT_EQ(w.ActivePage(), 0);
        EXPECT_FALSE(w.Control(0x3021).has_value());  // PSH_NOAPPLYNOW: no Apply button
        auto name = w.Control(1008);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->text, "member.txt");
        EXPECT_EQ(name->page, 0);
        EXPECT_FALSE(w.Control(1009)->enabled);
        EXPECT_FALSE(w.Click(1009));  // a disabled check box cannot be clicked
      })
      .SelectPage(1)
      .Click(IDOK);
  EXPECT_EQ(Run(log, PSH_NOAPPLYNOW, 2), 1);
  // The second page is created only when first selected, so "init Second" follows the first page's
  // "killactive". OK then sends "killactive" to the active page and "apply" to each of the two
  // pages.
  std::vector<std::string> want = {"init General", "setactive", "killactive", "init Second", "setactive",
                                   "killactive", "apply", "apply"};
  EXPECT_EQ(log.events, want);
  EXPECT_TRUE(desk.Saw("sheet \"ZIP Item Properties\""));
  EXPECT_TRUE(desk.Saw("  tabs: [General] Second"));
  EXPECT_TRUE(desk.Saw("  group \"Details\""));
  EXPECT_TRUE(desk.Saw("  check 1009 [ ] \"Read-only\" (disabled)"));
}

TEST_F(PropertySheetTest, ARefusedApplyKeepsTheSheetOpenAndCancelResetsThePages) {
  PageLog log;
  log.refuseApply = true;
  // This and the next expectation address the same sheet, which Run opens once: the refused OK
  // leaves it up for the second script to inspect and close.
  desk.ExpectDialog("ZIP Item Properties").Click(IDOK);  // refused: the sheet stays
  desk.ExpectDialog("ZIP Item Properties").Do([](bsplatform::DeskWindow &w) {
    EXPECT_TRUE(w.Control(0x3021).has_value());  // the Apply button, disabled until a change
    EXPECT_FALSE(w.Control(0x3021)->enabled);
  }).Close();
  EXPECT_EQ(Run(log, 0, 1), 0);
  // There is no second "init" because the page survives the refusal. Closing asks "querycancel"
  // first, and "reset" follows since PageProc does not object.
  std::vector<std::string> want = {"init General", "setactive", "killactive", "apply", "querycancel", "reset"};
  EXPECT_EQ(log.events, want);
}

TEST_F(PropertySheetTest, ASheetWithoutPagesCannotBeCreated) {
  PageLog log;
  // With zero pages the call fails before any page procedure runs, so the log stays empty and no
  // desk script is needed.
  EXPECT_EQ(Run(log, PSH_NOAPPLYNOW, 0), -1);
  EXPECT_TRUE(log.events.empty());
}

}  // namespace
