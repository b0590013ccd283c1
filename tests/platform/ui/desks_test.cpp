// The answers desk on dialogs, and the console desk driven through a pseudo-terminal the way
// a person would use it.
#include "ui_test.h"

#include "resources/resource.h"
#include "support/patience.h"

#include <ole2.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using uitest::DialogBuilder;

// Carries data between a test and PasswordsProc. Each buffer holds the 127 characters that the
// edits accept plus the terminating NUL, so the size and the limit have to change together.
struct Passwords {
  char encrypt[128] = "";
  char decrypt[128] = "";
  // While set, the next OK is swallowed and the flag cleared, so a second OK on the same dialog
  // would be accepted.
  bool rejectOnce = false;
};

// The passwords dialog's shape: two masked edits limited to 127 characters.
INT_PTR CALLBACK PasswordsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored lParam, so code that runs for earlier messages must not
  // dereference it.
  auto *p = reinterpret_cast<Passwords *>(GetWindowLongPtrA(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    SendDlgItemMessageA(dlg, 1039, EM_LIMITTEXT, 127, 0);
    SendDlgItemMessageA(dlg, 1040, EM_LIMITTEXT, 127, 0);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    if (p->rejectOnce) {
      p->rejectOnce = false;
      return TRUE;  // keeps the dialog open, as a failed check does
    }
    // Both texts are copied out before EndDialog. After a cancel or a swallowed OK the buffers
    // keep their old contents.
    GetDlgItemTextA(dlg, 1039, p->encrypt, sizeof p->encrypt);
    GetDlgItemTextA(dlg, 1040, p->decrypt, sizeof p->decrypt);
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
    EndDialog(dlg, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// Builds the template in memory with the control ids that PasswordsProc reads, 1039 and 1040, so
// tests using it do not depend on the module's resources. The label and the group boxes share id
// -1 because nothing looks them up.
DialogBuilder PasswordsDialog() {
  DialogBuilder b("BundleScope Encryption and Decryption Passwords",
                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SYSMODAL | DS_MODALFRAME | DS_CENTERMOUSE, 0, 0, 286, 135);
  b.Text("The passwords you set on this page will take effect for this folder and all of its children.", -1, SS_LEFT,
         7, 7, 272, 8)
      .Control("Button", "Encrypt Password", -1, BS_GROUPBOX, 7, 45, 272, 28)
      .Edit(1039, ES_AUTOHSCROLL | ES_PASSWORD, 13, 54, 259, 14)
      .Control("Button", "Decrypt Password", -1, BS_GROUPBOX, 7, 78, 272, 28)
      .Edit(1040, ES_AUTOHSCROLL | ES_PASSWORD, 13, 87, 259, 14)
      .Button("Cancel", IDCANCEL, BS_PUSHBUTTON, 175, 114)
      .Button("OK", IDOK, BS_DEFPUSHBUTTON, 229, 114);
  return b;
}

TEST(AnswersDeskDialogs, TextsForIdsAreTypedAndOkIsPressed) {
  bsplatform::AnswersDesk desk;
  std::vector<std::string> errors;
  desk.OnError([&](const std::string &e) { errors.push_back(e); });
  ASSERT_TRUE(desk.Parse("dialogs=ok"));
  ASSERT_TRUE(desk.Parse("text:1039=" + std::string(127, 'k')));  // all the edit takes
  setenv("BS_TEST_DECRYPT_PASSWORD", "open sesame", 1);
  ASSERT_TRUE(desk.Parse("textenv:1040=BS_TEST_DECRYPT_PASSWORD"));
  std::string why;
  EXPECT_FALSE(desk.Parse("textenv:1040=BS_TEST_NO_SUCH_VARIABLE", &why));
  EXPECT_NE(why.find("no variable BS_TEST_NO_SUCH_VARIABLE"), std::string::npos);
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  Passwords p;
  auto b = PasswordsDialog();
  auto show = [&](Passwords &into) {
    return DialogBoxIndirectParamA(nullptr, b.get(), nullptr, PasswordsProc, reinterpret_cast<LPARAM>(&into));
  };
  EXPECT_EQ(show(p), IDOK);
  EXPECT_EQ(std::string(p.encrypt), std::string(127, 'k'));
  EXPECT_STREQ(p.decrypt, "open sesame");
  EXPECT_TRUE(errors.empty());
  // A text longer than the field takes would answer with another text than was given: the
  // dialog is cancelled, and the error says how much the field took.
  ASSERT_TRUE(desk.Parse("text:1039=" + std::string(128, 'k')));
  Passwords cut;
  EXPECT_EQ(show(cut), IDCANCEL);
  EXPECT_STREQ(cut.encrypt, "");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("took only the first 127 characters; cancelled"), std::string::npos) << errors[0];
  errors.clear();
  ASSERT_TRUE(desk.Parse("text:1039=" + std::string(127, 'k')));
  // A dialog that stays open after its answers is an error, and is cancelled.
  Passwords again;
  again.rejectOnce = true;
  EXPECT_EQ(show(again), IDCANCEL);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("did not accept the answers"), std::string::npos);

  // An answer that is no answer for its control (a check box's for an edit) cancels too,
  // with what was typed before it never confirmed.
  bsplatform::AnswersDesk checking;
  checking.OnError([&](const std::string &e) { errors.push_back(e); });
  for (const char *answer : {"dialogs=ok", "text:1039=typed", "check:1040=1"}) ASSERT_TRUE(checking.Parse(answer));
  bsplatform::InstallDesk(&checking);
  errors.clear();
  Passwords checked;
  EXPECT_EQ(show(checked), IDCANCEL);
  EXPECT_STREQ(checked.encrypt, "");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("not a check box; cancelled"), std::string::npos) << errors[0];
  bsplatform::InstallDesk(old);
}

