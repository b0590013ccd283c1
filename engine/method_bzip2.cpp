/* Method 12: a bzip2 stream, through libbz2. Its memory is fixed by the format (at most
 * a 900 kB block, about 3.6 MB of tables), whatever the stream says. */
#include <bzlib.h>

#include <climits>

#include "engine/decoder.h"

namespace dz {

namespace {

class Bzip2Decoder final : public Decoder {
public:
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&s_);
  }
  bool Start() {
    ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
    return ready_;
  }
  DecodeStatus Decode(const uint8_t *in, size_t inLen, bool inputEnds, uint8_t *out, size_t outLen, size_t &used,
                      size_t &made) override {
    used = made = 0;
    if (ended_) return DecodeStatus::End;
    s_.next_in = const_cast<char *>(reinterpret_cast<const char *>(in));
    s_.avail_in = unsigned(inLen < UINT_MAX ? inLen : UINT_MAX);
    s_.next_out = reinterpret_cast<char *>(out);
    s_.avail_out = unsigned(outLen < UINT_MAX ? outLen : UINT_MAX);
    unsigned inBefore = s_.avail_in, outBefore = s_.avail_out;
    int r = BZ2_bzDecompress(&s_);
    used = inBefore - s_.avail_in;
    made = outBefore - s_.avail_out;
    (void)inputEnds;
    switch (r) {
    case BZ_OK: return DecodeStatus::Ok;
    case BZ_STREAM_END: ended_ = true; return DecodeStatus::End;
    case BZ_MEM_ERROR: return Fail(DecodeStatus::NoMemory, "out of memory");
    default: return Fail(DecodeStatus::Damaged, "the bzip2 data is damaged");
    }
  }

private:
  bz_stream s_{};
  bool ready_ = false, ended_ = false;
};

} // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder(const DecoderParams &) {
  auto d = std::make_unique<Bzip2Decoder>();
  if (!d->Start()) return nullptr;
  return d;
}

} // namespace dz
