// The desks that draw: the terminal desk's cell layout of the module's dialogs (every control
// at the cell its dialog units map to), its keys through the dialog manager, and the picture
// desk's PNG files answered as the answers desk answers, and the word wrapping both share.
#include "ui_test.h"

#include "resources/resource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desk/wrap.h"
#include "support/patience.h"
#include "support/screentext.h"
#include "support/scratch.h"
#include "support/shell.h"

namespace {

// The desks' word wrapping, measured here by bytes: paragraphs kept, carriage returns
// dropped, a word too long for a line broken only when a cut is given.
TEST(WrapWords, LinesByWidthParagraphsAndLongWords) {
  auto fits = [](size_t width) { return [width](const std::string &s) { return s.size() <= width; }; };
  auto cutAt = [](size_t width) { return [width](const std::string &s) { return s.substr(0, width); }; };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(bsdesk::WrapWords("one two three four", fits(9)), (Lines{"one two", "three", "four"}));
  EXPECT_EQ(bsdesk::WrapWords("a\r\nb c\n\nd", fits(9)), (Lines{"a", "b c", "", "d"}));
  EXPECT_EQ(bsdesk::WrapWords("x abcdefghij y", fits(4)), (Lines{"x", "abcdefghij", "y"}));
  EXPECT_EQ(bsdesk::WrapWords("x abcdefghij y", fits(4), cutAt(4)), (Lines{"x", "abcd", "efgh", "ij y"}));
  EXPECT_EQ(bsdesk::WrapWords("", fits(4)), (Lines{""}));
  // A cut that gives nothing leaves the word whole instead of looping.
  EXPECT_EQ(bsdesk::WrapWords("abcdef", fits(0), cutAt(0)), (Lines{"abcdef"}));
}

// The character at a column of a UTF-8 line ("" past its end).
std::string CharAt(const std::string &line, int col) {
  int n = 0;
  for (size_t i = 0; i < line.size();) {
    size_t next = i + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    if (n == col) return line.substr(i, next - i);
    ++n;
    i = next;
  }
  return std::string();
}

using bstest::ColumnOf;
using bstest::RowOf;

// A desk that acts on each modal dialog through a function, once, then closes it.
class ActingDesk : public bsplatform::Desk {
 public:
  explicit ActingDesk(std::function<bool(bsplatform::DeskWindow &)> act) : act_(std::move(act)) {}
  int AnswerMessageBox(const bsplatform::DeskMessageBox &box) override { return box.defaultButton; }
  bool RunDialog(bsplatform::DeskWindow &w) override { return act_(w); }
  UINT TrackMenu(const bsplatform::DeskMenu &) override { return 0; }

 private:
  std::function<bool(bsplatform::DeskWindow &)> act_;
};

INT_PTR CALLBACK PlainProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SendDlgItemMessageA(dlg, 1041, TBM_SETRANGE, TRUE, MAKELPARAM(0, 9));
    SendDlgItemMessageA(dlg, 1041, TBM_SETPOS, TRUE, 5);
    SetDlgItemTextA(dlg, 1037, "notepad.exe");
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

std::vector<std::string> RenderOnce(int dialogId, int columns = 200, int rows = 100) {
  std::vector<std::string> lines;
  ActingDesk desk([&](bsplatform::DeskWindow &w) {
    lines = bsplatform::TerminalDesk::RenderText(w, columns, rows);
    return false;
  });
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(dialogId), nullptr, PlainProc, 0);
  bsplatform::InstallDesk(old);
  return lines;
}

