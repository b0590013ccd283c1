// Dialogs from in-memory templates through real message flow, driven by the scripted desk.
#include "ui_test.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bsplatform/kernel.h"

namespace {

using uitest::DeskTest;
using uitest::DialogBuilder;

// Runs dialogs through real message handling while a desk plays the person, then checks what the
// dialog procedure received and what the desk recorded. Modal tests queue their expectations
// first. The DialogBoxIndirectParamA call then carries out the queued steps and returns what the
// procedure gave EndDialog, while the details land in a Session passed as the creation parameter.
// A modeless window has no such inner loop, so those tests pump messages themselves, and the desk
// or a caught signal acts during that pumping. Tests that install a desk of their own keep the one
// it replaces and put it back at the end.
constexpr DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// A dialog procedure that keeps a log and answers OK and Cancel.
struct Session {
  // Starts with "init focus=<id>", followed by one "command <id> code <notification>" entry for
  // each WM_COMMAND. Notifications from an edit land here too, so tests that type look at the
  // first or last entry or search the log instead of comparing it whole.
  std::vector<std::string> log;
  std::string text = "initial";
  std::string typed;
  LPARAM initParam = 0;
  HWND ownerDuring = nullptr;
  // When set, IDCANCEL gets FALSE and no EndDialog, so the procedure itself never closes the
  // dialog on a cancel.
  bool ignoreCancel = false;
  std::vector<int> checkedAtOk;
};

// The Session pointer arrives as the parameter of WM_INITDIALOG and is read back from DWLP_USER
// for later messages. The WM_COMMAND branch uses it without a null check, so a dialog with this
// procedure must be created with a live Session that outlasts it.
INT_PTR CALLBACK SessionProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  Session *s = reinterpret_cast<Session *>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      s = reinterpret_cast<Session *>(lp);
      // Has to come before the SetDlgItemTextA below: setting an edit's text can send EN_CHANGE as
      // a nested WM_COMMAND, and that call finds the Session through DWLP_USER.
      SetWindowLongPtrA(dlg, DWLP_USER, lp);
      s->initParam = lp;
      // For WM_INITDIALOG, wp is the control about to receive the focus. Returning TRUE below lets
      // the dialog manager put it there.
      s->log.push_back("init focus=" + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(wp))));
      SetDlgItemTextA(dlg, 100, s->text.c_str());
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wp);
      s->log.push_back("command " + std::to_string(id) + " code " + std::to_string(HIWORD(wp)));
      if (id == IDOK) {
        char buf[64];
        // Copies at most 63 characters plus the terminator, so a test that types more would see a
        // shortened text.
        GetDlgItemTextA(dlg, 100, buf, sizeof buf);
        s->typed = buf;
        // Covers the check box and both radio groups of the options dialogs. Dialogs without these
        // controls add nothing, because IsDlgButtonChecked gives 0 for an id that does not exist.
        for (int c : {10, 20, 21, 22, 30, 31})
          if (IsDlgButtonChecked(dlg, c) == BST_CHECKED) s->checkedAtOk.push_back(c);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL && !s->ignoreCancel) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

// The order of the controls matters: it is also the tab order, so the focus starts on edit 100 and
// goes on to OK and then Cancel. The label is no tab stop. The focus and Tab tests depend on this
// sequence.
DialogBuilder NameDialog(DWORD editStyle = ES_AUTOHSCROLL) {
  DialogBuilder b("Edit Name", kModal, 10, 10, 200, 80);
  b.Text("&Name:", -1, SS_LEFT, 7, 7, 40, 8)
      .Edit(100, editStyle, 50, 7, 140, 14)
      .Button("OK", IDOK, BS_DEFPUSHBUTTON, 90, 60)
      .Button("Cancel", IDCANCEL, BS_PUSHBUTTON, 145, 60);
  return b;
}

class DialogTest : public DeskTest {};

