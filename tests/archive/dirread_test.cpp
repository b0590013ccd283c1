// Reading real archives made by Info-ZIP zip: members in order with their implied folders,
// directory entries, an empty file, the remembered time, and failures that keep the
// previous list.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/dirread.h"
#include "tests/archive/support.h"
#include "support/describe.h"

namespace {

using bstest::ListPtr;
using Strings = std::vector<std::string>;

// Bitwise CRC-32 as ZIP uses it, worked out here so that the dwCrc32 fields are compared with a
// value that does not come from the code under test. The register starts as all ones and is
// inverted at the end, so empty data gives 0.
uint32_t Crc32(const std::string &data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in just when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

using bstest::Describe;

// Each test works in a folder named after itself: src holds the files to pack and test.zip lies
// beside it, outside what zip is told to pack. entries_ and ftArchive_ carry over from one Refresh
// to the next, which the tests of a kept or replaced list depend on.
class DirectoryReading : public bstest::AllocatorCheck {
 protected:
  void SetUp() override {
    bstest::AllocatorCheck::SetUp();
    work_ = bstest::PrivateRoot() + "/dirread-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(system(("rm -rf '" + work_ + "' && mkdir -p '" + work_ + "/src'").c_str()), 0);
    // The "C:" spelling is for the Windows-style calls; the shell and the C library reach the same
    // file as work_ + "/test.zip".
    archive_ = "C:" + work_ + "/test.zip";
  }
  void TearDown() override {
    // Still null when no read in the test has succeeded.
    if (entries_) entries_->Release();
    entries_ = nullptr;
    system(("rm -rf '" + work_ + "'").c_str());
    bstest::AllocatorCheck::TearDown();
  }
  // The name may contain folders; they are made first because fopen does not create them. It must
  // not contain a single quote, which would end the shell quoting.
  void Write(const std::string &relative, const std::string &data) {
    std::string path = work_ + "/src/" + relative;
    system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
  // Runs Info-ZIP zip in the source folder with the given options and names.
  void Zip(const std::string &options, const std::string &names) {
    // The old archive is removed first because zip updates an existing one, and its earlier
    // members would stay. Changing to src makes the stored paths relative to it. The names go to
    // the shell as they are, so one string can hold several, and the caller quotes where needed.
    std::string command = "cd '" + work_ + "/src' && rm -f ../test.zip && zip -q -X " + options + " ../test.zip " +
                          names + " > /dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }
  // Sets just the last-write time. It has to follow Zip, which creates the file anew and with it a
  // new time.
  void SetTime(DWORD low, DWORD high) {
    HANDLE h = CreateFileA(archive_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME ft = {low, high};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
  }
  // The list and the time are passed by address, so a call can replace both and the next call sees
  // the result.
  HRESULT Refresh() { return RefreshEntryList(ENTRYLISTSTATE{archive_.c_str(), &entries_, &ftArchive_, nullptr}); }

  std::string work_, archive_;
  CEnumArchive *entries_ = nullptr;
  FILETIME ftArchive_ = {0, 0};
};

TEST_F(DirectoryReading, MembersInOrderWithImpliedFoldersAndTheirFields) {
  const std::string text(5000, 'a'), small = "hello\n";
  Write("a.txt", text);
  Write("d/b.txt", small);
  Zip("-D", "a.txt d/b.txt");  // no directory entries
  ASSERT_EQ(Refresh(), S_OK);
  ASSERT_NE(entries_, nullptr);
  // Each string is folder, bar, name; a slash at the end marks a folder and a star one that is
  // implied by a member's path.
  EXPECT_EQ(Describe(entries_), (Strings{"|a.txt", "|d/*", "d/|b.txt"}));
  LPCARCHIVEITEMID a = entries_->GetItem(0), b = entries_->GetItem(2);
  EXPECT_EQ(a->wIndex, 0);
  // wIndex counts the archive's members, not list positions: b.txt is third in the list, after the
  // implied folder d, but second in the archive.
  EXPECT_EQ(b->wIndex, 1);
  EXPECT_EQ(a->dwOriginalSize, 5000u);
  // 5000 equal letters shrink well, so zip deflates them (method 8) rather than storing them.
  EXPECT_LT(a->dwPackedSize, 5000u);
  EXPECT_EQ(a->nMethod, 8u);
  EXPECT_EQ(a->dwCrc32, Crc32(text));
  EXPECT_EQ(b->dwCrc32, Crc32(small));
  EXPECT_EQ(b->dwAttributes & ARCHIVE_ATTR_FOLDER, 0u);
  EXPECT_GT(strlen(a->szDate), 0u);
  EXPECT_LE(strlen(a->szDate), 15u);
  DWORD count = 0;
  EXPECT_EQ(CountArchiveMembers(archive_.c_str(), &count), S_OK);
  // Two, although the list holds three items: the implied folder is not a member.
  EXPECT_EQ(count, 2u);
}

TEST_F(DirectoryReading, DirectoryEntryFirstNeedsNoImpliedFolder) {
  Write("d/b.txt", "x");
  Write("e/f/g.txt", "y");
  Zip("-r", "d e");  // zip lists d/ before d/b.txt, e/ and e/f/ before e/f/g.txt
  ASSERT_EQ(Refresh(), S_OK);
  EXPECT_EQ(Describe(entries_), (Strings{"|d/", "d/|b.txt", "|e/", "e/|f/", "e/f/|g.txt"}));
}

TEST_F(DirectoryReading, LongestMemberPathIsTakenWhole) {
  // 259 characters: a folder of 200 and a name of 58.
  std::string folder(200, 'f'), name(58, 'n');
  // With the slash and the terminating zero the path takes 200 + 1 + 58 + 1 = 260 characters,
  // exactly MAX_PATH.
  Write(folder + "/" + name, "z");
  Zip("-D", "'" + folder + "/" + name + "'");
  ASSERT_EQ(Refresh(), S_OK);
  // The implied folder is item 0 and the file item 1.
  ASSERT_EQ(entries_->GetCount(), 2);
  EXPECT_EQ(std::string(ItemFolder(entries_->GetItem(1))), folder + "/");
  EXPECT_EQ(std::string(ItemName(entries_->GetItem(1))), name);
}

TEST_F(DirectoryReading, BackslashesAUnixHostStoredAreLevelsAsTheLibraryExtractsThem) {
  // A file named with backslashes on a Unix host: zip stores the name as it is.
  Write("d\\e\\f.txt", "z");
  Zip("-D", "'d\\e\\f.txt'");
  ASSERT_EQ(Refresh(), S_OK);
  EXPECT_EQ(Describe(entries_), (Strings{"|d/*", "d/|e/*", "d/e/|f.txt"}));
  CEnumArchive *pLevel = nullptr;
  ASSERT_EQ(CEnumArchive::SelectFolderLevel(entries_, "d/e/", SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &pLevel), S_OK);
  ListPtr level(pLevel);
  EXPECT_EQ(Describe(level.get()), (Strings{"d/e/|f.txt"}));
}

TEST_F(DirectoryReading, ZeroLengthFileIsAnEmptyFolder) {
  FILE *f = fopen((work_ + "/test.zip").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Not a ZIP archive: any library call would fail, so S_OK means none was made.
  ASSERT_EQ(Refresh(), S_OK);
  ASSERT_NE(entries_, nullptr);
  EXPECT_EQ(entries_->GetCount(), 0);
}

TEST_F(DirectoryReading, UnchangedTimeIsNotReadAgain) {
  Write("one.txt", "1");
  Zip("", "one.txt");
  SetTime(0x11111111, 0x01D00000);
  ASSERT_EQ(Refresh(), S_OK);
  // Kept for comparing addresses; it holds no reference of its own.
  CEnumArchive *pFirst = entries_;
  EXPECT_EQ(entries_->GetCount(), 1);
  EXPECT_EQ(ftArchive_.dwLowDateTime, 0x11111111u);

  // Another archive, even of another size, with the same time: the list stays.
  Write("two.txt", "22");
  Zip("", "one.txt two.txt");
  SetTime(0x11111111, 0x01D00000);
  ASSERT_EQ(Refresh(), S_OK);
  EXPECT_EQ(entries_, pFirst);
  EXPECT_EQ(entries_->GetCount(), 1);

  // Only the low half of the time differs, and that is enough for a new read.
  SetTime(0x22222222, 0x01D00000);
  ASSERT_EQ(Refresh(), S_OK);
  EXPECT_NE(entries_, pFirst);
  EXPECT_EQ(Describe(entries_), (Strings{"|one.txt", "|two.txt"}));
}

TEST_F(DirectoryReading, MissingArchiveKeepsThePreviousList) {
  Write("one.txt", "1");
  Zip("", "one.txt");
  ASSERT_EQ(Refresh(), S_OK);
  CEnumArchive *pFirst = entries_;
  ASSERT_EQ(remove((work_ + "/test.zip").c_str()), 0);
  EXPECT_EQ(Refresh(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(entries_, pFirst);
  CEnumArchive *pList;
  ASSERT_EQ(CEnumArchive::Create(&pList), S_OK);
  ListPtr list(pList);
  // The direct read reports the missing file as plain E_FAIL, where Refresh gave the Win32 code.
  EXPECT_EQ(ReadArchiveDirectory(archive_.c_str(), pList), E_FAIL);
}

TEST_F(DirectoryReading, DamagedArchiveFailsAndKeepsThePreviousList) {
  Write("one.txt", "1");
  Write("two.txt", "2");
  Zip("", "one.txt two.txt");
  SetTime(0x10000000, 0x01D00000);
  ASSERT_EQ(Refresh(), S_OK);
  CEnumArchive *pFirst = entries_;

  // The same file cut short: its directory is gone.
  ASSERT_EQ(truncate((work_ + "/test.zip").c_str(), 40), 0);
  // The time must differ from the one remembered, or Refresh would keep the list without opening
  // the damaged file.
  SetTime(0x20000000, 0x01D00000);
  HRESULT hr = Refresh();
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  // The low 16 bits are masked out because they carry the library's code. What remains is the
  // failure bit 0x80000000 plus the customer bit 0x20000000.
  EXPECT_EQ(static_cast<DWORD>(hr) & 0xFFFF0000u, 0xA0000000u) << std::hex << hr;
  EXPECT_EQ(entries_, pFirst);
  EXPECT_EQ(entries_->GetCount(), 2);

  // Read on its own, the status is the library's code with the customer bit.
  CEnumArchive *pList;
  ASSERT_EQ(CEnumArchive::Create(&pList), S_OK);
  ListPtr list(pList);
  hr = ReadArchiveDirectory(archive_.c_str(), pList);
  // No failure bit here, so FAILED() would not notice this status; Refresh adds the bit.
  EXPECT_EQ(static_cast<DWORD>(hr) & 0xFFFF0000u, 0x20000000u) << std::hex << hr;
}

TEST_F(DirectoryReading, FailedFirstReadIsRetried) {
  Write("test.zip.txt", "not an archive");
  // Copied into place as it is, because Zip would turn it into a valid archive.
  ASSERT_EQ(system(("cp '" + work_ + "/src/test.zip.txt' '" + work_ + "/test.zip'").c_str()), 0);
  SetTime(0x30000000, 0x01D00000);
  EXPECT_TRUE(FAILED(Refresh()));
  EXPECT_EQ(entries_, nullptr);
  Write("one.txt", "1");
  Zip("", "one.txt");
  SetTime(0x30000000, 0x01D00000);  // same time: with no list yet, it is read again
  ASSERT_EQ(Refresh(), S_OK);
  ASSERT_NE(entries_, nullptr);
  EXPECT_EQ(entries_->GetCount(), 1);
}

}  // namespace
