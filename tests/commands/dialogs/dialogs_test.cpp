// The options, passwords and About dialogs, driven through the scripted desk as a person
// would use them.
#include <gtest/gtest.h>

#include <commctrl.h>
#include <shlobj.h>

#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "archive/itemid.h"
#include "archive/settings.h"
#include "bsplatform/desk.h"
#include "bsplatform/convert.h"
#include "commands/aboutdialog.h"
#include "commands/optionsdialog.h"
#include "commands/passwordsdialog.h"
#include "folder/viewcallback.h"
#include "common/globals.h"
#include "archive/shellext.h"
#include "resources/resource.h"

namespace bstest {

// Each test queues the dialogs and message boxes it expects, with the steps to take in them, and
// then calls the command, so the queued lambdas and clicks run inside that call and the checks
// after it see the outcome. The tests share process-wide state: the installed desk, GlobalOptions
// and the values under g_hkeySettings, which the fixture saves or clears around each test.
// Passwords live in a folder object instead, so their tests make one through the class factory and
// reach the CShellExt behind it. EditOptions and EditPasswords return S_OK for a confirmed dialog
// and S_FALSE for a cancelled one.
std::string PartsRoot();

namespace {

// A scripted desk installed for one test; every expectation must be met.
class CommandDialogTest : public ::testing::Test {
 protected:
  // The stored values are deleted before the test as well as after it, so a run that was broken
  // off earlier cannot leave options behind for this one.
  void SetUp() override {
    // ADD_FAILURE does not throw or return early, so a script error is recorded while the command
    // under test still runs to its end.
    desk.OnError([](const std::string &error) { ADD_FAILURE() << "desk: " << error; });
    previous = bsplatform::InstallDesk(&desk);
    saved = GlobalOptions;
    DeleteStoredOptions();
  }
  void TearDown() override {
    // Finish has to be asked while the desk still holds its script: a dialog that was expected but
    // never came up fails the test here.
    EXPECT_TRUE(desk.Finish()) << desk.TranscriptText();
    // The desk is a member and dies with the fixture, so the earlier one must be back in place
    // before that.
    bsplatform::InstallDesk(previous);
    GlobalOptions = saved;
    DeleteStoredOptions();
  }
  // Deleting a value that is not there only returns an error code, which is ignored, so this also
  // works on a key without any options.
  static void DeleteStoredOptions() {
    for (const char *name : {SETTING_NOVIEWER, SETTING_COMPRESSION, SETTING_VIEWER, SETTING_VSCAN, SETTING_VSCANOPT})
      RegDeleteValueA(g_hkeySettings, name);
  }
  // The data pointer is null, so the query only asks whether the value exists; its type and
  // content play no part.
  static bool Stored(const char *name) {
    DWORD type = 0, size = 0;
    return RegQueryValueExA(g_hkeySettings, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  }
  bsplatform::ScriptedDesk desk;
  bsplatform::Desk *previous = nullptr;
  GLOBALOPTIONS saved{};
};

// A program the viewer check can find: an empty "*.exe" file in the current directory.
std::string MakeFindableProgram(const std::string &name) {
  // Returns the bare name without ".exe", so that callers can test whether the extension is
  // supplied. The current directory belongs to the whole process and stays changed after the call.
  std::string dir = PartsRoot() + "/programs";
  // The result is ignored because later calls find the folder already made by the first one.
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/" + name + ".exe") << "";
  SetCurrentDirectoryA(bsplatform::PosixToWin32Path(dir).c_str());
  return name;
}

using OptionsTest = CommandDialogTest;

// The expected texts and positions are what LoadGlobalOptions fills in when a key holds nothing,
// not what the process happened to load at its start.
TEST_F(OptionsTest, ShowsTheDefaultsAndCancelWritesNothing) {
  GLOBALOPTIONS defaults{};
  HKEY empty = nullptr;
  // Creates the key or opens the one from an earlier run; nothing is ever written to it here, so
  // each setting falls back to its default.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\BundleScopeTests\\Empty", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &empty, nullptr),
            ERROR_SUCCESS);
  LoadGlobalOptions(empty, &defaults);
  RegCloseKey(empty);
  // The dialog takes its initial values from GlobalOptions, so the defaults must be put there
  // before it opens.
  GlobalOptions = defaults;

