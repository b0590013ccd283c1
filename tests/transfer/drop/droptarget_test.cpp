// The archive folder's drop target, fed drags the way the platform's drag and drop feeds
// it (DragEnter, DragOver, Drop) with data objects built by the test, and the adding of
// dropped files behind it, against archives made by Info-ZIP zip and read back by unzip.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/itemid.h"
#include "archive/shellext.h"
#include "bsplatform/comref.h"
#include "bsplatform/convert.h"
#include "bsplatform/desk.h"
#include "bsplatform/shell.h"
#include "common/globals.h"
#include "resources/resource.h"
#include "tests/support/shell.h"
#include "tests/support/testdataobject.h"
#include "transfer/addfiles.h"
#include "transfer/droptarget.h"

namespace bstest {

// Root directory for the scratch folders of NewFolder, defined in another source of the test
// program. NewFolder puts a slash after it, so it is used without a trailing one.
std::string PartsRoot();

namespace {

using bsplatform::Ref;

// The parent directories are made with mkdir -p first, because an ofstream does not create them.
// The path must hold a slash: without one, rfind gives npos and the whole path would become a
// directory. The temporary stream closes at the end of its statement, so the content is on disk
// when the function returns.
void WriteFile(const std::string &path, const std::string &content) {
  RunShell("mkdir -p " + ShellQuote(path.substr(0, path.rfind('/'))));
  std::ofstream(path, std::ios::binary) << content;
}
// The counter is shared by all calls in the process, so two folders asked for under one name stay
// apart, for example list-7 and list-9. The counter starts again in a new run, so rm -rf clears
// what an earlier run left under the same number.
std::string NewFolder(const std::string &name) {
  static int counter = 0;
  std::string dir = PartsRoot() + "/" + name + "-" + std::to_string(++counter);
  RunShell("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
  return dir;
}
std::string Win32(const std::string &posix) { return bsplatform::PosixToWin32Path(posix); }

// Packs the given files, pairs of relative path and content, into name.zip and returns its POSIX
// path. The archive goes into a folder of its own so that zip does not find it among the files it
// packs.
std::string MakeZip(const std::string &name, const std::vector<std::pair<std::string, std::string>> &files) {
  std::string src = NewFolder(name + "-src");
  for (const auto &f : files) WriteFile(src + "/" + f.first, f.second);
  std::string archive = NewFolder(name + "-zip") + "/" + name + ".zip";
  // zip runs inside the source folder so that member names are relative, and -r also records the
  // directories ("a/", "a/b/"), which the expected member lists include. The 2001 date makes every
  // file a test writes later newer than its member, which Freshen and Update need. The shell
  // splits the output of find at white space, so file names given here must have none.
  EXPECT_EQ(RunShell("cd " + ShellQuote(src) + " && touch -d 2001-01-01 $(find . -type f) && zip -q -r " +
                     ShellQuote(archive) + " ."),
            0);
  return archive;
}

// Member names as unzip lists them, sorted.
std::vector<std::string> Members(const std::string &archive) {
  std::string out = NewFolder("list") + "/names";
  // The exit status is not looked at: an archive that unzip cannot list gives an empty vector, and
  // the comparison in the calling test then fails.
  RunShell("unzip -Z1 " + ShellQuote(archive) + " > " + ShellQuote(out) + " 2>/dev/null");
  std::ifstream in(out);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) names.push_back(line);
  // Sorting frees the tests from the order of members in the archive, which adding and replacing
  // may change.
  std::sort(names.begin(), names.end());
  return names;
}
// Returns the bytes unzip -p writes for one member. A failure is not reported separately: the
// result is then empty, or whatever unzip wrote before it gave up.
std::string MemberText(const std::string &archive, const std::string &member, const std::string &password = "") {
  std::string out = NewFolder("member") + "/content";
  RunShell("unzip -p " + (password.empty() ? std::string() : "-P " + ShellQuote(password) + " ") + ShellQuote(archive) +
           " " + ShellQuote(member) + " > " + ShellQuote(out) + " 2>/dev/null");
  std::ifstream in(out, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Working directories left in TEMP.
size_t WorkingDirectories() {
  // TEMP is shared with other programs and earlier runs, so the count means something only against
  // one taken before the test, as the fixture does. A directory that cannot be opened counts as
  // zero.
  CHAR temp[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  std::string posix;
  // GetTempPathA answers with a Windows path, while opendir needs the POSIX one.
  bsplatform::Win32ToPosixPath(temp, posix);
  size_t n = 0;
  if (DIR *d = opendir(posix.c_str())) {
    while (dirent *e = readdir(d))
      if (strncmp(e->d_name, "TD_", 3) == 0) n++;
    closedir(d);
  }
  return n;
}

// The data object of a drag of files: the dropped-file list in global memory.
Ref<TestDataObject> FileDrag(const std::vector<std::string> &posixPaths) {
  std::vector<std::string> paths;
  for (const std::string &p : posixPaths) paths.push_back(Win32(p));
  Ref<TestDataObject> data(new TestDataObject());
  data->Offer(CF_HDROP, DropFilesBlock(paths));
  return data;
}
// A drag the target must refuse: text is offered and no file list.
Ref<TestDataObject> TextDrag() {
  Ref<TestDataObject> data(new TestDataObject());
  // The length 10 is the nine characters of the text and the NUL that CF_TEXT data ends with.
  data->Offer(CF_TEXT, std::string("some text", 10));
  return data;
}

// Gives each test a scripted desk in place of the real one, an owner window and counters. A test
// queues the answers to menus and message boxes before the drag that raises them, runs the drag,
// and reads the effects, the update count and the archive itself. TearDown then checks that every
// queued answer was used and that no staging directory is left.
class DropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An error the desk reports arrives inside the code under test, so it is recorded as a failure
    // and the test runs on.
    desk.OnError([](const std::string &error) { ADD_FAILURE() << "desk: " << error; });
    previous = bsplatform::InstallDesk(&desk);
    owner = CreateWindowExA(0, "Static", "Folder Window", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // The baseline has to be taken before the test body touches an archive.
    workingDirectories = WorkingDirectories();
  }
  void TearDown() override {
    // The script is checked while its desk is still installed; the previous desk comes back
    // afterwards.
    EXPECT_TRUE(desk.Finish()) << desk.TranscriptText();
    bsplatform::InstallDesk(previous);
    // The watch callbacks hold a pointer to this fixture, so they must be stopped before it is
    // destroyed.
    for (ULONG id : watches) bsplatform::StopWatchingShellChanges(id);
    DestroyWindow(owner);
    // The test body's own references are released before TearDown runs, so a directory tied to a
    // folder or target must be gone by now too.
    EXPECT_EQ(WorkingDirectories(), workingDirectories) << "every staging directory is removed";
  }

  // The archive's root folder object, as the shell's binding initialises it.
  Ref<IShellFolder> OpenRoot(const std::string &archive) {
    // The reference the new object starts with passes to the Ref below, which is why nothing is
    // released here.
    CShellExt *pExt = new CShellExt();
    Ref<IShellFolder> folder(pExt->AsShellFolder());
    Ref<IPersistFolder> persist;
    EXPECT_EQ(folder->QueryInterface(IID_IPersistFolder, persist.outVoid()), S_OK);
    LPITEMIDLIST pidl = ILCreateFromPathA(Win32(archive).c_str());
    EXPECT_NE(pidl, nullptr);
    EXPECT_EQ(persist->Initialize(pidl), S_OK);
    // Initialize leaves the list with its caller, so it is freed here whatever the result was.
    ILFree(pidl);
    return folder;
  }
  // The item of a level with this name (a copy of its identifier list).
  bsplatform::IdList Item(IShellFolder *folder, const std::string &name) {
    Ref<IEnumIDList> items;
    EXPECT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items.out()), S_OK);
    LPITEMIDLIST pidl = nullptr;
    // The check of items ends the search at once if EnumObjects gave no enumerator. Each list
    // received belongs to this function: a match passes to the returned IdList, and the others are
    // freed in the loop.
    while (items && items->Next(1, &pidl, nullptr) == S_OK) {
      if (ItemName(AsArchiveItem(pidl)) == name) return bsplatform::IdList(pidl);
      CoTaskMemFree(pidl);
    }
    // The missing item is recorded as a failure and an empty list is returned, so the caller's
    // next call fails visibly as well.
    ADD_FAILURE() << "no item " << name;
    return bsplatform::IdList();
  }
  // Walks down one level per slash-separated part: "a/b" finds the item a, binds to it, then finds
  // b in that folder. An empty path returns the starting folder with a reference of its own.
  Ref<IShellFolder> Bind(IShellFolder *folder, const std::string &path) {
    Ref<IShellFolder> current(folder);
    // Ref takes over a reference without adding one, so the caller's own reference needs this
    // AddRef to survive the release.
    folder->AddRef();
    size_t start = 0;
    while (start < path.size()) {
      size_t slash = path.find('/', start);
      // For the last part slash is npos, and the huge count that results is cut by substr to the
      // rest of the string.
      std::string level = path.substr(start, slash - start);
      bsplatform::IdList item = Item(current.get(), level);
      Ref<IShellFolder> child;
      EXPECT_EQ(current->BindToObject(item.get(), nullptr, IID_IShellFolder, child.outVoid()), S_OK) << level;
      current = std::move(child);
      // After the last part the start is set to the end of the path, which stops the loop; a
      // trailing slash leads to the same value.
      start = slash == std::string::npos ? path.size() : slash + 1;
    }
    return current;
  }
  // Asks for the target the way a folder view does for drops on its background, with the fixture's
  // window as the owner.
  Ref<IDropTarget> TargetOf(IShellFolder *folder) {
    Ref<IDropTarget> target;
    EXPECT_EQ(folder->CreateViewObject(owner, IID_IDropTarget, target.outVoid()), S_OK);
    return target;
  }
  // Counts the update announcements about the archive.
  void WatchArchive(const std::string &archive) {
    LPITEMIDLIST pidl = ILCreateFromPathA(Win32(archive).c_str());
    // The count starts at registration and is never reset, so a test with several drags compares
    // running totals. The identifier is kept for TearDown, which ends the watch.
    watches.push_back(bsplatform::WatchShellChanges(pidl, SHCNE_UPDATEITEM,
                                                    [this](LONG, LPCITEMIDLIST, LPCITEMIDLIST) { updates++; }));
    ILFree(pidl);
  }
  // One whole drag: DragEnter, a DragOver, Drop; the effects seen are kept.
  HRESULT Drag(IDropTarget *target, IDataObject *data, DWORD keys, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
    POINTL pt = {40, 50};
    // The effect is passed in as what the source allows and comes back as what the target chose,
    // so it is set anew before each of the three calls.
    enterEffect = allowed;
    EXPECT_EQ(target->DragEnter(data, keys, pt, &enterEffect), S_OK);
    overEffect = allowed;
    EXPECT_EQ(target->DragOver(keys, pt, &overEffect), S_OK);
    dropEffect = allowed;
    // The buttons are already up when a drop arrives, so Drop gets no key state. The target has to
    // remember the button from the earlier calls to know whether a menu is due. The result is
    // returned unchecked because several tests expect S_FALSE or an error.
    return target->Drop(data, 0, pt, &dropEffect);
  }

  bsplatform::ScriptedDesk desk;
  // The desk that was installed before the test, put back by TearDown.
  bsplatform::Desk *previous = nullptr;
  HWND owner = nullptr;
  size_t workingDirectories = 0;
  std::vector<ULONG> watches;
  // Update announcements seen since WatchArchive; stays 0 in a test that does not call it.
  int updates = 0;
  // The effects after DragEnter, DragOver and Drop of the latest Drag call.
  DWORD enterEffect = 0, overEffect = 0, dropEffect = 0;
};

// No menu answer is queued here, because a left-button drop must add the files without asking.
TEST_F(DropTargetTest, ALeftButtonDropAddsBelowTheFolderAtOnceAndTheViewsRefresh) {
  std::string archive = MakeZip("left", {{"a/b/old.txt", "old"}, {"top.txt", "top"}});
  std::string src = NewFolder("left-files");
  WriteFile(src + "/x.txt", "ex");
  WriteFile(src + "/y.txt", "why");
  Ref<IShellFolder> root = OpenRoot(archive);
  Ref<IShellFolder> level = Bind(root.get(), "a/b");

  // An open view of the level, which must show the new files after the drop.
  Ref<IShellView> view;
  ASSERT_EQ(level->CreateViewObject(owner, IID_IShellView, view.outVoid()), S_OK);
  FOLDERSETTINGS settings = {FVM_DETAILS, 0};
  RECT rc = {0, 0, 640, 480};
  HWND hwndView = nullptr;
  ASSERT_EQ(view->CreateViewWindow(nullptr, &settings, nullptr, &rc, &hwndView), S_OK);
  EXPECT_EQ(bsplatform::ShellViewItemCount(view.get()), 1u);
  // The number of enumerations so far is the baseline for the later comparison, which asks just
  // for more, since how often a view enumerates on a refresh is its own affair.
  unsigned enumerations = bsplatform::ShellViewEnumerations(view.get());
  WatchArchive(archive);

  Ref<IDropTarget> target = TargetOf(level.get());
  Ref<TestDataObject> data = FileDrag({src + "/x.txt", src + "/y.txt"});
  EXPECT_EQ(Drag(target.get(), data.get(), MK_LBUTTON), S_OK);
  EXPECT_EQ(enterEffect, static_cast<DWORD>(DROPEFFECT_COPY)) << "always a copy";
  EXPECT_EQ(overEffect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_COPY));
  // The new members carry the prefix of the level the target came from, a/b/, though the dropped
  // files lie directly in their source folder.
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"a/", "a/b/", "a/b/old.txt", "a/b/x.txt", "a/b/y.txt", "top.txt"}));
  EXPECT_EQ(MemberText(archive, "a/b/y.txt"), "why");
  EXPECT_EQ(updates, 1) << "one announcement of the archive's change";
  EXPECT_GT(bsplatform::ShellViewEnumerations(view.get()), enumerations) << "the view enumerated again";
  // Three items are old.txt, which was there before, and the two dropped files.
  EXPECT_EQ(bsplatform::ShellViewItemCount(view.get()), 3u);
  view->DestroyViewWindow();
}

