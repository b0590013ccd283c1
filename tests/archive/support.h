// Helpers of the archive tests: owners for task-allocator blocks and entry lists, foreign
// identifier lists, and the check that every test gives back every block it took from the
// shell's task allocator.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <bsplatform/alloc.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "archive/enumarchive.h"
#include "common/shellalloc.h"

namespace bstest {

struct ShellFreeDeleter {
  void operator()(void *pv) const { ShellFree(pv); }
};
using ItemPtr = std::unique_ptr<ITEMIDLIST, ShellFreeDeleter>;

struct ReleaseDeleter {
  void operator()(IUnknown *p) const { p->Release(); }
};
using ListPtr = std::unique_ptr<CEnumArchive, ReleaseDeleter>;

// An identifier list of other identifiers (as the shell's own folders would make them),
// one per text, with its terminator.
inline std::vector<BYTE> ForeignList(std::initializer_list<const char *> texts) {
  std::vector<BYTE> bytes;
  for (const char *text : texts) {
    size_t cb = 2 + strlen(text);
    bytes.push_back(static_cast<BYTE>(cb & 0xFF));
    bytes.push_back(static_cast<BYTE>(cb >> 8));
    bytes.insert(bytes.end(), text, text + strlen(text));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The folder that holds this test program's private state folder and TEMP (POSIX path).
std::string PrivateRoot();

// A fixture whose test must give back every block of the shell's task allocator and every
// reference on it: the live-block count is back at zero after the test.
class AllocatorCheck : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(BsTaskAllocatorLiveBlocks(), 0u) << "blocks left over before the test"; }
  void TearDown() override {
    BsTaskAllocatorFailNth(0);
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), 0u) << "identifier lists were not freed";
    EXPECT_EQ(BsTaskAllocatorRefs(), 1u) << "references on the allocator were not released";
  }
};

}  // namespace bstest
