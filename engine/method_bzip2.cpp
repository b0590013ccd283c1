/* Method 12: a bzip2 stream, decoded here (libbz2's decoder reads Huffman codes a bit at a
 * time and is markedly slower than this one).
 *
 * The stream: "BZh" and the block size level '1' to '9' (100,000 to 900,000 bytes), then
 * blocks, each starting with the 48-bit number 0x314159265359, and the end, 0x177245385090
 * with the CRC of all blocks. A block holds its CRC, the randomised bit (never written by
 * any current tool; refused), the BWT origin, which byte values occur, 2 to 6 Huffman
 * tables, which table codes each group of 50 symbols, and the symbols: move-to-front
 * indexes with runs of the front byte in bijective base 2 (RUNA, RUNB). Decoding undoes
 * move-to-front, then the Burrows-Wheeler transform, then the run-length step that turns
 * four equal bytes and a count into 4 + count bytes. Bits are read most significant first.
 *
 * Steps are never split across calls: the stream header, a block header (needs at most
 * kDecoderLookahead bytes), one symbol, one output byte. Memory is fixed by the level in
 * the stream header (at most 8.1 MB for a 900,000-byte block: two link tables and the
 * text), whatever else the data says. */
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
constexpr unsigned kMaxSelectors = 18002; /* 900,000 / 50 + 2: what a block can use */
constexpr unsigned kPrimaryBits = 10;
constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;
constexpr unsigned kSymbolBits = 64; /* one symbol needs at most 20; refill granularity */

/* The bzip2 CRC: CRC-32 with the polynomial 0x04C11DB7, most significant bit first. */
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

/* One Huffman table: codes of up to kPrimaryBits bits straight from the primary table
 * (entry: symbol | length << 16; 0 for a longer code's prefix or an unused code), longer
 * ones by their canonical ranges. */
struct Table {
  uint32_t primary[1u << kPrimaryBits];
  uint32_t first[kMaxCodeLen + 2];  /* first code of each length */
  uint32_t count[kMaxCodeLen + 2];  /* codes of each length */
  uint32_t offset[kMaxCodeLen + 2]; /* index in perm of each length's first symbol */
  uint16_t perm[kMaxAlpha];         /* symbols by length, then value */

  bool Build(const uint8_t *lens, unsigned alpha) {
    std::memset(count, 0, sizeof count);
    for (unsigned s = 0; s < alpha; s++) count[lens[s]]++;
    /* Over-subscribed codes cannot be decoded unambiguously. */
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
    in_ = in;
    inEnd_ = in + inLen;
    ends_ = inputEnds;
    out_ = out;
    outEnd_ = out + outLen;
    DecodeStatus st = DecodeStatus::Ok;
    while (true) {
      Step r = Run();
      if (r == Step::Failed) {
        st = failStatus_;
        break;
      }
      if (r == Step::Ended) {
        st = DecodeStatus::End;
        break;
      }
      if (r == Step::Wait) break;
    }
    bitbuf_ &= bitcnt_ ? ~uint64_t(0) << (64 - bitcnt_) : 0;
    used = size_t(in_ - in);
    made = size_t(out_ - out);
    return st;
  }

private:
  enum class State { StreamHeader, BlockHeader, Symbols, Output, Done };
  enum class Step { Again, Wait, Ended, Failed };

  uint64_t Available() const { return bitcnt_ + 8 * uint64_t(inEnd_ - in_); }
  void Refill() {
    if (inEnd_ - in_ >= 8) {
      uint64_t v;
      std::memcpy(&v, in_, 8);
      v = __builtin_bswap64(v);
      bitbuf_ |= v >> bitcnt_;
      in_ += (63 - bitcnt_) >> 3;
      bitcnt_ |= 56;
      return;
    }
    while (bitcnt_ < 56) {
      if (in_ < inEnd_) bitbuf_ |= uint64_t(*in_++) << (56 - bitcnt_);
      else if (ends_) pad_ += 8;
      else break;
      bitcnt_ += 8;
    }
  }
  /* n <= 32 bits, refilled as needed. */
  uint32_t Get(unsigned n) {
    if (bitcnt_ < n) Refill();
    uint32_t v = uint32_t(bitbuf_ >> (64 - n));
    bitbuf_ <<= n;
    bitcnt_ -= n;
    return v;
  }
  bool Overran() const { return bitcnt_ < pad_; }

