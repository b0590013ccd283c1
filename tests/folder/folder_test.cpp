// The archive folder through the module's COM interfaces: enumeration by level and kind,
// binding to folder levels, the order of CompareIDs, attributes, display names, icons and
// the view, on archives made by Info-ZIP zip.
#include <shellapi.h>

#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <algorithm>

#include "bsplatform/alloc.h"
#include "engine/dynazip.h"
#include "bsplatform/shell.h"
#include "tests/module/harness.h"

namespace bstest {
namespace {

using Names_ = std::vector<std::string>;

// The stored layout of an archive item identifier, as the shell sees the bytes.
#pragma pack(push, 1)
struct ARCHIVEITEMID_VIEW {
  // Five DWORDs follow the two leading words, so the layout adds up to 2 + 2 + 20 + 16 + 4 + 8 =
  // 52 bytes. Packing to one byte also drops the alignment to 1, which suits a struct that is laid
  // over a plain byte buffer.
  USHORT cb;
  USHORT wReserved1;
  DWORD dwOriginalSize, dwPackedSize, nMethod, dwCrc32, dwAttributes;
  CHAR szDate[16];
  WORD wIndex, wReserved2;
  // The name follows the header directly and its length is counted without a terminating zero. The
  // icon test relies on both when it builds an item by hand.
  DWORD cchName, cchFolder;
};
#pragma pack(pop)
// Hand-built items copy their name to offset 52, so a field added or widened here must stop the
// build rather than shift the name without notice.
static_assert(sizeof(ARCHIVEITEMID_VIEW) == 52, "the name starts at 52");

// gtest builds a new fixture for each test, so each test holds its own LoadedModule and takes its
// own count of live blocks. Tests compare against that count, not against zero.
class FolderTest : public ::testing::Test {
 protected:
  // The module member is constructed before SetUp runs, so blocks allocated while loading are
  // already in the baseline and are not mistaken for a leak of the test.
  void SetUp() override {
    ASSERT_TRUE(module.ok()) << "cannot load " << ModulePath();
    blocksBefore = BsTaskAllocatorLiveBlocks();
  }
  // This runs after the test body has returned, when its local references and identifier lists
  // have already been destroyed. Whatever is still above the baseline was kept by something else.
  void TearDown() override {
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), blocksBefore) << "identifier lists were not freed";
  }
  // A failed ASSERT only leaves this helper, not the test that called it, so after a failure the
  // test goes on with a folder that may be empty.
  void Open(const std::string &archive, Ref<IShellFolder> &folder) {
    ASSERT_EQ(OpenFolder(module, archive, folder), S_OK) << archive;
  }
  LoadedModule module;
  SIZE_T blocksBefore = 0;
};

// A small tree: a file and a folder at the root, the folder's own files, a folder inside
// it that holds only files, an implied folder.
std::string TreeArchive() {
  // Only d/ and d/sub/ have entries of their own. The levels e and e/f exist solely through the
  // path of e/f/g.txt, which lets tests compare stored and implied folders in one archive.
  return MakeZip("tree.zip", {{"a.txt", "alpha"},
                              {"d/", ""},
                              {"d/b.txt", "bravo"},
                              {"d/sub/", ""},
                              {"d/sub/c.txt", "charlie"},
                              {"e/f/g.txt", "golf"}});
}

TEST_F(FolderTest, RootEnumeratesFoldersAndFilesOfItsLevel) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  // Only the first path component counts at this level: e/f/g.txt contributes "e", and d/b.txt
  // adds nothing beyond the "d" that is already there.
  EXPECT_EQ(Names(root.get()), (Names_{"a.txt", "d", "e"}));
  EXPECT_EQ(Names(root.get(), SHCONTF_FOLDERS), (Names_{"d", "e"}));
  EXPECT_EQ(Names(root.get(), SHCONTF_NONFOLDERS), (Names_{"a.txt"}));
  // With neither kind asked for, the listing is empty; no flags does not mean everything.
  EXPECT_EQ(Names(root.get(), 0), Names_{});
  // Hidden members are always listed, whatever the flags say about them.
  EXPECT_EQ(Names(root.get(), SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN), (Names_{"a.txt"}));
}

TEST_F(FolderTest, BindingGivesTheLevelsBelow) {
  Ref<IShellFolder> root;
  const std::string archive = TreeArchive();
  Open(archive, root);
  Ref<IShellFolder> d, sub, e, f;
  ASSERT_EQ(BindByName(root.get(), "d", d), S_OK);
  EXPECT_EQ(Names(d.get()), (Names_{"b.txt", "sub"}));
  ASSERT_EQ(BindByName(d.get(), "sub", sub), S_OK);
  EXPECT_EQ(Names(sub.get()), (Names_{"c.txt"}));
  // Implied folders bind like folders with directory entries.
  ASSERT_EQ(BindByName(root.get(), "e", e), S_OK);
  // Each bind goes one level down from the folder it is called on, so f is looked up in e and not
  // in the root.
  ASSERT_EQ(BindByName(e.get(), "f", f), S_OK);
  EXPECT_EQ(Names(f.get()), (Names_{"g.txt"}));
  // The full names show each level's path inside the archive.
  std::vector<IdList> items = Enumerate(sub.get(), SHCONTF_NONFOLDERS);
  ASSERT_EQ(items.size(), 1u);
  // The archive's path and the member are joined by a backslash, while the member's own path keeps
  // the slashes of the archive: "...\tree.zip\d/sub/c.txt".
  EXPECT_EQ(NameOf(sub.get(), items[0].get(), SHGDN_NORMAL), Win32Path(archive) + "\\d/sub/c.txt");
}

