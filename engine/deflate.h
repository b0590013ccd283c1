// Deflate compression for the writer, through libdeflate.
//
// Deflate compression for the writer, all through libdeflate: whole buffers, and large
// members as a chain of independently compressed chunks whose outputs join into one
// standard deflate stream (each chunk but the last has its final-block bit cleared and
// ends with an empty stored block, which aligns it to a byte, as a sync flush does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace dz {

// Allocator of the writer's job buffers: like std::allocator, except that resize() leaves
// new bytes uninitialised (they are always overwritten before use).
template <class T>
struct UninitAllocator {
  using value_type = T;
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U> &) {}
  T *allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T *p, size_t n) { std::allocator<T>().deallocate(p, n); }
  template <class U>
  void construct(U *p) noexcept {
    ::new (static_cast<void *>(p)) U;
  }
  template <class U, class... A>
  void construct(U *p, A &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<A>(args)...);
  }
  template <class U>
  bool operator==(const UninitAllocator<U> &) const { return true; }
};

using ByteBuffer = std::vector<uint8_t, UninitAllocator<uint8_t>>;

// Members up to this size are read and compressed in one piece; larger ones in chunks.
constexpr size_t kWholeMemberLimit = 4u << 20;
// Input size of one chunk of a large member: small enough that a dozen workers fit the
// writer's memory budget with room for finished chunks waiting to be written.
constexpr size_t kChunkSize = 512u << 10;

// Worst-case deflate output for n input bytes (libdeflate's bound, which covers zlib's).
size_t DeflateBound(size_t n);

// Compresses in[0..n) at level 1..9 into out as one complete raw deflate stream. Returns
// the compressed length, or 0 when the output would not fit in out's current size
// (callers then store the data).
size_t DeflateWhole(int level, const uint8_t *in, size_t n, ByteBuffer &out);

// Compresses one chunk of a larger stream as raw deflate at level 0..9 (0: stored blocks). When last is false
// the output can be followed directly by the next chunk's output; when true it ends the
// stream. Returns false only when compression itself cannot run; a chunk that libdeflate
// cannot finish is given as stored blocks, so the stream stays whole.
bool DeflateChunk(int level, const uint8_t *in, size_t n, bool last, ByteBuffer &out);

}  // namespace dz
