// Working directories: numbering from the shared counter past leftovers, giving up when
// every name is taken, wrapping around, removal with everything inside, and the warning
// when removal fails.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "archive/tempdir.h"
#include "bsplatform/convert.h"
#include "tests/archive/support.h"

namespace {

// The warning hook is a plain function without a context argument, so it can only count in a
// global. SetUp resets it for each test.
int g_warnings = 0;
void CountWarning() { ++g_warnings; }

// Each test gets a TEMP of its own (TMPDIR, which the platform's TEMP follows).
class TempDir : public bstest::AllocatorCheck {
 protected:
  void SetUp() override {
    bstest::AllocatorCheck::SetUp();
    previous_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    posix_ = bstest::PrivateRoot() + "/tempdir-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(system(("rm -rf '" + posix_ + "' && mkdir -p '" + posix_ + "'").c_str()), 0);
    setenv("TMPDIR", posix_.c_str(), 1);
    char szTemp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, szTemp), 0u);
    temp_ = szTemp;
    // The user's own folder that TEMP names below TMPDIR.
    ASSERT_TRUE(bsplatform::Win32ToPosixPath(temp_.substr(0, temp_.size() - 1), own_));
    g_warnings = 0;
    SetTempDirHooks(nullptr, CountWarning);
  }
  void TearDown() override {
    SetTempDirHooks(nullptr, nullptr);
    setenv("TMPDIR", previous_.c_str(), 1);
    EXPECT_EQ(system(("rm -rf '" + posix_ + "'").c_str()), 0);
    bstest::AllocatorCheck::TearDown();
  }
  static std::string Name(DWORD n) {
    char sz[16];
    snprintf(sz, sizeof(sz), "TD_%04u.DIR", static_cast<unsigned>(n % 9999));
    return sz;
  }
  bool Exists(const std::string &name) {
    struct stat st;
    return stat((own_ + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  void Leave(const std::string &name) { ASSERT_EQ(mkdir((own_ + "/" + name).c_str(), 0700), 0) << name; }

  std::string previous_, posix_, temp_, own_;
};

TEST_F(TempDir, NamesFollowTheCounterAndSkipLeftovers) {
  // The counter is shared by the whole program and is not reset between tests, so expectations are
  // stated relative to its present value. Peeking does not advance it.
  DWORD n = CTempDir::PeekCounter();
  Leave(Name(n));
  Leave(Name(n + 1));
  CTempDir first, second;
  EXPECT_EQ(first.Path(), "");
  ASSERT_EQ(first.Make(), S_OK);
  // Numbers n and n + 1 are taken, so the third attempt succeeds with n + 2. Failed attempts use
  // up their numbers too, which leaves the counter at n + 3.
  EXPECT_EQ(std::string(first.Path()), temp_ + Name(n + 2) + "\\");
  EXPECT_EQ(CTempDir::PeekCounter(), n + 3);
  ASSERT_EQ(second.Make(), S_OK);
  EXPECT_EQ(std::string(second.Path()), temp_ + Name(n + 3) + "\\");
  EXPECT_TRUE(Exists(Name(n + 2)));
  first.Remove();
  second.Remove();
  EXPECT_FALSE(Exists(Name(n + 2)));
  EXPECT_FALSE(Exists(Name(n + 3)));
  EXPECT_TRUE(Exists(Name(n)));  // leftovers of others are never deleted
  EXPECT_EQ(g_warnings, 0);
}

TEST_F(TempDir, GivesUpWhenEveryNameIsTakenAndWrapsAround) {
  for (DWORD i = 0; i < 9999; ++i) Leave(Name(i));
  DWORD n = CTempDir::PeekCounter();
  CTempDir dir;
  EXPECT_EQ(dir.Make(), E_FAIL);
  EXPECT_EQ(dir.Path(), "");
  EXPECT_EQ(CTempDir::PeekCounter(), n + 9999);  // each number tried once
  // The one free name is found however far the counter has to wrap to reach it.
  DWORD free = (n + 9998) % 9999;
  ASSERT_EQ(rmdir((own_ + "/" + Name(free)).c_str()), 0);
  ASSERT_EQ(dir.Make(), S_OK);
  EXPECT_EQ(std::string(dir.Path()), temp_ + Name(free) + "\\");
  dir.Remove();
}

TEST_F(TempDir, RemoveDeletesEverythingInside) {
  CTempDir dir;
  ASSERT_EQ(dir.Make(), S_OK);
  std::string path(dir.Path());
  std::string sub = path + "a\\b";
  // Two nested levels with a file at the bottom: a directory must be empty before it can be
  // removed, so the removal has to work from the inside out.
  ASSERT_TRUE(CreateDirectoryA((path + "a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  HANDLE h = CreateFileA((sub + "\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  dir.Remove();
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(dir.Path(), "");
  EXPECT_EQ(g_warnings, 0);
}

TEST_F(TempDir, NothingToRemoveShowsNothing) {
  CTempDir dir;
  dir.Remove();
  EXPECT_EQ(g_warnings, 0);
}

TEST_F(TempDir, FailedRemovalWarnsOnce) {
  CTempDir dir;
  ASSERT_EQ(dir.Make(), S_OK);
  std::string path(dir.Path());
  ASSERT_TRUE(RemoveDirectoryA(path.c_str()));  // gone behind the object's back
  dir.Remove();
  EXPECT_EQ(g_warnings, 1);
  dir.Remove();  // the path was released: nothing more is tried
  EXPECT_EQ(g_warnings, 1);
}

TEST_F(TempDir, TempThatCannotBeDeterminedIsUnexpected) {
  // Together with posix_ this exceeds MAX_PATH, so the TEMP path does not fit its buffer. The
  // component alone has 240 characters, short enough for mkdir to accept.
  std::string longTemp = posix_ + "/" + std::string(240, 'x');
  ASSERT_EQ(mkdir(longTemp.c_str(), 0700), 0);
  setenv("TMPDIR", longTemp.c_str(), 1);
  CTempDir dir;
  EXPECT_EQ(dir.Make(), E_UNEXPECTED);
  EXPECT_EQ(dir.Path(), "");
}

TEST_F(TempDir, GetOrMakeKeepsOneDirectoryPerOwner) {
  CTempDir *pOwned = nullptr, *pDir = nullptr, *pAgain = nullptr;
  // The first argument is the owner's slot, filled on the first call and reused on later ones; the
  // second receives the same pointer on loan. Only the slot's owner deletes the object.
  ASSERT_EQ(GetOrMakeTempDir(&pOwned, &pDir), S_OK);
  EXPECT_EQ(pOwned, pDir);
  ASSERT_EQ(GetOrMakeTempDir(&pOwned, &pAgain), S_OK);
  EXPECT_EQ(pAgain, pDir);
  // The owner first has the directory removed from disk and then frees the object. Clearing the
  // slot makes the next call start afresh.
  pOwned->Remove();
  delete pOwned;
  pOwned = nullptr;

  std::string longTemp = posix_ + "/" + std::string(240, 'y');  // too long for the name
  ASSERT_EQ(mkdir(longTemp.c_str(), 0700), 0);
  setenv("TMPDIR", longTemp.c_str(), 1);
  EXPECT_EQ(GetOrMakeTempDir(&pOwned, &pDir), E_UNEXPECTED);
  EXPECT_EQ(pOwned, nullptr);
  // pDir still held the address of the deleted object, so a failing call has to overwrite it with
  // null. The slot stays empty too, and a later call can try again.
  EXPECT_EQ(pDir, nullptr);
  EXPECT_EQ(g_warnings, 0);
}

}  // namespace
