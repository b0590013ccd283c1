// Heap and global memory, critical sections and interlocked counters.
#include "bsplatform/kernel.h"

#include <cstring>
#include <thread>
#include <vector>

#include "bsplatform/kernel.h"
#include <gtest/gtest.h>

namespace {

// Exercises heap blocks, global handles, locks, atomic counters and last-error codes through the
// Win32 calls, comparing returned values and stored bytes. Blocks are freed in the test that makes
// them, and the global test measures against a starting count. Helper threads write to plain
// locals by reference, and these are read only after the join. The last error outlives the call
// that set it, so tests preset it where an old value could pass for the expected one.
TEST(Heap, ZeroingSizesAndReallocation) {
  HANDLE heap = GetProcessHeap();
  auto *p = static_cast<unsigned char *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(HeapSize(heap, 0, p), 100u);
  // Byte 99 is the last of the old block, so finding 7 there after growth shows the whole content
  // was carried over. Byte 150 lies in the added part, which the zeroing flag must clear.
  p[99] = 7;
  p = static_cast<unsigned char *>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 200));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[99], 7);
  EXPECT_EQ(p[150], 0);
  EXPECT_EQ(HeapSize(heap, 0, p), 200u);
  // Shrunk and grown again (in place, in the room the block keeps): the regrown part is
  // zero again, the kept part keeps its bytes.
  memset(p, 9, 200);
  p = static_cast<unsigned char *>(HeapReAlloc(heap, 0, p, 50));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, p), 50u);
  // Both passes start from 50 bytes of 9. The first demands growth without moving the block, the
  // second lets it move. Bytes 50 and 199 are the two ends of the regrown part.
  for (DWORD flags : {DWORD(HEAP_ZERO_MEMORY | HEAP_REALLOC_IN_PLACE_ONLY), DWORD(HEAP_ZERO_MEMORY)}) {
    unsigned char *q = static_cast<unsigned char *>(HeapReAlloc(heap, flags, p, 200));
    ASSERT_NE(q, nullptr) << flags;
    EXPECT_EQ(q[49], 9) << flags;
    EXPECT_EQ(q[50], 0) << flags;
    EXPECT_EQ(q[199], 0) << flags;
    EXPECT_EQ(HeapSize(heap, 0, q), 200u);
    // Leaves stale 9s beyond byte 50 before the shrink. Without them, zeros from this pass would
    // satisfy the next pass even if nothing were cleared.
    memset(q + 50, 9, 150);
    p = static_cast<unsigned char *>(HeapReAlloc(heap, 0, q, 50));
    ASSERT_NE(p, nullptr);
  }
  // A large block that grows step by step keeps its bytes and its size exactly.
  p = static_cast<unsigned char *>(HeapReAlloc(heap, 0, p, 64 * 1024));
  ASSERT_NE(p, nullptr);
  // Takes 120 steps of 8 KiB up to 1 MiB. The first writes 8 into byte 65535, grows the block to
  // 73728 bytes, then expects that 8 again and a zero in byte 73727. The marks run from 8 to 127,
  // so they fit a byte.
  for (SIZE_T size = 64 * 1024; size < 1024 * 1024; size += 8192) {
    p[size - 1] = static_cast<unsigned char>(size / 8192);
    p = static_cast<unsigned char *>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, size + 8192));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(HeapSize(heap, 0, p), size + 8192);
    ASSERT_EQ(p[size - 1], static_cast<unsigned char>(size / 8192));
    ASSERT_EQ(p[size + 8191], 0);
  }
  EXPECT_EQ(p[49], 9);
  EXPECT_TRUE(HeapFree(heap, 0, p));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
}

