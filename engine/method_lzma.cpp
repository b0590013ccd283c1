// Method 14: LZMA, decoded here (liblzma's decoder copies every match through memcpy and
// keeps a resumable state per bit; this one decodes whole symbols, with the range coder in
// registers, and is faster on the same members).
//
// The member's data starts with a four-byte header of its own (version major and minor,
// then the properties' size, 2 bytes) and the five bytes of LZMA properties (lc/lp/pb and
// the dictionary size). The stream ends with an end marker when flag bit 1 says there is
// one, else after the recorded uncompressed size; an end marker right at the recorded size
// is accepted either way.
//
// The dictionary never needs to be larger than the member: a match cannot reach further
// back than the data decoded so far. So it is cut down to the recorded size, and what is
// still larger than the decoders' memory limit is refused. One symbol (a literal or a
// match) is decoded at a time, and only with kSymbolInput bytes of input at hand, or with
// the input's last bytes copied into a padded buffer; a match longer than the room left
// for output is finished on the next call.
#include <cstring>
#include <memory>
#include <new>

#include "engine/budget.h"
#include "engine/decoder.h"
#include "engine/largebuffer.h"
#include "engine/format.h"

namespace dz {

namespace {

constexpr size_t kZipLzmaHeader = 4;
constexpr size_t kLzmaProps = 5;
constexpr uint32_t kMinDictionary = 4096;
constexpr uint16_t kFlagLzmaEndMarker = 0x0002; // general-purpose flag bit 1
constexpr size_t kSymbolInput = 64;             // a symbol takes at most about 50 bytes
constexpr size_t kCopySlack = 16;

constexpr unsigned kNumStates = 12;
constexpr unsigned kPosStatesMax = 16;
constexpr unsigned kLenLowBits = 3, kLenMidBits = 3, kLenHighBits = 8;
constexpr unsigned kEndPosModelIndex = 14, kNumFullDistances = 128, kAlignBits = 4;
constexpr unsigned kMatchMinLen = 2;
constexpr uint32_t kTopValue = 1u << 24;
constexpr unsigned kProbInit = 1024;

struct LenProbs {
  uint16_t choice, choice2;
  uint16_t low[kPosStatesMax][1 << kLenLowBits];
  uint16_t mid[kPosStatesMax][1 << kLenMidBits];
  uint16_t high[1 << kLenHighBits];
};

struct Probs {
  uint16_t isMatch[kNumStates][kPosStatesMax];
  uint16_t isRep[kNumStates], isRepG0[kNumStates], isRepG1[kNumStates], isRepG2[kNumStates];
  uint16_t isRep0Long[kNumStates][kPosStatesMax];
  uint16_t posSlot[4][64];
  uint16_t specPos[1 + kNumFullDistances - kEndPosModelIndex];
  uint16_t align[1 << kAlignBits];
  LenProbs len, repLen;
};

class LzmaDecoder final : public Decoder {
public:
  explicit LzmaDecoder(const DecoderParams &p) : m_size(p.size), m_endMarker((p.flags & kFlagLzmaEndMarker) != 0) {}

