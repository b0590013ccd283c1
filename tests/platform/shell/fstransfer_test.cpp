// The file-system folder's data object (CF_HDROP, "Shell IDList Array") and its drop target,
// the copy engine: file groups written file by file, names that would leave the folder
// refused, overwrite questions, no partial file after a failure or an abort, dropped-file
// lists copied, and pasting.
#include "shelltest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bsplatform/comref.h"
#include "bsplatform/desk.h"
#include "bsplatform/kernel.h"
#include "bsplatform/shell.h"
#include "support/testdataobject.h"
#include "testdata.h"

using namespace shelltest;

namespace {

// Fixture for drag, drop and paste tests: its helpers reach a folder's shell objects by a path
// relative to the test directory, and a scripted desk stands in for the person. Each box or menu a
// test provokes has to be scripted before the call that raises it, since the answers are handed
// out while the copy runs and TearDown checks that the script was used up.
class FsTransfer : public ShellTest {
 protected:
  // The base SetUp comes first because MakeDir works in the directory it prepares. "to" is the
  // usual destination, so a test that compares Names("to") starts from an empty folder.
  void SetUp() override {
    ShellTest::SetUp();
    previous_ = bsplatform::InstallDesk(&desk_);
    desk_.OnError([](const std::string &e) { ADD_FAILURE() << "desk: " << e; });
    MakeDir("to");
  }
  // Undoes SetUp in reverse. desk_ is a member of the fixture, so the earlier desk must be put
  // back before the fixture is destroyed; otherwise the installed pointer would dangle into the
  // next test.
  void TearDown() override {
    EXPECT_TRUE(desk_.Finish()) << desk_.TranscriptText();
    bsplatform::InstallDesk(previous_);
    ShellTest::TearDown();
  }
  // The folder object of a Win32 path.
  bsplatform::Ref<IShellFolder> Folder(const std::string &rel) {
    // The id list from Parse is absolute, so it is bound from the desktop folder in a single step
    // instead of walking down one folder at a time.
    bsplatform::Ref<IShellFolder> desktop, folder;
    EXPECT_EQ(SHGetDesktopFolder(desktop.out()), S_OK);
    Pidl pidl(Parse(Win(rel)));
    EXPECT_EQ(desktop->BindToObject(pidl.p, nullptr, IID_IShellFolder, folder.outVoid()), S_OK);
    return folder;
  }
  // Asks the folder itself for its target through CreateViewObject. The target of an item shown
  // inside a folder is reached through GetUIObjectOf instead, as the dropped-list test does.
  bsplatform::Ref<IDropTarget> TargetOf(const std::string &rel) {
    bsplatform::Ref<IDropTarget> target;
    EXPECT_EQ(Folder(rel)->CreateViewObject(nullptr, IID_IDropTarget, target.outVoid()), S_OK);
    return target;
  }
  // Drops the data on the folder's target as a left-button drag would.
  HRESULT DropOn(const std::string &rel, IDataObject *data, DWORD *effect = nullptr, DWORD allowed = DROPEFFECT_COPY) {
    bsplatform::Ref<IDropTarget> target = TargetOf(rel);
    DWORD e = allowed;
    POINTL pt{0, 0};
    // The button is named here because Drop is called with key state 0, the button being up by
    // then. The target has to remember from DragEnter which button began the drag.
    EXPECT_EQ(target->DragEnter(data, MK_LBUTTON, pt, &e), S_OK);
    // The effect is an in-out value: DragEnter has replaced it with the one it chose. Drop must
    // again be told everything the source allows, so it is reset first.
    e = allowed;
    HRESULT hr = target->Drop(data, 0, pt, &e);
    if (effect) *effect = e;
    return hr;
  }
  // The names in a folder other than the given ones (leftovers such as temporary files).
  std::vector<std::string> Names(const std::string &rel) {
    // A folder that cannot be listed gives the same empty vector as a folder with nothing in it,
    // so an empty result alone does not prove that the folder exists.
    std::vector<std::string> names;
    WIN32_FIND_DATAA find;
    HANDLE h = FindFirstFileA((Win(rel) + "\\*").c_str(), &find);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      if (std::strcmp(find.cFileName, ".") && std::strcmp(find.cFileName, "..")) names.push_back(find.cFileName);
    } while (FindNextFileA(h, &find));
    FindClose(h);
    // Sorted so that the expected lists can be written in byte order, whatever order the file
    // system returns the entries in.
    std::sort(names.begin(), names.end());
    return names;
  }
  bsplatform::ScriptedDesk desk_;
  bsplatform::Desk *previous_ = nullptr;
};

// Turns Unix seconds into a FILETIME, which counts 100-nanosecond ticks from 1601; 11644473600 is
// the number of seconds from 1601 to 1970. For 1000000000 the sum is 12644473600 seconds, or
// 126444736000000000 ticks, which is then split into its low and high 32 bits.
FILETIME Time(ULONGLONG seconds) {
  ULONGLONG t = (seconds + 11644473600ull) * 10000000ull;
  return FILETIME{(DWORD)t, (DWORD)(t >> 32)};
}

