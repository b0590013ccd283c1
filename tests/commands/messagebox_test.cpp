// Message boxes from the string table, seen through the scripted desk.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "bsplatform/desk.h"
#include "support/deskfixture.h"
#include "commands/messagebox.h"
#include "common/globals.h"
#include "resources/resource.h"

// The module handle the system loads its strings from: this test program carries the
// compiled resource tables itself.

namespace {

// Each test queues the boxes it expects on desk_, then makes the call that shows them; a queued
// entry carries both the title to match and the button to answer with.
class MessageBoxTest : public ScriptedDeskTest {
 protected:
  // This override replaces the base SetUp, so it has to call it. The handle is set first, before a
  // test body can load a string.
  void SetUp() override {
    g_hInstance = GetModuleHandleA(NULL);
    ScriptedDeskTest::SetUp();
  }
};

TEST_F(MessageBoxTest, InsertsAPathUnquotedWithItsBlanks) {
  desk_.ExpectMessageBox("Invalid Path", IDOK);
  // The style names only an icon, which leaves the default single OK button, hence IDOK. The path
  // is passed bare and must land in the text without added quotes or a cut at its blanks.
  int result = ResourceMessageBox(IDS_INVALIDPATH_TITLE, IDS_INVALIDPATH_TEXT, MB_ICONINFORMATION,
                                  "C:\\My Files\\out dir");
  EXPECT_EQ(IDOK, result);
  EXPECT_TRUE(desk_.Saw("The path C:\\My Files\\out dir does not exist."));
}

TEST_F(MessageBoxTest, YesNoQuestionGivesTheButtonPressed) {
  // Two boxes with the same title are told apart by order alone: the first call gets IDYES, the
  // second IDNO.
  desk_.ExpectMessageBox("Confirm Delete", IDYES);
  desk_.ExpectMessageBox("Confirm Delete", IDNO);
  EXPECT_EQ(IDYES, ResourceMessageBox(IDS_CONFIRMDELETE_TITLE, IDS_CONFIRMDELETE_TEXT, MB_YESNO));
  EXPECT_EQ(IDNO, ResourceMessageBox(IDS_CONFIRMDELETE_TITLE, IDS_CONFIRMDELETE_TEXT, MB_YESNO));
}

TEST_F(MessageBoxTest, TextWithLineBreaksIsShownWhole) {
  desk_.ExpectMessageBox("Invalid Decryption Password", IDNO);
  EXPECT_EQ(IDNO, ResourceMessageBox(IDS_BADPASSWORD_TITLE, IDS_BADPASSWORD_TEXT, MB_YESNO));
  // The stored text breaks the line between "Do you" and "wish", so each side of the break is
  // looked for separately.
  EXPECT_TRUE(desk_.Saw("The password you have set for decrypting is invalid. Do you"));
  EXPECT_TRUE(desk_.Saw("wish to enter a new password now?"));
}

// A string that does not load shows nothing (the scripted desk fails on any box) and
// gives the loader's error as an HRESULT, which a question's caller takes as "No".
TEST_F(MessageBoxTest, MissingStringShowsNothingAndFails) {
  const UINT kMissing = 999;
  struct Case {
    // One id of each pair is valid, so a failed title and a failed text are each tested alone.
    UINT title, text;
  } cases[] = {{IDS_INVALIDPATH_TITLE, kMissing}, {kMissing, IDS_INVALIDPATH_TEXT}};
  for (const Case &c : cases) {
    // Clears the error left by the previous round, so the code checked below must come from this
    // call.
    SetLastError(0);
    int result = ResourceMessageBox(c.title, c.text, MB_YESNO, "x");
    // The HRESULT form has its top bit set, so as an int it is negative and cannot equal a button
    // id, which is a small positive number.
    EXPECT_EQ((int)HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND), result);
    EXPECT_NE(IDYES, result);
  }
  EXPECT_TRUE(desk_.Transcript().empty());
}

TEST_F(MessageBoxTest, TextWithoutInserts) {
  desk_.ExpectMessageBox("Operation Complete", IDOK);
  EXPECT_EQ(IDOK, ResourceMessageBox(IDS_EXTRACTDONE_TITLE, IDS_EXTRACTDONE_TEXT, 0));
  EXPECT_TRUE(desk_.Saw("The files specified were extracted successfully."));
}

TEST_F(MessageBoxTest, TemporaryRemovalWarning) {
  desk_.ExpectMessageBox("Unable to Remove Temporary File", IDOK);
  // The helper takes no ids or style, so the title and text seen here are the ones it picks
  // itself.
  WarnTempRemovalFailed();
  EXPECT_TRUE(desk_.Saw("probably because they were locked for use by another application."));
}