TEST_F(DialogTest, ModalDialogGetsInitAndCommandAndReturnsTheEndDialogValue) {
  Session s;
  HWND owner = CreateWindowExA(0, "Static", "owner", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                               nullptr, nullptr);
  // Queues the steps without running them; they are carried out inside the DialogBoxIndirectParamA
  // call below. The checks in Do can therefore look at state that exists just while the dialog is
  // up, such as the disabled owner.
  desk.ExpectDialog("Edit Name")
      .Do([&](bsplatform::DeskWindow &w) {
        EXPECT_TRUE(w.Modal());
        EXPECT_FALSE(IsWindowEnabled(owner));  // the owner is disabled while the dialog runs
        EXPECT_EQ(GetForegroundWindow(), w.hwnd());
        auto edit = w.Control(100);
        ASSERT_TRUE(edit.has_value());
        EXPECT_EQ(edit->text, "initial");
        EXPECT_EQ(edit->rect.left, 50);  // dialog units of the template
        // Top 7 plus height 14 of the template's edit.
        EXPECT_EQ(edit->rect.bottom, 21);
      })
      .Type(100, "Ann")
      .Click(IDOK);
  auto b = NameDialog();
  INT_PTR r = DialogBoxIndirectParamA(nullptr, b.get(), owner, SessionProc, reinterpret_cast<LPARAM>(&s));
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(s.initParam, reinterpret_cast<LPARAM>(&s));
  EXPECT_EQ(s.typed, "Ann");
  // Guards the front() and back() calls that follow, which are undefined on an empty log.
  ASSERT_GE(s.log.size(), 2u);
  EXPECT_EQ(s.log.front(), "init focus=100");  // the first tab stop
  EXPECT_EQ(s.log.back(), "command 1 code 0");
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetForegroundWindow(), owner);
  EXPECT_TRUE(desk.Saw("dialog \"Edit Name\""));
  EXPECT_TRUE(desk.Saw("  edit 100 \"initial\""));
  EXPECT_TRUE(desk.Saw("  type 100 \"Ann\""));
  EXPECT_TRUE(desk.Saw("  click 1 \"OK\""));
  DestroyWindow(owner);
}

struct KeyCase {
  UINT vk;
  int defId;  // DM_SETDEFID before the key, 0 for none
  INT_PTR result;
  const char *command;
};

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
  const KeyCase cases[] = {
      {VK_RETURN, 0, IDOK, "command 1 code 0"},
      {VK_ESCAPE, 0, IDCANCEL, "command 2 code 0"},
      {VK_RETURN, IDCANCEL, IDCANCEL, "command 2 code 0"},
  };
  for (const KeyCase &c : cases) {
    Session s;
    desk.ExpectDialog("Edit Name").Do([&](bsplatform::DeskWindow &w) {
      // DM_SETDEFID moves the default button at run time. In the third case Enter therefore gives
      // IDCANCEL (2), although the template marks OK as the default.
      if (c.defId) SendMessageA(w.hwnd(), DM_SETDEFID, static_cast<WPARAM>(c.defId), 0);
    }).Key(c.vk);
    auto b = NameDialog();
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s)), c.result);
    EXPECT_EQ(s.log.back(), c.command);
  }
}