// A field that a check box enables, and one that it disables: "Other" (1) enables 100,
// "Same" (2) disables 101.
struct Toggled {
  // Text of field 100, which starts disabled and is enabled while box 10 is checked.
  char enabled[64] = "";
  // Text of field 101, which starts enabled and is disabled while box 11 is checked.
  char disabled[64] = "";
};
// Applies the two boxes to their fields as they are clicked, and on OK copies both texts into the
// Toggled whose address came with WM_INITDIALOG.
INT_PTR CALLBACK ToggleProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto *t = reinterpret_cast<Toggled *>(GetWindowLongPtrA(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    EnableWindow(GetDlgItem(dlg, 100), FALSE);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == 10) {
    // An automatic check box has already flipped when its click is reported, so this reads the new
    // state.
    EnableWindow(GetDlgItem(dlg, 100), IsDlgButtonChecked(dlg, 10) == BST_CHECKED);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == 11) {
    EnableWindow(GetDlgItem(dlg, 101), IsDlgButtonChecked(dlg, 11) != BST_CHECKED);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    // Reading works on a disabled edit too, which matters for field 101: box 11 is checked by the
    // time OK arrives.
    GetDlgItemTextA(dlg, 100, t->enabled, sizeof t->enabled);
    GetDlgItemTextA(dlg, 101, t->disabled, sizeof t->disabled);
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  return FALSE;
}

// Neither simple order can pass. With all texts typed first, field 100 would still be disabled;
// with all boxes checked first, field 101 would be disabled already. The desk has to fit the
// typing around the boxes, whatever the order in which the answers were parsed.
TEST(AnswersDeskDialogs, TextsReachFieldsThatTheCheckBoxesEnableOrDisable) {
  bsplatform::AnswersDesk desk;
  std::vector<std::string> errors;
  desk.OnError([&](const std::string &e) { errors.push_back(e); });
  for (const char *answer : {"dialogs=ok", "text:100=typed after the box", "text:101=typed before the box",
                             "check:10=1", "check:11=1"})
    ASSERT_TRUE(desk.Parse(answer)) << answer;
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  DialogBuilder b("Toggles", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 200, 100);
  b.Control("Button", "Other", 10, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 7, 80, 10)
      .Edit(100, ES_AUTOHSCROLL, 7, 20, 150, 14)
      .Control("Button", "Same", 11, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 40, 80, 10)
      .Edit(101, ES_AUTOHSCROLL, 7, 53, 150, 14)
      .Button("OK", IDOK, BS_DEFPUSHBUTTON, 140, 80);
  Toggled t;
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, ToggleProc, reinterpret_cast<LPARAM>(&t)), IDOK);
  bsplatform::InstallDesk(old);
  EXPECT_STREQ(t.enabled, "typed after the box");
  EXPECT_STREQ(t.disabled, "typed before the box");
  // The message is evaluated only when the check fails, so errors[0] is not touched while the
  // vector is empty.
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// The answer "yes" covers message boxes, not dialogs. The desk must not guess OK for the dialog:
// it cancels and reports one error that names the title.
TEST(AnswersDeskDialogs, ADialogWithoutAnAnswerIsCancelledWithAClearError) {
  bsplatform::AnswersDesk desk;
  std::vector<std::string> errors;
  desk.OnError([&](const std::string &e) { errors.push_back(e); });
  ASSERT_TRUE(desk.Parse("yes"));  // answers questions only
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  Passwords p;
  auto b = PasswordsDialog();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), nullptr, PasswordsProc, reinterpret_cast<LPARAM>(&p)), IDCANCEL);
  bsplatform::InstallDesk(old);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no answer was given for the dialog \"BundleScope Encryption and Decryption Passwords\""),
            std::string::npos);
}

