// Members in every method the engine reads besides stored and deflate, and WinZip AES
// members, through dunzip: listing, extraction, testing, wrong passwords, changed data,
// wrong sizes and members whose method stays unsupported.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/dynazip.h"
#include "engine/format.h"
#include "engine/methods.h"
#include "tests/engine/method_streams.h"
#include "zipbuilder.h"

namespace {

// Appends words picked by a generator seeded with the given seed, so the same n and seed give the
// same text on each run. About one word in fifty is followed by a random byte, which keeps the
// data from being plain ASCII. With n = 0 the loop never runs and the result is empty.
std::string Content(size_t n, unsigned seed) {
  static const char *words[] = {"north ", "south ", "east ", "west ", "archive ", "\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 6];
    if (rng() % 50 == 0) s.push_back(char(rng()));
  }
  // The loop can overshoot: with n - 1 characters present, "archive " (8) and one random byte end
  // at n + 8. Cutting here makes the length exactly n, which the size checks rely on.
  s.resize(n);
  return s;
}

// Takes the low byte of one generator output per character. Such bytes hardly compress, so a
// member built from them keeps a large compressed size, unlike one built from Content.
std::string Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char &ch : s) ch = char(rng());
  return s;
}

// Encodes data into stored for the four methods that have a stream builder here. For other
// methods, such as 0, 8 or 98, stored stays unset, and Aes below takes that as its cue to choose
// the body itself.
zt::Member Compressed(const std::string &name, const std::string &data, uint16_t method) {
  zt::Member m;
  m.name = name;
  m.data = data;
  m.method = method;
  switch (method) {
  case dz::kMethodBzip2: m.stored = mt::Bzip2(data); break;
  case dz::kMethodLzma:
    m.stored = mt::LzmaEndMarker(data);
    // In the ZIP format, bit 1 of the flags on an LZMA member says that the stream closes with an
    // end marker, so the flag has to go with the LzmaEndMarker stream.
    m.flags = 2;
    break;
  case dz::kMethodZstd: m.stored = mt::Zstd(data); break;
  case dz::kMethodDeflate64: m.stored = mt::Deflate64Fixed(data); break;
  default: break;
  }
  return m;
}

// A WinZip AES member over data compressed with method inner.
zt::Member Aes(const std::string &name, const std::string &data, uint16_t inner, unsigned strength,
               uint16_t version, const std::string &password) {
  zt::Member m = Compressed(name, data, inner);
  // Compression comes before encryption. A stream made by Compressed wins, method 8 is deflated
  // here, and whatever else is left is encrypted as the raw data, which is right for method 0.
  std::string body = m.stored ? *m.stored : inner == 8 ? zt::Deflate(data) : data;
  // The header now names AES as the method. The real one survives only as inner in the extra
  // field, so the two must be set together.
  m.method = dz::kMethodAes;
  // Or-ing keeps the bits set by Compressed: an LZMA member goes from 2 to 3, encrypted and still
  // marked as having an end marker.
  m.flags |= 1;
  m.stored = mt::AesStored(mt::AesEncrypt(body, password, strength));
  m.centralExtra = m.localExtra = mt::AesExtra(version, strength, inner);
  // An AE-2 member records zero for its CRC-32 and leans on the authentication code alone. For
  // version 1 the field is left as it was, so the CRC-32 still counts.
  if (version == 2) m.crc = 0;
  return m;
}

using Built = zt::ArchiveFixture;

struct Case {
  const char *name;
  uint16_t method;
};

class Method : public ::testing::TestWithParam<Case> {};

