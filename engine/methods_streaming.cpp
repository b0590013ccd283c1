// The methods decoded through the streaming decoders (decoder.h), over a member stream, and
// Zstandard members decoded whole in memory when they fit a budget shared by every worker.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/budget.h"
#include "engine/decoder.h"
#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/largebuffer.h"
#include "engine/methods.h"

namespace dz {

namespace {

// A Zstandard member whose data and output together take at most this decodes whole, and
// all workers together hold at most this much for members decoded whole: taking members
// out, of any size, stays well under 64 MiB of memory (a larger member streams, within
// its window).
constexpr uint64_t kZstdWholeMax = uint64_t(40) << 20;
constexpr int64_t kZstdWholeBudget = int64_t(kZstdWholeMax + ZstdInPlaceRoom(kZstdWholeMax));
static_assert(kZstdWholeMax <= kDecoderMemoryLimit);
// Output decoded whole is handed on in pieces of this size, so progress and a stop
// request are seen on the way.
constexpr size_t kEmitPiece = 1u << 20;

std::atomic<int64_t> g_zstdBudget{kZstdWholeBudget};

// BSENGINE_ZSTD=stream streams every Zstandard member (for measuring both ways on the same
// archive); SetWholeZstdFrames sets the same for tests.
bool WholeFramesFromEnvironment() {
  const char *v = std::getenv("BSENGINE_ZSTD");
  return !(v && std::strcmp(v, "stream") == 0);
}
std::atomic<bool> g_wholeFrames{WholeFramesFromEnvironment()};

class StreamIo final : public DecodeIo {
 public:
  explicit StreamIo(MemberStream &s) : m_s(s) {}
  bool Read(uint8_t *buf, size_t n) override { return m_s.ReadIn(buf, n); }
  int Emit(const uint8_t *data, size_t n) override { return m_s.Emit(data, n); }

 private:
  MemberStream &m_s;
};

// The member's compressed bytes already in memory, output to the member stream.
class MemoryIo final : public DecodeIo {
 public:
  MemoryIo(MemberStream &s, const uint8_t *in, size_t len) : m_s(s), m_in(in), m_len(len) {}
  bool Read(uint8_t *buf, size_t n) override {
    if (n > m_len - m_pos) return false;
    std::memcpy(buf, m_in + m_pos, n);
    m_pos += n;
    return true;
  }
  int Emit(const uint8_t *data, size_t n) override { return m_s.Emit(data, n); }

 private:
  MemberStream &m_s;
  const uint8_t *m_in;
  size_t m_len, m_pos = 0;
};

// Streams compSize bytes from io through the member's decoder.
int Run(MemberStream &s, DecodeIo &io, uint64_t compSize) {
  const Entry &e = s.Member();
  DecoderParams params;
  params.size = e.size;
  params.flags = e.flags;
  std::unique_ptr<Decoder> d = MakeDecoder(DataMethod(e), params);
  if (!d) return s.Fail(DZ_ERR_MEMORY, "out of memory");
  int emitCode = DZ_OK;
  std::string what;
  switch (RunDecoder(*d, io, compSize, e.size, emitCode, what)) {
  case RunResult::Ok: return DZ_OK;
  case RunResult::ReadFailed: return s.Fail(DZ_ERR_READ, "reading the data failed");
  case RunResult::EmitFailed: return emitCode;
  case RunResult::Damaged: return s.BadData(what.c_str());
  case RunResult::Larger: return s.BadData("the data is larger than its recorded size");
  case RunResult::Smaller: return s.BadData("the data is smaller than its recorded size");
  case RunResult::TooLarge: return s.Fail(DZ_ERR_MEMORY, what.c_str());
  case RunResult::NoMemory: return s.Fail(DZ_ERR_MEMORY, "out of memory");
  }
  return s.Fail(DZ_ERR_INTERNAL, "unexpected failure");
}

// The member's compressed bytes read again from the archive (not encrypted), after decoding
// in place overwrote the copy in memory.
class RefetchIo final : public DecodeIo {
 public:
  RefetchIo(MemberStream &s, uint64_t start) : m_s(s), m_at(start) {}
  bool Read(uint8_t *buf, size_t n) override {
    if (!m_s.Fetch(m_at, buf, n)) return false;
    m_at += n;
    return true;
  }
  int Emit(const uint8_t *data, size_t n) override { return m_s.Emit(data, n); }

