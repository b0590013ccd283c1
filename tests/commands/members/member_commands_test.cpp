// The member context menu through the module's COM interfaces, as the shell uses it: its
// items and default item for files, folders and mixed selections, help texts and verbs,
// Copy to the clipboard, opening members with a desktop entry and the default viewer, the
// virus scan with a recording scanner and with ClamAV, deleting with its confirmation and
// progress, and the destination dialog with the copy to a directory.
#include <ole2.h>
#include <shellapi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "bsplatform/convert.h"
#include "bsplatform/shell.h"
#include "resources/resource.h"
#include "support/deskfixture.h"
#include "support/patience.h"
#include "tests/module/harness.h"

namespace bstest {
namespace {

// The helpers below and the loaded module share this key, so a test can prepare options before
// loading and read back what a dialog stored.
const char kSettingsKey[] = "Software\\Fernbrook\\BundleScope";

// An ASSERT in a void helper leaves only the helper, so after a failure here the test itself goes
// on.
void SetSetting(const char *name, const std::string &value) {
  HKEY hkey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating zero. GetSetting builds its string from the buffer up to that
  // zero.
  RegSetValueExA(hkey, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(hkey);
}

// Overload for numeric options: a DWORD argument lands here and is stored as REG_DWORD, while a
// string literal converts to std::string and takes the other one.
void SetSetting(const char *name, DWORD value) {
  HKEY hkey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(hkey, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
  RegCloseKey(hkey);
}

// Gives strings and numbers alike as text, so a REG_DWORD of 1 reads "1". A missing key, a missing
// value or data over 512 bytes reads "(none)", which keeps an option that was not stored apart
// from one stored as "0" or empty.
std::string GetSetting(const char *name) {
  HKEY hkey;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &hkey) != ERROR_SUCCESS) return "(none)";
  char buf[512];
  DWORD type = 0, size = sizeof(buf);
  LONG rc = RegQueryValueExA(hkey, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
  RegCloseKey(hkey);
  if (rc != ERROR_SUCCESS) return "(none)";
  if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD *>(buf));
  return std::string(buf);
}

void SetDefault(const std::string &subkey, const std::string &value) {
  HKEY hkey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  // The null value name writes the key's default value, which is where the shell looks for a
  // class, its CLSID and its server path.
  RegSetValueExA(hkey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(hkey);
}

// The module as the handler of .zip files, as setup registers it, so that the shell can
// bind into archives by their item identifier lists.
void RegisterHandler() {
  // The three entries form one chain: .zip names the class, the class names the CLSID, and the
  // CLSID names the module's path. A break in it leaves the shell unable to reach the module by
  // itself.
  const std::string clsid = "{8B894EAF-CD70-4552-8824-4D2A8975252D}";
  SetDefault("CLSID\\" + clsid + "\\InProcServer32", ModulePath());
  SetDefault("BundleScope.ZipFolder\\CLSID", clsid);
  SetDefault(".zip", "BundleScope.ZipFolder");
}

// Deletes the single values and leaves the key. A missing key means there is nothing to clear, and
// deleting a value that is not there only returns an error, which is ignored.
void ClearSettings() {
  HKEY hkey;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &hkey) != ERROR_SUCCESS) return;
  for (const char *name : {"m_szViewer", "m_fNoViewer", "m_szVScan", "m_szVScanOpt", "m_szDestDir",
                           "m_fConfirmOverwrite", "m_fRenameOnCollision"})
    RegDeleteValueA(hkey, name);
  RegCloseKey(hkey);
}

// Waits for a file that a program started without waiting writes.
bool WaitForFile(const std::string &path) {
  // Existence is enough as a sign of completion only because RecordingProgram moves its finished
  // output into place.
  return bstest::WaitUntil([&] { return access(path.c_str(), F_OK) == 0; });
}

// An executable script that writes its working directory, then its arguments one per line,
// to OUT (renamed into place when complete), after sleeping SLEEP seconds.
std::string RecordingProgram(const std::string &path, const std::string &out, int sleepSeconds = 0) {
  WriteFile(path,
            "#!/bin/sh\n"
            "sleep " +
                std::to_string(sleepSeconds) +
                "\n"
                "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " +
                ShellQuote(out + ".tmp") + " && mv " + ShellQuote(out + ".tmp") + " " + ShellQuote(out) + "\n");
  // WriteFile makes an ordinary file; without the execute bit the program could not be started.
  chmod(path.c_str(), 0755);
  return path;
}

// The names an archive holds, as Info-ZIP's unzip lists them.
std::set<std::string> ArchiveNames(const std::string &archive) {
  // A new folder for each listing keeps two calls in one test from reading each other's output.
  std::string list = NewDirectory("list") + "/names.txt";
  EXPECT_EQ(bstest::RunShell("unzip -Z1 " + ShellQuote(archive) + " > " + ShellQuote(list)), 0);
  std::set<std::string> names;
  // The set drops order and repeated names, so a comparison with it says which names exist, not
  // how often.
  for (const std::string &line : SplitLines(ReadWholeFile(list))) names.insert(line);
  return names;
}

// One line per menu entry: its text, "-" for a separator; the default item marked "*".
std::vector<std::string> MenuLines(HMENU menu) {
  std::vector<std::string> lines;
  // FALSE asks for the default item's id, not its position, so it can be compared with
  // GetMenuItemID below.
  UINT idDefault = GetMenuDefaultItem(menu, FALSE, 0);
  for (int i = 0; i < GetMenuItemCount(menu); i++) {
    char text[128] = "";
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
    UINT id = GetMenuItemID(menu, i);
    std::string line = text[0] ? std::string(text) : std::string("-");
    // Entries without text are separators and do not get the mark, whatever id they report.
    if (text[0] && id == idDefault) line += " *";
    lines.push_back(line);
  }
  return lines;
}

// Base of the tests here. The module is loaded on the first Open, not in SetUp, which leaves a
// test room to write settings first; options written after loading would not be seen.
class MemberCommandsTest : public ScriptedDeskTest {
 protected:
  void SetUp() override {
    ScriptedDeskTest::SetUp();
    ClearSettings();
  }
  void TearDown() override {
    // The clipboard and the folder windows can hold objects made by the module, so they are
    // emptied before it is unloaded. Releasing such an object afterwards would call into code that
    // is gone.
    OleSetClipboard(nullptr);
    bsplatform::CloseFolderWindows();
    // The shell's own loading of the module (binding by list) lets it go too, so the next
    // test's module reads its options afresh.
    CoFreeUnusedLibraries();
    // The test's own hold on the module goes after the shell's, and before the base class finishes
    // with the desk.
    module_.reset();
    ScriptedDeskTest::TearDown();
  }
  // Loads the module, which reads the options as it is loaded.
  void Load() {
    module_ = std::make_unique<LoadedModule>();
    ASSERT_TRUE(module_->ok()) << "cannot load " << ModulePath();
  }
  // Loads the module if the test has not done so, then binds the archive's root into folder. A
  // failed assertion returns only from here and leaves folder as it was.
  void Open(const std::string &archive, Ref<IShellFolder> &folder) {
    if (!module_) Load();
    ASSERT_EQ(OpenFolder(*module_, archive, folder), S_OK) << archive;
  }
  // The member menu of the named items of one level, asked for as the shell does.
  HRESULT MenuFor(IShellFolder *folder, const std::vector<std::string> &names, Ref<IContextMenu> &menu) {
    // The folder is listed and the names are looked up in it, in the caller's order and not the
    // listing's. That order matters, because the first item decides the menu's default and what
    // Open and Properties act on.
    std::vector<IdList> items = Enumerate(folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
    std::vector<LPCITEMIDLIST> apidl;
    for (const std::string &name : names) {
      for (const IdList &item : items)
        if (NameOf(folder, item.get()) == name) apidl.push_back(item.get());
    }
    // A name that is not in the folder, or one that matches twice, shows up as a difference in
    // count.
    EXPECT_EQ(apidl.size(), names.size());
    // The array only borrows pointers owned by items, which ends with this function, while the
    // tests go on using the menu after that.
    return folder->GetUIObjectOf(nullptr, static_cast<UINT>(apidl.size()), apidl.data(), IID_IContextMenu, nullptr,
                                 menu.outVoid());
  }
  HRESULT Invoke(IContextMenu *menu, UINT offset, HWND hwnd = nullptr) {
    CMINVOKECOMMANDINFO ici;
    memset(&ici, 0, sizeof(ici));
    ici.cbSize = sizeof(ici);
    ici.hwnd = hwnd;
    // A verb whose high word is zero is read as a number. The offsets are 0 Open, 1 Explore, 2
    // Copy, 3 Extract, 4 Scan, 5 Delete and 6 Properties, counted from the menu's first id.
    ici.lpVerb = MAKEINTRESOURCEA(offset);
    return menu->InvokeCommand(&ici);
  }
  // Invokes by name, which needs no QueryContextMenu call first and no knowledge of the offsets.
  HRESULT InvokeVerb(IContextMenu *menu, const char *verb) {
    CMINVOKECOMMANDINFO ici;
    memset(&ici, 0, sizeof(ici));
    ici.cbSize = sizeof(ici);
    ici.lpVerb = verb;
    return menu->InvokeCommand(&ici);
  }
  std::unique_ptr<LoadedModule> module_;
};

std::string TreeArchive() {
  // Three files at the root and two levels of folders below it, so that tests can select a folder
  // with contents, bind to an inner level, and leave some members unselected to prove they are not
  // touched.
  return MakeZip("tree.zip", {{"a.txt", "alpha"},
                              {"b.txt", "bravo"},
                              {"c.txt", "charlie"},
                              {"docs/", ""},
                              {"docs/read me.txt", "read me"},
                              {"docs/sub/", ""},
                              {"docs/sub/deep.txt", "deep"}});
}

// ---- the menu ----

TEST_F(MemberCommandsTest, MenuItemsAndDefaultForFilesFoldersAndMixedSelections) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  // A file's menu has no Explore entry, yet the later entries keep the offsets they have in a
  // folder's menu.
  const std::vector<std::string> kFile = {"Open *", "-", "Copy", "-", "Extract To Path...", "Scan for Viruses...",
                                          "-", "Delete", "-", "Properties..."};
  const std::vector<std::string> kFolderOpen = {"Open *", "Explore", "-", "Copy", "-", "Extract To Path...",
                                                "Scan for Viruses...", "-", "Delete", "-", "Properties..."};
  const std::vector<std::string> kFolderExplore = {"Open", "Explore *", "-", "Copy", "-", "Extract To Path...",
                                                   "Scan for Viruses...", "-", "Delete", "-", "Properties..."};
  // The first selected item settles which menu appears: docs before a.txt gives the folder menu,
  // a.txt before docs the file menu. CMF_EXPLORE moves the default to Explore for folders and
  // changes nothing for files.
  struct Case {
    const char *what;
    std::vector<std::string> selection;
    UINT flags;
    std::vector<std::string> expected;
  } cases[] = {
      {"a file", {"a.txt"}, CMF_NORMAL, kFile},
      {"a file in an explorer window", {"a.txt"}, CMF_EXPLORE, kFile},
      {"a folder", {"docs"}, CMF_NORMAL, kFolderOpen},
      {"a folder in an explorer window", {"docs"}, CMF_EXPLORE, kFolderExplore},
      {"a folder first, files after", {"docs", "a.txt", "b.txt"}, CMF_EXPLORE, kFolderExplore},
      {"a file first, a folder after", {"a.txt", "docs"}, CMF_EXPLORE, kFile},
      {"asked for the default item only", {"docs"}, CMF_DEFAULTONLY, kFolderOpen},
  };
  for (const Case &c : cases) {
    Ref<IContextMenu> menu;
    ASSERT_EQ(MenuFor(root.get(), c.selection, menu), S_OK) << c.what;
    HMENU hmenu = CreatePopupMenu();
    HRESULT hr = menu->QueryContextMenu(hmenu, 0, 100, 200, c.flags);
    // The code part of the result is the highest offset used plus one, which tells the host where
    // its next ids may begin. Properties has offset 6, so it is 7, for files too although their
    // menu leaves Explore out.
    EXPECT_EQ(hr, MAKE_HRESULT(SEVERITY_SUCCESS, 0, 7)) << c.what;
    EXPECT_EQ(MenuLines(hmenu), c.expected) << c.what;
    // The command ids are the first id plus the fixed offsets.
    EXPECT_EQ(GetMenuItemID(hmenu, 0), 100u) << c.what;
    // Properties is 100 + 6 even in a file's menu, where only six entries carry a command.
    // Numbering the entries as they are added would give 105.
    EXPECT_EQ(GetMenuItemID(hmenu, GetMenuItemCount(hmenu) - 1), 106u) << c.what;
    DestroyMenu(hmenu);
  }
}

TEST_F(MemberCommandsTest, MenuGoesAfterItemsAlreadyThere) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"a.txt"}, menu), S_OK);
  HMENU hmenu = CreatePopupMenu();
  // The host's ids 1 and 2 lie outside the range 10 to 20 handed to the menu, so the two sets
  // cannot collide.
  AppendMenuA(hmenu, MF_STRING, 1, "First");
  AppendMenuA(hmenu, MF_STRING, 2, "Last");
  menu->QueryContextMenu(hmenu, 1, 10, 20, CMF_NORMAL);
  std::vector<std::string> lines = MenuLines(hmenu);
  // Ten lines of a file's menu, separators included, between the host's two entries.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.front(), "First");
  EXPECT_EQ(lines[1], "Open *");
  EXPECT_EQ(lines.back(), "Last");
  DestroyMenu(hmenu);
}

