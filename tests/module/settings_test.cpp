// The settings the module reads when it is loaded and keeps from one load to the next, seen
// through the options dialog that the folder view's menu opens.
#include <fstream>
#include <functional>
#include <iterator>

#include "bsplatform/desk.h"
#include "bsplatform/shell.h"
#include "tests/module/harness.h"

namespace bstest {
namespace {

const char kSettingsKey[] = "Software\\Fernbrook\\BundleScope";

// Removes the five values but leaves the key itself. A missing key means there is nothing to do,
// and values that are not there are passed over.
void DeleteSettings() {
  HKEY hkey;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &hkey) != ERROR_SUCCESS) return;
  for (const char *name : {"m_fNoViewer", "m_dwCompression", "m_szViewer", "m_szVScan", "m_szVScanOpt"})
    RegDeleteValueA(hkey, name);
  RegCloseKey(hkey);
}

// For text the size includes the terminating null, so "7" is stored with size 2.
void SetValue(const char *name, DWORD type, const void *data, DWORD size) {
  HKEY hkey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(hkey, name, 0, type, static_cast<const BYTE *>(data), size), ERROR_SUCCESS);
  RegCloseKey(hkey);
}

// Loads the module, opens the view of an empty archive and chooses "Options..." from the
// view's menu, with the dialog answered by the script; the module is unloaded afterwards.
void RunOptions(const std::function<void(bsplatform::ScriptedDesk::Expectation &)> &script) {
  std::string archive = NewDirectory("options") + "/empty.zip";
  // A file of zero bytes serves as the empty archive.
  WriteFile(archive, "");
  bsplatform::ScriptedDesk desk;
  desk.OnError([](const std::string &error) { ADD_FAILURE() << "desk: " << error; });
  bsplatform::Desk *previous = bsplatform::InstallDesk(&desk);
  // The script runs here, before the module is loaded and before any dialog exists. It can only
  // queue steps that are carried out once dialog 124 opens.
  script(desk.ExpectDialog(124));
  {
    // The inner scope unloads the module before the desk is finished and replaced, and makes the
    // next call load it anew, which is when the settings are read.
    LoadedModule module;
    ASSERT_TRUE(module.ok());
    Ref<IShellFolder> folder;
    ASSERT_EQ(OpenFolder(module, archive, folder), S_OK);
    Ref<IShellView> view;
    ASSERT_EQ(folder->CreateViewObject(nullptr, IID_IShellView, view.outVoid()), S_OK);
    FOLDERSETTINGS settings = {FVM_DETAILS, 0};
    RECT rc = {0, 0, 640, 480};
    HWND hwnd = nullptr;
    ASSERT_EQ(view->CreateViewWindow(nullptr, &settings, nullptr, &rc, &hwnd), S_OK);
    // Menu commands are numbered from kShellViewFirstCommand; 104 is the offset of the options
    // command.
    EXPECT_TRUE(bsplatform::ShellViewChooseCommand(view.get(), bsplatform::kShellViewFirstCommand + 104));
    view->DestroyViewWindow();
    // The view and the folder must be released before the module is asked whether it can be
    // unloaded, and before the end of the scope frees it.
    view.Reset();
    folder.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
  }
  EXPECT_TRUE(desk.Finish()) << desk.TranscriptText();
  bsplatform::InstallDesk(previous);
}

struct Shown {
  std::string viewer, scanner, options;
  // Both numbers start at -1, which no case expects, so a forgotten field makes the comparison
  // fail.
  int compression = -1;
  int noViewer = -1;
};

void ExpectShown(bsplatform::ScriptedDesk::Expectation &e, const Shown &shown) {
  // The expected values are captured by copy because the step runs after this function has
  // returned, and one caller passes a temporary.
  e.Do([shown](bsplatform::DeskWindow &w) {
    EXPECT_EQ(w.Control(1037)->text, shown.viewer);
    EXPECT_EQ(w.Control(1039)->text, shown.scanner);
    EXPECT_EQ(w.Control(1040)->text, shown.options);
    EXPECT_EQ(w.Control(1041)->pos, shown.compression);
    EXPECT_EQ(w.Control(1038)->check, shown.noViewer);
  });
}

// A value of the wrong type or of too great a length must give the default, not a converted or
// shortened value. The last row stores something other than the default for all five, so each
// control has to follow its own value.
TEST(Settings, ReadWhenTheModuleIsLoaded) {
  const Shown defaults = {"notepad.exe", "\\DOS\\msav.exe", "/P", 5, BST_UNCHECKED};
  struct Case {
    const char *what;
    std::function<void()> store;
    Shown shown;
  } cases[] = {
      {"nothing stored", [] {}, defaults},
      {"compression stored as text", [] { SetValue("m_dwCompression", REG_SZ, "7", 2); }, defaults},
      {"viewer longer than 259 characters",
       [] {
         // With its terminating null this makes 301 bytes, well over the 259 characters named in
         // the row.
         std::string longName(300, 'v');
         SetValue("m_szViewer", REG_SZ, longName.c_str(), static_cast<DWORD>(longName.size() + 1));
       },
       defaults},
      {"viewer stored as a number",
       [] {
         DWORD one = 1;
         SetValue("m_szViewer", REG_DWORD, &one, sizeof(one));
       },
       defaults},
      {"every value stored",
       [] {
         DWORD one = 1, level = 8;
         SetValue("m_fNoViewer", REG_DWORD, &one, sizeof(one));
         SetValue("m_dwCompression", REG_DWORD, &level, sizeof(level));
         SetValue("m_szViewer", REG_SZ, "less", 5);
         SetValue("m_szVScan", REG_SZ, "clamscan", 9);
         SetValue("m_szVScanOpt", REG_SZ, "-r", 3);
       },
       {"less", "clamscan", "-r", 8, BST_CHECKED}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without stored values, so nothing from the row before can show up in the
    // dialog.
    DeleteSettings();
    c.store();
    RunOptions([&](bsplatform::ScriptedDesk::Expectation &e) {
      ExpectShown(e, c.shown);
      e.Click(IDCANCEL);
    });
  }
  DeleteSettings();
}

TEST(Settings, ConfirmedOptionsAreFoundAgainAtTheNextLoad) {
  DeleteSettings();
  RunOptions([](bsplatform::ScriptedDesk::Expectation &e) {
    // The scanner and the viewer check box are left alone, so the second dialog must show their
    // defaults next to the three changed values.
    e.Type(1037, "/bin/sh").Type(1040, "--persist").SetPos(1041, 2).Click(IDOK);
  });
  // The key the module made is kept in the hive file, not only in memory.
  const char *home = getenv("BUNDLESCOPE_HOME");
  ASSERT_TRUE(home);
  std::ifstream hive(std::string(home) + "/user.reg");
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(hive)), std::istreambuf_iterator<char>());
  // The closing bracket ties the match to the end of a section header in the hive file.
  EXPECT_NE(text.find("Fernbrook\\BundleScope]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"m_szVScanOpt\"=\"--persist\""), std::string::npos) << text;

  RunOptions([](bsplatform::ScriptedDesk::Expectation &e) {
    // This is a second load of the module, so the values shown must have come from what was
    // stored, not from the first instance's memory.
    ExpectShown(e, {"/bin/sh", "\\DOS\\msav.exe", "--persist", 2, BST_UNCHECKED});
    e.Click(IDCANCEL);
  });
  DeleteSettings();
}

}  // namespace
}  // namespace bstest
