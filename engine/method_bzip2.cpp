// Method 12: a bzip2 stream, decoded here (libbz2's decoder reads Huffman codes a bit at a
// time and is markedly slower than this one).
//
// The stream: "BZh" and the block size level '1' to '9' (100,000 to 900,000 bytes), then
// blocks, each starting with the 48-bit number 0x314159265359, and the end, 0x177245385090
// with the CRC of all blocks. A block holds its CRC, the randomised bit (never written by
// any current tool; refused), the BWT origin, which byte values occur, 2 to 6 Huffman
// tables, which table codes each group of 50 symbols, and the symbols: move-to-front
// indexes with runs of the front byte in bijective base 2 (RUNA, RUNB). Decoding undoes
// move-to-front, then the Burrows-Wheeler transform, then the run-length step that turns
// four equal bytes and a count into 4 + count bytes. Bits are read most significant first.
//
// Steps are never split across calls: the stream header, a block header (needs at most
// kDecoderLookahead bytes), one symbol, one output byte. Memory is fixed by the level in
// the stream header (at most 8.1 MB for a 900,000-byte block: two link tables and the
// text), whatever else the data says.
#include <cstring>
#include <memory>
#include <new>

#include "engine/decoder.h"
#include "engine/largebuffer.h"

namespace dz {

namespace {

constexpr unsigned kMaxGroups = 6;
constexpr unsigned kMaxAlpha = 258;
constexpr unsigned kMaxCodeLen = 20;
constexpr unsigned kGroupSize = 50;
constexpr unsigned kMaxSelectors = 18002; // 900,000 / 50 + 2: what a block can use
constexpr unsigned kPrimaryBits = 10;
constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;
constexpr unsigned kSymbolBits = 64; // one symbol needs at most 20; refill granularity

// The bzip2 CRC: CRC-32 with the polynomial 0x04C11DB7, most significant bit first.
struct CrcTable {
  uint32_t t[256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; k++) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
  }
};
const CrcTable kCrc;

// One Huffman table: codes of up to kPrimaryBits bits straight from the primary table
// (entry: symbol | length << 16; 0 for a longer code's prefix or an unused code), longer
// ones by their canonical ranges.
struct Table {
  uint32_t primary[1u << kPrimaryBits];
  uint32_t first[kMaxCodeLen + 2];  // first code of each length
  uint32_t count[kMaxCodeLen + 2];  // codes of each length
  uint32_t offset[kMaxCodeLen + 2]; // index in perm of each length's first symbol
  uint16_t perm[kMaxAlpha];         // symbols by length, then value

  bool Build(const uint8_t *lens, unsigned alpha) {
    std::memset(count, 0, sizeof count);
    for (unsigned s = 0; s < alpha; s++) count[lens[s]]++;
    // Over-subscribed codes cannot be decoded unambiguously.
    uint64_t kraft = 0;
    for (unsigned l = 1; l <= kMaxCodeLen; l++) kraft += uint64_t(count[l]) << (kMaxCodeLen - l);
    if (kraft > (uint64_t(1) << kMaxCodeLen)) return false;
    uint32_t code = 0, at = 0;
    for (unsigned l = 1; l <= kMaxCodeLen; l++) {
      first[l] = code;
      offset[l] = at;
      at += count[l];
      code = (code + count[l]) << 1;
    }
    uint32_t next[kMaxCodeLen + 2];
    std::memcpy(next, offset, sizeof next);
    for (unsigned s = 0; s < alpha; s++) perm[next[lens[s]]++] = uint16_t(s);
    std::memset(primary, 0, sizeof primary);
    for (unsigned l = 1; l <= kPrimaryBits; l++) {
      for (uint32_t i = 0; i < count[l]; i++) {
        uint32_t c = first[l] + i, sym = perm[offset[l] + i];
        uint32_t from = c << (kPrimaryBits - l), to = (c + 1) << (kPrimaryBits - l);
        for (uint32_t k = from; k < to; k++) primary[k] = sym | (l << 16);
      }
    }
    return true;
  }
};

class Bzip2Decoder final : public Decoder {
public:
  DecodeStatus Decode(const uint8_t *in, size_t inLen, bool inputEnds, uint8_t *out, size_t outLen, size_t &used,
                      size_t &made) override {
    m_in = in;
    m_inEnd = in + inLen;
    m_ends = inputEnds;
    m_out = out;
    m_outEnd = out + outLen;
    DecodeStatus st = DecodeStatus::Ok;
    while (true) {
      Step r = Run();
      if (r == Step::Failed) {
        st = m_failStatus;
        break;
      }
      if (r == Step::Ended) {
        st = DecodeStatus::End;
        break;
      }
      if (r == Step::Wait) break;
    }
    m_bitbuf &= m_bitcnt ? ~uint64_t(0) << (64 - m_bitcnt) : 0;
    used = size_t(m_in - in);
    made = size_t(m_out - out);
    return st;
  }

private:
  enum class State { StreamHeader, BlockHeader, Symbols, Output, Done };
  enum class Step { Again, Wait, Ended, Failed };