// Each control lands on the cell its template's dialog units give: 3 units across and 8
// down to a cell, inside a one-cell frame.
TEST(TerminalDeskLayout, TheOptionsDialogHasItsControlsAtTheirLaidOutCells) {
  std::vector<std::string> lines = RenderOnce(IDD_OPTIONS);
  ASSERT_FALSE(lines.empty());
  // 267 x 249 units: 89 columns and 31 rows inside the frame.
  EXPECT_EQ(lines.size(), 33u);
  EXPECT_NE(lines[0].find(" BundleScope Options "), std::string::npos) << lines[0];
  const struct {
    const char *text;
    int row, col;  // in the window, frame included
  } cases[] = {
      {"\xE2\x94\x8C Default Viewer ", 2, 3},                    // GROUPBOX 7, 7
      {"This is the name of the application", 3, 5},            // LTEXT 13, 16
      {"do not have an association", 4, 5},                     // LTEXT 13, 24
      {"[notepad.exe", 6, 5},                                    // EDITTEXT 13, 36 (14 high: its middle row)
      {"[ ] Do not use a default viewer", 8, 5},                 // check box 13, 53
      {"\xE2\x94\x8C Virus Scanner ", 10, 3},                    // GROUPBOX 8, 72
      {"Path to Virus Scanner Executable", 14, 5},               // LTEXT 13, 101
      {"\xE2\x94\x8C Compression Level ", 21, 3},                // GROUPBOX 7, 160
      {"None", 27, 7},                                           // LTEXT 18, 208
      {"Maximum", 27, -1},                                       // RTEXT 215, 208 (right-aligned)
      {"[    Cancel     ]", 30, 52},                             // PUSHBUTTON 155, 228, 50 wide
  };
  for (const auto &c : cases) {
    int row = RowOf(lines, c.text);
    EXPECT_EQ(row, c.row) << c.text;
    if (row >= 0 && c.col >= 0) {
      EXPECT_EQ(ColumnOf(lines[static_cast<size_t>(row)], c.text), c.col) << c.text << "\n" << lines[static_cast<size_t>(row)];
    }
  }
  // The OK button at 210, 228: the same row as Cancel, from column 71.
  EXPECT_EQ(ColumnOf(lines[30], "[      OK      ]"), 71) << lines[30];
  // The track bar's thumb at position 5 of 0..9, its value beneath it.
  int track = RowOf(lines, "\xE2\x94\x9C");
  ASSERT_GT(track, 0);
  EXPECT_NE(lines[static_cast<size_t>(track)].find("\xE2\x96\x88"), std::string::npos);
  EXPECT_NE(lines[static_cast<size_t>(track) + 1].find("5"), std::string::npos);
  // The Default Viewer box closes below its check box, before the next box opens.
  EXPECT_EQ(CharAt(lines[9], 3), "\xE2\x94\x94");
}

// On a narrow screen the dialog is squeezed onto fewer cells instead of running off it.
TEST(TerminalDeskLayout, ANarrowScreenSqueezesTheDialog) {
  std::vector<std::string> lines = RenderOnce(IDD_OPTIONS, 80, 24);
  ASSERT_FALSE(lines.empty());
  EXPECT_LE(lines.size(), 24u);
  for (const std::string &l : lines) {
    int n = 0;
    for (unsigned char c : l)
      if ((c & 0xC0) != 0x80) ++n;
    EXPECT_LE(n, 80) << l;
  }
  EXPECT_GE(RowOf(lines, "Default Viewer"), 1);
  EXPECT_GE(RowOf(lines, "Cancel"), 1);
}

// The About box's bitmap becomes half-block cells coloured from its pixels.
TEST(TerminalDeskLayout, TheAboutBoxShowsItsBitmapAsBlocks) {
  std::vector<std::string> lines = RenderOnce(IDD_ABOUT);
  ASSERT_FALSE(lines.empty());
  // SS_BITMAP at 17, 12, 317 x 154: rows 3 to 21 of the window, columns 6 to 111.
  int blocks = 0;
  for (const std::string &l : lines)
    for (size_t at = l.find("\xE2\x96\x80"); at != std::string::npos; at = l.find("\xE2\x96\x80", at + 1)) ++blocks;
  EXPECT_EQ(blocks, (111 - 6 + 1) * (21 - 3 + 1)) << lines[3];
  EXPECT_EQ(CharAt(lines[3], 6), "\xE2\x96\x80");
  EXPECT_EQ(CharAt(lines[3], 5), " ");
  EXPECT_EQ(CharAt(lines[3], 111), "\xE2\x96\x80");
  EXPECT_EQ(CharAt(lines[3], 112), " ");
  EXPECT_EQ(CharAt(lines[2], 6), " ");
  // DEFPUSHBUTTON at 177, 209, 14 high: the row of its middle unit (215 / 8 = 26, and the
  // frame's row above), column 60.
  int button = RowOf(lines, "Return to BundleScope");
  EXPECT_EQ(button, 27);
  if (button > 0) {
    EXPECT_EQ(CharAt(lines[static_cast<size_t>(button)], 60), "[");
  }
}