// When the input ends, nobody is left to answer: a question is refused even where its
// default button is Yes; a notice is acknowledged.
// What the console desk wrote while `act` ran with it installed, `typed` (then the end of
// the input) being what the person types.
std::string AtTheConsole(const std::string &typed, const std::function<void(bsplatform::ConsoleDesk &)> &act) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    ADD_FAILURE() << "no pipes";
    return {};
  }
  if (write(in[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) ADD_FAILURE() << "input";
  close(in[1]);
  {
    bsplatform::ConsoleDesk console(in[0], out[1]);
    bsplatform::Desk *old = bsplatform::InstallDesk(&console);
    act(console);
    bsplatform::InstallDesk(old);
  }
  close(in[0]);
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  return text;
}

TEST(ConsoleDeskInput, AtTheEndOfTheInputQuestionsAreRefused) {
  const struct {
    UINT style;
    int result;
  } cases[] = {{MB_YESNO, IDNO}, {MB_YESNOCANCEL, IDNO}, {MB_OKCANCEL, IDCANCEL}, {MB_OK, IDOK}};
  for (const auto &c : cases) {
    const std::string text = AtTheConsole("", [&](bsplatform::ConsoleDesk &) {  // no answer will come
      EXPECT_EQ(MessageBoxA(nullptr, "Are you sure?", "Confirm Delete", c.style), c.result) << c.style;
    });
    EXPECT_NE(text.find("== Confirm Delete =="), std::string::npos);
  }
}

// A letter is the control whose label marks it with "&" before any whose label only begins
// with it: in the extract dialog "o" is "&Overwrite", not "OK" (which has no "&"), and the
// form shows "OK" without a letter of its own.
// The extract dialog's template with a procedure that notes whether Overwrite was checked
// when it closed.
struct ExtractState {
  static inline int overwrite = -1;
  static INT_PTR CALLBACK Proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
      overwrite = IsDlgButtonChecked(dlg, IDC_EXTRACT_OVERWRITE) == BST_CHECKED;
      EndDialog(dlg, LOWORD(wp));
      return TRUE;
    }
    return msg == WM_INITDIALOG;
  }
};

