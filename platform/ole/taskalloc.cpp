// The task allocator: one process-wide IMalloc behind CoTaskMemAlloc, CoGetMalloc and
// SHGetMalloc. It knows every live block, so that it can answer GetSize and DidAlloc
// exactly, count live blocks for tests, and refuse a free of a block it never handed out
// (which would corrupt a Win32 heap) with a loud stop instead of silent damage.
//
// Small blocks (the identifiers of a folder's items, by far the most) come from chunks of
// the allocator's own, one size class per chunk: a pointer is known as ours when the chunk
// its address falls in is one of ours (a short table of chunk addresses, always in cache),
// it sits at a slot's data and the slot's own header marks it live. Nothing outside the
// allocator's memory is ever read to answer, so a foreign pointer (the stack, another
// heap) is told apart safely. A freed slot is reused for the next block of its class,
// while its memory is still in cache. Larger blocks come from malloc and are kept in a
// table of their own, probed from the block's address.
//
// With AddressSanitizer every block comes from malloc, so that the sanitizer sees each
// one (overflows, use after free, leaks) as it would without this allocator.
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

// The large blocks: address and requested size, in a power-of-two array probed linearly from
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The small blocks: size classes of 16 bytes up to kLargest, each served from chunks of
// kChunkBytes that are aligned to their size, so that the chunk of any address is found by
// masking it. A chunk holds its record in its first kFirstSlot bytes, then slots of one
// class: a 16-byte header (the requested size, a live mark and the free-list link), then
// the data, 16-byte aligned. Slots are carved from the front as they are first needed,
// so a chunk's pages are touched only as it fills. Not thread-safe by itself.
class SmallBlocks {
 public:
  static constexpr SIZE_T kLargest = 256;

  struct Slot {
    SIZE_T size;    // as requested
    uint32_t mark;  // kLive while handed out
    uint32_t next;  // the next free slot of the chunk, while free
  };

  SmallBlocks() = default;
  SmallBlocks(const SmallBlocks &) = delete;
  SmallBlocks &operator=(const SmallBlocks &) = delete;

  SIZE_T Count() const { return live_; }
  static bool Takes(SIZE_T cb) { return !kSanitized && cb <= kLargest; }

  // A block of cb bytes (Takes(cb) must hold), or null when no chunk could be had.
  void *Alloc(SIZE_T cb) {
    size_t cls = ClassOf(cb);
    Chunk *chunk = withRoom_[cls];
    if (!chunk && !(chunk = NewChunk(cls))) return nullptr;
    uint32_t index;
    if (chunk->freeHead != kNone) {
      index = chunk->freeHead;
      chunk->freeHead = SlotAt(chunk, index)->next;
    } else {
      index = chunk->carved++;
    }
    Slot *slot = SlotAt(chunk, index);
    slot->size = cb;
    slot->mark = kLive;
    slot->next = kNone;
    ++chunk->live;
    ++live_;
    if (chunk->live == chunk->slots) Unlist(chunk);
    return slot + 1;
  }

  // The header of p when p is a live block of this allocator, else null. Reads nothing
  // outside the allocator's chunks.
  Slot *Find(const void *p) const {
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    uintptr_t base = address & ~(uintptr_t)(kChunkBytes - 1);
    if (!chunks_.Holds(base)) return nullptr;
    const Chunk *chunk = reinterpret_cast<const Chunk *>(base);
    uintptr_t offset = address - base;
    if (offset < kFirstSlot + sizeof(Slot)) return nullptr;
    offset -= kFirstSlot + sizeof(Slot);
    if (offset % chunk->slotBytes != 0 || offset / chunk->slotBytes >= chunk->carved) return nullptr;
    Slot *slot = reinterpret_cast<Slot *>(address) - 1;
    return slot->mark == kLive ? slot : nullptr;
  }

  // Whether a block of cb bytes fits in the slot of a live block.
  bool Fits(const Slot *slot, SIZE_T cb) const { return Takes(cb) && cb <= ChunkOf(slot)->capacity; }

  // Gives a live block back (its header as Find answered).
  void Free(Slot *slot) {
    Chunk *chunk = ChunkOf(slot);
    bool wasFull = chunk->live == chunk->slots;
    slot->mark = kFreeMark;
    slot->next = chunk->freeHead;
    chunk->freeHead = IndexOf(chunk, slot);
    --chunk->live;
    --live_;
    if (wasFull) List(chunk);
    // An empty chunk leaves its class when the class has another chunk with room (the
    // last one stays, so that a block taken and given back over and over costs no chunk
    // each time). It is kept for the next chunk of any class, up to a few; only beyond
    // them is its memory given back, since unmapping memory stops every thread of the
    // process for a moment.
    if (chunk->live == 0 && (chunk->prev || chunk->next)) {
      Unlist(chunk);
      if (spareCount_ < kSpareChunks) {
        chunk->carved = 0;  // no slot of it is a block any more
        chunk->freeHead = kNone;
        chunk->next = spare_;
        spare_ = chunk;
        ++spareCount_;
      } else {
        chunks_.Remove(reinterpret_cast<uintptr_t>(chunk));
        std::free(chunk);
      }
    }
  }