// One target and one data object serve four drags, so each drop must leave the target ready for
// the next. The update count runs on through them: 1 after Freshen, still 1 after the two
// refusals, 2 after Add.
TEST_F(DropTargetTest, TheRightButtonAsksWithAddAsTheDefault) {
  std::string archive = MakeZip("right", {{"keep.txt", "old keep"}, {"same.txt", "same"}});
  std::string src = NewFolder("right-files");
  WriteFile(src + "/keep.txt", "new keep");  // newer than the member
  WriteFile(src + "/same.txt", "same");
  WriteFile(src + "/new.txt", "brand new");
  Ref<IShellFolder> root = OpenRoot(archive);
  WatchArchive(archive);
  Ref<IDropTarget> target = TargetOf(root.get());

  // Freshen: only the member that exists and is older is replaced; nothing new goes in.
  desk.ExpectMenu(IDM_DROP_FRESHEN);
  Ref<TestDataObject> data = FileDrag({src + "/keep.txt", src + "/new.txt"});
  EXPECT_EQ(Drag(target.get(), data.get(), MK_RBUTTON), S_OK);
  EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"keep.txt", "same.txt"}));
  EXPECT_EQ(MemberText(archive, "keep.txt"), "new keep");
  EXPECT_EQ(updates, 1);
  std::string menu = desk.TranscriptText();
  size_t add = menu.find("item 40007");
  // This must stop the test on failure, since the substr below would throw for a position of npos.
  ASSERT_NE(add, std::string::npos) << menu;
  // The text is cut at the end of the item's own line, so a "(default)" on another item does not
  // satisfy the check.
  EXPECT_NE(menu.substr(add, menu.find('\n', add) - add).find("(default)"), std::string::npos) << menu;
  for (const char *item : {"\"Add\"", "item 40009 \"Update\"", "item 40010 \"Freshen\"", "-----", "item 40008 \"Cancel\""})
    EXPECT_NE(menu.find(item), std::string::npos) << item << "\n" << menu;

  // Cancel, or the menu dismissed: nothing added, no announcement, no copy reported.
  for (UINT pick : {static_cast<UINT>(IDM_DROP_CANCEL), 0u}) {
    desk.ExpectMenu(pick);
    // Giving up at the menu is not an error: Drop returns S_OK and tells the source through the
    // effect that nothing was taken.
    EXPECT_EQ(Drag(target.get(), data.get(), MK_RBUTTON), S_OK) << pick;
    EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_NONE)) << pick;
    EXPECT_EQ(Members(archive), (std::vector<std::string>{"keep.txt", "same.txt"})) << pick;
    EXPECT_EQ(updates, 1) << pick;
  }

  // Add from the menu puts the new file in.
  desk.ExpectMenu(IDM_DROP_ADD);
  EXPECT_EQ(Drag(target.get(), data.get(), MK_RBUTTON), S_OK);
  // keep.txt is dropped again as well and replaces its own member, so the list grows by new.txt
  // alone.
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"keep.txt", "new.txt", "same.txt"}));
  EXPECT_EQ(updates, 2);
}

