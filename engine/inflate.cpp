/* One member's data, from the local header to the last checked byte. */
#include "engine/inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/crc32.h"
#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/zipcrypto.h"

namespace dz {

namespace {

constexpr uint64_t kWholeMemberMax = 16u << 20;   /* members up to this size inflate at once */
constexpr int64_t kWholeMemberBudget = 40 << 20;  /* shared by every worker */
constexpr size_t kStreamIn = 256 << 10;
constexpr size_t kStreamOut = 512 << 10;
constexpr uint64_t kPrefetchData = 256 << 10; /* members up to this size come with their header */
constexpr uint64_t kPrefetchExtra = 512;      /* room for the local extra field */

std::atomic<int64_t> g_budget{kWholeMemberBudget};
/* BSENGINE_INFLATER=zlib makes every member stream through zlib: for measuring the two
 * inflaters against each other on the same archive. */
bool LibdeflateByDefault() {
  const char *v = std::getenv("BSENGINE_INFLATER");
  return !(v && std::strcmp(v, "zlib") == 0);
}
std::atomic<bool> g_useLibdeflate{LibdeflateByDefault()};

/* A reservation against the whole-member budget, returned when it goes away. */
class Reservation {
public:
  explicit Reservation(int64_t bytes) {
    int64_t have = g_budget.load();
    while (have >= bytes) {
      if (g_budget.compare_exchange_weak(have, have - bytes)) {
        bytes_ = bytes;
        return;
      }
    }
  }
  ~Reservation() {
    if (bytes_) g_budget += bytes_;
  }
  bool Held() const { return bytes_ != 0; }

private:
  int64_t bytes_ = 0;
};

struct Ctx {
  Source &src;
  const Entry &e;
  std::string_view name;
  Sink &sink;
  const ProgressFn &progress;
  std::string &message;
  std::unique_ptr<ZipCrypto> crypto;
  uint64_t pos = 0;      /* next compressed byte to read */
  uint64_t left = 0;     /* compressed bytes left */
  uint64_t out = 0;
  uint32_t crc = 0;

  int Fail(int code, const char *what) {
    message.assign(name);
    message += ": ";
    message += what;
    return code;
  }
  /* Bad data after the password check passed: a wrong password passes that check once
   * in 256 times, so for an encrypted member the password is what we report. */
  int BadData(const char *what) {
    if (crypto) return Fail(DZ_ERR_PASSWORD, "wrong password (the data does not decrypt)");
    return Fail(DZ_ERR_CRC, what);
  }
  /* Bytes already read with the local header (the whole data of a small member). */
  const std::vector<uint8_t> *pre = nullptr;
  uint64_t preStart = 0;

