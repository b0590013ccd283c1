// Deflate decoding through Intel's ISA-L: a streaming inflater fast enough to beat
// whole-buffer decompression, so every member streams with fixed buffers.
//
// A member's compressed bytes are read in pieces (or taken where they already are in
// memory) and inflated into fixed output buffers that Emit checksums and writes. For a
// large member the work is overlapped: a second thread reads and inflates into a ring of
// buffers while the member's own thread checksums and writes the ones already filled, so
// callbacks stay on the thread that runs the member.
#include "engine/inflate_isal.h"

#ifdef BS_HAVE_ISAL
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/dzcodes.h"

namespace dz {

namespace {

constexpr size_t kIn = 256u << 10;           // compressed bytes read at once
constexpr size_t kOut = 256u << 10;          // decoded bytes per output buffer of a member
constexpr size_t kRingOut = 1u << 20;        // decoded bytes per buffer while overlapping
constexpr uint64_t kOverlapFrom = 8u << 20;  // members from this size overlap inflating and writing
constexpr size_t kRing = 3;                  // output buffers in flight while overlapping

// Why the inflating side stopped, kept apart from the member stream (whose message only
// the member's own thread writes).
enum class Stop { None, Read, Damaged, Larger, Short, Memory };

int Report(MemberStream &s, Stop stop) {
  switch (stop) {
  case Stop::None: return DZ_OK;
  case Stop::Read: return s.Fail(DZ_ERR_READ, "reading the data failed");
  case Stop::Damaged: return s.BadData("the compressed data is damaged");
  case Stop::Larger: return s.BadData("the data is larger than its recorded size");
  case Stop::Short: return s.BadData("the compressed data ends early");
  case Stop::Memory: return s.Fail(DZ_ERR_MEMORY, "out of memory");
  }
  return DZ_ERR_INTERNAL;
}

// One member's inflater: state, input, and the output handed on buffer by buffer.
class CInflater {
 public:
  CInflater(MemberStream &s, inflate_state *state) : m_s(s), m_state(state) {
    isal_inflate_init(m_state);
    m_state->crc_flag = ISAL_DEFLATE;
  }

  // Inflates into out[0..cap) until it is full or the stream ends; *got gets the bytes.
  // *finished when the deflate stream ended. Stop::None, or why it stopped.
  Stop Fill(uint8_t *out, size_t cap, size_t *got, bool *finished) {
    inflate_state *st = m_state;
    st->next_out = out;
    st->avail_out = uint32_t(cap);
    *finished = false;
    while (st->avail_out > 0) {
      // With every compressed byte handed over, the inflater may still hold the last
      // symbols in its own bit buffer (it reads ahead): it is asked once more before the
      // stream counts as cut short.
      if (st->avail_in == 0 && m_s.Left() > 0) {
        if (Stop stop = Refill(); stop != Stop::None) return stop;
      }
      const uint32_t inBefore = st->avail_in, outBefore = st->avail_out;
      if (isal_inflate(st) < 0) return Stop::Damaged;
      if (st->block_state == ISAL_BLOCK_FINISH) {
        *finished = true;
        break;
      }
      if (st->avail_in == inBefore && st->avail_out == outBefore)  // no way forward
        return st->avail_in == 0 && m_s.Left() == 0 ? Stop::Short : Stop::Damaged;
    }
    *got = cap - st->avail_out;
    return Stop::None;
  }

 private:
  Stop Refill() {
    inflate_state *st = m_state;
    if (m_s.Left() == 0) return Stop::Short;
    const size_t n = size_t(std::min<uint64_t>(m_s.Left(), kIn));
    if (const uint8_t *p = m_s.TakeInMemory(n)) {
      st->next_in = const_cast<uint8_t *>(p);
    } else {
      if (m_in.empty()) m_in.resize(kIn);
      if (!m_s.ReadIn(m_in.data(), n)) return Stop::Read;
      st->next_in = m_in.data();
    }
    st->avail_in = uint32_t(n);
    return Stop::None;
  }

