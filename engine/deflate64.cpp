// Method 9: Deflate64 ("enhanced deflate"), decoded here. It is deflate with three
// changes: a 64 KiB window, length code 285 meaning a base of 3 with 16 extra bits (up to
// 65,538 bytes) instead of 258, and distance codes 30 and 31 (bases 32,769 and 49,153,
// 14 extra bits each) for distances up to 65,536.
//
// The decoder writes into a window of its own: the last 64 KiB kept for matches, then
// room for a few hundred KiB of new output, handed to the caller as it asks. Input is
// read through a 64-bit bit buffer. Work goes in steps that are never split across calls:
// a block header (needs at most kHeaderBytes of input), one literal or match (at most
// 60 bits), or part of a stored block; when the input given cannot finish a step and more
// input follows, the decoder returns and is called again with the untaken bytes first.
// Memory is fixed (the window and two tables), whatever the data says.
#include <cstring>
#include <memory>
#include <new>

#include "engine/decoder.h"

namespace dz {

namespace {

constexpr size_t kHistory = 64u << 10;            // the farthest a match reaches: 65,536
constexpr size_t kMaxMatch = 3 + 0xFFFF;          // length code 285 with 16 extra bits
constexpr size_t kWindow = kHistory + (512u << 10); // history plus fresh output
constexpr size_t kFillLimit = kWindow - kMaxMatch; // a step starts only below this
constexpr size_t kHeaderBytes = 1024;             // a dynamic block header fits in 575
static_assert(kHeaderBytes <= kDecoderLookahead);
constexpr unsigned kSymbolBits = 60;              // 15 + 16 extra + 15 + 14 extra

constexpr unsigned kLitLenPrimary = 10;
constexpr unsigned kDistPrimary = 8;
constexpr unsigned kMaxCodeLen = 15;
constexpr unsigned kLitLenCodes = 288;
constexpr unsigned kDistCodes = 32;

// A table entry: bits 0-4 the bits to consume (for a link: the primary bits), 5-7 its
// kind, 8-12 the extra bits that follow the code (for a link: the subtable's bits), 16-31
// the value (literal byte, length or distance base, or the subtable's offset).
enum Kind : uint32_t { kLiteral = 0, kLength = 1, kEnd = 2, kLink = 3, kInvalid = 4 };
constexpr uint32_t Entry(uint32_t len, Kind kind, uint32_t extra, uint32_t value) {
  return len | (uint32_t(kind) << 5) | (extra << 8) | (value << 16);
}
inline uint32_t EntryLen(uint32_t e) { return e & 31; }
inline uint32_t EntryKind(uint32_t e) { return (e >> 5) & 7; }
inline uint32_t EntryExtra(uint32_t e) { return (e >> 8) & 31; }
inline uint32_t EntryValue(uint32_t e) { return e >> 16; }

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint16_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Room for the primary table and every subtable a complete code can need.
constexpr size_t kLitLenTableSize = (1u << kLitLenPrimary) + 4096;
constexpr size_t kDistTableSize = (1u << kDistPrimary) + 1024;

// Builds a two-level decoding table for the code lengths lens[0, count). symbolEntry
// gives each symbol's entry (length and kind filled in by the caller's function). False
// for an over-subscribed code or one that does not fit; an incomplete code is accepted,
// its unused entries left invalid (data that reaches one is damaged).
template <typename SymbolEntry>
bool BuildTable(const uint8_t *lens, unsigned count, unsigned primary, uint32_t *table, size_t tableSize,
                SymbolEntry symbolEntry) {
  unsigned lenCount[kMaxCodeLen + 1] = {};
  for (unsigned s = 0; s < count; s++) lenCount[lens[s]]++;
  lenCount[0] = 0;
  int left = 1;
  for (unsigned l = 1; l <= kMaxCodeLen; l++) {
    left = (left << 1) - int(lenCount[l]);
    if (left < 0) return false;
  }
  uint32_t next[kMaxCodeLen + 2] = {};
  uint32_t code = 0;
  for (unsigned l = 1; l <= kMaxCodeLen; l++) {
    code = (code + lenCount[l - 1]) << 1;
    next[l] = code;
  }
  const size_t primarySize = size_t(1) << primary;
  for (size_t i = 0; i < primarySize; i++) table[i] = Entry(0, kInvalid, 0, 0);
  auto reverse = [](uint32_t c, unsigned len) {
    uint32_t r = 0;
    for (unsigned i = 0; i < len; i++, c >>= 1) r = (r << 1) | (c & 1);
    return r;
  };
  // The longest code under each primary prefix sets the size of its subtable.
  uint8_t subLen[1u << kLitLenPrimary] = {};
  {
    uint32_t nx[kMaxCodeLen + 2];
    std::memcpy(nx, next, sizeof nx);
    for (unsigned s = 0; s < count; s++) {
      unsigned len = lens[s];
      if (len == 0) continue;
      uint32_t rev = reverse(nx[len]++, len);
      if (len > primary) {
        uint32_t prefix = rev & uint32_t(primarySize - 1);
        if (len - primary > subLen[prefix]) subLen[prefix] = uint8_t(len - primary);
      }
    }
  }
  size_t used = primarySize;
  for (size_t p = 0; p < primarySize; p++) {
    if (!subLen[p]) continue;
    size_t size = size_t(1) << subLen[p];
    if (used + size > tableSize || used > 0xFFFF) return false;
    table[p] = Entry(primary, kLink, subLen[p], uint32_t(used));
    for (size_t i = 0; i < size; i++) table[used + i] = Entry(0, kInvalid, 0, 0);
    used += size;
  }
  for (unsigned s = 0; s < count; s++) {
    unsigned len = lens[s];
    if (len == 0) continue;
    uint32_t rev = reverse(next[len]++, len);
    uint32_t entry = symbolEntry(s, len);
    if (len <= primary) {
      for (size_t i = rev; i < primarySize; i += size_t(1) << len) table[i] = entry;
    } else {
      uint32_t prefix = rev & uint32_t(primarySize - 1);
      uint32_t link = table[prefix];
      unsigned sub = EntryExtra(link);
      uint32_t high = rev >> primary;
      for (size_t i = high; i < (size_t(1) << sub); i += size_t(1) << (len - primary))
        table[EntryValue(link) + i] = entry;
    }
  }
  return true;
}

uint32_t LitLenEntry(unsigned s, unsigned len) {
  if (s < 256) return Entry(len, kLiteral, 0, s);
  if (s == 256) return Entry(len, kEnd, 0, 0);
  if (s <= 285) return Entry(len, kLength, kLengthExtra[s - 257], kLengthBase[s - 257]);
  return Entry(len, kInvalid, 0, 0);
}
uint32_t DistEntry(unsigned s, unsigned len) { return Entry(len, kLength, kDistExtra[s], kDistBase[s]); }

class Deflate64Decoder final : public Decoder {
public:
  bool Start() {
    m_window.reset(new (std::nothrow) uint8_t[kWindow + 8]);
    return m_window != nullptr;
  }

