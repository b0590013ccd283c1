// The member stream every decoder works over, and the dispatch from a method to its decoder.
#include "engine/methods.h"

#include <cstring>

#include "engine/crc32.h"
#include "engine/dzcodes.h"
#include "engine/format.h"

namespace dz {

const uint8_t *MemberStream::Prefetched(uint64_t at, size_t n) const {
  // Subtracting before comparing keeps huge offsets from wrapping. With 500 bytes held from
  // position 1000, a request at 1400 gets 100 bytes, but 101 gives null; a partial overlap is
  // never served.
  if (m_pre && at >= m_preStart && at - m_preStart <= m_pre->size() && n <= m_pre->size() - (at - m_preStart))
    return m_pre->data() + (at - m_preStart);
  return nullptr;
}

// Neither moves the position nor decrypts, so RefetchIo can reread bytes the stream has already
// consumed.
bool MemberStream::Fetch(uint64_t at, uint8_t *buf, size_t n) {
  if (n == 0) return true;
  if (const uint8_t *p = Prefetched(at, n)) {
    std::memcpy(buf, p, n);
    return true;
  }
  return m_src.ReadAt(at, buf, n);
}

bool MemberStream::ReadIn(uint8_t *buf, size_t n) {
  if (!Fetch(m_pos, buf, n)) return false;
  if (m_crypto) m_crypto->Decrypt(buf, n);
  if (m_aes) m_aes->Decrypt(buf, n);
  // Advances only after a successful fetch; nothing here checks n against Left(), and a larger n
  // would wrap m_left.
  Skip(n);
  return true;
}

const uint8_t *MemberStream::TakeInMemory(size_t n) {
  // Prefetched bytes are still encrypted, so such members must go through ReadIn. A null return
  // consumes nothing, leaving the same bytes for ReadIn.
  if (m_crypto || m_aes) return nullptr;
  const uint8_t *p = Prefetched(m_pos, n);
  if (p) Skip(n);
  return p;
}

int MemberStream::Emit(const uint8_t *data, size_t n) {
  if (n == 0) return DZ_OK;
  // Checksum and count advance before the write, so after a failed write they include bytes the
  // sink did not accept.
  m_crc = Crc32(m_crc, data, n);
  m_out += n;
  if (!m_sink.Write(data, n)) return Fail(DZ_ERR_WRITE, m_sink.Error().c_str());
  if (m_progress && !m_progress(m_out)) return Fail(DZ_ERR_ABORTED, "stopped");
  return DZ_OK;
}

int MemberStream::Fail(int code, const char *what) {
  // Replaces any earlier message and returns code, so callers can report and return in one
  // statement.
  m_message.assign(m_name);
  m_message += ": ";
  m_message += what;
  return code;
}

int MemberStream::BadData(const char *what) {
  if (m_crypto) return Fail(DZ_ERR_PASSWORD, "wrong password (the data does not decrypt)");
  return Fail(DZ_ERR_CRC, what);
}

bool IsMethodSupported(uint16_t method) {
  switch (method) {
  case kMethodStored:
  case kMethodDeflated:
  case kMethodDeflate64:
  case kMethodBzip2:
  case kMethodLzma:
  case kMethodZstd:
    return true;
  default:
    return false;
  }
}

int DecodeMethodData(MemberStream &s) {
  switch (DataMethod(s.Member())) {
  case kMethodStored: return DecodeStored(s);
  case kMethodDeflated: return DecodeDeflate(s);
  case kMethodDeflate64:
  case kMethodBzip2:
  case kMethodLzma:
  case kMethodZstd: return DecodeStreaming(s);
  default: return s.Fail(DZ_ERR_METHOD, "its compression method is not supported");
  }
}

std::string MethodName(uint16_t method) {
  // Also names methods IsMethodSupported rejects, such as XZ; unlisted ones fall back to their
  // number.
  switch (method) {
  case 1: return "Shrink";
  case 2: case 3: case 4: case 5: return "Reduce";
  case 6: return "Implode";
  case kMethodDeflate64: return "Deflate64";
  case kMethodBzip2: return "BZIP2";
  case kMethodLzma: return "LZMA";
  case kMethodZstd: return "Zstandard";
  case kMethodXz: return "XZ";
  case kMethodAes: return "AES encryption";
  case 98: return "PPMd";
  default: return "method " + std::to_string(method);
  }
}

}  // namespace dz
