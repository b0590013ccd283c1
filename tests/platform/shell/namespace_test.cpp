// The namespace: parsing paths into absolute lists and back, enumeration, binding,
// display names, ordering, attributes, and binding into a file through the namespace
// handler registered for its type.
#include <algorithm>
#include <set>

#include "bsplatform/convert.h"
#include "bsplatform/shell.h"
#include "shelltest.h"

using namespace shelltest;

namespace {

// Builds the same small tree for each test and holds the desktop folder, from which the tests
// parse paths and bind. The expected names, counts and sizes below depend on exactly these files,
// so a change in SetUp reaches into several tests.
class Namespace : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    MakeDir("a");
    MakeFile("a/b.txt", "hello");
    MakeDir("sub");
    MakeFile("sub/inner.txt");
    MakeFile("file.txt");
    MakeFile(".hidden");
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests can use
    // desktop_ unchecked.
    ASSERT_EQ(SHGetDesktopFolder(desktop_.out()), S_OK);
  }
  // The desktop folder is given up before the base class tears down its environment, and the
  // pointer is cleared so that nothing uses or releases it again.
  void TearDown() override {
    if (desktop_.p) desktop_.p->Release();
    desktop_.p = nullptr;
    ShellTest::TearDown();
  }
  // Collects the in-folder names of all items that match the flags. The result is a set, so
  // neither the order of enumeration nor a repeated item would be noticed by the callers.
  std::set<std::string> Names(IShellFolder *folder, SHCONTF flags) {
    std::set<std::string> names;
    Ref<IEnumIDList> e;
    EXPECT_EQ(folder->EnumObjects(nullptr, flags, e.out()), S_OK);
    LPITEMIDLIST pidl;
    ULONG got;
    while (e->Next(1, &pidl, &got) == S_OK) {
      STRRET str;
      EXPECT_EQ(folder->GetDisplayNameOf(pidl, SHGDN_INFOLDER, &str), S_OK);
      // Must come before ILFree: a STRRET_OFFSET answer is only an offset into pidl.
      names.insert(StrRet(str, pidl));
      ILFree(pidl);
    }
    return names;
  }
  Ref<IShellFolder> desktop_;
};

TEST_F(Namespace, PathsRoundTripThroughAbsoluteLists) {
  // The first four inputs differ in slashes and in "." and ".." parts but name one file, so they
  // must give one and the same path. A trailing backslash is dropped from a folder but kept for
  // the drive root.
  const std::string expected = Win("a\\b.txt");
  struct Case {
    std::string input;
    std::string path;
  } cases[] = {
      {Win("a\\b.txt"), expected},
      {Win("a/b.txt"), expected},
      {Win("a\\.\\b.txt"), expected},
      {Win("sub\\..\\a\\b.txt"), expected},
      {Win("a"), Win("a")},
      {Win("a\\"), Win("a")},
      {"C:\\", "C:\\"},
  };
  for (const Case &c : cases) {
    HRESULT hr;
    Pidl pidl(Parse(c.input, &hr));
    ASSERT_EQ(hr, S_OK) << c.input;
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListA(pidl.p, path)) << c.input;
    EXPECT_EQ(std::string(path), c.path) << c.input;
    // Parsing the path that came back must give an equal list, which checks the conversion in both
    // directions.
    Pidl again(ILCreateFromPathA(path));
    EXPECT_TRUE(ILIsEqual(again.p, pidl.p)) << c.input;
  }
  // One identifier for the drive, then one per name.
  Pidl pidl(Parse(expected));
  // Each backslash of the path is followed by one name, and the drive adds one more identifier:
  // "C:\t\a\b.txt" has 3 backslashes and so 4 identifiers.
  size_t depth = std::count(expected.begin(), expected.end(), '\\');
  size_t n = 0;
  // The list ends at the identifier whose cb is zero.
  for (LPCITEMIDLIST p = pidl.p; p->mkid.cb; p = ILGetNext(p)) ++n;
  EXPECT_EQ(n, depth + 1);
}