TEST_F(MemberCommandsTest, HelpTextsVerbNamesAndInterfaces) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"a.txt"}, menu), S_OK);
  const char *kHelp[] = {"Open",
                         "Explore",
                         "Copies the selected items to the clipboard.  Use Paste to put them in the new location.",
                         "Extracts the selected items to a path you specify.",
                         "Scans the selected items for viruses",
                         "Deletes the selected items from the archive.",
                         "Displays the properties of the selected item in the archive."};
  // GetCommandString takes offsets, not command ids, and works here without a menu having been
  // built. Offset 1 has its help text even though a file's menu does not show Explore.
  for (UINT offset = 0; offset < 7; offset++) {
    char text[256] = "x";
    EXPECT_EQ(menu->GetCommandString(offset, GCS_HELPTEXTA, nullptr, text, sizeof(text)), S_OK);
    EXPECT_STREQ(text, kHelp[offset]) << offset;
  }
  // Five bytes hold four characters and the zero, so "Scans the selected items for viruses" is cut
  // to "Scan" and still reported as a success.
  char small[5] = "....";
  EXPECT_EQ(menu->GetCommandString(4, GCS_HELPTEXTA, nullptr, small, sizeof(small)), S_OK);
  EXPECT_STREQ(small, "Scan");
  char none[16] = "x";
  // An offset past the last item succeeds with an empty text; the "x" put in beforehand shows that
  // the buffer is really cleared.
  EXPECT_EQ(menu->GetCommandString(7, GCS_HELPTEXTA, nullptr, none, sizeof(none)), S_OK);
  EXPECT_STREQ(none, "");
  char verb[16];
  // Asking for a verb name fails with E_FAIL, although delete can be invoked by name. The request
  // types not handled get E_INVALIDARG instead.
  EXPECT_EQ(menu->GetCommandString(5, GCS_VERBA, nullptr, verb, sizeof(verb)), E_FAIL);
  EXPECT_EQ(menu->GetCommandString(5, GCS_VALIDATEA, nullptr, verb, sizeof(verb)), E_INVALIDARG);
  EXPECT_EQ(menu->GetCommandString(5, GCS_HELPTEXTW, nullptr, verb, sizeof(verb)), E_INVALIDARG);

  Ref<IShellFolder> notAFolder;
  // A pointer that is not null going in shows that the failing call sets it to null, as COM
  // requires of QueryInterface.
  void *pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(menu->QueryInterface(IID_IShellFolder, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
  Ref<IUnknown> unknown;
  EXPECT_EQ(menu->QueryInterface(IID_IUnknown, unknown.outVoid()), S_OK);
  // menu and unknown each hold one reference to the same object, so AddRef makes three and Release
  // goes back to two. A separate object behind IUnknown would give other numbers.
  EXPECT_EQ(menu->AddRef(), 3u);
  EXPECT_EQ(menu->Release(), 2u);

  // No selection: no menu.
  pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(root->GetUIObjectOf(nullptr, 0, nullptr, IID_IContextMenu, nullptr, &pv), E_NOTIMPL);
  EXPECT_EQ(pv, nullptr);
}

TEST_F(MemberCommandsTest, UnknownVerbsAndOffsetsDoNothing) {
  std::string archive = TreeArchive();
  std::string before = ReadWholeFile(archive);
  Ref<IShellFolder> root;
  Open(archive, root);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"a.txt"}, menu), S_OK);
  EXPECT_EQ(InvokeVerb(menu.get(), "cut"), E_INVALIDARG);
  // Open has a menu entry but no name that InvokeCommand accepts; it can only be reached by its
  // offset.
  EXPECT_EQ(InvokeVerb(menu.get(), "open"), E_INVALIDARG);
  // The first offset past Properties. Unknown numbers fail with E_FAIL, unknown names with
  // E_INVALIDARG.
  EXPECT_EQ(Invoke(menu.get(), 7), E_FAIL);
  EXPECT_EQ(Invoke(menu.get(), 0xFFFF), E_FAIL);
  EXPECT_EQ(ReadWholeFile(archive), before);
  // An empty transcript shows that nothing was asked or reported on the way.
  EXPECT_TRUE(desk_.Transcript().empty()) << desk_.TranscriptText();
}

