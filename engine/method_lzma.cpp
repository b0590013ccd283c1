/* Method 14: LZMA, through liblzma's raw LZMA1 decoder. The member's data starts with a
 * four-byte header of its own (version major and minor, then the properties' size, 2
 * bytes) and the five bytes of LZMA properties (lc/lp/pb, dictionary size). The stream
 * ends with an end marker when flag bit 1 says one is there, else after the recorded
 * uncompressed size.
 *
 * The dictionary never needs to be larger than the member: a match cannot reach further
 * back than the data decoded so far. So it is cut down to the recorded size, and what is
 * still larger than the decoders' memory limit is refused. */
#include <lzma.h>

#include <cstring>

#include "engine/decoder.h"
#include "engine/format.h"

namespace dz {

namespace {

constexpr size_t kZipLzmaHeader = 4;
constexpr size_t kLzmaProps = 5;
constexpr uint32_t kMinDictionary = 4096;
constexpr uint16_t kFlagLzmaEndMarker = 0x0002; /* general-purpose flag bit 1 */

class LzmaDecoder final : public Decoder {
public:
  explicit LzmaDecoder(const DecoderParams &p) : size_(p.size), endMarker_((p.flags & kFlagLzmaEndMarker) != 0) {}
  ~LzmaDecoder() override { lzma_end(&s_); }

  DecodeStatus Decode(const uint8_t *in, size_t inLen, bool inputEnds, uint8_t *out, size_t outLen, size_t &used,
                      size_t &made) override {
    used = made = 0;
    if (ended_) return DecodeStatus::End;
    if (!started_) {
      if (inLen < kZipLzmaHeader + kLzmaProps) {
        if (inputEnds) return Fail(DecodeStatus::Damaged, "the LZMA header is cut short");
        return DecodeStatus::Ok;
      }
      DecodeStatus st = Start(in);
      if (st != DecodeStatus::Ok) return st;
      in += kZipLzmaHeader + kLzmaProps;
      inLen -= kZipLzmaHeader + kLzmaProps;
      used = kZipLzmaHeader + kLzmaProps;
      started_ = true;
    }
    s_.next_in = in;
    s_.avail_in = inLen;
    s_.next_out = out;
    s_.avail_out = outLen;
    lzma_ret r = lzma_code(&s_, LZMA_RUN);
    used += inLen - s_.avail_in;
    made = outLen - s_.avail_out;
    switch (r) {
    case LZMA_OK: return DecodeStatus::Ok;
    case LZMA_BUF_ERROR:
      /* No progress possible: with the input at its end, the stream is cut short. */
      if (inputEnds) return Fail(DecodeStatus::Damaged, "the LZMA data ends early");
      return DecodeStatus::Ok;
    case LZMA_STREAM_END: ended_ = true; return DecodeStatus::End;
    case LZMA_MEM_ERROR: return Fail(DecodeStatus::NoMemory, "out of memory");
    case LZMA_OPTIONS_ERROR: return Fail(DecodeStatus::Damaged, "the LZMA properties are not supported");
    default: return Fail(DecodeStatus::Damaged, "the LZMA data is damaged");
    }
  }

private:
  DecodeStatus Start(const uint8_t *in) {
    uint16_t propsSize = Get16(in + 2);
    if (propsSize != kLzmaProps) return Fail(DecodeStatus::Damaged, "the LZMA header is not valid");
    const uint8_t *props = in + kZipLzmaHeader;
    if (props[0] >= 9 * 5 * 5) return Fail(DecodeStatus::Damaged, "the LZMA properties are not valid");
    uint64_t dict = Get32(props + 1);
    uint64_t needed = size_ < kMinDictionary ? kMinDictionary : size_;
    if (dict > needed) dict = needed;
    if (dict < kMinDictionary) dict = kMinDictionary;
    if (dict > kDecoderMemoryLimit)
      return Fail(DecodeStatus::TooLarge, "its LZMA dictionary needs more memory than allowed");
    uint8_t fixed[kLzmaProps];
    std::memcpy(fixed, props, kLzmaProps);
    Put32(fixed + 1, uint32_t(dict));
    lzma_filter filter{LZMA_FILTER_LZMA1EXT, nullptr};
    if (lzma_properties_decode(&filter, nullptr, fixed, kLzmaProps) != LZMA_OK)
      return Fail(DecodeStatus::Damaged, "the LZMA properties are not supported");
    auto *opt = static_cast<lzma_options_lzma *>(filter.options);
    /* With an end marker the stream ends itself (the caller still stops at the recorded
     * size); without one the recorded size ends it. */
    uint64_t size = endMarker_ ? UINT64_MAX : size_;
    opt->ext_flags = 0;
    opt->ext_size_low = uint32_t(size);
    opt->ext_size_high = uint32_t(size >> 32);
    lzma_filter chain[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret r = lzma_raw_decoder(&s_, chain);
    free(filter.options);
    if (r == LZMA_MEM_ERROR) return Fail(DecodeStatus::NoMemory, "out of memory");
    if (r != LZMA_OK) return Fail(DecodeStatus::Damaged, "the LZMA properties are not supported");
    return DecodeStatus::Ok;
  }

  lzma_stream s_ = LZMA_STREAM_INIT;
  uint64_t size_;
  bool endMarker_;
  bool started_ = false, ended_ = false;
};

} // namespace

std::unique_ptr<Decoder> MakeLzmaDecoder(const DecoderParams &params) {
  return std::make_unique<LzmaDecoder>(params);
}

} // namespace dz