// The pixels behind the About box's bitmap are the resource's: 469 x 244, and not one colour.
TEST(DeskImages, TheAboutBitmapIsDecodedFromItsResource) {
  bool checked = false;
  ActingDesk desk([&](bsplatform::DeskWindow &w) -> bool {
    for (const bsplatform::DeskControl &c : w.Controls()) {
      if (c.kind != "bitmap") continue;
      bsplatform::DeskImage img;
      EXPECT_TRUE(bsplatform::ReadDeskImage(c.hwnd, img));
      EXPECT_EQ(img.width, 469);
      EXPECT_EQ(img.height, 244);
      if (img.argb.size() != 469u * 244u) {
        ADD_FAILURE() << "pixels: " << img.argb.size();
        return false;
      }
      size_t differ = 0;
      for (uint32_t p : img.argb) differ += p != img.argb[0];
      EXPECT_GT(differ, img.argb.size() / 10);
      for (uint32_t p : img.argb) EXPECT_EQ(p >> 24, 0xFFu);
      checked = true;
    }
    return false;
  });
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ABOUT), nullptr, PlainProc, 0);
  bsplatform::InstallDesk(old);
  EXPECT_TRUE(checked);
}

// ---- the picture desk ----
struct Png {
  bool ok = false;
  unsigned width = 0, height = 0;
};

