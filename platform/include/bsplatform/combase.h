// The reference count of the platform's own COM objects (the default view, the file-system
// folders, streams, the task allocator, data objects): ComObject<I1, I2, ...> over the
// implemented interfaces supplies AddRef and Release; each class keeps its QueryInterface.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>

namespace bsplatform {

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject &) = delete;
  ComObject &operator=(const ComObject &) = delete;

  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG now = --refs_;
    if (now == 0) delete this;
    return now;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  // The current count, for objects that report it (tests and traces).
  ULONG RefCount() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{1};
};

// A process-wide singleton (the task allocator): the count is kept for tests, but the object
// is never destroyed and its count never drops below 1.
template <class... Interfaces>
class StaticComObject : public Interfaces... {
 public:
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG now = refs_.load();
    while (now > 1 && !refs_.compare_exchange_weak(now, now - 1)) {
    }
    return now > 1 ? now - 1 : 1;
  }

  ULONG RefCount() const { return refs_; }

 protected:
  StaticComObject() = default;
  ~StaticComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace bsplatform
