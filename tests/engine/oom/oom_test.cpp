// Allocations that fail off the calling thread: a member's decoding on a thread of its own
// runs out of memory, and the member fails with the engine's out-of-memory code while the
// process goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "engine/dynazip.h"
#include "zipbuilder.h"

namespace {

// While set, every allocation of exactly this many bytes made by a thread other than the
// test's own fails.
std::atomic<size_t> g_failSize{0};
std::thread::id g_testThread;

bool ShouldFail(size_t n) {
  const size_t size = g_failSize.load(std::memory_order_relaxed);
  return size != 0 && n == size && std::this_thread::get_id() != g_testThread;
}

}  // namespace

void *operator new(size_t n) {
  if (ShouldFail(n)) throw std::bad_alloc();
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The array forms call these. They are the pair of the operator new above, which the
// compiler does not see as it warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's own allocations and these meet in the libraries: it is not to take that
// for a mismatch.
extern "C" const char *__asan_default_options() { return "alloc_dealloc_mismatch=0"; }
#endif

namespace {

TEST(OutOfMemory, ALargeMemberDecodedOnASecondThreadFailsAlone) {
  // Large enough to be inflated on a thread of its own while the member's thread writes.
  zt::Member big;
  big.name = "big.txt";
  for (unsigned i = 0; big.data.size() < (12u << 20); i++) big.data += "line " + std::to_string(i * 7919u) + "\n";
  zt::Member small;
  small.name = "small.txt";
  small.data = "small member\n";
  zt::ArchiveFixture a({big, small});

  for (const bool test : {false, true}) {
    zt::Recorder rec;
    zt::Extraction x = a.To(test ? "tested" : "out");
    x.test = test;
    x.overwrite = true;
    g_testThread = std::this_thread::get_id();
    // The engine may run the members on workers of its own: the size is that of the
    // decoding thread's input buffer, which nothing else on a worker allocates.
    g_failSize = 256u << 10;
    const int code = zt::Extract(x, rec);
    g_failSize = 0;
    EXPECT_EQ(code, DZ_ERR_MEMORY) << rec.All();
    EXPECT_NE(rec.All().find("big.txt"), std::string::npos) << rec.All();
    EXPECT_NE(rec.All().find("out of memory"), std::string::npos) << rec.All();
    if (!test) {
      EXPECT_FALSE(zt::Exists(a.Out("out/big.txt")));
      EXPECT_EQ(zt::ReadFileBytes(a.Out("out/small.txt")), small.data);
    }
  }
}

}  // namespace