Png ReadPngHeader(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(24, '\0');
  Png p;
  if (!in.read(&head[0], 24)) return p;
  if (head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || head.compare(12, 4, "IHDR") != 0) return p;
  auto be = [&](size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(head[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(head[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(head[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(head[at + 3]));
  };
  p.width = be(16);
  p.height = be(20);
  p.ok = true;
  return p;
}

struct Typed {
  char encrypt[128] = "";
};

INT_PTR CALLBACK PasswordsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto *t = reinterpret_cast<Typed *>(GetWindowLongPtrA(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    GetDlgItemTextA(dlg, 1039, t->encrypt, sizeof t->encrypt);
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
    EndDialog(dlg, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

TEST(PictureDesk, EachDialogAndBoxIsDrawnAtItsScaleThenAnswered) {
  std::string dir = bstest::MakeScratchFolder("picture-desk");
  bsplatform::AnswersDesk answers;
  ASSERT_TRUE(answers.Parse("dialogs=ok"));
  ASSERT_TRUE(answers.Parse("text:1039=hunter2"));
  ASSERT_TRUE(answers.Parse("yes"));
  bsplatform::PictureDesk desk(dir, answers);
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  Typed t;
  INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PASSWORDS), nullptr, PasswordsProc,
                              reinterpret_cast<LPARAM>(&t));
  int box = MessageBoxA(nullptr, "Are you sure you want to delete these items?", "Confirm Delete",
                        MB_YESNO | MB_ICONQUESTION);
  bsplatform::InstallDesk(old);
  // Answered as the answers desk answers.
  EXPECT_EQ(r, IDOK);
  EXPECT_STREQ(t.encrypt, "hunter2");
  EXPECT_EQ(box, IDYES);
  ASSERT_EQ(desk.Pictures().size(), 2u) << (desk.Errors().empty() ? "" : desk.Errors()[0]);
  EXPECT_EQ(desk.Pictures()[0], dir + "/001-dialog-129.png");
  EXPECT_EQ(desk.Pictures()[1], dir + "/002-box-Confirm_Delete.png");
  // 286 x 135 dialog units at 3 and 3.25 pixels a unit, with the frame and the caption.
  Png dialog = ReadPngHeader(desk.Pictures()[0]);
  ASSERT_TRUE(dialog.ok);
  EXPECT_EQ(dialog.width, 286u * 3 + 12);
  EXPECT_EQ(dialog.height, 489u);  // 135 * 3.25 = 438.75, + 44 above, + 6 below
  Png message = ReadPngHeader(desk.Pictures()[1]);
  ASSERT_TRUE(message.ok);
  EXPECT_GT(message.width, 200u);
  EXPECT_GT(message.height, 100u);
  // The password itself is in no picture: masked fields are drawn as dots.
  std::ifstream in(desk.Pictures()[0], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str().find("hunter2"), std::string::npos);
  system(("rm -rf '" + dir + "'").c_str());
}

TEST(PictureDesk, AFolderThatCannotBeWrittenIsAnErrorNotACrash) {
  bsplatform::AnswersDesk answers;
  ASSERT_TRUE(answers.Parse("ok"));
  bsplatform::PictureDesk desk("/nonexistent-folder-for-pictures", answers);
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  EXPECT_EQ(MessageBoxA(nullptr, "Done.", "Notice", MB_OK), IDOK);
  bsplatform::InstallDesk(old);
  EXPECT_TRUE(desk.Pictures().empty());
  ASSERT_EQ(desk.Errors().size(), 1u);
  EXPECT_NE(desk.Errors()[0].find("/nonexistent-folder-for-pictures/001-box-Notice.png"), std::string::npos);
}

}  // namespace

// ---- the terminal desk in a terminal ----
// The person's side runs in a tmux server of the test's own: this program again, told by
// the environment to run the child test below.
namespace {

using bstest::ShellQuote;

std::string Output(const std::string &command) { return bstest::RunShellOutput(command).out; }

int Blocks(const std::string &line) {
  int n = 0;
  for (size_t at = line.find("\xE2\x96\x88"); at != std::string::npos; at = line.find("\xE2\x96\x88", at + 1)) ++n;
  return n;
}

struct ProgressState {
  bool aborted = false;
};

INT_PTR CALLBACK ProgressProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto *s = reinterpret_cast<ProgressState *>(GetWindowLongPtrA(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDC_PROGRESS_ABORT) {
    s->aborted = true;
    EnableWindow(GetDlgItem(dlg, IDC_PROGRESS_ABORT), FALSE);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// The child: a long piece of work with the progress window, pumping messages as it goes.
TEST(TerminalDeskChild, ProgressWindowWhileWorkRuns) {
  if (!getenv("BS_TERMINAL_DESK_CHILD")) GTEST_SKIP() << "run by TerminalDesk.TheProgressWindowMovesAndAbortWorks";
  bsplatform::TerminalDesk desk;
  bsplatform::InstallDesk(&desk);
  ProgressState state;
  HWND dlg = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressProc,
                                reinterpret_cast<LPARAM>(&state));
  ASSERT_NE(dlg, nullptr);
  SendDlgItemMessageA(dlg, IDC_PROGRESS_ALLBAR, PBM_SETRANGE32, 0, 400);
  SendDlgItemMessageA(dlg, IDC_PROGRESS_FILEBAR, PBM_SETRANGE32, 0, 400);
  int at = 0;
  for (; at < 400 && !state.aborted; ++at) {
    SendDlgItemMessageA(dlg, IDC_PROGRESS_ALLBAR, PBM_SETPOS, static_cast<WPARAM>(at), 0);
    SendDlgItemMessageA(dlg, IDC_PROGRESS_FILEBAR, PBM_SETPOS, static_cast<WPARAM>(at), 0);
    SetDlgItemTextA(dlg, IDC_PROGRESS_FILETEXT, ("member-" + std::to_string(at) + ".bin").c_str());
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageA(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    }
    Sleep(40);
  }
  DestroyWindow(dlg);
  bsplatform::InstallDesk(nullptr);
  desk.End();
  printf("ABORTED=%d AT=%d\n", state.aborted ? 1 : 0, at);
  fflush(stdout);
}

TEST(TerminalDesk, TheProgressWindowMovesAndAbortWorks) {
  if (system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string tmux = "tmux -L bs-desk-" + std::to_string(getpid()) + " -f /dev/null ";
  std::string child = "env BS_TERMINAL_DESK_CHILD=1 LANG=C.UTF-8 LC_ALL=C.UTF-8 " + ShellQuote(self) +
                      " --gtest_filter=TerminalDeskChild.ProgressWindowWhileWorkRuns; echo EXIT=$?; sleep 600";
  ASSERT_EQ(system((tmux + "new-session -d -s t -x 120 -y 40 " + ShellQuote(child)).c_str()), 0);
  auto screen = [&] { return Output(tmux + "capture-pane -p -t t"); };
  auto waitFor = [&](const std::string &text, std::string &last) {
    return bstest::WaitUntil([&] { return (last = screen()).find(text) != std::string::npos; });
  };
  std::string last;
  ASSERT_TRUE(waitFor(" Decompressing... ", last)) << last;
  ASSERT_TRUE(waitFor("Abort", last)) << last;
  // The bar of all files, as drawn now and a little later: it has moved on.
  auto barOf = [](const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> rows;
    for (std::string l; std::getline(in, l);) rows.push_back(l);
    int best = 0;
    for (const std::string &r : rows)
      if (r.find("\xE2\x96\x91") != std::string::npos) best = std::max(best, Blocks(r));
    return best;
  };
  int first = barOf(last);
  int second = first;
  bstest::WaitUntil([&] { return (second = barOf(last = screen())) > first; });
  EXPECT_GT(second, first) << last;
  EXPECT_NE(last.find("member-"), std::string::npos) << last;
  // The button's mnemonic presses Abort while the work runs.
  system((tmux + "send-keys -t t a").c_str());
  ASSERT_TRUE(waitFor("EXIT=0", last)) << last;
  EXPECT_NE(last.find("ABORTED=1"), std::string::npos) << last;
  size_t at = last.find("AT=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(atoi(last.c_str() + at + 3), 400);
  system((tmux + "kill-server").c_str());
}

namespace {

// The child: a progress window up until its Abort is pressed, then a Yes/No question that
// the key typed before the Abort answers.
TEST(TerminalDeskChild, KeysTypedAheadOfAModelessWindowStayForTheProgram) {
  if (!getenv("BS_TERMINAL_DESK_CHILD")) GTEST_SKIP() << "run by TerminalDesk.KeysTypedWhileAModelessWindowIsUpAreNotLost";
  bsplatform::TerminalDesk desk;
  bsplatform::InstallDesk(&desk);
  ProgressState state;
  HWND dlg = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressProc,
                                reinterpret_cast<LPARAM>(&state));
  ASSERT_NE(dlg, nullptr);
  bstest::WaitUntil([&] {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageA(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    }
    return state.aborted;
  });
  DestroyWindow(dlg);
  int answer = MessageBoxA(nullptr, "Go on?", "Question", MB_YESNO);
  bsplatform::InstallDesk(nullptr);
  desk.End();
  printf("ABORTED=%d ANSWER=%d\n", state.aborted ? 1 : 0, answer);
  fflush(stdout);
}

TEST(TerminalDesk, KeysTypedWhileAModelessWindowIsUpAreNotLost) {
  if (system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string tmux = "tmux -L bs-ahead-" + std::to_string(getpid()) + " -f /dev/null ";
  std::string child = "env BS_TERMINAL_DESK_CHILD=1 LANG=C.UTF-8 LC_ALL=C.UTF-8 " + ShellQuote(self) +
                      " --gtest_filter=TerminalDeskChild.KeysTypedAheadOfAModelessWindowStayForTheProgram; echo EXIT=$?; sleep 600";
  ASSERT_EQ(system((tmux + "new-session -d -s t -x 120 -y 40 " + ShellQuote(child)).c_str()), 0);
  std::string last;
  auto waitFor = [&](const std::string &text) {
    return bstest::WaitUntil([&] { return (last = Output(tmux + "capture-pane -p -t t")).find(text) != std::string::npos; });
  };
  ASSERT_TRUE(waitFor("Abort")) << last;
  // "y" is nothing to the progress window; it answers the question that comes after it.
  system((tmux + "send-keys -t t y a").c_str());
  ASSERT_TRUE(waitFor("EXIT=0")) << last;
  EXPECT_NE(last.find("ABORTED=1 ANSWER=6"), std::string::npos) << last;
  system((tmux + "kill-server").c_str());
}

}  // namespace
