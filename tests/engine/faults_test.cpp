// Faults seen on archives made by other tools and by hand, each pinned by a test: listing
// and extraction of DOS-style paths, empty pattern lists, ambiguous end records, depth
// and length bounds, colliding paths, password failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/dynazip.h"
#include "engine/zipcrypto.h"
#include "zipbuilder.h"

namespace {

using zt::Member;

Member File(const std::string &name, const std::string &data, uint16_t madeBy = (3 << 8) | 30) {
  Member m;
  m.name = name;
  m.data = data;
  m.madeBy = madeBy;
  if ((madeBy >> 8) != 3) m.externalAttr = 0x20;
  return m;
}

using Fixture = zt::ArchiveFixture;

// dzip's delete of a quoted item list, as the system asks for it.
int DeleteItems(std::string archive, std::string items) {
  ZIPREQUEST z;
  std::memset(&z, 0, sizeof z);
  z.structSize = DZ_ZIPREQUEST_SIZE;
  z.function = DZIP_DELETE;
  z.lpszZIPFile = archive.data();
  z.lpszItemList = items.data();
  z.compFactor = 5;
  return dzip(&z);
}

// A name stored with "\" by an MS-DOS or Windows host is listed with "/" between its
// levels, as the system builds folder parts; a Unix host's "\" is part of the name.
TEST(Faults, BackslashPathsOfDosHostsAreListedWithSlashes) {
  struct Case {
    uint16_t madeBy;
    const char *stored;
    const char *listed;
  } cases[] = {
      {(0 << 8) | 20, "dir\\f.txt", "dir/f.txt"},      // MS-DOS
      {(10 << 8) | 20, "a\\b\\c.txt", "a/b/c.txt"},    // NTFS
      {(14 << 8) | 20, "v\\w.txt", "v/w.txt"},         // VFAT
      {(3 << 8) | 30, "back\\slash.txt", "back\\slash.txt"},  // Unix: one name
  };
  for (const Case &c : cases) {
    Fixture f({File(c.stored, "x", c.madeBy)});
    zt::Recorder rec;
    int code = -1;
    std::vector<MEMBERINFO> list = zt::List(f.archive, rec, &code);
    ASSERT_EQ(code, DZ_OK) << rec.All();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].szFileName, c.listed) << c.stored;
  }
  Fixture f({File("dir\\f.txt", "x", 0 << 8 | 20), File("dir\\", "", 0 << 8 | 20)});
  zt::Recorder rec;
  std::vector<MEMBERINFO> list = zt::List(f.archive, rec);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[1].szFileName, "dir/");
  EXPECT_EQ(DWORD(list[1].dwAttributes) & 0x10u, 0x10u);
  zt::Extraction x = f.To("out");
  x.filespec = "dir/f.txt";
  x.recurse = false;
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  EXPECT_EQ(zt::ReadFileBytes(f.Out("out/dir/f.txt")), "x");
}

// Extraction by a quoted pattern takes the member of that name alone; "\*" after a
// quoted folder takes what is below it.
TEST(Faults, AQuotedPatternExtractsThatMemberAlone) {
  Fixture f({File("x?.txt", "q"), File("xy.txt", "y"), File("d/x?.txt", "dq"), File("d/in.txt", "i")});
  struct Case {
    const char *filespec;
    std::vector<std::string> tree;
  } cases[] = {
      {"\"x?.txt\"", {"x?.txt"}},
      {"\"D\\X?.TXT\"", {"d/", "d/x?.txt"}},
      {"\"d\\*\"", {"d/", "d/in.txt", "d/x?.txt"}},
      {"x?.txt", {"d/", "d/x?.txt", "x?.txt", "xy.txt"}},  // unquoted: a pattern, at any depth
  };
  int n = 0;
  for (const Case &c : cases) {
    zt::Recorder rec;
    zt::Extraction x = f.To("out" + std::to_string(n++));
    x.filespec = c.filespec;
    ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << c.filespec << rec.All();
    EXPECT_EQ(zt::Tree(f.tmp.PathOf(x.destination.substr(x.destination.find_last_of("\\/") + 1))), c.tree)
        << c.filespec;
  }
}