// Describes a file whose size is declared even when it is 0, so the copy has a length to hold the
// contents against. An mtime of 0 means that no time is given and leaves FD_WRITESTIME out. Only
// the low half of the size is filled in, which limits it to sizes below 4 GiB.
FILEDESCRIPTORA File(const std::string &name, size_t size, ULONGLONG mtime = 0) {
  FILEDESCRIPTORA d = Descriptor(name, FD_FILESIZE | (mtime ? FD_WRITESTIME : 0));
  d.nFileSizeLow = (DWORD)size;
  if (mtime) d.ftLastWriteTime = Time(mtime);
  return d;
}

// A folder is marked by its directory attribute and carries no size flag. As in File, an mtime of
// 0 leaves the time out.
FILEDESCRIPTORA FolderRecord(const std::string &name, ULONGLONG mtime = 0) {
  FILEDESCRIPTORA d = Descriptor(name, mtime ? FD_WRITESTIME : 0, FILE_ATTRIBUTE_DIRECTORY);
  if (mtime) d.ftLastWriteTime = Time(mtime);
  return d;
}

// A registered format gets its number at run time, and registering the same name again returns the
// same number, so this can be called wherever the format is needed.
CLIPFORMAT GroupFormat() { return (CLIPFORMAT)RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORA); }

// Gives 0 when the file cannot be read, so a missing file shows up as a wrong time in a comparison
// with a nonzero one.
time_t MTime(const std::string &posix) {
  struct stat st;
  return stat(posix.c_str(), &st) == 0 ? st.st_mtime : 0;
}

TEST_F(FsTransfer, DataObjectOfSelectedItemsGivesTheFileListAndTheIdListArray) {
  MakeDir("src");
  MakeFile("src/a.txt", "aaa");
  MakeDir("src/sub");
  bsplatform::Ref<IShellFolder> folder = Folder("src");
  Pidl a(Parse(Win("src/a.txt"))), sub(Parse(Win("src/sub"))), src(Parse(Win("src")));
  // These pointers lead into the lists held by a and sub, so both must outlive every use of items,
  // including the comparisons further down.
  LPCITEMIDLIST items[2] = {ILFindLastID(a.p), ILFindLastID(sub.p)};
  bsplatform::Ref<IDataObject> data;
  ASSERT_EQ(folder->GetUIObjectOf(nullptr, 2, items, IID_IDataObject, nullptr, data.outVoid()), S_OK);

  FORMATETC f = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(data->QueryGetData(&f), S_OK);
  STGMEDIUM m{};
  ASSERT_EQ(data->GetData(&f, &m), S_OK);
  std::string first = Win("src/a.txt"), second = Win("src/sub");
  // The block is the header, each path with its terminating zero, and one more zero that ends the
  // list. The size is compared exactly, so padding or a missing terminator would fail here.
  EXPECT_EQ(GlobalSize(m.hGlobal), sizeof(DROPFILES) + first.size() + 1 + second.size() + 1 + 1);
  auto *df = static_cast<DROPFILES *>(GlobalLock(m.hGlobal));
  EXPECT_EQ(df->pFiles, sizeof(DROPFILES));
  EXPECT_FALSE(df->fWide);
  GlobalUnlock(m.hGlobal);
  char name[MAX_PATH];
  HDROP drop = reinterpret_cast<HDROP>(m.hGlobal);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  ASSERT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  DragQueryFileA(drop, 1, name, sizeof name);
  EXPECT_EQ(name, second);
  ReleaseStgMedium(&m);

  f.cfFormat = (CLIPFORMAT)RegisterClipboardFormatA(CFSTR_SHELLIDLIST);
  ASSERT_EQ(data->GetData(&f, &m), S_OK);
  auto *base = static_cast<BYTE *>(GlobalLock(m.hGlobal));
  auto *cida = reinterpret_cast<CIDA *>(base);
  ASSERT_EQ(cida->cidl, 2u);
  // The header is the count followed by one offset for the parent folder and one for each item: 1
  // + 3 = 4 UINTs for two items, and the parent's list starts right behind them.
  EXPECT_EQ(cida->aoffset[0], 4u * sizeof(UINT));
  EXPECT_TRUE(ILIsEqual(reinterpret_cast<LPCITEMIDLIST>(base + cida->aoffset[0]), src.p));
  EXPECT_TRUE(ILIsEqual(reinterpret_cast<LPCITEMIDLIST>(base + cida->aoffset[1]), items[0]));
  EXPECT_TRUE(ILIsEqual(reinterpret_cast<LPCITEMIDLIST>(base + cida->aoffset[2]), items[1]));
  // The last item's list ends the block, so its offset plus its size must be the size of the
  // whole.
  EXPECT_EQ(GlobalSize(m.hGlobal), cida->aoffset[2] + ILGetSize(items[1]));
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);

  // Only global memory, only the whole content, only these two formats.
  f.tymed = TYMED_ISTREAM;
  EXPECT_EQ(data->QueryGetData(&f), DV_E_TYMED);
  EXPECT_EQ(data->GetData(&f, &m), DV_E_TYMED);
  // Each field is put back before the next one is spoiled, so that every error code can be traced
  // to a single wrong field.
  f.tymed = TYMED_HGLOBAL;
  f.lindex = 0;
  EXPECT_EQ(data->QueryGetData(&f), DV_E_LINDEX);
  f.lindex = -1;
  f.cfFormat = GroupFormat();
  EXPECT_EQ(data->QueryGetData(&f), DV_E_FORMATETC);
  bsplatform::Ref<IEnumFORMATETC> formats;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, formats.out()), S_OK);
  // There is room for three records although two are expected; a third format would then raise the
  // count instead of going unseen.
  FORMATETC recs[3];
  ULONG n = 0;
  formats->Next(3, recs, &n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(recs[0].cfFormat, CF_HDROP);
  EXPECT_EQ(recs[1].tymed, (DWORD)TYMED_HGLOBAL);
  EXPECT_EQ(folder->GetUIObjectOf(nullptr, 0, items, IID_IDataObject, nullptr, data.outVoid()), E_INVALIDARG);
}