  /* The bytes [at, at + n) when they were read with the header, else null. */
  const uint8_t *Prefetched(uint64_t at, size_t n) const {
    if (pre && at >= preStart && at - preStart <= pre->size() && n <= pre->size() - (at - preStart))
      return pre->data() + (at - preStart);
    return nullptr;
  }
  bool Fetch(uint64_t at, uint8_t *buf, size_t n) {
    if (n == 0) return true;
    if (const uint8_t *p = Prefetched(at, n)) {
      std::memcpy(buf, p, n);
      return true;
    }
    return src.ReadAt(at, buf, n);
  }
  bool ReadIn(uint8_t *buf, size_t n) {
    if (!Fetch(pos, buf, n)) return false;
    if (crypto) crypto->Decrypt(buf, n);
    pos += n;
    left -= n;
    return true;
  }
  int Emit(const uint8_t *data, size_t n) {
    if (n == 0) return DZ_OK;
    crc = Crc32(crc, data, n);
    out += n;
    if (!sink.Write(data, n)) return Fail(DZ_ERR_WRITE, sink.Error().c_str());
    if (progress && !progress(out)) return Fail(DZ_ERR_ABORTED, "stopped");
    return DZ_OK;
  }
};

int CopyStored(Ctx &c) {
  if (c.left != c.e.size) return c.BadData("stored size does not match the compressed size");
  std::vector<uint8_t> buf(size_t(std::min<uint64_t>(c.left, kStreamOut)));
  while (c.left) {
    size_t n = size_t(std::min<uint64_t>(c.left, buf.size()));
    if (!c.ReadIn(buf.data(), n)) return c.Fail(DZ_ERR_READ, "reading the data failed");
    int code = c.Emit(buf.data(), n);
    if (code) return code;
  }
  return DZ_OK;
}

int InflateWhole(Ctx &c) {
  /* Not zero-filled: every byte used is written first. */
  size_t inLen = size_t(c.left), outLen = size_t(c.e.size) + 1; /* a spare byte tells "more than recorded" */
  std::unique_ptr<uint8_t[]> inCopy;
  const uint8_t *in = c.Prefetched(c.pos, inLen);
  if (in && !c.crypto) {
    c.pos += inLen;
    c.left -= inLen;
  } else {
    inCopy.reset(new uint8_t[inLen ? inLen : 1]);
    if (!c.ReadIn(inCopy.get(), inLen)) return c.Fail(DZ_ERR_READ, "reading the data failed");
    in = inCopy.get();
  }
  std::unique_ptr<uint8_t[]> outBuf(new uint8_t[outLen]);
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  if (!d) return c.Fail(DZ_ERR_MEMORY, "out of memory");
  size_t inUsed = 0, outGot = 0;
  libdeflate_result r =
      libdeflate_deflate_decompress_ex(d, in, inLen, outBuf.get(), outLen, &inUsed, &outGot);
  libdeflate_free_decompressor(d);
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE || (r == LIBDEFLATE_SUCCESS && outGot > c.e.size))
    return c.BadData("the data is larger than its recorded size");
  if (r != LIBDEFLATE_SUCCESS) return c.BadData("the compressed data is damaged");
  if (outGot != c.e.size) return c.BadData("the data is smaller than its recorded size");
  return c.Emit(outBuf.get(), outGot);
}

int InflateStream(Ctx &c) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return c.Fail(DZ_ERR_MEMORY, "out of memory");
  struct End {
    z_stream *z;
    ~End() { inflateEnd(z); }
  } end{&z};
  std::vector<uint8_t> in(kStreamIn), outBuf(kStreamOut);
  int zr = Z_OK;
  while (zr != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (c.left == 0) return c.BadData("the compressed data ends early");
      size_t n = size_t(std::min<uint64_t>(c.left, in.size()));
      if (!c.ReadIn(in.data(), n)) return c.Fail(DZ_ERR_READ, "reading the data failed");
      z.next_in = in.data();
      z.avail_in = uInt(n);
    }
    z.next_out = outBuf.data();
    z.avail_out = uInt(outBuf.size());
    zr = inflate(&z, Z_NO_FLUSH);
    if (zr != Z_OK && zr != Z_STREAM_END) {
      if (zr == Z_MEM_ERROR) return c.Fail(DZ_ERR_MEMORY, "out of memory");
      return c.BadData("the compressed data is damaged");
    }
    size_t got = outBuf.size() - z.avail_out;
    if (c.out + got > c.e.size) return c.BadData("the data is larger than its recorded size");
    int code = c.Emit(outBuf.data(), got);
    if (code) return code;
  }
  if (c.out != c.e.size) return c.BadData("the data is smaller than its recorded size");
  return DZ_OK;
}

} // namespace

