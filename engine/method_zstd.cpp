// Method 93: Zstandard frames, through libzstd's streaming decoder. The window a frame
// asks for is capped (windowLogMax), so a frame cannot make the decoder allocate more
// than the decoders' memory limit; frames that follow each other are decoded in turn, as
// the Zstandard format allows, and skippable frames are passed over.
//
// A member held in memory whose frames all record their content size decodes in one call
// straight into the member's buffer instead (DecodeZstdInMemory; DecodeZstdInPlace with
// the compressed bytes at the end of that same buffer): libzstd then needs no
// window of its own, copies nothing out of one and keeps each block's literals in the
// destination; measured about a fifth faster than streaming on text.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader and ZSTD_decompressionMargin
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>

#include "engine/budget.h"
#include "engine/decoder.h"

namespace dz {

namespace {

constexpr int kWindowLogMax = 27; // 128 MiB, within kDecoderMemoryLimit
static_assert((uint64_t(1) << kWindowLogMax) <= kDecoderMemoryLimit);

class ZstdDecoder final : public Decoder {
public:
  ~ZstdDecoder() override { ZSTD_freeDStream(m_s); }
  bool Start() {
    m_s = ZSTD_createDStream();
    if (!m_s) return false;
    return !ZSTD_isError(ZSTD_DCtx_setParameter(m_s, ZSTD_d_windowLogMax, kWindowLogMax));
  }
  DecodeStatus Decode(const uint8_t *in, size_t inLen, bool inputEnds, uint8_t *out, size_t outLen, size_t &used,
                      size_t &made) override {
    ZSTD_inBuffer ib{in, inLen, 0};
    ZSTD_outBuffer ob{out, outLen, 0};
    size_t r = 0;
    // A frame ends (r == 0) with input still given: the next frame starts right away.
    do {
      // A frame's header is looked at whole before libzstd takes any of it, so that its
      // window is held against the budget first: a header cut by the end of the input
      // waits for the rest (a decoder may take nothing and be given more).
      if (m_atFrame && !CoverWindow(in + ib.pos, inLen - ib.pos) && !inputEnds) break;
      size_t before = ib.pos;
      r = ZSTD_decompressStream(m_s, &ob, &ib);
      if (ZSTD_isError(r)) break;
      if (r == 0) m_between = m_atFrame = true;
      else if (ib.pos > before) m_between = m_atFrame = false;
    } while (r == 0 && ib.pos < ib.size && ob.pos < ob.size);
    used = ib.pos;
    made = ob.pos;
    if (ZSTD_isError(r)) {
      ZSTD_ErrorCode c = ZSTD_getErrorCode(r);
      if (c == ZSTD_error_memory_allocation) return Fail(DecodeStatus::NoMemory, "out of memory");
      if (c == ZSTD_error_frameParameter_windowTooLarge)
        return Fail(DecodeStatus::TooLarge, "its Zstandard window needs more memory than allowed");
      return Fail(DecodeStatus::Damaged, "the Zstandard data is damaged");
    }
    // Everything given is taken and every frame is complete: the member's data ends.
    if (m_between && ib.pos == ib.size && inputEnds) return DecodeStatus::End;
    if (inputEnds && ib.pos == ib.size && ob.pos < ob.size)
      return Fail(DecodeStatus::Damaged, "the Zstandard data ends early");
    return DecodeStatus::Ok;
  }

private:
  // The window the frame starting here will have libzstd allocate, held against the
  // workers' budget before it does (a header not all here yet is looked at again with more).
  // False when the header is not all in in[0, n) yet.
  bool CoverWindow(const uint8_t *in, size_t n) {
    ZSTD_frameHeader h;
    const size_t r = ZSTD_getFrameHeader(&h, in, n);
    if (r != 0) return ZSTD_isError(r);  // damaged: libzstd says so
    if (h.frameType != ZSTD_frame) return true;
    uint64_t window = h.windowSize;
    if (h.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN) window = std::min<uint64_t>(window, h.frameContentSize);
    m_window.Cover(std::min<uint64_t>(window, uint64_t(1) << kWindowLogMax));
    return true;
  }

  CDictionaryTicket m_window;  // declared before the stream: given back after it is freed
  ZSTD_DStream *m_s = nullptr;
  bool m_between = false; // the last frame is complete and no other has begun
  bool m_atFrame = true;  // the next input byte begins a frame
};

// Whether in[0, inLen) is nothing but whole frames (skippable ones among them) that record
// content sizes adding up to exactly size, none asking for a window the streaming decoder
// would refuse.
bool FramesDeclare(const uint8_t *in, size_t inLen, uint64_t size) {
  if (inLen == 0) return false;
  uint64_t total = 0;
  for (size_t pos = 0; pos < inLen;) {
    ZSTD_frameHeader h;
    if (ZSTD_getFrameHeader(&h, in + pos, inLen - pos) != 0) return false;  // damaged or cut short
    const size_t n = ZSTD_findFrameCompressedSize(in + pos, inLen - pos);
    if (ZSTD_isError(n) || n == 0 || n > inLen - pos) return false;
    if (h.frameType == ZSTD_frame) {
      if (h.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN || h.frameContentSize > size - total) return false;
      if (h.windowSize > (uint64_t(1) << kWindowLogMax)) return false;
      total += h.frameContentSize;
    }
    pos += n;
  }
  return total == size;
}

} // namespace

bool DecodeZstdInMemory(const uint8_t *in, size_t inLen, uint8_t *out, uint64_t size) {
  if (size >= SIZE_MAX || !FramesDeclare(in, inLen, size)) return false;
  ZSTD_DCtx *d = ZSTD_createDCtx();
  if (!d) return false;
  // One byte of room past the recorded size: a frame that writes more than it declared
  // fails here instead of being cut to fit.
  const size_t r = ZSTD_decompressDCtx(d, out, size_t(size) + 1, in, inLen);
  ZSTD_freeDCtx(d);
  return !ZSTD_isError(r) && r == size;
}

InPlaceResult DecodeZstdInPlace(uint8_t *buf, size_t bufLen, size_t inLen, uint64_t size) {
  if (inLen > bufLen || size >= bufLen) return InPlaceResult::Declined;
  const uint8_t *in = buf + (bufLen - inLen);
  if (!FramesDeclare(in, inLen, size)) return InPlaceResult::Declined;
  // The room libzstd needs between the output's end and the buffer's end for the output
  // never to reach compressed bytes not yet read, from every frame's block count and size.
  const size_t margin = ZSTD_decompressionMargin(in, inLen);
  if (ZSTD_isError(margin) || margin > bufLen - size_t(size)) return InPlaceResult::Declined;
  ZSTD_DCtx *d = ZSTD_createDCtx();
  if (!d) return InPlaceResult::Declined;
  const size_t r = ZSTD_decompressDCtx(d, buf, size_t(size) + 1, in, inLen);
  ZSTD_freeDCtx(d);
  return !ZSTD_isError(r) && r == size ? InPlaceResult::Decoded : InPlaceResult::Failed;
}

std::unique_ptr<Decoder> MakeZstdDecoder(const DecoderParams &) {
  auto d = std::make_unique<ZstdDecoder>();
  if (!d->Start()) return nullptr;
  return d;
}

} // namespace dz
