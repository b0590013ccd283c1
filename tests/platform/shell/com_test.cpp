// COM basics: the published GUID values, GUID text, the task allocator's counts and its
// fault hook, item identifier list helpers and clipboard format registration.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bsplatform/alloc.h"

namespace {

// A GUID in text form takes 38 characters, and StringFromGUID2 counts the terminator too, hence
// 39. The text is plain ASCII, so narrowing each character loses nothing.
std::string GuidText(REFGUID g) {
  OLECHAR buf[39];
  EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
  std::string s;
  for (OLECHAR *p = buf; *p; ++p) s += (char)*p;
  return s;
}

TEST(Guids, PublishedValues) {
  struct Case {
    const GUID &iid;
    const char *text;
  } cases[] = {
      {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
      {IID_IMalloc, "{00000002-0000-0000-C000-000000000046}"},
      {IID_IStream, "{0000000C-0000-0000-C000-000000000046}"},
      {IID_ISequentialStream, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"},
      {IID_IDataObject, "{0000010E-0000-0000-C000-000000000046}"},
      {IID_IEnumFORMATETC, "{00000103-0000-0000-C000-000000000046}"},
      {IID_IPersist, "{0000010C-0000-0000-C000-000000000046}"},
      {IID_IPersistFile, "{0000010B-0000-0000-C000-000000000046}"},
      {IID_IDropTarget, "{00000122-0000-0000-C000-000000000046}"},
      {IID_IDropSource, "{00000121-0000-0000-C000-000000000046}"},
      {IID_IShellFolder, "{000214E6-0000-0000-C000-000000000046}"},
      {IID_IEnumIDList, "{000214F2-0000-0000-C000-000000000046}"},
      {IID_IShellView, "{000214E3-0000-0000-C000-000000000046}"},
      {IID_IShellBrowser, "{000214E2-0000-0000-C000-000000000046}"},
      {IID_IContextMenu, "{000214E4-0000-0000-C000-000000000046}"},
      {IID_IShellIcon, "{000214E5-0000-0000-C000-000000000046}"},
      {IID_IShellExtInit, "{000214E8-0000-0000-C000-000000000046}"},
      {IID_IShellPropSheetExt, "{000214E9-0000-0000-C000-000000000046}"},
      {IID_IPersistFolder, "{000214EA-0000-0000-C000-000000000046}"},
      {IID_IExtractIconA, "{000214EB-0000-0000-C000-000000000046}"},
      {IID_IContextMenu2, "{000214F4-0000-0000-C000-000000000046}"},
      {IID_IContextMenu3, "{BCFCE0A0-EC17-11D0-8D10-00A0C90F2719}"},
      {IID_IPersistFolder2, "{1AC3D9F0-175C-11D1-95BE-00609797EA4F}"},
      {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
  };
  // Each value is checked in both directions, to text and back, so a formatter and a parser that
  // share the same mistake still fail against the literal text.
  for (const Case &c : cases) {
    EXPECT_EQ(GuidText(c.iid), c.text);
    GUID parsed;
    std::u16string wide(c.text, c.text + std::strlen(c.text));
    // An assertion, because parsed is not initialised and the comparisons below mean something
    // only after a successful parse.
    ASSERT_EQ(CLSIDFromString(wide.c_str(), &parsed), S_OK) << c.text;
    EXPECT_TRUE(IsEqualGUID(parsed, c.iid)) << c.text;
    EXPECT_TRUE(parsed == c.iid);
  }
  EXPECT_FALSE(IsEqualIID(IID_IUnknown, IID_IClassFactory));
  EXPECT_TRUE(IID_IShellFolder != IID_IShellView);
  EXPECT_TRUE(IsEqualCLSID(CLSID_NULL, IID_NULL));
}

TEST(Guids, TextFormsRefused) {
  // Each text breaks one rule: empty, no braces, a digit short in the last group, a digit too many
  // there, a G among the digits, and a digit moved across the last dash. That last one still has
  // the right total length of 38, so a length check alone would let it through.
  const char16_t *bad[] = {u"", u"00000000-0000-0000-C000-000000000046", u"{00000000-0000-0000-C000-00000000004}",
                           u"{00000000-0000-0000-C000-0000000000467}", u"{0000000G-0000-0000-C000-000000000046}",
                           u"{00000000-0000-0000-C0000-00000000046}"};
  for (const char16_t *text : bad) {
    // Starts from a value other than GUID_NULL, so the check below proves that a failed parse
    // clears the result.
    GUID g = IID_IUnknown;
    EXPECT_EQ(CLSIDFromString(text, &g), (HRESULT)0x800401F3L);
    EXPECT_TRUE(g == GUID_NULL);
  }
  // Room for the 38 characters but not for the terminator, which gives 0 and not a truncated text.
  OLECHAR small[38];
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, small, 38), 0);
  // Lower-case digits are accepted.
  GUID g;
  EXPECT_EQ(CLSIDFromString(u"{bcfce0a0-ec17-11d0-8d10-00a0c90f2719}", &g), S_OK);
  EXPECT_TRUE(g == IID_IContextMenu3);
}

TEST(TaskAllocator, CountsLiveBlocksThroughEveryEntry) {
  // Counts are compared with this starting value and not with zero, since other code in the
  // process may hold blocks of its own.
  SIZE_T before = BsTaskAllocatorLiveBlocks();
  IMalloc *malloc1 = nullptr;
  IMalloc *malloc2 = nullptr;
  ULONG refs = BsTaskAllocatorRefs();
  ASSERT_EQ(SHGetMalloc(&malloc1), S_OK);
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc2), S_OK);
  EXPECT_EQ(malloc1, malloc2);  // one allocator for the shell and COM
  EXPECT_EQ(BsTaskAllocatorRefs(), refs + 2);