TEST_F(DialogTest, AutomaticCheckBoxesToggleAndRadioButtonsStayInTheirGroup) {
  Session s;
  DialogBuilder b("Options", kModal, 0, 0, 200, 120);
  // WS_GROUP on 20, 30 and OK splits the buttons into groups: 20 to 22 and 30 to 31. Without it on
  // 30, choosing 31 would also clear the choice among 20 to 22.
  b.Button("&Check", 10, BS_AUTOCHECKBOX)
      .Button("&One", 20, BS_AUTORADIOBUTTON | WS_GROUP)
      .Button("&Two", 21, BS_AUTORADIOBUTTON)
      .Button("T&hree", 22, BS_AUTORADIOBUTTON)
      .Button("&Left", 30, BS_AUTORADIOBUTTON | WS_GROUP)
      .Button("&Right", 31, BS_AUTORADIOBUTTON)
      .Button("OK", IDOK, BS_DEFPUSHBUTTON | WS_GROUP);
  // Starts with 20 and 30 checked. Clicking 21 clears 20, and clicking 31 clears 30. Two clicks on
  // 10 leave it unchecked again, so Check(10, true) has to press it a third time. At OK the
  // checked ids are 10, 21 and 31.
  desk.ExpectDialog("Options")
      .Do([](bsplatform::DeskWindow &w) {
        CheckRadioButton(w.hwnd(), 20, 22, 20);
        CheckDlgButton(w.hwnd(), 30, BST_CHECKED);
        EXPECT_EQ(w.Control(20)->check, BST_CHECKED);
        EXPECT_EQ(w.Control(10)->kind, "check box");
        EXPECT_EQ(w.Control(21)->kind, "radio button");
      })
      .Click(21)
      .Click(31)
      .Click(10)
      .Click(10)
      .Check(10, true)
      .Click(IDOK);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s)), IDOK);
  EXPECT_EQ(s.checkedAtOk, (std::vector<int>{10, 21, 31}));
  // Every click reached the procedure as BN_CLICKED with the control's id.
  std::vector<std::string> clicks(s.log.begin() + 1, s.log.end());
  // Leaves out the init entry. The third "command 10" comes from Check, which shows that it acts
  // through a click. CheckRadioButton and CheckDlgButton set state without notifying the
  // procedure, so they leave no entry.
  EXPECT_EQ(clicks, (std::vector<std::string>{"command 21 code 0", "command 31 code 0", "command 10 code 0",
                                              "command 10 code 0", "command 10 code 0", "command 1 code 0"}));
}

TEST_F(DialogTest, TypingStopsAtTheEditLimitButSetTextDoesNot) {
  Session s;
  std::vector<WORD> notes;
  desk.ExpectDialog("Edit Name")
      .Do([&](bsplatform::DeskWindow &w) {
        // The limit applies to typing: of the eight characters typed next, five arrive and the
        // desk's last error reports it. SetDlgItemTextA is not bound by it, so all 16 characters
        // of the longer text are stored.
        SendDlgItemMessageA(w.hwnd(), 100, EM_LIMITTEXT, 5, 0);
        EXPECT_EQ(SendDlgItemMessageA(w.hwnd(), 100, EM_GETLIMITTEXT, 0, 0), 5);
      })
      .Type(100, "abcdefgh")
      .Do([&](bsplatform::DeskWindow &w) {
        EXPECT_EQ(w.Control(100)->text, "abcde");
        EXPECT_NE(w.LastError().find("first 5"), std::string::npos);
        SetDlgItemTextA(w.hwnd(), 100, "longer than five");
        EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(w.hwnd(), 100)), 16);
      })
      .Type(100, "xyz")
      .Click(IDOK);
  auto b = NameDialog();
  DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s));
  // Type replaces the field's contents instead of adding to them. Otherwise the 16 characters
  // already there, over the limit of 5, would have left no room for "xyz".
  EXPECT_EQ(s.typed, "xyz");
  bool maxText = false, change = false;
  for (auto &l : s.log) {
    maxText = maxText || l == "command 100 code " + std::to_string(EN_MAXTEXT);
    change = change || l == "command 100 code " + std::to_string(EN_CHANGE);
  }
  EXPECT_TRUE(maxText);
  EXPECT_TRUE(change);
}

TEST_F(DialogTest, WithoutHorizontalScrollingAnEditTakesWhatFitsItsWidth) {
  Session s;
  DialogBuilder b("Narrow", kModal, 0, 0, 100, 40);
  // Style 0 leaves out ES_AUTOHSCROLL, so the width stops the typing although no EM_LIMITTEXT is
  // set. A wider edit here would change the expected text.
  b.Edit(100, 0, 4, 4, 20, 12).Button("OK", IDOK, BS_DEFPUSHBUTTON);  // 20 du = 30 pixels = 5 characters
  desk.ExpectDialog("Narrow").Type(100, "abcdefgh").Click(IDOK);
  DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s));
  EXPECT_EQ(s.typed, "abcde");
}

