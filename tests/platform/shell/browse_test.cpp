// SHBrowseForFolderA through the desk: a typed path, a cancel, a refusal for what is not
// a folder, the root limit and the callback's selection.
#include "shelltest.h"

#include "bsplatform/desk.h"

using namespace shelltest;

namespace {

// Every script in these tests types its path into the control with this id.
const int kEdit = 0x3744;

// Each test queues its answers on the scripted desk before calling SHBrowseForFolderA, because the
// call returns only once the dialog has been answered.
class Browse : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    desk_.OnError([](const std::string &e) { ADD_FAILURE() << "desk: " << e; });
    // The desk is a member and dies with the fixture, so the previous one is kept here and put
    // back in TearDown.
    previous_ = bsplatform::InstallDesk(&desk_);
    MakeDir("pick");
    MakeDir("pick/inner");
    MakeFile("file.txt");
  }
  void TearDown() override {
    EXPECT_TRUE(desk_.Finish()) << desk_.TranscriptText();
    bsplatform::InstallDesk(previous_);
    ShellTest::TearDown();
  }
  // Takes ownership of the list and frees it. A null list gives an empty string, so a cancelled
  // dialog fails a path comparison instead of crashing.
  std::string PathOf(LPITEMIDLIST pidl) {
    char path[MAX_PATH] = "";
    if (pidl) SHGetPathFromIDListA(pidl, path);
    ILFree(pidl);
    return path;
  }
  bsplatform::ScriptedDesk desk_;
  bsplatform::Desk *previous_ = nullptr;
};

TEST_F(Browse, TypedFolderIsChosen) {
  char name[MAX_PATH] = "";
  BROWSEINFOA bi{};
  bi.pszDisplayName = name;
  bi.lpszTitle = "Choose the destination";
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  desk_.ExpectDialog("Browse for Folder").Type(kEdit, Win("pick")).Click(IDOK);
  EXPECT_EQ(PathOf(SHBrowseForFolderA(&bi)), Win("pick"));
  EXPECT_STREQ(name, "pick");
  // The initialiser set iImage to 0, so the 3 must come from the call.
  EXPECT_EQ(bi.iImage, 3);
  EXPECT_TRUE(desk_.Saw("Choose the destination"));

  desk_.ExpectDialog("Browse for Folder").Click(IDCANCEL);
  EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
}

TEST_F(Browse, WhatIsNotAFolderInsideTheRootIsRefused) {
  Pidl root(Parse(Win("pick")));
  BROWSEINFOA bi{};
  bi.pidlRoot = root.p;
  // All three attempts happen in one dialog: the first two OKs each raise a message box and leave
  // it open, and the third closes it.
  desk_.ExpectDialog("Browse for Folder")
      .Type(kEdit, Win("file.txt"))
      .Click(IDOK)
      .Type(kEdit, "missing")
      .Click(IDOK)
      .Type(kEdit, "inner")
      .Click(IDOK);
  desk_.ExpectMessageBox("Browse for Folder", IDOK);  // outside the root
  desk_.ExpectMessageBox("Browse for Folder", IDOK);  // does not exist
  EXPECT_EQ(PathOf(SHBrowseForFolderA(&bi)), Win("pick\\inner"));  // relative to the root
  EXPECT_TRUE(desk_.Saw("The folder 'missing' does not exist."));
}

int CALLBACK SelectOnStart(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
  // TRUE in wParam says that lParam is a path string and not an item list.
  if (msg == BFFM_INITIALIZED) SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

TEST_F(Browse, CallbackSetsTheFirstSelection) {
  std::string start = Win("pick\\inner");
  BROWSEINFOA bi{};
  bi.lpfn = SelectOnStart;
  bi.lParam = reinterpret_cast<LPARAM>(start.c_str());
  // Nothing is typed, so the resulting path can only come from the callback's selection.
  desk_.ExpectDialog("Browse for Folder").Click(IDOK);
  EXPECT_EQ(PathOf(SHBrowseForFolderA(&bi)), start);
}

}  // namespace
