// The entry list: Next/Skip/Reset, interfaces, implied folders at every level and the
// directory entries that meet them, folder levels, subtree selection, and the pointer
// array's growth.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/enumarchive.h"
#include "common/shellalloc.h"
#include "tests/archive/support.h"
#include "support/describe.h"

namespace {

using bstest::ItemPtr;
using bstest::ListPtr;

// Appends a member the way the directory reading does: split, build, append with implied
// folders.
void AddMember(CEnumArchive *pList, const char *path, DWORD attributes = 0x20, WORD index = 0) {
  char buffer[MAX_PATH];
  strcpy(buffer, path);
  LPSTR pszName = SplitMemberPath(buffer);
  std::string name = pszName;
  *pszName = '\0';
  LPITEMIDLIST pidl = BuildArchiveItemId(name.c_str(), buffer, 10, 5, 8, 0xABCD, attributes, "01.01.26 00:00", index);
  ASSERT_NE(pidl, nullptr);
  ASSERT_EQ(pList->Append(pidl, TRUE), S_OK);
}

using bstest::Describe;

using Strings = std::vector<std::string>;

class EntryList : public bstest::AllocatorCheck {
 protected:
  void SetUp() override {
    bstest::AllocatorCheck::SetUp();
    CEnumArchive *pList;
    ASSERT_EQ(CEnumArchive::Create(&pList), S_OK);
    list_.reset(pList);
  }
  void TearDown() override {
    list_.reset();
    bstest::AllocatorCheck::TearDown();
  }
  ListPtr list_;
};

TEST_F(EntryList, NextFillsSlotsFromTheLastBackwards) {
  for (const char *p : {"1", "2", "3", "4", "5"}) AddMember(list_.get(), p);
  LPITEMIDLIST slots[3];
  ULONG fetched = 99;
  ASSERT_EQ(list_->Next(3, slots, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  EXPECT_STREQ(ItemName(AsArchiveItem(slots[2])), "1");
  EXPECT_STREQ(ItemName(AsArchiveItem(slots[1])), "2");
  EXPECT_STREQ(ItemName(AsArchiveItem(slots[0])), "3");
  for (LPITEMIDLIST p : slots) ShellFree(p);

  // Asked for 3 with 2 left: 2 delivered into slots 1 and 0, slot 2 untouched.
  LPITEMIDLIST sentinel = reinterpret_cast<LPITEMIDLIST>(&fetched);
  slots[2] = sentinel;
  EXPECT_EQ(list_->Next(3, slots, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_STREQ(ItemName(AsArchiveItem(slots[1])), "4");
  EXPECT_STREQ(ItemName(AsArchiveItem(slots[0])), "5");
  EXPECT_EQ(slots[2], sentinel);
  ShellFree(slots[0]);
  ShellFree(slots[1]);

  EXPECT_EQ(list_->Next(1, slots, &fetched), S_FALSE);  // at the end
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(list_->Next(1, slots, nullptr), S_FALSE);
}

TEST_F(EntryList, SkipResetAndClone) {
  for (const char *p : {"1", "2", "3"}) AddMember(list_.get(), p);
  EXPECT_EQ(list_->Skip(2), S_OK);
  EXPECT_EQ(list_->GetCursor(), 2);
  EXPECT_EQ(list_->Skip(1), S_OK);  // exactly to the end
  EXPECT_EQ(list_->GetCursor(), 3);
  EXPECT_EQ(list_->Reset(), S_OK);
  EXPECT_EQ(list_->Skip(5), S_FALSE);  // past the end: the cursor stops at the end
  EXPECT_EQ(list_->GetCursor(), 3);
  EXPECT_EQ(list_->Reset(), S_OK);
  EXPECT_EQ(list_->GetCursor(), 0);
  IEnumIDList *pClone = reinterpret_cast<IEnumIDList *>(1);
  EXPECT_EQ(list_->Clone(&pClone), E_NOTIMPL);
  EXPECT_EQ(pClone, nullptr);
}

TEST_F(EntryList, QueryInterfaceAnswersItsThreeInterfaces) {
  for (const IID *piid : {&IID_IUnknown, &IID_IEnumIDList, &IID_IArchiveEntryList}) {
    void *pv = nullptr;
    ASSERT_EQ(list_->QueryInterface(*piid, &pv), S_OK);
    EXPECT_EQ(pv, static_cast<IEnumIDList *>(list_.get()));
    EXPECT_EQ(list_->Release(), 1u);  // the reference QueryInterface added
  }
  void *pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(list_->QueryInterface(IID_IMalloc, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
  EXPECT_EQ(list_->AddRef(), 2u);
  EXPECT_EQ(list_->Release(), 1u);
}

TEST_F(EntryList, ImpliedFoldersAtEveryLevelComeBeforeTheirFirstMember) {
  AddMember(list_.get(), "a/b/c.txt");
  EXPECT_EQ(Describe(list_.get()), (Strings{"|a/*", "a/|b/*", "a/b/|c.txt"}));
  AddMember(list_.get(), "a/b/d.txt");  // no second b
  AddMember(list_.get(), "x.txt");      // the root needs no folder
  AddMember(list_.get(), "a/x/y/z.txt");
  EXPECT_EQ(Describe(list_.get()), (Strings{"|a/*", "a/|b/*", "a/b/|c.txt", "a/b/|d.txt", "|x.txt", "a/|x/*",
                                            "a/x/|y/*", "a/x/y/|z.txt"}));
  EXPECT_TRUE(list_->FolderExists("A/X/", "Y"));
  EXPECT_FALSE(list_->FolderExists("", "x.txt"));  // a file is no folder
  EXPECT_FALSE(list_->FolderExists("a/", "y"));
}

TEST_F(EntryList, MembersInOrderWithTheirImpliedFolder) {
  AddMember(list_.get(), "a.txt");
  AddMember(list_.get(), "d/b.txt");
  EXPECT_EQ(Describe(list_.get()), (Strings{"|a.txt", "|d/*", "d/|b.txt"}));
}

TEST_F(EntryList, DirectoryEntriesAndImpliedFoldersAreShownOnce) {
  // Entry first: no implied folder.
  AddMember(list_.get(), "d/", 0x10, 0);
  AddMember(list_.get(), "d/b.txt", 0x20, 1);
  // Entries after their members, in another case: each takes its implied folder's place.
  AddMember(list_.get(), "p/q/r.txt", 0x20, 2);
  AddMember(list_.get(), "P/", 0x10, 3);
  AddMember(list_.get(), "p/Q/", 0x10, 4);
  EXPECT_EQ(Describe(list_.get()), (Strings{"|d/", "d/|b.txt", "|P/", "p/|Q/", "p/q/|r.txt"}));
  EXPECT_EQ(list_->GetItem(2)->wIndex, 3);
  EXPECT_EQ(list_->GetItem(3)->wIndex, 4);
  // A second entry for a folder that is already a real entry is a member of its own.
  AddMember(list_.get(), "d/", 0x10, 5);
  EXPECT_EQ(list_->GetCount(), 6);
}

TEST_F(EntryList, InterleavedFoldersFindTheirFolderWhateverTheOrder) {
  // Members of two folders taking turns, one folder spelt in two cases, and the folder's
  // own entry last: each member is filed under the folder made first.
  for (const char *p : {"a/1", "b/1", "A/2", "a/3", "b/2", "a/c/4", "b/5", "A/c/6"}) AddMember(list_.get(), p);
  AddMember(list_.get(), "B/", 0x10, 8);
  EXPECT_EQ(Describe(list_.get()), (Strings{"|a/*", "a/|1", "|B/", "b/|1", "A/|2", "a/|3", "b/|2", "a/|c/*",
                                            "a/c/|4", "b/|5", "A/c/|6"}));
  struct Case {
    const char *folder;
    Strings expected;
  } cases[] = {
      {"a/", {"a/|1", "A/|2", "a/|3", "a/|c/*"}},
      {"b/", {"b/|1", "b/|2", "b/|5"}},
      {"a/C/", {"a/c/|4", "A/c/|6"}},
  };
  for (const Case &c : cases) {
    CEnumArchive *pLevel;
    ASSERT_EQ(CEnumArchive::SelectFolderLevel(list_.get(), c.folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &pLevel),
              S_OK);
    ListPtr level(pLevel);
    EXPECT_EQ(Describe(level.get()), c.expected) << c.folder;
  }
}

TEST_F(EntryList, DirectoryEntryWithoutFolderAttributeIsAFile) {
  AddMember(list_.get(), "d/", 0x20, 0);
  AddMember(list_.get(), "d/b.txt", 0x20, 1);
  EXPECT_EQ(Describe(list_.get()), (Strings{"|d", "|d/*", "d/|b.txt"}));
}

TEST_F(EntryList, FolderLevelMatchesWithoutRegardToCase) {
  AddMember(list_.get(), "Docs/readme.txt");
  AddMember(list_.get(), "docs/Other.txt");
  AddMember(list_.get(), "DOCS/sub/x.txt");
  AddMember(list_.get(), "top.txt");
  struct Case {
    const char *folder;
    DWORD flags;
    Strings expected;
  } cases[] = {
      {"", SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, {"|Docs/*", "|top.txt"}},
      {"", SHCONTF_NONFOLDERS, {"|top.txt"}},
      {"docs/", SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, {"Docs/|readme.txt", "docs/|Other.txt", "DOCS/|sub/*"}},
      {"DoCs/", SHCONTF_FOLDERS, {"DOCS/|sub/*"}},
      {"docs/SUB/", SHCONTF_NONFOLDERS, {"DOCS/sub/|x.txt"}},
      {"docs/", 0, {}},
      {"nothing/", SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, {}},
  };
  for (const Case &c : cases) {
    CEnumArchive *pLevel;
    ASSERT_EQ(CEnumArchive::SelectFolderLevel(list_.get(), c.folder, c.flags, &pLevel), S_OK);
    ListPtr level(pLevel);
    EXPECT_EQ(Describe(level.get()), c.expected) << c.folder << " " << c.flags;
    EXPECT_EQ(level->GetCursor(), 0);
  }
}

TEST_F(EntryList, SubtreeSelectionByFolderPrefix) {
  AddMember(list_.get(), "a/b/c.txt");
  AddMember(list_.get(), "ab/x");
  AddMember(list_.get(), "a/d.txt");
  struct Case {
    const char *prefix;
    HRESULT hr;
    Strings expected;
  } cases[] = {
      {"a/", S_OK, {"a/|b/*", "a/b/|c.txt", "a/|d.txt"}},
      {"A/B/", S_OK, {"a/b/|c.txt"}},
      {"ab/", S_OK, {"ab/|x"}},
      {"zz/", S_FALSE, {}},
  };
  for (const Case &c : cases) {
    CEnumArchive *pDest;
    ASSERT_EQ(CEnumArchive::Create(&pDest), S_OK);
    ListPtr dest(pDest);
    int count = -1;
    list_->Lock();
    HRESULT hr = CEnumArchive::SelectSubtree(list_.get(), c.prefix, static_cast<int>(strlen(c.prefix)), pDest, &count);
    list_->Unlock();
    EXPECT_EQ(hr, c.hr) << c.prefix;
    EXPECT_EQ(count, static_cast<int>(c.expected.size())) << c.prefix;
    EXPECT_EQ(Describe(pDest), c.expected) << c.prefix;
  }
}

// A level is taken from the folders each identifier was filed under, but it is the same
// as a walk over the whole list would give: the same identifiers, in list order, for
// directory entries before and after their members, repeated directory entries, case
// variants and separators the folder path does not use.
TEST_F(EntryList, LevelsFromTheFolderIndexEqualAWalkOverTheList) {
  const struct {
    const char *path;
    DWORD attributes;
  } members[] = {
      {"a/x.txt", 0x20},   {"a/", 0x10},       {"A/y.txt", 0x20},  {"b/c/d/e.txt", 0x20}, {"b/", 0x10},
      {"b/", 0x10},        {"B/C/f.txt", 0x20}, {"top.txt", 0x20}, {"b/c/", 0x10},        {"a\\z.txt", 0x20},
      {"a/sub/", 0x10},    {"a/sub/g", 0x20},  {"b/c/d/", 0x10},  {"q.txt", 0x20},
  };
  for (const auto &m : members) AddMember(list_.get(), m.path, m.attributes);
  const char *folders[] = {"", "a/", "A/", "b/", "b/c/", "B/c/D/", "a/sub/", "a\\", "none/", "b/x/"};
  const DWORD flags[] = {SHCONTF_FOLDERS, SHCONTF_NONFOLDERS, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS};
  for (const char *folder : folders) {
    for (DWORD f : flags) {
      Strings walk;
      for (LONG i = 0; i < list_->GetCount(); ++i) {
        LPCARCHIVEITEMID pItem = list_->GetItem(i);
        bool wanted = IsFolderItem(pItem) ? (f & SHCONTF_FOLDERS) : (f & SHCONTF_NONFOLDERS);
        if (!wanted || lstrcmpiA(ItemFolder(pItem), folder) != 0) continue;
        std::string s = std::string(ItemFolder(pItem)) + "|" + ItemName(pItem);
        if (IsFolderItem(pItem)) s += "/";
        if (pItem->wIndex == 0xFFFF) s += "*";
        walk.push_back(s);
      }
      CEnumArchive *pLevel;
      ASSERT_EQ(CEnumArchive::SelectFolderLevel(list_.get(), folder, f, &pLevel), S_OK);
      ListPtr level(pLevel);
      EXPECT_EQ(Describe(level.get()), walk) << folder << " " << f;
    }
  }
  // A list filled without implied folders (a selection) is walked.
  CEnumArchive *pFlat;
  ASSERT_EQ(CEnumArchive::Create(&pFlat), S_OK);
  ListPtr flat(pFlat);
  for (const char *path : {"a/one", "b/two", "a/three"}) {
    char buffer[MAX_PATH];
    strcpy(buffer, path);
    LPSTR pszName = SplitMemberPath(buffer);
    std::string name = pszName;
    *pszName = '\0';
    LPITEMIDLIST pidl = BuildArchiveItemId(name.c_str(), buffer, 1, 1, 0, 0, 0x20, "", 0);
    ASSERT_NE(pidl, nullptr);
    ASSERT_EQ(pFlat->Append(pidl, FALSE), S_OK);
  }
  CEnumArchive *pLevel;
  ASSERT_EQ(CEnumArchive::SelectFolderLevel(pFlat, "A/", SHCONTF_NONFOLDERS, &pLevel), S_OK);
  ListPtr level(pLevel);
  EXPECT_EQ(Describe(level.get()), (Strings{"a/|one", "a/|three"}));
}

// Spellings of one folder whose UTF-8 lengths differ (the Kelvin sign is three bytes, "k"
// one; the dotted capital I two, "i" one) are one folder level, and the folder's subtree
// (what a drag carries out) holds exactly that level and the levels below it.
TEST_F(EntryList, SubtreeAndLevelAgreeOnSpellingsOfDifferentLength) {
  const std::string kelvin = "\xE2\x84\xAA", dottedI = "\xC4\xB0";
  AddMember(list_.get(), "k/a.txt");
  AddMember(list_.get(), (kelvin + "/b.txt").c_str());
  AddMember(list_.get(), "K/sub/c.txt");
  AddMember(list_.get(), (dottedI + "x/d.txt").c_str());
  AddMember(list_.get(), "ix/e.txt");
  AddMember(list_.get(), "kx/f.txt");

  auto level = [&](const std::string &folder) {
    CEnumArchive *pLevel;
    EXPECT_EQ(CEnumArchive::SelectFolderLevel(list_.get(), folder.c_str(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS,
                                              &pLevel),
              S_OK);
    ListPtr owned(pLevel);
    return Describe(owned.get());
  };
  auto subtree = [&](const std::string &prefix, HRESULT expectedHr) {
    CEnumArchive *pDest;
    EXPECT_EQ(CEnumArchive::Create(&pDest), S_OK);
    ListPtr dest(pDest);
    int count = -1;
    list_->Lock();
    HRESULT hr = CEnumArchive::SelectSubtree(list_.get(), prefix.c_str(), static_cast<int>(prefix.size()), pDest,
                                             &count);
    list_->Unlock();
    EXPECT_EQ(hr, expectedHr) << prefix;
    Strings out = Describe(pDest);
    EXPECT_EQ(count, static_cast<int>(out.size())) << prefix;
    return out;
  };

  EXPECT_EQ(level(""), (Strings{"|k/*", "|" + dottedI + "x/*", "|kx/*"}));
  const Strings kLevel = {"k/|a.txt", kelvin + "/|b.txt", "K/|sub/*"};
  const Strings kTree = {"k/|a.txt", kelvin + "/|b.txt", "K/|sub/*", "K/sub/|c.txt"};
  const Strings iTree = {dottedI + "x/|d.txt", "ix/|e.txt"};
  struct Case {
    std::string prefix;
    Strings level, tree;
  } cases[] = {
      {"k/", kLevel, kTree},
      {kelvin + "/", kLevel, kTree},
      {"K/", kLevel, kTree},
      {"ix/", iTree, iTree},
      {dottedI + "X/", iTree, iTree},
      {kelvin + "/SUB/", {"K/sub/|c.txt"}, {"K/sub/|c.txt"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(level(c.prefix), c.level) << c.prefix;
    EXPECT_EQ(subtree(c.prefix, S_OK), c.tree) << c.prefix;
  }
  // A prefix that ends inside a level compares that level's first characters.
  EXPECT_EQ(subtree(kelvin, S_OK), (Strings{"k/|a.txt", kelvin + "/|b.txt", "K/|sub/*", "K/sub/|c.txt", "kx/|f.txt"}));
  EXPECT_EQ(subtree("k/sub/x/", S_FALSE), Strings{});
  // The empty prefix is the whole list.
  EXPECT_EQ(subtree("", S_OK).size(), static_cast<size_t>(list_->GetCount()));
}

class PtrArray : public bstest::AllocatorCheck {};

// Split, build and append, reporting failures instead of asserting (for fault injection).
HRESULT TryAddMember(CEnumArchive *pList, const char *path, DWORD attributes) {
  char buffer[MAX_PATH];
  strcpy(buffer, path);
  LPSTR pszName = SplitMemberPath(buffer);
  std::string name = pszName;
  *pszName = '\0';
  LPITEMIDLIST pidl = BuildArchiveItemId(name.c_str(), buffer, 1, 1, 0, 0, attributes, "", 0);
  if (!pidl) return E_FAIL;
  HRESULT hr = pList->Append(pidl, TRUE);
  if (FAILED(hr)) ShellFree(pidl);
  return hr;
}

// Folder names outside ASCII give the folder index's first hash nothing to tell them apart
// by; many of them under one parent must still be found as one folder per name whatever
// the case of a spelling, directory entries after their members must still take their
// implied folders' places, and the Kelvin sign must still meet "k".
TEST_F(EntryList, ManyFoldersNamedOutsideAsciiAreEachOneFolder) {
  auto cyrillic = [](int i, bool upper) {
    std::string s;
    for (int letter : {i % 32, (i / 32) % 32, 5}) {
      char32_t cp = (upper ? 0x410 : 0x430) + letter;
      s += char(0xC0 | (cp >> 6));
      s += char(0x80 | (cp & 0x3F));
    }
    return s;
  };
  const int kFolders = 300;
  for (int i = 0; i < kFolders; ++i) AddMember(list_.get(), (cyrillic(i, false) + "/f.txt").c_str());
  for (int i = 0; i < kFolders; ++i) AddMember(list_.get(), (cyrillic(i, true) + "/g.txt").c_str());
  for (int i = 0; i < kFolders; i += 2) AddMember(list_.get(), (cyrillic(i, true) + "/").c_str(), 0x10);
  AddMember(list_.get(), "\xe2\x84\xaa\xd0\xb4/h.txt");  // Kelvin sign
  AddMember(list_.get(), "k\xd0\x94/i.txt");
  AddMember(list_.get(), "K\xd0\xb4/", 0x10);

  CEnumArchive *pRoot;
  ASSERT_EQ(CEnumArchive::SelectFolderLevel(list_.get(), "", SHCONTF_FOLDERS, &pRoot), S_OK);
  ListPtr root(pRoot);
  Strings folders = Describe(root.get());
  ASSERT_EQ(folders.size(), size_t(kFolders + 1));
  for (int i = 0; i < kFolders; ++i) {
    // Even folders are their directory entries now, the odd ones still implied.
    EXPECT_EQ(folders[i], "|" + cyrillic(i, i % 2 == 0) + (i % 2 == 0 ? "/" : "/*")) << i;
    CEnumArchive *pLevel;
    ASSERT_EQ(CEnumArchive::SelectFolderLevel(list_.get(), (cyrillic(i, i % 3 == 0) + "/").c_str(),
                                              SHCONTF_NONFOLDERS, &pLevel),
              S_OK);
    ListPtr level(pLevel);
    EXPECT_EQ(Describe(level.get()), (Strings{cyrillic(i, false) + "/|f.txt", cyrillic(i, true) + "/|g.txt"})) << i;
    EXPECT_TRUE(list_->FolderExists("", cyrillic(i, i % 2 == 1).c_str()));
  }
  EXPECT_EQ(folders.back(), "|K\xd0\xb4/");
  EXPECT_TRUE(list_->FolderExists("", "k\xd0\xb4"));
  EXPECT_FALSE(list_->FolderExists("", (cyrillic(kFolders, false)).c_str()));
}

TEST_F(EntryList, EveryFailedAllocationLeavesNothingBehind) {
  const char *paths[] = {"a/b/c.txt", "a/b/d.txt", "x/y/", "x/y/z.txt", "a/"};
  list_.reset();
  for (SIZE_T n = 1;; ++n) {
    CEnumArchive *pList;
    ASSERT_EQ(CEnumArchive::Create(&pList), S_OK);
    BsTaskAllocatorFailNth(n);
    HRESULT hr = S_OK;
    for (const char *path : paths) {
      hr = TryAddMember(pList, path, path[strlen(path) - 1] == '/' ? 0x10 : 0x20);
      if (FAILED(hr)) break;
    }
    bool fired = !BsTaskAllocatorFaultPending();
    BsTaskAllocatorFailNth(0);
    if (fired) {
      EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_FAIL) << n;
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(Describe(pList), (Strings{"|a/", "a/|b/*", "a/b/|c.txt", "a/b/|d.txt", "|x/*", "x/|y/", "x/y/|z.txt"}));
    }
    pList->Release();
    ASSERT_EQ(BsTaskAllocatorLiveBlocks(), 0u) << n;
    if (!fired) break;
  }
}

TEST_F(EntryList, NextThatRunsOutOfMemoryDeliversNothing) {
  for (const char *p : {"1", "2", "3"}) AddMember(list_.get(), p);
  ASSERT_EQ(list_->Skip(1), S_OK);
  LPITEMIDLIST slots[2] = {nullptr, nullptr};
  ULONG fetched = 99;
  BsTaskAllocatorFailNth(2);  // the second copy fails
  EXPECT_EQ(list_->Next(2, slots, &fetched), E_OUTOFMEMORY);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_EQ(list_->GetCursor(), 1);
  ASSERT_EQ(list_->Next(2, slots, &fetched), S_OK);
  EXPECT_STREQ(ItemName(AsArchiveItem(slots[1])), "2");
  ShellFree(slots[0]);
  ShellFree(slots[1]);
}

TEST_F(PtrArray, GrowsByAnEighthOfItsSizeBetweenFourAndTheLimit) {
  CPtrArray array;
  std::vector<int> capacities;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(array.Add(&capacities));
    if (capacities.empty() || capacities.back() != array.GetCapacity()) capacities.push_back(array.GetCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 46, 51}));
  // Slots past the size are zero, also after shrinking.
  ASSERT_TRUE(array.SetSize(10));
  EXPECT_EQ(array.GetCapacity(), 51);
  ASSERT_TRUE(array.SetSize(20));
  for (int i = 10; i < 20; ++i) EXPECT_EQ(array.GetAt(i), nullptr);
  // The step is at most 1024.
  ASSERT_TRUE(array.SetSize(0));
  ASSERT_TRUE(array.SetSize(20000));
  ASSERT_TRUE(array.SetSize(20001));
  EXPECT_EQ(array.GetCapacity(), 20000 + 1024);
}

}  // namespace