  DecodeStatus Decode(const uint8_t *in, size_t inLen, bool inputEnds, uint8_t *out, size_t outLen, size_t &used,
                      size_t &made) override {
    used = made = 0;
    if (!m_started) {
      if (inLen < kZipLzmaHeader + kLzmaProps + 5) {
        if (inputEnds) return Fail(DecodeStatus::Damaged, "the LZMA header is cut short");
        return DecodeStatus::Ok;
      }
      DecodeStatus st = Start(in);
      if (st != DecodeStatus::Ok) return st;
      used = kZipLzmaHeader + kLzmaProps + 5;
      m_started = true;
    }
    DecodeStatus st = DecodeStatus::Ok;
    while (made < outLen) {
      // Output decoded but not yet handed on (the dictionary filled the last buffer).
      if (m_flushed < m_dictPos) {
        size_t n = std::min(m_dictPos - m_flushed, outLen - made);
        std::memcpy(out + made, m_dict.get() + m_flushed, n);
        m_flushed += n;
        made += n;
        continue;
      }
      if (m_ended) {
        st = DecodeStatus::End;
        break;
      }
      if (m_dictPos == m_dictSize) m_dictPos = m_flushed = 0;
      size_t limit = m_dictPos + std::min(outLen - made, m_dictSize - m_dictPos);
      size_t avail = inLen - used;
      const uint8_t *src = in + used;
      uint8_t padded[2 * kSymbolInput];
      bool usePad = false;
      if (avail < kSymbolInput && !m_remainLen) {
        if (!inputEnds) break; // a symbol may need more than is here
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, src, avail);
        src = padded;
        usePad = true;
      }
      const uint8_t *p = src;
      // Without padding, stop while kSymbolInput bytes are left; with it, after one symbol;
      // with too little input and a match to finish, only that.
      const bool symbols = usePad || avail >= kSymbolInput;
      const uint8_t *stopAt = usePad ? src : symbols ? src + (avail - kSymbolInput) : src;
      st = Run(p, stopAt, symbols, limit);
      size_t took = size_t(p - src);
      if (usePad && took > avail) return Fail(DecodeStatus::Damaged, "the LZMA data ends early");
      used += took;
      if (st != DecodeStatus::Ok) {
        if (st == DecodeStatus::End) {
          m_ended = true;
          st = DecodeStatus::Ok;
          continue; // hand on what is left first
        }
        break;
      }
      if (m_flushed == m_dictPos && took == 0) break; // no progress possible with what is here
    }
    return st;
  }

private:
  DecodeStatus Start(const uint8_t *in) {
    if (Get16(in + 2) != kLzmaProps) return Fail(DecodeStatus::Damaged, "the LZMA header is not valid");
    const uint8_t *props = in + kZipLzmaHeader;
    unsigned d = props[0];
    if (d >= 9 * 5 * 5) return Fail(DecodeStatus::Damaged, "the LZMA properties are not valid");
    m_lc = d % 9;
    d /= 9;
    m_lp = d % 5;
    m_pb = d / 5;
    uint64_t dict = Get32(props + 1);
    uint64_t needed = m_size < kMinDictionary ? kMinDictionary : m_size;
    if (dict > needed) dict = needed;
    if (dict < kMinDictionary) dict = kMinDictionary;
    if (dict > kDecoderMemoryLimit)
      return Fail(DecodeStatus::TooLarge, "its LZMA dictionary needs more memory than allowed");
    // Matches are copied eight bytes at a time and may write up to seven bytes past their
    // end: into unused room when the whole member fits, else into the oldest history, which
    // is why a buffer that wraps is kept kCopySlack bytes larger than any distance.
    m_maxDistance = size_t(dict);
    m_dictSize = dict >= m_size ? size_t(dict) : size_t(dict) + kCopySlack;
    // Matches reach back anywhere in the dictionary: in huge pages where the system gives
    // them, those reads miss the address cache far less often.
    m_dictTicket.Cover(m_dictSize);
    m_dict.reset(static_cast<uint8_t *>(AllocateLarge(m_dictSize + kCopySlack)));
    m_literals.reset(new (std::nothrow) uint16_t[size_t(0x300) << (m_lc + m_lp)]);
    m_probs.reset(new (std::nothrow) Probs);
    if (!m_dict || !m_literals || !m_probs) return Fail(DecodeStatus::NoMemory, "out of memory");
    uint16_t *all = reinterpret_cast<uint16_t *>(m_probs.get());
    for (size_t i = 0; i < sizeof(Probs) / sizeof(uint16_t); i++) all[i] = kProbInit;
    for (size_t i = 0; i < (size_t(0x300) << (m_lc + m_lp)); i++) m_literals[i] = kProbInit;
    // The range coder: a zero byte, then the first code.
    const uint8_t *rc = in + kZipLzmaHeader + kLzmaProps;
    if (rc[0] != 0) return Fail(DecodeStatus::Damaged, "the LZMA data is damaged");
    m_code = uint32_t(rc[1]) << 24 | uint32_t(rc[2]) << 16 | uint32_t(rc[3]) << 8 | rc[4];
    m_range = 0xFFFFFFFFu;
    if (m_code == m_range) return Fail(DecodeStatus::Damaged, "the LZMA data is damaged");
    if (m_size == 0 && !m_endMarker && EndAtSize(m_code) == DecodeStatus::End) m_ended = true;
    return DecodeStatus::Ok;
  }

