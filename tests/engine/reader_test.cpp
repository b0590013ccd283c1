// Reading the central directory from bytes: end-record rules, ZIP64, counts, names,
// attributes and times, and each member's data checks.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ctime>
#include <thread>

#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/member.h"
#include "engine/reader.h"
#include "zipbuilder.h"

namespace {

using zt::Member;

struct Parsed {
  int code;
  std::string message;
  dz::Directory dir;
};

// The source lives only for this call, so anything read later needs a new one over the same bytes;
// that is why Decode takes the bytes again along with the directory.
Parsed Parse(const std::string &bytes) {
  Parsed p;
  dz::MemorySource src(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  p.code = dz::ReadDirectory(src, p.dir, p.message);
  return p;
}

// Decodes member i and returns its code; the data lands in out.
class StringSink final : public dz::Sink {
 public:
  std::string data;
  // Chunks are appended in the order they come. Returning true each time means the sink itself is
  // not a cause of a failed decode.
  bool Write(const uint8_t *d, size_t n) override {
    data.append(reinterpret_cast<const char *>(d), n);
    return true;
  }
};

// The index is not checked, so a caller asserts the parse code or the entry count first. On
// failure, out still receives whatever reached the sink before the error. A null password stands
// for none given, which the password test keeps apart from an empty one.
int Decode(const std::string &bytes, const dz::Directory &dir, size_t i, std::string *out = nullptr,
           const char *password = nullptr, std::string *message = nullptr) {
  dz::MemorySource src(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  StringSink sink;
  std::string m;
  int code = dz::DecodeMember(src, dir, dir.entries[i], password, sink, nullptr, m);
  if (out) *out = sink.data;
  if (message) *message = m;
  return code;
}

// The order and contents matter to the callers: they look for the second member by index, name and
// its 5000 bytes. It is stored, so its data sits in the archive as it is.
std::vector<Member> TwoMembers() {
  Member a;
  a.name = "a.txt";
  a.data = "alpha alpha alpha alpha";
  Member b;
  b.name = "d/b.bin";
  b.data = std::string(5000, 'b');
  b.method = 0;
  return {a, b};
}

TEST(ReadDirectory, EndRecordPlacement) {
  struct Case {
    const char *what;
    zt::Options options;
    int code;
  };
  zt::Options comment;
  comment.comment = "a comment";
  zt::Options fakeInComment;  // an end-record signature inside the comment does not fool it
  // The signature and 18 zero bytes make 22 bytes, the length of a whole end record, with a
  // comment length of 0. Four bytes of "tail" follow it, so that length does not reach the end of
  // the file, while the real record's does.
  fakeInComment.comment = std::string("xx") + "PK\x05\x06" + std::string(18, '\0') + "tail";
  zt::Options prepended;
  prepended.prepend = std::string(1000, 'S');  // a self-extractor stub
  zt::Options appended;
  appended.append = "trailing junk";
  zt::Options both;
  both.prepend = "#!stub\n";
  both.comment = "c";
  both.append = std::string(100, '\0');
  zt::Options zip64;
  zip64.zip64End = true;
  zt::Options zip64Prepended = zip64;
  zip64Prepended.prepend = std::string(333, 'P');
  const Case cases[] = {
      {"plain", {}, DZ_OK},
      {"comment", comment, DZ_OK},
      {"signature inside the comment", fakeInComment, DZ_OK},
      {"prepended data", prepended, DZ_OK},
      {"appended data", appended, DZ_OK},
      {"prepended, comment, appended", both, DZ_OK},
      {"ZIP64 end record", zip64, DZ_OK},
      {"ZIP64 end record after prepended data", zip64Prepended, DZ_OK},
  };
  for (const Case &c : cases) {
    zt::Built b = zt::Build(TwoMembers(), c.options);
    Parsed p = Parse(b.bytes);
    // Stops here on failure, because the checks below index the entries.
    ASSERT_EQ(p.code, c.code) << c.what << ": " << p.message;
    ASSERT_EQ(p.dir.entries.size(), 2u) << c.what;
    EXPECT_EQ(p.dir.Name(p.dir.entries[1]), "d/b.bin") << c.what;
    // The offsets in the archive do not count what was put before it, and shift makes up the
    // difference: 1000 for the stub case, 0 where nothing is prepended.
    EXPECT_EQ(p.dir.shift, c.options.prepend.size()) << c.what;
    std::string data;
    // Decoding shows that the shift is applied to the local header and data too, not only to the
    // directory.
    EXPECT_EQ(Decode(b.bytes, p.dir, 1, &data), DZ_OK) << c.what;
    EXPECT_EQ(data, std::string(5000, 'b')) << c.what;
  }
}

TEST(ReadDirectory, RejectsWhatIsNotAnArchiveOrIsDamaged) {
  zt::Built good = zt::Build(TwoMembers());
  zt::Options wrongCount;
  wrongCount.declaredCount = 3;
  struct Case {
    const char *what;
    std::string bytes;
    int code;
  };
  // The three cut files still begin as a good archive but lack a complete end record, and are
  // reported as truncated; a text file or a bare "PK" is a format error. In the last row, 30 bytes
  // of fixed local header and the 7-byte name "d/b.bin" make 37, so a cut at 40 falls past the
  // name and loses the whole directory.
  const Case cases[] = {
      {"text file", std::string("hello, this is not an archive at all........"), DZ_ERR_FORMAT},
      {"too short", "PK", DZ_ERR_FORMAT},
      {"count larger than the directory", zt::Build(TwoMembers(), wrongCount).bytes, DZ_ERR_FORMAT},
      {"directory signature damaged", zt::Flip(good.bytes, {good.cdOffset}), DZ_ERR_FORMAT},
      {"end record cut off", good.bytes.substr(0, good.bytes.size() - 1), DZ_ERR_TRUNCATED},
      {"directory cut off", good.bytes.substr(0, good.cdOffset + 10), DZ_ERR_TRUNCATED},
      {"data cut off", good.bytes.substr(0, good.localOffsets[1] + 40), DZ_ERR_TRUNCATED},
  };
  for (const Case &c : cases) {
    Parsed p = Parse(c.bytes);
    EXPECT_EQ(p.code, c.code) << c.what << ": " << p.message;
    if (c.code != DZ_OK) {
      EXPECT_FALSE(p.message.empty()) << c.what;
    }
  }
  // No bytes at all count as an archive without members, unlike the two bytes of the "too short"
  // row, which are an error.
  Parsed empty = Parse("");
  EXPECT_EQ(empty.code, DZ_OK);
  EXPECT_TRUE(empty.dir.entries.empty());
}

// A file that becomes shorter while its directory is read (rewritten in place by another
// program) fails as a read, and says so.
class ShrinkingSource final : public dz::Source {
 public:
  explicit ShrinkingSource(const std::string &bytes) : m_bytes(bytes) {}
  // Still gives the full length once reads fail, so the loss shows up as a failed read and not as
  // a file that looks cut off.
  uint64_t Size() const override { return m_bytes.size(); }
  bool ReadAt(uint64_t offset, void *buffer, size_t len) override {
    if (++m_reads > 1) return false;  // the end record is read, then the file is gone
    if (offset + len > m_bytes.size()) return false;
    std::memcpy(buffer, m_bytes.data() + offset, len);
    return true;
  }
  std::unique_ptr<dz::Source> Reopen() const override { return nullptr; }

 private:
  // A copy, not a reference: the test passes the bytes of a temporary that is gone by the next
  // statement.
  std::string m_bytes;
  int m_reads = 0;
};

TEST(ReadDirectory, AFailedReadSaysWhy) {
  ShrinkingSource src(zt::Build(TwoMembers()).bytes);
  dz::Directory dir;
  std::string message;
  EXPECT_EQ(dz::ReadDirectory(src, dir, message), DZ_ERR_READ);
  EXPECT_NE(message.find("could not be read"), std::string::npos) << message;
}

TEST(ReadDirectory, HugeCountInHeaderDoesNotAllocate) {
  // A ZIP64 end record claiming 2^60 members and a huge directory: refused from the
  // file's size, with nothing allocated from the claim.
  zt::Options o;
  // The count in the ordinary end record has only 16 bits, so a claim of this size needs the ZIP64
  // record.
  o.zip64End = true;
  o.declaredCount = uint64_t(1) << 60;
  Parsed p = Parse(zt::Build(TwoMembers(), o).bytes);
  EXPECT_EQ(p.code, DZ_ERR_FORMAT);
}

TEST(ReadDirectory, Zip64MemberFields) {
  Member m;
  m.name = "big.txt";
  m.data = "zip64 member";
  m.zip64 = true;
  // Copied once the data and the ZIP64 flag are set, so the loop below can hold both members
  // against m.
  Member d = m;
  d.name = "desc.txt";
  d.descriptor = true;
  zt::Options o;
  o.zip64End = true;
  zt::Built b = zt::Build({m, d}, o);
  Parsed p = Parse(b.bytes);
  ASSERT_EQ(p.code, DZ_OK) << p.message;
  EXPECT_TRUE(p.dir.zip64);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(p.dir.entries[i].size, m.data.size());
    EXPECT_EQ(p.dir.entries[i].localOffset, b.localOffsets[i]);
    std::string out;
    EXPECT_EQ(Decode(b.bytes, p.dir, i, &out), DZ_OK);
    EXPECT_EQ(out, m.data);
  }
}

TEST(ReadDirectory, Names) {
  struct Case {
    const char *what;
    Member m;
    std::string shown;
    dz::NameProblem problem;
  };
  // The name is a std::string so that it can carry a NUL; the row that needs one gives the length
  // 7, as a plain literal would end after "a".
  auto mk = [](std::string name, uint16_t flags, uint16_t madeBy, std::string extra = {}) {
    Member m;
    m.name = std::move(name);
    m.flags = flags;
    m.madeBy = madeBy;
    m.centralExtra = std::move(extra);
    m.data = "x";
    return m;
  };
  // The high byte is the host system and the low byte the version: 20 is host 0 (DOS), and (3 <<
  // 8) | 30 is host 3 (Unix).
  const uint16_t dos = 20, unix_ = (3 << 8) | 30;
  // Flag 0x800 declares UTF-8. Without it, a Unicode Path field whose CRC matches the raw name
  // wins; next, a Unix host's bytes are taken as UTF-8 if they are valid, and otherwise as CP437,
  // where 0x82 is the e with an acute accent. Each bad byte becomes one U+FFFD: C0 AF gives two,
  // and C3 before "(" gives one and keeps the "(". The literal split before "b.txt" must stay, or
  // the hex escape would swallow the b.
  const Case cases[] = {
      {"CP437 from DOS", mk("caf\x82.txt", 0, dos), "caf\xC3\xA9.txt", dz::NameProblem::None},
      {"CP437 box drawing", mk("\xC9\xCD\xBB", 0, dos), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", dz::NameProblem::None},
      {"UTF-8 flag", mk("\xC3\xA4.txt", 0x800, dos), "\xC3\xA4.txt", dz::NameProblem::None},
      {"invalid UTF-8 under the flag", mk("bad\xC3(.txt", 0x800, dos), "bad\xEF\xBF\xBD(.txt", dz::NameProblem::BadUtf8},
      {"overlong UTF-8 under the flag", mk("\xC0\xAF", 0x800, dos), "\xEF\xBF\xBD\xEF\xBF\xBD", dz::NameProblem::BadUtf8},
      {"NUL inside", mk(std::string("a\0b.txt", 7), 0, dos), "a\xEF\xBF\xBD" "b.txt", dz::NameProblem::Nul},
      {"Unicode Path with matching CRC", mk("x\x84.txt", 0, dos, zt::UnicodePathExtra("x\x84.txt", "x\xC3\xB6.txt")),
       "x\xC3\xB6.txt", dz::NameProblem::None},
      {"Unicode Path for a plain ASCII name", mk("x_.txt", 0, dos, zt::UnicodePathExtra("x_.txt", "x\xC3\xB6.txt")),
       "x\xC3\xB6.txt", dz::NameProblem::None},
      {"Unicode Path with wrong CRC ignored",
       mk("x\x84.txt", 0, dos, zt::UnicodePathExtra("x\x84.txt", "evil.txt", false)), "x\xC3\xA4.txt",
       dz::NameProblem::None},
      {"UTF-8 bytes from a Unix host", mk("\xC3\xA9t\xC3\xA9", 0, unix_), "\xC3\xA9t\xC3\xA9", dz::NameProblem::None},
      {"non-UTF-8 bytes from a Unix host", mk("\x82t\x82", 0, unix_), "\xC3\xA9t\xC3\xA9", dz::NameProblem::None},
  };
  for (const Case &c : cases) {
    Parsed p = Parse(zt::Build({c.m}).bytes);
    // A bad name does not fail the directory: the parse succeeds, and the problem is recorded on
    // the entry.
    ASSERT_EQ(p.code, DZ_OK) << c.what << ": " << p.message;
    EXPECT_EQ(p.dir.Name(p.dir.entries[0]), c.shown) << c.what;
    EXPECT_EQ(p.dir.entries[0].nameProblem, c.problem) << c.what;
  }
}

TEST(ReadDirectory, AttributesAndTimes) {
  struct Case {
    const char *what;
    uint16_t madeBy;
    uint32_t external;
    std::string name;
    // The loop looks only at bit 0, which it turns into a password for the member.
    uint16_t flags;
    uint32_t attributes;
  };
  // Unix hosts keep the mode in the upper 16 bits: 0100444 is 0x8124, stored as 0x81240000, and
  // having no write bit it gives read-only. 040755 marks a folder even without a trailing slash,
  // and a trailing slash does so even with no mode. In the encrypted row the external attributes
  // are 0, so the expected 0x8000 comes from the encryption alone.
  const Case cases[] = {
      {"DOS read-only hidden system", 20, 0x07, "f", 0, 0x07},
      {"DOS folder", 20, 0x10, "d/", 0, 0x10},
      {"DOS archive bit", 20, 0x20, "f", 0, 0x20},
      {"Unix file 0644", (3 << 8) | 30, 0100644u << 16, "f", 0, 0},
      {"Unix read-only 0444", (3 << 8) | 30, 0100444u << 16, "f", 0, FILE_ATTRIBUTE_READONLY},
      {"Unix folder", (3 << 8) | 30, 040755u << 16, "d", 0, 0x10},
      {"trailing slash alone", (3 << 8) | 30, 0, "d/", 0, 0x10},
      {"encrypted", 20, 0, "f", 1, 0x8000},
  };
  for (const Case &c : cases) {
    Member m;
    m.name = c.name;
    m.madeBy = c.madeBy;
    m.externalAttr = c.external;
    m.data = "";
    m.method = 0;
    if (c.flags & 1) m.password = "pw";
    Parsed p = Parse(zt::Build({m}).bytes);
    ASSERT_EQ(p.code, DZ_OK) << c.what;
    EXPECT_EQ(p.dir.entries[0].attributes, c.attributes) << c.what;
  }

  Member t;
  t.name = "t";
  t.data = "x";
  t.centralExtra = zt::TimestampExtra(1800000000);
  Member dosOnly;
  dosOnly.name = "d";
  dosOnly.data = "y";
  Parsed p = Parse(zt::Build({t, dosOnly}).bytes);
  ASSERT_EQ(p.code, DZ_OK);
  EXPECT_EQ(p.dir.entries[0].mtime, 1800000000);
  EXPECT_TRUE(p.dir.entries[0].hasExtendedTime);
  // With no extra field the time comes from the DOS date and time.
  EXPECT_EQ(p.dir.entries[1].mtime, dz::UnixFromDos(dosOnly.dosDate, dosOnly.dosTime));
  // Exactly enough: "18-Dec-26 11:05" is 15 characters, plus the terminating NUL.
  char text[16];
  dz::FormatDateText(p.dir.entries[1].mtime, text);
  // FormatDateText writes local time, so this fixed text holds in every zone only as long as
  // UnixFromDos reads the DOS fields as local time too.
  EXPECT_STREQ(text, "18-Dec-26 11:05");

  // An NTFS time (as 7-Zip stores it) before 1970 is the member's time too, not the DOS
  // time's 1980: 1960-05-30 00:00:00 UTC.
  const int64_t t1960 = -302659200;
  // The field is 36 bytes: a 4-byte header with the ID and the size 32, then 4 reserved bytes, a
  // 2-byte tag, a 2-byte size of 24, and three 8-byte times at offsets 12, 20 and 28.
  std::string ntfs(36, '\0');
  auto *b = reinterpret_cast<uint8_t *>(ntfs.data());
  dz::Put16(b, 0x000A);
  dz::Put16(b + 2, 32);
  dz::Put16(b + 8, 1);
  dz::Put16(b + 10, 24);
  // A file time counts 100 ns ticks from 1601. The sum is made in signed arithmetic because t1960
  // is negative; adding the distance from 1601 to 1970 makes it positive before the cast.
  const uint64_t ft = uint64_t(t1960 * 10000000 + int64_t(dz::kFileTimeUnixEpoch));
  // The three times lie one tick apart, so all of them give the same whole second.
  for (int i = 0; i < 3; i++) dz::Put64(b + 12 + 8 * i, ft + uint64_t(i));
  Member old1960;
  old1960.name = "old";
  old1960.data = "z";
  old1960.centralExtra = ntfs;
  Parsed q = Parse(zt::Build({old1960}).bytes);
  ASSERT_EQ(q.code, DZ_OK);
  EXPECT_EQ(q.dir.entries[0].mtime, t1960);
  EXPECT_TRUE(q.dir.entries[0].hasExtendedTime);
}

TEST(DecodeMember, DataChecks) {
  Member good;
  good.name = "g.txt";
  good.data = std::string(20000, 'g') + "end";
  struct Case {
    const char *what;
    Member m;
    int code;
  };
  // Each row starts from a fresh copy of the good member and changes only what it names, so a
  // row's failure has a single cause.
  auto with = [&](auto change) {
    Member m = good;
    change(m);
    return m;
  };
  // The true size is 20003, so 30000 and 100 lie on either side of it. Those two rows also use a
  // descriptor, which leaves the sizes out of the local header, so the wrong central size has to
  // come out in decoding. A local header that contradicts the directory on name or method is a
  // format error instead.
  const Case cases[] = {
      {"deflated", good, DZ_OK},
      {"stored", with([](Member &m) { m.method = 0; }), DZ_OK},
      {"data descriptor", with([](Member &m) { m.descriptor = true; }), DZ_OK},
      {"empty file", with([](Member &m) { m.data.clear(); }), DZ_OK},
      {"wrong CRC", with([](Member &m) { m.crc = 0x12345678; }), DZ_ERR_CRC},
      {"size larger than the data", with([](Member &m) { m.centralSize = 30000; m.descriptor = true; }), DZ_ERR_CRC},
      {"size smaller than the data", with([](Member &m) { m.centralSize = 100; m.descriptor = true; }), DZ_ERR_CRC},
      {"local name differs", with([](Member &m) { m.localName = "h.txt"; }), DZ_ERR_FORMAT},
      {"local method differs", with([](Member &m) { m.localMethod = 0; }), DZ_ERR_FORMAT},
      {"unsupported method", with([](Member &m) { m.method = 98; }), DZ_ERR_METHOD},
  };
  for (const Case &c : cases) {
    zt::Built b = zt::Build({c.m});
    Parsed p = Parse(b.bytes);
    // The directory must read well even for the faulty rows: these faults are reported only when
    // the member is decoded.
    ASSERT_EQ(p.code, DZ_OK) << c.what;
    std::string out, message;
    EXPECT_EQ(Decode(b.bytes, p.dir, 0, &out, nullptr, &message), c.code) << c.what << ": " << message;
    if (c.code == DZ_OK) {
      EXPECT_EQ(out, c.m.data) << c.what;
    } else {
      EXPECT_NE(message.find("g.txt"), std::string::npos) << c.what << ": " << message;
    }
  }
  zt::Built b = zt::Build({with([](Member &m) { m.method = 98; })});
  std::string message;
  // The code is already checked in the table; here only the message counts, which has to name the
  // method and not just its number.
  Decode(b.bytes, Parse(b.bytes).dir, 0, nullptr, nullptr, &message);
  EXPECT_NE(message.find("PPMd"), std::string::npos) << message;
}

// A member whose headers claim no compressed bytes at all, though it should inflate to
// something, fails as damaged data; nothing is read or copied from nowhere.
TEST(DecodeMember, NoCompressedBytes) {
  Member m;
  m.name = "x.txt";
  m.data = std::string(300, 'x');
  for (int method : {8, 0}) {
    m.method = (uint16_t)method;
    // Both headers get the same zero so that they agree, and four bytes replace four, so the
    // offsets in b stay right. The member's real bytes remain in the file, but no header lays
    // claim to them.
    zt::Built b = zt::Build({m});
    // The compressed size of both headers (local at 18, central at 20) set to 0.
    for (uint64_t at : {b.localOffsets[0] + 18, b.cdOffset + 20}) b.bytes.replace(at, 4, std::string(4, '\0'));
    Parsed p = Parse(b.bytes);
    ASSERT_EQ(p.code, DZ_OK) << method;
    std::string out, message;
    // Only failure is required, not one code, since inflating nothing and copying nothing may fail
    // in different ways.
    EXPECT_NE(Decode(b.bytes, p.dir, 0, &out, nullptr, &message), DZ_OK) << method;
    EXPECT_NE(message.find("x.txt"), std::string::npos) << message;
  }
}

TEST(DecodeMember, Passwords) {
  Member m;
  m.name = "secret.txt";
  m.data = "attack at dawn, attack at dawn";
  m.password = "open sesame";
  // Shares the data and password, so one loop serves both. Without a descriptor the check byte
  // comes from the CRC.
  Member d = m;
  d.name = "secret2.txt";
  d.descriptor = true;  // check byte from the time
  zt::Built b = zt::Build({m, d});
  Parsed p = Parse(b.bytes);
  ASSERT_EQ(p.code, DZ_OK);
  for (size_t i = 0; i < 2; i++) {
    std::string out;
    EXPECT_EQ(Decode(b.bytes, p.dir, i, &out, "open sesame"), DZ_OK);
    EXPECT_EQ(out, m.data);
    EXPECT_EQ(Decode(b.bytes, p.dir, i, nullptr, nullptr), DZ_ERR_PASSWORD);
    EXPECT_EQ(Decode(b.bytes, p.dir, i, nullptr, ""), DZ_ERR_PASSWORD);
  }
  // Every wrong password gives 44: the one in 256 that passes the check byte fails on the
  // data instead, never as a CRC error or a success.
  bool sawFalsePass = false;
  // Stops at the first password that passes the check byte, which takes some 256 tries on average.
  // If each try has that chance, all 6000 miss it about once in 10^10 runs.
  for (int i = 0; i < 6000 && !sawFalsePass; i++) {
    std::string pw = "guess" + std::to_string(i), message;
    int code = Decode(b.bytes, p.dir, 0, nullptr, pw.c_str(), &message);
    ASSERT_EQ(code, DZ_ERR_PASSWORD) << pw;
    // The code is the same for both kinds of wrong password, so only the message tells that the
    // check byte passed and the data failed.
    sawFalsePass = message.find("does not decrypt") != std::string::npos;
  }
  EXPECT_TRUE(sawFalsePass);  // one in 256 passes the check byte; 6000 tries all but guarantee one
}

}  // namespace

namespace {

// Listing converts times without asking the C library per member; it must agree with
// localtime_r and mktime in a zone with daylight saving time, around its transitions too.
TEST(ReadDirectory, LocalTimesAgreeWithTheCLibrary) {
  // TZ belongs to the whole process, not to this thread, so it is put back before the thread ends,
  // and the join makes the test wait for that.
  std::thread([] {
    const char *old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the text that getenv returned; after that, old is
    // only tested for null.
    std::string saved = old ? old : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    std::vector<Member> members;
    // The step is 3 days, 1 hour and 7 seconds, so the time of day moves on with each of the 240
    // steps and goes round the clock about ten times. The two years from November 2023 take in
    // four clock changes.
    for (int64_t t = 1700000000; t < 1700000000 + 2 * 365 * 86400LL; t += 86400 * 3 + 3607) {
      char text[16], want[16];
      dz::FormatDateText(t, text);
      time_t tt = time_t(t);
      struct tm tm;
      localtime_r(&tt, &tm);
      strftime(want, sizeof want, "%d-%b-%y %H:%M", &tm);
      EXPECT_STREQ(text, want) << t;
      Member m;
      m.name = "m" + std::to_string(t);
      m.data = "";
      m.method = 0;
      dz::DosDateTime d = dz::DosFromUnix(t);
      m.dosDate = d.date;
      m.dosTime = d.time;
      members.push_back(m);
    }
    Parsed p = Parse(zt::Build(members).bytes);
    // Not an ASSERT: that would return from the lambda and leave the process in the New York zone.
    EXPECT_EQ(p.code, DZ_OK);
    // Compared with the converted DOS fields, not with t: DOS times go in steps of two seconds and
    // cannot tell apart the two passes of the hour repeated in autumn.
    for (size_t i = 0; i < members.size(); i++)
      EXPECT_EQ(p.dir.entries[i].mtime, dz::UnixFromDos(members[i].dosDate, members[i].dosTime)) << members[i].name;
    // An unset TZ is not the same as an empty one, so it is removed again, not set to "".
    if (old) {
      setenv("TZ", saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library take up the restored zone for the tests that follow.
    tzset();
  }).join();
}

}  // namespace
