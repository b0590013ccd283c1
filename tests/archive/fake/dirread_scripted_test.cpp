// Directory reading against a scripted library: this program defines dunzip itself (it
// takes the place of the engine's), so that each test chooses what the library reports
// (attributes no real archive gives, errors part-way through the listing) and sees every
// call that the reading makes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <bsplatform/alloc.h>

#include "archive/dirread.h"
#include "archive/dzadapter.h"
#include "support/describe.h"
#include "support/scratch.h"

namespace {

struct Member {
  std::string path;
  DWORD attributes;
  std::string date;
};

struct Script {
  std::vector<Member> members;
  int countCode = 0;     // returned by the count call
  int failListingAt = -1;  // listing call (0-based) that returns listingCode
  int listingCode = 0;
  // What the reading did.
  int countCalls = 0;
  std::vector<const UNZIPREQUEST *> listingRecords;
  std::vector<UNZIPREQUEST> listingCopies;
} g_script;

}  // namespace

extern "C" __attribute__((visibility("default"))) int WINAPI dunzip(LPUNZIPREQUEST r) {
  if (r->function == DUNZIP_COUNT) {
    ++g_script.countCalls;
    if (g_script.countCode) return g_script.countCode;
    r->returnCount = static_cast<DWORD>(g_script.members.size());
    return 0;
  }
  if (r->function != DUNZIP_NEXT_INFO) return DZ_ERR_PARAM;
  size_t call = g_script.listingRecords.size();
  g_script.listingRecords.push_back(r);
  g_script.listingCopies.push_back(*r);
  if (static_cast<int>(call) == g_script.failListingAt) return g_script.listingCode;
  if (call >= g_script.members.size()) return DZ_ERR_NO_MORE;
  const Member &m = g_script.members[call];
  MEMBERINFO *mi = r->lpMemberInfo;
  memset(mi, 0, sizeof(*mi));
  mi->wIndex = static_cast<WORD>(call);
  mi->dwOriginalSize = 100 + static_cast<DWORD>(call);
  mi->dwCompressedSize = 50 + static_cast<DWORD>(call);
  mi->wMethod = 8;
  mi->dwCrc32 = 0xC0DE0000u + static_cast<DWORD>(call);
  // A date text of 16 characters or more fills the field without a NUL.
  memcpy(mi->szDateTime, m.date.data(), (std::min)(m.date.size(), sizeof(mi->szDateTime)));
  memcpy(mi->szFileName, m.path.data(), (std::min)(m.path.size(), sizeof(mi->szFileName) - 1));
  mi->dwAttributes = m.attributes;
  return 0;
}

