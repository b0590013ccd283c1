// The compression methods a member can be decoded with, and the one dispatch to them.
//
// The compression methods a member can be decoded with: the bounded input and output every
// decoder works over, and the one dispatch from a member's method to its decoder.
//
// A decoder reads the member's compressed bytes (already decrypted) through
// MemberStream::ReadIn, never more than Left(), and hands every decoded byte to Emit, which
// checksums it, writes it and reports progress. It returns DZ_OK when its data ended where
// the stream says, or the code that Fail or BadData returned. Size and CRC-32 of the whole
// output are checked after it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/member.h"
#include "engine/winzip_aes.h"
#include "engine/zipcrypto.h"

namespace dz {

class MemberStream {
 public:
  MemberStream(Source &src, const Entry &e, std::string_view name, Sink &sink, const ProgressFn &progress,
               std::string &message)
      : m_src(src), m_entry(e), m_name(name), m_sink(sink), m_progress(progress), m_message(message) {}

  // ---- input: the compressed bytes, bounded by the member's compressed size ----
  uint64_t Left() const { return m_left; }
  bool Encrypted() const { return m_crypto != nullptr || m_aes != nullptr; }
  // Reads exactly n <= Left() bytes (decrypted); false when reading the archive failed.
  bool ReadIn(uint8_t *buf, size_t n);
  // The next n <= Left() bytes where they already are in memory (read with the local
  // header, not encrypted), consumed; null when they are not.
  const uint8_t *TakeInMemory(size_t n);

  // ---- output ----
  const Entry &Member() const { return m_entry; }
  uint64_t ExpectedSize() const { return m_entry.size; }
  uint64_t Out() const { return m_out; }
  uint32_t Crc() const { return m_crc; }
  // Checksums, writes and reports n decoded bytes; DZ_OK or the failure code.
  int Emit(const uint8_t *data, size_t n);
  // Emit may be called from another thread than ReadIn (a decoder that overlaps decoding
  // with checksumming and writing), but from one thread at a time.

  // ---- failures ----
  int Fail(int code, const char *what);
  // Bad data: DZ_ERR_CRC, or DZ_ERR_PASSWORD for a ZipCrypto member, whose wrong password
  // passes the header check once in 256 times. (A WinZip AES member's data was
  // authenticated with a key from the password before it was decoded: its bad data is
  // bad data.)
  int BadData(const char *what);

  // ---- set up by DecodeMember ----
  void SetRange(uint64_t pos, uint64_t left) {
    m_pos = pos;
    m_left = left;
  }
  void SetPrefetched(const std::vector<uint8_t> *bytes, uint64_t start) {
    m_pre = bytes;
    m_preStart = start;
  }
  // The bytes [at, at + n) when they were read with the header, else null.
  const uint8_t *Prefetched(uint64_t at, size_t n) const;
  // Reads raw (still encrypted) bytes at a position, from the prefetch when it has them.
  bool Fetch(uint64_t at, uint8_t *buf, size_t n);
  void Skip(uint64_t n) {
    m_pos += n;
    m_left -= n;
  }
  void SetCrypto(std::unique_ptr<ZipCrypto> crypto) { m_crypto = std::move(crypto); }
  ZipCrypto *Crypto() { return m_crypto.get(); }
  void SetAes(std::unique_ptr<WinZipAes> aes) { m_aes = std::move(aes); }
  uint64_t Pos() const { return m_pos; }

 private:
  Source &m_src;
  const Entry &m_entry;
  std::string_view m_name;
  Sink &m_sink;
  const ProgressFn &m_progress;
  std::string &m_message;
  std::unique_ptr<ZipCrypto> m_crypto;
  std::unique_ptr<WinZipAes> m_aes;
  uint64_t m_pos = 0;   // next compressed byte to read
  uint64_t m_left = 0;  // compressed bytes left
  uint64_t m_out = 0;
  uint32_t m_crc = 0;
  const std::vector<uint8_t> *m_pre = nullptr;  // bytes read with the local header
  uint64_t m_preStart = 0;
};

// Whether a member of this method can be decoded.
bool IsMethodSupported(uint16_t method);

// Runs the decoder of the member's method over its stream. The one place a method is
// chosen: a new method adds its decoder here and in IsMethodSupported.
int DecodeMethodData(MemberStream &s);

// The name of a compression method for messages ("LZMA", "method 77").
std::string MethodName(uint16_t method);

// ---- the decoders ----
int DecodeStored(MemberStream &s);   // method 0 (inflate.cpp)
int DecodeDeflate(MemberStream &s);  // method 8 (inflate.cpp)
// Methods 9 (Deflate64), 12 (bzip2), 14 (LZMA), 93 (Zstandard) through their streaming
// decoders (methods_streaming.cpp, decoder.h); a Zstandard member within a shared budget
// decodes whole in memory.
int DecodeStreaming(MemberStream &s);

// Which inflater whole members use (for measurements): true = the fast whole-member one
// (default), false = streaming for every member.
void SetWholeMemberInflater(bool useWholeMember);

// Whether Zstandard members within their budget decode whole in memory (default, unless
// BSENGINE_ZSTD=stream) or stream like larger ones (false; for tests and measurements).
void SetWholeZstdFrames(bool useWhole);

}  // namespace dz