TEST_F(FsTransfer, FilesDraggedFromOneFolderLandInAnotherThroughDoDragDrop) {
  MakeDir("src");
  MakeDir("src/tree");
  MakeDir("src/tree/deep");
  MakeFile("src/tree/deep/x.bin", std::string(70000, 'x'));
  MakeFile("src/one.txt", "one");
  bsplatform::Ref<IShellFolder> folder = Folder("src");
  Pidl one(Parse(Win("src/one.txt"))), tree(Parse(Win("src/tree")));
  LPCITEMIDLIST items[2] = {ILFindLastID(one.p), ILFindLastID(tree.p)};
  bsplatform::Ref<IDataObject> data;
  ASSERT_EQ(folder->GetUIObjectOf(nullptr, 2, items, IID_IDataObject, nullptr, data.outVoid()), S_OK);

  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "BsFsTransferWindow";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, wc.lpszClassName, "to", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(RegisterDragDrop(window, TargetOf("to").get()), S_OK);
  // Lives on the stack, so AddRef and Release return fixed counts and nothing is ever deleted.
  // QueryContinueDrag cancels on Escape, goes on while the left button is down, and drops once it
  // is up.
  struct Source : IDropSource {
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP QueryContinueDrag(BOOL esc, DWORD keys) override {
      return esc ? DRAGDROP_S_CANCEL : keys & MK_LBUTTON ? S_OK : DRAGDROP_S_DROP;
    }
    STDMETHODIMP GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
  } source;
  bsplatform::SetDragDropTarget(window, MK_LBUTTON);
  DWORD effect = 0;
  EXPECT_EQ(DoDragDrop(data.get(), &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
  // Both effects are allowed, and with no modifier key held the target settles on a copy.
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_COPY);
  EXPECT_EQ(Read("to/one.txt"), "one");
  EXPECT_EQ(Read("to/tree/deep/x.bin"), std::string(70000, 'x'));
  EXPECT_TRUE(Exists("src/one.txt"));  // a copy

  // Shift asks for a move, which the source allows.
  bsplatform::SetDragDropTarget(window, MK_LBUTTON | MK_SHIFT);
  MakeDir("to2");
  // The window already has a target, and a second RegisterDragDrop is refused until the first is
  // revoked.
  RevokeDragDrop(window);
  ASSERT_EQ(RegisterDragDrop(window, TargetOf("to2").get()), S_OK);
  EXPECT_EQ(DoDragDrop(data.get(), &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_MOVE);
  EXPECT_EQ(Read("to2/one.txt"), "one");
  EXPECT_FALSE(Exists("src/one.txt"));
  // The simulated drag state is outside the fixture, so it is cleared while the window still
  // exists; a later drag must not find a destroyed window there.
  bsplatform::SetDragDropTarget(nullptr);
  RevokeDragDrop(window);
  DestroyWindow(window);
}

TEST_F(FsTransfer, FileGroupIsWrittenWithItsFoldersTimesAndSizes) {
  auto *data = new TestData;
  std::string big(300000, 'b');
  // Contents are numbered by position in this list, and record 0 is a folder, so the first stream
  // is number 1. "sub/deeper" has no record of its own and must be made on the way to big.bin.
  // Names with either separator are mixed on purpose.
  data->Offer(GroupFormat(), GroupDescriptor({FolderRecord("sub", 1000000000), File("sub\\a.txt", 5, 1200000000),
                                              File("sub/deeper/big.bin", big.size()), File("empty.txt", 0),
                                              File("d\xC3\xA9j\xC3\xA0.txt", 2)}));
  data->Contents(1, "hello");
  data->Contents(2, big);
  data->Contents(3, "");
  data->Contents(4, "ok");
  DWORD effect = 0;
  EXPECT_EQ(DropOn("to", data, &effect), S_OK);
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_COPY);
  EXPECT_EQ(Read("to/sub/a.txt"), "hello");
  EXPECT_EQ(Read("to/sub/deeper/big.bin"), big);
  EXPECT_TRUE(Exists("to/empty.txt"));
  EXPECT_EQ(Read("to/empty.txt"), "");
  EXPECT_EQ(Read("to/d\xC3\xA9j\xC3\xA0.txt"), "ok");
  EXPECT_EQ(MTime(Posix("to/sub/a.txt")), 1200000000);
  EXPECT_EQ(MTime(Posix("to/sub")), 1000000000);  // set after its contents were written
  // Folders are made, never asked for a stream.
  EXPECT_EQ(data->log, (std::vector<std::string>{"FileGroupDescriptor", "contents 1", "contents 2", "contents 3",
                                                 "contents 4"}));
  EXPECT_EQ(Names("to"), (std::vector<std::string>{"d\xC3\xA9j\xC3\xA0.txt", "empty.txt", "sub"}));
  // The test keeps its own reference until here, which is what allows the log to be read after the
  // drop has finished.
  data->Release();
}

TEST_F(FsTransfer, FilesOfManyFoldersInTurnLandInTheirOwn) {
  // More folders than the copy keeps open, their files in turn (f00/0, f01/0, ..., f00/1).
  const int kFolders = 40, kRounds = 2;
  auto *data = new TestData;
  std::vector<FILEDESCRIPTORA> records;
  for (int r = 0; r < kRounds; ++r) {
    for (int f = 0; f < kFolders; ++f) {
      char name[32];
      snprintf(name, sizeof name, "f%02d\\deep\\%d.txt", f, r);
      records.push_back(File(name, 6));
      // The body tells folder and round apart and is always six bytes, as the descriptor says:
      // folder 7 in round 1 gives "07/1..". A file that landed in the wrong folder would therefore
      // have the wrong text.
      char body[8];
      snprintf(body, sizeof body, "%02d/%d..", f, r);
      // The index follows the record just added, r * 40 + f: folder 1 in round 1 is number 41.
      data->Contents((LONG)records.size() - 1, std::string(body, 6));
    }
  }
  data->Offer(GroupFormat(), GroupDescriptor(records));
  EXPECT_EQ(DropOn("to", data), S_OK);
  for (int f = 0; f < kFolders; ++f) {
    char folder[32];
    snprintf(folder, sizeof folder, "to/f%02d/deep", f);
    // The exact list also shows that no temporary file stays behind in any of the folders.
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"0.txt", "1.txt"})) << folder;
    for (int r = 0; r < kRounds; ++r) {
      char body[8];
      snprintf(body, sizeof body, "%02d/%d..", f, r);
      EXPECT_EQ(Read(std::string(folder) + "/" + std::to_string(r) + ".txt"), std::string(body, 6));
    }
  }
  data->Release();
}