TEST_F(DialogTest, MaskedEditNeverShowsItsTextToTheDesk) {
  Session s;
  s.text = "old-secret";
  desk.ExpectDialog("Edit Name")
      .Do([](bsplatform::DeskWindow &w) {
        auto c = w.Control(100);
        EXPECT_TRUE(c->masked);
        EXPECT_EQ(c->text, "(hidden)");
        EXPECT_EQ(w.Form().find("secret"), std::string::npos);
      })
      .Type(100, "new-secret")
      .Click(IDOK);
  auto b = NameDialog(ES_PASSWORD | ES_AUTOHSCROLL);
  DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s));
  EXPECT_EQ(s.typed, "new-secret");  // the program itself reads the text
  // Both the initial and the typed text contain "secret", so this one search shows that neither
  // reached the transcript.
  EXPECT_EQ(desk.TranscriptText().find("secret"), std::string::npos) << desk.TranscriptText();
  EXPECT_TRUE(desk.Saw("password 100 (hidden)"));
  EXPECT_TRUE(desk.Saw("type 100 (hidden)"));
}

// A modeless window with an Abort button, pumped by its owner as a long operation does.
struct Work {
  // Set by WorkProc when Abort is pressed and polled by the code doing the work. The window keeps
  // a plain pointer to this object, so it must outlive the window.
  bool aborted = false;
};

INT_PTR CALLBACK WorkProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, GWLP_USERDATA, lp);
    return TRUE;
  }
  // Compares the whole of wp, not just its low word, so it matches control 1017 with notification
  // code 0, which is BN_CLICKED.
  if (msg == WM_COMMAND && wp == 1017) {
    SetDlgItemTextA(dlg, 1017, "( Wait )");
    // A disabled button cannot be clicked, so the abort is taken once, and the changed label shows
    // that the request was noted.
    EnableWindow(GetDlgItem(dlg, 1017), FALSE);
    reinterpret_cast<Work *>(GetWindowLongPtrA(dlg, GWLP_USERDATA))->aborted = true;
    return TRUE;
  }
  return FALSE;  // Escape, Enter and the close box do nothing
}

TEST_F(DialogTest, ModelessWindowGetsTheDeskWhileItsOwnerPumpsMessages) {
  Work work;
  DialogBuilder b("Working", WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME | DS_SETFOREGROUND, 50, 50, 211, 126);
  b.Text("[ ... Please Wait ... ]", 1013, SS_CENTER, 13, 18, 184, 9)
      .Control(PROGRESS_CLASSA, "", 1011, WS_BORDER, 14, 31, 183, 10)
      .Button("&Abort", 1017, BS_PUSHBUTTON, 152, 106);
  // The condition holds the click back: the desk gets a turn as messages are pumped, but does not
  // press Abort until the bar stands at 40 or more.
  desk.ExpectModeless("Working")
      .When([](bsplatform::DeskWindow &w) { return w.Control(1011)->pos >= 40; })
      .Click(1017);
  HWND dlg = CreateDialogIndirectParamA(nullptr, b.get(), GetDesktopWindow(), WorkProc, reinterpret_cast<LPARAM>(&work));
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(IsWindowVisible(dlg));
  EXPECT_EQ(GetForegroundWindow(), dlg);
  int step = 0;
  // With step at 40 the bar is set to 40, the pump below lets the desk click, and aborted becomes
  // true. The loop still increments step before testing the flag, so it ends at 41. If no click
  // came, it would stop at 101.
  for (; step <= 100 && !work.aborted; ++step) {
    SendDlgItemMessageA(dlg, 1011, PBM_SETPOS, static_cast<WPARAM>(step), 0);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessageA(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
  }
  EXPECT_TRUE(work.aborted);
  EXPECT_EQ(step, 41);  // seen at the first pump after the bar reached 40
  char text[32];
  GetDlgItemTextA(dlg, 1017, text, sizeof text);
  EXPECT_STREQ(text, "( Wait )");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 1017)));
  // Escape, Enter and the close box reach the procedure, which ignores them.
  for (UINT vk : {VK_ESCAPE, VK_RETURN}) PostMessageA(dlg, WM_KEYDOWN, vk, 0);
  PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
  MSG m;
  // Handles the three posted messages before the check that the window still exists; until they
  // are pumped, that check would prove nothing.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (!IsDialogMessageA(dlg, &m)) DispatchMessageA(&m);
  EXPECT_TRUE(IsWindow(dlg));
  DestroyWindow(dlg);
  EXPECT_TRUE(desk.Saw("modeless \"Working\""));
  EXPECT_TRUE(desk.Saw("  progress 1011 40 of 0..100"));
  EXPECT_TRUE(desk.Saw("  click 1017 \"Abort\""));
  EXPECT_EQ(desk.Transcript().back(), "closed modeless \"Working\"");
}