TEST_F(FolderTest, LevelsMatchWithoutRegardToCase) {
  // Members whose folder part is spelt differently belong to one level.
  Ref<IShellFolder> root, docs;
  Open(MakeZip("case.zip", {{"Docs/one.txt", "1"}, {"docs/two.txt", "2"}}), root);
  Names_ top = Names(root.get(), SHCONTF_FOLDERS);
  ASSERT_EQ(top.size(), 1u) << "one folder level for Docs/ and docs/";
  // Either spelling may become the folder's name, so the test binds with whichever one was listed
  // instead of fixing "Docs" or "docs".
  ASSERT_EQ(BindByName(root.get(), top[0], docs), S_OK);
  EXPECT_EQ(Names(docs.get()), (Names_{"one.txt", "two.txt"}));
}

TEST_F(FolderTest, BindToObjectRefusesWhatItCannotBind) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  std::vector<IdList> folders = Enumerate(root.get(), SHCONTF_FOLDERS);
  ASSERT_FALSE(folders.empty());
  // The out pointer starts as a non-null dummy, so the null check below can pass only if the call
  // itself cleared it. The other refusal tests do the same.
  void *pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(root->BindToObject(folders[0].get(), nullptr, IID_IShellPropSheetExt, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);  // the root is alive; the refused child is gone
  Ref<IPersistFolder> persist;
  // The same item binds when asked for an interface the child supports, so the refusal above came
  // from the interface and not from the item.
  EXPECT_EQ(root->BindToObject(folders[0].get(), nullptr, IID_IPersistFolder, persist.outVoid()), S_OK);
  pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(root->BindToStorage(folders[0].get(), nullptr, IID_IStream, &pv), E_NOTIMPL);
  EXPECT_EQ(pv, nullptr);
}

// The item with this name among a level's items.
LPCITEMIDLIST Find(const std::vector<IdList> &items, IShellFolder *folder, const std::string &name) {
  // The result points into the caller's vector and is valid only while that vector lives and is
  // unchanged. Names are compared exactly, so "Alpha.txt" and "alpha.txt" are found as two items;
  // no match gives null, which callers must check.
  for (const IdList &item : items)
    if (NameOf(folder, item.get()) == name) return item.get();
  return nullptr;
}

TEST_F(FolderTest, CompareIdsPutsFoldersFirstThenNamesForEveryColumn) {
  Ref<IShellFolder> root;
  // The folder zeta sorts after each file by name alone, so a comparison that ignored the kind
  // would put it last. Alpha.txt and alpha.txt differ only in case, to test the tie between them.
  Open(MakeZip("order.zip", {{"zeta/x.txt", "1"},
                             {"Alpha.txt", "2"},
                             {"beta.txt", "3"},
                             {"alpha/y.txt", "4"},
                             {"Gamma.txt", "5"},
                             {"alpha.txt", "6"}}),
       root);
  std::vector<IdList> items = Enumerate(root.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
  LPCITEMIDLIST zeta = Find(items, root.get(), "zeta");
  LPCITEMIDLIST alphaDir = Find(items, root.get(), "alpha");
  LPCITEMIDLIST alphaFile = Find(items, root.get(), "Alpha.txt");
  LPCITEMIDLIST beta = Find(items, root.get(), "beta.txt");
  LPCITEMIDLIST gamma = Find(items, root.get(), "Gamma.txt");
  LPCITEMIDLIST lowerAlpha = Find(items, root.get(), "alpha.txt");
  ASSERT_TRUE(zeta && alphaDir && alphaFile && beta && gamma && lowerAlpha);
  // Only the sign is fixed, since the size of a comparison's result carries no meaning. Most pairs
  // are also given in reverse, so that an order which is not symmetrical shows up.
  struct Case {
    LPCITEMIDLIST a, b;
    int sign;
  } cases[] = {
      {zeta, alphaFile, -1}, {alphaFile, zeta, 1},   {alphaDir, zeta, -1},
      {zeta, zeta, 0},       {alphaFile, beta, lstrcmpA("Alpha.txt", "beta.txt") < 0 ? -1 : 1},
      // Names sort as words, not as bytes: "beta" before "Gamma" although 'b' > 'G'.
      {beta, gamma, -1},     {gamma, beta, 1},
      // Case still tells names apart: these two are different items.
      {lowerAlpha, alphaFile, lstrcmpA("alpha.txt", "Alpha.txt") < 0 ? -1 : 1},
  };
  // If lstrcmpA found these two equal, the last case above would wrongly expect 1, so the
  // assumption behind the table is checked before it is used.
  ASSERT_NE(lstrcmpA("alpha.txt", "Alpha.txt"), 0);
  // Columns 0 to 8 are the nine that the view shows, and the order must be the same for each of
  // them: the column asked for does not change it.
  for (LPARAM column = 0; column < 9; column++) {
    for (const Case &c : cases) {
      HRESULT hr = root->CompareIDs(column, c.a, c.b);
      ASSERT_TRUE(SUCCEEDED(hr));
      // The result sits in the low 16 bits of the HRESULT and comes out unsigned. The cast brings
      // the sign back: 0xFFFF becomes -1, which would otherwise read as 65535 and count as
      // greater.
      SHORT code = static_cast<SHORT>(HRESULT_CODE(hr));
      EXPECT_EQ(code < 0 ? -1 : code > 0 ? 1 : 0, c.sign)
          << NameOf(root.get(), c.a) << " vs " << NameOf(root.get(), c.b) << " column " << column;
    }
  }
}

TEST_F(FolderTest, CompareIdsOfListsOfDifferentLength) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  std::vector<IdList> folders = Enumerate(root.get(), SHCONTF_FOLDERS);
  LPCITEMIDLIST d = Find(folders, root.get(), "d");
  ASSERT_TRUE(d);
  Ref<IShellFolder> child;
  ASSERT_EQ(root->BindToObject(d, nullptr, IID_IShellFolder, child.outVoid()), S_OK);
  std::vector<IdList> inside = Enumerate(child.get(), SHCONTF_NONFOLDERS);
  ASSERT_FALSE(inside.empty());
  // The enumerated child holds one identifier relative to d, so joining the two gives the list d,
  // b.txt as seen from the root. It equals d in its first identifier and differs only in length.
  IdList longer(ILCombine(d, inside[0].get()));
  ASSERT_TRUE(longer.get());
  // When one list is the beginning of the other, the shorter one comes first: 0xFFFF is -1 as a
  // SHORT. Swapping the arguments must give exactly 1, and a list against itself 0, which is S_OK.
  EXPECT_EQ(root->CompareIDs(0, d, longer.get()), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0xFFFF));
  EXPECT_EQ(root->CompareIDs(0, longer.get(), d), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
  EXPECT_EQ(root->CompareIDs(0, longer.get(), longer.get()), S_OK);
}

