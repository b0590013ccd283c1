// libdeflate's whole-buffer calls over zlib, for the engine's Windows build (see libdeflate.h).
#include "libdeflate.h"

#include <zlib.h>

#include <climits>
#include <new>

// Gives callers libdeflate's one-call compress, decompress and CRC functions by looping over
// zlib's. The compressor object carries just a level, and the decompressor object no state: both
// directions set up and tear down a z_stream inside the call, so nothing passes from one buffer to
// the next. Lengths are size_t outside but uInt in zlib, hence the loops over pieces of at most
// kPiece bytes.
struct libdeflate_compressor {
  int level;
};
struct libdeflate_decompressor {
  int unused;
};

namespace {

// zlib counts in uInt: feed and drain in pieces that fit.
constexpr size_t kPiece = UINT_MAX / 2;

}  // namespace

extern "C" {

libdeflate_compressor *libdeflate_alloc_compressor(int compression_level) {
  if (compression_level < 0 || compression_level > 12) return nullptr;
  auto *c = new (std::nothrow) libdeflate_compressor;
  // Levels 10 to 12 exist in libdeflate but not in zlib, whose highest is 9, so they are lowered
  // to it.
  if (c) c->level = compression_level > 9 ? 9 : compression_level;
  return c;
}

size_t libdeflate_deflate_compress(libdeflate_compressor *c, const void *in, size_t in_nbytes, void *out,
                                   size_t out_nbytes_avail) {
  z_stream z{};
  if (deflateInit2(&z, c->level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  auto *src = static_cast<const Bytef *>(in);
  auto *dst = static_cast<Bytef *>(out);
  size_t inLeft = in_nbytes, outLeft = out_nbytes_avail;
  int r = Z_OK;
  while (r == Z_OK) {
    const uInt feed = uInt(inLeft > kPiece ? kPiece : inLeft);
    const uInt room = uInt(outLeft > kPiece ? kPiece : outLeft);
    z.next_in = const_cast<Bytef *>(src);
    z.avail_in = feed;
    z.next_out = dst;
    z.avail_out = room;
    // Z_FINISH is given once the rest of the input fits one piece, and stays in force because
    // inLeft can only shrink. If zlib takes each piece whole, 5368709120 bytes go in as two pieces
    // of 2147483647 and a finishing one of 1073741826.
    r = deflate(&z, inLeft == feed ? Z_FINISH : Z_NO_FLUSH);
    src += feed - z.avail_in;
    inLeft -= feed - z.avail_in;
    dst += room - z.avail_out;
    outLeft -= room - z.avail_out;
    if (r == Z_BUF_ERROR || (r == Z_OK && outLeft == 0)) break;
  }
  deflateEnd(&z);
  return r == Z_STREAM_END ? out_nbytes_avail - outLeft : 0;
}

size_t libdeflate_deflate_compress_bound(libdeflate_compressor *, size_t in_nbytes) {
  return in_nbytes + in_nbytes / 8 + 5 * (in_nbytes / 16383 + 1) + 64;
}

void libdeflate_free_compressor(libdeflate_compressor *c) { delete c; }

libdeflate_decompressor *libdeflate_alloc_decompressor(void) { return new (std::nothrow) libdeflate_decompressor{0}; }

libdeflate_result libdeflate_deflate_decompress_ex(libdeflate_decompressor *, const void *in, size_t in_nbytes,
                                                   void *out, size_t out_nbytes_avail, size_t *actual_in_nbytes_ret,
                                                   size_t *actual_out_nbytes_ret) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return LIBDEFLATE_BAD_DATA;
  auto *src = static_cast<const Bytef *>(in);
  auto *dst = static_cast<Bytef *>(out);
  size_t inLeft = in_nbytes, outLeft = out_nbytes_avail;
  int r = Z_OK;
  while (r == Z_OK) {
    const uInt feed = uInt(inLeft > kPiece ? kPiece : inLeft);
    const uInt room = uInt(outLeft > kPiece ? kPiece : outLeft);
    z.next_in = const_cast<Bytef *>(src);
    z.avail_in = feed;
    z.next_out = dst;
    z.avail_out = room;
    r = inflate(&z, Z_NO_FLUSH);
    src += feed - z.avail_in;
    inLeft -= feed - z.avail_in;
    dst += room - z.avail_out;
    outLeft -= room - z.avail_out;
    if (r == Z_OK && (outLeft == 0 || (inLeft == 0 && z.avail_in == 0 && feed == 0))) break;
    // Input that is cut short is first used up with Z_OK; a later round that is fed nothing makes
    // no progress and gets Z_BUF_ERROR, which ends the loop.
    if (r == Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  if (actual_in_nbytes_ret) *actual_in_nbytes_ret = in_nbytes - inLeft;
  if (actual_out_nbytes_ret) *actual_out_nbytes_ret = out_nbytes_avail - outLeft;
  if (r == Z_STREAM_END) return LIBDEFLATE_SUCCESS;
  // A full output buffer without the end of the stream asks for more room; input that stops early
  // with room left counts as bad data.
  if ((r == Z_OK || r == Z_BUF_ERROR) && outLeft == 0) return LIBDEFLATE_INSUFFICIENT_SPACE;
  return LIBDEFLATE_BAD_DATA;
}

void libdeflate_free_decompressor(libdeflate_decompressor *d) { delete d; }

uint32_t libdeflate_crc32(uint32_t crc, const void *buffer, size_t len) {
  auto *p = static_cast<const Bytef *>(buffer);
  uLong c = crc;
  // zlib inverts on entry and exit, so each piece continues from the previous result; a zero
  // length returns crc unchanged.
  while (len) {
    const uInt n = uInt(len > kPiece ? kPiece : len);
    c = crc32(c, p, n);
    p += n;
    len -= n;
  }
  return uint32_t(c);
}

}  // extern "C"