// Every message of the system by its ids: the exact title and text the person reads, and
// the style passed through unchanged.
class RecordingDesk : public bsplatform::Desk {
 public:
  // Answers with the first button: OK for a plain box, Yes for a yes/no one. The box is stored by
  // value for checking after the call; the button list must not be empty.
  int AnswerMessageBox(const bsplatform::DeskMessageBox &box) override {
    boxes.push_back(box);
    return box.buttons.front().id;
  }
  bool RunDialog(bsplatform::DeskWindow &) override { return false; }
  UINT TrackMenu(const bsplatform::DeskMenu &) override { return 0; }
  std::vector<bsplatform::DeskMessageBox> boxes;
};

TEST(MessageTable, EveryMessageShowsItsTitleTextAndStyle) {
  // This test does not use the fixture above, so it sets the module handle itself.
  g_hInstance = GetModuleHandleA(NULL);
  // Ids are plain numbers, so renumbering a string shows up here. A title may serve several texts:
  // 50 goes with 49 and 51, 55 with 54 and 82.
  const struct {
    UINT title, text, style;
    // Null for a text that takes no insert; the loop then calls without the extra argument.
    const char *insert;
    const char *wantTitle, *wantText;
  } rows[] = {
      {30, 31, 64, nullptr, "Unable to Remove Temporary File",
       "BundleScope was unable to remove one or more temporary files that it created,\nprobably because they were "
       "locked for use by another application."},
      {37, 38, 64, "C:\\tmp\\out", "Invalid Path", "The path C:\\tmp\\out does not exist."},
      {42, 43, 0, nullptr, "BundleScope Archive Test Results", "The files specified were tested and found to be VALID."},
      {45, 46, 0, nullptr, "Operation Complete", "The files specified were extracted successfully."},
      {47, 48, 0, nullptr, "Can't Find Program",
       "The path you have entered is not valid, or the program name\nthat you specified cannot be found on your path."},
      {50, 49, 0, nullptr, "Cannot Run File",
       "This type of file does not have an association set up, and you\nhave selected \"No Default Viewer\" in your "
       "BundleScope\npreferences.  Therefore, the file cannot be run."},
      {50, 51, 0, nullptr, "Cannot Run File",
       "BundleScope was unable to start your default viewer to view this\nfile (which is not of an associated "
       "filetype).  Check your \nBundleScope options to ensure a valid default viewer is specified."},
      {55, 54, 0, nullptr, "BundleScope Error",
       "BundleScope was unable to complete the operation due to\nproblems with temporary working files.  Please ensure "
       "that\nyour TEMP: variable is correctly set and that the disk has\nadequate free space."},
      {55, 82, 0, nullptr, "BundleScope Error",
       "BundleScope is unable to start your virus scanner.  Please check your settings under\nBundleScope/Options to "
       "ensure that the path to the Virus scanner that you\nprovided is correct."},
      {69, 70, 4, nullptr, "Confirm Delete", "This operation cannot be undone.  Are you sure you want to proceed?"},
      {75, 76, 4, nullptr, "Invalid Decryption Password",
       "The password you have set for decrypting is invalid. Do you\nwish to enter a new password now?"},
      {77, 78, 4, nullptr, "Confirm Data Encryption",
       "You have set a password in your Encryption options.  Are you\nsure you wish to encrypt these items?"},
  };
  RecordingDesk desk;
  // The desk is a local object, so the previous one is kept and put back before this function
  // ends.
  bsplatform::Desk *previous = bsplatform::InstallDesk(&desk);
  for (const auto &r : rows) {
    int result = r.insert ? ResourceMessageBox(r.title, r.text, r.style, r.insert)
                          : ResourceMessageBox(r.title, r.text, r.style);
    EXPECT_EQ(r.style == MB_YESNO ? IDYES : IDOK, result) << r.text;
  }
  // Restored ahead of the ASSERT below, which returns from the test at once when it fails and
  // would leave a dangling desk installed.
  bsplatform::InstallDesk(previous);
  // The loop indexes rows by box number, so the counts must agree first. Calls ran in row order,
  // so box i belongs to row i.
  ASSERT_EQ(std::size(rows), desk.boxes.size());
  for (size_t i = 0; i < desk.boxes.size(); ++i) {
    EXPECT_EQ(rows[i].wantTitle, desk.boxes[i].title);
    EXPECT_EQ(rows[i].wantText, desk.boxes[i].text);
    EXPECT_EQ(rows[i].style, desk.boxes[i].style);
    EXPECT_EQ(nullptr, desk.boxes[i].owner);
  }
}

}  // namespace