  uint64_t Available() const { return m_bitcnt + 8 * uint64_t(m_inEnd - m_in); }
  void Refill() {
    if (m_inEnd - m_in >= 8) {
      uint64_t v;
      std::memcpy(&v, m_in, 8);
      v = __builtin_bswap64(v);
      m_bitbuf |= v >> m_bitcnt;
      m_in += (63 - m_bitcnt) >> 3;
      m_bitcnt |= 56;
      return;
    }
    while (m_bitcnt < 56) {
      if (m_in < m_inEnd) m_bitbuf |= uint64_t(*m_in++) << (56 - m_bitcnt);
      else if (m_ends) m_pad += 8;
      else break;
      m_bitcnt += 8;
    }
  }
  // n <= 32 bits, refilled as needed. A header is read only with more input at hand than any
  // writer's header takes; a made-up one that takes more still finds no bits past the input
  // (it reads as 0 and the header fails as overrun).
  uint32_t Get(unsigned n) {
    if (m_bitcnt < n) {
      Refill();
      if (m_bitcnt < n) {
        m_starved = true;
        return 0;
      }
    }
    uint32_t v = uint32_t(m_bitbuf >> (64 - n));
    m_bitbuf <<= n;
    m_bitcnt -= n;
    return v;
  }
  bool Overran() const { return m_starved || m_bitcnt < m_pad; }

  Step Failed(DecodeStatus s, const char *what) {
    m_error = what;
    m_failStatus = s;
    return Step::Failed;
  }
  Step Damaged(const char *what) { return Failed(DecodeStatus::Damaged, what); }
  Step Overrun() {
    return Damaged(m_starved && !m_ends ? "the bzip2 data is damaged (a block header longer than any writer makes)"
                                        : "the bzip2 data ends early");
  }

  Step Run() {
    switch (m_state) {
    case State::StreamHeader: return StreamHeader();
    case State::BlockHeader: return BlockHeader();
    case State::Symbols: return Symbols();
    case State::Output: return Output();
    case State::Done: return Step::Ended;
    }
    return Step::Ended;
  }

  Step StreamHeader() {
    if (!m_ends && Available() < 32) return Step::Wait;
    uint32_t magic = Get(24), level = Get(8);
    if (Overran()) return Overrun();
    if (magic != 0x425A68 /* "BZh" */ || level < '1' || level > '9') return Damaged("the bzip2 data has no valid header");
    size_t size = size_t(level - '0') * 100000;
    if (size > m_blockMax) {
      // The two link tables are walked at random: in huge pages where the system gives
      // them, the walk misses the address cache far less often.
      m_links.reset(static_cast<uint32_t *>(AllocateLarge(2 * size * sizeof(uint32_t))));
      m_text.reset(new (std::nothrow) uint8_t[size]);
      if (!m_links || !m_text) return Failed(DecodeStatus::NoMemory, "out of memory");
      m_tt = m_links.get();
      m_lf = m_links.get() + size;
    }
    m_blockMax = size;
    m_combined = 0;
    m_state = State::BlockHeader;
    return Step::Again;
  }

