// Deflate compression for the writer (see deflate.h).
#include "engine/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

namespace dz {

namespace {

// One libdeflate compressor per thread and level, kept for the life of the thread: creating
// one costs more than compressing a small file.
struct CompressorCache {
  libdeflate_compressor *byLevel[10] = {};
  ~CompressorCache() {
    for (auto *c : byLevel)
      if (c) libdeflate_free_compressor(c);
  }
  libdeflate_compressor *get(int level) {
    if (!byLevel[level]) byLevel[level] = libdeflate_alloc_compressor(level);
    return byLevel[level];
  }
};

thread_local CompressorCache t_compressors;

}  // namespace

size_t DeflateBound(size_t n) {
  // libdeflate_deflate_compress_bound(NULL, n) without needing a compressor: the same
  // formula its documentation gives as safe for every level.
  return n + n / 8 + 5 * (n / 16383 + 1) + 64;
}

size_t DeflateWhole(int level, const uint8_t *in, size_t n, ByteBuffer &out) {
  if (level < 1) level = 1;
  if (level > 9) level = 9;
  libdeflate_compressor *c = t_compressors.get(level);
  if (!c) return 0;
  return libdeflate_deflate_compress(c, in, n, out.data(), out.size());
}

namespace {

// Where the last block of a complete raw deflate stream starts and where it ends, in bits,
// found by inflating it block by block (zlib stops at each block boundary with Z_BLOCK and
// tells the bit position and whether the block just ended was the final one).
bool FindLastBlock(const uint8_t *p, size_t n, uint64_t *start, uint64_t *end) {
  // The output is not needed: it goes round a small buffer (zlib keeps its own window).
  uint8_t scratch[64 * 1024];
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  zs.next_in = const_cast<Bytef *>(p);
  zs.avail_in = static_cast<uInt>(n);
  zs.next_out = scratch;
  zs.avail_out = sizeof scratch;
  uint64_t lastStart = 0;
  bool found = false;
  for (;;) {
    const int rc = inflate(&zs, Z_BLOCK);
    if (rc != Z_OK) break;  // Z_STREAM_END cannot come first; anything else is an error
    if (zs.data_type & 128) {
      const uint64_t pos = static_cast<uint64_t>(zs.total_in) * 8 - (zs.data_type & 7);
      if (zs.data_type & 64) {
        *end = pos;
        found = true;
        break;
      }
      lastStart = pos;
    }
    if (zs.avail_out == 0) {
      zs.next_out = scratch;
      zs.avail_out = sizeof scratch;
    } else if (zs.avail_in == 0 && !(zs.data_type & 128)) {
      break;
    }
  }
  inflateEnd(&zs);
  *start = lastStart;
  return found;
}

// The chunk as stored deflate blocks (the stream so far ends on a byte boundary).
void StoredBlocks(const uint8_t *in, size_t n, bool last, ByteBuffer &out) {
  out.clear();
  size_t at = 0;
  do {
    const size_t len = std::min<size_t>(n - at, 0xFFFF);
    const bool final = last && at + len == n;
    out.push_back(final ? 1 : 0);  // BFINAL, BTYPE 00, padding
    out.push_back(static_cast<uint8_t>(len));
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(~len));
    out.push_back(static_cast<uint8_t>(~len >> 8));
    out.insert(out.end(), in + at, in + at + len);
    at += len;
  } while (at < n);
}

}  // namespace

bool DeflateChunk(int level, const uint8_t *in, size_t n, bool last, ByteBuffer &out) {
  out.resize(DeflateBound(n) + 8);
  if (level <= 0) {  // level 0: a deflate stream of stored blocks
    StoredBlocks(in, n, last, out);
    return true;
  }
  const size_t c = DeflateWhole(level, in, n, out);
  if (c == 0) {
    StoredBlocks(in, n, last, out);
    return true;
  }
  out.resize(c);
  if (last) return true;
  uint64_t start, end;
  if (!FindLastBlock(out.data(), c, &start, &end) || end > c * 8 || start >= end) {
    StoredBlocks(in, n, last, out);
    return true;
  }
  // The final block is final no more: clear its BFINAL bit, drop the padding after it,
  // and follow it with an empty stored block (3 header bits of zero, padding to a byte,
  // LEN 0000, NLEN FFFF).
  out[start >> 3] = static_cast<uint8_t>(out[start >> 3] & ~(1u << (start & 7)));
  const uint64_t bits = end + 3;
  out.resize(static_cast<size_t>((bits + 7) / 8), 0);
  for (uint64_t b = end; b < out.size() * 8; ++b)
    out[b >> 3] = static_cast<uint8_t>(out[b >> 3] & ~(1u << (b & 7)));
  const uint8_t marker[4] = {0x00, 0x00, 0xFF, 0xFF};
  out.insert(out.end(), marker, marker + 4);
  return true;
}

}  // namespace dz