TEST_F(MemberCommandsTest, CopyPutsTheSelectionsDataObjectOnTheClipboard) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  // Registered formats are known by name; registering the same name again returns the same id,
  // which is how this test and the module agree on it.
  const CLIPFORMAT cfIDList = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("Shell IDList Array"));
  const CLIPFORMAT cfDescriptor = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("FileGroupDescriptor"));
  struct Case {
    const char *what;
    bool byVerb;
  } cases[] = {{"the Copy item", false}, {"the verb", true}};
  for (const Case &c : cases) {
    // Emptied for each case, so that the second cannot pass on the data the first one left.
    OleSetClipboard(nullptr);
    Ref<IContextMenu> menu;
    ASSERT_EQ(MenuFor(root.get(), {"docs", "b.txt"}, menu), S_OK);
    // The upper-case name shows that verbs are compared without regard to case.
    EXPECT_EQ(c.byVerb ? InvokeVerb(menu.get(), "COPY") : Invoke(menu.get(), 2), S_OK) << c.what;
    menu.Reset();  // the clipboard keeps the data object alive
    Ref<IDataObject> data;
    ASSERT_EQ(OleGetClipboard(data.out()), S_OK) << c.what;
    ASSERT_TRUE(data);
    FORMATETC fe = {cfDescriptor, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&fe), S_OK) << c.what;
    fe.cfFormat = cfIDList;
    STGMEDIUM medium;
    memset(&medium, 0, sizeof(medium));
    ASSERT_EQ(data->GetData(&fe, &medium), S_OK) << c.what;
    const UINT *block = static_cast<const UINT *>(GlobalLock(medium.hGlobal));
    ASSERT_NE(block, nullptr);
    // The block starts with the count of items, which does not include the parent folder stored
    // along with them, so docs and b.txt give 2.
    EXPECT_EQ(block[0], 2u) << c.what << ": the two selected items";
    // The memory belongs to the medium, so it is unlocked before ReleaseStgMedium frees it.
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
  }
}