// The code tells which part failed: a missing last name is "file not found", while a missing or
// unusable part before it is "path not found". The output list must be null in each case.
TEST_F(Namespace, PathsThatNameNothingAreRefused) {
  struct Case {
    std::string input;
    HRESULT hr;
  } cases[] = {
      {Win("a\\missing.txt"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {Win("missing\\b.txt"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {"D:\\anything", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {"\\\\server\\share\\x", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {Win("a\\b.txt\\deeper"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},  // a file without a handler
      {"", E_INVALIDARG},
  };
  for (const Case &c : cases) {
    HRESULT hr;
    LPITEMIDLIST pidl = Parse(c.input, &hr);
    EXPECT_EQ(hr, c.hr) << c.input;
    EXPECT_EQ(pidl, nullptr) << c.input;
  }
  // Filled beforehand, so that the empty string afterwards proves the failing call cleared the
  // buffer.
  char path[MAX_PATH] = "x";
  EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));
  EXPECT_STREQ(path, "");
}

TEST_F(Namespace, EnumerationFollowsTheFlags) {
  Pidl dir(Parse(Win()));
  Ref<IShellFolder> folder;
  ASSERT_EQ(desktop_->BindToObject(dir.p, nullptr, IID_IShellFolder, folder.outVoid()), S_OK);
  using Names = std::set<std::string>;
  // The alias above hides the fixture's method of the same name inside this test, hence the
  // explicit this->.
  EXPECT_EQ(this->Names(folder.p, SHCONTF_FOLDERS), (Names{"a", "sub"}));
  // ".hidden" is a file too, but it may appear only when SHCONTF_INCLUDEHIDDEN is given, as in the
  // next check.
  EXPECT_EQ(this->Names(folder.p, SHCONTF_NONFOLDERS), (Names{"file.txt"}));
  EXPECT_EQ(this->Names(folder.p, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN),
            (Names{"a", "sub", "file.txt", ".hidden"}));
  // The desktop holds the drive.
  EXPECT_EQ(this->Names(desktop_.p, SHCONTF_FOLDERS), (Names{"Local Disk (C:)"}));
}

// Uses "sub" because it holds a single file: the first Next must return inner.txt, and the second
// must report the end with S_FALSE and a count of 0.
TEST_F(Namespace, BindingDisplayNamesAndDeeperLists) {
  Pidl sub(Parse(Win("sub")));
  Ref<IShellFolder> folder;
  ASSERT_EQ(desktop_->BindToObject(sub.p, nullptr, IID_IShellFolder, folder.outVoid()), S_OK);
  Ref<IEnumIDList> e;
  ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, e.out()), S_OK);
  Pidl item;
  ULONG got = 0;
  ASSERT_EQ(e->Next(1, item.out(), &got), S_OK);
  STRRET str;
  // The same item has two names: the parsing name is the full path, the normal name only the last
  // part.
  ASSERT_EQ(folder->GetDisplayNameOf(item.p, SHGDN_FORPARSING, &str), S_OK);
  EXPECT_EQ(StrRet(str, item.p), Win("sub\\inner.txt"));
  ASSERT_EQ(folder->GetDisplayNameOf(item.p, SHGDN_NORMAL, &str), S_OK);
  EXPECT_EQ(StrRet(str, item.p), "inner.txt");
  LPITEMIDLIST none = nullptr;
  EXPECT_EQ(e->Next(1, &none, &got), S_FALSE);
  EXPECT_EQ(got, 0u);

  // The folder knows its own place.
  Ref<IPersistFolder2> persist;
  ASSERT_EQ(folder->QueryInterface(IID_IPersistFolder2, persist.outVoid()), S_OK);
  Pidl where;
  ASSERT_EQ(persist->GetCurFolder(where.out()), S_OK);
  EXPECT_TRUE(ILIsEqual(where.p, sub.p));

  // A relative list of several identifiers: named by the folder that holds the last one.
  Pidl dir(Parse(Win()));
  Ref<IShellFolder> top;
  ASSERT_EQ(desktop_->BindToObject(dir.p, nullptr, IID_IShellFolder, top.outVoid()), S_OK);
  // ParseDisplayName takes a non-const string, so the path needs a writable buffer of its own.
  std::u16string rel = Wide("sub\\inner.txt");
  Pidl relative;
  ASSERT_EQ(top->ParseDisplayName(nullptr, nullptr, rel.data(), nullptr, relative.out(), nullptr), S_OK);
  ASSERT_EQ(top->GetDisplayNameOf(relative.p, SHGDN_INFOLDER, &str), S_OK);
  // No list is passed here, so there is nothing for an offset to count from and the name has to be
  // held by the STRRET itself.
  EXPECT_EQ(StrRet(str, nullptr), "inner.txt");
  // A file is not a folder to bind to.
  Pidl file(Parse(Win("file.txt")));
  void *out = nullptr;
  // With no handler registered for the file's type the bind must fail, and it must also leave the
  // output null.
  EXPECT_EQ(desktop_->BindToObject(file.p, nullptr, IID_IShellFolder, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

// The names are chosen so that a plain byte comparison would fail: 'B' is 0x42 and 'a' is 0x61,
// which would put "B.txt" first.
TEST_F(Namespace, CompareIdsPutsFoldersFirstAndIgnoresCase) {
  MakeFile("B.txt", "123456");
  MakeFile("a.txt", "1");
  Pidl dir(Parse(Win()));
  Ref<IShellFolder> folder;
  ASSERT_EQ(desktop_->BindToObject(dir.p, nullptr, IID_IShellFolder, folder.outVoid()), S_OK);
  // Returns a list the caller owns. The checks in it are non-fatal because a fatal assertion
  // cannot be used in a function that returns a value.
  auto child = [&](const char *name) {
    std::u16string w = Wide(name);
    LPITEMIDLIST p = nullptr;
    EXPECT_EQ(folder->ParseDisplayName(nullptr, nullptr, w.data(), nullptr, &p, nullptr), S_OK) << name;
    return p;
  };
  Pidl a(child("a.txt")), b(child("B.txt")), sub(child("sub"));
  auto order = [&](LPARAM column, LPCITEMIDLIST x, LPCITEMIDLIST y) {
    HRESULT hr = folder->CompareIDs(column, x, y);
    EXPECT_TRUE(SUCCEEDED(hr));
    // The cast to short has to come first: a low word of 0xFFFF then reads as -1, where a direct
    // cast to int would give 65535.
    return (int)(short)HRESULT_CODE(hr);
  };
  EXPECT_LT(order(0, a.p, b.p), 0);  // "a" before "B"
  EXPECT_GT(order(0, b.p, a.p), 0);
  EXPECT_EQ(order(0, a.p, a.p), 0);
  // By name alone "sub" would follow "a.txt", so only the rule about folders can make this
  // negative. The last check repeats it for the size column.
  EXPECT_LT(order(0, sub.p, a.p), 0);  // the folder first
  EXPECT_LT(order(1, a.p, b.p), 0);    // by size: 1 byte before 6
  EXPECT_LT(order(1, sub.p, b.p), 0);
}

TEST_F(Namespace, AttributesOfFoldersAndFiles) {
  Pidl dir(Parse(Win()));
  Ref<IShellFolder> folder;
  ASSERT_EQ(desktop_->BindToObject(dir.p, nullptr, IID_IShellFolder, folder.outVoid()), S_OK);
  std::u16string wa = Wide("a"), wf = Wide("file.txt");
  Pidl a, f;
  ULONG asked = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HIDDEN;
  // attrs is in and out: it goes in as the set of bits asked about and comes back with those that
  // hold. "a" is not hidden, so SFGAO_HIDDEN must be gone afterwards.
  ULONG attrs = asked;
  ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, wa.data(), nullptr, a.out(), &attrs), S_OK);
  EXPECT_EQ(attrs, (ULONG)(SFGAO_FOLDER | SFGAO_FILESYSTEM));
  ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, wf.data(), nullptr, f.out(), nullptr), S_OK);
  LPCITEMIDLIST both[] = {a.p, f.p};
  // "a" is a folder and "file.txt" is not, so SFGAO_FOLDER has to drop out of the joint answer.
  SFGAOF mixed = SFGAO_FOLDER | SFGAO_CANCOPY | SFGAO_FILESYSTEM;
  ASSERT_EQ(folder->GetAttributesOf(2, both, &mixed), S_OK);
  EXPECT_EQ(mixed, (SFGAOF)(SFGAO_CANCOPY | SFGAO_FILESYSTEM));  // only what all of them have
}

// The handler registered for ".bsfake" files, as a shell extension registers itself.
const char kHandlerClsid[] = "{5D2A7C11-8E3B-4F0A-9C55-1B2F3E4D5A60}";

// Lays the chain that leads from a file to its module: the extension names a ProgID, the ProgID
// names a class, and the class names the module. The module's path is a host path and is
// converted, as the registry entry holds a Win32 path. It has to run before a ".bsfake" file is
// parsed or bound.
void RegisterHandler() {
  SetClassesValue(".bsfake", "BsFake.Document");
  SetClassesValue("BsFake.Document\\CLSID", kHandlerClsid);
  SetClassesValue(std::string("CLSID\\") + kHandlerClsid + "\\InProcServer32",
                  bsplatform::PosixToWin32Path(BS_SHELL_TEST_HANDLER));
}

// Follows the handler from registration to unloading. The two inner blocks end the lifetime of
// their references and lists before CoFreeUnusedLibraries runs, since the module refuses to unload
// while one of its folders is alive.
TEST_F(Namespace, FilesBindThroughTheirRegisteredHandler) {
  RegisterHandler();
  MakeFile("x.bsfake");
  {
    Pidl file(Parse(Win("x.bsfake")));
    ASSERT_NE(file.p, nullptr);
    Ref<IShellFolder> handler;
    ASSERT_EQ(desktop_->BindToObject(file.p, nullptr, IID_IShellFolder, handler.outVoid()), S_OK);
    // Created through the module and initialised with the file's absolute list.
    Ref<IPersistFolder2> persist;
    ASSERT_EQ(handler->QueryInterface(IID_IPersistFolder2, persist.outVoid()), S_OK);
    CLSID clsid;
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    // 38 characters for a GUID in braces and one for the NUL.
    OLECHAR text[39];
    StringFromGUID2(clsid, text, 39);
    EXPECT_EQ(bsplatform::Utf16ToUtf8(text), kHandlerClsid);
    Pidl initialised;
    ASSERT_EQ(persist->GetCurFolder(initialised.out()), S_OK);
    // GetCurFolder returns the handler's copy of the list given to Initialize, so equality shows
    // that it received the absolute list and not just the last identifier.
    EXPECT_TRUE(ILIsEqual(initialised.p, file.p));

    // The file is a browsable folder to its parent.
    Pidl dir(Parse(Win()));
    Ref<IShellFolder> parent;
    ASSERT_EQ(desktop_->BindToObject(dir.p, nullptr, IID_IShellFolder, parent.outVoid()), S_OK);
    // Points into file.p and is not freed on its own; relative to the parent folder it is the
    // item's list.
    LPCITEMIDLIST last = ILFindLastID(file.p);
    SFGAOF attrs = SFGAO_FOLDER | SFGAO_BROWSABLE | SFGAO_STREAM;
    ASSERT_EQ(parent->GetAttributesOf(1, &last, &attrs), S_OK);
    // SFGAO_STREAM next to SFGAO_FOLDER: the item can be entered like a folder and is still a file
    // with contents.
    EXPECT_EQ(attrs, (SFGAOF)(SFGAO_FOLDER | SFGAO_BROWSABLE | SFGAO_STREAM));
  }
  {
    // A path that goes on inside the file is parsed by the handler; deeper lists bind
    // through the handler's own BindToObject.
    Pidl deep(Parse(Win("x.bsfake\\one\\two")));
    ASSERT_NE(deep.p, nullptr);
    char path[MAX_PATH];
    EXPECT_FALSE(SHGetPathFromIDListA(deep.p, path));  // not a file-system path
    Ref<IShellFolder> inner;
    ASSERT_EQ(desktop_->BindToObject(deep.p, nullptr, IID_IShellFolder, inner.outVoid()), S_OK);
    Ref<IPersistFolder2> persist;
    ASSERT_EQ(inner->QueryInterface(IID_IPersistFolder2, persist.outVoid()), S_OK);
    Pidl where;
    ASSERT_EQ(persist->GetCurFolder(where.out()), S_OK);
    // Holds only if the handler's BindToObject appended the inner identifiers to the list it was
    // initialised with.
    EXPECT_TRUE(ILIsEqual(where.p, deep.p));
    // Items inside the file are described by the handler's folder.
    Pidl one(Parse(Win("x.bsfake\\one")));
    SHFILEINFOA info{};
    // With SHGFI_PIDL the first argument is a list passed in the place of a path, hence the cast.
    ASSERT_NE(SHGetFileInfoA(reinterpret_cast<LPCSTR>(one.p), 0, &info, sizeof info,
                             SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_ATTRIBUTES),
              0u);
    EXPECT_STREQ(info.szDisplayName, "one");
    EXPECT_STREQ(info.szTypeName, "folder");
    // The handler's GetAttributesOf clears all bits but SFGAO_FOLDER, so exactly that one is left.
    EXPECT_EQ(info.dwAttributes, (DWORD)SFGAO_FOLDER);
    HRESULT hr;
    // The handler knows no "three", and its error code must come through the outer parser
    // unchanged.
    EXPECT_EQ(Parse(Win("x.bsfake\\three"), &hr), nullptr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }
  // The handler's objects are gone by now, so its DllCanUnloadNow can agree to the unloading.
  CoFreeUnusedLibraries();
}

TEST_F(Namespace, FolderViewsShowTheFoldersOwnColumns) {
  MakeFile("a/big.txt", std::string(1500, 'x'));
  MakeFile("a/empty.txt", "");
  MakeDir("a/zdir");
  Pidl dir(Parse(Win("a")));
  Ref<IShellFolder> folder;
  ASSERT_EQ(desktop_->BindToObject(dir.p, nullptr, IID_IShellFolder, folder.outVoid()), S_OK);
  Ref<IShellView> view;
  ASSERT_EQ(folder->CreateViewObject(nullptr, IID_IShellView, view.outVoid()), S_OK);
  bsplatform::ShellViewRows rows;
  ASSERT_TRUE(bsplatform::ReadShellViewRows(view.p, rows));
  EXPECT_EQ(rows.headers, (std::vector<std::string>{"Name", "Size", "Type", "Modified"}));
  // Three items made here and the b.txt from SetUp.
  ASSERT_EQ(rows.rows.size(), 4u);
  using Row = std::vector<std::string>;
  EXPECT_EQ(Row(rows.rows[0].begin(), rows.rows[0].begin() + 3), (Row{"zdir", "", "folder"}));  // folders first
  // Sizes are rounded up to whole kilobytes: 5 bytes show as 1 KB and 1500 as 2 KB, while an empty
  // file stays at 0 KB. Only the first three columns are compared, as the fourth depends on when
  // the test runs.
  EXPECT_EQ(Row(rows.rows[1].begin(), rows.rows[1].begin() + 3), (Row{"b.txt", "1 KB", "plain text document"}));
  EXPECT_EQ(Row(rows.rows[2].begin(), rows.rows[2].begin() + 3), (Row{"big.txt", "2 KB", "plain text document"}));
  EXPECT_EQ(Row(rows.rows[3].begin(), rows.rows[3].begin() + 3), (Row{"empty.txt", "0 KB", "plain text document"}));
  EXPECT_EQ(rows.rows[1][3].size(), 16u);  // "YYYY-MM-DD hh:mm"

  // A new file announced to the folder's view shows at once.
  MakeFile("a/new.txt");
  // The file was made behind the shell's back, so the view learns of it through this notification.
  SHChangeNotify(SHCNE_CREATE, SHCNF_PATHA, Win("a\\new.txt").c_str(), nullptr);
  EXPECT_EQ(bsplatform::ShellViewItemCount(view.p), 5u);
  // So does a renamed one, under its new name.
  std::u16string to = Wide("renamed.txt");
  std::u16string from = Wide("new.txt");
  LPITEMIDLIST item = nullptr;
  ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, from.data(), nullptr, &item, nullptr), S_OK);
  // old takes over the parsed item, and renamed receives the new list that SetNameOf returns; both
  // are freed at the end of the test.
  Pidl renamed, old(item);
  ASSERT_EQ(folder->SetNameOf(nullptr, old.p, to.c_str(), SHGDN_INFOLDER, renamed.out()), S_OK);
  // No notification is sent by the test this time: SetNameOf itself has to bring the open view up
  // to date.
  ASSERT_TRUE(bsplatform::ReadShellViewRows(view.p, rows));
  std::vector<std::string> names;
  for (const auto &row : rows.rows) names.push_back(row[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"zdir", "b.txt", "big.txt", "empty.txt", "renamed.txt"}));
}