// Runs the same three members through listing, test mode and extraction: one of 600000 bytes, a
// tiny one inside a folder, and an empty one that still carries its method.
TEST_P(Method, ListsExtractsAndTests) {
  const uint16_t method = GetParam().method;
  std::string big = Content(600000, 1), small = "tiny";
  Built b({Compressed("big.txt", big, method), Compressed("d/small.txt", small, method),
           Compressed("empty", "", method)});
  zt::Recorder rec;
  int code = -1;
  std::vector<MEMBERINFO> list = zt::List(b.archive, rec, &code);
  ASSERT_EQ(code, DZ_OK) << rec.All();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].wMethod, method);
  EXPECT_EQ(DWORD(list[0].dwOriginalSize), big.size());
  zt::Extraction test = b.To("unused");
  test.test = true;
  EXPECT_EQ(zt::Extract(test, rec), DZ_OK) << rec.All();
  ASSERT_EQ(zt::Extract(b.To("out"), rec), DZ_OK) << rec.All();
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 600000 bytes, as
  // EXPECT_EQ would.
  EXPECT_TRUE(zt::ReadFileBytes(b.tmp.PathOf("out/big.txt")) == big);
  EXPECT_EQ(zt::ReadFileBytes(b.tmp.PathOf("out/d/small.txt")), small);
  EXPECT_EQ(zt::ReadFileBytes(b.tmp.PathOf("out/empty")), "");
}

TEST_P(Method, DamagedDataLeavesNoFile) {
  const uint16_t method = GetParam().method;
  std::string data = Content(100000, 2);
  zt::Member m = Compressed("x.txt", data, method);
  // Dereferencing stored needs a method for which Compressed fills it in. The four suite
  // parameters do; method 0 or 8 added to the suite would leave it empty here.
  std::string &s = *m.stored;
  s = s.substr(0, s.size() / 2);  // cut in the middle
  Built b({m});
  zt::Recorder rec;
  int code = zt::Extract(b.To("out"), rec);
  EXPECT_EQ(code, DZ_ERR_CRC) << rec.All();
  EXPECT_TRUE(rec.Saw("x.txt: ")) << rec.All();
  EXPECT_TRUE(zt::Tree(b.tmp.PathOf("out")).empty());
}

TEST_P(Method, ARecordedSizeTooSmallStopsTheOutput) {
  // What a bomb looks like: far more data than the directory admits.
  const uint16_t method = GetParam().method;
  // 8u << 20 is 8388608 bytes of one letter, while the directory is made to admit 1000.
  zt::Member m = Compressed("bomb", std::string(8u << 20, 'b'), method);
  m.centralSize = 1000;
  m.descriptor = true;  // the local header has no sizes to disagree with
  Built b({m});
  zt::Recorder rec;
  // The exact code is left open. What has to hold for each method is that extraction fails and
  // that no partial output stays behind.
  EXPECT_NE(zt::Extract(b.To("out"), rec), DZ_OK);
  EXPECT_FALSE(zt::Exists(b.tmp.PathOf("out/bomb")));
}

// The lambda turns each case's name into the test's suffix, as in
// Methods/Method.DamagedDataLeavesNoFile/zstd. GoogleTest takes only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Methods, Method,
                         ::testing::Values(Case{"deflate64", dz::kMethodDeflate64}, Case{"bzip2", dz::kMethodBzip2},
                                           Case{"lzma", dz::kMethodLzma}, Case{"zstd", dz::kMethodZstd}),
                         [](const auto &info) { return std::string(info.param.name); });

// A Zstandard frame of `blocks` run-length blocks of 128 KiB of zeros, asking for a window
// of 2^windowLog bytes, without a content size: its output is large, its bytes are few.
[[maybe_unused]] std::string ZstdZeroRuns(int windowLog, size_t blocks) {
  std::string f("\x28\xB5\x2F\xFD\x00", 5);
  f.push_back(char((windowLog - 10) << 3));
  for (size_t b = 0; b < blocks; b++) {
    const uint32_t header = (b + 1 == blocks ? 1u : 0u) | (1u << 1) | (uint32_t(128u << 10) << 3);  // RLE
    f.push_back(char(header & 0xFF));
    f.push_back(char((header >> 8) & 0xFF));
    f.push_back(char((header >> 16) & 0xFF));
    f.push_back('\0');
  }
  return f;
}