  desk.ExpectDialog(IDD_OPTIONS)
      .Do([](bsplatform::DeskWindow &w) {
        EXPECT_EQ(w.Title(), "BundleScope Options");
        EXPECT_EQ(w.Control(IDC_OPTIONS_VIEWER)->text, "notepad.exe");
        EXPECT_TRUE(w.Control(IDC_OPTIONS_VIEWER)->enabled);
        EXPECT_EQ(w.Control(IDC_OPTIONS_NOVIEWER)->check, BST_UNCHECKED);
        EXPECT_EQ(w.Control(IDC_OPTIONS_VSCAN)->text, "\\DOS\\msav.exe");
        EXPECT_EQ(w.Control(IDC_OPTIONS_VSCANOPT)->text, "/P");
        auto bar = w.Control(IDC_OPTIONS_COMPRESSION);
        EXPECT_EQ(bar->pos, 5);
        EXPECT_EQ(bar->low, 0);
        EXPECT_EQ(bar->high, 9);
        // Each edit takes what its setting keeps, so no typed path is cut to another one.
        for (int id : {IDC_OPTIONS_VIEWER, IDC_OPTIONS_VSCAN, IDC_OPTIONS_VSCANOPT})
          EXPECT_EQ(SendDlgItemMessageA(w.hwnd(), id, EM_GETLIMITTEXT, 0, 0), MAX_PATH - 1) << id;
      })
      .Type(IDC_OPTIONS_VSCANOPT, "/changed")
      .Click(IDCANCEL);
  // The script typed "/changed" before cancelling, so the "/P" below shows that the edit was
  // dropped and not copied into GlobalOptions.
  EXPECT_EQ(EditOptions(), S_FALSE);
  EXPECT_STREQ(GlobalOptions.m_szVScanOpt, "/P");
  for (const char *name : {SETTING_NOVIEWER, SETTING_COMPRESSION, SETTING_VIEWER, SETTING_VSCAN, SETTING_VSCANOPT})
    EXPECT_FALSE(Stored(name)) << name;
}

TEST_F(OptionsTest, ConfirmedOptionsAreStoredAndInEffect) {
  std::string viewer = MakeFindableProgram("myviewer");
  desk.ExpectDialog(IDD_OPTIONS)
      .Type(IDC_OPTIONS_VIEWER, viewer)  // found by the path search with ".exe" added
      .Type(IDC_OPTIONS_VSCAN, "C:\\scan\\scanner")
      .Type(IDC_OPTIONS_VSCANOPT, "-r")
      .SetPos(IDC_OPTIONS_COMPRESSION, 0)
      .Click(IDOK);
  EXPECT_EQ(EditOptions(), S_OK);
  // The name is kept as typed: the search that found myviewer.exe adds neither the extension nor a
  // folder to it.
  EXPECT_STREQ(GlobalOptions.m_szViewer, "myviewer");
  EXPECT_STREQ(GlobalOptions.m_szVScan, "C:\\scan\\scanner");
  EXPECT_STREQ(GlobalOptions.m_szVScanOpt, "-r");
  EXPECT_EQ(GlobalOptions.m_dwCompression, 0u) << "the far left of the track bar is no compression";
  // Reading back into a second structure checks the stored values themselves; GlobalOptions alone
  // would look right even if nothing had been written.
  GLOBALOPTIONS stored{};
  LoadGlobalOptions(g_hkeySettings, &stored);
  EXPECT_STREQ(stored.m_szViewer, "myviewer");
  EXPECT_STREQ(stored.m_szVScanOpt, "-r");
  EXPECT_EQ(stored.m_dwCompression, 0u);
  EXPECT_EQ(stored.m_fNoViewer, 0u);
}

// Options that cannot be stored (the settings' disk is full, say) are in effect, and the
// person is told that they will not be there the next time.
TEST_F(OptionsTest, OptionsThatCannotBeStoredAreToldOf) {
  HKEY hkeyRead = nullptr;
  // A null subkey opens a second handle on the same key, this one with read access only, so the
  // test needs no change to the stored data to make writing fail.
  ASSERT_EQ(RegOpenKeyExA(g_hkeySettings, nullptr, 0, KEY_READ, &hkeyRead), ERROR_SUCCESS);
  const HKEY hkeySaved = g_hkeySettings;
  g_hkeySettings = hkeyRead;  // writes fail on a key opened for reading
  const std::string viewer = MakeFindableProgram("storedviewer");
  desk.ExpectDialog(IDD_OPTIONS).Type(IDC_OPTIONS_VIEWER, viewer).SetPos(IDC_OPTIONS_COMPRESSION, 2).Click(IDOK);
  desk.ExpectMessageBox("BundleScope Error", IDOK);
  const HRESULT hr = EditOptions();
  // The writable handle must be back before Stored is asked and before TearDown deletes the
  // values, and before the read-only one is closed.
  g_hkeySettings = hkeySaved;
  RegCloseKey(hkeyRead);
  // A failed store does not turn the result into an error, since the confirmed options do apply to
  // this session.
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(GlobalOptions.m_dwCompression, 2u);
  EXPECT_TRUE(desk.Saw("could not store your options")) << desk.TranscriptText();
  EXPECT_FALSE(Stored(SETTING_COMPRESSION));
}

// EditOptions is called once. Each further ExpectDialog for IDD_OPTIONS continues the same open
// dialog after a message box has been answered, giving three rounds: unknown name, unknown name
// with the viewer off, then a name that can be found.
TEST_F(OptionsTest, ViewerThatCannotBeFoundKeepsTheDialogOpen) {
  std::string viewer = MakeFindableProgram("goodviewer");
  desk.ExpectDialog(IDD_OPTIONS).Type(IDC_OPTIONS_VIEWER, "no-such-viewer-anywhere").Click(IDOK);
  desk.ExpectMessageBox("Can't Find Program", IDOK);
  // Switching the viewer off disables its field, but the name must still be findable.
  desk.ExpectDialog(IDD_OPTIONS)
      .Check(IDC_OPTIONS_NOVIEWER, true)
      .Do([](bsplatform::DeskWindow &w) { EXPECT_FALSE(w.Control(IDC_OPTIONS_VIEWER)->enabled); })
      .Click(IDOK);
  desk.ExpectMessageBox("Can't Find Program", IDOK);
  // The field is disabled while the viewer is off, so it has to be switched on for typing and off
  // again before OK.
  desk.ExpectDialog(IDD_OPTIONS)
      .Check(IDC_OPTIONS_NOVIEWER, false)
      .Do([](bsplatform::DeskWindow &w) { EXPECT_TRUE(w.Control(IDC_OPTIONS_VIEWER)->enabled); })
      .Type(IDC_OPTIONS_VIEWER, viewer)
      .Check(IDC_OPTIONS_NOVIEWER, true)
      .Click(IDOK);
  EXPECT_EQ(EditOptions(), S_OK);
  EXPECT_EQ(GlobalOptions.m_fNoViewer, 1u);
  EXPECT_STREQ(GlobalOptions.m_szViewer, "goodviewer");
  EXPECT_TRUE(desk.Saw("The path you have entered is not valid"));
}

// Needs no fixture, because IsViewerFound shows no dialog and takes the name as its argument.
TEST(ViewerCheck, FoundByExactNameOrPathSearch) {
  std::string viewer = MakeFindableProgram("exactviewer");
  EXPECT_TRUE(IsViewerFound("exactviewer"));
  EXPECT_TRUE(IsViewerFound("exactviewer.exe"));
  std::string full = bsplatform::PosixToWin32Path(PartsRoot() + "/programs/exactviewer.exe");
  // A full path is accepted as it stands, without help from the current directory.
  EXPECT_TRUE(IsViewerFound(full.c_str()));
  EXPECT_FALSE(IsViewerFound("no-such-viewer-anywhere"));
  EXPECT_FALSE(IsViewerFound(""));
}

// A folder object of the module to hold passwords.
class PasswordsTest : public CommandDialogTest {
 protected:
  // The base goes first so that the desk and the cleared settings are in place before the module
  // creates any object.
  void SetUp() override {
    CommandDialogTest::SetUp();
    IClassFactory *factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_BundleScope, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellFolder, reinterpret_cast<void **>(&folder)), S_OK);
    // The folder lives on its own reference, so the factory can go at once.
    factory->Release();
  }
  void TearDown() override {
    // The pointer is still null when an assertion in SetUp stopped before CreateInstance.
    if (folder) folder->Release();
    CommandDialogTest::TearDown();
  }
  // Callers never release the result; the reference in folder keeps the object alive until
  // TearDown.
  CShellExt *ext() { return CShellExt::FromShellFolder(folder); }
  IShellFolder *folder = nullptr;
};