  void *a = malloc1->Alloc(10);
  void *b = CoTaskMemAlloc(0);  // a zero-byte block is still a block
  ASSERT_TRUE(a && b);
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before + 2);
  // The size reported is the one asked for, not one rounded up to what the allocator reserves.
  EXPECT_EQ(malloc1->GetSize(a), 10u);
  // DidAlloc has three answers: 1 for a live block, 0 for a foreign address and -1 for null.
  EXPECT_EQ(malloc1->DidAlloc(a), 1);
  int local = 0;
  EXPECT_EQ(malloc1->DidAlloc(&local), 0);
  EXPECT_EQ(malloc1->DidAlloc(nullptr), -1);

  std::memset(a, 0x5A, 10);
  // Growing replaces one block with another, so the live count must stay the same. Byte 9 is the
  // last one of the old 10 and shows that the whole content came along.
  void *a2 = CoTaskMemRealloc(a, 5000);
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(malloc1->GetSize(a2), 5000u);
  EXPECT_EQ(static_cast<BYTE *>(a2)[9], 0x5A);
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before + 2);
  // The null here means the block is gone, not that the call failed, so a2 must not be freed
  // again. A failed growth also returns null but keeps the old block.
  EXPECT_EQ(CoTaskMemRealloc(a2, 0), nullptr);  // a size of 0 frees
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before + 1);
  // This block came from CoTaskMemAlloc and is freed through the interface, which works because
  // both lead to the same allocator.
  malloc2->Free(b);
  CoTaskMemFree(nullptr);
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before);

  IUnknown *unk = nullptr;
  ASSERT_EQ(malloc1->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unk)), S_OK);
  EXPECT_EQ(unk, static_cast<IUnknown *>(malloc1));
  // A non-null start shows that a refused query sets the pointer to null.
  void *other = reinterpret_cast<void *>(1);
  EXPECT_EQ(malloc1->QueryInterface(IID_IStream, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  unk->Release();
  malloc1->Release();
  malloc2->Release();
  EXPECT_EQ(BsTaskAllocatorRefs(), refs);
}

TEST(TaskAllocator, FaultHookFailsExactlyTheChosenAllocation) {
  SIZE_T before = BsTaskAllocatorLiveBlocks();
  // The count starts here and includes reallocations: the two allocations below are the first and
  // second, and the growth is the third, which fails. The hook is then spent, so the fourth
  // succeeds.
  BsTaskAllocatorFailNth(3);
  void *first = CoTaskMemAlloc(8);
  void *second = CoTaskMemAlloc(8);
  EXPECT_TRUE(BsTaskAllocatorFaultPending());
  // A failed growth leaves the old block valid and counted.
  void *grown = CoTaskMemRealloc(second, 100);
  EXPECT_EQ(grown, nullptr);
  EXPECT_FALSE(BsTaskAllocatorFaultPending());
  void *fourth = CoTaskMemAlloc(8);
  ASSERT_TRUE(first && second && fourth);
  // The three live blocks are first, second and fourth; second is still there because its growth
  // failed.
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before + 3);
  CoTaskMemFree(first);
  CoTaskMemFree(second);
  CoTaskMemFree(fourth);
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before);
}