TEST_F(FolderTest, AttributesOfFoldersFilesAndMixedSelections) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  std::vector<IdList> items = Enumerate(root.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
  LPCITEMIDLIST file = Find(items, root.get(), "a.txt");
  LPCITEMIDLIST d = Find(items, root.get(), "d");  // holds the folder sub
  LPCITEMIDLIST e = Find(items, root.get(), "e");  // holds the folder f
  ASSERT_TRUE(file && d && e);
  Ref<IShellFolder> dFolder;
  ASSERT_EQ(root->BindToObject(d, nullptr, IID_IShellFolder, dFolder.outVoid()), S_OK);
  std::vector<IdList> dItems = Enumerate(dFolder.get(), SHCONTF_FOLDERS);
  ASSERT_EQ(dItems.size(), 1u);
  LPCITEMIDLIST sub = dItems[0].get();  // holds only a file

  const SFGAOF all = 0xFFFFFFFF;
  // These are the bits each item has whatever its kind. The cases below add the folder bits to
  // them, and the folder itself is the one that lacks the property sheet bit.
  const SFGAOF common = SFGAO_CANCOPY | SFGAO_CANDELETE | SFGAO_HASPROPSHEET | SFGAO_FILESYSTEM;
  // A selection keeps only what all its items share. The folder d with a.txt falls back to the
  // common bits in either order, while d with e keeps the folder, drop target and subfolder bits
  // because both have them.
  struct Case {
    const char *what;
    IShellFolder *folder;
    std::vector<LPCITEMIDLIST> items;
    SFGAOF expected;
  } cases[] = {
      {"the folder itself", root.get(), {},
       (common & ~SFGAO_HASPROPSHEET) | SFGAO_FOLDER | SFGAO_DROPTARGET | SFGAO_HASSUBFOLDER},
      {"a file", root.get(), {file}, common},
      {"a folder with a folder below", root.get(), {d}, common | SFGAO_FOLDER | SFGAO_DROPTARGET | SFGAO_HASSUBFOLDER},
      {"an implied folder with a folder below", root.get(), {e},
       common | SFGAO_FOLDER | SFGAO_DROPTARGET | SFGAO_HASSUBFOLDER},
      {"a folder with only files", dFolder.get(), {sub}, common | SFGAO_FOLDER | SFGAO_DROPTARGET},
      {"folder then file", root.get(), {d, file}, common},
      {"file then folder", root.get(), {file, d}, common},
      {"two folders", root.get(), {d, e}, common | SFGAO_FOLDER | SFGAO_DROPTARGET | SFGAO_HASSUBFOLDER},
  };
  for (const Case &c : cases) {
    // The value goes in as the bits asked for and comes back as the bits granted. Asking for all
    // of them makes the comparison exact, so an unexpected extra bit fails too.
    SFGAOF attributes = all;
    // The first case has no items, so the count is 0 and the question is about the folder itself;
    // the array pointer may then be null.
    EXPECT_EQ(c.folder->GetAttributesOf(static_cast<UINT>(c.items.size()),
                                        const_cast<LPCITEMIDLIST *>(c.items.data()), &attributes),
              S_OK)
        << c.what;
    EXPECT_EQ(attributes, c.expected) << c.what << std::hex << " got 0x" << attributes;
    EXPECT_EQ(attributes & (SFGAO_CANRENAME | SFGAO_CANMOVE | SFGAO_CANLINK), 0u) << c.what;
  }
  // Bits not asked for are not given.
  SFGAOF asked = SFGAO_CANCOPY;
  // The address of d serves as an array of one item. The folder d also has the folder and
  // subfolder bits, so the answer would hold more than SFGAO_CANCOPY if the request were not
  // respected.
  EXPECT_EQ(root->GetAttributesOf(1, &d, &asked), S_OK);
  EXPECT_EQ(asked, static_cast<SFGAOF>(SFGAO_CANCOPY));
}