TEST_F(DropTargetTest, TheStubWindowOwnsTheMenuAndGivesTheForegroundBack) {
  HWND before = CreateWindowExA(0, "Static", "Before", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The helper can give the foreground back only to a window that had it, so one is put there
  // first.
  SetForegroundWindow(before);
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 7, "Seven");
  // A choice: the window to reactivate comes to the foreground.
  desk.ExpectMenu(7);
  // The return value is the command chosen, 7 here, and 0 when the menu is dismissed.
  EXPECT_EQ(TrackPopupMenuThroughStub(menu, 0x102, 5, 6, owner), 7u);
  EXPECT_EQ(GetForegroundWindow(), owner);
  // Nothing chosen: the window that was in the foreground before gets it back.
  SetForegroundWindow(before);
  desk.ExpectMenu(0);
  EXPECT_EQ(TrackPopupMenuThroughStub(menu, 0x102, 5, 6, owner), 0u);
  EXPECT_EQ(GetForegroundWindow(), before);
  // The helper leaves the menu to its caller, which is why one menu could be shown twice.
  DestroyMenu(menu);
  DestroyWindow(before);
}

// The difference from Freshen is extra.txt: it has no member yet and still goes in.
TEST_F(DropTargetTest, UpdateReplacesNewerFilesAndAddsMissingOnes) {
  std::string archive = MakeZip("update", {{"d/keep.txt", "old"}});
  std::string src = NewFolder("update-files");
  WriteFile(src + "/keep.txt", "newer");
  WriteFile(src + "/extra.txt", "extra");
  Ref<IShellFolder> root = OpenRoot(archive);
  // The folder Bind returns is a temporary, released at the end of this statement, so the target
  // has to work with no outside reference to its level.
  Ref<IDropTarget> target = TargetOf(Bind(root.get(), "d").get());
  desk.ExpectMenu(IDM_DROP_UPDATE);
  Ref<TestDataObject> data = FileDrag({src + "/keep.txt", src + "/extra.txt"});
  EXPECT_EQ(Drag(target.get(), data.get(), MK_RBUTTON), S_OK);
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"d/", "d/extra.txt", "d/keep.txt"}));
  EXPECT_EQ(MemberText(archive, "d/keep.txt"), "newer");
}

