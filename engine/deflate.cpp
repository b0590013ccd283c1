// Deflate compression for the writer (see deflate.h).
#include "engine/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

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

size_t DeflateWhole(int level, const uint8_t *in, size_t n, std::vector<uint8_t> &out) {
  if (level < 1) level = 1;
  if (level > 9) level = 9;
  libdeflate_compressor *c = t_compressors.get(level);
  if (!c) return 0;
  return libdeflate_deflate_compress(c, in, n, out.data(), out.size());
}

bool DeflateChunk(int level, const uint8_t *dict, size_t dictLen, const uint8_t *in,
                  size_t n, bool last, std::vector<uint8_t> &out) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool ok = true;
  if (dict && dictLen) ok = deflateSetDictionary(&zs, dict, static_cast<uInt>(dictLen)) == Z_OK;
  out.resize(deflateBound(&zs, n) + 16);
  zs.next_in = const_cast<Bytef *>(in);
  zs.avail_in = static_cast<uInt>(n);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  if (ok) {
    int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0);
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return ok;
}

}  // namespace dz