TEST_F(MemberCommandsTest, PropertiesShowTheFirstItemsSheet) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  Ref<IContextMenu> menu;
  // b.txt is named first on purpose: the sheet has to follow the order of the selection, not that
  // of the archive.
  ASSERT_EQ(MenuFor(root.get(), {"b.txt", "a.txt"}, menu), S_OK);
  // One menu object serves both rounds, first by name and then by offset, so a command must leave
  // it usable for the next.
  for (int round = 0; round < 2; round++) {
    desk_.ExpectDialog("ZIP Item Properties")
        .Do([](bsplatform::DeskWindow &w) {
          EXPECT_TRUE(w.IsPropertySheet());
          EXPECT_NE(w.Form().find("b.txt"), std::string::npos) << w.Form();
          EXPECT_EQ(w.Form().find("a.txt"), std::string::npos) << "the first item only";
        })
        .Click(IDOK);
    EXPECT_EQ(round == 0 ? InvokeVerb(menu.get(), "Properties") : Invoke(menu.get(), 6), S_OK);
  }
}

// ---- opening folders and members ----

TEST_F(MemberCommandsTest, OpenOrExploreOnAFolderOpensThatLevelInAWindowOfItsOwn) {
  // The new window reaches docs through its full item identifier list, which the shell resolves by
  // way of the registry and not through the module this test loaded.
  RegisterHandler();
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  for (UINT offset : {0u, 1u}) {
    // Without this the window from offset 0 would still be open and the count for offset 1 would
    // be 2.
    bsplatform::CloseFolderWindows();
    Ref<IContextMenu> menu;
    ASSERT_EQ(MenuFor(root.get(), {"docs", "a.txt"}, menu), S_OK);
    EXPECT_EQ(Invoke(menu.get(), offset), S_OK) << offset;
    ASSERT_EQ(bsplatform::FolderWindowCount(), 1u) << offset << ": the first item only";
    Ref<IShellView> view(bsplatform::FolderWindowView(0));
    bsplatform::ShellViewRows rows;
    ASSERT_TRUE(bsplatform::ReadShellViewRows(view.get(), rows));
    std::vector<std::string> names;
    for (const auto &row : rows.rows) names.push_back(row.at(0));
    // Only the level of docs is listed, the folder ahead of the file; deep.txt, one level further
    // down, does not appear.
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "read me.txt"})) << offset;
  }
}

// ---- opening members ----