TEST_F(DropTargetTest, DragsWithoutAFileListShowNoCopy) {
  std::string archive = MakeZip("text", {{"one.txt", "1"}});
  std::string src = NewFolder("text-files");
  WriteFile(src + "/f.txt", "f");
  Ref<IShellFolder> root = OpenRoot(archive);
  WatchArchive(archive);
  Ref<IDropTarget> target = TargetOf(root.get());
  Ref<TestDataObject> text = TextDrag();
  EXPECT_EQ(Drag(target.get(), text.get(), MK_LBUTTON), S_OK);
  EXPECT_EQ(enterEffect, static_cast<DWORD>(DROPEFFECT_NONE));
  // DragOver receives no data object, so this answer can come only from what DragEnter found.
  EXPECT_EQ(overEffect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_NONE));
  // The target must refuse by the formats offered, without having the source render anything.
  EXPECT_EQ(text->GetDataCalls(), 0) << "nothing is asked of the data";

  // After a drag of files, a drag of text over the same target shows no copy either.
  Ref<TestDataObject> files = FileDrag({src + "/f.txt"});
  POINTL pt = {0, 0};
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragEnter(files.get(), MK_LBUTTON, pt, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // Leaving ends the first drag. A target that kept its verdict from the file drag would show a
  // copy for the text below.
  EXPECT_EQ(target->DragLeave(), S_OK);
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragEnter(text.get(), MK_LBUTTON, pt, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragOver(MK_LBUTTON, pt, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  // The source could still call Drop after being shown no effect; the member list below proves
  // that such a drop adds nothing.
  EXPECT_EQ(target->Drop(text.get(), 0, pt, &effect), S_OK);
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"one.txt"}));
  EXPECT_EQ(updates, 0);
}