  DecodeStatus Decode(const uint8_t *in, size_t inLen, bool inputEnds, uint8_t *out, size_t outLen, size_t &used,
                      size_t &made) override {
    m_in = in;
    m_inEnd = in + inLen;
    m_ends = inputEnds;
    made = 0;
    DecodeStatus st = DecodeStatus::Ok;
    while (true) {
      if (m_flushed < m_pos) {
        size_t n = m_pos - m_flushed;
        if (n > outLen - made) n = outLen - made;
        std::memcpy(out + made, m_window.get() + m_flushed, n);
        m_flushed += n;
        made += n;
        if (m_flushed < m_pos) break; // the caller's buffer is full
      }
      if (m_state == State::Done) {
        st = DecodeStatus::End;
        break;
      }
      if (m_pos >= kFillLimit) {
        std::memmove(m_window.get(), m_window.get() + m_pos - kHistory, kHistory);
        m_pos = m_flushed = kHistory;
      }
      Step r = Run();
      if (r == Step::Failed) {
        st = DecodeStatus::Damaged;
        break;
      }
      if (r == Step::NeedInput && m_flushed == m_pos) break;
    }
    // Bits above the count may hold bytes not yet taken; they are read again.
    m_bitbuf &= m_bitcnt ? ~uint64_t(0) >> (64 - m_bitcnt) : 0;
    used = size_t(m_in - in);
    return st;
  }

private:
  enum class State { Header, Stored, Huffman, Done };
  enum class Step { Full, NeedInput, Failed };