// Blocks of every size up to well past the small classes, many of each (so that several
// chunks of one class fill, empty and come back), each keeping its size and contents,
// freed in a shuffled order; twice, the sizes taken the other way round the second time,
// so that chunks emptied by the first pass serve other sizes in the second.
TEST(TaskAllocator, ManyBlocksOfEverySizeKeepTheirSizesAndBytes) {
  SIZE_T before = BsTaskAllocatorLiveBlocks();
  IMalloc *m = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &m), S_OK);
  struct Block {
    BYTE *p;
    SIZE_T cb;
    BYTE fill;
  };
  // The sizes sit on and around 16, 32 and 256, where an off-by-one in choosing a class would
  // show, and then go well beyond. With 3000 rounds of 14 sizes, each pass holds 42000 blocks at
  // once.
  const SIZE_T sizes[] = {0, 1, 15, 16, 17, 31, 32, 100, 255, 256, 257, 300, 1000, 4096};
  const size_t kinds = sizeof(sizes) / sizeof(sizes[0]);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Block> blocks;
    for (int round = 0; round < 3000; ++round) {
      for (size_t k = 0; k < kinds; ++k) {
        SIZE_T cb = sizes[pass ? kinds - 1 - k : k];
        auto *p = static_cast<BYTE *>(CoTaskMemAlloc(cb));
        ASSERT_NE(p, nullptr);
        // Even blocks of 0 or 1 byte must be aligned to 16.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << cb;
        // The fill varies with round, size and pass so that blocks that overlap are likely to
        // disagree. In round 1 of the first pass, size 300 gives 7 + 300 = 307, which is 51 after
        // the mask.
        BYTE fill = (BYTE)((round * 7 + cb + pass) & 0xFF);
        std::memset(p, fill, cb);
        blocks.push_back({p, cb, fill});
      }
    }
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before + blocks.size());
    // A fixed shuffle (a multiplicative step through the list), so that frees come in an
    // order unrelated to the allocations.
    const size_t n = blocks.size(), step = 7919;
    // 7919 is prime, so if it does not divide n the two share no factor and the walk visits each
    // block exactly once. Otherwise some blocks would be freed twice and others not at all. Here
    // 42000 leaves a remainder of 2405.
    ASSERT_NE(n % step, 0u);
    for (size_t k = 0; k < n; ++k) {
      const Block &b = blocks[(k * step) % n];
      ASSERT_EQ(m->GetSize(b.p), b.cb);
      ASSERT_EQ(m->DidAlloc(b.p), 1);
      // The bytes are checked just before the free, when the neighbours have been written and some
      // already released, so damage from either shows up.
      for (SIZE_T i = 0; i < b.cb; ++i) ASSERT_EQ(b.p[i], b.fill) << "size " << b.cb << ", byte " << i;
      CoTaskMemFree(b.p);
    }
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before);
  }
  m->Release();
}

// What the allocator did not hand out, or no longer holds, is never taken for a block:
// addresses inside a block, just past it, on the stack, of another heap, and a block
// already freed.
TEST(TaskAllocator, OnlyLiveBlocksCountAsItsOwn) {
  IMalloc *m = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &m), S_OK);
  // The sizes cover both small and large blocks, since ownership must be answered correctly for
  // each kind.
  for (SIZE_T cb : {SIZE_T(1), SIZE_T(40), SIZE_T(256), SIZE_T(2000)}) {
    auto *p = static_cast<BYTE *>(CoTaskMemAlloc(cb));
    auto *neighbour = static_cast<BYTE *>(CoTaskMemAlloc(cb));
    ASSERT_TRUE(p && neighbour);
    int local = 0;
    void *heap = std::malloc(cb);
    // These addresses are only asked about, never read or written. For a size of 1, p + 1 and p +
    // 8 are already past the end; for the larger sizes they lie inside the block.
    void *notOurs[] = {p + 1, p + 8, p - 16, &local, heap};
    for (void *q : notOurs) {
      EXPECT_EQ(m->DidAlloc(q), 0) << cb;
      EXPECT_EQ(m->GetSize(q), (SIZE_T)-1) << cb;
    }
    std::free(heap);
    CoTaskMemFree(p);
    // No allocation may come between the free and these questions, because a new block could be
    // given the same address and would rightly count as live.
    EXPECT_EQ(m->DidAlloc(p), 0) << "freed, size " << cb;
    EXPECT_EQ(m->GetSize(p), (SIZE_T)-1);
    EXPECT_EQ(m->DidAlloc(neighbour), 1);
    CoTaskMemFree(neighbour);
  }
  m->Release();
}