// Adding to an archive is a copy. With only DROPEFFECT_MOVE allowed there is no common effect, so
// the file list is refused although its format is right, and its data is never fetched.
TEST_F(DropTargetTest, ASourceThatAllowsOnlyMovingDropsNothing) {
  std::string archive = MakeZip("move", {{"one.txt", "1"}});
  std::string src = NewFolder("move-files");
  WriteFile(src + "/f.txt", "f");
  Ref<IShellFolder> root = OpenRoot(archive);
  WatchArchive(archive);
  Ref<IDropTarget> target = TargetOf(root.get());
  Ref<TestDataObject> files = FileDrag({src + "/f.txt"});
  EXPECT_EQ(Drag(target.get(), files.get(), MK_LBUTTON, DROPEFFECT_MOVE), S_OK);
  EXPECT_EQ(enterEffect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(overEffect, static_cast<DWORD>(DROPEFFECT_NONE)) << "DragOver keeps the effect DragEnter decided";
  EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(files->GetDataCalls(), 0);
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"one.txt"}));
  EXPECT_EQ(updates, 0);
}

TEST_F(DropTargetTest, TheEncryptionQuestionAnsweredNoAddsNothingButStillAnnounces) {
  std::string archive = MakeZip("crypt", {{"one.txt", "1"}});
  std::string src = NewFolder("crypt-files");
  WriteFile(src + "/secret.txt", "secret");
  Ref<IShellFolder> root = OpenRoot(archive);
  // The password lives in the folder object, so it is set on the same object that then supplies
  // the target.
  CShellExt::FromShellFolder(root.get())->EncryptPassword() = "pass word";
  WatchArchive(archive);
  Ref<IDropTarget> target = TargetOf(root.get());
  Ref<TestDataObject> files = FileDrag({src + "/secret.txt"});
  desk.ExpectMessageBox("Confirm Data Encryption", IDNO);
  // S_FALSE sets a declined question apart from both a completed drop and an error.
  EXPECT_EQ(Drag(target.get(), files.get(), MK_LBUTTON), S_FALSE);
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"one.txt"}));
  EXPECT_EQ(updates, 1) << "the announcement is made after a decline too";
  EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_NONE)) << "nothing was copied in";

  // Yes: the file goes in encrypted with the folder's password.
  desk.ExpectMessageBox("Confirm Data Encryption", IDYES);
  EXPECT_EQ(Drag(target.get(), files.get(), MK_LBUTTON), S_OK);
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"one.txt", "secret.txt"}));
  EXPECT_EQ(MemberText(archive, "secret.txt", "pass word"), "secret");
  // A wrong password passes the encryption header's check byte one time in 256 (and unzip
  // then writes what it decrypted before the CRC fails): never the text itself.
  EXPECT_NE(MemberText(archive, "secret.txt", "wrong"), "secret") << "the member is encrypted";
  // One announcement from the declined drop and one from the completed one.
  EXPECT_EQ(updates, 2);
}