  uint64_t Available() const { return m_bitcnt + 8 * uint64_t(m_inEnd - m_in); }

  void Refill() {
    if (m_inEnd - m_in >= 8) {
      uint64_t v;
      std::memcpy(&v, m_in, 8);
      m_bitbuf |= v << m_bitcnt;
      m_in += (63 - m_bitcnt) >> 3;
      m_bitcnt |= 56;
      return;
    }
    while (m_bitcnt < 56) {
      if (m_in < m_inEnd) m_bitbuf |= uint64_t(*m_in++) << m_bitcnt;
      else if (m_ends) m_pad += 8; // zeros past the end; reading them means the data is cut
      else break;
      m_bitcnt += 8;
    }
  }
  uint32_t Bits(unsigned n) const { return uint32_t(m_bitbuf & ((uint64_t(1) << n) - 1)); }
  void Drop(unsigned n) {
    m_bitbuf >>= n;
    m_bitcnt -= n;
  }
  // True when a step read padding instead of data.
  bool Overran() const { return m_bitcnt < m_pad; }

  Step Failed(const char *what) {
    m_error = what;
    return Step::Failed;
  }

  uint32_t Lookup(const uint32_t *table, unsigned primary) const {
    uint32_t e = table[Bits(primary)];
    if (EntryKind(e) == kLink)
      e = table[EntryValue(e) + uint32_t((m_bitbuf >> primary) & ((uint64_t(1) << EntryExtra(e)) - 1))];
    return e;
  }

  // Decodes until the window is full, input runs short, the last block ends, or the data
  // is found damaged.
  Step Run() {
    while (m_pos < kFillLimit) {
      switch (m_state) {
      case State::Done: return Step::Full;
      case State::Header: {
        if (!m_ends && Available() < 8 * kHeaderBytes) return Step::NeedInput;
        Step s = ReadHeader();
        if (s != Step::Full) return s;
        break;
      }
      case State::Stored: {
        Step s = CopyStored();
        if (s != Step::Full) return s;
        break;
      }
      case State::Huffman: {
        Step s = DecodeSymbols();
        if (s != Step::Full) return s;
        break;
      }
      }
    }
    return Step::Full;
  }