 private:
  MemberStream &m_s;
  uint64_t m_at;
};

// Hands on output decoded whole.
int EmitWhole(MemberStream &s, const uint8_t *out, uint64_t size) {
  for (uint64_t at = 0; at < size;) {
    const size_t n = size_t(std::min<uint64_t>(size - at, kEmitPiece));
    if (int code = s.Emit(out + at, n)) return code;
    at += n;
  }
  return DZ_OK;
}

// Decodes the compressed bytes in[0, inLen) whole into a buffer of its own, or streams them
// when they do not decode that way.
int DecodeFromMemory(MemberStream &s, const uint8_t *in, size_t inLen) {
  const uint64_t size = s.ExpectedSize();
  {
    LargeBuffer<uint8_t> out(static_cast<uint8_t *>(AllocateLarge(size_t(size) + 1)));
    if (out && DecodeZstdInMemory(in, inLen, out.get(), size)) return EmitWhole(s, out.get(), size);
  }
  MemoryIo io(s, in, inLen);
  return Run(s, io, inLen);
}

// A Zstandard member within the budget: its data read at once and decoded in one call into
// one buffer (in huge pages, which is what makes this faster than streaming), then handed
// on. The data is read into the end of the output's own buffer and decoded in place, unless
// it came with the header or is encrypted (then it has a buffer of its own). Data that does
// not decode that way streams, from the copy in memory or read again, so a damaged member
// fails exactly as it does streaming, with the same message and the same output handed on
// before the failure.
int DecodeZstdWhole(MemberStream &s) {
  const uint64_t size = s.ExpectedSize(), start = s.Pos();
  const size_t inLen = size_t(s.Left());
  if (const uint8_t *in = s.TakeInMemory(inLen)) return DecodeFromMemory(s, in, inLen);
  if (s.Encrypted()) {
    LargeBuffer<uint8_t> in(static_cast<uint8_t *>(AllocateLarge(inLen)));
    if (!in) return s.Fail(DZ_ERR_MEMORY, "out of memory");
    if (!s.ReadIn(in.get(), inLen)) return s.Fail(DZ_ERR_READ, "reading the data failed");
    return DecodeFromMemory(s, in.get(), inLen);
  }
  const size_t bufLen = size_t(std::max<uint64_t>(size + ZstdInPlaceRoom(size), inLen));
  LargeBuffer<uint8_t> buf(static_cast<uint8_t *>(AllocateLarge(bufLen)));
  if (!buf) return s.Fail(DZ_ERR_MEMORY, "out of memory");
  uint8_t *in = buf.get() + (bufLen - inLen);
  if (!s.ReadIn(in, inLen)) return s.Fail(DZ_ERR_READ, "reading the data failed");
  switch (DecodeZstdInPlace(buf.get(), bufLen, inLen, size)) {
  case InPlaceResult::Decoded: return EmitWhole(s, buf.get(), size);
  case InPlaceResult::Declined: {
    MemoryIo io(s, in, inLen);
    return Run(s, io, inLen);
  }
  case InPlaceResult::Failed: break;
  }
  buf.reset();
  RefetchIo io(s, start);
  return Run(s, io, inLen);
}

}  // namespace

void SetWholeZstdFrames(bool useWhole) { g_wholeFrames = useWhole && WholeFramesFromEnvironment(); }

int DecodeStreaming(MemberStream &s) {
  const Entry &e = s.Member();
  if (DataMethod(e) == kMethodZstd && g_wholeFrames.load() && HugePagesLikely() && e.size <= kZstdWholeMax &&
      s.Left() <= kZstdWholeMax - e.size) {
    CBudgetReservation reservation(g_zstdBudget, int64_t(e.size + s.Left() + ZstdInPlaceRoom(e.size)));
    if (reservation.Held()) return DecodeZstdWhole(s);
  }
  StreamIo io(s);
  return Run(s, io, s.Left());
}

}  // namespace dz