// Ctrl+C while a progress window is up is the person's Abort: caught from the moment the
// window is made, the window's one button pressed at its next turn, and the process goes on
// to clean up. A signal the process ignores stays ignored, and one that finds no turn
// within two seconds ends the process as it would have.
class InterruptAbortsTest : public ::testing::Test {
 protected:
  // Runs before a test makes its window, because the signals are caught from the moment a window
  // is made with this setting on. TearDown undoes the two steps in reverse order.
  void SetUp() override {
    old_ = bsplatform::InstallDesk(&answers_);
    bsplatform::SetInterruptAborts(true);
  }
  void TearDown() override {
    bsplatform::SetInterruptAborts(false);
    bsplatform::InstallDesk(old_);
  }
  // Passing 0 for shown leaves out WS_VISIBLE and gives a window that exists but is hidden. The
  // caller owns both the window and the Work it points to.
  HWND Make(Work &work, DWORD shown = WS_VISIBLE) {
    DialogBuilder b("Working", WS_POPUP | WS_CAPTION | shown | DS_MODALFRAME, 50, 50, 211, 126);
    b.Button("&Abort", 1017, BS_PUSHBUTTON, 152, 106);
    return CreateDialogIndirectParamA(nullptr, b.get(), GetDesktopWindow(), WorkProc, reinterpret_cast<LPARAM>(&work));
  }
  // Gives the window one turn. The posted WM_NULL makes sure there is a message to fetch, and the
  // IsWindow test keeps a window destroyed while pumping from being handed to IsDialogMessageA.
  static void Pump(HWND dlg) {
    MSG m;
    PostMessageA(dlg, WM_NULL, 0, 0);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (!IsWindow(dlg) || !IsDialogMessageA(dlg, &m)) DispatchMessageA(&m);
  }
  // Returns the handler currently set for a signal. Passing null as the new action makes sigaction
  // report without changing anything.
  static void (*Handler(int sig))(int) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
  }
  bsplatform::AnswersDesk answers_;
  bsplatform::Desk *old_ = nullptr;
};

TEST_F(InterruptAbortsTest, ASignalWhileAProgressWindowIsUpPressesItsAbort) {
  // Must be read before Make, which replaces the handler; the last check compares against this
  // value.
  void (*before)(int) = Handler(SIGINT);
  Work work;
  HWND dlg = Make(work);
  ASSERT_NE(dlg, nullptr);
  raise(SIGINT);  // before the window's first turn: caught, the process lives on
  // Catching the signal does not run the abort by itself. The button is pressed in the Pump that
  // follows, so the procedure runs in the normal message flow.
  EXPECT_FALSE(work.aborted);
  Pump(dlg);
  EXPECT_TRUE(work.aborted);
  DestroyWindow(dlg);
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // a turn without windows puts the signals back
  EXPECT_EQ(Handler(SIGINT), before);
}

// A progress window that waits to appear has its Abort all the same: the work stops
// through it rather than the process ending with the work half done.
TEST_F(InterruptAbortsTest, ASignalBeforeTheWindowAppearsPressesItsAbort) {
  Work work;
  HWND dlg = Make(work, 0);
  ASSERT_NE(dlg, nullptr);
  // Confirms the precondition of the test: with a visible window it would merely repeat the
  // previous one.
  ASSERT_FALSE(IsWindowVisible(dlg));
  raise(SIGINT);
  Pump(dlg);
  EXPECT_TRUE(work.aborted);
  DestroyWindow(dlg);
}

