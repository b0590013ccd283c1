// Large buffers that are read at random (a decoder's dictionary or link tables): in huge
// pages where the system gives them (Linux, from 2 MiB up), so that the reads miss the
// address cache far less often; plain memory elsewhere.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(_WIN32)
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

namespace dz {

constexpr size_t kHugePage = 2u << 20;

// Below a huge page, plain memory: a small member must not cost a whole huge page.
inline void *AllocateLarge(size_t size) {
#if defined(_WIN32)
  return _aligned_malloc(size ? size : 1, 64);
#else
  if (size < kHugePage) return std::malloc(size ? size : 1);
  const size_t bytes = (size + kHugePage - 1) / kHugePage * kHugePage;
  void *p = std::aligned_alloc(kHugePage, bytes);
  if (p) (void)::madvise(p, bytes, MADV_HUGEPAGE);
  return p;
#endif
}

// Whether AllocateLarge's buffers from kHugePage up can be expected in huge pages: on Linux
// unless transparent huge pages are turned off. A decoder whose speed rests on them (a large
// buffer written once from end to end, where small pages would cost a fault each) asks first.
inline bool HugePagesLikely() {
#if defined(_WIN32)
  return false;
#else
  static const bool likely = [] {
    std::FILE *f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f) return false;
    char line[128] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    return n > 0 && std::strstr(line, "[never]") == nullptr;
  }();
  return likely;
#endif
}

inline void FreeLarge(void *p) {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

struct FreeLargeBuffer {
  void operator()(void *p) const { FreeLarge(p); }
};
template <typename T> using LargeBuffer = std::unique_ptr<T, FreeLargeBuffer>;

} // namespace dz
