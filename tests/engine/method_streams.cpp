/*
 * Builds byte strings for archive members in the non-deflate formats, plus the raw deflate and AES
 * shapes that tests need. Library-backed builders size the output buffer up front, encode in one
 * call and trim to the length produced, while the Zstandard frames with chosen headers are
 * assembled byte by byte. Deflate64 data travels as tokens: a greedy matcher yields literals and
 * matches, and one bit writer turns them into fixed-code blocks. For AES, encryption fills a
 * payload whose parts are then joined in stored order. Nothing is kept between calls, and even the
 * salt is repeatable, so equal input gives equal bytes.
 */
#include "tests/engine/method_streams.h"

#include <bzlib.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace mt {

namespace {

// The encoder always works with a 1 MiB dictionary. A nonzero dictionary argument alters only the
// size recorded in the properties, so a stream can claim far more than it uses.
std::string Lzma(const std::string &data, bool endMarker, uint32_t dictionary) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  opt.dict_size = 1u << 20;
  // Raw LZMA1 encoding finishes with an end marker. The EXT variant with ext_flags 0 writes none,
  // so a decoder must learn the size elsewhere.
  lzma_filter filters[2] = {{endMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &opt},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  opt.ext_flags = 0;
  opt.ext_size_low = opt.ext_size_high = 0;
  uint8_t props[5];
  if (lzma_properties_encode(filters, props) != LZMA_OK) throw std::runtime_error("lzma props");
  // Bytes 1 to 4 hold the dictionary size, low byte first: 0x04000000 becomes 00 00 00 04. Byte 0
  // holds the literal and position settings and must stay as encoded.
  if (dictionary) {
    props[1] = uint8_t(dictionary);
    props[2] = uint8_t(dictionary >> 8);
    props[3] = uint8_t(dictionary >> 16);
    props[4] = uint8_t(dictionary >> 24);
  }
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  s.next_in = reinterpret_cast<const uint8_t *>(data.data());
  s.avail_in = data.size();
  s.next_out = reinterpret_cast<uint8_t *>(out.data());
  s.avail_out = out.size();
  lzma_ret r = lzma_code(&s, LZMA_FINISH);
  if (r != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  // Version 16.2 of the LZMA SDK, then the properties' size.
  std::string head("\x10\x02\x05\x00", 4);
  return head + std::string(reinterpret_cast<char *>(props), 5) + out;
}

std::string ZlibRaw(const std::string &data, int level, int strategy) {
  z_stream z{};
  // Negative window bits select raw deflate, without zlib's header and checksum, over a 32 KiB
  // window.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Packs bits into bytes from the lowest bit up. Put(1, 1) followed by Put(1, 2) gives the bits 1,
// 1, 0 and so the byte 0x03.
class BitWriter {
 public:
  void Put(uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; i++) {
      // A byte is added only when a bit needs it, so output ending on a byte boundary gets no
      // empty byte after it.
      if (bit_ == 0) out.push_back('\0');
      if ((v >> i) & 1) out.back() = char(uint8_t(out.back()) | (1u << bit_));
      bit_ = (bit_ + 1) & 7;
    }
  }
  // A Huffman code: its bits go most significant first.
  void Code(uint32_t code, unsigned len) {
    // Sent one bit at a time because Put alone would reverse the code: Code(0x30, 8) yields the
    // byte 0x0C.
    for (unsigned i = len; i-- > 0;) Put((code >> i) & 1, 1);
  }
  std::string out;

 private:
  // Next free bit in the last byte of out; 0 means that a new byte must be started.
  unsigned bit_ = 0;
};

// Maps a literal or length symbol to its fixed code. Symbol 97 becomes 0x91 in 8 bits, 256 becomes
// seven zero bits, and 285 becomes 0xC5 in 8 bits.
void FixedLitLen(BitWriter &w, unsigned s) {
  if (s < 144) w.Code(0x30 + s, 8);
  else if (s < 256) w.Code(0x190 + (s - 144), 9);
  else if (s < 280) w.Code(s - 256, 7);
  else w.Code(0xC0 + (s - 280), 8);
}

// Entry c belongs to length code 257 + c; code 285 is handled apart in PutBlock.
const uint16_t kLenBase[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,
                               27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
const uint8_t kLenExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// The last two entries are Deflate64's additions: 49153 plus 14 extra bits reaches 65536.
const uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
const uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

}  // namespace

std::string Bzip2(const std::string &data) {
  // Passed in as the buffer's capacity and set by the call to the compressed size.
  unsigned len = unsigned(data.size() + data.size() / 100 + 700);
  std::string out(len, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char *>(data.data()), unsigned(data.size()), 9, 0, 0) !=
      BZ_OK)
    throw std::runtime_error("bzip2");
  out.resize(len);
  return out;
}

std::string LzmaEndMarker(const std::string &data) { return Lzma(data, true, 0); }
std::string LzmaSized(const std::string &data) { return Lzma(data, false, 0); }
std::string LzmaWithDictionary(const std::string &data, uint32_t dictionary) { return Lzma(data, true, dictionary); }

std::string Zstd(const std::string &data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

std::string ZstdWindowLog(const std::string &data, int windowLog) {
  // Made by hand so that no compressor shrinks the window to the data: magic number,
  // frame header descriptor 0 (no content size, not single-segment), the window
  // descriptor (exponent windowLog - 10, mantissa 0), then one raw last block.
  std::string f("\x28\xB5\x2F\xFD\x00", 5);
  // The exponent sits in the top five bits, so windowLog 27 gives 17 << 3 = 0x88. The smallest
  // windowLog that can be expressed is 10.
  f.push_back(char((windowLog - 10) << 3));
  // Bit 0 marks the last block, bits 1 and 2 are the type (0 is raw), and the size starts at bit
  // 3. Five bytes of data give 41, or 0x29.
  uint32_t block = 1u | uint32_t(data.size() << 3);
  f.push_back(char(block & 0xFF));
  f.push_back(char((block >> 8) & 0xFF));
  f.push_back(char((block >> 16) & 0xFF));
  return f + data;
}

namespace {
void PutLe(std::string &s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) s.push_back(char((v >> (8 * i)) & 0xFF));
}
}  // namespace

std::string ZstdDeclaring(const std::string &data, uint32_t declared, int windowLog) {
  if (data.size() > (128u << 10)) throw std::runtime_error("one raw block holds at most 128 KiB");
  // Frame header descriptor 0x80: a 4-byte content size, not single-segment, so a window
  // descriptor follows.
  std::string f("\x28\xB5\x2F\xFD\x80", 5);
  f.push_back(char((windowLog - 10) << 3));
  PutLe(f, declared, 4);
  PutLe(f, 1u | uint32_t(data.size() << 3), 3);  // last block, raw
  return f + data;
}

// The frame decodes to no output. A payload of "abc" is preceded by 50 2A 4D 18 and 03 00 00 00.
std::string ZstdSkippable(const std::string &payload) {
  std::string f;
  PutLe(f, 0x184D2A50u, 4);
  PutLe(f, uint32_t(payload.size()), 4);
  return f + payload;
}

std::string HuffmanOnly(const std::string &data) { return ZlibRaw(data, 6, Z_HUFFMAN_ONLY); }
std::string StoredBlocks(const std::string &data) { return ZlibRaw(data, 0, Z_DEFAULT_STRATEGY); }

std::string Expand(const std::vector<Token> &tokens) {
  std::string out;
  for (const Token &t : tokens) {
    if (t.length == 0) {
      out.push_back(char(t.literal));
    } else {
      // A match's distance must lie between 1 and the bytes produced so far, or this start falls
      // outside the output.
      size_t from = out.size() - t.distance;
      // Copied byte by byte because a match may read what it has just written: "a" followed by
      // length 5, distance 1 gives "aaaaaa".
      for (uint32_t i = 0; i < t.length; i++) out.push_back(out[from + i]);
    }
  }
  return out;
}

namespace {
void PutBlock(BitWriter &w, const std::vector<Token> &tokens, bool final) {
  w.Put(final ? 1 : 0, 1);
  w.Put(1, 2);  // fixed codes
  for (const Token &t : tokens) {
    if (t.length == 0) {
      FixedLitLen(w, t.literal);
      continue;
    }
    // Lengths from 3 to 258 use the usual codes (227 + 31 = 258 through code 284); any
    // other length, and length 3 when asked through distance 1 of a run, code 285.
    if (t.length > 258 || (t.length == 3 && t.distance == 1)) {
      // The 16 extra bits hold length - 3, so this form reaches 65538.
      FixedLitLen(w, 285);
      w.Put(t.length - 3, 16);
    } else {
      // Finds the largest base not above the length, which must be at least 3 for the search to
      // stop. Length 100 picks base 99, code 279, with extra value 1 in 4 bits.
      int c = 27;
      while (kLenBase[c] > t.length) c--;
      FixedLitLen(w, 257 + c);
      w.Put(t.length - kLenBase[c], kLenExtra[c]);
    }
    // Same search for distances from 1 to 65536: 100 picks code 13, base 97, with extra value 3 in
    // 5 bits.
    int d = 31;
    while (kDistBase[d] > t.distance) d--;
    w.Code(d, 5);
    w.Put(t.distance - kDistBase[d], kDistExtra[d]);
  }
  // Symbol 256 ends the block.
  FixedLitLen(w, 256);
}
}  // namespace

// The unused bits of the last byte are zero. A following block has to start at the very next bit,
// so results cannot in general be joined as strings.
std::string FixedBlock(const std::vector<Token> &tokens, bool final) {
  BitWriter w;
  PutBlock(w, tokens, final);
  return w.out;
}

// Remembers one earlier position per hash, the latest at which a token started; positions inside a
// match are not recorded. "aaaaaa" becomes a literal and a match of length 5 at distance 1.
std::string Deflate64Fixed(const std::string &data) {
  std::vector<Token> tokens;
  std::vector<int64_t> head(1 << 16, -1);
  size_t i = 0;
  auto hash = [&](size_t p) {
    return (uint32_t(uint8_t(data[p])) * 506832829u ^ uint32_t(uint8_t(data[p + 1])) << 8 ^ uint8_t(data[p + 2])) &
           0xFFFF;
  };
  while (i < data.size()) {
    uint32_t best = 0, dist = 0;
    // The hash reads three bytes, so the last two positions can only become literals.
    if (i + 3 <= data.size()) {
      uint32_t h = hash(i);
      int64_t cand = head[h];
      head[h] = int64_t(i);
      if (cand >= 0 && i - size_t(cand) <= 65536) {
        // The match may run past i into its own output, but never past the end of the data.
        // Comparing real bytes also makes hash collisions harmless.
        size_t max = std::min<size_t>(65538, data.size() - i);
        size_t n = 0;
        while (n < max && data[size_t(cand) + n] == data[i + n]) n++;
        if (n >= 3) {
          best = uint32_t(n);
          dist = uint32_t(i - size_t(cand));
        }
      }
    }
    if (best) {
      tokens.push_back({0, best, dist});
      i += best;
    } else {
      tokens.push_back({uint8_t(data[i]), 0, 0});
      i++;
    }
  }
  BitWriter w;
  const size_t perBlock = 5000;
  // Empty data still passes once and gives an empty final block. 12000 tokens make blocks of 5000,
  // 5000 and 2000, all through one writer so that each starts at the bit where the previous one
  // stopped.
  for (size_t b = 0; b == 0 || b < tokens.size(); b += perBlock) {
    std::vector<Token> part(tokens.begin() + ptrdiff_t(std::min(b, tokens.size())),
                            tokens.begin() + ptrdiff_t(std::min(b + perBlock, tokens.size())));
    PutBlock(w, part, b + perBlock >= tokens.size());
  }
  return w.out;
}

// Strength must be 1, 2 or 3. The derived bytes are the encryption key, then an equally long HMAC
// key, then the two verifier bytes; at strength 3 that is 32 + 32 + 2, filling the 66-byte array.
AesPayload AesEncrypt(const std::string &plain, const std::string &password, unsigned strength) {
  AesPayload p;
  size_t keyLen = 8 + 8 * strength;  // 16, 24, 32
  p.salt.resize(keyLen / 2);
  // Seeded from strength and length only, so a payload is the same on every run.
  std::mt19937 rng(strength * 77 + uint32_t(plain.size()));
  for (uint8_t &b : p.salt) b = uint8_t(rng());
  uint8_t derived[66];
  PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), p.salt.data(), int(p.salt.size()), 1000, EVP_sha1(),
                    int(2 * keyLen + 2), derived);
  std::memcpy(p.verifier, derived + 2 * keyLen, 2);
  const EVP_CIPHER *aes = keyLen == 16 ? EVP_aes_128_ecb() : keyLen == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, aes, nullptr, derived, nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  p.data = plain;
  uint8_t counter[16] = {};
  for (size_t at = 0; at < p.data.size(); at += 16) {
    // The counter is little-endian and raised before use, so the first block uses 1 and the 256th
    // carries into the second byte. OpenSSL's own CTR mode counts big-endian and would give a
    // different key stream.
    for (int i = 0; i < 16 && ++counter[i] == 0; i++) {
    }
    uint8_t ks[16];
    int n = 0;
    EVP_EncryptUpdate(c, ks, &n, counter, 16);
    for (size_t i = 0; i < 16 && at + i < p.data.size(); i++) p.data[at + i] = char(p.data[at + i] ^ ks[i]);
  }
  EVP_CIPHER_CTX_free(c);
  uint8_t mac[20];
  unsigned macLen = 0;
  // Computed over the encrypted bytes, so it must follow the loop. Only the first 10 of its 20
  // bytes are kept.
  HMAC(EVP_sha1(), derived + keyLen, int(keyLen), reinterpret_cast<const uint8_t *>(p.data.data()), p.data.size(),
       mac, &macLen);
  std::memcpy(p.code, mac, 10);
  return p;
}

std::string AesStored(const AesPayload &p) {
  std::string s(reinterpret_cast<const char *>(p.salt.data()), p.salt.size());
  s.append(reinterpret_cast<const char *>(p.verifier), 2);
  s += p.data;
  s.append(reinterpret_cast<const char *>(p.code), 10);
  return s;
}

std::string AesExtra(uint16_t vendorVersion, unsigned strength, uint16_t method) {
  std::string e;
  auto put16 = [&](uint16_t v) {
    e.push_back(char(v & 0xFF));
    e.push_back(char(v >> 8));
  };
  put16(0x9901);
  // Size of what follows: version 2, "AE" 2, strength 1, method 2. The whole field takes 11 bytes.
  put16(7);
  put16(vendorVersion);
  e += "AE";
  e.push_back(char(strength));
  put16(method);
  return e;
}

}  // namespace mt