namespace {

using bstest::Describe;
using Strings = std::vector<std::string>;

class ScriptedReading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CreateEngineLock(); }
  static void TearDownTestSuite() { DeleteEngineLock(); }
  void SetUp() override {
    g_script = Script();
    dir_ = bstest::MakeScratchFolder("scripted");
    archive_ = "C:" + dir_ + "/a.zip";
    SetContent("PK not really an archive; the scripted library does not look");
  }
  void TearDown() override {
    if (entries_) entries_->Release();
    unlink((dir_ + "/a.zip").c_str());
    rmdir(dir_.c_str());
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), 0u);
  }
  void SetContent(const std::string &data) {
    FILE *f = fopen((dir_ + "/a.zip").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
  void Touch(DWORD low) {
    HANDLE h = CreateFileA(archive_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME ft = {low, 0x01D00000};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
  }
  HRESULT Refresh() { return RefreshEntryList(ENTRYLISTSTATE{archive_.c_str(), &entries_, &ftArchive_, nullptr}); }

  std::string dir_, archive_;
  CEnumArchive *entries_ = nullptr;
  FILETIME ftArchive_ = {0, 0};
};

TEST_F(ScriptedReading, OneUnchangedRecordListsEveryMember) {
  g_script.members = {{"a.txt", 0x20, "2026-12-18 11:22:33"}, {"d/b.txt", 0x8021, "18-Dec-26 11:22"}};
  ASSERT_EQ(Refresh(), S_OK);
  EXPECT_EQ(g_script.countCalls, 1);
  ASSERT_EQ(g_script.listingRecords.size(), 2u);
  EXPECT_EQ(g_script.listingRecords[0], g_script.listingRecords[1]);
  EXPECT_EQ(memcmp(&g_script.listingCopies[0], &g_script.listingCopies[1], sizeof(UNZIPREQUEST)), 0);
  const UNZIPREQUEST &r = g_script.listingCopies[0];
  EXPECT_EQ(r.structSize, 142u);
  EXPECT_EQ(r.index, 0xFFFFFFFFu);
  EXPECT_STREQ(r.lpszZIPFile, archive_.c_str());
  EXPECT_EQ(r.lpMessageDisplay, &EngineMessageCallback);

  EXPECT_EQ(Describe(entries_), (Strings{"|a.txt", "|d/*", "d/|b.txt"}));
  LPCARCHIVEITEMID a = entries_->GetItem(0), b = entries_->GetItem(2);
  EXPECT_STREQ(a->szDate, "2026-12-18 11:2");  // cut to 15 characters
  EXPECT_EQ(a->dwOriginalSize, 100u);
  EXPECT_EQ(a->dwPackedSize, 50u);
  EXPECT_EQ(b->wIndex, 1);
  EXPECT_EQ(b->dwCrc32, 0xC0DE0001u);
  EXPECT_EQ(b->nMethod, 8u);
  EXPECT_EQ(b->dwAttributes, 0x8021u);
}

TEST_F(ScriptedReading, DirectoryEntriesWithAndWithoutTheFolderAttribute) {
  g_script.members = {{"d/", 0x10, ""}, {"d/b.txt", 0x20, ""}, {"e/", 0x20, ""}, {"e/c.txt", 0x20, ""},
                      {"f/g.txt", 0x20, ""}, {"f/", 0x10, ""}};
  ASSERT_EQ(Refresh(), S_OK);
  // d/ with the attribute is the folder; e/ without it is a file named e beside an implied
  // folder e; f/ listed after its member takes the implied folder's place.
  EXPECT_EQ(Describe(entries_), (Strings{"|d/", "d/|b.txt", "|e", "|e/*", "e/|c.txt", "|f/", "f/|g.txt"}));
  EXPECT_EQ(entries_->GetItem(5)->wIndex, 5);
}

TEST_F(ScriptedReading, LongestPathIsTakenWhole) {
  std::string path = std::string(150, 'p') + "/" + std::string(108, 'q');
  ASSERT_EQ(path.size(), 259u);
  g_script.members = {{path, 0x20, ""}};
  ASSERT_EQ(Refresh(), S_OK);
  ASSERT_EQ(entries_->GetCount(), 2);
  LPCARCHIVEITEMID pItem = entries_->GetItem(1);
  EXPECT_EQ(pItem->cchFolder, 151u);  // the separator stays with the folder part
  EXPECT_EQ(pItem->cchName, 108u);
  EXPECT_EQ(pItem->cb, 313);  // the largest identifier there is
}

TEST_F(ScriptedReading, ErrorPartWayFailsTheRefreshAndKeepsThePreviousList) {
  g_script.members = {{"one", 0x20, ""}, {"two", 0x20, ""}};
  Touch(0x100);
  ASSERT_EQ(Refresh(), S_OK);
  CEnumArchive *pFirst = entries_;

  g_script = Script();
  g_script.members = {{"one", 0x20, ""}, {"two", 0x20, ""}, {"three", 0x20, ""}};
  g_script.failListingAt = 1;
  g_script.listingCode = DZ_ERR_TRUNCATED;
  Touch(0x200);
  EXPECT_EQ(Refresh(), static_cast<HRESULT>(0xA0000000u + DZ_ERR_TRUNCATED));
  EXPECT_EQ(g_script.listingRecords.size(), 2u);  // the loop ends at the error
  EXPECT_EQ(entries_, pFirst);
  EXPECT_EQ(Describe(entries_), (Strings{"|one", "|two"}));

  // Read on its own: the status value of the library's code.
  CEnumArchive *pList;
  ASSERT_EQ(CEnumArchive::Create(&pList), S_OK);
  g_script.listingRecords.clear();
  g_script.listingCopies.clear();
  EXPECT_EQ(ReadArchiveDirectory(archive_.c_str(), pList), static_cast<HRESULT>(0x20000000u + DZ_ERR_TRUNCATED));
  pList->Release();
}

TEST_F(ScriptedReading, CountErrorListsNothing) {
  g_script.members = {{"one", 0x20, ""}};
  g_script.countCode = DZ_ERR_FORMAT;
  EXPECT_EQ(Refresh(), static_cast<HRESULT>(0xA0000000u + DZ_ERR_FORMAT));
  EXPECT_EQ(g_script.countCalls, 1);
  EXPECT_TRUE(g_script.listingRecords.empty());
  EXPECT_EQ(entries_, nullptr);
  DWORD count = 7;
  EXPECT_EQ(CountArchiveMembers(archive_.c_str(), &count), static_cast<HRESULT>(0x20000000u + DZ_ERR_FORMAT));
  EXPECT_EQ(count, 0u);
}

TEST_F(ScriptedReading, EmptyFileAndUnchangedTimeMakeNoCall) {
  SetContent("");
  ASSERT_EQ(Refresh(), S_OK);
  EXPECT_EQ(g_script.countCalls, 0);
  ASSERT_NE(entries_, nullptr);
  EXPECT_EQ(entries_->GetCount(), 0);

  SetContent("PK changed");
  g_script.members = {{"one", 0x20, ""}};
  Touch(0x300);
  ASSERT_EQ(Refresh(), S_OK);
  EXPECT_EQ(g_script.countCalls, 1);
  SetContent("PK changed again, and longer");
  Touch(0x300);
  ASSERT_EQ(Refresh(), S_OK);
  EXPECT_EQ(g_script.countCalls, 1);  // same time: not read again
  EXPECT_EQ(entries_->GetCount(), 1);
}

}  // namespace