// The extract dialog with All Files off and empty criteria sends an empty pattern list
// with index 0: that is "no match", never member 0 alone reported as success.
TEST(Faults, AnEmptyPatternListExtractsNothing) {
  Fixture f({File("first.txt", "1"), File("second.txt", "2")});
  for (const char *patterns : {"", "   ", "\"\""}) {
    zt::Recorder rec;
    UNZIPREQUEST r = zt::Request(DUNZIP_EXTRACT, f.archive, rec);
    std::string dest = f.tmp.Win32Of("out"), filespec = patterns;
    r.lpszDestination = dest.data();
    r.lpszFilespec = filespec.data();
    r.index = 0;
    EXPECT_EQ(dunzip(&r), DZ_ERR_NO_MATCH) << "[" << patterns << "]";
    EXPECT_FALSE(zt::Exists(f.Out("out/first.txt"))) << "[" << patterns << "]";
    EXPECT_EQ(rec.Count(DZ_MSG_WARNING), 1) << rec.All();
  }
  // Without a pattern list, the index still names one member.
  zt::Recorder rec;
  UNZIPREQUEST r = zt::Request(DUNZIP_EXTRACT, f.archive, rec);
  std::string dest = f.tmp.Win32Of("one");
  r.lpszDestination = dest.data();
  r.index = 1;
  ASSERT_EQ(dunzip(&r), DZ_OK) << rec.All();
  EXPECT_EQ(zt::Tree(f.Out("one")), std::vector<std::string>{"second.txt"});
}

// One mistake, one message: a wrong password is code 44 with no message of the library's
// own, and a damaged archive's message comes once per version of the file however often
// the caller reads it again.
TEST(Faults, OneMessagePerMistake) {
  Member s = File("s.txt", "secret text");
  s.password = "right";
  Fixture f({s});
  zt::Recorder rec;
  zt::Extraction x = f.To("out");
  x.password = std::string("wrong");
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_PASSWORD);
  EXPECT_EQ(rec.messages.size(), 0u) << rec.All();

  f.tmp.Write("bad.zip", "PK\x03\x04 this archive lost its end");
  zt::Recorder bad;
  for (int i = 0; i < 3; i++) {
    UNZIPREQUEST r = zt::Request(DUNZIP_COUNT, f.tmp.Win32Of("bad.zip"), bad);
    EXPECT_EQ(dunzip(&r), DZ_ERR_TRUNCATED);
  }
  EXPECT_EQ(bad.messages.size(), 1u) << bad.All();
  // Another version of the file is read, and reported, again.
  f.tmp.Write("bad.zip", "PK\x03\x04 this archive lost its end, and more of it");
  UNZIPREQUEST r = zt::Request(DUNZIP_COUNT, f.tmp.Win32Of("bad.zip"), bad);
  EXPECT_EQ(dunzip(&r), DZ_ERR_TRUNCATED);
  EXPECT_EQ(bad.messages.size(), 2u) << bad.All();
}

// A member that fails on its password or its data leaves no folder levels of its own
// behind; folders that were there, or that hold another member, stay.
TEST(Faults, AFailedMemberTakesBackTheFoldersItMade) {
  Member locked = File("a/b/c/s.txt", "secret text");
  locked.password = "right";
  Member damaged = File("x/y/z.txt", "data that does not check");
  damaged.crc = 0x12345678;
  Member shared = File("k/ok.txt", "fine");
  Member sharedBad = File("k/deep/bad.txt", "bad");
  sharedBad.crc = 0x1;
  Fixture f({locked, damaged, shared, sharedBad});
  zt::Recorder rec;
  zt::Extraction x = f.To("out");
  x.password = std::string("wrong");
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_PASSWORD);
  EXPECT_EQ(zt::Tree(f.Out("out")), (std::vector<std::string>{"k/", "k/ok.txt"})) << rec.All();
  // A folder that was there before stays, even empty.
  ASSERT_EQ(::mkdir(f.Out("pre").c_str(), 0755), 0);
  x = f.To("pre");
  x.filespec = "\"a\\b\\c\\s.txt\"";
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_PASSWORD);
  EXPECT_TRUE(zt::Exists(f.Out("pre")));
  EXPECT_EQ(zt::Tree(f.Out("pre")), std::vector<std::string>{});
}