  Step BlockHeader() {
    if (!m_ends && Available() < 8 * uint64_t(kDecoderLookahead)) return Step::Wait;
    uint64_t magic = uint64_t(Get(24)) << 24;
    magic |= Get(24);
    if (Overran()) return Overrun();
    if (magic == kEndMagic) {
      uint32_t crc = Get(32);
      if (Overran()) return Overrun();
      if (crc != m_combined) return Damaged("the bzip2 data is damaged (stream CRC)");
      m_state = State::Done;
      return Step::Ended;
    }
    if (magic != kBlockMagic) return Damaged("the bzip2 data is damaged (block header)");
    m_blockCrc = Get(32);
    if (Get(1)) return Failed(DecodeStatus::Damaged, "randomised bzip2 blocks are not supported");
    m_origPtr = Get(24);
    // Which byte values the block uses.
    uint32_t ranges = Get(16);
    m_nInUse = 0;
    for (unsigned r = 0; r < 16; r++) {
      if (!(ranges & (0x8000u >> r))) continue;
      uint32_t bits = Get(16);
      for (unsigned b = 0; b < 16; b++)
        if (bits & (0x8000u >> b)) m_seqToByte[m_nInUse++] = uint8_t(r * 16 + b);
    }
    if (m_nInUse == 0) return Damaged("the bzip2 data is damaged (no symbols)");
    const unsigned alpha = m_nInUse + 2;
    const unsigned groups = Get(3);
    if (groups < 2 || groups > kMaxGroups) return Damaged("the bzip2 data is damaged (table count)");
    const unsigned selectors = Get(15);
    if (selectors == 0) return Damaged("the bzip2 data is damaged (no selectors)");
    uint8_t mtf[kMaxGroups];
    for (unsigned g = 0; g < groups; g++) mtf[g] = uint8_t(g);
    m_nSelectors = 0;
    for (unsigned i = 0; i < selectors; i++) {
      unsigned j = 0;
      while (Get(1)) {
        if (++j >= groups) return Damaged("the bzip2 data is damaged (selector)");
      }
      if (Overran()) return Overrun();
      uint8_t v = mtf[j];
      for (; j > 0; j--) mtf[j] = mtf[j - 1];
      mtf[0] = v;
      if (i < kMaxSelectors) m_selector[m_nSelectors++] = v;
    }
    for (unsigned g = 0; g < groups; g++) {
      uint8_t lens[kMaxAlpha];
      int len = int(Get(5));
      for (unsigned s = 0; s < alpha; s++) {
        while (true) {
          if (len < 1 || len > int(kMaxCodeLen)) return Damaged("the bzip2 data is damaged (code length)");
          if (Overran()) return Overrun();
          if (!Get(1)) break;
          len += Get(1) ? -1 : 1;
        }
        lens[s] = uint8_t(len);
      }
      if (!m_tables[g].Build(lens, alpha)) return Damaged("the bzip2 data is damaged (code table)");
    }
    if (Overran()) return Overrun();
    for (unsigned i = 0; i < 256; i++) m_mtfList[i] = uint8_t(i);
    std::memset(m_counts, 0, sizeof m_counts);
    m_nblock = 0;
    m_selIndex = 0;
    m_groupLeft = 0;
    m_runLen = 0;
    m_runShift = 0;
    m_state = State::Symbols;
    return Step::Again;
  }

