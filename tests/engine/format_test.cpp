// The shared layer: CRC-32, DOS times, traditional encryption and wildcard patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/crc32.h"
#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/pattern.h"
#include "engine/zipcrypto.h"

namespace {

TEST(Crc32, MatchesZlibPiecewiseAndCombined) {
  std::string data;
  for (int i = 0; i < 100000; i++) data.push_back(char((i * 7919) >> 3));
  uint32_t ref = uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
  EXPECT_EQ(dz::Crc32(0, "123456789", 9), 0xCBF43926u);
  uint32_t a = dz::Crc32(0, data.data(), 12345);
  EXPECT_EQ(dz::Crc32(a, data.data() + 12345, data.size() - 12345), ref);
  uint32_t b = dz::Crc32(0, data.data() + 12345, data.size() - 12345);
  EXPECT_EQ(dz::Crc32Combine(a, b, data.size() - 12345), ref);
}

TEST(DosTime, RoundTripsLocalTimeAtEvenSeconds) {
  struct tm tm {};
  tm.tm_year = 126; tm.tm_mon = 11; tm.tm_mday = 18; tm.tm_hour = 11; tm.tm_min = 5; tm.tm_sec = 41;
  tm.tm_isdst = -1;
  int64_t t = mktime(&tm);
  dz::DosDateTime d = dz::DosFromUnix(t);
  EXPECT_EQ(d.date, uint16_t((46 << 9) | (12 << 5) | 18));
  EXPECT_EQ(d.time, uint16_t((11 << 11) | (5 << 5) | 21)); // 41 s rounds up to 42
  EXPECT_EQ(dz::UnixFromDos(d.date, d.time), t + 1);
  EXPECT_EQ(dz::UnixFromDos(uint16_t((46 << 9) | (13 << 5) | 1), 0), -1); // month 13
  EXPECT_EQ(dz::UnixFromDos(uint16_t((46 << 9) | (1 << 5) | 0), 0), -1);  // day 0
  EXPECT_EQ(dz::DosFromUnix(0).date, uint16_t((1 << 5) | 1));              // before 1980: clamped
}

TEST(ZipCrypto, EncryptThenDecryptAndCheckByte) {
  const char *msg = "the quick brown fox";
  std::vector<uint8_t> buf(msg, msg + std::strlen(msg));
  uint8_t header[12];
  dz::ZipCrypto enc("secret");
  enc.EncryptHeader(header, 0xAB);
  enc.Encrypt(buf.data(), buf.size());
  EXPECT_NE(std::memcmp(buf.data(), msg, buf.size()), 0);

  // A wrong password passes the check byte about once in 256 tries; the data it
  // decrypts is garbage either way.
  int passes = 0;
  for (int i = 0; i < 2560; i++) {
    uint8_t copy[12];
    std::memcpy(copy, header, 12);
    dz::ZipCrypto wrong(("pw" + std::to_string(i)).c_str());
    passes += wrong.DecryptHeader(copy, 0xAB);
  }
  EXPECT_LT(passes, 40);

  dz::ZipCrypto dec("secret");
  ASSERT_TRUE(dec.DecryptHeader(header, 0xAB));
  dec.Decrypt(buf.data(), buf.size());
  EXPECT_EQ(std::string(buf.begin(), buf.end()), msg);
}

TEST(ZipCrypto, KnownKeystream) {
  // Keys after the empty password are the format's initial constants; the first stream
  // byte is then fixed: ((0x34567890|2)&0xFFFF) -> t*(t^1)>>8.
  uint8_t b = 0;
  dz::ZipCrypto z("");
  z.Encrypt(&b, 1);
  uint32_t t = (0x34567890u | 2) & 0xFFFF;
  EXPECT_EQ(b, uint8_t((t * (t ^ 1)) >> 8));
}

TEST(Pattern, SplitsQuotedAndNormalisesSeparators) {
  EXPECT_EQ(dz::SplitFileSpec("*.txt  \"a b\\c.doc\" ./d\\ \\e"),
            (std::vector<std::string>{"*.txt", "a b/c.doc", "d/", "e"}));
  EXPECT_TRUE(dz::SplitFileSpec(nullptr).empty());
  EXPECT_TRUE(dz::SplitFileSpec("   ").empty());
}

struct SelectCase {
  const char *pattern;
  const char *path;
  bool recurse;
  bool selected;
};

TEST(Pattern, SelectionRules) {
  const SelectCase cases[] = {
      {"*.*", "readme", true, true},          // *.* matches names without a dot
      {"*.*", "d/e/readme", true, true},
      {"*.*", "d/e/readme", false, false},    // without recurse: root level only
      {"*.*", "a.txt", false, true},
      {"*.TXT", "d/x.txt", true, true},       // case ignored
      {"*.txt", "d/x.txt", false, false},
      {"d/*", "d/e/x.txt", true, true},       // recurse: * crosses levels
      {"d/*", "d/e/x.txt", false, false},
      {"d/*", "d/x.txt", false, true},
      {"d/", "d/e/x.txt", true, true},        // trailing separator: folder and below
      {"d/", "d/e/x.txt", false, false},      // ... one level without recurse
      {"d/", "d/x.txt", false, true},
      {"d/", "d", false, true},               // the directory entry itself
      {"d/", "dx/a", true, false},
      {"a?c", "abc", false, true},
      {"a?c", "a/c", true, false},            // ? never matches a separator
      {"x.*", "x", false, true},
      {"x.*", "x.y.z", false, true},
      {"\xC3\x84*", "\xC3\xA4rger.txt", false, true},  // Ä matches ä
      {"\xD0\x96.txt", "\xD0\xB6.txt", false, true},   // Cyrillic Ж/ж
      {"*b", "a/b", false, false},
      {"*", "d/", false, true},               // a directory entry at the root
  };
  for (const SelectCase &c : cases)
    EXPECT_EQ(dz::PatternSelects(c.pattern, c.path, c.recurse), c.selected)
        << c.pattern << " vs " << c.path << " recurse=" << c.recurse;
}

TEST(Pattern, BacktrackingIsNotExponential) {
  std::string name(2000, 'a');
  EXPECT_FALSE(dz::WildcardMatch("*a*a*a*a*a*a*a*a*b", name, true));
  EXPECT_TRUE(dz::WildcardMatch("*a*a*a*a*a*a*a*a*", name, true));
}

} // namespace

// Every return code has one row in the code table: its name, its number and its text, the
// same through the exported lookup and the header's.
TEST(CodeTable, EveryCodeHasOneRow) {
  struct Case {
    int code;
    const char *name;
  };
  const Case cases[] = {{DZ_OK, "DZ_OK"},           {DZ_WARN_SKIPPED, "DZ_WARN_SKIPPED"},
                        {DZ_ERR_FORMAT, "DZ_ERR_FORMAT"}, {DZ_ERR_TRUNCATED, "DZ_ERR_TRUNCATED"},
                        {DZ_ERR_PASSWORD, "DZ_ERR_PASSWORD"}, {DZ_ERR_AMBIGUOUS, "DZ_ERR_AMBIGUOUS"}};
  for (const Case &c : cases) {
    const DZCODEINFO *row = DzCodeInfo(c.code);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_STREQ(row->name, c.name);
    EXPECT_STREQ(DzErrorText(c.code), row->text);
    EXPECT_STREQ(DzCodeRow(c.code)->text, row->text);
  }
  EXPECT_EQ(DzCodeInfo(999), nullptr);
  EXPECT_STREQ(DzErrorText(999), "Unknown error");
  EXPECT_EQ(DZ_ERR_PASSWORD, 44);  // the system relies on 44
}