 private:
  static constexpr size_t kChunkBytes = size_t(1) << 16;
  static constexpr size_t kFirstSlot = 64;
  static constexpr size_t kClasses = kLargest / 16;
  static constexpr size_t kSpareChunks = 8;
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kLive = 0x4C495645u;
  static constexpr uint32_t kFreeMark = 0x46524545u;

  struct Chunk {
    uint32_t capacity;   // data bytes of a slot
    uint32_t slotBytes;  // header and data
    uint32_t slots;      // slots the chunk has room for
    uint32_t carved;     // slots taken into use so far, from the front
    uint32_t live;
    uint32_t freeHead;
    size_t cls;
    Chunk *prev, *next;  // in the class's list of chunks with room
    bool listed;
  };
  static_assert(sizeof(Chunk) <= kFirstSlot, "a chunk's record fits before its first slot");

  // The addresses of the chunks: a small open-addressed table, kept at most half full.
  class ChunkSet {
   public:
    ~ChunkSet() { std::free(bases_); }
    bool Holds(uintptr_t base) const {
      if (!capacity_) return false;
      for (size_t i = Home(base);; i = (i + 1) & (capacity_ - 1)) {
        if (bases_[i] == base) return true;
        if (!bases_[i]) return false;
      }
    }
    bool Add(uintptr_t base) {
      if ((count_ + 1) * 2 > capacity_ && !Rebuild(capacity_ ? capacity_ * 2 : 64)) return false;
      Put(base);
      ++count_;
      return true;
    }
    // Rare (a chunk emptied while another has room): the table is built again without it.
    void Remove(uintptr_t base) {
      for (size_t i = 0; i < capacity_; ++i)
        if (bases_[i] == base) bases_[i] = 0;
      --count_;
      Rebuild(capacity_);
    }

   private:
    size_t Home(uintptr_t base) const {
      return static_cast<size_t>(((base / kChunkBytes) * 0x9E3779B97F4A7C15ull) >> 32) & (capacity_ - 1);
    }
    void Put(uintptr_t base) {
      size_t i = Home(base);
      while (bases_[i]) i = (i + 1) & (capacity_ - 1);
      bases_[i] = base;
    }
    // False (the table unchanged) when memory runs out; a rebuild at the same size after
    // a removal needs the same memory again, so it keeps the old array when that fails.
    bool Rebuild(size_t capacity) {
      auto *bases = static_cast<uintptr_t *>(std::calloc(capacity, sizeof(uintptr_t)));
      if (!bases) return false;
      uintptr_t *old = bases_;
      size_t oldCapacity = capacity_;
      bases_ = bases;
      capacity_ = capacity;
      for (size_t i = 0; i < oldCapacity; ++i)
        if (old[i]) Put(old[i]);
      std::free(old);
      return true;
    }
    uintptr_t *bases_ = nullptr;
    size_t capacity_ = 0;  // zero or a power of two
    size_t count_ = 0;
  };

  static size_t ClassOf(SIZE_T cb) { return cb ? (cb - 1) / 16 : 0; }
  static Chunk *ChunkOf(const Slot *slot) {
    return reinterpret_cast<Chunk *>(reinterpret_cast<uintptr_t>(slot) & ~(uintptr_t)(kChunkBytes - 1));
  }
  static Slot *SlotAt(Chunk *chunk, uint32_t index) {
    return reinterpret_cast<Slot *>(reinterpret_cast<BYTE *>(chunk) + kFirstSlot + size_t(index) * chunk->slotBytes);
  }
  static uint32_t IndexOf(const Chunk *chunk, const Slot *slot) {
    size_t offset = reinterpret_cast<const BYTE *>(slot) - reinterpret_cast<const BYTE *>(chunk) - kFirstSlot;
    return static_cast<uint32_t>(offset / chunk->slotBytes);
  }

  Chunk *NewChunk(size_t cls) {
    void *memory;
    if (spare_) {
      memory = spare_;  // in the set of chunks already
      spare_ = spare_->next;
      --spareCount_;
    } else {
      memory = std::aligned_alloc(kChunkBytes, kChunkBytes);
      if (!memory) return nullptr;
      if (!chunks_.Add(reinterpret_cast<uintptr_t>(memory))) {
        std::free(memory);
        return nullptr;
      }
    }
    auto *chunk = static_cast<Chunk *>(memory);
    chunk->capacity = static_cast<uint32_t>((cls + 1) * 16);
    chunk->slotBytes = static_cast<uint32_t>(chunk->capacity + sizeof(Slot));
    chunk->slots = static_cast<uint32_t>((kChunkBytes - kFirstSlot) / chunk->slotBytes);
    chunk->carved = 0;
    chunk->live = 0;
    chunk->freeHead = kNone;
    chunk->cls = cls;
    chunk->prev = chunk->next = nullptr;
    chunk->listed = false;
    List(chunk);
    return chunk;
  }
  void List(Chunk *chunk) {
    if (chunk->listed) return;
    Chunk *&head = withRoom_[chunk->cls];
    chunk->prev = nullptr;
    chunk->next = head;
    if (head) head->prev = chunk;
    head = chunk;
    chunk->listed = true;
  }
  void Unlist(Chunk *chunk) {
    if (!chunk->listed) return;
    if (chunk->prev) chunk->prev->next = chunk->next;
    else withRoom_[chunk->cls] = chunk->next;
    if (chunk->next) chunk->next->prev = chunk->prev;
    chunk->prev = chunk->next = nullptr;
    chunk->listed = false;
  }