// The folders an archive lists itself stay, even when a member that failed on another
// worker made them first and took them back: extracted many times over on many workers,
// whichever runs first.
TEST(Faults, TheArchivesOwnFoldersStayWhenAMemberInThemFails) {
  Member q = File("q/", ""), deep = File("q/deep/", "");
  q.method = deep.method = 0;
  Member big = File("q/deep/f.bin", std::string(1u << 20, 'b'));
  big.method = 0;
  big.crc = 0x12345678;
  Fixture f({q, deep, big});
  setenv("BSENGINE_THREADS", "12", 1);
  for (int round = 0; round < 30; round++) {
    SCOPED_TRACE(round);
    zt::Recorder rec;
    const std::string out = "out" + std::to_string(round);
    EXPECT_EQ(zt::Extract(f.To(out), rec), DZ_ERR_CRC) << rec.All();
    EXPECT_EQ(zt::Tree(f.Out(out)), (std::vector<std::string>{"q/", "q/deep/"})) << rec.All();
  }
  unsetenv("BSENGINE_THREADS");
}

std::string Le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out.push_back(char((v >> (8 * i)) & 0xFF));
  return out;
}

// A ZIP64 locator that names an end record which does not end at the locator leads to a
// second, hidden directory: the archive is ambiguous and refused, and nothing of the
// hidden directory is listed or extracted.
TEST(Faults, AZip64LocatorThatNamesAnotherDirectoryIsRefused) {
  zt::Options z64;
  z64.zip64End = true;
  const zt::Built hidden = zt::Build({File("hidden.txt", "what a scanner never sees")}, z64);
  const uint64_t hiddenEnd = hidden.bytes.find("PK\x06\x06");
  ASSERT_NE(hiddenEnd, std::string::npos);
  // The visible archive after it: a member, its directory, a locator naming the hidden
  // ZIP64 end record, and a plain end record describing the visible directory.
  zt::Options after;
  after.prepend = hidden.bytes;
  const zt::Built visible = zt::Build({File("visible.txt", "what the person sees")}, after);
  std::string attack = visible.bytes.substr(0, visible.endOffset);
  attack += "PK\x06\x07" + Le(0, 4) + Le(hiddenEnd, 8) + Le(1, 4);
  attack += visible.bytes.substr(visible.endOffset);

  // Junk between a genuine ZIP64 end record and its locator: the record does not end there.
  const zt::Built plain64 = zt::Build({File("a.txt", "a")}, z64);
  const uint64_t locator = plain64.bytes.find("PK\x06\x07");
  const std::string gap = plain64.bytes.substr(0, locator) + std::string(16, 'j') + plain64.bytes.substr(locator);

  for (const std::string &bytes : {attack, gap}) {
    zt::TempDir tmp;
    tmp.Write("x.zip", bytes);
    zt::Recorder rec;
    int code = -1;
    std::vector<MEMBERINFO> list = zt::List(tmp.Win32Of("x.zip"), rec, &code);
    EXPECT_EQ(code, DZ_ERR_AMBIGUOUS) << rec.All();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(rec.Saw("ambiguous")) << rec.All();
    zt::Extraction x;
    x.archive = tmp.Win32Of("x.zip");
    x.destination = tmp.Win32Of("out");
    EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_AMBIGUOUS);
    EXPECT_FALSE(zt::Exists(tmp.PathOf("out/hidden.txt")));
    // Nor does the writer change it by either directory.
    EXPECT_NE(DeleteItems(tmp.Win32Of("x.zip"), "\"visible.txt\""), DZ_OK);
    EXPECT_EQ(zt::ReadFileBytes(tmp.PathOf("x.zip")), bytes);
  }
  // The genuine ZIP64 archive, also behind prepended data, still reads.
  for (const std::string &stub : {std::string(), std::string(1000, 's')}) {
    zt::TempDir tmp;
    tmp.Write("ok.zip", stub + plain64.bytes);
    zt::Recorder rec;
    int code = -1;
    std::vector<MEMBERINFO> list = zt::List(tmp.Win32Of("ok.zip"), rec, &code);
    EXPECT_EQ(code, DZ_OK) << rec.All();
    EXPECT_EQ(list.size(), 1u);
  }
}