  Step Failed(DecodeStatus s, const char *what) {
    error_ = what;
    failStatus_ = s;
    return Step::Failed;
  }
  Step Damaged(const char *what) { return Failed(DecodeStatus::Damaged, what); }

  Step Run() {
    switch (state_) {
    case State::StreamHeader: return StreamHeader();
    case State::BlockHeader: return BlockHeader();
    case State::Symbols: return Symbols();
    case State::Output: return Output();
    case State::Done: return Step::Ended;
    }
    return Step::Ended;
  }

  Step StreamHeader() {
    if (!ends_ && Available() < 32) return Step::Wait;
    uint32_t magic = Get(24), level = Get(8);
    if (Overran()) return Damaged("the bzip2 data ends early");
    if (magic != 0x425A68 /* "BZh" */ || level < '1' || level > '9') return Damaged("the bzip2 data has no valid header");
    size_t size = size_t(level - '0') * 100000;
    if (size > blockMax_) {
      /* The two link tables are walked at random: in huge pages where the system gives
       * them, the walk misses the address cache far less often. */
      links_.reset(static_cast<uint32_t *>(AllocateLarge(2 * size * sizeof(uint32_t))));
      text_.reset(new (std::nothrow) uint8_t[size]);
      if (!links_ || !text_) return Failed(DecodeStatus::NoMemory, "out of memory");
      tt_ = links_.get();
      lf_ = links_.get() + size;
    }
    blockMax_ = size;
    combined_ = 0;
    state_ = State::BlockHeader;
    return Step::Again;
  }

  Step BlockHeader() {
    if (!ends_ && Available() < 8 * uint64_t(kDecoderLookahead)) return Step::Wait;
    uint64_t magic = uint64_t(Get(24)) << 24;
    magic |= Get(24);
    if (Overran()) return Damaged("the bzip2 data ends early");
    if (magic == kEndMagic) {
      uint32_t crc = Get(32);
      if (Overran()) return Damaged("the bzip2 data ends early");
      if (crc != combined_) return Damaged("the bzip2 data is damaged (stream CRC)");
      state_ = State::Done;
      return Step::Ended;
    }
    if (magic != kBlockMagic) return Damaged("the bzip2 data is damaged (block header)");
    blockCrc_ = Get(32);
    if (Get(1)) return Failed(DecodeStatus::Damaged, "randomised bzip2 blocks are not supported");
    origPtr_ = Get(24);
    /* Which byte values the block uses. */
    uint32_t ranges = Get(16);
    nInUse_ = 0;
    for (unsigned r = 0; r < 16; r++) {
      if (!(ranges & (0x8000u >> r))) continue;
      uint32_t bits = Get(16);
      for (unsigned b = 0; b < 16; b++)
        if (bits & (0x8000u >> b)) seqToByte_[nInUse_++] = uint8_t(r * 16 + b);
    }
    if (nInUse_ == 0) return Damaged("the bzip2 data is damaged (no symbols)");
    const unsigned alpha = nInUse_ + 2;
    const unsigned groups = Get(3);
    if (groups < 2 || groups > kMaxGroups) return Damaged("the bzip2 data is damaged (table count)");
    const unsigned selectors = Get(15);
    if (selectors == 0) return Damaged("the bzip2 data is damaged (no selectors)");
    uint8_t mtf[kMaxGroups];
    for (unsigned g = 0; g < groups; g++) mtf[g] = uint8_t(g);
    nSelectors_ = 0;
    for (unsigned i = 0; i < selectors; i++) {
      unsigned j = 0;
      while (Get(1)) {
        if (++j >= groups) return Damaged("the bzip2 data is damaged (selector)");
      }
      if (Overran()) return Damaged("the bzip2 data ends early");
      uint8_t v = mtf[j];
      for (; j > 0; j--) mtf[j] = mtf[j - 1];
      mtf[0] = v;
      if (i < kMaxSelectors) selector_[nSelectors_++] = v;
    }
    for (unsigned g = 0; g < groups; g++) {
      uint8_t lens[kMaxAlpha];
      int len = int(Get(5));
      for (unsigned s = 0; s < alpha; s++) {
        while (true) {
          if (len < 1 || len > int(kMaxCodeLen)) return Damaged("the bzip2 data is damaged (code length)");
          if (Overran()) return Damaged("the bzip2 data ends early");
          if (!Get(1)) break;
          len += Get(1) ? -1 : 1;
        }
        lens[s] = uint8_t(len);
      }
      if (!tables_[g].Build(lens, alpha)) return Damaged("the bzip2 data is damaged (code table)");
    }
    if (Overran()) return Damaged("the bzip2 data ends early");
    for (unsigned i = 0; i < 256; i++) mtfList_[i] = uint8_t(i);
    std::memset(counts_, 0, sizeof counts_);
    nblock_ = 0;
    selIndex_ = 0;
    groupLeft_ = 0;
    runLen_ = 0;
    runShift_ = 0;
    state_ = State::Symbols;
    return Step::Again;
  }