class OpenMemberTest : public MemberCommandsTest {
 protected:
  void SetUp() override {
    MemberCommandsTest::SetUp();
    scratch_ = NewDirectory("open");
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char *value = getenv(name);
      // An empty optional records that the variable was not set, so TearDown can unset it again
      // where an empty string would leave it defined.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Associations are now looked up in the scratch folder, so the ones of the person running the
    // tests have no say in which program opens a member. This has to happen before a member is
    // opened.
    setenv("XDG_DATA_HOME", (scratch_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    for (auto &[name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    MemberCommandsTest::TearDown();
  }
  std::string scratch_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(OpenMemberTest, MemberReachesItsTypesDesktopEntryAsOneArgumentBelowTheWorkingDirectory) {
  std::string out = scratch_ + "/opened.txt";
  std::string program = RecordingProgram(scratch_ + "/viewer.sh", out);
  // %f stands for a single file, which the program must receive as one argument even when the path
  // holds a blank.
  WriteFile(scratch_ + "/data/applications/bstest-viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=" + program + " %f\n");
  // Ties text/plain, the type of a .txt member, to the entry just written.
  WriteFile(scratch_ + "/config/mimeapps.list", "[Default Applications]\ntext/plain=bstest-viewer.desktop\n");

  Ref<IShellFolder> root, docs;
  Open(TreeArchive(), root);
  ASSERT_EQ(BindByName(root.get(), "docs", docs), S_OK);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(docs.get(), {"read me.txt"}, menu), S_OK);
  // Open does not wait for the program it starts, hence the wait for its output on the next line.
  EXPECT_EQ(Invoke(menu.get(), 0), S_OK);
  ASSERT_TRUE(WaitForFile(out)) << "the desktop entry's program did not run";
  std::vector<std::string> lines = SplitLines(ReadWholeFile(out));
  // The working directory and one argument. Had the blank in "read me.txt" split the path, there
  // would be three lines.
  ASSERT_EQ(lines.size(), 2u) << ReadWholeFile(out);
  const std::string target = lines[1];
  // TEMP/bundlescope-UID/TD_nnnn.DIR/docs/read me.txt: the folder's working directory (in
  // the user's own folder below TMPDIR), the member's path.
  std::string temp = getenv("TMPDIR");
  // A match by rfind at position 0 means that the text starts with this prefix.
  EXPECT_EQ(target.rfind(temp + "/bundlescope-" + std::to_string(geteuid()) + "/TD_", 0), 0u) << target;
  EXPECT_NE(target.find(".DIR/docs/read me.txt"), std::string::npos) << target;
  // The extracted copy has to outlast the command, since the program may still be reading it after
  // Invoke returns.
  EXPECT_EQ(ReadWholeFile(target), "read me");
  EXPECT_TRUE(desk_.Transcript().empty()) << desk_.TranscriptText();

  // Explore on a file does the same.
  bstest::RunShell("rm -f " + ShellQuote(out));
  // The first output had to be removed before this, or the wait below would find the old file and
  // end at once.
  EXPECT_EQ(Invoke(menu.get(), 1), S_OK);
  ASSERT_TRUE(WaitForFile(out));
  // The same path as before: the folder keeps one working directory for as long as it lives and
  // does not make a new one for each opening.
  EXPECT_EQ(SplitLines(ReadWholeFile(out)).back(), target);
}

TEST_F(OpenMemberTest, WithoutAnAssociationTheDefaultViewerGetsTheQuotedPath) {
  std::string out = scratch_ + "/viewed.txt";
  std::string viewer = RecordingProgram(scratch_ + "/default viewer", out);
  // Stored before Open loads the module. The viewer's name holds a blank as well, so both the
  // program and its argument need correct quoting.
  SetSetting("m_szViewer", Win32Path(viewer));
  Ref<IShellFolder> root;
  // The scratch folder names no program for this extension, which leaves the default viewer as the
  // one to run.
  Open(MakeZip("odd.zip", {{"odd dir/data file.bsq9z", "payload"}}), root);
  Ref<IShellFolder> dir;
  ASSERT_EQ(BindByName(root.get(), "odd dir", dir), S_OK);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(dir.get(), {"data file.bsq9z"}, menu), S_OK);
  EXPECT_EQ(Invoke(menu.get(), 0), S_OK);
  ASSERT_TRUE(WaitForFile(out)) << "the default viewer did not run";
  std::vector<std::string> lines = SplitLines(ReadWholeFile(out));
  ASSERT_EQ(lines.size(), 2u) << "one argument: " << ReadWholeFile(out);
  EXPECT_NE(lines[1].find(".DIR/odd dir/data file.bsq9z"), std::string::npos) << lines[1];
  EXPECT_EQ(ReadWholeFile(lines[1]), "payload");
}

TEST_F(OpenMemberTest, NoViewerOrAViewerThatCannotStartIsTold) {
  struct Case {
    const char *what;
    DWORD noViewer;
    std::string viewer;
    // The transcript writes a line break as a backslash and an n, so the first case's text holds
    // those two characters and not a real break.
    const char *text;
  } cases[] = {
      {"viewer switched off", 1, "", "you\\nhave selected \"No Default Viewer\""},
      {"viewer missing", 0, "C:\\no\\such\\viewer-program", "unable to start your default viewer"},
  };
  for (const Case &c : cases) {
    // Unloaded so that Open loads it again and it reads this case's options; otherwise the second
    // case would still run with the first one's.
    module_.reset();
    SetSetting("m_fNoViewer", c.noViewer);
    if (!c.viewer.empty()) SetSetting("m_szViewer", c.viewer);
    Ref<IShellFolder> root;
    Open(MakeZip("unknown.zip", {{"x.bsq9z", "x"}}), root);
    Ref<IContextMenu> menu;
    ASSERT_EQ(MenuFor(root.get(), {"x.bsq9z"}, menu), S_OK);
    desk_.ExpectMessageBox("Cannot Run File", IDOK);
    // The message box is the whole report: the command returns S_OK although nothing was started.
    EXPECT_EQ(Invoke(menu.get(), 0), S_OK) << c.what;
    EXPECT_TRUE(desk_.Saw(c.text)) << c.what << "\n" << desk_.TranscriptText();
    // Both objects belong to the module, so they are let go before the next round unloads it.
    menu.Reset();
    root.Reset();
  }
}

// A member whose path is too long for the working directory is not opened, and the person
// is told which one (the extraction's refusal), not left with nothing happening.
TEST_F(OpenMemberTest, AMemberTooLongForTheWorkingDirectoryIsNamed) {
  // 239 characters are within what a file system takes for one name, so zip can store it. With
  // "d/" it is 241, and the working directory's own part, such as /bundlescope-0/TD_0001.DIR/,
  // adds at least 27, which is more than MAX_PATH.
  std::string name = std::string(235, 'x') + ".txt";
  Ref<IShellFolder> root, dir;
  Open(MakeZip("long.zip", {{"d/" + name, "hello"}}), root);
  ASSERT_EQ(BindByName(root.get(), "d", dir), S_OK);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(dir.get(), {name}, menu), S_OK);
  desk_.ExpectMessageBox("BundleScope", IDOK);
  EXPECT_EQ(Invoke(menu.get(), 0), S_OK);
  EXPECT_TRUE(desk_.Saw("its path is too long or too deep")) << desk_.TranscriptText();
}

// ---- the virus scan ----

TEST_F(MemberCommandsTest, ScannerGetsTheSelectionsDirectoryAndIsWaitedFor) {
  std::string scratch = NewDirectory("scan");
  std::string out = scratch + "/scanned.txt";
  // A blank in the program's path and in the directory's: each stays one argument.
  std::string scanner = RecordingProgram(scratch + "/scan tools/fake scanner", out, 1);
  // Both scanner options are written before Open, as the module reads them when it is loaded.
  SetSetting("m_szVScan", Win32Path(scanner));
  SetSetting("m_szVScanOpt", "--mode deep -x");
  std::string savedTemp = getenv("TMPDIR");
  std::string temp = scratch + "/temp dir";
  bstest::RunShell("mkdir -p " + ShellQuote(temp));
  // TMPDIR is changed only while the folder is opened and the menu is made. The scan further down
  // still runs below temp, so the working directory is settled by then.
  setenv("TMPDIR", temp.c_str(), 1);
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  Ref<IContextMenu> menu;
  HRESULT hrMenu = MenuFor(root.get(), {"docs", "a.txt"}, menu);
  // Restored ahead of the assertion, which could leave the test and pass the changed TMPDIR on to
  // the following ones.
  setenv("TMPDIR", savedTemp.c_str(), 1);
  ASSERT_EQ(hrMenu, S_OK);
  // The scanner sleeps for a second before it writes. A command that did not wait would come back
  // with no output there, so the file is tested once and not waited for.
  EXPECT_EQ(Invoke(menu.get(), 4), S_OK);
  // The command returned after the scanner ended: its output is complete.
  ASSERT_EQ(access(out.c_str(), F_OK), 0) << "the scan returned before the scanner ended";
  std::vector<std::string> lines = SplitLines(ReadWholeFile(out));
  // The working directory, the three words of the options, and the directory as one last argument
  // in spite of its blank.
  ASSERT_EQ(lines.size(), 5u) << ReadWholeFile(out);
  EXPECT_EQ(lines[1], "--mode");
  EXPECT_EQ(lines[2], "deep");
  EXPECT_EQ(lines[3], "-x");
  // pwd prints no final slash while the argument ends in one, so the slash is added before
  // comparing.
  EXPECT_EQ(lines[4], lines[0] + "/") << "the directory given is the working directory";
  EXPECT_EQ(lines[0].rfind(temp + "/bundlescope-" + std::to_string(geteuid()) + "/TD_", 0), 0u) << lines[0];
  // The selection is extracted there, folders with their contents.
  EXPECT_EQ(ReadWholeFile(lines[0] + "/docs/sub/deep.txt"), "deep");
  EXPECT_EQ(ReadWholeFile(lines[0] + "/a.txt"), "alpha");
  EXPECT_EQ(access((lines[0] + "/b.txt").c_str(), F_OK), -1) << "only the selection";
}

TEST_F(MemberCommandsTest, ScannerThatCannotStartIsTold) {
  SetSetting("m_szVScan", "C:\\no\\such\\scanner");
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"a.txt"}, menu), S_OK);
  desk_.ExpectMessageBox("BundleScope Error", IDOK);
  // Unlike a viewer that cannot start, which ends in S_OK, a scanner that cannot start makes the
  // command fail, so that no one takes the members for scanned.
  EXPECT_EQ(Invoke(menu.get(), 4), E_FAIL);
  EXPECT_TRUE(desk_.Saw("unable to start your virus scanner")) << desk_.TranscriptText();
}