TEST(ConsoleDeskInput, AMarkedLetterComesBeforeAFirstLetter) {
  using State = ExtractState;
  const struct {
    const char *typed;
    INT_PTR result;
    int overwrite;
  } cases[] = {{"o\nok\n", IDOK, 1}, {"o\no\ncancel\n", IDCANCEL, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    State::overwrite = -1;
    INT_PTR r = 0;
    const std::string text = AtTheConsole(c.typed, [&](bsplatform::ConsoleDesk &) {
      r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_EXTRACT), nullptr, State::Proc, 0);
    });
    EXPECT_EQ(r, c.result) << text;
    EXPECT_EQ(State::overwrite, c.overwrite) << text;
    EXPECT_NE(text.find("[O]verwrite"), std::string::npos) << text;
    EXPECT_NE(text.find("<OK*>"), std::string::npos) << text;
    EXPECT_EQ(text.find("[O]K"), std::string::npos) << text;
  }
}

// ---- the console desk on a pseudo-terminal ----
class Terminal {
 public:
  // Runs child in a new process whose standard streams are a pseudo-terminal, while the parent
  // keeps the master end. Only the parent returns from here; the child leaves through _exit, so it
  // never goes on to run the rest of the tests.
  bool Start(void (*child)()) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      child();
      // _exit does not flush stdio, so output still in the buffer would be lost.
      fflush(stdout);
      _exit(0);
    }
    return true;
  }
  // Reads until the output holds `marker` after what was consumed so far, or times out.
  bool WaitFor(const std::string &marker, int ms = bstest::kPatienceMs) {
    // The deadline is fixed once, so output arriving in many small pieces cannot stretch the wait
    // beyond ms.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Text that was read earlier but not yet matched counts as well, so a marker may already be in
    // the buffer.
    while (out_.find(marker, seen_) == std::string::npos) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !ReadSome(left)) return false;
    }
    // Moves past the match, so markers have to be awaited in the order they appear. A second wait
    // for "> " needs a second prompt and is not satisfied by the old one.
    seen_ = out_.find(marker, seen_) + marker.size();
    return true;
  }
  // The negation uses the result of write, because a cast to void alone does not silence the
  // unused-result warning in GCC.
  void Send(const std::string &s) { (void)!write(master_, s.data(), s.size()); }
  // Reads until the child is silent for two seconds or the terminal closes, then collects its exit
  // code. Draining first keeps a child from blocking on a full terminal, and closing the master
  // last avoids a hang-up signal while it still runs. A child that did not exit normally gives -1.
  int Finish() {
    while (ReadSome(2000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    close(master_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string &Output() const { return out_; }

 private:
  // Does one poll and one read. A timeout, an error and the end of the output all give false, so
  // callers cannot tell them apart.
  bool ReadSome(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int master_ = -1;
  pid_t pid_ = -1;
  std::string out_;
  // Index in out_ just after the last matched marker; the text before it is not searched again.
  size_t seen_ = 0;
};

// The person's side: a Yes/No box, then the module's passwords dialog (129) with its two
// masked fields, then the module's progress window (105) aborted with its mnemonic key.
void ConsoleChild() {
  // Descriptors 0 and 1 are the pseudo-terminal, as Terminal::Start runs this in the forked child.
  bsplatform::ConsoleDesk console(0, 1);
  bsplatform::InstallDesk(&console);
  int r = MessageBoxA(nullptr, "This operation cannot be undone.  Are you sure you want to proceed?", "Confirm Delete",
                      MB_YESNO);
  printf("RESULT=%d\n", r);
  // The child can inherit a fully buffered stdout from the test process. Without the flush this
  // line could stay in the buffer while the test waits for it.
  fflush(stdout);
  Passwords p;
  INT_PTR d = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PASSWORDS), nullptr, PasswordsProc,
                              reinterpret_cast<LPARAM>(&p));
  // Prints the outcome of the comparisons, never the passwords, because the test searches the
  // whole output for them.
  printf("DIALOG=%d ENCRYPT-OK=%d DECRYPT-OK=%d\n", static_cast<int>(d), strcmp(p.encrypt, "hunter2") == 0,
         strcmp(p.decrypt, "swordfish") == 0);
  fflush(stdout);
  bsplatform::InstallDesk(nullptr);
}

// Plays the person's side in lockstep: each line is sent only after the prompt it answers has been
// seen. A marker that does not come fails the test with all the output so far.
TEST(ConsoleDesk, APersonAnswersAYesNoBoxAndThePasswordsDialogAtATerminal) {
  Terminal t;
  ASSERT_TRUE(t.Start(ConsoleChild));
  ASSERT_TRUE(t.WaitFor("== Confirm Delete ==")) << t.Output();
  ASSERT_TRUE(t.WaitFor("[Y]es [N]o")) << t.Output();
  ASSERT_TRUE(t.WaitFor("> ")) << t.Output();
  // Matches no button, so the desk has to ask again instead of choosing one.
  t.Send("maybe\n");
  ASSERT_TRUE(t.WaitFor("Please answer one of: [Y]es [N]o")) << t.Output();
  t.Send("y\n");
  // 6 is IDYES, chosen by the mnemonic letter alone.
  ASSERT_TRUE(t.WaitFor("RESULT=6")) << t.Output();
  // The dialog of the module's resources as a form: its texts, both fields, its buttons.
  ASSERT_TRUE(t.WaitFor("== BundleScope Encryption and Decryption Passwords ==")) << t.Output();
  ASSERT_TRUE(t.WaitFor("The passwords you set on this page will take effect")) << t.Output();
  ASSERT_TRUE(t.WaitFor("when dragging or extracting items.")) << t.Output();
  ASSERT_TRUE(t.WaitFor("Encrypt Password:")) << t.Output();
  ASSERT_TRUE(t.WaitFor("#1039 []")) << t.Output();
  ASSERT_TRUE(t.WaitFor("Decrypt Password:")) << t.Output();
  ASSERT_TRUE(t.WaitFor("#1040 []")) << t.Output();
  ASSERT_TRUE(t.WaitFor("<[C]ancel>")) << t.Output();
  ASSERT_TRUE(t.WaitFor("<[O]K*>")) << t.Output();
  ASSERT_TRUE(t.WaitFor("> ")) << t.Output();
  t.Send("#1039\n");
  // The password goes out only after this prompt. Sent earlier, it could be echoed by the
  // terminal.
  ASSERT_TRUE(t.WaitFor("#1039 (not shown)> ")) << t.Output();
  t.Send("hunter2\n");
  // Eight stars stand for the seven characters of this password and also for the nine of the next,
  // so the mask does not give away the length.
  ASSERT_TRUE(t.WaitFor("#1039 [********]")) << t.Output();  // the form again, masked
  ASSERT_TRUE(t.WaitFor("> ")) << t.Output();
  t.Send("#1040\n");
  ASSERT_TRUE(t.WaitFor("#1040 (not shown)> ")) << t.Output();
  t.Send("swordfish\n");
  ASSERT_TRUE(t.WaitFor("#1040 [********]")) << t.Output();
  ASSERT_TRUE(t.WaitFor("> ")) << t.Output();
  t.Send("ok\n");
  ASSERT_TRUE(t.WaitFor("DIALOG=1 ENCRYPT-OK=1 DECRYPT-OK=1")) << t.Output();
  // Finish also reads the remaining output, so it has to come before the searches below.
  EXPECT_EQ(t.Finish(), 0);
  // Neither password is echoed nor printed.
  EXPECT_EQ(t.Output().find("hunter2"), std::string::npos) << t.Output();
  EXPECT_EQ(t.Output().find("swordfish"), std::string::npos) << t.Output();
}

// Opens the module's progress window without a modal loop, sets its texts and bars, then pumps
// messages until the abort key has been handled.
void ProgressChild() {
  bsplatform::ConsoleDesk console(0, 1);
  bsplatform::InstallDesk(&console);
  struct Flag {
    static INT_PTR CALLBACK Proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
      // Compares the whole wParam, so only a notification code of 0, a button click, gets through.
      if (msg == WM_COMMAND && wp == IDC_PROGRESS_ABORT) {
        EnableWindow(GetDlgItem(dlg, IDC_PROGRESS_ABORT), FALSE);
        printf("\nABORTED\n");
        fflush(stdout);
        // Makes GetMessageA return 0, which ends the loop below.
        PostQuitMessage(0);
        return TRUE;
      }
      return msg == WM_INITDIALOG;
    }
  };
  HWND dlg = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, Flag::Proc, 0);
  SetDlgItemTextA(dlg, IDC_PROGRESS_FILETEXT, "a.txt");
  SetDlgItemTextA(dlg, IDC_PROGRESS_ALLTEXT, "1 of 3");
  // A progress bar runs from 0 to 100 unless told otherwise, so positions 40 and 10 appear as 40%
  // and 10%.
  SendDlgItemMessageA(dlg, IDC_PROGRESS_FILEBAR, PBM_SETPOS, 40, 0);
  SendDlgItemMessageA(dlg, IDC_PROGRESS_ALLBAR, PBM_SETPOS, 10, 0);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0)  // waits for the person's key
    if (!IsDialogMessageA(dlg, &m)) DispatchMessageA(&m);
  DestroyWindow(dlg);
  bsplatform::InstallDesk(nullptr);
}

