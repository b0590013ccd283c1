// The task allocator: one process-wide IMalloc behind CoTaskMemAlloc, CoGetMalloc and
// SHGetMalloc. It keeps every live block in a table, so that it can answer GetSize and
// DidAlloc exactly, count live blocks for tests, and refuse a free of a block it never
// handed out (which would corrupt a Win32 heap) with a loud stop instead of silent damage.
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "bsplatform/alloc.h"

namespace {

class TaskAllocator final : public IMalloc {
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
  // A singleton: the count is kept for tests, the object never goes away.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG now = refs_.load();
    while (now > 1 && !refs_.compare_exchange_weak(now, now - 1)) {
    }
    return now > 1 ? now - 1 : 1;
  }

  STDMETHODIMP_(void *) Alloc(SIZE_T cb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (FaultFiresLocked()) return nullptr;
    void *p = std::malloc(cb ? cb : 1);
    if (!p) return nullptr;
    try {
      blocks_.emplace(p, cb);
    } catch (...) {
      std::free(p);
      return nullptr;
    }
    return p;
  }

  STDMETHODIMP_(void *) Realloc(void *pv, SIZE_T cb) override {
    if (!pv) return Alloc(cb);
    if (cb == 0) {
      Free(pv);
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(pv);
    if (it == blocks_.end()) Foreign("Realloc", pv);
    if (FaultFiresLocked()) return nullptr;  // the old block stays valid, as documented
    void *p = std::realloc(pv, cb);
    if (!p) return nullptr;
    // Move the table's node to the new address: no allocation, so nothing can fail now.
    auto node = blocks_.extract(it);
    node.key() = p;
    node.mapped() = cb;
    blocks_.insert(std::move(node));
    return p;
  }

  STDMETHODIMP_(void) Free(void *pv) override {
    if (!pv) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(pv);
    if (it == blocks_.end()) Foreign("Free", pv);
    blocks_.erase(it);
    std::free(pv);
  }

  STDMETHODIMP_(SIZE_T) GetSize(void *pv) override {
    if (!pv) return (SIZE_T)-1;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(pv);
    return it == blocks_.end() ? (SIZE_T)-1 : it->second;
  }

  STDMETHODIMP_(int) DidAlloc(void *pv) override {
    if (!pv) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.count(pv) ? 1 : 0;
  }

  STDMETHODIMP_(void) HeapMinimize() override {}

  SIZE_T LiveBlocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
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
  ULONG Refs() const { return refs_.load(); }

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

  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::unordered_map<void *, SIZE_T> blocks_;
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
ULONG BsTaskAllocatorRefs(void) { return Allocator().Refs(); }