TEST_F(MemberCommandsTest, ClamAvFindsTheTestSignatureInTheOneMatchingMember) {
  std::string clamscan;
  for (const char *candidate : {"/usr/bin/clamscan", "/usr/local/bin/clamscan"})
    if (access(candidate, X_OK) == 0) clamscan = candidate;
  ASSERT_FALSE(clamscan.empty()) << "ClamAV's clamscan is needed (scripts/install-deps.sh installs it)";
  std::string scratch = NewDirectory("clam");
  // A signature of our own for a harmless text: the scanner uses only this database.
  const std::string marker = "BUNDLESCOPE-HARMLESS-TEST-SIGNATURE-7f3a";
  std::string hex;
  // The signature's body is written as hex pairs, so "BU" becomes "4255". The unsigned char keeps
  // values above 7f from being widened with their sign to more than two digits.
  for (unsigned char c : marker) {
    char two[3];
    snprintf(two, sizeof(two), "%02x", c);
    hex += two;
  }
  WriteFile(scratch + "/test.ndb", "BundleScope.Test.Signature:0:*:" + hex + "\n");
  SetSetting("m_szVScan", Win32Path(clamscan));
  // The options go into the command line as they stand, so the scratch path must not hold a blank.
  // The -r makes the scanner descend into the folders of the extracted selection.
  SetSetting("m_szVScanOpt", "-d " + scratch + "/test.ndb -r");
  Ref<IShellFolder> root;
  Open(MakeZip("scanme.zip", {{"clean.txt", "nothing to see"}, {"inner/bad.txt", "some text " + marker + " end"}}),
       root);
  Ref<IContextMenu> menu;
  // The match lies inside the selected folder, so it is found only if inner is extracted with its
  // contents.
  ASSERT_EQ(MenuFor(root.get(), {"clean.txt", "inner"}, menu), S_OK);
  EXPECT_EQ(Invoke(menu.get(), 4), S_OK) << "a virus found is the scanner's report, not our failure";
  // What the scanner wrote on its console reached the desk, line by line.
  std::string found, clean, summary;
  for (const std::string &line : desk_.Transcript()) {
    if (line.find("inner/bad.txt: ") != std::string::npos) found = line;
    if (line.find("clean.txt: ") != std::string::npos) clean = line;
    if (line.find("Infected files: ") != std::string::npos) summary = line;
  }
  EXPECT_EQ(found.rfind("console: ", 0), 0u) << desk_.TranscriptText();
  // ClamAV itself adds UNOFFICIAL to names from a database that is not its own.
  EXPECT_NE(found.find("inner/bad.txt: BundleScope.Test.Signature.UNOFFICIAL FOUND"), std::string::npos) << found;
  EXPECT_NE(clean.find("clean.txt: OK"), std::string::npos) << desk_.TranscriptText();
  EXPECT_EQ(summary, "console: Infected files: 1") << desk_.TranscriptText();
}

// ---- deleting ----

TEST_F(MemberCommandsTest, DeleteAnsweredNoChangesNothing) {
  std::string archive = TreeArchive();
  // The whole file is compared afterwards, so even rewriting the archive with the same members
  // would be noticed if a byte differed.
  std::string before = ReadWholeFile(archive);
  Ref<IShellFolder> root;
  Open(archive, root);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"a.txt", "docs"}, menu), S_OK);
  int notifications = 0;
  ULONG watch = bsplatform::WatchShellChanges(nullptr, SHCNE_UPDATEITEM,
                                              [&](LONG, LPCITEMIDLIST, LPCITEMIDLIST) { notifications++; });
  desk_.ExpectMessageBox("Confirm Delete", IDNO);
  // S_FALSE tells a refusal by the person apart from a failure. The mixed case shows again that
  // verb names ignore case.
  EXPECT_EQ(InvokeVerb(menu.get(), "DeLeTe"), S_FALSE);
  // The callback holds a reference to the local counter, so the watch has to end before the test
  // does.
  bsplatform::StopWatchingShellChanges(watch);
  EXPECT_TRUE(desk_.Saw("This operation cannot be undone.  Are you sure you want to proceed?"));
  EXPECT_EQ(ReadWholeFile(archive), before);
  EXPECT_EQ(notifications, 0);
}