// A member path deeper or longer than the destination can hold is refused for that member,
// with a message naming it; the rest goes on.
TEST(Faults, PathsBeyondTheDestinationsBoundsAreRefused) {
  std::string deep;  // 30,000 levels
  for (int i = 0; i < 30000; i++) deep += "d/";
  deep += "f.txt";
  std::string deep130;  // 130 levels in 259 bytes: short enough to list, too deep to make
  for (int i = 0; i < 129; i++) deep130 += "e/";
  deep130 += "f";
  ASSERT_EQ(deep130.size(), 259u);
  Fixture f({File("first.txt", "1"), File(deep130, "deep"), File("last.txt", "2"), File(deep, "deeper")});
  for (DWORD limit : {DWORD(0), DWORD(4095), DWORD(1u << 20)}) {
    zt::Recorder rec;
    UNZIPREQUEST r = zt::Request(DUNZIP_EXTRACT, f.archive, rec);
    std::string dest = f.tmp.Win32Of("out" + std::to_string(limit)), patterns = "*.txt f";
    r.lpszDestination = dest.data();
    r.lpszFilespec = patterns.data();
    r.recurseFlag = 1;
    r.dwPathLimit = limit;
    EXPECT_EQ(dunzip(&r), DZ_ERR_UNSAFE_NAME) << limit;
    EXPECT_EQ(zt::Tree(f.Out("out" + std::to_string(limit))), (std::vector<std::string>{"first.txt", "last.txt"}))
        << limit;
    EXPECT_TRUE(rec.Saw("e/e/e/")) << rec.All();
    // The 30,000 levels by their exact index: refused all the same, naming the member.
    zt::Recorder byIndex;
    UNZIPREQUEST one = zt::Request(DUNZIP_EXTRACT, f.archive, byIndex);
    one.lpszDestination = dest.data();
    one.index = DZ_EXACT_INDEX | 3;
    one.dwPathLimit = limit;
    EXPECT_EQ(dunzip(&one), DZ_ERR_UNSAFE_NAME) << limit;
    EXPECT_TRUE(byIndex.Saw("d/d/d/")) << byIndex.All();
    EXPECT_FALSE(zt::Exists(f.Out("out" + std::to_string(limit) + "/d")));
  }
  // The platform's limit counts the destination: what fits under a short one does not fit
  // under a long one.
  const std::string name = std::string(200, 'n') + ".txt";
  Fixture g({File(name, "x")});
  for (const std::string &where : {std::string("s"), std::string(60, 'l')}) {
    zt::Recorder rec;
    zt::Extraction x = g.To(where);
    x.filespec = "*";
    const bool fits = g.tmp.Win32Of(where).size() + 1 + name.size() <= 259;
    EXPECT_EQ(zt::Extract(x, rec), fits ? DZ_OK : DZ_ERR_UNSAFE_NAME) << where.size();
    EXPECT_EQ(zt::Exists(g.Out(where + "/" + name)), fits);
  }
}

// The listing and the extraction agree on long names: a path longer than the listing can
// show is listed cut and marked, and only its exact index extracts it; a pattern that
// matched its cut form, or "every member", leaves it with a message and code 1.
TEST(Faults, LongNamesAreExtractedOnlyAsTheListingShowsThem) {
  const std::string stem = std::string(255, 'p');
  Fixture f({File(stem + "-first-of-two.txt", "one"), File(stem + "-second-of-two.txt", "two"), File("short.txt", "s")});
  zt::Recorder rec;
  std::vector<MEMBERINFO> list = zt::List(f.archive, rec);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_STREQ(list[0].szFileName, (std::string(255, 'p') + "-\xE2\x80\xA6").c_str());
  EXPECT_STREQ(list[1].szFileName, list[0].szFileName);
  for (const char *patterns : {"*", "\"*\"", "ppp*"}) {
    zt::Recorder r2;
    zt::Extraction x = f.To("o");
    x.filespec = patterns;
    const int code = zt::Extract(x, r2);
    EXPECT_TRUE(code == DZ_WARN_SKIPPED || code == DZ_ERR_NO_MATCH) << patterns << ": " << code;
    EXPECT_EQ(r2.Count(DZ_MSG_WARNING) >= 1, true) << r2.All();
  }
  EXPECT_EQ(zt::Tree(f.Out("o")), std::vector<std::string>{"short.txt"});
  zt::Extraction all = f.To("all");
  EXPECT_EQ(zt::Extract(all, rec), DZ_WARN_SKIPPED);
  EXPECT_EQ(zt::Tree(f.Out("all")), std::vector<std::string>{"short.txt"});
}