  // The next Huffman symbol of the current table (bits known to be there).
  bool NextSymbol(uint32_t &sym) {
    const Table &t = *m_table;
    uint32_t e = t.primary[m_bitbuf >> (64 - kPrimaryBits)];
    if (e) {
      unsigned l = e >> 16;
      m_bitbuf <<= l;
      m_bitcnt -= l;
      sym = e & 0xFFFF;
      return true;
    }
    for (unsigned l = kPrimaryBits + 1; l <= kMaxCodeLen; l++) {
      uint32_t c = uint32_t(m_bitbuf >> (64 - l));
      if (c - t.first[l] < t.count[l]) {
        sym = t.perm[t.offset[l] + c - t.first[l]];
        m_bitbuf <<= l;
        m_bitcnt -= l;
        return true;
      }
    }
    return false;
  }

  // Writes the pending run of the front byte.
  bool FlushRun() {
    if (!m_runLen) return true;
    if (m_runLen > m_blockMax - m_nblock) return false;
    const uint8_t b = m_seqToByte[m_mtfList[0]];
    m_counts[b] += m_runLen;
    uint32_t *tt = m_tt + m_nblock;
    for (uint32_t i = 0; i < m_runLen; i++) tt[i] = b;
    m_nblock += m_runLen;
    m_runLen = 0;
    m_runShift = 0;
    return true;
  }

  Step Symbols() {
    const uint32_t eob = m_nInUse + 1;
    uint32_t *tt = m_tt;
    while (true) {
      if (!m_ends && Available() < kSymbolBits) return Step::Wait;
      Refill();
      if (m_groupLeft == 0) {
        if (m_selIndex >= m_nSelectors) return Damaged("the bzip2 data is damaged (selectors run out)");
        m_table = &m_tables[m_selector[m_selIndex++]];
        m_groupLeft = kGroupSize;
      }
      m_groupLeft--;
      uint32_t sym;
      if (!NextSymbol(sym)) return Damaged("the bzip2 data is damaged (bad code)");
      if (Overran()) return Overrun();
      if (sym <= 1) { // RUNA, RUNB: the run length in bijective base 2
        if (m_runShift > 20) return Damaged("the bzip2 data is damaged (run too long)");
        m_runLen += (sym + 1) << m_runShift;
        m_runShift++;
        continue;
      }
      if (!FlushRun()) return Damaged("the bzip2 data is damaged (block too long)");
      if (sym == eob) break;
      if (sym > eob) return Damaged("the bzip2 data is damaged (bad symbol)");
      if (m_nblock >= m_blockMax) return Damaged("the bzip2 data is damaged (block too long)");
      // Move to front: the index is sym - 1.
      const uint32_t idx = sym - 1;
      const uint8_t v = m_mtfList[idx];
      if (idx < 16) {
        for (uint32_t k = idx; k > 0; k--) m_mtfList[k] = m_mtfList[k - 1];
      } else {
        std::memmove(m_mtfList + 1, m_mtfList, idx);
      }
      m_mtfList[0] = v;
      const uint8_t b = m_seqToByte[v];
      m_counts[b]++;
      tt[m_nblock++] = b;
    }
    if (m_origPtr >= m_nblock) return Damaged("the bzip2 data is damaged (origin pointer)");
    // The inverse Burrows-Wheeler transform. tt[j] gets the row that follows row j in the
    // text (high bits) beside its own last byte; lf[i] the row that precedes row i beside
    // row i's last byte. The text is then walked from both ends at once, forward through
    // tt from its start and backward through lf from its end: two independent chains of
    // loads, which the memory system serves side by side.
    uint32_t cum[256], sum = 0;
    for (unsigned i = 0; i < 256; i++) {
      cum[i] = sum;
      sum += m_counts[i];
    }
    uint32_t *lf = m_lf;
    for (uint32_t i = 0; i < m_nblock; i++) {
      const uint32_t b = tt[i] & 0xFF, j = cum[b]++;
      tt[j] |= i << 8;
      lf[i] = (j << 8) | b;
    }
    const uint32_t n = m_nblock, h = n - n / 2;
    uint8_t *text = m_text.get();
    uint32_t f = tt[m_origPtr] >> 8, r = m_origPtr;
    for (uint32_t m = 0; m < n - h; m++) {
      const uint32_t x = tt[f], y = lf[r];
      text[m] = uint8_t(x);
      text[n - 1 - m] = uint8_t(y);
      f = x >> 8;
      r = y >> 8;
    }
    if (h > n - h) text[h - 1] = uint8_t(tt[f]);
    m_textPos = 0;
    m_last = -1;
    m_runCount = 0;
    m_repeatLeft = 0;
    m_crc = 0xFFFFFFFFu;
    m_state = State::Output;
    return Step::Again;
  }