  // The end of a stream without a marker, at the recorded size. A writer flushes its range
  // coder there, which leaves the code at 0. Otherwise the stream goes on: with an end
  // marker that the flags do not tell of (accepted), or with more data than the recorded
  // size, which is damage (a recorded size made smaller, say, which nothing else tells when
  // no CRC-32 is stored, as with WinZip AES's AE-2). The next symbol decides: decoding goes
  // on as for a stream with a marker, and output past the recorded size fails the member.
  DecodeStatus EndAtSize(uint32_t code) {
    if (code == 0) return DecodeStatus::End;
    m_endMarker = true;
    return DecodeStatus::Ok;
  }

  // Decodes symbols into the dictionary up to limit, while the input pointer is at or
  // before stopAt (then one symbol more, which kSymbolInput bytes always cover). End:
  // the stream's end (marker or size); Damaged with a message.
  DecodeStatus Run(const uint8_t *&inp, const uint8_t *stopAt, bool symbols, size_t limit) {
    uint8_t *const dict = m_dict.get();
    const size_t dictSize = m_dictSize, maxDistance = m_maxDistance;
    size_t pos = m_dictPos;
    uint32_t range = m_range, code = m_code;
    const uint8_t *p = inp;
    uint32_t rep0 = m_rep0, rep1 = m_rep1, rep2 = m_rep2, rep3 = m_rep3;
    unsigned state = m_state;
    uint64_t total = m_total;
    Probs &pr = *m_probs;
    uint16_t *const lits = m_literals.get();
    const unsigned lc = m_lc, lpMask = (1u << m_lp) - 1, pbMask = (1u << m_pb) - 1;
    // Without an end marker the stream stops at the recorded size; with one, only the
    // marker stops it (the caller stops the output past the recorded size).
    bool endMarker = m_endMarker;
    uint64_t stopAtTotal = endMarker ? UINT64_MAX : m_size;
    DecodeStatus result = DecodeStatus::Ok;

#define LZ_NORMALIZE                                                                                                    \
  if (range < kTopValue) {                                                                                            \
    range <<= 8;                                                                                                      \
    code = (code << 8) | *p++;                                                                                        \
  }
#define LZ_BIT(prob, bit)                                                                                               \
  do {                                                                                                                \
    uint32_t m_bound = (range >> 11) * (prob);                                                                         \
    if (code < m_bound) {                                                                                              \
      range = m_bound;                                                                                                 \
      (prob) = uint16_t((prob) + ((2048 - (prob)) >> 5));                                                             \
      bit = 0;                                                                                                        \
    } else {                                                                                                          \
      range -= m_bound;                                                                                                \
      code -= m_bound;                                                                                                 \
      (prob) = uint16_t((prob) - ((prob) >> 5));                                                                      \
      bit = 1;                                                                                                        \
    }                                                                                                                 \
    LZ_NORMALIZE                                                                                                      \
  } while (0)

#define LZ_TREE(probs, bits, out)                                                                                       \
  do {                                                                                                                \
    uint16_t *m_tp = (probs);                                                                                          \
    unsigned m_m = 1, m_b;                                                                                              \
    for (unsigned m_i = 0; m_i < (bits); m_i++) {                                                                        \
      LZ_BIT(m_tp[m_m], m_b);                                                                                            \
      m_m = (m_m << 1) | m_b;                                                                                            \
    }                                                                                                                 \
    (out) = m_m - (1u << (bits));                                                                                      \
  } while (0)
#define LZ_REVERSE(probs, bits, out)                                                                                    \
  do {                                                                                                                \
    uint16_t *m_tp = (probs);                                                                                          \
    unsigned m_m = 1, m_s = 0, m_b;                                                                                      \
    for (unsigned m_i = 0; m_i < (bits); m_i++) {                                                                        \
      LZ_BIT(m_tp[m_m], m_b);                                                                                            \
      m_m = (m_m << 1) | m_b;                                                                                            \
      m_s |= m_b << m_i;                                                                                                 \
    }                                                                                                                 \
    (out) = m_s;                                                                                                       \
  } while (0)
#define LZ_LENGTH(lp, posState, out)                                                                                    \
  do {                                                                                                                \
    unsigned m_c;                                                                                                      \
    LZ_BIT((lp).choice, m_c);                                                                                          \
    if (!m_c) {                                                                                                        \
      LZ_TREE((lp).low[posState], kLenLowBits, out);                                                                  \
    } else {                                                                                                          \
      LZ_BIT((lp).choice2, m_c);                                                                                       \
      if (!m_c) {                                                                                                      \
        LZ_TREE((lp).mid[posState], kLenMidBits, out);                                                                \
        (out) += 8;                                                                                                   \
      } else {                                                                                                        \
        LZ_TREE((lp).high, kLenHighBits, out);                                                                        \
        (out) += 16;                                                                                                  \
      }                                                                                                               \
    }                                                                                                                 \
  } while (0)
#define LZ_AT(distance) dict[pos > size_t(distance) ? pos - size_t(distance) - 1 : pos + dictSize - size_t(distance) - 1]

    // The rest of a match the last call had no room for.
    unsigned remain = m_remainLen;
    while (remain && pos < limit) {
      dict[pos] = LZ_AT(rep0);
      pos++;
      total++;
      remain--;
    }

    while (symbols && !remain && pos < limit && p <= stopAt) {
      if (__builtin_expect(total >= stopAtTotal, 0)) {
        result = EndAtSize(code);
        if (result != DecodeStatus::Ok) break;
        endMarker = true;  // only an end marker may follow
        stopAtTotal = UINT64_MAX;
        continue;
      }
      const unsigned posState = unsigned(total) & pbMask;
      unsigned bit;
      LZ_BIT(pr.isMatch[state][posState], bit);
      if (!bit) { // a literal
        const unsigned prev = total ? LZ_AT(0) : 0;
        uint16_t *probs = lits + 0x300 * (((unsigned(total) & lpMask) << lc) + (prev >> (8 - lc)));
        unsigned sym = 1;
        if (state >= 7) {
          // After a match the byte at rep0 steers the bits while they agree with it: its
          // bit picks the table at 0x100 or 0x200; from the first disagreement on, the
          // plain table. `agree` is 0x100 while they agree and 0 after, so the table is
          // chosen without a branch.
          unsigned match = LZ_AT(rep0);
          unsigned agree = 0x100;
          do {
            match <<= 1;
            const unsigned mbit = match & agree;
            LZ_BIT(probs[agree + mbit + sym], bit);
            sym = (sym << 1) | bit;
            agree = bit ? mbit : agree ^ mbit;
          } while (sym < 0x100);
        } else {
          do {
            LZ_BIT(probs[sym], bit);
            sym = (sym << 1) | bit;
          } while (sym < 0x100);
        }
        dict[pos++] = uint8_t(sym);
        total++;
        state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
        continue;
      }
      unsigned len;
      LZ_BIT(pr.isRep[state], bit);
      if (bit) { // one of the last four distances
        if (total == 0) {
          result = Fail(DecodeStatus::Damaged, "the LZMA data is damaged");
          break;
        }
        LZ_BIT(pr.isRepG0[state], bit);
        if (!bit) {
          LZ_BIT(pr.isRep0Long[state][posState], bit);
          if (!bit) { // one byte at rep0
            state = state < 7 ? 9 : 11;
            dict[pos] = LZ_AT(rep0);
            pos++;
            total++;
            continue;
          }
        } else {
          uint32_t dist;
          LZ_BIT(pr.isRepG1[state], bit);
          if (!bit) {
            dist = rep1;
          } else {
            LZ_BIT(pr.isRepG2[state], bit);
            if (!bit) {
              dist = rep2;
            } else {
              dist = rep3;
              rep3 = rep2;
            }
            rep2 = rep1;
          }
          rep1 = rep0;
          rep0 = dist;
        }
        LZ_LENGTH(pr.repLen, posState, len);
        state = state < 7 ? 8 : 11;
      } else { // a new distance
        rep3 = rep2;
        rep2 = rep1;
        rep1 = rep0;
        LZ_LENGTH(pr.len, posState, len);
        state = state < 7 ? 7 : 10;
        unsigned slot;
        LZ_TREE(pr.posSlot[len < 4 ? len : 3], 6, slot);
        uint32_t dist;
        if (slot < 4) {
          dist = slot;
        } else {
          const unsigned direct = (slot >> 1) - 1;
          dist = (2 | (slot & 1)) << direct;
          if (slot < kEndPosModelIndex) {
            unsigned extra;
            LZ_REVERSE(pr.specPos + dist - slot, direct, extra);
            dist += extra;
          } else {
            uint32_t bits = 0;
            for (unsigned i = direct - kAlignBits; i > 0; i--) {
              range >>= 1;
              code -= range;
              const uint32_t t = 0 - (code >> 31); // all ones when the subtraction went below 0
              code += range & t;
              bits = (bits << 1) + (t + 1);
              LZ_NORMALIZE
            }
            dist += bits << kAlignBits;
            unsigned extra;
            LZ_REVERSE(pr.align, kAlignBits, extra);
            dist += extra;
          }
        }
        rep0 = dist;
        if (rep0 == 0xFFFFFFFFu) { // the end marker
          if (total != m_size && m_size != UINT64_MAX) {
            result = Fail(DecodeStatus::Damaged, "the LZMA data ends before its recorded size");
          } else {
            result = DecodeStatus::End;
          }
          break;
        }
      }
      if (__builtin_expect(rep0 >= total || rep0 >= maxDistance, 0)) {
        result = Fail(DecodeStatus::Damaged, "the LZMA data is damaged (distance too far back)");
        break;
      }
      len += kMatchMinLen;
      // Never past the recorded size: a stream without a marker ends there.
      if (!endMarker && uint64_t(len) > stopAtTotal - total) {
        result = Fail(DecodeStatus::Damaged, "the LZMA data is larger than its recorded size");
        break;
      }
      size_t n = std::min<size_t>(len, limit - pos);
      remain = unsigned(len - n);
      total += n;
      size_t back = size_t(rep0) + 1;
      if (pos >= back && back >= 8) {
        uint8_t *d = dict + pos;
        const uint8_t *from = d - back;
        uint8_t *const end = d + n;
        do {
          uint64_t v;
          std::memcpy(&v, from, 8);
          std::memcpy(d, &v, 8);
          from += 8;
          d += 8;
        } while (d < end);
        pos += n;
      } else {
        for (size_t i = 0; i < n; i++, pos++) dict[pos] = LZ_AT(rep0);
      }
    }
#undef LZ_BIT
#undef LZ_NORMALIZE
#undef LZ_TREE
#undef LZ_REVERSE
#undef LZ_LENGTH
#undef LZ_AT
    // The stream also ends where the recorded size is reached and no marker follows.
    if (result == DecodeStatus::Ok && !endMarker && total >= m_size && !remain) result = EndAtSize(code);
    m_remainLen = remain;
    inp = p;
    m_dictPos = pos;
    m_range = range;
    m_code = code;
    m_rep0 = rep0;
    m_rep1 = rep1;
    m_rep2 = rep2;
    m_rep3 = rep3;
    m_state = state;
    m_total = total;
    return result;
  }

  uint64_t m_size;
  bool m_endMarker;
  bool m_started = false, m_ended = false;
  unsigned m_lc = 0, m_lp = 0, m_pb = 0;
  CDictionaryTicket m_dictTicket;  // declared before the dictionary: given back after it is freed
  LargeBuffer<uint8_t> m_dict;
  std::unique_ptr<uint16_t[]> m_literals;
  std::unique_ptr<Probs> m_probs;
  size_t m_dictSize = 0, m_maxDistance = 0, m_dictPos = 0, m_flushed = 0;
  uint32_t m_range = 0, m_code = 0;
  uint32_t m_rep0 = 0, m_rep1 = 0, m_rep2 = 0, m_rep3 = 0;
  unsigned m_state = 0, m_remainLen = 0;
  uint64_t m_total = 0;
};

} // namespace

std::unique_ptr<Decoder> MakeLzmaDecoder(const DecoderParams &params) {
  return std::unique_ptr<Decoder>(new (std::nothrow) LzmaDecoder(params));
}

} // namespace dz