  Step ReadHeader() {
    Refill();
    if (Overran()) return Failed("the Deflate64 data ends early");
    m_final = Bits(1);
    uint32_t type = (m_bitbuf >> 1) & 3;
    Drop(3);
    if (type == 0) {
      Drop(m_bitcnt & 7);
      Refill();
      if (m_bitcnt < 32 || Overran()) return Failed("the Deflate64 data ends early");
      uint32_t len = Bits(16), nlen = (m_bitbuf >> 16) & 0xFFFF;
      Drop(32);
      if ((len ^ 0xFFFF) != nlen) return Failed("the Deflate64 data is damaged (stored block length)");
      m_storedLeft = len;
      m_state = State::Stored;
      return Step::Full;
    }
    if (type == 1) {
      uint8_t lens[kLitLenCodes + kDistCodes];
      unsigned s = 0;
      for (; s < 144; s++) lens[s] = 8;
      for (; s < 256; s++) lens[s] = 9;
      for (; s < 280; s++) lens[s] = 7;
      for (; s < 288; s++) lens[s] = 8;
      for (; s < kLitLenCodes + kDistCodes; s++) lens[s] = 5;
      if (!BuildTable(lens, kLitLenCodes, kLitLenPrimary, m_litlen, kLitLenTableSize, LitLenEntry) ||
          !BuildTable(lens + kLitLenCodes, kDistCodes, kDistPrimary, m_dist, kDistTableSize, DistEntry))
        return Failed("the Deflate64 data is damaged (code table)");
      m_state = State::Huffman;
      return Step::Full;
    }
    if (type == 3) return Failed("the Deflate64 data is damaged (block type)");
    Refill();
    unsigned hlit = Bits(5) + 257, hdist = ((m_bitbuf >> 5) & 31) + 1, hclen = ((m_bitbuf >> 10) & 15) + 4;
    Drop(14);
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t clens[19] = {};
    for (unsigned i = 0; i < hclen; i++) {
      if (m_bitcnt < 3) Refill();
      clens[kOrder[i]] = uint8_t(Bits(3));
      Drop(3);
    }
    uint32_t ctable[(1u << 7) + 64];
    if (!BuildTable(clens, 19, 7, ctable, sizeof ctable / sizeof ctable[0],
                    [](unsigned s, unsigned len) { return Entry(len, kLiteral, 0, s); }))
      return Failed("the Deflate64 data is damaged (code table)");
    uint8_t lens[kLitLenCodes + kDistCodes] = {};
    unsigned total = hlit + hdist;
    for (unsigned i = 0; i < total;) {
      Refill();
      if (Overran()) return Failed("the Deflate64 data ends early");
      uint32_t e = ctable[Bits(7)];
      if (EntryKind(e) != kLiteral || EntryLen(e) == 0) return Failed("the Deflate64 data is damaged (code lengths)");
      Drop(EntryLen(e));
      uint32_t sym = EntryValue(e);
      if (sym < 16) {
        lens[i++] = uint8_t(sym);
        continue;
      }
      unsigned repeat;
      uint8_t value = 0;
      if (sym == 16) {
        if (i == 0) return Failed("the Deflate64 data is damaged (code lengths)");
        value = lens[i - 1];
        repeat = 3 + Bits(2);
        Drop(2);
      } else if (sym == 17) {
        repeat = 3 + Bits(3);
        Drop(3);
      } else {
        repeat = 11 + Bits(7);
        Drop(7);
      }
      if (i + repeat > total) return Failed("the Deflate64 data is damaged (code lengths)");
      while (repeat--) lens[i++] = value;
    }
    if (Overran()) return Failed("the Deflate64 data ends early");
    if (lens[256] == 0) return Failed("the Deflate64 data is damaged (no end-of-block code)");
    // The distance lengths follow the hlit literal/length lengths directly.
    uint8_t dlens[kDistCodes] = {};
    std::memcpy(dlens, lens + hlit, hdist);
    std::memset(lens + hlit, 0, kLitLenCodes + kDistCodes - hlit);
    if (!BuildTable(lens, kLitLenCodes, kLitLenPrimary, m_litlen, kLitLenTableSize, LitLenEntry) ||
        !BuildTable(dlens, kDistCodes, kDistPrimary, m_dist, kDistTableSize, DistEntry))
      return Failed("the Deflate64 data is damaged (code table)");
    m_state = State::Huffman;
    return Step::Full;
  }

  Step EndBlock() {
    m_state = m_final ? State::Done : State::Header;
    return Step::Full;
  }

