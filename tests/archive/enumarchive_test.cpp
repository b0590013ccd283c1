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