TEST_F(PasswordsTest, FieldsAreMaskedAndTakeAtMost127Characters) {
  ext()->EncryptPassword() = "old-encrypt";
  desk.ExpectDialog(IDD_PASSWORDS)
      .Do([](bsplatform::DeskWindow &w) {
        for (int id : {IDC_PASSWORDS_ENCRYPT, IDC_PASSWORDS_DECRYPT}) EXPECT_TRUE(w.Control(id)->masked) << id;
        // The desk shows a masked field that has text as "(hidden)" and an empty one as "", so the
        // test can tell the two apart without reading the password.
        EXPECT_EQ(w.Control(IDC_PASSWORDS_ENCRYPT)->text, "(hidden)");
        EXPECT_EQ(w.Control(IDC_PASSWORDS_DECRYPT)->text, "");
      })
      .Type(IDC_PASSWORDS_ENCRYPT, std::string(130, 'e'))
      .Type(IDC_PASSWORDS_DECRYPT, std::string(128, 'd'))
      .Do([](bsplatform::DeskWindow &w) {
        // The fields themselves stop at 127: a 128th character is never typed in.
        for (int id : {IDC_PASSWORDS_ENCRYPT, IDC_PASSWORDS_DECRYPT})
          EXPECT_EQ(GetWindowTextLengthA(w.Control(id)->hwnd), 127) << id;
      })
      .Type(IDC_PASSWORDS_DECRYPT, "open sesame")
      .Click(IDOK);
  EXPECT_EQ(EditPasswords(ext()), S_OK);
  // Of the 130 characters typed, 127 fitted into the field, and those are what OK stores.
  EXPECT_EQ(std::string(ext()->EncryptPassword()), std::string(127, 'e'));
  EXPECT_EQ(std::string(ext()->DecryptPassword()), "open sesame");
  EXPECT_FALSE(desk.Saw("open sesame")) << "a password never reaches the screen";
}

