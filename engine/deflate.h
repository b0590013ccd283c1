// Deflate compression for the writer: whole buffers through libdeflate, and large members
// as a chain of independently compressed chunks (zlib, each primed with the previous
// 32 KiB) whose outputs concatenate into one standard deflate stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dz {

// Members up to this size are read and compressed in one piece; larger ones in chunks.
constexpr size_t kWholeMemberLimit = 4u << 20;
// Input size of one chunk of a large member.
constexpr size_t kChunkSize = 1u << 20;
// Deflate window: each chunk is primed with this much of the input before it.
constexpr size_t kDictionarySize = 32u << 10;

// Worst-case deflate output for n input bytes (libdeflate's bound, which covers zlib's).
size_t DeflateBound(size_t n);

// Compresses in[0..n) at level 1..9 into out as one complete raw deflate stream. Returns
// the compressed length, or 0 when the output would not fit in out's current size
// (callers then store the data).
size_t DeflateWhole(int level, const uint8_t *in, size_t n, std::vector<uint8_t> &out);

// Compresses one chunk of a larger stream as raw deflate at level 1..9. dict/dictLen is the
// input just before the chunk (up to 32 KiB, none for the first chunk). When last is false
// the output ends on a byte boundary with a sync flush, so the next chunk's output can
// follow directly; when true it ends the stream. Returns false on a zlib failure.
bool DeflateChunk(int level, const uint8_t *dict, size_t dictLen, const uint8_t *in,
                  size_t n, bool last, std::vector<uint8_t> &out);

}  // namespace dz