// Members that land on one path are a collision treated in directory order under the
// run's overwrite rule, never decided by thread timing: overwrite off keeps the first and
// skips the others with a message each (code 1); overwrite on leaves the last.
TEST(Faults, MembersThatLandOnOnePathAreTreatedInDirectoryOrder) {
  std::vector<Member> members;
  for (int i = 0; i < 40; i++) members.push_back(File("pad/" + std::to_string(i) + ".txt", std::string(5000, 'p')));
  members.push_back(File("a/b", "first"));
  members.push_back(File("a//b", "second"));
  members.push_back(File("./a/b", "third"));
  Fixture f(members);
  for (int round = 0; round < 10; round++) {
    zt::Recorder rec;
    zt::Extraction keep = f.To("keep" + std::to_string(round));
    EXPECT_EQ(zt::Extract(keep, rec), DZ_WARN_SKIPPED) << rec.All();
    EXPECT_EQ(zt::ReadFileBytes(f.Out("keep" + std::to_string(round) + "/a/b")), "first");
    EXPECT_EQ(rec.Count(DZ_MSG_WARNING), 2) << rec.All();
    EXPECT_TRUE(rec.Saw("a//b: skipped")) << rec.All();
    EXPECT_TRUE(rec.Saw("./a/b: skipped")) << rec.All();
    EXPECT_EQ(rec.Count(DZ_MSG_OVERWRITE), 0);

    zt::Recorder rec2;
    zt::Extraction over = f.To("over" + std::to_string(round));
    over.overwrite = true;
    EXPECT_EQ(zt::Extract(over, rec2), DZ_OK) << rec2.All();
    EXPECT_EQ(zt::ReadFileBytes(f.Out("over" + std::to_string(round) + "/a/b")), "third");
  }
}

// 10,000 random wrong passwords: about one in 256 gets through the encryption header's
// check byte, and every one of those must still fail on the data (code 44), leaving nothing
// on disk; none may succeed.
TEST(Faults, RandomWrongPasswordsNeverSucceed) {
  Member s = File("d/s.txt", "the secret text of this member, long enough to deflate well");
  s.password = "correct horse";
  s.method = 0;  // stored: a wrong key yields garbage bytes the CRC-32 must catch
  Member t = File("e/t.txt", std::string(3000, 't') + "tail");
  t.password = "correct horse";  // deflated: garbage must fail to inflate or to check
  Fixture f({s, t});
  const zt::Built b = zt::Build({s, t});
  const uint8_t checkByte = uint8_t(b.bytes[b.localOffsets[0] + 14 + 3]);  // high byte of the CRC-32
  std::mt19937 rng(20261218);
  int successes = 0, checkPassed = 0;
  for (int i = 0; i < 10000; i++) {
    std::string pw;
    const int len = 1 + int(rng() % 12);
    for (int k = 0; k < len; k++) pw.push_back(char(33 + rng() % 94));
    if (pw == "correct horse") continue;
    // How often the check byte alone lets the password through, for member 0.
    uint8_t header[12];
    std::memcpy(header, b.bytes.data() + b.localOffsets[0] + 30 + s.name.size(), 12);
    dz::ZipCrypto crypto(pw.c_str());
    if (crypto.DecryptHeader(header, checkByte)) checkPassed++;
    zt::Recorder rec;
    zt::Extraction x = f.To("out");
    x.password = pw;
    const int code = zt::Extract(x, rec);
    if (code == DZ_OK) successes++;
    ASSERT_EQ(code, DZ_ERR_PASSWORD) << pw;
  }
  EXPECT_EQ(successes, 0);
  EXPECT_GT(checkPassed, 0);  // the CRC-32 is what stopped those
  EXPECT_FALSE(zt::Exists(f.Out("out/d")));
  EXPECT_FALSE(zt::Exists(f.Out("out/e")));
}

}  // namespace

// The last member has a ZIP64 field in its local header and still a descriptor of 4-byte
// sizes (as some writers make them, and other readers take): the writer measures it by the
// descriptor that fits, so the archive can be changed and keeps that member whole.
TEST(Faults, ANarrowDescriptorBesideALocalZip64FieldIsMeasuredAsItFits) {
  zt::Member first = zt::Member{};
  first.name = "first.txt";
  first.data = "first member\n";
  zt::Member last = first;
  last.name = "last.txt";
  last.data = std::string(3000, 'L');
  last.descriptor = true;
  last.localExtra = std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0');  // ZIP64, sizes 0
  zt::TempDir tmp;
  tmp.Write("x.zip", zt::Build({first, last}).bytes);
  ASSERT_EQ(DeleteItems(tmp.Win32Of("x.zip"), "\"first.txt\""), DZ_OK);
  zt::Recorder rec;
  zt::Extraction x;
  x.archive = tmp.Win32Of("x.zip");
  x.destination = tmp.Win32Of("out");
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  EXPECT_EQ(zt::ReadFileBytes(tmp.PathOf("out/last.txt")), std::string(3000, 'L'));
  EXPECT_FALSE(zt::Exists(tmp.PathOf("out/first.txt")));
}
