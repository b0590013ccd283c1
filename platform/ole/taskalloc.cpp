// The task allocator: one process-wide IMalloc behind CoTaskMemAlloc, CoGetMalloc and
// SHGetMalloc. It keeps every live block in a table, so that it can answer GetSize and
// DidAlloc exactly, count live blocks for tests, and refuse a free of a block it never
// handed out (which would corrupt a Win32 heap) with a loud stop instead of silent damage.
// The table is one flat array probed from the block's address, with no allocation of its
// own per block, so that the lists of a large archive (one block per identifier) cost the
// same per block at any size.
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "bsplatform/alloc.h"
#include "bsplatform/combase.h"

namespace {

// The live blocks: address and requested size, in a power-of-two array probed linearly from
// a slot given by the address. Kept at most three quarters full; a removal shifts the entries of its
// run back, so the table never fills with deleted markers. Not thread-safe by itself.
class BlockTable {
 public:
  BlockTable() = default;
  BlockTable(const BlockTable &) = delete;
  BlockTable &operator=(const BlockTable &) = delete;

  SIZE_T Count() const { return count_; }

  // Whether one more block can be inserted without failing: grows the array when it would
  // pass three quarters full, or when an insertion met a long run. False only when the
  // array is full and memory for a bigger one runs out.
  bool Reserve() {
    bool fFull = (count_ + 1) * 4 > capacity_ * 3;
    if (!fFull && !crowded_) return true;
    crowded_ = false;
    return Grow(capacity_ ? capacity_ * 2 : kInitialCapacity) || !fFull;
  }

  // Adds a block that is not in the table; Reserve must have answered true before.
  void Insert(void *p, SIZE_T cb) {
    size_t i = Home(p);
    size_t run = 0;
    while (slots_[i].p) {
      i = (i + 1) & (capacity_ - 1);
      ++run;
    }
    slots_[i] = Slot{p, cb};
    ++count_;
    // A long run in a table that is not nearly empty: the next Reserve doubles the table,
    // which spreads a wrapped address range over twice the slots.
    if (run > kLongRun && count_ * 8 >= capacity_) crowded_ = true;
  }

  // The slot index of a block, or -1.
  ptrdiff_t Find(const void *p) const {
    if (!capacity_) return -1;
    for (size_t i = Home(p);; i = (i + 1) & (capacity_ - 1)) {
      if (slots_[i].p == p) return static_cast<ptrdiff_t>(i);
      if (!slots_[i].p) return -1;
    }
  }

  SIZE_T SizeAt(ptrdiff_t i) const { return slots_[i].cb; }

  // Removes the block in slot i; the entries after it in its run move back so that every
  // entry stays reachable from its home slot without a gap.
  void RemoveAt(ptrdiff_t at) {
    size_t hole = static_cast<size_t>(at);
    for (size_t i = (hole + 1) & (capacity_ - 1); slots_[i].p; i = (i + 1) & (capacity_ - 1)) {
      size_t home = Home(slots_[i].p);
      // The entry may fill the hole when its home lies cyclically outside (hole, i].
      if (((i - home) & (capacity_ - 1)) >= ((i - hole) & (capacity_ - 1))) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole] = Slot{};
    --count_;
  }

 private:
  struct Slot {
    void *p = nullptr;
    SIZE_T cb = 0;
  };
  static constexpr size_t kInitialCapacity = 1024;
  static constexpr size_t kLongRun = 32;

  // The address without its alignment bits, wrapped to the table: blocks allocated one after
  // another sit in neighbouring slots, so a list's identifiers are registered and freed
  // with the table's memory in cache. Runs made long by dense, wrapped address ranges are
  // caught by Insert and broken up by growing.
  size_t Home(const void *p) const { return (reinterpret_cast<uintptr_t>(p) >> 4) & (capacity_ - 1); }

  bool Grow(size_t capacity) {
    auto *slots = static_cast<Slot *>(std::calloc(capacity, sizeof(Slot)));
    if (!slots) return false;
    Slot *old = slots_;
    size_t oldCapacity = capacity_;
    slots_ = slots;
    capacity_ = capacity;
    count_ = 0;
    for (size_t i = 0; i < oldCapacity; ++i)
      if (old[i].p) Insert(old[i].p, old[i].cb);
    std::free(old);
    return true;
  }