// The CRC-32 of n zero bytes after a text whose CRC-32 is crc.
[[maybe_unused]] uint32_t CrcWithZeros(uint32_t crc, uint64_t n) {
  static const std::string zeros(1u << 20, '\0');
  for (; n; n -= std::min<uint64_t>(n, zeros.size()))
    crc = uint32_t(::crc32(crc, reinterpret_cast<const Bytef *>(zeros.data()), uInt(std::min<uint64_t>(n, zeros.size()))));
  return crc;
}

// Many members that each ask for a large dictionary or window, decoded on many workers:
// together they take what one decoder may, so that a small archive cannot take a
// dictionary's memory per worker. Seen as extraction going through under a limit on the
// process's memory that leaves room for the shared budget, and not for one per worker.
TEST(Methods, LargeDictionariesShareOneBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own reservations leave no address-space limit to set";
#else
  std::vector<std::vector<zt::Member>> archives;
  {
    // LZMA: a dictionary of 64 MiB each (the member's data held once, for its stream only).
    zt::Member m;
    m.method = dz::kMethodLzma;
    m.stored = mt::LzmaWithDictionary(std::string(64u << 20, '\0'), 64u << 20);
    m.crc = CrcWithZeros(0, 64u << 20);
    m.centralSize = 64u << 20;
    m.descriptor = true;  // the local header has no sizes to disagree with
    archives.emplace_back();
    for (int i = 0; i < 12; i++) {
      m.name = "z" + std::to_string(i);
      archives.back().push_back(m);
    }
  }
  {
    // Zstandard: a window of 128 MiB each, asked for by a frame whose header the end of the
    // decoder's first input cuts (a frame of incompressible data before it, sized so).
    archives.emplace_back();
    for (int i = 0; i < 8; i++) {
      const size_t headerAt = (256u << 10) + 1 - 2 - size_t(i % 4);
      std::string first = Random(headerAt, 11);
      std::string frame = mt::Zstd(first);
      while (frame.size() != headerAt) {
        first.resize(first.size() + headerAt - frame.size());
        frame = mt::Zstd(first);
      }
      const size_t blocks = 2048;  // 256 MiB of zeros
      zt::Member m;
      m.name = "s" + std::to_string(i);
      m.method = dz::kMethodZstd;
      m.stored = frame + ZstdZeroRuns(27, blocks);
      m.crc = CrcWithZeros(uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(first.data()), uInt(first.size()))),
                           uint64_t(blocks) << 17);
      m.centralSize = first.size() + (uint64_t(blocks) << 17);
      m.descriptor = true;  // the local header has no sizes to disagree with
      archives.back().push_back(m);
    }
  }
  for (const std::vector<zt::Member> &members : archives) {
    SCOPED_TRACE(members[0].name);
    Built b(members);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("BSENGINE_THREADS", "12", 1);
      mallopt(M_ARENA_MAX, 1);  // no address space set aside for a heap per thread
      // What the process has mapped now, and room for the budget, the workers' stacks and
      // buffers; a dictionary per worker at once would not fit.
      long pages = 0;
      if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld", &pages) != 1) pages = 0;
        fclose(f);
      }
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (600u << 20);
      if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(99);
      zt::Recorder rec;
      zt::Extraction x = b.To("out");
      x.test = true;
      const int code = zt::Extract(x, rec);
      if (code != DZ_OK) fprintf(stderr, "%s", rec.All().c_str());
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), DZ_OK);
  }
#endif
}

