// Message boxes from the string table, seen through the scripted desk.
#include <windows.h>

#include <gtest/gtest.h>

#include "bsplatform/desk.h"
#include "support/deskfixture.h"
#include "commands/messagebox.h"
#include "resources/resource.h"

// The module handle the system loads its strings from: this test program carries the
// compiled resource tables itself.
HINSTANCE g_hInstance;

namespace {

class MessageBoxTest : public ScriptedDeskTest {
 protected:
  void SetUp() override {
    g_hInstance = GetModuleHandleA(NULL);
    ScriptedDeskTest::SetUp();
  }
};

TEST_F(MessageBoxTest, InsertsAPathUnquotedWithItsBlanks) {
  desk_.ExpectMessageBox("Invalid Path", IDOK);
  int result = ResourceMessageBox(IDS_INVALIDPATH_TITLE, IDS_INVALIDPATH_TEXT, MB_ICONINFORMATION,
                                  "C:\\My Files\\out dir");
  EXPECT_EQ(IDOK, result);
  EXPECT_TRUE(desk_.Saw("The path C:\\My Files\\out dir does not exist."));
}

TEST_F(MessageBoxTest, YesNoQuestionGivesTheButtonPressed) {
  desk_.ExpectMessageBox("Confirm Delete", IDYES);
  desk_.ExpectMessageBox("Confirm Delete", IDNO);
  EXPECT_EQ(IDYES, ResourceMessageBox(IDS_CONFIRMDELETE_TITLE, IDS_CONFIRMDELETE_TEXT, MB_YESNO));
  EXPECT_EQ(IDNO, ResourceMessageBox(IDS_CONFIRMDELETE_TITLE, IDS_CONFIRMDELETE_TEXT, MB_YESNO));
}

TEST_F(MessageBoxTest, TextWithLineBreaksIsShownWhole) {
  desk_.ExpectMessageBox("Invalid Decryption Password", IDNO);
  EXPECT_EQ(IDNO, ResourceMessageBox(IDS_BADPASSWORD_TITLE, IDS_BADPASSWORD_TEXT, MB_YESNO));
  EXPECT_TRUE(desk_.Saw("The password you have set for decrypting is invalid. Do you"));
  EXPECT_TRUE(desk_.Saw("wish to enter a new password now?"));
}

// A string that does not load shows nothing (the scripted desk fails on any box) and
// gives the loader's error as an HRESULT, which a question's caller takes as "No".
TEST_F(MessageBoxTest, MissingStringShowsNothingAndFails) {
  const UINT kMissing = 999;
  struct Case {
    UINT title, text;
  } cases[] = {{IDS_INVALIDPATH_TITLE, kMissing}, {kMissing, IDS_INVALIDPATH_TEXT}};
  for (const Case &c : cases) {
    SetLastError(0);
    int result = ResourceMessageBox(c.title, c.text, MB_YESNO, "x");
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
  WarnTempRemovalFailed();
  EXPECT_TRUE(desk_.Saw("probably because they were locked for use by another application."));
}

}  // namespace