TEST_F(MemberCommandsTest, DeleteRemovesEachItemWithItsCounterAndNotifies) {
  std::string archive = TreeArchive();
  Ref<IShellFolder> root;
  Open(archive, root);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"a.txt", "docs", "c.txt"}, menu), S_OK);
  int notifications = 0;
  ULONG watch = bsplatform::WatchShellChanges(nullptr, SHCNE_UPDATEITEM,
                                              [&](LONG, LPCITEMIDLIST, LPCITEMIDLIST) { notifications++; });
  desk_.ExpectMessageBox("Confirm Delete", IDYES);
  std::vector<std::string> names;
  std::vector<int> bars;
  for (const char *counter : {"1  Of  3", "2  Of  3", "3  Of  3"}) {
    // Captured by value in the condition below, which runs only during Invoke, when the loop and
    // this string are gone. names and bars outlive the call and can be captured by reference.
    std::string text = counter;
    desk_.ExpectModeless(IDD_PROGRESS)
        .When([text](bsplatform::DeskWindow &w) {
          // The progress box may exist before its counter is filled in, so the condition waits for
          // the exact text and also allows for a control that is not found.
          auto all = w.Control(IDC_PROGRESS_ALLTEXT);
          return all && all->text == text;
        })
        .Do([&](bsplatform::DeskWindow &w) {
          names.push_back(w.Control(IDC_PROGRESS_FILETEXT)->text);
          bars.push_back(w.Control(IDC_PROGRESS_ALLBAR)->pos);
          EXPECT_EQ(w.Title(), "Deleting From Archive...");
        });
  }
  EXPECT_EQ(Invoke(menu.get(), 5), S_OK);
  bsplatform::StopWatchingShellChanges(watch);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "docs", "c.txt"}));
  // The bar already counts the item being deleted, in whole percent: 1 of 3 is 33, 2 of 3 is 66
  // and 3 of 3 is 100.
  EXPECT_EQ(bars, (std::vector<int>{33, 66, 100}));
  // One notification for the whole command, not one for each item.
  EXPECT_EQ(notifications, 1);
  // Deleting docs takes along everything below it, so of the seven entries only b.txt is left.
  EXPECT_EQ(ArchiveNames(archive), (std::set<std::string>{"b.txt"}));
  EXPECT_EQ(bstest::RunShell("unzip -tq " + ShellQuote(archive) + " >/dev/null"), 0);
}

TEST_F(MemberCommandsTest, AbortStopsAfterTheItemBeingDeleted) {
  std::string archive = MakeZip("five.zip", {{"1.txt", "1"}, {"2.txt", "2"}, {"3.txt", "3"}, {"4.txt", "4"},
                                             {"5.txt", "5"}});
  Ref<IShellFolder> root;
  Open(archive, root);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}, menu), S_OK);
  int notifications = 0;
  ULONG watch = bsplatform::WatchShellChanges(nullptr, SHCNE_UPDATEITEM,
                                              [&](LONG, LPCITEMIDLIST, LPCITEMIDLIST) { notifications++; });
  desk_.ExpectMessageBox("Confirm Delete", IDYES);
  desk_.ExpectModeless(IDD_PROGRESS)
      .When([](bsplatform::DeskWindow &w) {
        auto all = w.Control(IDC_PROGRESS_ALLTEXT);
        // Abort is pressed while the second item is under way. That item is still finished, and
        // the stop takes effect before the third.
        return all && all->text == "2  Of  5";
      })
      .Click(IDC_PROGRESS_ABORT);
  // Stopping by choice is not a failure, so the command returns S_OK and still notifies for the
  // two items that are gone.
  EXPECT_EQ(Invoke(menu.get(), 5), S_OK);
  bsplatform::StopWatchingShellChanges(watch);
  EXPECT_EQ(ArchiveNames(archive), (std::set<std::string>{"3.txt", "4.txt", "5.txt"}));
  EXPECT_EQ(notifications, 1);
}

TEST_F(MemberCommandsTest, FailedDeleteStopsReturnsItsFailureAndNotifies) {
  std::string archive = MakeZip("three.zip", {{"1.txt", "1"}, {"2.txt", "2"}, {"3.txt", "3"}});
  Ref<IShellFolder> root;
  Open(archive, root);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"1.txt", "2.txt", "3.txt"}, menu), S_OK);
  // The second member goes behind the folder's back: its delete finds nothing.
  ASSERT_EQ(bstest::RunShell("zip -q -d " + ShellQuote(archive) + " 2.txt"), 0);
  // The folder has listed the archive already, so its items still include 2.txt, which the archive
  // no longer holds.
  int notifications = 0;
  ULONG watch = bsplatform::WatchShellChanges(nullptr, SHCNE_UPDATEITEM,
                                              [&](LONG, LPCITEMIDLIST, LPCITEMIDLIST) { notifications++; });
  desk_.ExpectMessageBox("Confirm Delete", IDYES);
  desk_.ExpectMessageBox("No member of", IDOK);  // the library's own report of the failure
  // 1.txt is deleted, 2.txt fails and ends the loop, and 3.txt is not tried. The failure is
  // returned although part of the work was done.
  EXPECT_EQ(Invoke(menu.get(), 5), E_FAIL);
  bsplatform::StopWatchingShellChanges(watch);
  EXPECT_EQ(ArchiveNames(archive), (std::set<std::string>{"3.txt"})) << "the item after the failure stays";
  // The archive has changed because 1.txt is gone, so windows showing it must be told even though
  // the command failed.
  EXPECT_EQ(notifications, 1);
}

// ---- extract to a path ----