// The last step of a signal that found no turn removes the files long writes noted as
// unfinished, and no others.
TEST_F(InterruptAbortsTest, TheLastStepRemovesUnfinishedFiles) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/bs-unfinished-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string unfinished = std::string(dir) + "/a.zip.~dz1-0.tmp", kept = std::string(dir) + "/a.zip";
  for (const std::string &f : {unfinished, kept}) close(open(f.c_str(), O_CREAT | O_WRONLY, 0644));
  // The signal is meant to kill the process, so it is raised in a child, which inherits the desk
  // and the setting made by SetUp. The child leaves with 90 if it got no window and 91 if it
  // survived the sleep. Both count as normal exits, so WIFSIGNALED below fails for them.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Work work;
    if (!Make(work)) _exit(90);
    bsplatform::NoteUnfinishedFile(unfinished);
    raise(SIGINT);
    sleep(10);
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // A nonzero result from access means the noted file is gone. The other file was never passed to
  // NoteUnfinishedFile and must still be there.
  EXPECT_NE(access(unfinished.c_str(), F_OK), 0);
  EXPECT_EQ(access(kept.c_str(), F_OK), 0);
  unlink(kept.c_str());
  rmdir(dir);
}

TEST_F(InterruptAbortsTest, AnIgnoredSignalStaysIgnored) {
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  // Set before Make, so that the window finds the signal already ignored. The previous action is
  // saved and put back at the end, since a signal's action belongs to the whole process and would
  // carry over into later tests.
  sigaction(SIGTERM, &ignore, &saved);
  Work work;
  HWND dlg = Make(work);
  ASSERT_NE(dlg, nullptr);
  Pump(dlg);
  EXPECT_EQ(Handler(SIGTERM), SIG_IGN);
  raise(SIGTERM);
  Pump(dlg);
  EXPECT_FALSE(work.aborted);
  DestroyWindow(dlg);
  sigaction(SIGTERM, &saved, nullptr);
}

TEST_F(InterruptAbortsTest, ASignalThatFindsNoTurnEndsTheProcessAsItWould) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // Works like the child in the previous fork test, with 90 and 91 marking the two ways it can
  // fail, but notes no file: here the death by SIGINT is the whole result.
  if (child == 0) {
    Work work;
    if (!Make(work)) _exit(90);
    raise(SIGINT);  // no turn follows: the work is in a step that pumps nothing
    sleep(10);
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

TEST(DialogErrors, UnexpectedWindowsAndUnmetExpectationsAreErrors) {
  bsplatform::ScriptedDesk desk;
  std::vector<std::string> errors;
  // Errors are the expected outcome here, so this test collects them on its own desk instead of
  // using the DeskTest fixture.
  desk.OnError([&](const std::string &e) { errors.push_back(e); });
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  desk.ExpectMessageBox("Something else", IDOK);
  Session s;
  auto b = NameDialog();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s)), IDCANCEL);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("unexpected dialog \"Edit Name\""), std::string::npos);
  // A procedure that ignores Cancel is ended by the platform once the desk gives up.
  Session stubborn;
  stubborn.ignoreCancel = true;
  // SessionProc never calls EndDialog in this run, so the IDCANCEL comes from the platform.
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&stubborn)),
            IDCANCEL);
  // Fails because the message box queued at the start is still waiting; neither dialog used it up.
  EXPECT_FALSE(desk.Finish());
  EXPECT_NE(errors.back().find("message box \"Something else\" never came"), std::string::npos);
  bsplatform::InstallDesk(old);
}

TEST(DialogErrors, WithoutADeskDialogsAreCancelledAndSaySo) {
  Session s;
  auto b = NameDialog();
  // Capturing has to begin before the dialog runs, as the notice is written to stderr during the
  // call.
  testing::internal::CaptureStderr();
  INT_PTR r = DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_NE(err.find("no desk: dialog \"Edit Name\" cancelled"), std::string::npos) << err;
}