TEST(GlobalMemory, FixedAndMoveableBlocks) {
  // A baseline, so blocks already live elsewhere in the process do not upset the counts below.
  long before = bsplatform::GlobalLiveBlocks();
  HGLOBAL fixed = GlobalAlloc(GPTR, 16);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalLock(fixed), fixed);  // a fixed block's handle is its address
  EXPECT_EQ(static_cast<char *>(fixed)[15], 0);
  EXPECT_EQ(GlobalSize(fixed), 16u);

  HGLOBAL mov = GlobalAlloc(GHND, 8);
  ASSERT_NE(mov, nullptr);
  auto *p = static_cast<char *>(GlobalLock(mov));
  ASSERT_NE(p, nullptr);
  // A moveable handle is not an address: the bytes are reached only through the pointer that
  // GlobalLock returns.
  EXPECT_NE(static_cast<void *>(p), mov);
  EXPECT_EQ(p[7], 0);
  memcpy(p, "abcdefg", 8);
  // The second lock returns the same pointer and raises the count to 2, so the first unlock still
  // reports the block as locked.
  EXPECT_EQ(GlobalLock(mov), p);
  EXPECT_EQ(GlobalFlags(mov) & GMEM_LOCKCOUNT, 2u);
  EXPECT_TRUE(GlobalUnlock(mov));
  // FALSE alone cannot tell the last unlock from a failed one, only the last error can. Starting
  // from 1 proves that the call itself sets NO_ERROR.
  SetLastError(1);
  EXPECT_FALSE(GlobalUnlock(mov));  // count reached zero
  EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(mov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));

  // The lock count is zero again, so the block may move. The old pointer is therefore dropped and
  // the handle locked anew.
  HGLOBAL grown = GlobalReAlloc(mov, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT);
  EXPECT_EQ(grown, mov);  // a moveable block keeps its handle
  EXPECT_EQ(GlobalSize(mov), 4096u);
  p = static_cast<char *>(GlobalLock(mov));
  EXPECT_STREQ(p, "abcdefg");
  EXPECT_EQ(p[4095], 0);
  GlobalUnlock(mov);

  // The two blocks are the fixed and the moveable one; reallocation must not count as a third.
  EXPECT_EQ(bsplatform::GlobalLiveBlocks(), before + 2);
  EXPECT_EQ(GlobalFree(mov), nullptr);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
  EXPECT_EQ(GlobalFree(mov), mov);  // a freed handle is refused, not freed twice
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  HLOCAL l = LocalAlloc(LPTR, 3);
  EXPECT_EQ(LocalSize(l), 3u);
  EXPECT_EQ(LocalFree(l), nullptr);
  EXPECT_EQ(bsplatform::GlobalLiveBlocks(), before);
}

TEST(CriticalSection, RecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // the owner may enter again
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Starts as true, so false can only come from the thread's attempt. A second thread is needed
  // because the owner would be let in again.
  bool otherGot = true;
  std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGot);
  // Three entries need three leaves. After these two the section is still held once, so the other
  // thread is refused again.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGot);  // still held once
  LeaveCriticalSection(&cs);

  // A plain long: only the section keeps increments from being lost, and a lost one would leave
  // the sum below 40000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, CountersAndExchange) {
  volatile LONG v = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each round adds two and takes one away, so 4 threads of 10000 rounds give 40000.
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&v);
        InterlockedIncrement(&v);
        InterlockedDecrement(&v);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(v, 40000);
  EXPECT_EQ(InterlockedDecrement(&v), 39999);
  EXPECT_EQ(InterlockedExchange(&v, 5), 39999);
  // The new value comes before the expected one: v is 5, not 4, so 9 is not stored. The return
  // value is what v held before, in either case.
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);  // no match: unchanged
  EXPECT_EQ(v, 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
  EXPECT_EQ(v, 9);
  // Returns the value before the addition, unlike InterlockedDecrement above, which returns the
  // new one.
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
}

TEST(Threads, IdsAndTicks) {
  DWORD mine = GetCurrentThreadId();
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
  DWORD t0 = GetTickCount();
  Sleep(20);
  // The unsigned difference stays right if the tick count wraps between the readings. The bound of
  // 19 leaves a millisecond for rounding.
  EXPECT_GE(GetTickCount() - t0, 19u);
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts as 1, so ERROR_SUCCESS must have been read in the new thread, which does not inherit
  // the error set here.
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_DISK_FULL);
  }).join();
  EXPECT_EQ(seen, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(LastError, FromErrno) {
  EXPECT_EQ(bsplatform::Win32ErrorFromErrno(ENOSPC), DWORD(ERROR_DISK_FULL));
  EXPECT_EQ(bsplatform::Win32ErrorFromErrno(EACCES), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(bsplatform::Win32ErrorFromErrno(EEXIST), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(bsplatform::Win32ErrorFromErrno(EEXIST, nullptr, bsplatform::ExistsError::FileExists),
            DWORD(ERROR_FILE_EXISTS));
  // ENOENT has two Win32 forms, and the path decides: /tmp exists, so only the file is missing,
  // while in the next case its folder is missing too.
  EXPECT_EQ(bsplatform::Win32ErrorFromErrno(ENOENT, "/tmp/none"), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(bsplatform::Win32ErrorFromErrno(ENOENT, "/tmp/no-such-dir-x/none"), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(bsplatform::Win32ErrorFromErrno(ENOTEMPTY), DWORD(ERROR_DIR_NOT_EMPTY));
}

}  // namespace