// A free of what the allocator does not hold stops the process with its message.
TEST(TaskAllocatorDeathTest, FreeOfABlockItDoesNotHoldStops) {
  // In this style the child process runs the test binary again instead of continuing from a bare
  // fork, which is more reliable when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto *p = static_cast<BYTE *>(CoTaskMemAlloc(24));
  ASSERT_NE(p, nullptr);
  // The failing call runs in a child process, so p stays live in this one and can still be freed
  // normally below.
  EXPECT_DEATH(CoTaskMemFree(p + 16), "Free of a block it did not allocate");
  EXPECT_DEATH(CoTaskMemRealloc(p + 16, 8), "Realloc of a block it did not allocate");
  CoTaskMemFree(p);
  EXPECT_DEATH(CoTaskMemFree(p), "Free of a block it did not allocate");
}

// Growing and shrinking keeps the bytes that both sizes hold, within a size class, across
// classes and between small and large blocks.
TEST(TaskAllocator, ReallocKeepsTheBytesBothSizesHold) {
  IMalloc *m = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &m), S_OK);
  SIZE_T before = BsTaskAllocatorLiveBlocks();
  // Each pair is the old and the new size. For {200, 20} the first 20 bytes must survive, for {20,
  // 3000} all 20 of the old ones.
  const SIZE_T steps[][2] = {{10, 12}, {10, 200}, {200, 20}, {20, 3000}, {3000, 30}, {5000, 9000}, {1, 256}, {256, 257}};
  for (const auto &step : steps) {
    auto *p = static_cast<BYTE *>(CoTaskMemAlloc(step[0]));
    ASSERT_NE(p, nullptr);
    for (SIZE_T i = 0; i < step[0]; ++i) p[i] = (BYTE)(i * 7 + 1);
    auto *q = static_cast<BYTE *>(CoTaskMemRealloc(p, step[1]));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(m->GetSize(q), step[1]);
    // The block may grow in place, so the old address is dead only if the result differs from it.
    if (q != p) {
      EXPECT_EQ(m->DidAlloc(p), 0);
    }
    const SIZE_T kept = step[0] < step[1] ? step[0] : step[1];
    for (SIZE_T i = 0; i < kept; ++i) ASSERT_EQ(q[i], (BYTE)(i * 7 + 1)) << step[0] << "->" << step[1];
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before + 1);
    CoTaskMemFree(q);
  }
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before);
  m->Release();
}