  /* The next Huffman symbol of the current table (bits known to be there). */
  bool NextSymbol(uint32_t &sym) {
    const Table &t = *table_;
    uint32_t e = t.primary[bitbuf_ >> (64 - kPrimaryBits)];
    if (e) {
      unsigned l = e >> 16;
      bitbuf_ <<= l;
      bitcnt_ -= l;
      sym = e & 0xFFFF;
      return true;
    }
    for (unsigned l = kPrimaryBits + 1; l <= kMaxCodeLen; l++) {
      uint32_t c = uint32_t(bitbuf_ >> (64 - l));
      if (c - t.first[l] < t.count[l]) {
        sym = t.perm[t.offset[l] + c - t.first[l]];
        bitbuf_ <<= l;
        bitcnt_ -= l;
        return true;
      }
    }
    return false;
  }

  /* Writes the pending run of the front byte. */
  bool FlushRun() {
    if (!runLen_) return true;
    if (runLen_ > blockMax_ - nblock_) return false;
    const uint8_t b = seqToByte_[mtfList_[0]];
    counts_[b] += runLen_;
    uint32_t *tt = tt_ + nblock_;
    for (uint32_t i = 0; i < runLen_; i++) tt[i] = b;
    nblock_ += runLen_;
    runLen_ = 0;
    runShift_ = 0;
    return true;
  }

  Step Symbols() {
    const uint32_t eob = nInUse_ + 1;
    uint32_t *tt = tt_;
    while (true) {
      if (!ends_ && Available() < kSymbolBits) return Step::Wait;
      Refill();
      if (groupLeft_ == 0) {
        if (selIndex_ >= nSelectors_) return Damaged("the bzip2 data is damaged (selectors run out)");
        table_ = &tables_[selector_[selIndex_++]];
        groupLeft_ = kGroupSize;
      }
      groupLeft_--;
      uint32_t sym;
      if (!NextSymbol(sym)) return Damaged("the bzip2 data is damaged (bad code)");
      if (Overran()) return Damaged("the bzip2 data ends early");
      if (sym <= 1) { /* RUNA, RUNB: the run length in bijective base 2 */
        if (runShift_ > 20) return Damaged("the bzip2 data is damaged (run too long)");
        runLen_ += (sym + 1) << runShift_;
        runShift_++;
        continue;
      }
      if (!FlushRun()) return Damaged("the bzip2 data is damaged (block too long)");
      if (sym == eob) break;
      if (sym > eob) return Damaged("the bzip2 data is damaged (bad symbol)");
      if (nblock_ >= blockMax_) return Damaged("the bzip2 data is damaged (block too long)");
      /* Move to front: the index is sym - 1. */
      const uint32_t idx = sym - 1;
      const uint8_t v = mtfList_[idx];
      if (idx < 16) {
        for (uint32_t k = idx; k > 0; k--) mtfList_[k] = mtfList_[k - 1];
      } else {
        std::memmove(mtfList_ + 1, mtfList_, idx);
      }
      mtfList_[0] = v;
      const uint8_t b = seqToByte_[v];
      counts_[b]++;
      tt[nblock_++] = b;
    }
    if (origPtr_ >= nblock_) return Damaged("the bzip2 data is damaged (origin pointer)");
    /* The inverse Burrows-Wheeler transform. tt[j] gets the row that follows row j in the
     * text (high bits) beside its own last byte; lf[i] the row that precedes row i beside
     * row i's last byte. The text is then walked from both ends at once, forward through
     * tt from its start and backward through lf from its end: two independent chains of
     * loads, which the memory system serves side by side. */
    uint32_t cum[256], sum = 0;
    for (unsigned i = 0; i < 256; i++) {
      cum[i] = sum;
      sum += counts_[i];
    }
    uint32_t *lf = lf_;
    for (uint32_t i = 0; i < nblock_; i++) {
      const uint32_t b = tt[i] & 0xFF, j = cum[b]++;
      tt[j] |= i << 8;
      lf[i] = (j << 8) | b;
    }
    const uint32_t n = nblock_, h = n - n / 2;
    uint8_t *text = text_.get();
    uint32_t f = tt[origPtr_] >> 8, r = origPtr_;
    for (uint32_t m = 0; m < n - h; m++) {
      const uint32_t x = tt[f], y = lf[r];
      text[m] = uint8_t(x);
      text[n - 1 - m] = uint8_t(y);
      f = x >> 8;
      r = y >> 8;
    }
    if (h > n - h) text[h - 1] = uint8_t(tt[f]);
    textPos_ = 0;
    last_ = -1;
    runCount_ = 0;
    repeatLeft_ = 0;
    crc_ = 0xFFFFFFFFu;
    state_ = State::Output;
    return Step::Again;
  }

