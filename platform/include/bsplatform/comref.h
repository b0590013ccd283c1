// Owners for the platform, the host and the tests: a COM reference released at the end of
// its scope, and an item identifier list freed with the task allocator. The system has its
// own pair in common/comptr.h (CComPtr, CIdList), since it never includes bsplatform/.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shtypes.h>

#include <utility>

namespace bsplatform {

template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T *p) : p_(p) {}
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  Ref(Ref &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref &operator=(Ref &&o) noexcept {
    Reset(o.release());
    return *this;
  }
  ~Ref() { Reset(); }
  // Releases what is held and takes p (already counted) instead.
  void Reset(T *p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T *get() const { return p_; }
  // Hands the reference over to the caller.
  T *release() { return std::exchange(p_, nullptr); }
  T *operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The slot for an out parameter; whatever was held is released first.
  T **out() {
    Reset();
    return &p_;
  }
  void **outVoid() { return reinterpret_cast<void **>(out()); }

 private:
  T *p_ = nullptr;
};

class IdList {
 public:
  IdList() = default;
  explicit IdList(LPITEMIDLIST p) : p_(p) {}
  IdList(const IdList &) = delete;
  IdList &operator=(const IdList &) = delete;
  IdList(IdList &&o) noexcept : p_(o.release()) {}
  IdList &operator=(IdList &&o) noexcept {
    Reset(o.release());
    return *this;
  }
  ~IdList() { Reset(); }
  void Reset(LPITEMIDLIST p = nullptr) {
    CoTaskMemFree(p_);
    p_ = p;
  }
  LPITEMIDLIST get() const { return p_; }
  LPITEMIDLIST release() { return std::exchange(p_, nullptr); }
  LPITEMIDLIST *out() {
    Reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  LPITEMIDLIST p_ = nullptr;
};

}  // namespace bsplatform
