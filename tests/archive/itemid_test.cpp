// Item identifiers: layout of a built identifier, the member-path split, list copy, join and
// prefix tests, the temporary path with its 260-character limit, and the path helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/itemid.h"
#include "common/shellalloc.h"
#include "tests/archive/support.h"

namespace {

using bstest::ItemPtr;

// Both fixtures are AllocatorCheck under another name, so the test output groups identifier tests
// apart from path tests. The inherited check demands zero live task-allocator blocks before and
// after each test, so every list a test receives has to end up in an ItemPtr.
class ItemId : public bstest::AllocatorCheck {};
class PathHelpers : public bstest::AllocatorCheck {};

// Sizes, method, attributes and index are fixed, so two calls with the same arguments must give
// byte-identical identifiers; the prefix test depends on that. The default date has 14 characters
// and so escapes the cut at 15.
ItemPtr Member(const char *name, const char *folder, DWORD crc = 0x1234ABCD, const char *date = "18.12.26 11:22") {
  return ItemPtr(BuildArchiveItemId(name, folder, 100, 60, 8, crc, 0x20, date, 7));
}

TEST_F(ItemId, BuildWritesEveryFieldInItsPlace) {
  ItemPtr pidl(BuildArchiveItemId("readme.txt", "docs/", 1000, 400, 8, 0xCAFEBABE, 0x8021,
                                  "2026-12-18 11:22:33", 42));
  ASSERT_TRUE(pidl);
  const BYTE *pb = reinterpret_cast<const BYTE *>(pidl.get());
  auto pItem = AsArchiveItem(pidl.get());
  // The fixed part is 54 bytes: 52 before the name plus one NUL each for name and folder. With 10
  // and 5 characters that makes 69, and the list's terminator is not counted.
  EXPECT_EQ(pItem->cb, 54 + 10 + 5);
  // These bytes lie between the 2-byte cb and the first DWORD. They must be zero, as lists are
  // compared byte by byte and leftover memory here would make equal members differ.
  EXPECT_EQ(pb[2], 0);
  EXPECT_EQ(pb[3], 0);
  EXPECT_EQ(pItem->dwOriginalSize, 1000u);
  EXPECT_EQ(pItem->dwPackedSize, 400u);
  EXPECT_EQ(pItem->nMethod, 8u);
  EXPECT_EQ(pItem->dwCrc32, 0xCAFEBABEu);
  EXPECT_EQ(pItem->dwAttributes, 0x8021u);
  EXPECT_STREQ(pItem->szDate, "2026-12-18 11:2");  // at most 15 characters
  EXPECT_EQ(pItem->wIndex, 42);
  // The same rule holds for the two bytes between wIndex and cchName.
  EXPECT_EQ(pb[42], 0);
  EXPECT_EQ(pb[43], 0);
  EXPECT_EQ(pItem->cchName, 10u);
  EXPECT_EQ(pItem->cchFolder, 5u);
  // The name starts at byte 52 and its NUL is at 62, so the folder starts at 63 = 52 + 10 + 1.
  // Moving either text breaks whatever computes the folder's place from cchName.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(pb + 52)), "readme.txt");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(pb + 63)), "docs/");
  EXPECT_EQ(pb[69], 0);  // the list's terminator
  EXPECT_EQ(pb[70], 0);
  // 69 bytes of identifier plus the 2-byte terminator.
  EXPECT_EQ(ItemIdListSize(pidl.get()), 71u);
}

// A root member still stores the NUL of its empty folder: 54 + 1 + 0 = 55. That is why ItemFolder
// can return a valid empty string instead of null.
TEST_F(ItemId, RootMemberAndImpliedFolder) {
  ItemPtr root(Member("x", ""));
  EXPECT_EQ(AsArchiveItem(root.get())->cb, 55);
  EXPECT_EQ(AsArchiveItem(root.get())->cchFolder, 0u);
  EXPECT_STREQ(ItemFolder(AsArchiveItem(root.get())), "");

  // An implied folder has no member of its own in the archive, so its index is 0xFFFF, its date is
  // a placeholder text and its sizes, method and CRC are zero. Only the directory attribute 0x10
  // carries information.
  ItemPtr folder(BuildImpliedFolderId("b", "a/"));
  auto pItem = AsArchiveItem(folder.get());
  EXPECT_EQ(pItem->dwAttributes, 0x10u);
  EXPECT_EQ(pItem->wIndex, 0xFFFF);
  EXPECT_STREQ(pItem->szDate, "N/A");
  EXPECT_EQ(pItem->dwOriginalSize + pItem->dwPackedSize + pItem->nMethod + pItem->dwCrc32, 0u);
}

// The split works in place and returns a pointer to the name inside the buffer, with the folder
// and its separator left in front of it. One trailing separator is dropped first, so "a/b/" gives
// name "b" in folder "a/", and "/" alone gives two empty parts. Both kinds of slash separate.
TEST_F(ItemId, SplitMemberPath) {
  struct Case {
    const char *path, *name, *folder;
  } cases[] = {
      {"docs/readme.txt", "readme.txt", "docs/"},
      {"a/b/c.txt", "c.txt", "a/b/"},
      {"top.txt", "top.txt", ""},
      {"a/b/", "b", "a/"},
      {"d/", "d", ""},
      {"/", "", ""},
      {"a\\b/c.txt", "c.txt", "a\\b/"},
      {"a\\b\\", "b", "a\\"},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    // The split writes to its argument, so each literal is copied to a writable buffer.
    char buffer[MAX_PATH];
    strcpy(buffer, c.path);
    LPSTR pszName = SplitMemberPath(buffer);
    // The name has to be copied before the next statement, which puts a NUL on its first character
    // to leave only the folder in the buffer. For "docs/readme.txt" the NUL goes to position 5 and
    // "docs/" remains.
    std::string name = pszName;
    *pszName = '\0';
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_STREQ(buffer, c.folder) << c.path;
  }
}

TEST_F(ItemId, CopyAndJoin) {
  ItemPtr item(Member("c.txt", "a/b/"));
  ItemPtr copy(CopyItemIdList(item.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(ItemIdListSize(copy.get()), ItemIdListSize(item.get()));
  EXPECT_EQ(memcmp(copy.get(), item.get(), ItemIdListSize(item.get())), 0);

  std::vector<BYTE> base = bstest::ForeignList({"first", "second!"});
  // Starts as a junk non-null value, so the call has to store its own result here.
  LPITEMIDLIST pidlJoined = reinterpret_cast<LPITEMIDLIST>(1);
  ASSERT_EQ(JoinItemIdLists(reinterpret_cast<LPCITEMIDLIST>(base.data()), item.get(), &pidlJoined), S_OK);
  ItemPtr joined(pidlJoined);
  // Joining drops the base's terminator and keeps the item's. The base is 7 + 9 + 2 = 18 bytes, of
  // which 16 are kept; the item adds 63 + 2, for 81 in all.
  EXPECT_EQ(ItemIdListSize(joined.get()), base.size() - 2 + ItemIdListSize(item.get()));
  EXPECT_EQ(memcmp(joined.get(), base.data(), base.size() - 2), 0);
  EXPECT_EQ(ItemIdListBelowPrefix(reinterpret_cast<LPCITEMIDLIST>(base.data()), joined.get()) -> mkid.cb,
            AsArchiveItem(item.get())->cb);

  // A list without identifiers is only its terminator, so joining it to the item must give the
  // item's bytes and nothing more.
  std::vector<BYTE> empty = bstest::ForeignList({});
  ASSERT_EQ(JoinItemIdLists(reinterpret_cast<LPCITEMIDLIST>(empty.data()), item.get(), &pidlJoined), S_OK);
  ItemPtr joined2(pidlJoined);
  EXPECT_EQ(memcmp(joined2.get(), item.get(), ItemIdListSize(item.get())), 0);
}

TEST_F(ItemId, PrefixComparesEveryByte) {
  std::vector<BYTE> empty = bstest::ForeignList({});
  ItemPtr a(Member("c.txt", "a/"));
  ItemPtr again(Member("c.txt", "a/"));               // the same entry read again later
  ItemPtr rewritten(Member("c.txt", "a/", 0x99999999));  // the member was rewritten
  ItemPtr redated(Member("c.txt", "a/", 0x1234ABCD, "19.12.26 08:00"));
  ItemPtr other(Member("d.txt", "a/"));
  // Lends out the raw pointer for the calls below; ownership stays with the ItemPtr.
  auto L = [](const ItemPtr &p) { return static_cast<LPCITEMIDLIST>(p.get()); };

  // An empty list has nothing that could differ, so it is a prefix of a filled list and of itself.
  EXPECT_TRUE(IsItemIdListPrefix(reinterpret_cast<LPCITEMIDLIST>(empty.data()), L(a)));
  EXPECT_TRUE(IsItemIdListPrefix(reinterpret_cast<LPCITEMIDLIST>(empty.data()),
                                 reinterpret_cast<LPCITEMIDLIST>(empty.data())));
  EXPECT_TRUE(IsItemIdListPrefix(L(a), L(again)));
  EXPECT_FALSE(IsItemIdListPrefix(L(a), L(rewritten)));
  EXPECT_FALSE(IsItemIdListPrefix(L(a), L(redated)));
  EXPECT_FALSE(IsItemIdListPrefix(L(a), L(other)));
  // A null full list answers FALSE instead of being read.
  EXPECT_FALSE(IsItemIdListPrefix(L(a), nullptr));
  // A prefix longer than the full list.
  LPITEMIDLIST pidlTwo;
  // The join copies both lists, so a and other keep their own blocks and are freed separately from
  // the result.
  ASSERT_EQ(JoinItemIdLists(L(a), L(other), &pidlTwo), S_OK);
  ItemPtr two(pidlTwo);
  EXPECT_TRUE(IsItemIdListPrefix(L(a), L(two)));
  EXPECT_FALSE(IsItemIdListPrefix(L(two), L(a)));
  // Null means that the first list is no prefix of the second, so a caller must test the result
  // before using it.
  EXPECT_EQ(ItemIdListBelowPrefix(L(two), L(a)), nullptr);
  // Skipping a in the list a + other lands on other. The result is a position inside two, not a
  // new block, so it is not freed and must not outlive two.
  LPCITEMIDLIST pidlBelow = ItemIdListBelowPrefix(L(a), L(two));
  ASSERT_NE(pidlBelow, nullptr);
  EXPECT_STREQ(ItemName(AsArchiveItem(pidlBelow)), "d.txt");
}

class TempPath : public bstest::AllocatorCheck {
 protected:
  void SetUp() override {
    bstest::AllocatorCheck::SetUp();
    char szTemp[MAX_PATH];
    DWORD cch = GetTempPathA(MAX_PATH, szTemp);
    ASSERT_GT(cch, 0u);
    // The limit test subtracts this length from 260 in unsigned arithmetic. With at most 199
    // characters of TEMP, 260 - 3 - 199 - 4 still leaves 54 for the name, so the subtraction
    // cannot wrap.
    ASSERT_LT(cch, 200u);
    temp_ = szTemp;
    base_ = bstest::ForeignList({"archive-folder"});
  }
  // The full list: the base followed by an identifier with this name and folder.
  HRESULT Query(const std::string &name, const std::string &folder, char *pszPath) {
    ItemPtr item(BuildArchiveItemId(name.c_str(), folder.c_str(), 1, 1, 0, 0, 0x20, "", 3));
    LPITEMIDLIST pidlFull;
    // ASSERT_EQ would need a function returning void, so the check here is EXPECT_EQ.
    EXPECT_EQ(JoinItemIdLists(Base(), item.get(), &pidlFull), S_OK);
    ItemPtr full(pidlFull);
    return GetItemTempPath(full.get(), Base(), pszPath);
  }
  LPCITEMIDLIST Base() { return reinterpret_cast<LPCITEMIDLIST>(base_.data()); }
  std::string temp_;
  std::vector<BYTE> base_;
};

TEST_F(TempPath, AppendsFolderAndNameToTemp) {
  char szPath[MAX_PATH];
  ASSERT_EQ(Query("c.txt", "a/b/", szPath), S_OK);
  // TEMP already ends in a separator, so the parts are simply put one after another, and the
  // forward slashes of the member's folder stay as they are.
  EXPECT_EQ(std::string(szPath), temp_ + "a/b/c.txt");
}

TEST_F(TempPath, TwoHundredSixtyFitsAndOneMoreDoesNot) {
  const std::string folder = "dir/";
  // TEMP + folder + name + 3 at exactly 260, then 261.
  size_t cchName = 260 - 3 - temp_.size() - folder.size();
  char szPath[MAX_PATH];
  ASSERT_EQ(Query(std::string(cchName, 'n'), folder, szPath), S_OK);
  // 260 less the 3 that the limit reserves beyond the text.
  EXPECT_EQ(strlen(szPath), 257u);
  // One more character brings the sum to 261. The code is ERROR_MORE_DATA (234, 0xEA) as an
  // HRESULT.
  EXPECT_EQ(Query(std::string(cchName + 1, 'n'), folder, szPath), static_cast<HRESULT>(0x800700EA));
}

TEST_F(TempPath, BaseMustBeAPrefix) {
  ItemPtr item(Member("c.txt", ""));
  std::vector<BYTE> other = bstest::ForeignList({"another-folder"});
  LPITEMIDLIST pidlFull;
  ASSERT_EQ(JoinItemIdLists(reinterpret_cast<LPCITEMIDLIST>(other.data()), item.get(), &pidlFull), S_OK);
  ItemPtr full(pidlFull);
  char szPath[MAX_PATH];
  // The item lies below another folder, so there is no part below Base() to append, and the call
  // reports that rather than building a path from the whole list.
  EXPECT_EQ(GetItemTempPath(full.get(), Base(), szPath), E_UNEXPECTED);
  // Nothing below the base: TEMP alone.
  EXPECT_EQ(GetItemTempPath(Base(), Base(), szPath), S_OK);
  EXPECT_EQ(std::string(szPath), temp_);
}

// The path is shortened in place, and the result tells whether anything was removed. The separator
// goes with the component except where it is the root: "C:\dir\file" becomes "C:\dir" but
// "C:\file" becomes "C:\". A trailing separator counts as the last component, and a bare root or
// an empty text stays unchanged with FALSE. The last case has two-byte UTF-8 characters, which
// must come through whole.
TEST_F(PathHelpers, RemoveLastPathComponent) {
  struct Case {
    const char *path, *result;
    BOOL removed;
  } cases[] = {
      {"C:\\dir\\file", "C:\\dir", TRUE}, {"C:\\file", "C:\\", TRUE}, {"C:file", "C:", TRUE},
      {"\\file", "\\", TRUE},             {"file", "", TRUE},         {"C:\\dir\\", "C:\\dir", TRUE},
      {"a\\b\\c", "a\\b", TRUE},          {"C:\\", "C:\\", FALSE},    {"C:", "C:", FALSE},
      {"\\", "\\", FALSE},                {"", "", FALSE},
      {"C:\\d\xC3\xA9j\xC3\xA0\\f", "C:\\d\xC3\xA9j\xC3\xA0", TRUE},
  };
  for (const Case &c : cases) {
    char buffer[MAX_PATH];
    strcpy(buffer, c.path);
    EXPECT_EQ(RemoveLastPathComponent(buffer), c.removed) << c.path;
    EXPECT_STREQ(buffer, c.result) << c.path;
  }
}

TEST_F(PathHelpers, PathExistsForFilesAndDirectories) {
  char szTemp[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, szTemp), 0u);
  EXPECT_TRUE(PathExists(szTemp));
  std::string missing = std::string(szTemp) + "bs-no-such-file-4711";
  EXPECT_FALSE(PathExists(missing.c_str()));
  std::string file = std::string(szTemp) + "bs-path-exists-test.txt";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The file was opened without sharing, so the handle has to be closed before the file can be
  // deleted.
  CloseHandle(h);
  EXPECT_TRUE(PathExists(file.c_str()));
  DeleteFileA(file.c_str());
  EXPECT_FALSE(PathExists(file.c_str()));
}

}  // namespace