TEST(ConsoleDesk, AProgressWindowIsALiveLineThatAKeyAborts) {
  Terminal t;
  ASSERT_TRUE(t.Start(ProgressChild));
  ASSERT_TRUE(t.WaitFor("Decompressing... | a.txt 40% | 1 of 3 10%  [A]bort")) << t.Output();
  // Sent without a newline: a single key is enough here, unlike at the question prompt.
  t.Send("a");
  ASSERT_TRUE(t.WaitFor("ABORTED")) << t.Output();
  EXPECT_EQ(t.Finish(), 0);
}

}  // namespace

namespace {

// A question with buttons of its own (Yes to All) and a drag, as each desk meets them.
TEST(DeskQuestions, YesToAllAndDragsReachEveryDesk) {
  bsplatform::DeskMessageBox box;
  box.title = "Confirm File Replace";
  box.text = "Replace it?";
  box.buttons = {{IDYES, "&Yes"}, {bsplatform::kIdYesToAll, "Yes to &All"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
  box.defaultButton = IDYES;
  box.cancelButton = IDCANCEL;

  // The console: the person types the mnemonic; the drag is told in one line.
  const std::string text = AtTheConsole("a\n", [&](bsplatform::ConsoleDesk &console) {
    EXPECT_EQ(bsplatform::AskDesk(box), bsplatform::kIdYesToAll);
    bsplatform::DeskDrag drag;
    drag.okEffects = DROPEFFECT_COPY;
    drag.stops = {bsplatform::DeskDragStop{nullptr, MK_RBUTTON | MK_CONTROL, POINT{}}};
    console.TrackDrag(drag);
  });
  EXPECT_NE(text.find("Yes to [A]ll"), std::string::npos) << text;
  EXPECT_NE(text.find("drag: onto no window with the right button, Ctrl, released (copy allowed)"), std::string::npos)
      << text;

  // The answers desk: "yes" is Yes, "no" is No, never Yes to All.
  bsplatform::AnswersDesk answers;
  answers.OnError([](const std::string &e) { ADD_FAILURE() << e; });
  bsplatform::Desk *old = bsplatform::InstallDesk(&answers);
  answers.Questions(bsplatform::AnswersDesk::Reply::Yes);
  EXPECT_EQ(bsplatform::AskDesk(box), IDYES);
  answers.Questions(bsplatform::AnswersDesk::Reply::No);
  EXPECT_EQ(bsplatform::AskDesk(box), IDNO);
  bsplatform::InstallDesk(old);

  // A box without buttons is no question.
  box.buttons.clear();
  EXPECT_EQ(bsplatform::AskDesk(box), 0);
}

}  // namespace