TEST_F(DialogTest, TemplateStylesPlaceTheDialogAndReachTheDesk) {
  struct Case {
    DWORD style;
    LONG left, top;  // pixels
    bool topmost;
  };
  // Puts the cursor near the top left corner for the DS_CENTERMOUSE case. Centring 300 x 195 on
  // (100, 100) gives left 100 - 150 = -50, which is moved to 0 to stay on the screen, and top 100
  // - 97 = 3.
  SetCursorPos(100, 100);
  // The template's place of (8, 8) units becomes 8 * 6 / 4 = 12 and 8 * 13 / 8 = 13 pixels.
  // DS_CENTER on a 1024 x 768 screen gives (362, 286).
  const Case cases[] = {
      {kModal, 12, 13, false},  // at the template's place: (8, 8) du
      {kModal | DS_CENTER, (1024 - 300) / 2, (768 - 195) / 2, false},  // 200 x 120 du -> 300 x 195
      {kModal | DS_CENTERMOUSE, 0, 3, false},                   // centred on the cursor, kept on the screen
      {kModal | DS_SYSMODAL | DS_SETFOREGROUND, 12, 13, true},
  };
  for (const Case &c : cases) {
    Session s;
    DialogBuilder b("Placed", c.style, 8, 8, 200, 120);
    b.Button("OK", IDOK, BS_DEFPUSHBUTTON);
    desk.ExpectDialog("Placed").Do([&](bsplatform::DeskWindow &w) {
      RECT r;
      GetWindowRect(w.hwnd(), &r);
      EXPECT_EQ(r.left, c.left) << std::hex << c.style;
      EXPECT_EQ(r.top, c.top) << std::hex << c.style;
      EXPECT_EQ(r.right - r.left, 300);
      EXPECT_EQ((GetWindowLongPtrA(w.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, c.topmost);
      EXPECT_EQ(w.Style(), c.style | DS_SETFONT);
      EXPECT_EQ(w.DialogId(), 0);
      RECT du = {1, 2, 3, 4};
      MapDialogRect(w.hwnd(), &du);
      // Fractions are dropped: 1 * 6 / 4 = 1.5 gives 1, 2 * 13 / 8 = 3.25 gives 3, and 4 * 13 / 8
      // = 6.5 gives 6.
      EXPECT_EQ(du.left, 1);  // MS Sans Serif 8: 6 x 13 pixels per 4 x 8 dialog units
      EXPECT_EQ(du.top, 3);
      EXPECT_EQ(du.bottom, 6);
    }).Click(IDOK);
    DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s));
  }
}

TEST_F(DialogTest, MnemonicKeysPressButtonsAndMoveToTheFieldAfterALabel) {
  Session s;
  DialogBuilder b("Options", kModal, 0, 0, 200, 120);
  b.Button("&Check", 10, BS_AUTOCHECKBOX)
      .Text("&Name:", -1)
      .Edit(100, ES_AUTOHSCROLL)
      .Button("OK", IDOK, BS_DEFPUSHBUTTON);
  // The four expectations are successive turns on the same open dialog, not four dialogs. A key
  // posted in one turn is handled before the next, which is why each result is checked one step
  // later.
  desk.ExpectDialog("Options").Do([](bsplatform::DeskWindow &w) {
    SetFocus(GetDlgItem(w.hwnd(), 10));
    PostMessageA(GetFocus(), WM_KEYDOWN, 'C', 0);  // a plain letter on a button
  });
  desk.ExpectDialog("Options").Do([](bsplatform::DeskWindow &w) {
    EXPECT_EQ(w.Control(10)->check, BST_CHECKED);
    PostMessageA(GetFocus(), WM_SYSKEYDOWN, 'N', 0);  // Alt+N: the label's field
  });
  desk.ExpectDialog("Options").Do([](bsplatform::DeskWindow &w) {
    EXPECT_EQ(GetFocus(), GetDlgItem(w.hwnd(), 100));
    PostMessageA(GetFocus(), WM_KEYDOWN, 'C', 0);  // typed into the edit, not a mnemonic
  });
  desk.ExpectDialog("Options").Click(IDOK);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s)), IDOK);
  // The last C went into the edit, in lower case. Box 10 is still checked, so the same letter did
  // not also toggle it a second time.
  EXPECT_EQ(s.typed, "c");
  EXPECT_EQ(s.checkedAtOk, std::vector<int>{10});
}