// Builds a list of identifiers whose data are the given texts.
std::vector<BYTE> MakeList(const std::vector<std::string> &items) {
  std::vector<BYTE> bytes;
  for (const std::string &s : items) {
    // The count includes its own two bytes and is stored low byte first: "bb" gives 4, so the
    // identifier is 04 00 62 62.
    USHORT cb = (USHORT)(sizeof(USHORT) + s.size());
    bytes.push_back((BYTE)(cb & 0xFF));
    bytes.push_back((BYTE)(cb >> 8));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  // A count of zero ends the list, so an empty list is just these two bytes.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The result points into the vector, which must outlive it. It is not a task allocator block and
// must never go to ILFree.
LPCITEMIDLIST AsList(const std::vector<BYTE> &bytes) { return reinterpret_cast<LPCITEMIDLIST>(bytes.data()); }

std::vector<std::string> Items(LPCITEMIDLIST pidl) {
  std::vector<std::string> out;
  // Stops at a null list or at the terminator. The count covers its own two bytes, so they are
  // taken off to get the length of the data.
  for (; pidl && pidl->mkid.cb; pidl = ILGetNext(pidl))
    out.emplace_back(reinterpret_cast<const char *>(pidl->mkid.abID), pidl->mkid.cb - sizeof(USHORT));
  return out;
}

TEST(ItemIdLists, WalkSizeAndLast) {
  // Two bytes of count and one of data; with normal alignment it would be padded to 4, and the
  // walk over the raw bytes would go wrong.
  static_assert(sizeof(SHITEMID) == 3, "identifiers are byte-packed");
  auto abc = MakeList({"a", "bb", "ccc"});
  auto empty = MakeList({});
  // Each identifier takes two bytes more than its text, and the terminator adds two: 14 in all.
  EXPECT_EQ(ILGetSize(AsList(abc)), 3u + 4u + 5u + 2u);
  EXPECT_EQ(ILGetSize(AsList(empty)), 2u);
  EXPECT_EQ(ILGetSize(nullptr), 0u);
  EXPECT_EQ(Items(AsList(abc)), (std::vector<std::string>{"a", "bb", "ccc"}));
  EXPECT_EQ(Items(ILFindLastID(AsList(abc))), std::vector<std::string>{"ccc"});
  // With no identifier to find, the answer is the list itself, positioned at its terminator, while
  // ILGetNext has nowhere to go and gives null.
  EXPECT_EQ(ILFindLastID(AsList(empty)), AsList(empty));
  EXPECT_EQ(ILGetNext(AsList(empty)), nullptr);
  EXPECT_TRUE(ILIsEmpty(AsList(empty)));
  EXPECT_TRUE(ILIsEmpty(nullptr));
  EXPECT_FALSE(ILIsEmpty(AsList(abc)));
}

TEST(ItemIdLists, CopiesComeFromTheTaskAllocatorAndAreFreed) {
  SIZE_T before = BsTaskAllocatorLiveBlocks();
  auto ab = MakeList({"a", "bb"});
  auto cd = MakeList({"c", "dd"});
  auto empty = MakeList({});
  struct Case {
    LPCITEMIDLIST first, second;
    std::vector<std::string> expected;
  } cases[] = {
      {AsList(ab), AsList(cd), {"a", "bb", "c", "dd"}},
      {AsList(ab), AsList(empty), {"a", "bb"}},
      {AsList(empty), AsList(cd), {"c", "dd"}},
      {nullptr, AsList(cd), {"c", "dd"}},
      {AsList(ab), nullptr, {"a", "bb"}},
  };
  for (const Case &c : cases) {
    LPITEMIDLIST joined = ILCombine(c.first, c.second);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(Items(joined), c.expected);
    // The joined list is a single block; the inputs live in vectors and do not count.
    EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before + 1);
    ILFree(joined);
  }
  EXPECT_EQ(ILCombine(nullptr, nullptr), nullptr);

  LPITEMIDLIST clone = ILClone(AsList(ab));
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, AsList(ab));
  EXPECT_TRUE(ILIsEqual(clone, AsList(ab)));
  EXPECT_FALSE(ILIsEqual(clone, AsList(cd)));
  LPITEMIDLIST first = ILCloneFirst(AsList(ab));
  EXPECT_EQ(Items(first), std::vector<std::string>{"a"});
  // The clone shrinks in place from "a", "bb" to "a" and then to an empty list. Removing from an
  // empty list reports FALSE.
  EXPECT_TRUE(ILRemoveLastID(clone));
  EXPECT_TRUE(ILIsEqual(clone, first));
  EXPECT_TRUE(ILRemoveLastID(clone));
  EXPECT_FALSE(ILRemoveLastID(clone));
  ILFree(first);
  ILFree(clone);
  ILFree(nullptr);
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before);

  // Out of memory: none, and nothing left behind.
  BsTaskAllocatorFailNth(1);
  EXPECT_EQ(ILCombine(AsList(ab), AsList(cd)), nullptr);
  // The hook fires once, so it has to be set again for the second call.
  BsTaskAllocatorFailNth(1);
  EXPECT_EQ(ILClone(AsList(ab)), nullptr);
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), before);
}

TEST(ClipboardFormats, SameNameSameIdWithoutCase) {
  UINT ids = RegisterClipboardFormatA("Shell IDList Array");
  UINT again = RegisterClipboardFormatA("shell idlist ARRAY");
  UINT other = RegisterClipboardFormatA("FileContents");
  // Registered formats are numbered from 0xC000 up, which keeps them apart from the predefined
  // ones.
  EXPECT_GE(ids, 0xC000u);
  EXPECT_GE(other, 0xC000u);
  EXPECT_EQ(ids, again);
  EXPECT_NE(ids, other);
  char name[64];
  // The returned length leaves out the terminator, unlike that of StringFromGUID2.
  EXPECT_EQ(GetClipboardFormatNameA(ids, name, sizeof name), 18);
  EXPECT_STREQ(name, "Shell IDList Array");  // the first spelling is kept
  // A buffer of 6 holds five characters and the terminator, so the name is cut short but still
  // terminated.
  EXPECT_EQ(GetClipboardFormatNameA(ids, name, 6), 5);
  EXPECT_STREQ(name, "Shell");
  EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // One below the registered range, so there is no name to return.
  EXPECT_EQ(GetClipboardFormatNameA(0xBFFF, name, sizeof name), 0);
}

}  // namespace