TEST_F(PasswordsTest, CancelKeepsThePasswordsAndEmptyIsAllowed) {
  ext()->EncryptPassword() = "keep-e";
  ext()->DecryptPassword() = "keep-d";
  desk.ExpectDialog(IDD_PASSWORDS).Type(IDC_PASSWORDS_ENCRYPT, "other").Click(IDCANCEL);
  EXPECT_EQ(EditPasswords(ext()), S_FALSE);
  EXPECT_EQ(std::string(ext()->EncryptPassword()), "keep-e");
  EXPECT_EQ(std::string(ext()->DecryptPassword()), "keep-d");

  // Emptying a field is a real change: it clears that password, while the other field, never typed
  // in, is left alone.
  desk.ExpectDialog(IDD_PASSWORDS).Type(IDC_PASSWORDS_ENCRYPT, "").Click(IDOK);
  EXPECT_EQ(EditPasswords(ext()), S_OK);
  EXPECT_EQ(std::string(ext()->EncryptPassword()), "");
  EXPECT_EQ(std::string(ext()->DecryptPassword()), "keep-d") << "the untouched field keeps its password";
}

TEST_F(PasswordsTest, PasswordsReachFoldersBoundAfterwards) {
  ext()->EncryptPassword() = "parent-e";
  ext()->DecryptPassword() = "parent-d";
  // A folder level bound from this one starts with its passwords.
  BYTE raw[128] = {};
  // The buffer is all zeros, so the bytes behind the single identifier act as the list's
  // terminator, and cchFolder stays 0 for an item at the top level.
  LPITEMIDLIST pidl = reinterpret_cast<LPITEMIDLIST>(raw);
  ARCHIVEITEMID *item = reinterpret_cast<ARCHIVEITEMID *>(raw);
  // The size is the base plus the 3 characters of "dir", the same 3 that go into cchName.
  item->cb = ARCHIVEITEMID_BASE_SIZE + 3;
  item->dwAttributes = 0x10;
  item->cchName = 3;
  // The literal holds d, i, r and a written NUL, and the language appends another, which makes the
  // five bytes copied.
  memcpy(item->szName, "dir\0", 5);
  IShellFolder *child = nullptr;
  ASSERT_EQ(folder->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void **>(&child)), S_OK);
  EXPECT_EQ(std::string(CShellExt::FromShellFolder(child)->EncryptPassword()), "parent-e");
  EXPECT_EQ(std::string(CShellExt::FromShellFolder(child)->DecryptPassword()), "parent-d");
  // The folder path of a bound level ends with a separator, although the identifier holds only
  // "dir".
  EXPECT_STREQ(CShellExt::FromShellFolder(child)->FolderPath(), "dir/");
  child->Release();
}

