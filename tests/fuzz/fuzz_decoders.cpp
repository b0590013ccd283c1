// libFuzzer target: the streaming decoders (Deflate64, bzip2, LZMA, Zstandard) and WinZip
// AES over arbitrary bytes. The first byte picks the decoder, flags and how the input is
// cut; the next four give the recorded size (at most 1 MiB); the rest is the stream. The
// stream is decoded once in the decoding run's own buffers and once in small pieces, which
// must agree; output never passes the recorded size. Zstandard is also decoded whole in
// memory, which must agree with streaming wherever it succeeds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lzma.h>

#include "engine/decoder.h"
#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/winzip_aes.h"

namespace {

class Io final : public dz::DecodeIo {
 public:
  Io(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool Read(uint8_t *buf, size_t n) override {
    if (n > size_ - pos_) return false;
    std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  int Emit(const uint8_t *data, size_t n) override {
    out.append(reinterpret_cast<const char *>(data), n);
    return DZ_OK;
  }
  std::string out;

 private:
  const uint8_t *data_;
  size_t size_, pos_ = 0;
};

constexpr uint16_t kMethods[4] = {dz::kMethodDeflate64, dz::kMethodBzip2, dz::kMethodLzma, dz::kMethodZstd};

void Check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  const uint8_t select = data[0];
  uint32_t recorded = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
  recorded &= (1u << 20) - 1;
  const uint8_t *stream = data + 5;
  const size_t len = size - 5;

  if ((select & 7) == 4) {  // WinZip AES: verifier, authentication code, decryption
    const unsigned strength = 1 + (select >> 3) % 3;
    const size_t salt = dz::AesSaltSize(strength);
    if (len < salt + dz::kAesVerifierSize + dz::kAesCodeSize) return 0;
    dz::WinZipAes aes;
    if (!aes.Start("pw", 2, strength, stream, stream + salt)) return 0;
    const uint8_t *body = stream + salt + dz::kAesVerifierSize;
    const size_t bodyLen = len - salt - dz::kAesVerifierSize - dz::kAesCodeSize;
    aes.Authenticate(body, bodyLen);
    aes.CodeMatches(body + bodyLen);
    std::vector<uint8_t> copy(body, body + bodyLen);
    aes.Decrypt(copy.data(), copy.size());
    return 0;
  }

  dz::DecoderParams p;
  p.size = recorded;
  p.flags = (select & 8) ? 2 : 0;
  const uint16_t method = kMethods[select & 3];
  std::unique_ptr<dz::Decoder> d = dz::MakeDecoder(method, p);
  Check(d != nullptr, "no decoder");
  Io io(stream, len);
  int emitCode = 0;
  std::string what;
  dz::RunResult whole = dz::RunDecoder(*d, io, len, recorded, emitCode, what);
  Check(io.out.size() <= recorded, "output passed the recorded size");

  // Zstandard decoded whole in memory, in a buffer of its own and in place, succeeds only
  // where streaming does, with its bytes; declined in place, it leaves the bytes as they were.
  if (method == dz::kMethodZstd) {
    std::vector<uint8_t> mem(size_t(recorded) + 1);
    if (dz::DecodeZstdInMemory(stream, len, mem.data(), recorded))
      Check(whole == dz::RunResult::Ok && io.out.size() == recorded &&
                std::memcmp(mem.data(), io.out.data(), recorded) == 0,
            "Zstandard in memory and streamed disagree");
    // The room past the output: what the engine gives, or (by the selector) far too little.
    const size_t room = (select & 0x40) ? size_t(select >> 3) : size_t(dz::ZstdInPlaceRoom(recorded));
    std::vector<uint8_t> buf(std::max<size_t>(recorded + room, len));
    uint8_t *at = buf.data() + buf.size() - len;
    if (len) std::memcpy(at, stream, len);
    const dz::InPlaceResult r = dz::DecodeZstdInPlace(buf.data(), buf.size(), len, recorded);
    if (r == dz::InPlaceResult::Decoded)
      Check(whole == dz::RunResult::Ok && io.out.size() == recorded &&
                std::memcmp(buf.data(), io.out.data(), recorded) == 0,
            "Zstandard in place and streamed disagree");
    if (r == dz::InPlaceResult::Declined)
      Check(len == 0 || std::memcmp(at, stream, len) == 0, "declined in place, yet the bytes changed");
  }

  // LZMA against liblzma: what both decode completely must be the same bytes.
  if (method == dz::kMethodLzma && whole == dz::RunResult::Ok && len >= 9 && stream[2] == 5 && stream[3] == 0) {
    lzma_filter filter{LZMA_FILTER_LZMA1EXT, nullptr};
    if (lzma_properties_decode(&filter, nullptr, stream + 4, 5) == LZMA_OK) {
      auto *opt = static_cast<lzma_options_lzma *>(filter.options);
      opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
      const uint64_t sz = (select & 8) ? UINT64_MAX : recorded;
      opt->ext_size_low = uint32_t(sz);
      opt->ext_size_high = uint32_t(sz >> 32);
      lzma_filter chain[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
      lzma_stream ls = LZMA_STREAM_INIT;
      if (opt->dict_size <= (64u << 20) && lzma_raw_decoder(&ls, chain) == LZMA_OK) {
        std::string ref(recorded + 1, '\0');
        ls.next_in = stream + 9;
        ls.avail_in = len - 9;
        ls.next_out = reinterpret_cast<uint8_t *>(ref.data());
        ls.avail_out = ref.size();
        lzma_ret r = lzma_code(&ls, LZMA_FINISH);
        if (r == LZMA_STREAM_END) {
          ref.resize(ref.size() - ls.avail_out);
          Check(ref == io.out, "LZMA output differs from liblzma's");
        }
        lzma_end(&ls);
      }
      std::free(filter.options);
    }
  }

  // Again in pieces: a few bytes in, a few bytes out at a time (for small outputs only,
  // to keep each input quick).
  if (recorded > (64u << 10)) return 0;
  std::unique_ptr<dz::Decoder> e = dz::MakeDecoder(method, p);
  const size_t inStep = 1 + (select >> 4), outStep = 1 + (select >> 5) * 37;
  std::string pending, out;
  std::vector<uint8_t> buf(outStep);
  size_t next = 0;
  bool ended = false;
  for (size_t guard = 0; guard < 4 * (len + recorded) + 64; guard++) {
    const bool ends = next == len;
    size_t used = 0, made = 0;
    const size_t room = std::min<size_t>(buf.size(), recorded - std::min<size_t>(out.size(), recorded) + 1);
    dz::DecodeStatus st = e->Decode(reinterpret_cast<const uint8_t *>(pending.data()), pending.size(), ends,
                                    buf.data(), room, used, made);
    Check(used <= pending.size() && made <= room, "decoder took or made more than it was given room for");
    pending.erase(0, used);
    out.append(reinterpret_cast<const char *>(buf.data()), made);
    if (st == dz::DecodeStatus::End) {
      ended = true;
      break;
    }
    if (st != dz::DecodeStatus::Ok || out.size() > recorded) break;
    if (used == 0 && made == 0) {
      if (ends) break;
      const size_t n = std::min(inStep, len - next);
      pending.append(reinterpret_cast<const char *>(stream + next), n);
      next += n;
    }
  }
  // The same stream decodes to the same bytes however it is cut.
  if (whole == dz::RunResult::Ok) Check(ended && out == io.out, "pieces and whole run disagree");
  return 0;
}