TEST_F(DropTargetTest, AFolderItemTakesTheFilesIntoItsLevel) {
  std::string archive = MakeZip("item", {{"sub/in.txt", "in"}, {"file.txt", "f"}});
  std::string src = NewFolder("item-files");
  WriteFile(src + "/tree/leaf.txt", "leaf");
  // The empty directory must arrive as a member of its own, sub/tree/empty/, since no file below
  // it would imply it.
  RunShell("mkdir -p " + ShellQuote(src + "/tree/empty"));
  WriteFile(src + "/loose.txt", "loose");
  Ref<IShellFolder> root = OpenRoot(archive);

  bsplatform::IdList folderItem = Item(root.get(), "sub");
  // The array borrows the pointer; folderItem owns the list and has to outlive the call.
  LPCITEMIDLIST apidl[] = {folderItem.get()};
  Ref<IDropTarget> target;
  ASSERT_EQ(root->GetUIObjectOf(owner, 1, apidl, IID_IDropTarget, nullptr, target.outVoid()), S_OK);
  Ref<TestDataObject> tree = FileDrag({src + "/tree"});
  EXPECT_EQ(Drag(target.get(), tree.get(), MK_LBUTTON), S_OK);

  bsplatform::IdList fileItem = Item(root.get(), "file.txt");
  apidl[0] = fileItem.get();
  // A file item cannot hold anything, so its target stands for the level the file lies in:
  // loose.txt ends up at the root beside file.txt.
  ASSERT_EQ(root->GetUIObjectOf(owner, 1, apidl, IID_IDropTarget, nullptr, target.outVoid()), S_OK);
  Ref<TestDataObject> loose = FileDrag({src + "/loose.txt"});
  EXPECT_EQ(Drag(target.get(), loose.get(), MK_LBUTTON), S_OK);
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"file.txt", "loose.txt", "sub/", "sub/in.txt", "sub/tree/",
                                                        "sub/tree/empty/", "sub/tree/leaf.txt"}));
}