  Chunk *withRoom_[kClasses] = {};
  Chunk *spare_ = nullptr;  // empty chunks kept for reuse, linked through next
  size_t spareCount_ = 0;
  ChunkSet chunks_;
  SIZE_T live_ = 0;
};

// The allocator's lock. Its holders stay for a few dozen instructions, so a thread that
// finds it taken (the view's enumeration and a listing's threads allocate at once) tries
// again for a short while before it sleeps: sleeping and being woken through the kernel
// costs far more than the wait.
class BriefLock {
 public:
  void lock() {
    for (int i = 0; i < 1000; ++i) {
      if (mutex_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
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
    std::lock_guard<BriefLock> lock(mutex_);
    if (FaultFiresLocked()) return nullptr;
    return AllocLocked(cb);
  }

  STDMETHODIMP_(void *) Realloc(void *pv, SIZE_T cb) override {
    if (!pv) return Alloc(cb);
    if (cb == 0) {
      Free(pv);
      return nullptr;
    }
    std::lock_guard<BriefLock> lock(mutex_);
    SmallBlocks::Slot *slot = small_.Find(pv);
    ptrdiff_t at = slot ? -1 : blocks_.Find(pv);
    if (!slot && at < 0) Foreign("Realloc", pv);
    if (FaultFiresLocked()) return nullptr;  // the old block stays valid, as documented
    if (slot) {
      if (small_.Fits(slot, cb)) {
        slot->size = cb;  // the slot has the room already
        return pv;
      }
      void *p = AllocLocked(cb);
      if (!p) return nullptr;
      std::memcpy(p, pv, slot->size < cb ? slot->size : cb);
      small_.Free(slot);
      return p;
    }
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
    std::lock_guard<BriefLock> lock(mutex_);
    if (SmallBlocks::Slot *slot = small_.Find(pv)) {
      small_.Free(slot);
      return;
    }
    ptrdiff_t at = blocks_.Find(pv);
    if (at < 0) Foreign("Free", pv);
    blocks_.RemoveAt(at);
    std::free(pv);
  }

  STDMETHODIMP_(SIZE_T) GetSize(void *pv) override {
    if (!pv) return (SIZE_T)-1;
    std::lock_guard<BriefLock> lock(mutex_);
    if (const SmallBlocks::Slot *slot = small_.Find(pv)) return slot->size;
    ptrdiff_t at = blocks_.Find(pv);
    return at < 0 ? (SIZE_T)-1 : blocks_.SizeAt(at);
  }

  STDMETHODIMP_(int) DidAlloc(void *pv) override {
    if (!pv) return -1;
    std::lock_guard<BriefLock> lock(mutex_);
    return small_.Find(pv) || blocks_.Find(pv) >= 0 ? 1 : 0;
  }

  STDMETHODIMP_(void) HeapMinimize() override {}

  SIZE_T LiveBlocks() {
    std::lock_guard<BriefLock> lock(mutex_);
    return small_.Count() + blocks_.Count();
  }
  SIZE_T Allocations() {
    std::lock_guard<BriefLock> lock(mutex_);
    return allocations_;
  }
  void FailNth(SIZE_T n) {
    std::lock_guard<BriefLock> lock(mutex_);
    failIn_ = n;
  }
  bool FaultPending() {
    std::lock_guard<BriefLock> lock(mutex_);
    return failIn_ != 0;
  }

 private:
  bool FaultFiresLocked() {
    ++allocations_;
    if (failIn_ == 0) return false;
    return --failIn_ == 0;
  }
  void *AllocLocked(SIZE_T cb) {
    if (SmallBlocks::Takes(cb)) return small_.Alloc(cb);
    if (!blocks_.Reserve()) return nullptr;
    void *p = std::malloc(cb ? cb : 1);
    if (!p) return nullptr;
    blocks_.Insert(p, cb);
    return p;
  }
  [[noreturn]] static void Foreign(const char *what, void *pv) {
    std::fprintf(stderr, "task allocator: %s of a block it did not allocate (%p)\n", what, pv);
    std::abort();
  }

  BriefLock mutex_;
  SmallBlocks small_;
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