std::string MethodName(uint16_t method) {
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

void SetWholeMemberInflater(bool useLibdeflate) { g_useLibdeflate = useLibdeflate; }

int DecodeMember(Source &src, const Directory &dir, const Entry &e, const char *password, Sink &sink,
                 const ProgressFn &progress, std::string &message) try {
  Ctx c{src, e, dir.Name(e), sink, progress, message, nullptr};
  if (e.method != kMethodStored && e.method != kMethodDeflated) {
    std::string m = "compression method " + std::to_string(e.method) + " (" + MethodName(e.method) +
                    ") is not supported";
    return c.Fail(DZ_ERR_METHOD, m.c_str());
  }
  if (e.flags & (kFlagStrong | kFlagMaskedCd))
    return c.Fail(DZ_ERR_METHOD, "strong encryption is not supported");
  if (e.overlaps) return c.Fail(DZ_ERR_FORMAT, "its data overlaps another member's (refused)");
  if (e.outOfBounds) {
    if (e.localOffset >= dir.fileSize || e.compSize > dir.fileSize)
      return c.Fail(DZ_ERR_TRUNCATED, "its data lies beyond the end of the archive");
    return c.Fail(DZ_ERR_FORMAT, "its data reaches into the central directory");
  }

  /* The local header must describe the same member as the directory. One read brings
   * it with the name, a typical extra field and, for a small member, all of its data. */
  std::string_view raw = dir.RawName(e);
  thread_local std::vector<uint8_t> head;
  uint64_t room = dir.fileSize - e.localOffset;
  uint64_t want = kLocalSize + raw.size() + kPrefetchExtra + (e.compSize <= kPrefetchData ? e.compSize : 0);
  if (want > room) want = room;
  if (want < kLocalSize) return c.Fail(DZ_ERR_TRUNCATED, "the archive ends inside its header");
  head.resize(size_t(want));
  if (!src.ReadAt(e.localOffset, head.data(), head.size())) return c.Fail(DZ_ERR_READ, "reading the archive failed");
  c.pre = &head;
  c.preStart = e.localOffset;
  const uint8_t *lh = head.data();
  if (Get32(lh) != kSigLocal) return c.Fail(DZ_ERR_FORMAT, "no local header where the directory says");
  uint16_t lflags = Get16(lh + kLocFlags), lmethod = Get16(lh + kLocMethod);
  size_t lname = Get16(lh + kLocNameLen), lextra = Get16(lh + kLocExtraLen);
  if (lmethod != e.method || (lflags & kFlagEncrypted) != (e.flags & kFlagEncrypted))
    return c.Fail(DZ_ERR_FORMAT, "its local header disagrees with the central directory (method or encryption)");
  if (lname != raw.size()) return c.Fail(DZ_ERR_FORMAT, "its local header names a different member");
  if (head.size() < kLocalSize + lname) return c.Fail(DZ_ERR_TRUNCATED, "the archive ends inside its header");
  if (lname && std::memcmp(lh + kLocalSize, raw.data(), lname) != 0)
    return c.Fail(DZ_ERR_FORMAT, "its local header names a different member");
  if (!(lflags & kFlagDescriptor)) {
    uint32_t lcrc = Get32(lh + kLocCrc), lcomp = Get32(lh + kLocCompSize), lsize = Get32(lh + kLocSize);
    bool sizesOk = (lcomp == kZip64Mark32 || lcomp == e.compSize) && (lsize == kZip64Mark32 || lsize == e.size);
    if (lcrc != e.crc || !sizesOk)
      return c.Fail(DZ_ERR_FORMAT, "its local header disagrees with the central directory (CRC-32 or sizes)");
  }
  uint64_t dataStart = e.localOffset + kLocalSize + lname + lextra;
  if (dataStart > dir.cdStart || e.compSize > dir.cdStart - dataStart) {
    if (dataStart + e.compSize > dir.fileSize) return c.Fail(DZ_ERR_TRUNCATED, "the archive ends inside its data");
    return c.Fail(DZ_ERR_FORMAT, "its data reaches into the central directory");
  }
  c.pos = dataStart;
  c.left = e.compSize;

  if (e.flags & kFlagEncrypted) {
    if (!password || !*password) return c.Fail(DZ_ERR_PASSWORD, "the member is encrypted and no password was given");
    if (c.left < kCryptHeaderSize) return c.Fail(DZ_ERR_FORMAT, "its encryption header is missing");
    c.crypto = std::make_unique<ZipCrypto>(password);
    uint8_t header[kCryptHeaderSize];
    if (!c.Fetch(c.pos, header, sizeof header)) return c.Fail(DZ_ERR_READ, "reading the data failed");
    c.pos += kCryptHeaderSize;
    c.left -= kCryptHeaderSize;
    uint8_t check = (lflags & kFlagDescriptor) ? uint8_t(Get16(lh + kLocTime) >> 8) : uint8_t(e.crc >> 24);
    if (!c.crypto->DecryptHeader(header, check)) return c.Fail(DZ_ERR_PASSWORD, "wrong password");
  }

  int code;
  if (e.method == kMethodStored) {
    code = CopyStored(c);
  } else {
    bool whole = false;
    std::unique_ptr<Reservation> res;
    if (g_useLibdeflate && e.size <= kWholeMemberMax && c.left <= kWholeMemberMax) {
      res = std::make_unique<Reservation>(int64_t(e.size + c.left));
      whole = res->Held();
    }
    code = whole ? InflateWhole(c) : InflateStream(c);
  }
  if (code) return code;
  if (c.crc != e.crc) return c.BadData("CRC-32 error: the data is damaged");
  return DZ_OK;
} catch (const std::bad_alloc &) {
  message = std::string(dir.Name(e)) + ": out of memory";
  return DZ_ERR_MEMORY;
}

} // namespace dz