TEST_F(MemberCommandsTest, DestinationDialogRemembersItsSettingsAndDuplicatesAreRenamed) {
  std::string dest = NewDirectory("dest");
  Ref<IShellFolder> root, docs;
  Open(TreeArchive(), root);
  // The selection is made inside docs, so the copied paths are relative to that level and no docs
  // folder may appear in the destination.
  ASSERT_EQ(BindByName(root.get(), "docs", docs), S_OK);

  // First use: nothing remembered.
  desk_.ExpectDialog(IDD_DESTINATION)
      .Do([](bsplatform::DeskWindow &w) {
        EXPECT_EQ(w.Title(), "Select a Destination Path");
        EXPECT_EQ(w.Control(IDC_DEST_PATH)->text, "");
        EXPECT_EQ(w.Control(IDC_DEST_CONFIRMOVERWRITE)->check, BST_UNCHECKED);
        EXPECT_EQ(w.Control(IDC_DEST_RENAME)->check, BST_UNCHECKED);
        // The path takes as much as the request keeps: a longer one would be cut silently
        // when read back, to a path that may well exist.
        EXPECT_EQ(SendDlgItemMessageA(w.hwnd(), IDC_DEST_PATH, EM_GETLIMITTEXT, 0, 0), MAX_PATH - 1);
      })
      .Type(IDC_DEST_PATH, dest)
      .Check(IDC_DEST_RENAME)
      .Click(IDOK);
  {
    // The inner block releases this menu before the second use, which therefore gets its values
    // from what was remembered and not from the menu object.
    Ref<IContextMenu> menu;
    ASSERT_EQ(MenuFor(docs.get(), {"read me.txt", "sub"}, menu), S_OK);
    EXPECT_EQ(Invoke(menu.get(), 3), S_OK);
  }
  // Members of docs/ arrive as themselves, the selected folder with its contents.
  EXPECT_EQ(ReadWholeFile(dest + "/read me.txt"), "read me");
  EXPECT_EQ(ReadWholeFile(dest + "/sub/deep.txt"), "deep");
  EXPECT_EQ(access((dest + "/docs").c_str(), F_OK), -1);
  EXPECT_EQ(GetSetting("m_szDestDir"), dest) << "as typed";
  EXPECT_EQ(GetSetting("m_fRenameOnCollision"), "1");
  // A box left empty is stored as "0", which differs from the "(none)" of an option that was not
  // written.
  EXPECT_EQ(GetSetting("m_fConfirmOverwrite"), "0");

  // Second use: the dialog shows what was chosen; the copies whose names are taken are
  // renamed and the existing files stay.
  WriteFile(dest + "/read me.txt", "changed since");
  desk_.ExpectDialog(IDD_DESTINATION)
      .Do([&](bsplatform::DeskWindow &w) {
        EXPECT_EQ(w.Control(IDC_DEST_PATH)->text, dest);
        EXPECT_EQ(w.Control(IDC_DEST_RENAME)->check, BST_CHECKED);
      })
      .Click(IDOK);
  {
    Ref<IContextMenu> menu;
    ASSERT_EQ(MenuFor(docs.get(), {"read me.txt"}, menu), S_OK);
    EXPECT_EQ(Invoke(menu.get(), 3), S_OK);
  }
  // The changed file keeps its new content, and the member arrives beside it under a name that
  // starts with "Copy of".
  EXPECT_EQ(ReadWholeFile(dest + "/read me.txt"), "changed since");
  EXPECT_EQ(ReadWholeFile(dest + "/Copy of read me.txt"), "read me");
}

TEST_F(MemberCommandsTest, BrowseFillsTheDestinationOnlyWhenAFolderIsChosen) {
  std::string dest = NewDirectory("browsed");
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  const int kBrowseEdit = 0x3744, kBrowseTitle = 0x3742;
  desk_.ExpectDialog(IDD_DESTINATION)
      .Type(IDC_DEST_PATH, "typed")
      .Click(IDC_DEST_BROWSE)
      .Do([](bsplatform::DeskWindow &w) { EXPECT_EQ(w.Control(IDC_DEST_PATH)->text, "typed"); })
      .Click(IDC_DEST_BROWSE)
      .Do([&](bsplatform::DeskWindow &w) { EXPECT_EQ(w.Control(IDC_DEST_PATH)->text, Win32Path(dest)); })
      .Click(IDOK);
  // The two folder dialogs are answered in the order queued here, within the script of the outer
  // one: the first Browse is cancelled and must leave "typed" alone, the second puts its choice in
  // place of it.
  desk_.ExpectDialog("Browse for Folder").Click(IDCANCEL);
  desk_.ExpectDialog("Browse for Folder")
      .Do([](bsplatform::DeskWindow &w) {
        EXPECT_EQ(w.Control(kBrowseTitle)->text, "Select a destitnation to extract to.");
      })
      .Type(kBrowseEdit, Win32Path(dest))
      .Click(IDOK);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"a.txt"}, menu), S_OK);
  EXPECT_EQ(Invoke(menu.get(), 3), S_OK);
  EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), "alpha");
}

TEST_F(MemberCommandsTest, DestinationWithSlashesOverwritesWithoutAskingByDefault) {
  std::string dest = NewDirectory("dest");
  WriteFile(dest + "/a.txt", "old");
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  std::string typed = Win32Path(dest);
  // Turns a path such as C:\tmp\dest into C:/tmp/dest, which the copy has to accept as the same
  // folder.
  for (char &c : typed)
    if (c == '\\') c = '/';
  desk_.ExpectDialog(IDD_DESTINATION).Type(IDC_DEST_PATH, typed).Click(IDOK);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"a.txt"}, menu), S_OK);
  EXPECT_EQ(Invoke(menu.get(), 3), S_OK);
  // With neither box ticked the existing file is replaced without a question and without a renamed
  // copy.
  EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), "alpha");
}

TEST_F(MemberCommandsTest, DestinationThatDoesNotExistOrCancelCopiesNothing) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  // The folder below the private root is not created here, so the path is well formed but leads
  // nowhere.
  std::string missing = Win32Path(PrivateRoot() + "/no such dir");
  desk_.ExpectDialog(IDD_DESTINATION).Type(IDC_DEST_PATH, missing).Check(IDC_DEST_CONFIRMOVERWRITE).Click(IDOK);
  desk_.ExpectMessageBox("Invalid Path", IDOK);
  Ref<IContextMenu> menu;
  ASSERT_EQ(MenuFor(root.get(), {"a.txt"}, menu), S_OK);
  EXPECT_EQ(Invoke(menu.get(), 3), E_INVALIDARG);
  EXPECT_TRUE(desk_.Saw("The path " + missing + " does not exist.")) << desk_.TranscriptText();
  // Settings are kept only once the destination has been accepted: the path and the ticked box
  // were both entered, and neither was stored.
  EXPECT_EQ(GetSetting("m_szDestDir"), "(none)");
  EXPECT_EQ(GetSetting("m_fConfirmOverwrite"), "(none)");

  desk_.ExpectDialog(IDD_DESTINATION).Click(IDCANCEL);
  // Cancel gives S_FALSE, as a declined delete does, and the same menu is still usable after the
  // refused path.
  EXPECT_EQ(Invoke(menu.get(), 3), S_FALSE);
  EXPECT_EQ(GetSetting("m_szDestDir"), "(none)");
}

}  // namespace
}  // namespace bstest
