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

// A Zstandard member whose data and output together take at most this decodes whole: no
// more than the largest window the streaming decoder may take for one member.
constexpr uint64_t kZstdWholeMax = uint64_t(1) << 27;
// Shared by every worker: whole members never hold more than one decoder's memory limit.
constexpr int64_t kZstdWholeBudget = int64_t(kDecoderMemoryLimit);
static_assert(kZstdWholeMax <= uint64_t(kZstdWholeBudget));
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

// A Zstandard member within the budget: its data read at once and decoded in one call into
// one buffer (in huge pages, which is what makes this faster than streaming), then handed
// on. Data that does not decode that way streams from the copy in memory, so a damaged
// member fails exactly as it does streaming, with the same message and the same output
// handed on before the failure.
int DecodeZstdWhole(MemberStream &s) {
  const uint64_t size = s.ExpectedSize();
  const size_t inLen = size_t(s.Left());
  LargeBuffer<uint8_t> inCopy;
  const uint8_t *in = s.TakeInMemory(inLen);
  if (!in) {
    inCopy.reset(static_cast<uint8_t *>(AllocateLarge(inLen)));
    if (!inCopy) return s.Fail(DZ_ERR_MEMORY, "out of memory");
    if (!s.ReadIn(inCopy.get(), inLen)) return s.Fail(DZ_ERR_READ, "reading the data failed");
    in = inCopy.get();
  }
  {
    LargeBuffer<uint8_t> out(static_cast<uint8_t *>(AllocateLarge(size_t(size) + 1)));
    if (out && DecodeZstdInMemory(in, inLen, out.get(), size)) {
      for (uint64_t at = 0; at < size;) {
        const size_t n = size_t(std::min<uint64_t>(size - at, kEmitPiece));
        if (int code = s.Emit(out.get() + at, n)) return code;
        at += n;
      }
      return DZ_OK;
    }
  }
  MemoryIo io(s, in, inLen);
  return Run(s, io, inLen);
}

}  // namespace

void SetWholeZstdFrames(bool useWhole) { g_wholeFrames = useWhole && WholeFramesFromEnvironment(); }

int DecodeStreaming(MemberStream &s) {
  const Entry &e = s.Member();
  if (DataMethod(e) == kMethodZstd && g_wholeFrames.load() && HugePagesLikely() && e.size <= kZstdWholeMax &&
      s.Left() <= kZstdWholeMax - e.size) {
    CBudgetReservation reservation(g_zstdBudget, int64_t(e.size + s.Left()));
    if (reservation.Held()) return DecodeZstdWhole(s);
  }
  StreamIo io(s);
  return Run(s, io, s.Left());
}

}  // namespace dz