TEST_F(FsTransfer, NamesThatLeaveTheFolderOrAreNotValidAreRefused) {
  MakeDir("to/link-target");
  // A symbolic link only stores its path, so it can be made before the folder it points to exists.
  ASSERT_EQ(symlink(Posix("outside").c_str(), Posix("to/escape").c_str()), 0);
  MakeDir("outside");
  // Parent steps, rooted and drive paths, empty and dot parts, device names, forbidden characters,
  // a trailing dot, an empty name and a broken UTF-8 sequence. The last entry differs: its name is
  // valid and only the link on disk makes it fail, so it must stay last for the erase further
  // down.
  std::vector<std::string> bad = {"..\\x",  "../x",    "\\root.txt", "/root.txt", "C:\\x.txt", "a\\..\\..\\x",
                                  "a\\\\b", "a\\.\\b", "CON",        "lpt1.txt",  "x?y",       "tab\there",
                                  "dot.",   "",        "\xC3(",      "escape\\in.txt"};
  std::vector<FILEDESCRIPTORA> records;
  auto *data = new TestData;
  for (size_t i = 0; i < bad.size(); ++i) {
    records.push_back(File(bad[i], 3));
    data->Contents((LONG)i, "bad");
  }
  FILEDESCRIPTORA unterminated = File("", 3);
  // Fills the name array to its last byte, leaving no terminating zero; a reader that trusts the
  // string to end would run on into the next record.
  std::memset(unterminated.cFileName, 'n', sizeof unterminated.cFileName);
  records.push_back(unterminated);
  records.push_back(File("good.txt", 4));
  data->Contents((LONG)records.size() - 1, "good");
  data->Offer(GroupFormat(), GroupDescriptor(records));
  desk_.ExpectMessageBox("Error Copying File or Folder", IDOK);  // the names it leaves out
  // The link in the way is found when that item's turn comes.
  desk_.ExpectMessageBox("Error Copying File or Folder", IDOK);
  // The refused names are left out; the item below the link stops the copy there.
  EXPECT_EQ(DropOn("to", data), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Names("outside"), std::vector<std::string>{});
  // Looks at the test directory itself, one level above "to", where "../x" would have landed.
  EXPECT_EQ(Names(""), (std::vector<std::string>{"outside", "to"}));
  EXPECT_EQ(GetFileAttributesA("C:\\root.txt"), INVALID_FILE_ATTRIBUTES);
  // good.txt comes after the link item in the list, so its absence shows that the copy ended at
  // the link instead of skipping it.
  EXPECT_EQ(Names("to"), (std::vector<std::string>{"escape", "link-target"}));
  EXPECT_TRUE(desk_.Saw("a\\..\\..\\x"));
  data->Release();

  // Without the link, the valid item is copied and the refusal is told once.
  ASSERT_EQ(unlink(Posix("to/escape").c_str()), 0);
  data = new TestData;
  // Takes out "escape\in.txt", number 15 of the 16 names counted from 0. Everything behind it
  // moves up by one, so good.txt goes from 17 to 16, and its contents are offered under the new
  // last index.
  records.erase(records.begin() + (long)bad.size() - 1);
  data->Offer(GroupFormat(), GroupDescriptor(records));
  data->Contents((LONG)records.size() - 1, "good");
  desk_.ExpectMessageBox("Error Copying File or Folder", IDOK);
  DWORD effect = 0;
  // S_FALSE reports a copy that was done in part: the effect is still a copy although some names
  // were left out.
  EXPECT_EQ(DropOn("to", data, &effect), S_FALSE);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
  EXPECT_EQ(Names("to"), (std::vector<std::string>{"good.txt", "link-target"}));
  EXPECT_EQ(Read("to/good.txt"), "good");
  data->Release();

  // Only refused names: nothing is written, and the drop's effect says so.
  data = new TestData;
  // Keeps only the first two records, "..\x" and "../x", both of which are refused.
  records.resize(2);
  data->Offer(GroupFormat(), GroupDescriptor(records));
  desk_.ExpectMessageBox("Error Copying File or Folder", IDOK);
  effect = 0;
  EXPECT_EQ(DropOn("to", data, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  EXPECT_EQ(Names("to"), (std::vector<std::string>{"good.txt", "link-target"}));
  data->Release();
}

TEST_F(FsTransfer, ReplacingAsksTheDeskWithYesToAll) {
  MakeFile("to/a.txt", "old a");
  MakeFile("to/b.txt", "old b");
  MakeFile("to/c.txt", "old c");
  // Builds a fresh object for each drop, so the log checked after the second one holds that drop's
  // requests alone. The caller owns the reference.
  auto make = [] {
    auto *data = new TestData;
    data->Offer(GroupFormat(), GroupDescriptor({File("a.txt", 5), File("b.txt", 5), File("c.txt", 5)}));
    data->Contents(0, "new a");
    data->Contents(1, "new b");
    data->Contents(2, "new c");
    return data;
  };
  // No keeps a, Yes to All replaces b and c with one question.
  desk_.ExpectMessageBox("Confirm File Replace", IDNO);
  desk_.ExpectMessageBox("Confirm File Replace", bsplatform::kIdYesToAll);
  auto *data = make();
  // Keeping a.txt makes the result S_FALSE, although the other two files were replaced.
  EXPECT_EQ(DropOn("to", data), S_FALSE);
  EXPECT_EQ(Read("to/a.txt"), "old a");
  EXPECT_EQ(Read("to/b.txt"), "new b");
  EXPECT_EQ(Read("to/c.txt"), "new c");
  EXPECT_TRUE(desk_.Saw("Yes to &All") || desk_.Saw("Yes to All") || desk_.Saw("[A]ll")) << desk_.TranscriptText();
  data->Release();

  // Cancel stops at once: nothing after it is written or asked for.
  MakeFile("to/a.txt", "old a");
  MakeFile("to/b.txt", "old b");
  desk_.ExpectMessageBox("Confirm File Replace", IDYES);
  desk_.ExpectMessageBox("Confirm File Replace", IDCANCEL);
  data = make();
  DWORD effect = 99;
  EXPECT_EQ(DropOn("to", data, &effect), S_OK);  // the person's choice, not a failure
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_NONE);
  // What was replaced before the Cancel stays replaced; the drop does not roll back finished
  // files.
  EXPECT_EQ(Read("to/a.txt"), "new a");
  EXPECT_EQ(Read("to/b.txt"), "old b");
  // "contents 1" is missing because the question about b.txt comes before its stream is asked for.
  EXPECT_EQ(data->log, (std::vector<std::string>{"FileGroupDescriptor", "contents 0"}));
  data->Release();
}

TEST_F(FsTransfer, AFailedOrShortStreamLeavesNoPartialFile) {
  MakeFile("to/kept.txt", "the old one");
  // Each case breaks the agreement between the size described and the bytes that arrive. failAfter
  // is the number of bytes after which the stream fails, with -1 for a stream that does not. The
  // short one has 5 bytes of 10, the long one 16 where 3 were promised.
  struct Case {
    const char *what;
    size_t described;
    std::string bytes;
    long failAfter;
  } cases[] = {
      {"fails midway", 200000, std::string(200000, 'f'), 70000},
      {"ends early", 10, "short", -1},
      {"runs long", 3, "longer than said", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto *data = new TestData;
    data->Offer(GroupFormat(), GroupDescriptor({File("kept.txt", c.described)}));
    data->Contents(0, c.bytes, c.failAfter);
    // Two boxes in this order: the replacement is agreed to first, and the error comes once the
    // stream has been read.
    desk_.ExpectMessageBox("Confirm File Replace", IDYES);
    desk_.ExpectMessageBox("Error Copying File or Folder", IDOK);
    DWORD effect = 99;
    EXPECT_TRUE(FAILED(DropOn("to", data, &effect)));
    EXPECT_EQ(effect, (DWORD)DROPEFFECT_NONE);
    // The person had already said Yes, yet the old text survives, so the new bytes must not reach
    // the final name before the whole stream has been accepted.
    EXPECT_EQ(Read("to/kept.txt"), "the old one");
    EXPECT_EQ(Names("to"), std::vector<std::string>{"kept.txt"});  // no temporary file either
    data->Release();
  }
}

TEST_F(FsTransfer, WhatChangesInTheTargetWhileAFileIsCopiedIsNeitherLostNorFollowed) {
  MakeDir("outside");
  auto *data = new TestData;
  data->Offer(GroupFormat(), GroupDescriptor({File("sub\\a.txt", 3), File("sub\\b.txt", 3), File("c.txt", 3)}));
  data->Contents(0, "new");
  data->Contents(1, "bbb");
  data->Contents(2, "ccc");
  // Runs when the copy asks for a file's contents, which places each change between opening the
  // destination folder and finishing the file in it.
  data->onContents = [this](LONG i) {
    if (i == 0) {
      // The target appears while its stream is handed out: the copy replaces it whole.
      MakeFile("to/sub/a.txt", "someone else's");
    } else if (i == 1) {
      // The folder is moved away and a link to another place is put in its stead: the
      // copy goes on in the folder it opened and never through the link.
      ASSERT_EQ(rename(Posix("to/sub").c_str(), Posix("to/moved").c_str()), 0);
      ASSERT_EQ(symlink(Posix("outside").c_str(), Posix("to/sub").c_str()), 0);
    }
  };
  EXPECT_EQ(DropOn("to", data), S_OK);
  // a.txt was finished in "sub" before the rename and travelled with the folder; b.txt was written
  // after it, through the folder already open, and so ends up beside it.
  EXPECT_EQ(Read("to/moved/a.txt"), "new");
  EXPECT_EQ(Read("to/moved/b.txt"), "bbb");
  EXPECT_EQ(Read("to/c.txt"), "ccc");
  EXPECT_EQ(Names("outside"), std::vector<std::string>{});
  EXPECT_EQ(Names("to/moved"), (std::vector<std::string>{"a.txt", "b.txt"}));  // no temporary file left
  data->Release();
}

TEST_F(FsTransfer, GlobalMemoryContentsAreCutToTheDescribedSize) {
  auto *data = new TestData;
  data->contentsTymed = TYMED_HGLOBAL;
  // The first record declares 3 bytes and the second no size at all, so the second is taken in
  // full.
  data->Offer(GroupFormat(), GroupDescriptor({File("a.txt", 3), Descriptor("unsized.txt")}));
  data->Contents(0, "abcdefgh");  // a block larger than its data
  data->Contents(1, "all of it");
  EXPECT_EQ(DropOn("to", data), S_OK);
  // Eight bytes were offered and three kept. A memory block may be larger than its data, so the
  // surplus is dropped here, whereas a stream that runs past its described size is an error.
  EXPECT_EQ(Read("to/a.txt"), "abc");
  EXPECT_EQ(Read("to/unsized.txt"), "all of it");
  data->Release();
}

TEST_F(FsTransfer, AbortFromTheProgressLeavesNoPartialFile) {
  auto *data = new TestData;
  // 5 << 20 is 5 MiB, so with a turn every mebibyte the third one falls well before the end of the
  // file.
  std::string big(5 << 20, 'z');
  data->Offer(GroupFormat(), GroupDescriptor({File("1.txt", 1), File("2.bin", big.size()), File("3.txt", 1),
                                              File("4.txt", 1), File("5.txt", 1)}));
  data->Contents(0, "1");
  data->Contents(1, big);
  for (LONG i = 2; i < 5; ++i) data->Contents(i, "x");
  // Cancel once the big file is under way (its third turn: a turn comes every mebibyte).
  int turns = 0;
  desk_.ExpectModeless("Copying...")
      .When([&turns](bsplatform::DeskWindow &w) {
        auto text = w.Control(100);
        // Turns are counted only while control 100 shows 2.bin, because the && stops before
        // ++turns for any other text. Turns spent on 1.txt therefore do not bring the cancel
        // forward.
        return text && text->text == "2.bin" && ++turns >= 3;
      })
      .Click(IDCANCEL);
  DWORD effect = 99;
  EXPECT_EQ(DropOn("to", data, &effect), S_OK);
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_NONE);
  // 1.txt was complete before the cancel and stays; the half-written 2.bin is gone.
  EXPECT_EQ(Names("to"), std::vector<std::string>{"1.txt"});
  EXPECT_EQ(data->log, (std::vector<std::string>{"FileGroupDescriptor", "contents 0", "contents 1"}));
  data->Release();
}

TEST_F(FsTransfer, DroppedFileListsAreCopiedAndPastingDoesTheSame) {
  MakeDir("src");
  MakeFile("src/a.txt", "a");
  MakeDir("src/f");
  MakeFile("src/f/b.txt", "b");
  auto *data = new TestData;
  data->Offer(CF_HDROP, bstest::DropFilesBlock({Win("src/a.txt"), Win("src/f")}));
  EXPECT_EQ(DropOn("to", data), S_OK);
  EXPECT_EQ(Read("to/a.txt"), "a");
  EXPECT_EQ(Read("to/f/b.txt"), "b");

  // Into the folder they come from: copies beside them.
  EXPECT_EQ(DropOn("src", data), S_OK);
  EXPECT_EQ(Read("src/Copy of a.txt"), "a");
  EXPECT_EQ(Read("src/Copy of f/b.txt"), "b");

  // A drop on a folder item goes into that folder.
  MakeDir("to/inner");
  bsplatform::Ref<IShellFolder> to = Folder("to");
  Pidl inner(Parse(Win("to/inner")));
  LPCITEMIDLIST item = ILFindLastID(inner.p);
  bsplatform::Ref<IDropTarget> target;
  // GetUIObjectOf on the parent gives the target of the item "inner", so the files must land
  // inside it and not in "to".
  ASSERT_EQ(to->GetUIObjectOf(nullptr, 1, &item, IID_IDropTarget, nullptr, target.outVoid()), S_OK);
  DWORD effect = DROPEFFECT_COPY;
  POINTL pt{0, 0};
  ASSERT_EQ(target->DragEnter(data, MK_LBUTTON, pt, &effect), S_OK);
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_COPY);
  // DragEnter has written its choice here, so the allowed effects are set again for Drop.
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(data, 0, pt, &effect), S_OK);
  EXPECT_EQ(Read("to/inner/a.txt"), "a");

  // The right button asks: Move Here moves, Cancel does nothing.
  MakeDir("right");
  MakeFile("src/moved.txt", "m");
  auto *one = new TestData;
  one->Offer(CF_HDROP, bstest::DropFilesBlock({Win("src/moved.txt")}));
  bsplatform::Ref<IDropTarget> right = TargetOf("right");
  // The cancelled round has to come first, because the move takes src/moved.txt away and would
  // leave nothing for a later round to show. The same target serves both rounds, so a cancelled
  // drop must leave it usable.
  for (UINT pick : {3u, 2u}) {
    desk_.ExpectMenu(pick);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(right->DragEnter(one, MK_RBUTTON, pt, &effect), S_OK);
    // While the right button is down the target only announces a copy; the menu at the drop
    // decides what is really done.
    EXPECT_EQ(effect, (DWORD)DROPEFFECT_COPY);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(right->Drop(one, 0, pt, &effect), S_OK);
    EXPECT_EQ(effect, pick == 2 ? (DWORD)DROPEFFECT_MOVE : (DWORD)DROPEFFECT_NONE);
    EXPECT_EQ(Exists("right/moved.txt"), pick == 2);
    EXPECT_EQ(Exists("src/moved.txt"), pick != 2);
  }
  EXPECT_TRUE(desk_.Saw("Move Here")) << desk_.TranscriptText();
  one->Release();

  // Pasting: the clipboard's data object goes the same way.
  MakeDir("pasted");
  ASSERT_EQ(OleSetClipboard(data), S_OK);
  EXPECT_EQ(bsplatform::PasteIntoFolder(nullptr, Win("pasted")), S_OK);
  EXPECT_EQ(Read("pasted/f/b.txt"), "b");
  // Empties the clipboard so that it no longer holds the data object when the test gives up its
  // own reference.
  OleSetClipboard(nullptr);
  EXPECT_EQ(bsplatform::PasteIntoFolder(nullptr, Win("missing"), data), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  data->Release();

  // Data with neither format: no effect, nothing done.
  auto *text = new TestData;
  text->Offer(CF_TEXT, "just text");
  effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->DragEnter(text, MK_LBUTTON, pt, &effect), S_OK);
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_NONE);
  // No Drop follows this DragEnter, so DragLeave is what ends the drag.
  target->DragLeave();
  // A paste of unsuitable data returns an error, where a drag merely shows that no effect is
  // possible.
  EXPECT_EQ(bsplatform::PasteIntoFolder(nullptr, Win("pasted"), text), DV_E_FORMATETC);
  text->Release();
}

}  // namespace