TEST_F(PasswordsTest, TheViewMenuEditsThePasswordsOfItsFolder) {
  desk.ExpectDialog(IDD_PASSWORDS).Type(IDC_PASSWORDS_DECRYPT, "from the menu").Click(IDOK);
  // The callback gets the folder as an argument and changes that very object, which the check
  // through ext() confirms.
  EXPECT_EQ(FolderViewCallback(nullptr, folder, nullptr, VIEWCB_INVOKECOMMAND, VIEWCMD_PASSWORDS, 0), S_OK);
  EXPECT_EQ(std::string(ext()->DecryptPassword()), "from the menu");
  // A cancelled dialog is still a command carried out.
  desk.ExpectDialog(IDD_PASSWORDS).Click(IDCANCEL);
  EXPECT_EQ(FolderViewCallback(nullptr, folder, nullptr, VIEWCB_INVOKECOMMAND, VIEWCMD_PASSWORDS, 0), S_OK);
  desk.ExpectDialog(IDD_OPTIONS).Click(IDCANCEL);
  EXPECT_EQ(FolderViewCallback(nullptr, folder, nullptr, VIEWCB_INVOKECOMMAND, VIEWCMD_OPTIONS, 0), S_OK);
  desk.ExpectDialog(IDD_ABOUT).Click(IDOK);
  EXPECT_EQ(FolderViewCallback(nullptr, folder, nullptr, VIEWCB_INVOKECOMMAND, VIEWCMD_ABOUT, 0), S_OK);
}

using HelpTest = CommandDialogTest;

TEST_F(HelpTest, HelpTopicsOpensTheHelpFileBesideTheModule) {
  // No help file is installed: the person is told which file was looked for, and the
  // command is still carried out.
  char help[MAX_PATH];
  // Asking for the path keeps the expected text right wherever the module lies.
  ASSERT_TRUE(GetHelpFilePath(help, sizeof(help)));
  desk.ExpectMessageBox("Help", IDOK);
  // The folder argument is null here, so this command must work without one.
  EXPECT_EQ(FolderViewCallback(nullptr, nullptr, nullptr, VIEWCB_INVOKECOMMAND, VIEWCMD_HELP, 0), S_OK);
  EXPECT_TRUE(desk.Saw(std::string("Cannot find the help file '") + help + "'")) << desk.TranscriptText();
}

using AboutTest = CommandDialogTest;

TEST_F(AboutTest, ShowsThePictureAndCloses) {
  desk.ExpectDialog(IDD_ABOUT)
      .Do([](bsplatform::DeskWindow &w) {
        bool picture = false;
        // The picture is looked for among all controls by its image text, so the test does not
        // depend on which control carries it.
        for (const bsplatform::DeskControl &c : w.Controls())
          if (c.image.find("bitmap 109") != std::string::npos) picture = true;
        EXPECT_TRUE(picture) << w.Form();
        EXPECT_EQ(w.Control(IDOK)->text, "Return to BundleScope");
      })
      .Click(IDOK);
  // There is no result to check; that the box closes is shown by the call returning after the
  // click on IDOK.
  ShowAboutBox();
}

}  // namespace
}  // namespace bstest
