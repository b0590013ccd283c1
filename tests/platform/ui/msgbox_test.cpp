// Message boxes through the desks: buttons and results per style, the transcript, the default
// desk and the answers desk.
#include "ui_test.h"

#include <string>
#include <vector>

namespace {

using uitest::DeskTest;

class MessageBoxTest : public DeskTest {};

// The answer field serves twice: it is queued as the desk's scripted reply and is also the value
// MessageBoxA must return, so it has to be a button that the style offers.
struct StyleCase {
  UINT style;
  int answer;
  const char *form;  // what the transcript shows of the box
};

TEST_F(MessageBoxTest, EachStyleOffersItsButtonsAndReturnsTheAnswer) {
  // The last row names no button set. MB_OK is zero, so an icon alone still gives a single OK
  // button. Its MB_SYSTEMMODAL and MB_SETFOREGROUND bits leave no trace in the expected form. The
  // line break in the text is expected as a backslash and an n, which keeps a box on one
  // transcript line.
  const StyleCase cases[] = {
      {MB_OK, IDOK, "messagebox \"T\" \"line one\\nline two\" [OK]"},
      {MB_YESNO, IDYES, "messagebox \"T\" \"line one\\nline two\" [Yes] [No]"},
      {MB_YESNO | MB_ICONQUESTION, IDNO, "messagebox \"T\" (question) \"line one\\nline two\" [Yes] [No]"},
      {MB_OKCANCEL | MB_ICONEXCLAMATION, IDCANCEL, "messagebox \"T\" (exclamation) \"line one\\nline two\" [OK] [Cancel]"},
      {MB_YESNOCANCEL | MB_ICONSTOP, IDCANCEL, "messagebox \"T\" (stop) \"line one\\nline two\" [Yes] [No] [Cancel]"},
      {MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_SETFOREGROUND, IDOK,
       "messagebox \"T\" (information) \"line one\\nline two\" [OK]"},
  };
  for (const StyleCase &c : cases) {
    // The reply must be queued first, because MessageBoxA asks the desk and returns only once it
    // has an answer.
    desk.ExpectMessageBox("T", c.answer);
    EXPECT_EQ(MessageBoxA(nullptr, "line one\nline two", "T", c.style), c.answer) << c.form;
    // A box adds its own line and then an answer line, so the box is second from the end. The size
    // is asserted first because it is unsigned, and subtracting 2 from a shorter transcript would
    // wrap to a huge index.
    ASSERT_GE(desk.Transcript().size(), 2u);
    EXPECT_EQ(desk.Transcript()[desk.Transcript().size() - 2], c.form);
  }
  // This holds because the last row is answered with IDOK; a new row at the end with another
  // answer changes the expected line.
  EXPECT_EQ(desk.Transcript().back(), "  answer OK");
}

TEST_F(MessageBoxTest, TheOwnerIsDisabledOnlyWhileTheBoxIsUp) {
  HWND owner = CreateWindowExA(0, "Static", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "Static", "child", WS_CHILD, 0, 0, 5, 5, owner, nullptr, nullptr, nullptr);
  // The desk is asked while the box is up, so sampling the owner's state inside AnswerMessageBox
  // catches the moment that can't be observed from outside the blocking call.
  class Probe : public bsplatform::Desk {
   public:
    HWND owner;
    // Starts as true so that the test fails if the desk is never asked.
    bool enabledDuring = true;
    int AnswerMessageBox(const bsplatform::DeskMessageBox &box) override {
      enabledDuring = IsWindowEnabled(owner);
      return box.defaultButton;
    }
    bool RunDialog(bsplatform::DeskWindow &) override { return false; }
    UINT TrackMenu(const bsplatform::DeskMenu &) override { return 0; }
  } probe;
  probe.owner = owner;
  bsplatform::Desk *old = bsplatform::InstallDesk(&probe);
  // The box is given the child, yet the window checked is its top-level parent: disabling must
  // reach the whole window tree. The probe returns defaultButton unchanged, so that field holds a
  // button id such as IDNO, not a position.
  EXPECT_EQ(MessageBoxA(child, "x", "y", MB_YESNO | MB_DEFBUTTON2), IDNO);  // the second button is the default
  bsplatform::InstallDesk(old);
  EXPECT_FALSE(probe.enabledDuring);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST_F(MessageBoxTest, ABoxOwnedByTheDesktopReachesTheDeskAndAGoneOwnersDoesNot) {
  desk.ExpectMessageBox("Error Copying File or Folder", IDOK);
  EXPECT_EQ(MessageBoxA(GetDesktopWindow(), "Cannot copy b.txt", "Error Copying File or Folder", MB_OK | MB_ICONERROR),
            IDOK);
  HWND gone = CreateWindowExA(0, "Static", "gone", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  // No reply is queued for this box; the call has to fail with 0, which is no button's id, before
  // the desk is involved.
  EXPECT_EQ(MessageBoxA(gone, "x", "y", MB_OK), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(MessageBoxErrors, AnswersThatAreNoButtonOfTheBoxAreRefused) {
  bsplatform::ScriptedDesk desk;
  std::vector<std::string> errors;
  desk.OnError([&](const std::string &e) { errors.push_back(e); });
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  // IDOK has the value 1, which is the number the first error message quotes below.
  desk.ExpectMessageBox("Confirm Delete", IDOK);  // a Yes/No box has no OK
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Confirm Delete", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Not in the script", "Other", MB_YESNO), IDNO);  // unexpected: refused
  bsplatform::InstallDesk(old);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("has no button 1"), std::string::npos);
  EXPECT_NE(errors[1].find("unexpected message box \"Other\""), std::string::npos);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", 0x0F), 0);  // no such button set
}

// Without a desk nobody answers: notices are acknowledged and every question is refused,
// even where its default button is Yes or OK, and a stderr line says so.
TEST(MessageBoxErrors, WithoutADeskQuestionsAreRefusedAndAStderrLineSaysSo) {
  // Only the first row spells out the whole stderr line. The others give just its tail, which is
  // enough because the check is a substring search.
  const struct {
    UINT style;
    int result;
    const char *line;
  } cases[] = {
      {MB_YESNO, IDNO, "bundlescope: no desk: messagebox \"Confirm\" \"Proceed?\" [Yes] [No] -> No"},
      {MB_YESNO | MB_DEFBUTTON2, IDNO, "-> No"},
      {MB_YESNOCANCEL, IDNO, "-> No"},
      {MB_OKCANCEL, IDCANCEL, "-> Cancel"},
      {MB_OK | MB_ICONINFORMATION, IDOK, "-> OK"},
  };
  for (const auto &c : cases) {
    // The capture is closed by GetCapturedStderr in the same round, since a second capture can't
    // start while one is open.
    testing::internal::CaptureStderr();
    int r = MessageBoxA(nullptr, "Proceed?", "Confirm", c.style);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result) << c.style;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
  }
}

// The error field says whether the desk must report through its OnError callback in addition to
// returning the result.
struct AnswersCase {
  const char *answer;  // as the host's flag gives it; "" for none
  UINT style;
  int result;
  bool error;
};

TEST(AnswersDesk, AQuestionThatComesBackAgainAndAgainIsRefusedInTheEnd) {
  bsplatform::AnswersDesk desk;
  std::vector<std::string> errors;
  desk.OnError([&](const std::string &e) { errors.push_back(e); });
  ASSERT_TRUE(desk.Parse("yes"));
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  // Title, text and style stay the same on each call, so the rounds count as one question
  // repeated.
  auto ask = [] { return MessageBoxA(nullptr, "Try another password?", "Invalid Decryption Password", MB_YESNO); };
  std::vector<int> answers;
  for (int i = 0; i < 20; i++) answers.push_back(ask());
  // Another question between two rounds starts the count again.
  EXPECT_EQ(MessageBoxA(nullptr, "Replace it?", "Confirm File Replace", MB_YESNO), IDYES);
  EXPECT_EQ(ask(), IDYES);
  bsplatform::InstallDesk(old);
  // Rounds 1 to 15 (i from 0 to 14) get the parsed yes; round 16 and the four after it get No.
  for (int i = 0; i < 20; i++) EXPECT_EQ(answers[i], i < 15 ? IDYES : IDNO) << "round " << i + 1;
  // Five rounds were refused, but only one error is reported for the run.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("came back 16 times"), std::string::npos) << errors[0];
}

TEST(AnswersDesk, QuestionsGetTheGivenAnswerOrAClearRefusal) {
  // An answer is fitted to the buttons present: yes presses OK where there is no Yes. With no
  // answer given, a lone OK box is acknowledged without error, while a question gets No or Cancel
  // and an error.
  const AnswersCase cases[] = {
      {"yes", MB_YESNO, IDYES, false},   {"no", MB_YESNO, IDNO, false},       {"yes", MB_OKCANCEL, IDOK, false},
      {"no", MB_YESNOCANCEL, IDNO, false}, {"cancel", MB_YESNOCANCEL, IDCANCEL, false}, {"", MB_YESNO, IDNO, true},
      {"", MB_OK, IDOK, false},          {"", MB_OKCANCEL, IDCANCEL, true},
  };
  for (const AnswersCase &c : cases) {
    // A new desk for each row keeps a parsed answer or a collected error from leaking into the
    // next.
    bsplatform::AnswersDesk desk;
    std::vector<std::string> errors;
    desk.OnError([&](const std::string &e) { errors.push_back(e); });
    if (*c.answer) {
      ASSERT_TRUE(desk.Parse(c.answer));
    }
    bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
    EXPECT_EQ(MessageBoxA(nullptr, "Encrypt these items?", "Confirm Data Encryption", c.style), c.result) << c.answer;
    bsplatform::InstallDesk(old);
    EXPECT_EQ(!errors.empty(), c.error) << c.answer;
    if (c.error) {
      EXPECT_NE(errors[0].find("no answer was given for the question \"Confirm Data Encryption\""), std::string::npos);
    }
  }
  bsplatform::AnswersDesk desk;
  std::string why;
  EXPECT_FALSE(desk.Parse("maybe", &why));
  EXPECT_NE(why.find("unknown answer \"maybe\""), std::string::npos);
  EXPECT_FALSE(desk.Parse("check:7=2", &why));
  // The value runs on past the equals sign, so a colon inside it, as in a drive path, is accepted.
  EXPECT_TRUE(desk.Parse("text:1020=C:\\tmp"));
}

// A single ampersand marks the letter after it, and a doubled one stands for a literal ampersand.
// In the third label the pair becomes one plain ampersand and the next marks Q, giving "Save &
// [Q]uit".
TEST(DeskFormats, MnemonicsAreShownInBrackets) {
  EXPECT_EQ(bsplatform::MnemonicLabel("&Yes"), "[Y]es");
  EXPECT_EQ(bsplatform::MnemonicLabel("No &Directories"), "No [D]irectories");
  EXPECT_EQ(bsplatform::MnemonicLabel("Save && &Quit"), "Save & [Q]uit");
  EXPECT_EQ(bsplatform::StripMnemonic("Save && &Quit"), "Save & Quit");
  EXPECT_EQ(bsplatform::MnemonicLabel("OK"), "OK");
}

TEST(DeskInstall, ADestroyedDeskUninstallsItself) {
  // CurrentDesk gives a reference even when nothing has been installed here, so desks are compared
  // by address. The inner block ends without reinstalling the earlier desk, leaving that to the
  // destructor; otherwise the reference would point at a dead object.
  bsplatform::Desk *before = &bsplatform::CurrentDesk();
  {
    bsplatform::ScriptedDesk desk;
    bsplatform::InstallDesk(&desk);
    EXPECT_EQ(&bsplatform::CurrentDesk(), &desk);
  }
  EXPECT_EQ(&bsplatform::CurrentDesk(), before);
}

}  // namespace
