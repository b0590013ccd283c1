// Which decoder reads which method.
#include "engine/decoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/budget.h"

#include "engine/dzcodes.h"
#include "engine/format.h"

namespace dz {

// Gives null for a method with no case here, and also where a build's own factory gives null, as
// the Zstandard one does without its library, so callers must check the result.
std::unique_ptr<Decoder> MakeDecoder(uint16_t method, const DecoderParams &params) {
  switch (method) {
  case kMethodBzip2: return MakeBzip2Decoder(params);
  case kMethodLzma: return MakeLzmaDecoder(params);
  case kMethodZstd: return MakeZstdDecoder(params);
  case kMethodDeflate64: return MakeDeflate64Decoder(params);
  default: return nullptr;
  }
}

namespace {
std::mutex g_dictionaryLock;
std::condition_variable g_dictionaryReturned;
// Sum of m_bytes over the tickets; read and changed only under g_dictionaryLock.
uint64_t g_dictionaryHeld = 0;  // by every ticket together
} // namespace

void CDictionaryTicket::Cover(uint64_t bytes) {
  if (bytes <= m_bytes || bytes < kDictionaryUnmetered) return;
  // Must come before the lock is taken below: Return locks the same mutex, which is not recursive.
  Return();
  std::unique_lock<std::mutex> lock(g_dictionaryLock);
  // With 200 MiB held, a request for 56 MiB passes and one for 64 MiB waits. A request above the
  // whole budget passes only when nothing is held.
  g_dictionaryReturned.wait(lock, [&] { return g_dictionaryHeld == 0 || g_dictionaryHeld + bytes <= kDictionaryBudget; });
  g_dictionaryHeld += bytes;
  m_bytes = bytes;
}

void CDictionaryTicket::Return() {
  if (!m_bytes) return;
  {
    std::lock_guard<std::mutex> lock(g_dictionaryLock);
    g_dictionaryHeld -= m_bytes;
    m_bytes = 0;
  }
  // Wakes all waiters, since they ask for different amounts and a single one woken might still not
  // fit.
  g_dictionaryReturned.notify_all();
}

namespace {
constexpr size_t kRunIn = 256u << 10;
constexpr size_t kRunOut = 512u << 10;
static_assert(kRunIn >= 2 * kDecoderLookahead);
} // namespace

// Output is emitted piece by piece, so a failure can follow data the caller has already received.
RunResult RunDecoder(Decoder &d, DecodeIo &io, uint64_t compSize, uint64_t size, int &emitCode, std::string &what) {
  std::vector<uint8_t> in(size_t(std::min<uint64_t>(compSize, kRunIn)) + 1);
  std::vector<uint8_t> out(size >= kRunOut ? kRunOut : size_t(size) + 1);
  size_t start = 0, have = 0;
  uint64_t left = compSize, done = 0;
  bool stalled = false;
  while (true) {
    // Keep the buffer full enough that a decoder always has its lookahead.
    if (left && (stalled || have - start < kDecoderLookahead)) {
      std::memmove(in.data(), in.data() + start, have - start);
      have -= start;
      start = 0;
      size_t n = size_t(std::min<uint64_t>(left, in.size() - have));
      // The buffer is full and the decoder still takes nothing, so reading more cannot help.
      if (n == 0 && stalled) {
        what = "the compressed data is damaged";
        return RunResult::Damaged;
      }
      if (!io.Read(in.data() + have, n)) return RunResult::ReadFailed;
      have += n;
      left -= n;
    }
    bool ends = left == 0;
    // Never more room than one byte past the recorded size: that byte tells "larger".
    size_t room = size - done >= out.size() ? out.size() : size_t(size - done) + 1;
    size_t used = 0, made = 0;
    DecodeStatus st = d.Decode(in.data() + start, have - start, ends, out.data(), room, used, made);
    start += used;
    if (made) {
      // Checked before emitting: with size 100 and 100 bytes done, room is 1, and a byte made
      // there gives Larger without reaching Emit.
      if (made > size - done) return RunResult::Larger;
      done += made;
      emitCode = io.Emit(out.data(), made);
      if (emitCode != DZ_OK) return RunResult::EmitFailed;
    }
    switch (st) {
    case DecodeStatus::Ok: break;
    case DecodeStatus::End: return done == size ? RunResult::Ok : RunResult::Smaller;
    case DecodeStatus::Damaged: what = d.Error(); return RunResult::Damaged;
    case DecodeStatus::TooLarge: what = d.Error(); return RunResult::TooLarge;
    case DecodeStatus::NoMemory: return RunResult::NoMemory;
    }
    // Forces a refill next round even when the lookahead is met.
    stalled = used == 0 && made == 0;
    if (stalled && ends) {
      // No input follows and the decoder cannot go on: the data is cut short.
      what = "the compressed data ends early";
      // With all bytes out but no end mark seen, the stream counts as damaged, not short.
      return done < size ? RunResult::Smaller : RunResult::Damaged;
    }
  }
}

} // namespace dz