TEST_F(DropTargetTest, TheArchiveFilesOwnDropTargetAnnouncesByPath) {
  std::string archive = MakeZip("file", {{"one.txt", "1"}});
  std::string src = NewFolder("file-files");
  WriteFile(src + "/two.txt", "2");
  CShellExt *pExt = new CShellExt();
  Ref<IPersistFile> file;
  ASSERT_EQ(pExt->QueryInterface(IID_IPersistFile, file.outVoid()), S_OK);
  // QueryInterface took a reference of its own, so the one from new is given up and the object's
  // life now depends on the interfaces held.
  pExt->Release();
  std::string win = Win32(archive);
  // Widening character by character is right for ASCII paths only.
  std::u16string wide(win.begin(), win.end());
  ASSERT_EQ(file->Load(wide.c_str(), 0), S_OK);
  WatchArchive(archive);
  Ref<IDropTarget> target;
  ASSERT_EQ(file->QueryInterface(IID_IDropTarget, target.outVoid()), S_OK);
  Ref<TestDataObject> files = FileDrag({src + "/two.txt"});
  EXPECT_EQ(Drag(target.get(), files.get(), MK_LBUTTON), S_OK);
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"one.txt", "two.txt"}));
  // The object was given nothing but a path, while the watch was registered with an identifier
  // list; the count shows that the announcement still reaches the watcher.
  EXPECT_EQ(updates, 1);
}

TEST_F(DropTargetTest, ARefusedFileListIsReturnedAndNothingIsAdded) {
  std::string archive = MakeZip("refuse", {{"one.txt", "1"}});
  Ref<IShellFolder> root = OpenRoot(archive);
  WatchArchive(archive);
  Ref<IDropTarget> target = TargetOf(root.get());
  // The path need not exist, because the data object refuses to hand the list over before anyone
  // could read it.
  Ref<TestDataObject> files = FileDrag({"/nowhere"});
  files->RefuseData(STG_E_MEDIUMFULL);
  // The source's own error code comes back unchanged from Drop, so the drag's source can tell why
  // it failed.
  EXPECT_EQ(Drag(target.get(), files.get(), MK_LBUTTON), STG_E_MEDIUMFULL);
  EXPECT_EQ(dropEffect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(updates, 0);
}

TEST_F(DropTargetTest, AFailedCopyIsToldAndNothingIsAdded) {
  std::string archive = MakeZip("fail", {{"one.txt", "1"}});
  std::string src = NewFolder("fail-files");
  Ref<IShellFolder> root = OpenRoot(archive);
  WatchArchive(archive);
  Ref<IDropTarget> target = TargetOf(root.get());
  // The list itself is valid but names a file that was never written, so the drop gets past
  // GetData and fails while copying to the staging directory.
  Ref<TestDataObject> files = FileDrag({src + "/missing.txt"});
  desk.ExpectMessageBox("", IDOK);  // the copy's own report of the missing file
  desk.ExpectMessageBox("BundleScope Error", IDOK);
  EXPECT_EQ(Drag(target.get(), files.get(), MK_LBUTTON), E_FAIL);
  EXPECT_TRUE(desk.Saw("problems with temporary working files")) << desk.TranscriptText();
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"one.txt"}));
  // A failed copy makes no announcement, unlike a declined encryption question.
  EXPECT_EQ(updates, 0);
}

TEST_F(DropTargetTest, ALevelThatClimbsOutOfTheArchiveTakesNothing) {
  std::string archive = NewFolder("climb-zip") + "/climb.zip";
  // Python's writestr stores the name as given, with its two leading ".." levels.
  ASSERT_EQ(RunShell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + archive +
                     "', 'w'); z.writestr('../../outside/in.txt', 'in'); z.close()\""),
            0);
  std::string src = NewFolder("climb-files");
  WriteFile(src + "/g", "g");
  Ref<TestDataObject> files = FileDrag({src + "/g"});
  // Where the staging copy would land: two levels above the working directory.
  CHAR temp[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  std::string posixTemp;
  ASSERT_TRUE(bsplatform::Win32ToPosixPath(temp, posixTemp));
  while (!posixTemp.empty() && posixTemp.back() == '/') posixTemp.pop_back();
  // With TEMP at /tmp/t the working directory is /tmp/t/TD_0001.DIR, and ../../outside/g from
  // there is /tmp/outside/g: the parent of TEMP plus the member's folder. The trailing slashes had
  // to go first, or rfind would have found one of those instead of the parent.
  std::string landing = posixTemp.substr(0, posixTemp.rfind('/')) + "/outside/g";
  Ref<IShellFolder> root = OpenRoot(archive);
  Ref<IShellFolder> level = Bind(root.get(), "../../outside");
  STGMEDIUM medium;
  FORMATETC fmt = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  ASSERT_EQ(files->GetData(&fmt, &medium), S_OK);
  // AddDroppedFiles is called directly, without a drop target, to see its exact result for this
  // level.
  EXPECT_EQ(AddDroppedFiles(CShellExt::FromShellFolder(level.get()), owner, static_cast<HDROP>(medium.hGlobal),
                            IDM_DROP_ADD),
            E_ACCESSDENIED);
  // The HDROP is the medium's global memory, so it may be released only after the call that reads
  // it.
  ReleaseStgMedium(&medium);
  EXPECT_NE(access(landing.c_str(), F_OK), 0) << landing;
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"../../outside/in.txt"}));
}

