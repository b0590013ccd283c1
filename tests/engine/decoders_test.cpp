// The streaming decoders on their own: every method's stream decoded whole and in pieces
// of one byte in and a few bytes out, cut short, with wrong recorded sizes and with
// dictionaries or windows beyond the limit.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/decoder.h"
#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/winzip_aes.h"
#include "tests/engine/method_streams.h"

namespace {

using dz::DecodeStatus;
using dz::RunResult;

class MemIo final : public dz::DecodeIo {
 public:
  explicit MemIo(const std::string &in) : in_(in) {}
  bool Read(uint8_t *buf, size_t n) override {
    if (n > in_.size() - pos_) return false;
    std::memcpy(buf, in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  int Emit(const uint8_t *data, size_t n) override {
    out.append(reinterpret_cast<const char *>(data), n);
    return DZ_OK;
  }
  std::string out;

 private:
  const std::string &in_;
  size_t pos_ = 0;
};

struct Decoded {
  RunResult result;
  std::string out;
  std::string what;
};

Decoded RunWhole(uint16_t method, const std::string &comp, uint64_t size, uint16_t flags = 0) {
  dz::DecoderParams p;
  p.size = size;
  p.flags = flags;
  auto d = dz::MakeDecoder(method, p);
  EXPECT_NE(d, nullptr);
  MemIo io(comp);
  int emitCode = 0;
  Decoded r;
  r.result = dz::RunDecoder(*d, io, comp.size(), size, emitCode, r.what);
  r.out = io.out;
  return r;
}

// Drives a decoder by hand: inStep new input bytes whenever it stalls, at most outStep
// output bytes a call. False when it fails or stops making progress.
bool RunInPieces(uint16_t method, const std::string &comp, uint64_t size, size_t inStep, size_t outStep,
                 std::string &out, uint16_t flags = 0) {
  dz::DecoderParams p;
  p.size = size;
  p.flags = flags;
  auto d = dz::MakeDecoder(method, p);
  if (!d) return false;
  std::string pending;
  size_t next = 0;
  std::vector<uint8_t> buf(outStep);
  for (int guard = 0; guard < 50000000; guard++) {
    bool ends = next == comp.size();
    size_t used = 0, made = 0;
    DecodeStatus st = d->Decode(reinterpret_cast<const uint8_t *>(pending.data()), pending.size(), ends, buf.data(),
                                buf.size(), used, made);
    pending.erase(0, used);
    out.append(reinterpret_cast<const char *>(buf.data()), made);
    if (st == DecodeStatus::End) return true;
    if (st != DecodeStatus::Ok) return false;
    if (used == 0 && made == 0) {
      if (ends) return false;
      size_t n = std::min(inStep, comp.size() - next);
      pending.append(comp, next, n);
      next += n;
    }
  }
  return false;
}

std::string Text(size_t n) {
  static const char *words[] = {"archive ", "folder ", "member ", "deflate ", "window ", "shell ", "zip "};
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n) s += words[rng() % 7];
  s.resize(n);
  return s;
}

std::string Random(size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char &c : s) c = char(rng());
  return s;
}

struct Sample {
  const char *name;
  std::string data;
};

std::vector<Sample> Samples() {
  return {{"empty", ""},
          {"one byte", "x"},
          {"text", Text(100000)},
          {"long text", Text(3u << 20)},
          {"random", Random(300000)},
          {"zeros", std::string(2u << 20, '\0')}};
}

struct MethodCase {
  const char *name;
  uint16_t method;
  std::string (*compress)(const std::string &);
  uint16_t flags = 0;
};

class EveryMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(EveryMethod, DecodesWholeAndInPieces) {
  const MethodCase &m = GetParam();
  for (const Sample &s : Samples()) {
    SCOPED_TRACE(s.name);
    std::string comp = m.compress(s.data);
    Decoded r = RunWhole(m.method, comp, s.data.size(), m.flags);
    EXPECT_EQ(r.result, RunResult::Ok) << r.what;
    EXPECT_TRUE(r.out == s.data);
    if (s.data.size() <= 100000) {
      std::string out;
      EXPECT_TRUE(RunInPieces(m.method, comp, s.data.size(), 1, 7, out, m.flags));
      EXPECT_TRUE(out == s.data);
    }
  }
}

TEST_P(EveryMethod, CutShortIsDamagedNeverLonger) {
  const MethodCase &m = GetParam();
  std::string data = Text(200000);
  std::string comp = m.compress(data);
  for (size_t keep : {size_t(0), size_t(3), comp.size() / 2, comp.size() - 1}) {
    SCOPED_TRACE(keep);
    Decoded r = RunWhole(m.method, comp.substr(0, keep), data.size(), m.flags);
    EXPECT_NE(r.result, RunResult::Ok);
    EXPECT_LE(r.out.size(), data.size());
    EXPECT_TRUE(data.compare(0, r.out.size(), r.out) == 0);
  }
}

TEST_P(EveryMethod, WrongRecordedSizeIsCaught) {
  const MethodCase &m = GetParam();
  std::string data = Text(1u << 20);
  std::string comp = m.compress(data);
  // A size recorded too small stops the output right after it: a bomb goes no further.
  Decoded small = RunWhole(m.method, comp, 1000, m.flags);
  EXPECT_NE(small.result, RunResult::Ok);
  EXPECT_LE(small.out.size(), 1000u);
  Decoded large = RunWhole(m.method, comp, data.size() + 1, m.flags);
  EXPECT_NE(large.result, RunResult::Ok);
}

TEST_P(EveryMethod, FlippedBytesNeverCrash) {
  const MethodCase &m = GetParam();
  std::string data = Text(50000);
  std::string comp = m.compress(data);
  std::mt19937 rng(3);
  for (int i = 0; i < 200; i++) {
    std::string bad = comp;
    for (int k = 0; k < 3; k++) bad[rng() % bad.size()] ^= char(1u << (rng() % 8));
    Decoded r = RunWhole(m.method, bad, data.size(), m.flags);
    EXPECT_LE(r.out.size(), data.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Decoders, EveryMethod,
                         ::testing::Values(MethodCase{"bzip2", dz::kMethodBzip2, mt::Bzip2},
                                           MethodCase{"lzma", dz::kMethodLzma, mt::LzmaEndMarker, 2},
                                           MethodCase{"lzma_sized", dz::kMethodLzma, mt::LzmaSized},
                                           MethodCase{"zstd", dz::kMethodZstd, mt::Zstd},
                                           MethodCase{"deflate64_huffman", dz::kMethodDeflate64, mt::HuffmanOnly},
                                           MethodCase{"deflate64_stored", dz::kMethodDeflate64, mt::StoredBlocks},
                                           MethodCase{"deflate64_fixed", dz::kMethodDeflate64, mt::Deflate64Fixed}),
                         [](const auto &info) { return std::string(info.param.name); });

// Length code 285 with its 16 extra bits, distance codes 30 and 31, and the farthest
// distance, 65,536.
TEST(Deflate64, LongLengthsAndFarDistances) {
  std::string history = Random(70000, 9);
  std::vector<mt::Token> tokens;
  for (char c : history) tokens.push_back({uint8_t(c), 0, 0});
  tokens.push_back({0, 65538, 65536});
  tokens.push_back({0, 1000, 40000});  // code 30
  tokens.push_back({0, 5, 50000});     // code 31
  tokens.push_back({0, 258, 1});       // 258 needs code 284 here, not 285
  tokens.push_back({0, 3, 1});         // code 285 with extra 0
  std::string expected = mt::Expand(tokens);
  std::string comp = mt::FixedBlock(tokens, true);
  Decoded r = RunWhole(dz::kMethodDeflate64, comp, expected.size());
  EXPECT_EQ(r.result, RunResult::Ok) << r.what;
  EXPECT_TRUE(r.out == expected);
  std::string pieces;
  EXPECT_TRUE(RunInPieces(dz::kMethodDeflate64, comp, expected.size(), 5, 3000, pieces));
  EXPECT_TRUE(pieces == expected);
}

TEST(Deflate64, DistanceBeforeTheStartIsDamaged) {
  std::vector<mt::Token> tokens = {{'a', 0, 0}, {'b', 0, 0}, {0, 10, 3}};
  Decoded r = RunWhole(dz::kMethodDeflate64, mt::FixedBlock(tokens, true), 12);
  EXPECT_EQ(r.result, RunResult::Damaged);
  EXPECT_NE(r.what.find("distance"), std::string::npos);
}

TEST(Deflate64, BlockTypeThreeAndBadStoredLengthAreDamaged) {
  Decoded r = RunWhole(dz::kMethodDeflate64, std::string("\x07\x00\x00\x00", 4), 1);
  EXPECT_EQ(r.result, RunResult::Damaged);
  // Stored block whose length and its complement disagree.
  Decoded s = RunWhole(dz::kMethodDeflate64, std::string("\x01\x05\x00\x00\x00xxxxx", 10), 5);
  EXPECT_EQ(s.result, RunResult::Damaged);
}

TEST(Deflate64, AHighlyCompressedBombStopsAtTheRecordedSize) {
  // 100 matches of 65,538 bytes: 6.5 MB out of a few hundred bytes in.
  std::vector<mt::Token> tokens = {{'z', 0, 0}};
  for (int i = 0; i < 100; i++) tokens.push_back({0, 65538, 1});
  std::string comp = mt::FixedBlock(tokens, true);
  Decoded r = RunWhole(dz::kMethodDeflate64, comp, 4096);
  EXPECT_EQ(r.result, RunResult::Larger);
  EXPECT_LE(r.out.size(), 4096u);
}

TEST(Lzma, DictionaryLargerThanTheMemberIsCutDown) {
  // 1.5 GiB dictionary claimed; a small member needs no more than its own size.
  std::string data = Text(5000);
  std::string comp = mt::LzmaWithDictionary(data, 1536u << 20);
  Decoded r = RunWhole(dz::kMethodLzma, comp, data.size(), 2);
  EXPECT_EQ(r.result, RunResult::Ok) << r.what;
  EXPECT_TRUE(r.out == data);
}

TEST(Lzma, DictionaryBeyondTheLimitIsRefused) {
  std::string comp = mt::LzmaWithDictionary("abc", 1536u << 20);
  Decoded r = RunWhole(dz::kMethodLzma, comp, 1u << 30, 2);  // the recorded size lets it be large
  EXPECT_EQ(r.result, RunResult::TooLarge);
}

TEST(Lzma, BadHeaderIsDamaged) {
  std::string comp = mt::LzmaEndMarker("hello");
  comp[2] = 6;  // properties size
  EXPECT_EQ(RunWhole(dz::kMethodLzma, comp, 5, 2).result, RunResult::Damaged);
  EXPECT_EQ(RunWhole(dz::kMethodLzma, comp.substr(0, 6), 5, 2).result, RunResult::Damaged);
}

TEST(Zstd, WindowBeyondTheLimitIsRefused) {
  std::string comp = mt::ZstdWindowLog(Text(1000), 30);
  Decoded r = RunWhole(dz::kMethodZstd, comp, 1000);
  EXPECT_EQ(r.result, RunResult::TooLarge);
  EXPECT_TRUE(r.out.empty());
}

TEST(Zstd, FramesThatFollowEachOtherAreOneMember) {
  std::string a = Text(3000), b = Random(2000);
  std::string comp = mt::Zstd(a) + mt::Zstd(b);
  Decoded r = RunWhole(dz::kMethodZstd, comp, a.size() + b.size());
  EXPECT_EQ(r.result, RunResult::Ok) << r.what;
  EXPECT_TRUE(r.out == a + b);
  // Bytes after the last frame that are no frame are damaged data.
  EXPECT_NE(RunWhole(dz::kMethodZstd, comp + "junk", a.size() + b.size()).result, RunResult::Ok);
}

// Zstandard decoded whole in memory (in a buffer of its own and in place) against the
// streaming decoder on the same bytes: it takes exactly the data whose frames record their
// sizes, gives the same bytes, and turns away everything else, which the streaming decoder
// then refuses or decodes as before.
struct InMemoryCase {
  const char *name;
  std::string comp;
  uint64_t size;
  bool whole;           // decoded in memory
  RunResult streamed;   // what streaming the same bytes gives
};

TEST(Zstd, InMemoryAgreesWithStreaming) {
  const std::string a = Text(300000), b = Random(2000), c = Text(900);
  const std::string fa = mt::Zstd(a), fb = mt::Zstd(b);
  const std::vector<InMemoryCase> cases = {
      {"one_frame", fa, a.size(), true, RunResult::Ok},
      {"several_frames", fa + fb + mt::Zstd(""), a.size() + b.size(), true, RunResult::Ok},
      {"skippable_frames", mt::ZstdSkippable("meta") + fa + mt::ZstdSkippable("") + fb, a.size() + b.size(), true,
       RunResult::Ok},
      {"only_a_skippable_frame", mt::ZstdSkippable("meta"), 0, true, RunResult::Ok},
      {"raw_block_declaring_its_size", mt::ZstdDeclaring(c, uint32_t(c.size())), c.size(), true, RunResult::Ok},
      {"no_content_size", mt::ZstdWindowLog(c, 20), c.size(), false, RunResult::Ok},
      {"one_of_two_without_content_size", fa + mt::ZstdWindowLog(c, 20), a.size() + c.size(), false, RunResult::Ok},
      {"declares_more_than_it_holds", mt::ZstdDeclaring(c, uint32_t(c.size() + 5)), c.size() + 5, false,
       RunResult::Damaged},
      {"declares_less_than_it_holds", mt::ZstdDeclaring(c, uint32_t(c.size() - 5)), c.size() - 5, false,
       RunResult::Damaged},
      {"recorded_size_smaller", fa, a.size() - 1, false, RunResult::Larger},
      {"recorded_size_larger", fa, a.size() + 1, false, RunResult::Smaller},
      {"cut_short", fa.substr(0, fa.size() / 2), a.size(), false, RunResult::Damaged},
      {"cut_inside_the_header", fa.substr(0, 3), a.size(), false, RunResult::Damaged},
      // Left to the streaming decoder, which takes a frame this small in one pass, needing
      // no window (one without its content size is refused: WindowBeyondTheLimitIsRefused).
      {"window_beyond_the_limit", mt::ZstdDeclaring(c, uint32_t(c.size()), 30), c.size(), false, RunResult::Ok},
      {"junk_after_the_frames", fa + "junk", a.size(), false, RunResult::Damaged},
      {"empty", "", 0, false, RunResult::Damaged},
  };
  for (const InMemoryCase &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint8_t> out(size_t(k.size) + 1);
    const bool whole = dz::DecodeZstdInMemory(reinterpret_cast<const uint8_t *>(k.comp.data()), k.comp.size(),
                                              out.data(), k.size);
    EXPECT_EQ(whole, k.whole);
    Decoded r = RunWhole(dz::kMethodZstd, k.comp, k.size);
    EXPECT_EQ(r.result, k.streamed) << r.what;
    if (whole) {
      EXPECT_TRUE(std::string(out.begin(), out.begin() + ptrdiff_t(k.size)) == r.out);
    }
    // In place: the compressed bytes at the end of the output's buffer.
    std::vector<uint8_t> buf(std::max<size_t>(size_t(k.size + dz::ZstdInPlaceRoom(k.size)), k.comp.size()));
    std::memcpy(buf.data() + buf.size() - k.comp.size(), k.comp.data(), k.comp.size());
    const dz::InPlaceResult inPlace = dz::DecodeZstdInPlace(buf.data(), buf.size(), k.comp.size(), k.size);
    EXPECT_EQ(inPlace == dz::InPlaceResult::Decoded, k.whole);
    if (inPlace == dz::InPlaceResult::Decoded) {
      EXPECT_TRUE(std::string(buf.begin(), buf.begin() + ptrdiff_t(k.size)) == r.out);
    }
    if (inPlace == dz::InPlaceResult::Declined) {
      EXPECT_TRUE(std::string(buf.end() - ptrdiff_t(k.comp.size()), buf.end()) == k.comp);
    }
  }
  // Too little room between output and input is declined before anything is written.
  std::vector<uint8_t> tight(a.size() + 16);
  std::memcpy(tight.data() + tight.size() - fa.size(), fa.data(), fa.size());
  EXPECT_EQ(dz::DecodeZstdInPlace(tight.data(), tight.size(), fa.size(), a.size()), dz::InPlaceResult::Declined);
  EXPECT_TRUE(std::string(tight.end() - ptrdiff_t(fa.size()), tight.end()) == fa);
}

TEST(Decoders, UnknownMethodHasNoDecoder) {
  EXPECT_EQ(dz::MakeDecoder(98, {}), nullptr);
  EXPECT_EQ(dz::MakeDecoder(dz::kMethodDeflated, {}), nullptr);
}

// ---- WinZip AES ----

TEST(WinZipAes, RoundTripEveryStrength) {
  std::string plain = Random(10000, 4);
  for (unsigned strength : {1u, 2u, 3u}) {
    SCOPED_TRACE(strength);
    mt::AesPayload p = mt::AesEncrypt(plain, "secret", strength);
    ASSERT_EQ(p.salt.size(), dz::AesSaltSize(strength));
    dz::WinZipAes aes;
    ASSERT_TRUE(aes.Start("secret", 6, strength, p.salt.data(), p.verifier));
    aes.Authenticate(reinterpret_cast<const uint8_t *>(p.data.data()), p.data.size());
    EXPECT_TRUE(aes.CodeMatches(p.code));
    std::string out = p.data;
    // Decrypted in uneven pieces, the counter carries on across them.
    size_t at = 0;
    for (size_t step : {size_t(1), size_t(15), size_t(17), size_t(4096), size_t(9999)}) {
      size_t n = std::min(step, out.size() - at);
      aes.Decrypt(reinterpret_cast<uint8_t *>(&out[at]), n);
      at += n;
    }
    EXPECT_EQ(at, out.size());
    EXPECT_TRUE(out == plain);
  }
}

TEST(WinZipAes, WrongPasswordFailsTheVerifier) {
  mt::AesPayload p = mt::AesEncrypt("data", "secret", 3);
  dz::WinZipAes aes;
  EXPECT_FALSE(aes.Start("Secret", 6, 3, p.salt.data(), p.verifier));
  EXPECT_TRUE(aes.Ok());  // the library worked: the password is what is wrong
}

TEST(WinZipAes, ChangedDataFailsTheCode) {
  mt::AesPayload p = mt::AesEncrypt(Random(500), "secret", 1);
  p.data[250] ^= 1;
  dz::WinZipAes aes;
  ASSERT_TRUE(aes.Start("secret", 6, 1, p.salt.data(), p.verifier));
  aes.Authenticate(reinterpret_cast<const uint8_t *>(p.data.data()), p.data.size());
  EXPECT_FALSE(aes.CodeMatches(p.code));
}

TEST(WinZipAes, BadStrengthIsRefused) {
  uint8_t salt[16] = {}, verifier[2] = {};
  dz::WinZipAes aes;
  EXPECT_FALSE(aes.Start("pw", 2, 4, salt, verifier));
  EXPECT_FALSE(aes.Ok());
  EXPECT_EQ(dz::AesSaltSize(0), 0u);
}

}  // namespace