  MemberStream &m_s;
  inflate_state *m_state;
  std::vector<uint8_t> m_in;
};

// Checks a piece of output against the recorded size before it is emitted.
Stop CheckSize(const MemberStream &s, uint64_t before, size_t got) {
  return before + got > s.ExpectedSize() ? Stop::Larger : Stop::None;
}

// Inflating and emitting on one thread.
int InflateHere(MemberStream &s) {
  thread_local std::unique_ptr<inflate_state> state(new inflate_state);
  CInflater inflater(s, state.get());
  thread_local std::vector<uint8_t> out;
  const size_t cap = size_t(std::min<uint64_t>(s.ExpectedSize() + 1, kOut));  // a spare byte tells "more than recorded"
  if (out.size() < cap) out.resize(cap);
  for (bool finished = false; !finished;) {
    size_t got = 0;
    if (Stop stop = inflater.Fill(out.data(), cap, &got, &finished); stop != Stop::None) return Report(s, stop);
    if (Stop stop = CheckSize(s, s.Out(), got); stop != Stop::None) return Report(s, stop);
    if (int code = s.Emit(out.data(), got)) return code;
    if (!finished && got == 0) return Report(s, Stop::Short);
  }
  return DZ_OK;
}

// A ring of output buffers between the inflating thread and the member's own thread.
class CRing {
 public:
  CRing() {
    for (auto &b : m_buffers) b.data.reset(new uint8_t[kRingOut]);
  }
  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    bool last = false;
  };
  // Inflating side: the next free buffer, or null when the other side gave up.
  Buffer *Free() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_abandoned || m_filled - m_emptied < kRing; });
    return m_abandoned ? nullptr : &m_buffers[m_filled % kRing];
  }
  void Filled() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_filled++;
    }
    m_cv.notify_all();
  }
  // Inflating side: it stopped (Stop::None at the end of the stream).
  void Stopped(Stop stop) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = stop;
      m_done = true;
    }
    m_cv.notify_all();
  }
  // Emitting side: the next filled buffer, or null when there is none any more.
  Buffer *Next(Stop *stop) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_filled > m_emptied || m_done; });
    if (m_filled > m_emptied) return &m_buffers[m_emptied % kRing];
    *stop = m_stop;
    return nullptr;
  }
  void Emptied() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_emptied++;
    }
    m_cv.notify_all();
  }
  void Abandon() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_abandoned = true;
    }
    m_cv.notify_all();
  }

 private:
  Buffer m_buffers[kRing];
  std::mutex m_mutex;
  std::condition_variable m_cv;
  size_t m_filled = 0, m_emptied = 0;
  bool m_done = false, m_abandoned = false;
  Stop m_stop = Stop::None;
};

// Inflating on a second thread while this one checksums, writes and reports.
int InflateOverlapped(MemberStream &s) {
  CRing ring;
  std::unique_ptr<inflate_state> state(new inflate_state);
  CInflater inflater(s, state.get());
  std::thread worker;
  try {
    // What the inflater allocates (its input buffer) is allocated on this thread: running
    // out of memory must end the member, not escape the thread and end the process.
    worker = std::thread([&] {
      uint64_t total = 0;
      try {
        for (bool finished = false; !finished;) {
          CRing::Buffer *b = ring.Free();
          if (!b) return ring.Stopped(Stop::None);
          size_t got = 0;
          Stop stop = inflater.Fill(b->data.get(), kRingOut, &got, &finished);
          if (stop == Stop::None) stop = CheckSize(s, total, got);
          if (stop == Stop::None && !finished && got == 0) stop = Stop::Short;
          if (stop != Stop::None) return ring.Stopped(stop);
          total += got;
          b->length = got;
          b->last = finished;
          ring.Filled();
        }
      } catch (const std::bad_alloc &) {
        return ring.Stopped(Stop::Memory);
      }
      ring.Stopped(Stop::None);
    });
  } catch (const std::system_error &) {
    return InflateHere(s);  // no thread to be had: all of it here
  }
  int code = DZ_OK;
  Stop stop = Stop::None;
  while (CRing::Buffer *b = ring.Next(&stop)) {
    code = s.Emit(b->data.get(), b->length);
    ring.Emptied();
    if (code) break;
  }
  ring.Abandon();
  worker.join();
  if (code) return code;
  return Report(s, stop);
}

}  // namespace

int InflateWithIsal(MemberStream &s) try {
  const int code = s.ExpectedSize() >= kOverlapFrom ? InflateOverlapped(s) : InflateHere(s);
  if (code) return code;
  if (s.Out() != s.ExpectedSize()) return s.BadData("the data is smaller than its recorded size");
  return DZ_OK;
} catch (const std::bad_alloc &) {
  return s.Fail(DZ_ERR_MEMORY, "out of memory");
}

}  // namespace dz

#endif  // BS_HAVE_ISAL