// A folder path inside an archive (ending in "/") of exactly cch characters.
std::string FolderOfLength(size_t cch) {
  std::string folder;
  while (cch - folder.size() > 101) folder += std::string(99, 'x') + "/";
  // The loop adds levels of 100 characters while more than 101 are missing, which leaves 2 to 101
  // for the last level, so it always has a name. For 230: two levels of 100, then 29 y's and the
  // slash. The length asked for must be at least 2.
  folder += std::string(cch - folder.size() - 1, 'y') + "/";
  return folder;
}

TEST_F(DropTargetTest, TheStagingPathMayHave259CharactersButNot260) {
  CHAR temp[MAX_PATH];
  // GetTempPathA returns the length without the NUL and with the final backslash, and the
  // directory name with its backslash adds 12. For a TEMP of 20 characters the working path has
  // 32, so the folders made below have 227 and 228.
  size_t cchWorking = GetTempPathA(sizeof(temp), temp) + strlen("TD_0000.DIR\\");
  std::string src = NewFolder("staging-files");
  WriteFile(src + "/g", "g");
  Ref<TestDataObject> files = FileDrag({src + "/g"});
  for (size_t cchStaging : {259u, 260u}) {
    std::string folder = FolderOfLength(cchStaging - cchWorking);
    ASSERT_EQ(cchWorking + folder.size(), cchStaging);
    std::string archive = MakeZip("staging" + std::to_string(cchStaging), {{folder + "in.txt", "in"}});
    Ref<IShellFolder> root = OpenRoot(archive);
    Ref<IShellFolder> level = Bind(root.get(), folder.substr(0, folder.size() - 1));
    // FolderPath counts the closing slash, which makes its length equal to the one computed here.
    ASSERT_EQ(strlen(CShellExt::FromShellFolder(level.get())->FolderPath()), folder.size());
    STGMEDIUM medium;
    FORMATETC fmt = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    ASSERT_EQ(files->GetData(&fmt, &medium), S_OK);
    HRESULT hr = AddDroppedFiles(CShellExt::FromShellFolder(level.get()), owner, static_cast<HDROP>(medium.hGlobal),
                                 IDM_DROP_ADD);
    ReleaseStgMedium(&medium);
    if (cchStaging == 260) {
      EXPECT_EQ(hr, E_FAIL) << "refused before anything is copied, with no message";
      std::vector<std::string> members = Members(archive);
      EXPECT_EQ(std::count(members.begin(), members.end(), folder + "g"), 0);
    } else {
      EXPECT_EQ(hr, S_OK);
      // The limit applies to the folder's staging path, not to the file: at 259 the file g still
      // goes in, although its own path has 260 characters.
      EXPECT_EQ(MemberText(archive, folder + "g"), "g");
    }
  }
}

TEST_F(DropTargetTest, AnEmptyFileListIsUnexpected) {
  std::string archive = MakeZip("emptylist", {{"one.txt", "1"}});
  Ref<IShellFolder> root = OpenRoot(archive);
  // A well-formed list block that holds no path at all.
  Ref<TestDataObject> none = FileDrag({});
  STGMEDIUM medium;
  FORMATETC fmt = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  ASSERT_EQ(none->GetData(&fmt, &medium), S_OK);
  EXPECT_EQ(AddDroppedFiles(CShellExt::FromShellFolder(root.get()), owner, static_cast<HDROP>(medium.hGlobal), 0),
            E_UNEXPECTED);
  ReleaseStgMedium(&medium);
  EXPECT_EQ(Members(archive), (std::vector<std::string>{"one.txt"}));
}

}  // namespace
}  // namespace bstest