TEST_F(FolderTest, DisplayNames) {
  std::string archive = MakeZip("names.zip", {{"readme.txt", "r"}, {"docs/guide.txt", "g"}});
  Ref<IShellFolder> root, docs;
  Open(archive, root);
  std::vector<IdList> items = Enumerate(root.get(), SHCONTF_NONFOLDERS);
  ASSERT_EQ(items.size(), 1u);
  const std::string win32 = Win32Path(archive);
  EXPECT_EQ(NameOf(root.get(), items[0].get(), SHGDN_NORMAL), win32 + "\\readme.txt");
  EXPECT_EQ(NameOf(root.get(), items[0].get(), SHGDN_FORPARSING), win32 + "\\readme.txt");
  // In the folder: what the shell calls a file of that name.
  SHFILEINFOA sfi{};
  // SHGFI_USEFILEATTRIBUTES makes the shell answer from the name and attributes alone, so no
  // readme.txt has to exist on disk. Taking the expected text from the shell keeps the test
  // independent of whether it hides extensions.
  ASSERT_NE(SHGetFileInfoA("readme.txt", 0, &sfi, sizeof(sfi), SHGFI_DISPLAYNAME | SHGFI_USEFILEATTRIBUTES), 0u);
  EXPECT_EQ(NameOf(root.get(), items[0].get(), SHGDN_INFOLDER), sfi.szDisplayName);
  ASSERT_EQ(BindByName(root.get(), "docs", docs), S_OK);
  std::vector<IdList> inside = Enumerate(docs.get(), SHCONTF_NONFOLDERS);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(NameOf(docs.get(), inside[0].get(), SHGDN_NORMAL), win32 + "\\docs/guide.txt");

  // Only the in-folder bit chooses the short name; every other flag gives the full name.
  // The full name of a list of two identifiers is its last item's; the short name, its
  // first's.
  std::vector<IdList> folders = Enumerate(root.get(), SHCONTF_FOLDERS);
  ASSERT_EQ(folders.size(), 1u);
  // The list is built by hand as docs followed by guide.txt and handed to the root, which sits one
  // level above the item it ends in. That is what separates the first identifier from the last in
  // the two final cases.
  IdList twoLevels(ILCombine(folders[0].get(), inside[0].get()));
  ASSERT_TRUE(twoLevels.get());
  SHFILEINFOA docsInfo{};
  ASSERT_NE(SHGetFileInfoA("docs", 0, &docsInfo, sizeof(docsInfo), SHGFI_DISPLAYNAME | SHGFI_USEFILEATTRIBUTES), 0u);
  struct Case {
    SHGDNF flags;
    LPCITEMIDLIST pidl;
    std::string expected;
  } cases[] = {
      {SHGDN_INFOLDER | SHGDN_FORPARSING, items[0].get(), sfi.szDisplayName},
      {SHGDN_INFOLDER | SHGDN_FOREDITING, items[0].get(), sfi.szDisplayName},
      {SHGDN_FOREDITING, items[0].get(), win32 + "\\readme.txt"},
      {SHGDN_FORADDRESSBAR, items[0].get(), win32 + "\\readme.txt"},
      {SHGDN_FORADDRESSBAR | SHGDN_FORPARSING, items[0].get(), win32 + "\\readme.txt"},
      {SHGDN_NORMAL, twoLevels.get(), win32 + "\\docs/guide.txt"},
      {SHGDN_INFOLDER, twoLevels.get(), docsInfo.szDisplayName},
  };
  for (const Case &c : cases) EXPECT_EQ(NameOf(root.get(), c.pidl, c.flags), c.expected) << std::hex << c.flags;
}

// A full name longer than the name record is cut at 259 characters, wherever the cut
// falls: in the member's name or in its folder part.
TEST_F(FolderTest, FullNamesLongerThanTheRecordAreCut) {
  // The two member paths are 20 + 1 + 230 + 4 = 255 and 240 + 1 + 9 = 250 characters long. Each is
  // under the limit by itself and passes it only once the archive's path is put in front.
  const std::string inName = std::string(20, 'd') + "/" + std::string(230, 'n') + ".txt";
  const std::string inFolder = std::string(240, 'd') + "/" + "short.txt";
  for (const std::string &member : {inName, inFolder}) {
    std::string archive = MakeZip("long.zip", {{member, "x"}});
    Ref<IShellFolder> root, level;
    Open(archive, root);
    std::string folder = member.substr(0, member.find('/'));
    ASSERT_EQ(BindByName(root.get(), folder, level), S_OK) << member;
    std::vector<IdList> items = Enumerate(level.get(), SHCONTF_NONFOLDERS);
    ASSERT_EQ(items.size(), 1u) << member;
    std::string whole = Win32Path(archive) + "\\" + member;
    // Without this check a short scratch path could leave the name within the limit; substr would
    // then return it whole and the test would pass without any cut.
    ASSERT_GT(whole.size(), 259u);
    // The record holds MAX_PATH, 260, characters, and one of them is the terminating zero, which
    // leaves 259.
    EXPECT_EQ(NameOf(level.get(), items[0].get(), SHGDN_NORMAL), whole.substr(0, 259)) << member;
  }
}