  /* Undoes the run-length step over the block's text into the caller's buffer. */
  Step Output() {
    const uint8_t *text = text_.get();
    uint8_t *o = out_;
    uint8_t *const end = outEnd_;
    uint32_t crc = crc_, pos = textPos_, repeat = repeatLeft_;
    const uint32_t n = nblock_;
    int last = last_;
    unsigned run = runCount_;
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
      if (run == 4) { /* four equal bytes, then how many more */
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
    out_ = o;
    crc_ = crc;
    textPos_ = pos;
    repeatLeft_ = repeat;
    last_ = last;
    runCount_ = run;
    if (pos < n || repeat) return Step::Wait; /* the caller's buffer is full */
    if (~crc != blockCrc_) return Damaged("the bzip2 data is damaged (block CRC)");
    combined_ = ((combined_ << 1) | (combined_ >> 31)) ^ blockCrc_;
    state_ = State::BlockHeader;
    return Step::Again;
  }

  State state_ = State::StreamHeader;
  DecodeStatus failStatus_ = DecodeStatus::Damaged;
  const uint8_t *in_ = nullptr, *inEnd_ = nullptr;
  uint8_t *out_ = nullptr, *outEnd_ = nullptr;
  bool ends_ = false;
  uint64_t bitbuf_ = 0;
  unsigned bitcnt_ = 0, pad_ = 0;

  LargeBuffer<uint32_t> links_;
  uint32_t *tt_ = nullptr, *lf_ = nullptr;
  std::unique_ptr<uint8_t[]> text_; /* the block's text before the run-length step */
  uint32_t blockMax_ = 0;
  uint32_t combined_ = 0, blockCrc_ = 0, origPtr_ = 0;
  unsigned nInUse_ = 0, nSelectors_ = 0, selIndex_ = 0, groupLeft_ = 0;
  uint8_t seqToByte_[256];
  uint8_t selector_[kMaxSelectors];
  uint8_t mtfList_[256];
  uint32_t counts_[256];
  Table tables_[kMaxGroups];
  const Table *table_ = nullptr;
  uint32_t nblock_ = 0, runLen_ = 0;
  unsigned runShift_ = 0;

  uint32_t textPos_ = 0, repeatLeft_ = 0, crc_ = 0;
  int last_ = -1;
  unsigned runCount_ = 0;
};

} // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder(const DecoderParams &) {
  return std::unique_ptr<Decoder>(new (std::nothrow) Bzip2Decoder());
}

} // namespace dz