namespace {

// The handler module's context-menu class, registered for ".bsfake" files as a shell
// extension registers itself.
const char kMenuClsid[] = "{5D2A7C12-8E3B-4F0A-9C55-1B2F3E4D5A60}";

// Adds a registered context-menu handler to the transfer fixture. The look-up runs from the
// extension ".bsfake" to its ProgID, from there to the handler's class id, and from the class id
// to the module to load; a break in any of these registry values leaves the menu without the
// handler's commands.
class FsMenu : public FsTransfer {
 protected:
  void SetUp() override {
    FsTransfer::SetUp();
    SetClassesValue(".bsfake", "BsFake.Document");
    SetClassesValue("BsFake.Document", "Fake document");
    SetClassesValue("BsFake.Document\\shellex\\ContextMenuHandlers\\FakeMenu", kMenuClsid);
    // The module's path is known in POSIX form, while InProcServer32 holds a Win32 path, hence the
    // conversion.
    SetClassesValue(std::string("CLSID\\") + kMenuClsid + "\\InProcServer32",
                    bsplatform::PosixToWin32Path(BS_SHELL_TEST_HANDLER));
    MakeDir("docs");
    MakeFile("docs/a.bsfake", "fake");
    MakeFile("docs/b.txt", "text");
  }
  // The context menu of the named items of "docs".
  bsplatform::Ref<IContextMenu> MenuOf(const std::vector<std::string> &names) {
    // Owns the id lists. items only points into them, so pidls has to live until GetUIObjectOf has
    // returned.
    std::vector<bsplatform::IdList> pidls;
    std::vector<LPCITEMIDLIST> items;
    for (const std::string &n : names) {
      pidls.emplace_back(Parse(Win("docs/" + n)));
      items.push_back(ILFindLastID(pidls.back().get()));
    }
    bsplatform::Ref<IContextMenu> menu;
    EXPECT_EQ(Folder("docs")->GetUIObjectOf(nullptr, (UINT)items.size(), items.data(), IID_IContextMenu, nullptr,
                                            menu.outVoid()),
              S_OK);
    return menu;
  }
  static std::string Text(HMENU m, int pos) {
    // Starts empty, so a position without text gives "" and not leftover bytes.
    char buf[64] = "";
    GetMenuStringA(m, (UINT)pos, buf, sizeof buf, MF_BYPOSITION);
    return buf;
  }
  // Takes the command's offset from the first id, not the menu id. "(failed)" keeps a refused
  // request apart from a command whose string is empty.
  static std::string Command(IContextMenu *menu, UINT offset, UINT type) {
    char buf[64] = "";
    HRESULT hr = menu->GetCommandString(offset, type, nullptr, buf, sizeof buf);
    return SUCCEEDED(hr) ? buf : "(failed)";
  }
};

TEST_F(FsMenu, RegisteredHandlersMergeTheirCommandsAfterOpen) {
  bsplatform::Ref<IContextMenu> menu = MenuOf({"a.bsfake"});
  HMENU popup = CreatePopupMenu();
  InsertMenuA(popup, 0, MF_BYPOSITION | MF_STRING, 1, "Properties");
  HRESULT hr = menu->QueryContextMenu(popup, 0, 100, 200, CMF_NORMAL);
  // The code is the highest offset used plus one, which is how the caller knows which ids are
  // taken: offsets 0, 1 and 2 give 3.
  ASSERT_EQ(HRESULT_CODE(hr), 3);
  ASSERT_EQ(GetMenuItemCount(popup), 4);
  EXPECT_EQ(Text(popup, 0), "&Open");
  EXPECT_EQ(Text(popup, 1), "Extract &Here");
  EXPECT_EQ(Text(popup, 2), "Extract &To...");
  EXPECT_EQ(Text(popup, 3), "Properties");  // what was there stays after the merged items
  EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), 100u);
  // Ids are the first id plus the offset, so the third command, at offset 2, is 100 + 2.
  EXPECT_EQ(GetMenuItemID(popup, 2), 102u);
  EXPECT_EQ(Command(menu.get(), 0, GCS_VERBA), "open");
  EXPECT_EQ(Command(menu.get(), 1, GCS_VERBA), "here");
  EXPECT_EQ(Command(menu.get(), 2, GCS_HELPTEXTA), "Extracts to a path.");
  // Offset 3 is the first one past the merged commands; the "Properties" item was in the menu
  // before and is not this object's to answer for.
  EXPECT_EQ(Command(menu.get(), 3, GCS_VERBA), "(failed)");
  DestroyMenu(popup);

  // By offset and by verb, each command reaches the handler initialised with the selection
  // and the ProgID's key.
  CMINVOKECOMMANDINFO ici{};
  ici.cbSize = sizeof ici;
  // InvokeCommand takes the offset as well: 2 stands for "Extract To", whose menu id is 102.
  ici.lpVerb = MAKEINTRESOURCEA(2);
  ASSERT_EQ(menu->InvokeCommand(&ici), S_OK);
  // "Fake document" is the value SetUp stored for the ProgID, so finding it here shows that the
  // handler was given that key.
  EXPECT_EQ(Read("docs/a.bsfake.invoked"), "to 1 Fake document");
  ici.lpVerb = "here";
  ASSERT_EQ(menu->InvokeCommand(&ici), S_OK);
  EXPECT_EQ(Read("docs/a.bsfake.invoked"), "here 1 Fake document");
  ici.lpVerb = "nonesuch";
  EXPECT_EQ(menu->InvokeCommand(&ici), E_INVALIDARG);
  ici.lpVerb = MAKEINTRESOURCEA(7);
  EXPECT_EQ(menu->InvokeCommand(&ici), E_INVALIDARG);
}

TEST_F(FsMenu, OtherTypesAndDefaultOnlyMenusHaveOpenAlone) {
  // The normal menu is asked for b.txt, a type for which SetUp registers no handler. The
  // default-only menu is asked for a selection that starts with a.bsfake, whose handler would
  // otherwise add commands. Both must report one command, offset 0.
  for (UINT flags : {(UINT)CMF_NORMAL, (UINT)CMF_DEFAULTONLY}) {
    bsplatform::Ref<IContextMenu> menu = MenuOf(flags == CMF_NORMAL ? std::vector<std::string>{"b.txt"}
                                                                    : std::vector<std::string>{"a.bsfake", "b.txt"});
    HMENU popup = CreatePopupMenu();
    EXPECT_EQ(HRESULT_CODE(menu->QueryContextMenu(popup, 0, 1, 50, flags)), 1);
    EXPECT_EQ(GetMenuItemCount(popup), 1);
    EXPECT_EQ(Text(popup, 0), "&Open");
    DestroyMenu(popup);
  }
}

}  // namespace