// Every allocation of the task allocator made on the way fails once in turn: each
// attempt answers E_OUTOFMEMORY with nothing left behind, until one succeeds.
TEST_F(Namespace, OutOfMemoryAtEveryStepLeavesNothingBehind) {
  Pidl dir(Parse(Win()));
  std::u16string path = Wide(Win("sub\\inner.txt"));
  // Taken after dir was parsed, so that list is part of the baseline and each round must return to
  // exactly this count.
  SIZE_T baseline = BsTaskAllocatorLiveBlocks();
  bool succeeded = false;
  // Round n lets the nth allocation fail, so the failure moves one step further each time. The
  // limit of 200 ends the loop if no round ever succeeds.
  for (SIZE_T n = 1; n < 200 && !succeeded; ++n) {
    BsTaskAllocatorFailNth(n);
    LPITEMIDLIST pidl = nullptr;
    HRESULT hr = desktop_->ParseDisplayName(nullptr, nullptr, path.data(), nullptr, &pidl, nullptr);
    Ref<IShellFolder> folder;
    HRESULT bound = E_FAIL;
    // Each step runs only if the one before it succeeded; a skipped step keeps E_FAIL, so the
    // checks below can tell how far the round got.
    if (SUCCEEDED(hr)) bound = desktop_->BindToObject(dir.p, nullptr, IID_IShellFolder, folder.outVoid());
    Ref<IEnumIDList> e;
    HRESULT listed = SUCCEEDED(bound) ? folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, e.out())
                                      : E_FAIL;
    LPITEMIDLIST item = nullptr;
    ULONG got = 0;
    HRESULT next = SUCCEEDED(listed) ? e->Next(1, &item, &got) : E_FAIL;
    // The run that needed fewer allocations than n is the one that went through.
    succeeded = BsTaskAllocatorFaultPending() && SUCCEEDED(hr) && SUCCEEDED(bound) && next == S_OK;
    // No fault pending means the failure was delivered in this round, so at least one step has to
    // report it.
    if (!BsTaskAllocatorFaultPending()) {
      EXPECT_FALSE(SUCCEEDED(hr) && SUCCEEDED(bound) && next == S_OK) << "a failed allocation went unnoticed: " << n;
    }
    if (FAILED(hr)) {
      EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
      EXPECT_EQ(pidl, nullptr) << n;
    }
    if (next != S_OK) {
      EXPECT_EQ(item, nullptr) << n;
    }
    // Everything is given up by hand here, not at the end of the scope, because the block count is
    // compared while folder and e still exist.
    ILFree(item);
    ILFree(pidl);
    if (folder.p) folder.p->Release();
    folder.p = nullptr;
    if (e.p) e.p->Release();
    e.p = nullptr;
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), baseline) << n;
  }
  // Disarms the fault injection, so that a failure still waiting cannot hit the teardown or a
  // later test.
  BsTaskAllocatorFailNth(0);
  EXPECT_TRUE(succeeded);
}

// Tells two failures apart: a class with no registry entry, and one whose entry names a module
// that does not exist.
TEST_F(Namespace, UnregisteredClassesAreReported) {
  Ref<IUnknown> unk;
  CLSID missing = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unk.outVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(unk.p, nullptr);
  // Differs from the first class in the last byte only. In the key's text the eight final bytes
  // appear as two, a hyphen and six: 0102-030405060709.
  CLSID other = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}};
  SetClassesValue("CLSID\\{12345678-1111-2222-0102-030405060709}\\InProcServer32", "C:\\no\\such\\module.so");
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unk.outVoid()),
            (HRESULT)0x800401F8L);  // CO_E_DLLNOTFOUND
}

}  // namespace