// Hands the creation parameter straight back as the dialog's result, so the 77 passed in below is
// also the value returned.
INT_PTR CALLBACK EndAtOnceProc(HWND dlg, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) EndDialog(dlg, lp);
  return msg == WM_INITDIALOG;
}

TEST_F(DialogTest, ADialogEndedDuringItsInitialisationNeverReachesTheDesk) {
  auto b = NameDialog();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, EndAtOnceProc, 77), 77);
  EXPECT_TRUE(desk.Transcript().empty());
}

TEST_F(DialogTest, TabMovesTheFocusAlongTheTabStops) {
  Session s;
  std::vector<int> focus;
  // Notes the focused control at the start of a turn, before that turn's key is pressed. The list
  // therefore shows where the previous Tab led.
  auto record = [&](bsplatform::DeskWindow &) { focus.push_back(GetDlgCtrlID(GetFocus())); };
  desk.ExpectDialog("Edit Name").Do(record).Key(VK_TAB);
  desk.ExpectDialog("Edit Name").Do(record).Key(VK_TAB);
  desk.ExpectDialog("Edit Name").Do(record).Key(VK_RETURN);  // on the Cancel button: Enter presses it
  auto b = NameDialog();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&s)), IDCANCEL);
  EXPECT_EQ(focus, (std::vector<int>{100, IDOK, IDCANCEL}));
  // Past the last tab stop the focus wraps to the first.
  Session again;
  focus.clear();
  // Three Tabs go from 100 to OK, to Cancel and back to 100.
  for (int i = 0; i < 3; ++i) desk.ExpectDialog("Edit Name").Key(VK_TAB);
  desk.ExpectDialog("Edit Name").Do(record).Click(IDOK);
  DialogBoxIndirectParamA(nullptr, b.get(), nullptr, SessionProc, reinterpret_cast<LPARAM>(&again));
  EXPECT_EQ(focus, std::vector<int>{100});
}

TEST(DialogItems, GetDlgItemIntReadsNumbersAsWin32Does) {
  struct Case {
    const char *text;
    BOOL isSigned;
    UINT value;
    BOOL ok;
  };
  // A leading space is accepted, but trailing letters, an empty text or a minus sign in an
  // unsigned read fail with value 0. The range limits are tested on both sides: 4294967295 fits
  // unsigned and one more does not, while 2147483648 is one too many for a signed read and
  // -2147483648 just fits.
  const Case cases[] = {
      {"42", FALSE, 42, TRUE},          {" -7", TRUE, static_cast<UINT>(-7), TRUE}, {"-7", FALSE, 0, FALSE},
      {"12x", FALSE, 0, FALSE},         {"", TRUE, 0, FALSE},                       {"4294967295", FALSE, 4294967295u, TRUE},
      {"4294967296", FALSE, 0, FALSE},  {"2147483648", TRUE, 0, FALSE},             {"-2147483648", TRUE, 0x80000000u, TRUE},
  };
  HWND parent = CreateWindowExA(0, "Static", "p", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // For a WS_CHILD window the menu argument is the control id, so 5 is what GetDlgItemInt looks
  // up.
  HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD, 0, 0, 10, 10, parent, reinterpret_cast<HMENU>(5), nullptr, nullptr);
  ASSERT_TRUE(edit);
  for (const Case &c : cases) {
    SetWindowTextA(edit, c.text);
    // Starts as neither TRUE nor FALSE, so a call that left it unwritten would fail the comparison
    // in either kind of case.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(parent, 5, &ok, c.isSigned), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  SetDlgItemInt(parent, 5, static_cast<UINT>(-12), TRUE);
  char buf[16];
  GetDlgItemTextA(parent, 5, buf, sizeof buf);
  EXPECT_STREQ(buf, "-12");
  // Destroys the edit as well, since it is a child of this window.
  DestroyWindow(parent);
}

}  // namespace