TEST(Methods, LzmaWithoutEndMarkerEndsAtItsSize) {
  std::string data = Content(70000, 3);
  zt::Member m;
  m.name = "sized.txt";
  m.data = data;
  m.method = dz::kMethodLzma;
  m.stored = mt::LzmaSized(data);
  Built b({m});
  zt::Recorder rec;
  ASSERT_EQ(zt::Extract(b.To("out"), rec), DZ_OK) << rec.All();
  EXPECT_TRUE(zt::ReadFileBytes(b.tmp.PathOf("out/sized.txt")) == data);

  // A recorded size made smaller (with the CRC-32 of what it covers, as AE-2 stores none to
  // tell): the stream goes on past it, and the member is damaged, never cut short quietly.
  for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(69999)}) {
    SCOPED_TRACE(size);
    zt::Member cut = m;
    cut.data = data.substr(0, size);
    Built c({cut});
    zt::Recorder crec;
    EXPECT_EQ(zt::Extract(c.To("cut"), crec), DZ_ERR_CRC) << crec.All();
    EXPECT_NE(crec.All().find("recorded size"), std::string::npos) << crec.All();
    EXPECT_FALSE(zt::Exists(c.tmp.PathOf("cut/sized.txt")));
  }
}

// Zstandard members decoded whole in memory and streamed give the same files, the same
// codes and the same messages, for good members and for every kind of bad frame.
struct ZstdMemberCase {
  const char *name;
  std::string data;    // what the directory records (size and CRC-32)
  std::string stored;  // the frames
  int code;
};

TEST(Methods, ZstdWholeAndStreamedAgree) {
  const std::string big = Content(700000, 5), c = Content(900, 6);
  const std::string fbig = mt::Zstd(big);
  std::string damaged = fbig;
  // Flips one bit in the middle of the frames, so the length stays the same and only the content
  // is wrong.
  damaged[damaged.size() / 2] ^= 0x40;
  // More than comes with the local header: read into the output's buffer and decoded there.
  const std::string mixed = Random(400000, 7) + big;
  const std::string fmixed = mt::Zstd(mixed);
  std::string damagedMixed = fmixed;
  damagedMixed[damagedMixed.size() - 2000] ^= 0x40;
  // In the two "declares" cases the frame and the directory agree with each other but not with the
  // data: 900 bytes are compressed while both claim 905, or 895. A window log of 20 means 1 MiB
  // and is accepted; 30 means 1 GiB and is refused with the memory code. The case without content
  // sizes cuts 360000 random bytes into three frames of 120000.
  const std::vector<ZstdMemberCase> cases = {
      {"frames_and_skippable_frames", big + c, mt::ZstdSkippable("note") + fbig + mt::Zstd(c), DZ_OK},
      {"no_content_size", c, mt::ZstdWindowLog(c, 20), DZ_OK},
      {"declares_more", c + "12345", mt::ZstdDeclaring(c, uint32_t(c.size() + 5)), DZ_ERR_CRC},
      {"declares_less", c.substr(0, c.size() - 5), mt::ZstdDeclaring(c, uint32_t(c.size() - 5)), DZ_ERR_CRC},
      {"cut_short", big, fbig.substr(0, fbig.size() - 100), DZ_ERR_CRC},
      {"damaged", big, damaged, DZ_ERR_CRC},
      {"window_beyond_the_limit", c, mt::ZstdWindowLog(c, 30), DZ_ERR_MEMORY},
      {"in_place", mixed + c, fmixed + mt::ZstdSkippable("note") + mt::Zstd(c), DZ_OK},
      {"in_place_no_content_size", mixed.substr(0, 360000),
       mt::ZstdWindowLog(mixed.substr(0, 120000), 20) + mt::ZstdWindowLog(mixed.substr(120000, 120000), 20) +
           mt::ZstdWindowLog(mixed.substr(240000, 120000), 20),
       DZ_OK},
      {"in_place_cut_short", mixed, fmixed.substr(0, fmixed.size() - 100), DZ_ERR_CRC},
      {"in_place_damaged", mixed, damagedMixed, DZ_ERR_CRC},
  };
  for (const ZstdMemberCase &k : cases) {
    SCOPED_TRACE(k.name);
    zt::Member m;
    m.name = "z.txt";
    m.data = k.data;
    m.method = dz::kMethodZstd;
    m.stored = k.stored;
    Built b({m});
    // Index 0 holds the streamed run and index 1 the whole-frame run, so the results can be
    // compared once both are done.
    std::string messages[2], files[2];
    for (int whole = 0; whole < 2; whole++) {
      dz::SetWholeZstdFrames(whole == 1);
      zt::Recorder rec;
      const std::string dest = whole ? "whole" : "streamed";
      EXPECT_EQ(zt::Extract(b.To(dest), rec), k.code) << rec.All();
      messages[whole] = rec.All();
      for (const std::string &f : zt::Tree(b.tmp.PathOf(dest))) files[whole] += f + "\n";
      if (k.code == DZ_OK) {
        EXPECT_TRUE(zt::ReadFileBytes(b.tmp.PathOf(dest + "/z.txt")) == k.data);
      }
    }
    // The switch outlives this test, so it is put back to whole frames before the next case and
    // for the tests that run later.
    dz::SetWholeZstdFrames(true);
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_EQ(files[1], files[0]);
    if (k.code != DZ_OK) {
      EXPECT_TRUE(files[1].empty()) << files[1];
    }
  }
}