TEST_F(FolderTest, UnsupportedOperations) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  std::vector<IdList> items = Enumerate(root.get(), SHCONTF_NONFOLDERS);
  ASSERT_FALSE(items.empty());
  LPCITEMIDLIST item = items[0].get();
  ULONG eaten = 7;
  LPITEMIDLIST parsed = reinterpret_cast<LPITEMIDLIST>(1);
  // The parameter is a non-const LPWSTR, hence the cast on the literal. The name is that of an
  // existing member, so the refusal is not a failed lookup.
  EXPECT_EQ(root->ParseDisplayName(nullptr, nullptr, const_cast<LPWSTR>(u"a.txt"), &eaten, &parsed, nullptr),
            E_NOTIMPL);
  EXPECT_EQ(parsed, nullptr);
  LPITEMIDLIST renamed = reinterpret_cast<LPITEMIDLIST>(1);
  EXPECT_EQ(root->SetNameOf(nullptr, item, u"b.txt", 0, &renamed), E_NOTIMPL);
  EXPECT_EQ(renamed, nullptr);
  void *pv = reinterpret_cast<void *>(1);
  // IExtractIconA is served for a single item, as the icon test shows, so here it is the empty
  // selection that is refused. The next call turns this round: one valid item, but an interface
  // that is not offered.
  EXPECT_EQ(root->GetUIObjectOf(nullptr, 0, nullptr, IID_IExtractIconA, nullptr, &pv), E_NOTIMPL);
  EXPECT_EQ(pv, nullptr);
  pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(root->GetUIObjectOf(nullptr, 1, &item, IID_IShellFolder, nullptr, &pv), E_NOTIMPL);
  EXPECT_EQ(pv, nullptr);
  pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(root->CreateViewObject(nullptr, IID_IShellFolder, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
}

TEST_F(FolderTest, ItemIconsAreTheShellsIconsForTheirKind) {
  Ref<IShellFolder> root;
  Open(MakeZip("icons.zip", {{"notes.txt", "n"}, {"dir/inner.txt", "i"}}), root);
  Ref<IShellIcon> icons;
  ASSERT_EQ(root->QueryInterface(IID_IShellIcon, icons.outVoid()), S_OK);
  std::vector<IdList> items = Enumerate(root.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
  LPCITEMIDLIST text = Find(items, root.get(), "notes.txt");
  LPCITEMIDLIST dir = Find(items, root.get(), "dir");
  ASSERT_TRUE(text && dir);
  // The expected index is asked of the shell by name and attributes only, without a file on disk.
  // Comparing notes.txt with "any.txt" shows that the icon depends on the extension and not on the
  // name.
  auto shellIndex = [](const char *name, DWORD attributes) {
    SHFILEINFOA sfi{};
    EXPECT_NE(SHGetFileInfoA(name, attributes, &sfi, sizeof(sfi), SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES), 0u);
    return sfi.iIcon;
  };
  int index = -1;
  EXPECT_EQ(icons->GetIconOf(text, 0, &index), S_OK);
  EXPECT_EQ(index, shellIndex("any.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(icons->GetIconOf(dir, GIL_OPENICON, &index), S_OK);
  EXPECT_EQ(index, shellIndex("dir", FILE_ATTRIBUTE_DIRECTORY));

  // Read-only, system and encrypted members look like any other file of their kind.
  auto crafted = [](const char *name, DWORD attributes) {
    // The zero-filled buffer is 64 bytes longer than the name, so there are zeros behind the item.
    // For "report.txt" it has 74 bytes and the item takes 64 of them; the zero word at offset 64
    // ends the identifier list.
    std::vector<BYTE> raw(64 + strlen(name), 0);
    ARCHIVEITEMID_VIEW *item = reinterpret_cast<ARCHIVEITEMID_VIEW *>(raw.data());
    // The size covers the 52-byte header, the name and two more zero bytes: 64 for a name of 10
    // characters. It must stay within the buffer, since the next identifier is looked for at that
    // offset.
    item->cb = static_cast<USHORT>(54 + strlen(name));
    item->dwAttributes = attributes;
    item->cchName = static_cast<DWORD>(strlen(name));
    memcpy(raw.data() + 52, name, strlen(name));
    return raw;
  };
  // The last value, 0x8005, is the other three combined, so the bits are tried singly and
  // together.
  for (DWORD attributes : {0x1u, 0x4u, 0x8000u, 0x8005u}) {
    std::vector<BYTE> plain = crafted("report.txt", 0x20), marked = crafted("report.txt", 0x20 | attributes);
    // The two indexes start with different values, so calls that returned S_OK without writing an
    // index could not make the comparison below succeed.
    int plainIndex = -1, markedIndex = -2;
    EXPECT_EQ(icons->GetIconOf(reinterpret_cast<LPCITEMIDLIST>(plain.data()), 0, &plainIndex), S_OK);
    EXPECT_EQ(icons->GetIconOf(reinterpret_cast<LPCITEMIDLIST>(marked.data()), 0, &markedIndex), S_OK);
    EXPECT_EQ(markedIndex, plainIndex) << std::hex << attributes;
  }

  // Items inside the folder share one fixed icon of the shell's list.
  for (LPCITEMIDLIST item : {text, dir}) {
    Ref<IExtractIconA> extract;
    ASSERT_EQ(root->GetUIObjectOf(nullptr, 1, &item, IID_IExtractIconA, nullptr, extract.outVoid()), S_OK);
    char file[MAX_PATH] = "";
    int iconIndex = -1;
    UINT flags = 0;
    EXPECT_EQ(extract->GetIconLocation(0, file, sizeof(file), &iconIndex, &flags), S_OK);
    // The name "*" and GIL_NOTFILENAME go together: the location is no file to load from, and the
    // index counts in the shell's own image list. The answer is the same for the text file and the
    // folder.
    EXPECT_STREQ(file, "*");
    EXPECT_EQ(iconIndex, 3);
    EXPECT_EQ(flags, static_cast<UINT>(GIL_NOTFILENAME));
    HICON large = nullptr, small = nullptr;
    EXPECT_EQ(extract->Extract(file, 3, &large, &small, 32), S_FALSE);
    Ref<IUnknown> unknown;
    EXPECT_EQ(extract->QueryInterface(IID_IUnknown, unknown.outVoid()), S_OK);
    void *pv = reinterpret_cast<void *>(1);
    // The folder itself offers IShellIcon, so the refusal shows that the extractor is an object
    // with its own interfaces and does not pass queries on to the folder.
    EXPECT_EQ(extract->QueryInterface(IID_IShellIcon, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
  }
}

TEST_F(FolderTest, ViewShowsTheNineColumnsInFolderFirstOrder) {
  Ref<IShellFolder> root;
  // The file is listed before the folder's member in the archive, so the row order checked below
  // does not simply repeat the order given here. The 48 characters of b.txt are the "48" expected
  // in its Size cell.
  Open(MakeZip("view.zip", {{"b.txt", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}, {"a/x.txt", "x"}}), root);
  // The counter keeps running across views, so the test looks at how far it moves and not at its
  // value.
  unsigned createdBefore = bsplatform::ViewCreatedCalls();
  Ref<IShellView> view;
  ASSERT_EQ(root->CreateViewObject(nullptr, IID_IShellView, view.outVoid()), S_OK);
  EXPECT_EQ(bsplatform::ViewCreatedCalls(), createdBefore + 1);
  EXPECT_EQ(bsplatform::ViewCreatedLastValue(), 2u);
  FOLDERSETTINGS settings = {FVM_DETAILS, 0};
  RECT rc = {0, 0, 640, 480};
  HWND hwnd = nullptr;
  ASSERT_EQ(view->CreateViewWindow(nullptr, &settings, nullptr, &rc, &hwnd), S_OK);
  bsplatform::ShellViewRows rows;
  ASSERT_TRUE(bsplatform::ReadShellViewRows(view.get(), rows));
  EXPECT_EQ(rows.headers,
            (Names_{"Name", "Type", "Length", "Encrypted", "Method", "Size", "Ratio", "Date", "CRC-32"}));
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[0][0], "a");
  EXPECT_EQ(rows.rows[1][0], "b.txt");
  // Cells are indexed like the headers: 3 is Encrypted and 5 is Size.
  EXPECT_EQ(rows.rows[1][3], "No");
  EXPECT_EQ(rows.rows[1][5], "48");
  view->DestroyViewWindow();
}

// Shells that ask the folder for its columns get the view's nine columns through
// IShellDetails: the same headers, the same cells (the Name cell is the item's name), and
// the folder's own identity behind the tear-off.
TEST_F(FolderTest, ShellDetailsGiveTheViewsColumnsAndTheFoldersIdentity) {
  Ref<IShellFolder> root;
  Open(MakeZip("details.zip", {{"b.txt", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}, {"a/x.txt", "x"}}), root);
  Ref<IShellDetails> details;
  ASSERT_EQ(root->QueryInterface(IID_IShellDetails, details.outVoid()), S_OK);
  Names_ headers;
  SHELLDETAILS sd = {};
  // The columns are not counted in advance: the caller asks for 0, 1, 2 and so on until the answer
  // is no longer S_OK. A folder that accepted each index would keep this loop from ending, which
  // is why index 9 must fail, as checked further down.
  for (UINT i = 0; details->GetDetailsOf(nullptr, i, &sd) == S_OK; ++i) {
    // STRRET_CSTR means that the text lies inside the structure itself, so there is nothing to
    // free. It has to be copied before the next call, which reuses the same structure.
    ASSERT_EQ(sd.str.uType, UINT(STRRET_CSTR));
    headers.push_back(sd.str.cStr);
  }
  EXPECT_EQ(headers, (Names_{"Name", "Type", "Length", "Encrypted", "Method", "Size", "Ratio", "Date", "CRC-32"}));

  // Every cell as the view shows it, row by row.
  FOLDERSETTINGS settings = {FVM_DETAILS, 0};
  RECT rc = {0, 0, 640, 480};
  HWND hwnd = nullptr;
  Ref<IShellView> view;
  ASSERT_EQ(root->CreateViewObject(nullptr, IID_IShellView, view.outVoid()), S_OK);
  ASSERT_EQ(view->CreateViewWindow(nullptr, &settings, nullptr, &rc, &hwnd), S_OK);
  bsplatform::ShellViewRows rows;
  ASSERT_TRUE(bsplatform::ReadShellViewRows(view.get(), rows));
  view->DestroyViewWindow();
  std::vector<IdList> items = Enumerate(root.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
  // The search below ignores the order of rows and would not notice a surplus one, so the counts
  // must match first.
  ASSERT_EQ(items.size(), rows.rows.size());
  for (const IdList &item : items) {
    std::vector<std::string> cells;
    for (UINT i = 0; i < headers.size(); ++i) {
      ASSERT_EQ(details->GetDetailsOf(item.get(), i, &sd), S_OK);
      cells.push_back(sd.str.cStr);
    }
    EXPECT_NE(std::find(rows.rows.begin(), rows.rows.end(), cells), rows.rows.end()) << cells[0];
  }
  EXPECT_EQ(details->GetDetailsOf(nullptr, 9, &sd), E_INVALIDARG);
  EXPECT_EQ(details->ColumnClick(1), S_FALSE);

  Ref<IUnknown> viaDetails, viaFolder;
  ASSERT_EQ(details->QueryInterface(IID_IUnknown, viaDetails.outVoid()), S_OK);
  ASSERT_EQ(root->QueryInterface(IID_IUnknown, viaFolder.outVoid()), S_OK);
  // COM identifies an object by its IUnknown pointer, so both routes must give the same one even
  // though the details interface is separate from the folder's.
  EXPECT_EQ(viaDetails.get(), viaFolder.get());
  Ref<IShellFolder> back;
  ASSERT_EQ(details->QueryInterface(IID_IShellFolder, back.outVoid()), S_OK);
  EXPECT_EQ(back.get(), root.get());
}

// Each allocation of the task allocator failing in turn: the operation fails cleanly with
// E_OUTOFMEMORY, hands out nothing and leaks nothing, until it succeeds.
TEST_F(FolderTest, OutOfMemoryInBindingAndEnumerating) {
  Ref<IShellFolder> root;
  Open(TreeArchive(), root);
  std::vector<IdList> folders = Enumerate(root.get(), SHCONTF_FOLDERS);
  ASSERT_FALSE(folders.empty());
  // The baseline is taken with the folder open and its items enumerated, so it includes their
  // blocks. A failed call must come back to exactly this number.
  SIZE_T blocks = BsTaskAllocatorLiveBlocks();
  bool bound = false;
  // Round n makes the nth allocation fail. If binding needed three, rounds 1 to 3 would hit one
  // each, and round 4 would succeed with its fault unused and end the loop. The limit of 50 stops
  // a binding that never gets that far.
  for (SIZE_T n = 1; n < 50 && !bound; n++) {
    BsTaskAllocatorFailNth(n);
    void *pv = reinterpret_cast<void *>(1);
    HRESULT hr = root->BindToObject(folders[0].get(), nullptr, IID_IShellFolder, &pv);
    // This must be read before the fault is disarmed on the next step. A fault no longer pending
    // was used up, so an allocation really did fail in this round.
    bool fired = !BsTaskAllocatorFaultPending();
    BsTaskAllocatorFailNth(0);
    if (hr == S_OK) {
      ASSERT_NE(pv, nullptr);
      EXPECT_FALSE(fired && n == 1) << "the first allocation failing must fail the binding";
      static_cast<IUnknown *>(pv)->Release();
      // Success alone is not the end: the call may have coped with a failed allocation. Only
      // success with the fault still unused shows that n is beyond the last allocation.
      bound = !fired;
      continue;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
    EXPECT_EQ(pv, nullptr) << "allocation " << n;
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), blocks) << "allocation " << n;
  }
  EXPECT_TRUE(bound);

  bool enumerated = false;
  // Enumeration goes through the same rounds against the same baseline, which holds because the
  // binding loop released each child it was given.
  for (SIZE_T n = 1; n < 50 && !enumerated; n++) {
    BsTaskAllocatorFailNth(n);
    IEnumIDList *items = reinterpret_cast<IEnumIDList *>(1);
    HRESULT hr = root->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items);
    bool fired = !BsTaskAllocatorFaultPending();
    BsTaskAllocatorFailNth(0);
    if (hr == S_OK) {
      ASSERT_NE(items, nullptr);
      items->Release();
      enumerated = !fired;
      continue;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
    EXPECT_EQ(items, nullptr) << "allocation " << n;
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), blocks) << "allocation " << n;
  }
  EXPECT_TRUE(enumerated);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);
  // The module may be unloaded only when none of its objects is left, so the root goes first. An
  // object left behind by one of the failed rounds would keep the answer at S_FALSE.
  root.Reset();
  folders.clear();
  EXPECT_EQ(module.canUnloadNow(), S_OK) << "no object survives a failure";
}

// Sets a file's last-write time (POSIX seconds).
void SetWriteTime(const std::string &path, time_t seconds) {
  // The first value is the access time and the second the write time; both are set. The resolution
  // is whole seconds, so times that must differ need to be at least one second apart.
  struct utimbuf times = {seconds, seconds};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// The structure starts zeroed, so a failed stat is reported and gives 0, which callers can tell
// from a real time.
time_t WriteTime(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

// Every message is reported as handled, whatever it is, so that the engine does not stop the test
// to ask something.
int CALLBACK QuietMessages(UINT, UINT, UINT, UINT, LPSTR, LPSTR, UINT) { return DZ_MSG_HANDLED; }

// Adds everything below the folder src (POSIX path) to the archive with the engine, the
// way the folder's own add operation writes archives; the engine's result code.
int AddWithTheEngine(const std::string &archive, const std::string &src) {
  // The request only borrows pointers into these two strings, so they must stay alive and
  // unchanged until dzip returns.
  std::string zipFile = Win32Path(archive), items = Win32Path(src) + "\\*.*";
  ZIPREQUEST request;
  memset(&request, 0, sizeof(request));
  request.structSize = DZ_ZIPREQUEST_SIZE;
  request.function = DZIP_ADD;
  request.lpszZIPFile = zipFile.data();
  request.lpszItemList = items.data();
  request.recurseFlag = 1;
  request.compFactor = 5;
  request.dwOption7C = 1;
  request.lpMessageDisplay = QuietMessages;
  // Paths are stored relative to the source folder, so src/dir/four.txt becomes dir/four.txt and
  // joins the dir level the archive already has.
  request.wPathStorage = DZ_PATHS_RELATIVE;
  return dzip(&request);
}

// A row without cells gives an empty name instead of being dropped, so the number of names matches
// the number of rows. The helper uses EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<std::string> RowNames(IShellView *view) {
  bsplatform::ShellViewRows rows;
  EXPECT_TRUE(bsplatform::ReadShellViewRows(view, rows));
  std::vector<std::string> names;
  for (const auto &row : rows.rows) names.push_back(row.empty() ? std::string() : row[0]);
  return names;
}

TEST_F(FolderTest, ChangedArchiveIsReadAgainAfterItsChangeIsAnnounced) {
  std::string archive = MakeZip("watched.zip", {{"one.txt", "1"}, {"dir/two.txt", "2"}});
  // The time is fixed before the folder first reads the archive, so that the same value can be put
  // back after the members are added.
  SetWriteTime(archive, 1700000000);
  Ref<IShellFolder> root;
  Open(archive, root);
  Ref<IShellFolder> dir;
  ASSERT_EQ(BindByName(root.get(), "dir", dir), S_OK);
  Ref<IShellView> view, dirView;
  ASSERT_EQ(root->CreateViewObject(nullptr, IID_IShellView, view.outVoid()), S_OK);
  ASSERT_EQ(dir->CreateViewObject(nullptr, IID_IShellView, dirView.outVoid()), S_OK);
  FOLDERSETTINGS settings = {FVM_DETAILS, 0};
  RECT rc = {0, 0, 640, 480};
  HWND hwnd = nullptr, dirHwnd = nullptr;
  ASSERT_EQ(view->CreateViewWindow(nullptr, &settings, nullptr, &rc, &hwnd), S_OK);
  ASSERT_EQ(dirView->CreateViewWindow(nullptr, &settings, nullptr, &rc, &dirHwnd), S_OK);
  EXPECT_EQ(RowNames(view.get()), (Names_{"dir", "one.txt"}));
  EXPECT_EQ(RowNames(dirView.get()), (Names_{"two.txt"}));
  unsigned enumerations = bsplatform::ShellViewEnumerations(view.get());

  // Members added behind the open views, with the archive's time put back: the folder does
  // not read the archive again, so the views show what they showed.
  std::string src = NewDirectory("added");
  WriteFile(src + "/three.txt", "3");
  WriteFile(src + "/dir/four.txt", "4");
  ASSERT_EQ(AddWithTheEngine(archive, src), 0);
  // The archive has grown by two members, but with the old time restored it counts as unchanged:
  // the folder goes by the write time, and a different size is not enough.
  SetWriteTime(archive, 1700000000);
  IdList pidl(ILCreateFromPathA(Win32Path(archive).c_str()));
  ASSERT_TRUE(pidl.get());
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_IDLIST, pidl.get(), nullptr);
  EXPECT_EQ(RowNames(view.get()), (Names_{"dir", "one.txt"}));
  // The same rows could also mean that the announcement was missed. The higher count rules that
  // out: the view did ask again and was given the list the folder already had.
  EXPECT_GT(bsplatform::ShellViewEnumerations(view.get()), enumerations) << "the view enumerated again";
  enumerations = bsplatform::ShellViewEnumerations(view.get());

  // Its time changed: the next enumeration reads the new directory, in every view of it.
  SetWriteTime(archive, 1700000100);
  // This announcement names the archive by path, where the earlier one used an identifier list, so
  // both forms must reach the views.
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, Win32Path(archive).c_str(), nullptr);
  EXPECT_EQ(RowNames(view.get()), (Names_{"dir", "one.txt", "three.txt"}));
  // The subfolder's view was opened on its own, from a folder bound before the change, and still
  // shows the new member after the one announcement for the archive.
  EXPECT_EQ(RowNames(dirView.get()), (Names_{"four.txt", "two.txt"}));
  EXPECT_GT(bsplatform::ShellViewEnumerations(view.get()), enumerations);

  // An announcement about another file changes nothing.
  std::string other = MakeZip("other.zip", {{"x.txt", "x"}});
  // The count is taken again because the views have enumerated since the last reading. It must
  // then stay exactly the same, since rows alone would not reveal a needless refresh.
  enumerations = bsplatform::ShellViewEnumerations(view.get());
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, Win32Path(other).c_str(), nullptr);
  EXPECT_EQ(bsplatform::ShellViewEnumerations(view.get()), enumerations);
  EXPECT_NE(WriteTime(archive), 0);
  view->DestroyViewWindow();
  dirView->DestroyViewWindow();
}

}  // namespace
}  // namespace bstest