  Slot *slots_ = nullptr;
  size_t capacity_ = 0;  // zero or a power of two
  SIZE_T count_ = 0;
  bool crowded_ = false;  // an insertion met a long run
};

class TaskAllocator final : public bsplatform::StaticComObject<IMalloc> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMalloc) {
      *ppv = static_cast<IMalloc *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  STDMETHODIMP_(void *) Alloc(SIZE_T cb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (FaultFiresLocked()) return nullptr;
    if (!blocks_.Reserve()) return nullptr;
    void *p = std::malloc(cb ? cb : 1);
    if (!p) return nullptr;
    blocks_.Insert(p, cb);
    return p;
  }

  STDMETHODIMP_(void *) Realloc(void *pv, SIZE_T cb) override {
    if (!pv) return Alloc(cb);
    if (cb == 0) {
      Free(pv);
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ptrdiff_t at = blocks_.Find(pv);
    if (at < 0) Foreign("Realloc", pv);
    if (FaultFiresLocked()) return nullptr;  // the old block stays valid, as documented
    void *p = std::realloc(pv, cb);
    if (!p) return nullptr;
    // The entry moves to the new address; the count does not change, so the table needs
    // no room and nothing can fail now.
    blocks_.RemoveAt(at);
    blocks_.Insert(p, cb);
    return p;
  }

  STDMETHODIMP_(void) Free(void *pv) override {
    if (!pv) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ptrdiff_t at = blocks_.Find(pv);
    if (at < 0) Foreign("Free", pv);
    blocks_.RemoveAt(at);
    std::free(pv);
  }

  STDMETHODIMP_(SIZE_T) GetSize(void *pv) override {
    if (!pv) return (SIZE_T)-1;
    std::lock_guard<std::mutex> lock(mutex_);
    ptrdiff_t at = blocks_.Find(pv);
    return at < 0 ? (SIZE_T)-1 : blocks_.SizeAt(at);
  }

  STDMETHODIMP_(int) DidAlloc(void *pv) override {
    if (!pv) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.Find(pv) >= 0 ? 1 : 0;
  }

  STDMETHODIMP_(void) HeapMinimize() override {}

  SIZE_T LiveBlocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.Count();
  }
  SIZE_T Allocations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocations_;
  }
  void FailNth(SIZE_T n) {
    std::lock_guard<std::mutex> lock(mutex_);
    failIn_ = n;
  }
  bool FaultPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failIn_ != 0;
  }

 private:
  bool FaultFiresLocked() {
    ++allocations_;
    if (failIn_ == 0) return false;
    return --failIn_ == 0;
  }
  [[noreturn]] static void Foreign(const char *what, void *pv) {
    std::fprintf(stderr, "task allocator: %s of a block it did not allocate (%p)\n", what, pv);
    std::abort();
  }

  std::mutex mutex_;
  BlockTable blocks_;
  SIZE_T allocations_ = 0;
  SIZE_T failIn_ = 0;
};

// Never destroyed: modules may free their blocks while the process exits.
TaskAllocator &Allocator() {
  static TaskAllocator *instance = new TaskAllocator;
  return *instance;
}

}  // namespace

WINOLEAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) { return Allocator().Alloc(cb); }
WINOLEAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return Allocator().Realloc(pv, cb); }
WINOLEAPI_(void) CoTaskMemFree(LPVOID pv) { Allocator().Free(pv); }

WINOLEAPI CoGetMalloc(DWORD dwMemContext, LPMALLOC *ppMalloc) {
  if (!ppMalloc) return E_INVALIDARG;
  *ppMalloc = nullptr;
  if (dwMemContext != MEMCTX_TASK) return E_INVALIDARG;
  Allocator().AddRef();
  *ppMalloc = &Allocator();
  return S_OK;
}

SHSTDAPI SHGetMalloc(IMalloc **ppMalloc) {
  if (!ppMalloc) return E_INVALIDARG;
  return CoGetMalloc(MEMCTX_TASK, ppMalloc);
}

SIZE_T BsTaskAllocatorLiveBlocks(void) { return Allocator().LiveBlocks(); }
SIZE_T BsTaskAllocatorAllocations(void) { return Allocator().Allocations(); }
void BsTaskAllocatorFailNth(SIZE_T n) { Allocator().FailNth(n); }
BOOL BsTaskAllocatorFaultPending(void) { return Allocator().FaultPending() ? TRUE : FALSE; }
ULONG BsTaskAllocatorRefs(void) { return Allocator().RefCount(); }