  Step CopyStored() {
    uint8_t *w = m_window.get();
    while (m_storedLeft && m_bitcnt >= 8 && m_pos < kWindow) {
      w[m_pos++] = uint8_t(m_bitbuf);
      Drop(8);
      m_storedLeft--;
    }
    if (m_bitcnt < 8) {
      m_bitbuf = 0; // what was above the count is read again from the input
      m_bitcnt = 0;
    }
    if (m_storedLeft && m_bitcnt == 0) {
      size_t n = m_storedLeft;
      if (n > size_t(m_inEnd - m_in)) n = size_t(m_inEnd - m_in);
      if (n > kWindow - m_pos) n = kWindow - m_pos;
      std::memcpy(w + m_pos, m_in, n);
      m_pos += n;
      m_in += n;
      m_storedLeft -= uint32_t(n);
      if (m_storedLeft && m_in == m_inEnd) {
        if (m_ends) return Failed("the Deflate64 data ends early");
        return Step::NeedInput;
      }
    }
    if (m_storedLeft) return Step::Full; // the window is full
    return EndBlock();
  }

  Step DecodeSymbols() {
    uint8_t *w = m_window.get();
    while (m_pos < kFillLimit) {
      if (!m_ends && Available() < kSymbolBits) return Step::NeedInput;
      Refill();
      uint32_t e = Lookup(m_litlen, kLitLenPrimary);
      uint32_t kind = EntryKind(e);
      if (kind == kLiteral) {
        Drop(EntryLen(e));
        w[m_pos++] = uint8_t(EntryValue(e));
        if (Overran()) return Failed("the Deflate64 data ends early");
        continue;
      }
      if (kind != kLength) {
        if (kind == kEnd) {
          Drop(EntryLen(e));
          if (Overran()) return Failed("the Deflate64 data ends early");
          return EndBlock();
        }
        return Failed("the Deflate64 data is damaged (bad code)");
      }
      Drop(EntryLen(e));
      unsigned extra = EntryExtra(e);
      size_t length = EntryValue(e) + Bits(extra);
      Drop(extra);
      Refill();
      uint32_t d = Lookup(m_dist, kDistPrimary);
      if (EntryKind(d) != kLength) return Failed("the Deflate64 data is damaged (bad distance code)");
      Drop(EntryLen(d));
      extra = EntryExtra(d);
      size_t distance = EntryValue(d) + Bits(extra);
      Drop(extra);
      if (Overran()) return Failed("the Deflate64 data ends early");
      if (distance > m_pos) return Failed("the Deflate64 data is damaged (distance too far back)");
      uint8_t *dst = w + m_pos;
      const uint8_t *src = dst - distance;
      m_pos += length;
      if (distance >= 8) {
        // Eight bytes at a time; the window has eight spare bytes at its end.
        uint8_t *end = dst + length;
        do {
          uint64_t v;
          std::memcpy(&v, src, 8);
          std::memcpy(dst, &v, 8);
          src += 8;
          dst += 8;
        } while (dst < end);
      } else if (distance == 1) {
        std::memset(dst, *src, length);
      } else {
        for (size_t i = 0; i < length; i++) dst[i] = src[i];
      }
    }
    return Step::Full;
  }

  std::unique_ptr<uint8_t[]> m_window;
  size_t m_pos = 0;     // next byte to write in the window
  size_t m_flushed = 0; // window bytes before this were handed out
  State m_state = State::Header;
  bool m_final = false;
  uint32_t m_storedLeft = 0;
  uint64_t m_bitbuf = 0;
  unsigned m_bitcnt = 0;
  unsigned m_pad = 0;
  const uint8_t *m_in = nullptr, *m_inEnd = nullptr;
  bool m_ends = false;
  uint32_t m_litlen[kLitLenTableSize];
  uint32_t m_dist[kDistTableSize];
};

} // namespace

std::unique_ptr<Decoder> MakeDeflate64Decoder(const DecoderParams &) {
  auto d = std::unique_ptr<Deflate64Decoder>(new (std::nothrow) Deflate64Decoder());
  if (!d || !d->Start()) return nullptr;
  return d;
}

} // namespace dz
