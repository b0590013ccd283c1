// One streaming interface for every compression method the reader decodes besides
// stored and deflate: bzip2, LZMA, Zstandard and Deflate64. A decoder is fed compressed
// bytes and writes uncompressed bytes into the caller's buffer; it keeps its own state
// between calls and never allocates from a size the archive claims beyond its own fixed
// limits (a dictionary or window the data asks for is refused past kDecoderMemoryLimit).
// Output limits are the caller's: it stops at the member's recorded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dz {

// The most memory one decoder may take for its dictionary or window.
constexpr uint64_t kDecoderMemoryLimit = 256u << 20;

enum class DecodeStatus {
  Ok,        // progress made, or more input or output room needed
  End,       // the compressed stream ended (everything it holds was written)
  Damaged,   // the data is not a valid stream (message in Error())
  TooLarge,  // the stream needs more memory than allowed
  NoMemory,  // an allocation failed
};

class Decoder {
public:
  virtual ~Decoder() = default;
  // Decodes from in[0, inLen) into out[0, outLen). inputEnds: no input follows these
  // bytes. Sets used (input bytes taken) and made (output bytes written). A decoder that
  // needs more contiguous input than it was given takes nothing and writes nothing; the
  // caller then keeps the untaken bytes and appends more after them (at most
  // kDecoderLookahead bytes are ever needed at once). With inputEnds and nothing taken
  // nor written, the stream is cut short.
  virtual DecodeStatus Decode(const uint8_t *in, size_t inLen, bool inputEnds, uint8_t *out, size_t outLen,
                              size_t &used, size_t &made) = 0;
  // What went wrong, for the member's message.
  const std::string &Error() const { return m_error; }

protected:
  DecodeStatus Fail(DecodeStatus s, const char *what) {
    m_error = what;
    return s;
  }
  std::string m_error;
};

// Bytes of contiguous input a decoder may need before it can make progress.
constexpr size_t kDecoderLookahead = 64u << 10; // a bzip2 block header fits in 40 KiB

// What the member says about its stream besides the bytes.
struct DecoderParams {
  uint64_t size = 0;       // the uncompressed size the directory records
  uint16_t flags = 0;      // general-purpose flags (LZMA: bit 1 = end marker present)
};

// A decoder for method, or null when the method is not one of these.
std::unique_ptr<Decoder> MakeDecoder(uint16_t method, const DecoderParams &params);

// Where a decoding run takes its compressed bytes and puts its output.
class DecodeIo {
public:
  virtual ~DecodeIo() = default;
  // The next n compressed bytes (already decrypted); false when reading failed.
  virtual bool Read(uint8_t *buf, size_t n) = 0;
  // Hands on output; DZ_OK or the failure code to stop with.
  virtual int Emit(const uint8_t *data, size_t n) = 0;
};

enum class RunResult {
  Ok,          // exactly the recorded size came out and the stream ended
  ReadFailed,
  EmitFailed,  // emitCode says why
  Damaged,     // what says how
  Larger,      // more data than the recorded size
  Smaller,     // the stream ended before the recorded size
  TooLarge,    // the stream needs more memory than allowed
  NoMemory,
};

// Feeds compSize compressed bytes through the decoder with fixed buffers, handing on
// output as it comes and stopping as soon as it would pass size.
RunResult RunDecoder(Decoder &d, DecodeIo &io, uint64_t compSize, uint64_t size, int &emitCode, std::string &what);

// Zstandard held in memory: when in[0, inLen) is whole frames whose recorded content sizes
// add up to exactly size (and none asks for a window the streaming decoder refuses),
// decodes them in one call into out, which has room for size + 1 bytes, and returns true.
// False when that does not apply or the data does not decode to exactly size bytes; out
// then holds nothing of use, and streaming the same bytes through MakeDecoder gives the
// failure (if any) its message.
bool DecodeZstdInMemory(const uint8_t *in, size_t inLen, uint8_t *out, uint64_t size);

// The same in place: the inLen compressed bytes are the last bytes of buf[0, bufLen), and the
// output goes to its start, so the data needs no buffer of its own. Declined when the frames
// are not of that kind or buf leaves too little room between output and input (the bytes are
// untouched); Failed when they did not decode to exactly size bytes (the compressed bytes
// are then overwritten).
enum class InPlaceResult { Decoded, Declined, Failed };
InPlaceResult DecodeZstdInPlace(uint8_t *buf, size_t bufLen, size_t inLen, uint64_t size);
// Room enough past the output for decoding in place any data of frames of up to 128 KiB
// blocks recording size bytes in all (a frame header, a checksum and 3 bytes a block, and one
// block), with some to spare for further frames' headers.
constexpr uint64_t ZstdInPlaceRoom(uint64_t size) {
  return 18 + 4 + 3 * ((size + (128u << 10) - 1) / (128u << 10)) + (128u << 10) + (64u << 10);
}

// Each method's maker (in its own file).
std::unique_ptr<Decoder> MakeBzip2Decoder(const DecoderParams &params);
std::unique_ptr<Decoder> MakeLzmaDecoder(const DecoderParams &params);
std::unique_ptr<Decoder> MakeZstdDecoder(const DecoderParams &params);
std::unique_ptr<Decoder> MakeDeflate64Decoder(const DecoderParams &params);

} // namespace dz