TEST(Methods, StillUnsupportedMethodsAreNamed) {
  zt::Member ppmd;
  ppmd.name = "p.txt";
  ppmd.data = "whatever";
  ppmd.method = 98;
  // Built as a stored member first; then both extra fields are replaced to claim method 98 beneath
  // the encryption. With the right password given, the inner method is the reason left to refuse
  // it.
  zt::Member aesPpmd = Aes("q.txt", "whatever", 0, 3, 2, "pw");
  aesPpmd.centralExtra = aesPpmd.localExtra = mt::AesExtra(2, 3, 98);
  zt::Member noExtra = Aes("r.txt", "whatever", 0, 3, 2, "pw");
  noExtra.centralExtra.clear();
  noExtra.localExtra.clear();
  Built b({ppmd, aesPpmd, noExtra});
  zt::Recorder rec;
  zt::Extraction x = b.To("out");
  x.password = "pw";
  // All three members fail within one call. The messages below show that each was reached and
  // given its own reason.
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_METHOD);
  EXPECT_TRUE(rec.Saw("p.txt: compression method 98 (PPMd) is not supported")) << rec.All();
  EXPECT_TRUE(rec.Saw("q.txt: compression method 98 (PPMd) is not supported")) << rec.All();
  EXPECT_TRUE(rec.Saw("r.txt: its WinZip AES extra field is missing")) << rec.All();
  EXPECT_TRUE(zt::Tree(b.tmp.PathOf("out")).empty());
}

// ---- WinZip AES ----

struct AesCase {
  const char *name;
  uint16_t inner;
  // Strength 1, 2 and 3 select keys of 128, 192 and 256 bits, as the case names at the end of the
  // suite show.
  unsigned strength;
  uint16_t version;
};

class WinZipAesMember : public ::testing::TestWithParam<AesCase> {};

// Extracts the same archive three times into separate folders: without a password, with a wrong
// one and with the right one. The unencrypted second member shows that a password failure does not
// stop the others.
TEST_P(WinZipAesMember, ExtractsWithThePasswordOnly) {
  const AesCase &c = GetParam();
  std::string data = Content(300000, 4);
  Built b({Aes("secret.txt", data, c.inner, c.strength, c.version, "open sesame"), Compressed("plain", "p", 0)});
  zt::Recorder rec;
  int code = -1;
  std::vector<MEMBERINFO> list = zt::List(b.archive, rec, &code);
  ASSERT_EQ(code, DZ_OK);
  EXPECT_EQ(list[0].wMethod, c.inner);  // the method below the encryption
  EXPECT_EQ(DWORD(list[0].dwAttributes) & 0x8000u, 0x8000u);

  zt::Extraction none = b.To("nopw");
  EXPECT_EQ(zt::Extract(none, rec), DZ_ERR_PASSWORD);
  zt::Extraction wrong = b.To("wrong");
  // Differs from the real password only in the case of its last letter.
  wrong.password = "open sesamE";
  EXPECT_EQ(zt::Extract(wrong, rec), DZ_ERR_PASSWORD);
  EXPECT_EQ(zt::Tree(b.tmp.PathOf("wrong")), (std::vector<std::string>{"plain"}));

  zt::Extraction right = b.To("out");
  right.password = "open sesame";
  ASSERT_EQ(zt::Extract(right, rec), DZ_OK) << rec.All();
  EXPECT_TRUE(zt::ReadFileBytes(b.tmp.PathOf("out/secret.txt")) == data);
}