  // Undoes the run-length step over the block's text into the caller's buffer.
  Step Output() {
    const uint8_t *text = m_text.get();
    uint8_t *o = m_out;
    uint8_t *const end = m_outEnd;
    uint32_t crc = m_crc, pos = m_textPos, repeat = m_repeatLeft;
    const uint32_t n = m_nblock;
    int last = m_last;
    unsigned run = m_runCount;
    while (o < end) {
      if (repeat) {
        const uint8_t b = uint8_t(last);
        *o++ = b;
        crc = (crc << 8) ^ kCrc.t[(crc >> 24) ^ b];
        repeat--;
        continue;
      }
      if (pos == n) break;
      const uint8_t b = text[pos++];
      if (run == 4) { // four equal bytes, then how many more
        repeat = b;
        run = 0;
        continue;
      }
      if (int(b) == last) {
        run++;
      } else {
        run = 1;
        last = b;
      }
      *o++ = b;
      crc = (crc << 8) ^ kCrc.t[(crc >> 24) ^ b];
    }
    m_out = o;
    m_crc = crc;
    m_textPos = pos;
    m_repeatLeft = repeat;
    m_last = last;
    m_runCount = run;
    if (pos < n || repeat) return Step::Wait; // the caller's buffer is full
    if (~crc != m_blockCrc) return Damaged("the bzip2 data is damaged (block CRC)");
    m_combined = ((m_combined << 1) | (m_combined >> 31)) ^ m_blockCrc;
    m_state = State::BlockHeader;
    return Step::Again;
  }

  State m_state = State::StreamHeader;
  DecodeStatus m_failStatus = DecodeStatus::Damaged;
  const uint8_t *m_in = nullptr, *m_inEnd = nullptr;
  uint8_t *m_out = nullptr, *m_outEnd = nullptr;
  bool m_ends = false;
  uint64_t m_bitbuf = 0;
  unsigned m_bitcnt = 0, m_pad = 0;
  bool m_starved = false;  // a header asked for bits past the input it was given

  LargeBuffer<uint32_t> m_links;
  uint32_t *m_tt = nullptr, *m_lf = nullptr;
  std::unique_ptr<uint8_t[]> m_text; // the block's text before the run-length step
  uint32_t m_blockMax = 0;
  uint32_t m_combined = 0, m_blockCrc = 0, m_origPtr = 0;
  unsigned m_nInUse = 0, m_nSelectors = 0, m_selIndex = 0, m_groupLeft = 0;
  uint8_t m_seqToByte[256];
  uint8_t m_selector[kMaxSelectors];
  uint8_t m_mtfList[256];
  uint32_t m_counts[256];
  Table m_tables[kMaxGroups];
  const Table *m_table = nullptr;
  uint32_t m_nblock = 0, m_runLen = 0;
  unsigned m_runShift = 0;

  uint32_t m_textPos = 0, m_repeatLeft = 0, m_crc = 0;
  int m_last = -1;
  unsigned m_runCount = 0;
};

} // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder(const DecoderParams &) {
  return std::unique_ptr<Decoder>(new (std::nothrow) Bzip2Decoder());
}

} // namespace dz