TEST_P(WinZipAesMember, ChangedDataFailsItsAuthenticationBeforeAnyByteIsWritten) {
  const AesCase &c = GetParam();
  std::string data = Content(300000, 5);
  zt::Member m = Aes("secret.txt", data, c.inner, c.strength, c.version, "pw");
  (*m.stored)[m.stored->size() / 2] ^= 0x20;
  Built b({m});
  zt::Recorder rec;
  zt::Extraction x = b.To("out");
  x.password = "pw";
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_CRC);
  EXPECT_TRUE(rec.Saw("secret.txt: its authentication code does not match")) << rec.All();
  EXPECT_TRUE(zt::Tree(b.tmp.PathOf("out")).empty());
  // The code itself changed: the same.
  zt::Member m2 = Aes("secret.txt", data, c.inner, c.strength, c.version, "pw");
  // The authentication code ends the stored bytes, so changing the last byte spoils the code and
  // leaves the encrypted data as it was.
  m2.stored->back() ^= 1;
  Built b2({m2});
  zt::Extraction x2 = b2.To("out");
  x2.password = "pw";
  EXPECT_EQ(zt::Extract(x2, rec), DZ_ERR_CRC);
}

INSTANTIATE_TEST_SUITE_P(
    Aes, WinZipAesMember,
    ::testing::Values(AesCase{"ae1_deflate_256", 8, 3, 1}, AesCase{"ae2_deflate_128", 8, 1, 2},
                      AesCase{"ae2_stored_192", 0, 2, 2}, AesCase{"ae1_lzma_256", dz::kMethodLzma, 3, 1},
                      AesCase{"ae2_bzip2_128", dz::kMethodBzip2, 1, 2}, AesCase{"ae2_zstd_256", dz::kMethodZstd, 3, 2},
                      AesCase{"ae2_deflate64_256", dz::kMethodDeflate64, 3, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WinZipAes, Ae1ChecksTheCrcAndAe2DoesNot) {
  std::string data = Content(5000, 6);
  zt::Member ae1 = Aes("one", data, 8, 3, 1, "pw");
  // Set after Aes has built the member, so encryption and authentication code stay valid and only
  // the CRC-32 disagrees. The AE-2 member below gets the same wrong value and must extract all the
  // same.
  ae1.crc = 0x12345678;  // authenticated data, but a CRC-32 that does not match it
  zt::Member ae2 = Aes("two", data, 8, 3, 2, "pw");
  ae2.crc = 0x12345678;
  Built b({ae1, ae2});
  zt::Recorder rec;
  zt::Extraction x = b.To("out");
  x.password = "pw";
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_CRC);
  EXPECT_TRUE(rec.Saw("one: CRC-32 error")) << rec.All();
  EXPECT_EQ(zt::Tree(b.tmp.PathOf("out")), (std::vector<std::string>{"two"}));
}

TEST(WinZipAes, TooShortForItsHeaderIsDamaged) {
  zt::Member m = Aes("short", "x", 0, 3, 2, "pw");
  // At strength 3 the salt takes 16 bytes, the password verifier 2 and the authentication code 10,
  // so even an empty member needs 28. These 20 cannot hold them.
  m.stored = std::string(20, 'z');  // less than salt, verifier and code
  Built b({m});
  zt::Recorder rec;
  zt::Extraction x = b.To("out");
  x.password = "pw";
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_FORMAT);
  EXPECT_TRUE(rec.Saw("short: its encryption header is missing")) << rec.All();
}

}  // namespace
