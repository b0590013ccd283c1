// dunzip through its record: counting, listing, extraction and testing with every flag.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/dynazip.h"
#include "engine/reader_cache.h"
#include "zipbuilder.h"

namespace {

using zt::Member;

// The POSIX mode goes into the upper 16 bits of the external attributes, where a Unix host keeps
// it; 0100644 is a regular file with rw-r--r--. The lower 16 bits, the DOS attributes, stay zero
// unless a test sets them.
Member File(const std::string &name, const std::string &data, uint32_t mode = 0100644) {
  Member m;
  m.name = name;
  m.data = data;
  m.externalAttr = mode << 16;
  return m;
}

// The name must end in "/" as the callers write it. The attributes mark a folder twice: 040000 in
// the Unix mode above and the DOS directory bit 0x10 below.
Member Dir(const std::string &name) {
  Member m;
  m.name = name;
  m.method = 0;
  m.externalAttr = (040755u << 16) | 0x10;
  return m;
}

using Fixture = zt::ArchiveFixture;

// Tests rely on this order: index 0 is a.txt and index 3 is d/e/c.log. "d/" has an entry of its
// own but "d/e/" has none, so extraction must derive that folder from the path of c.log.
std::vector<Member> Sample() {
  return {File("a.txt", "alpha"), Dir("d/"), File("d/b.txt", "bravo"), File("d/e/c.log", "charlie"),
          File("top.log", "delta"), File("with space.txt", "echo")};
}

TEST(Dunzip, CountAndListFillEveryField) {
  // 70000 bytes do not fit in 16 bits, so a truncated size would show, and a run of one letter
  // deflates to well under the 1000 bytes checked below.
  Member big = File("d/big.bin", std::string(70000, 'z'));
  big.centralExtra = zt::TimestampExtra(1800000000);
  Member enc = File("secret", "s");
  enc.password = "pw";
  Fixture f({File("a.txt", "alpha"), Dir("d/"), big, enc});
  zt::Recorder rec;
  int code = -1;
  std::vector<MEMBERINFO> list = zt::List(f.archive, rec, &code);
  ASSERT_EQ(code, DZ_OK) << rec.All();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].wIndex, 0);
  EXPECT_EQ(list[2].wIndex, 2);
  // The member's number comes in two forms: the plain 16-bit wIndex, and dwIndex, which carries
  // the DZ_EXACT_INDEX flag and can be passed back as a request's index.
  EXPECT_EQ(DWORD(list[2].dwIndex), DZ_EXACT_INDEX | 2);
  EXPECT_STREQ(list[2].szFileName, "d/big.bin");
  EXPECT_EQ(DWORD(list[2].dwOriginalSize), 70000u);
  EXPECT_LT(DWORD(list[2].dwCompressedSize), 1000u);
  EXPECT_EQ(list[2].wMethod, 8);
  EXPECT_EQ(DWORD(list[0].dwCrc32), uint32_t(::crc32(0, reinterpret_cast<const Bytef *>("alpha"), 5)));
  // The folder was built with a Unix mode in the upper half of its attributes; the listing must
  // hand out the DOS half alone, hence equality and not a bit test.
  EXPECT_EQ(DWORD(list[1].dwAttributes), 0x10u);
  // "secret" is the one member with a password, and the listing shows that through bit 0x8000 of
  // its attributes.
  EXPECT_EQ(DWORD(list[3].dwAttributes) & 0x8000u, 0x8000u);
  // Two digits of day, three letters of month, two digits of year and "HH:MM" with their
  // separators make 15 characters, which with the terminator fill the 16 bytes of the buffer
  // below.
  EXPECT_LE(std::strlen(list[2].szDateTime), 15u);
  char expect[16];
  time_t t = 1800000000;
  struct tm tm;
  // The expected text is built in the local zone of the machine, so the comparison holds whatever
  // zone the test runs in.
  localtime_r(&t, &tm);
  strftime(expect, sizeof expect, "%d-%b-%y %H:%M", &tm);
  EXPECT_STREQ(list[2].szDateTime, expect);

  // The same record goes on past the last member with "no more"; a fresh one starts over.
  UNZIPREQUEST l = zt::Request(DUNZIP_NEXT_INFO, f.archive, rec);
  MEMBERINFO info;
  l.lpMemberInfo = &info;
  // The position lives in the request, so the same record must be passed again to move on. After
  // four calls the buffer holds the fourth member.
  for (int i = 0; i < 4; i++) ASSERT_EQ(dunzip(&l), DZ_OK);
  EXPECT_STREQ(info.szFileName, "secret");
  EXPECT_EQ(dunzip(&l), DZ_ERR_NO_MORE);
  UNZIPREQUEST again = zt::Request(DUNZIP_NEXT_INFO, f.archive, rec);
  again.lpMemberInfo = &info;
  ASSERT_EQ(dunzip(&again), DZ_OK);
  EXPECT_STREQ(info.szFileName, "a.txt");
}

TEST(Dunzip, LongPathIsListedCutAndExtractedWholeByItsIndex) {
  // The path is 150 + 1 + 154 = 305 bytes, longer than the listing's name field can show.
  std::string path = std::string(150, 'p') + "/" + std::string(150, 'q') + ".txt";
  Fixture f({File(path, "long")});
  zt::Recorder rec;
  std::vector<MEMBERINFO> list = zt::List(f.archive, rec);
  ASSERT_EQ(list.size(), 1u);
  // 259 bytes are 256 of the path plus the three UTF-8 bytes of the ellipsis; the terminator makes
  // it 260.
  EXPECT_EQ(std::strlen(list[0].szFileName), 259u);
  EXPECT_STREQ(list[0].szFileName + 256, "\xE2\x80\xA6");  // marked as cut
  // By its exact index, where the destination can hold the whole path.
  UNZIPREQUEST r = zt::Request(DUNZIP_EXTRACT, f.archive, rec);
  std::string dest = f.tmp.Win32Of("out");
  r.lpszDestination = dest.data();
  r.index = DZ_EXACT_INDEX | 0;
  // The limit is raised because the member's path alone has 305 bytes, to which the destination is
  // added.
  r.dwPathLimit = 4095;
  EXPECT_EQ(dunzip(&r), DZ_OK) << rec.All();
  EXPECT_EQ(zt::ReadFileBytes(f.Out("out/" + path)), "long");
}

TEST(Dunzip, BadRecords) {
  Fixture f({File("a.txt", "alpha")});
  zt::Recorder rec;
  UNZIPREQUEST r = zt::Request(DUNZIP_COUNT, f.archive, rec);
  // One field is spoiled at a time, and the record is built anew before the next case, so each
  // code can be put down to a single fault.
  r.structSize = 100;
  EXPECT_EQ(dunzip(&r), DZ_ERR_PARAM);
  r = zt::Request(77, f.archive, rec);
  EXPECT_EQ(dunzip(&r), DZ_ERR_PARAM);
  r = zt::Request(DUNZIP_NEXT_INFO, f.archive, rec);  // no buffer
  EXPECT_EQ(dunzip(&r), DZ_ERR_PARAM);
  r = zt::Request(DUNZIP_COUNT, f.tmp.Win32Of("missing.zip"), rec);
  EXPECT_EQ(dunzip(&r), DZ_ERR_OPEN);
  EXPECT_TRUE(rec.Saw("missing.zip")) << rec.All();
  EXPECT_EQ(dunzip(nullptr), DZ_ERR_PARAM);
}

TEST(Dunzip, ExtractByIndexCreatesTheFoldersEvenWithNoDirs) {
  Fixture f(Sample());
  zt::Recorder rec;
  zt::Extraction x = f.To("out");
  x.index = 3;  // d/e/c.log, as the system extracts one member
  // With an index, noDirs must not stop the folders that the member's own path needs: "d/" and
  // "d/e/" are still made, and nothing else from the archive appears.
  x.noDirs = true;
  x.overwrite = true;
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  EXPECT_EQ(zt::Tree(f.Out("out")), (std::vector<std::string>{"d/", "d/e/", "d/e/c.log"}));
  // The sample has six members, so 99 lies past the end and is refused as a bad parameter, not
  // reported as a missing match.
  x.index = 99;
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_PARAM);
  x.index = DZ_EXACT_INDEX | 0;
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK);
  EXPECT_EQ(zt::ReadFileBytes(f.Out("out/a.txt")), "alpha");
}

TEST(Dunzip, PatternsWithAndWithoutRecurse) {
  struct Case {
    const char *filespec;
    bool recurse;
    std::vector<std::string> tree;
  };
  const std::vector<std::string> all = {"a.txt",   "d/",      "d/b.txt", "d/e/", "d/e/c.log",
                                        "top.log", "with space.txt"};
  const Case cases[] = {
      {"*.*", true, all},
      {"*.*", false, {"a.txt", "d/", "top.log", "with space.txt"}},
      {"*.log", true, {"d/", "d/e/", "d/e/c.log", "top.log"}},
      {"*.log", false, {"top.log"}},
      {"d\\*", true, {"d/", "d/b.txt", "d/e/", "d/e/c.log"}},
      {"d/*", false, {"d/", "d/b.txt"}},
      {"A.TXT \"with space.txt\"", false, {"a.txt", "with space.txt"}},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh archive folder, so the tree compared below holds nothing from the
    // case before.
    Fixture f(Sample());
    zt::Recorder rec;
    zt::Extraction x = f.To("out");
    x.filespec = c.filespec;
    x.recurse = c.recurse;
    ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << c.filespec << rec.All();
    EXPECT_EQ(zt::Tree(f.Out("out")), c.tree) << c.filespec << " recurse=" << c.recurse;
  }
  Fixture f(Sample());
  zt::Recorder rec;
  zt::Extraction x = f.To("out");
  // A pattern that takes no member is an error of its own, and the message has to name the
  // pattern.
  x.filespec = "*.doc";
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_NO_MATCH);
  EXPECT_TRUE(rec.Saw("*.doc")) << rec.All();
}

TEST(Dunzip, BackslashSeparatesLevelsInMatchingAndExtraction) {
  Member dos = File("w\\x.txt", "from DOS");
  // The upper byte of this field is the host system; 20 leaves it 0, MS-DOS, so the external
  // attributes are read as DOS ones and not as a Unix mode.
  dos.madeBy = 20;
  dos.externalAttr = 0x20;
  Fixture f({dos, File("y.txt", "y")});
  zt::Recorder rec;
  zt::Extraction x = f.To("out");
  x.filespec = "w\\*";
  // Without recurse "w\*" can take the member only if the backslash in its stored name counts as a
  // level; y.txt lies one level up and must stay out.
  x.recurse = false;
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  EXPECT_EQ(zt::Tree(f.Out("out")), (std::vector<std::string>{"w/", "w/x.txt"}));
}

// A member whose name holds the stand-in the platform gives Win32 callers for a "\" in a
// POSIX name (U+F05C) is written under that "\", as every other path of the platform maps it:
// a file "x\y" taken in comes out as "x\y" again, never as a folder level.
TEST(Dunzip, TheStandInForABackslashIsABackslashOnDisk) {
  // The stand-in escaped is that character itself.
  Fixture f({File("d/x\xEF\x81\x9Cy.txt", "own"), File("d/x\xEF\x81\x9D\xEF\x81\x9Cy.txt", "stand-in")});
  zt::Recorder rec;
  ASSERT_EQ(zt::Extract(f.To("out"), rec), DZ_OK) << rec.All();
  // The first name, with U+F05C alone, comes out with a real backslash. In the second, U+F05D
  // before U+F05C is the escape: it is dropped and U+F05C itself stays, so the two names do not
  // collide on disk.
  EXPECT_EQ(zt::Tree(f.Out("out")), (std::vector<std::string>{"d/", "d/x\\y.txt", "d/x\xEF\x81\x9Cy.txt"}));
}

TEST(Dunzip, OverwriteAsksAndKeepsOnAnswerTwo) {
  Fixture f({File("a.txt", "new"), File("b.txt", "new b")});
  f.tmp.Write("out", "");
  ::unlink(f.Out("out").c_str());
  ::mkdir(f.Out("out").c_str(), 0755);
  f.tmp.Write("out/a.txt", "old");
  struct Case {
    bool overwrite;
    int answer;
    const char *expect;
    int questions;
  };
  // When overwrite is off, the existing a.txt raises one question and the answer decides its
  // content. When overwrite is on, the file is replaced and no question may be asked, so the
  // recorder's answer is not used.
  const Case cases[] = {{false, DZ_ANSWER_NO, "old", 1}, {false, DZ_ANSWER_YES, "new", 1}, {true, 0, "new", 0}};
  for (const Case &c : cases) {
    // Both files are put back to their starting state in each round: a.txt exists and b.txt does
    // not. So b.txt is extracted without a question, even when the answer for a.txt is no.
    f.tmp.Write("out/a.txt", "old");
    ::unlink(f.Out("out/b.txt").c_str());
    zt::Recorder rec;
    rec.overwriteAnswer = c.answer;
    zt::Extraction x = f.To("out");
    x.filespec = "*";
    x.overwrite = c.overwrite;
    EXPECT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
    EXPECT_EQ(zt::ReadFileBytes(f.Out("out/a.txt")), c.expect);
    EXPECT_EQ(zt::ReadFileBytes(f.Out("out/b.txt")), "new b");
    EXPECT_EQ(rec.Count(DZ_MSG_OVERWRITE), c.questions) << rec.All();
    if (c.questions) {
      EXPECT_TRUE(rec.Saw("a.txt"));
    }
  }
}

TEST(Dunzip, FreshenAndUpdateCompareTimes) {
  Member older = File("older.txt", "archive");  // the member is newer than the file on disk
  older.centralExtra = zt::TimestampExtra(1700000000);
  Member newer = File("newer.txt", "archive");  // the file on disk is newer
  newer.centralExtra = zt::TimestampExtra(1600000000);
  Member missing = File("missing.txt", "archive");
  struct Case {
    bool freshen, update;
    const char *olderText, *newerText;
    bool missingMade;
  };
  // Both modes replace older.txt and leave newer.txt alone. They differ on a file that is not
  // there: freshen skips it, update creates it.
  const Case cases[] = {{true, false, "archive", "disk", false}, {false, true, "archive", "disk", true}};
  for (const Case &c : cases) {
    Fixture f({older, newer, missing});
    ::mkdir(f.Out("out").c_str(), 0755);
    f.tmp.Write("out/older.txt", "disk");
    f.tmp.Write("out/newer.txt", "disk");
    // This disk time lies between the two member times, 1600000000 < 1650000000 < 1700000000, so
    // one member is newer than its file and the other is older.
    struct utimbuf old {1650000000, 1650000000};
    ::utime(f.Out("out/older.txt").c_str(), &old);
    ::utime(f.Out("out/newer.txt").c_str(), &old);
    zt::Recorder rec;
    zt::Extraction x = f.To("out");
    x.filespec = "*.*";
    x.freshen = c.freshen;
    x.update = c.update;
    EXPECT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
    EXPECT_EQ(zt::ReadFileBytes(f.Out("out/older.txt")), c.olderText);
    EXPECT_EQ(zt::ReadFileBytes(f.Out("out/newer.txt")), c.newerText);
    EXPECT_EQ(zt::Exists(f.Out("out/missing.txt")), c.missingMade);
    // The time comparison settles each existing file by itself, so no question comes up although
    // overwrite is not set.
    EXPECT_EQ(rec.Count(DZ_MSG_OVERWRITE), 0);
  }
}

TEST(Dunzip, TestModeWritesNothingAndFindsCorruption) {
  std::vector<Member> members = Sample();
  members[0].method = 0;  // a.txt stored, so a flipped byte is a CRC error
  zt::Built b = zt::Build(members);
  zt::TempDir tmp;
  tmp.Write("good.zip", b.bytes);
  // The byte hit is 30 bytes of local header, 5 bytes of the name "a.txt" and 1 more past the
  // member's start: the second byte of "alpha". The headers stay intact, so the archive still
  // opens.
  tmp.Write("bad.zip", zt::Flip(b.bytes, {b.localOffsets[0] + 30 + 5 + 1}));
  zt::Recorder rec;
  zt::Extraction x;
  x.archive = tmp.Win32Of("good.zip");
  x.destination = tmp.Win32Of("out");
  x.test = true;
  EXPECT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  // A destination was given this time, and test mode must not even create that folder.
  EXPECT_FALSE(zt::Exists(tmp.PathOf("out")));
  x.archive = tmp.Win32Of("bad.zip");
  x.destination.clear();  // test mode needs no destination
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_CRC);
  EXPECT_TRUE(rec.Saw("a.txt: CRC-32 error")) << rec.All();
  EXPECT_FALSE(zt::Exists(tmp.PathOf("out")));
}

TEST(Dunzip, NoDirsAndJunkPaths) {
  std::vector<Member> members = Sample();
  members.push_back(Dir("empty/"));
  Fixture f(members);
  zt::Recorder rec;
  zt::Extraction x = f.To("nodirs");
  x.noDirs = true;
  x.filespec = "*.*";
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  // noDirs drops folder entries, so an empty folder vanishes, while d/e is still made because
  // c.log lies in it.
  EXPECT_FALSE(zt::Exists(f.Out("nodirs/empty")));
  EXPECT_TRUE(zt::Exists(f.Out("nodirs/d/e/c.log")));
  x = f.To("junk");
  x.junkPaths = true;
  x.filespec = "*.*";
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  // junkPaths reduces each member to its last name part, and folder entries leave nothing behind.
  EXPECT_EQ(zt::Tree(f.Out("junk")), (std::vector<std::string>{"a.txt", "b.txt", "c.log", "top.log", "with space.txt"}));
}

TEST(Dunzip, Passwords) {
  Member s = File("s.txt", "secret text");
  s.password = "right";
  Fixture f({s, File("plain.txt", "plain")});
  struct Case {
    std::optional<std::string> password;
    int code;
  };
  // The right password stands last: the cases share one destination, and the file it writes would
  // break the check that a failed case leaves no file.
  const Case cases[] = {{std::nullopt, DZ_ERR_PASSWORD}, {std::string("wrong"), DZ_ERR_PASSWORD},
                        {std::string(""), DZ_ERR_PASSWORD}, {std::string("right"), DZ_OK}};
  for (const Case &c : cases) {
    zt::Recorder rec;
    zt::Extraction x = f.To("out");
    x.index = 0;
    x.overwrite = true;
    x.password = c.password;
    EXPECT_EQ(zt::Extract(x, rec), c.code) << c.password.value_or("(none)");
    // 44 comes without a message of the library's own: the caller asks for a password.
    EXPECT_EQ(rec.messages.size(), 0u) << rec.All();
    if (c.code == DZ_OK) {
      EXPECT_EQ(zt::ReadFileBytes(f.Out("out/s.txt")), "secret text");
    } else {
      // A refused member must leave neither an empty nor a partly written file under its name.
      EXPECT_FALSE(zt::Exists(f.Out("out/s.txt")));
    }
  }
  // By file specification: the plain member is extracted, the encrypted one fails with 44.
  zt::Recorder rec;
  zt::Extraction x = f.To("filespec");
  x.filespec = "*.*";
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_PASSWORD);
  // One failing member sets the return code but does not stop the run: plain.txt comes after s.txt
  // in the archive and is still written.
  EXPECT_EQ(zt::ReadFileBytes(f.Out("filespec/plain.txt")), "plain");
  EXPECT_FALSE(rec.Saw("s.txt")) << rec.All();
}

// The extended timestamp holds 32 bits without sign: a time past January 2038 (here
// 2040-06-01) is read as that, not as 1904, and the listing's date agrees.
TEST(Dunzip, TimesPast2038AreRead) {
  // This exceeds 2147483647. Read as a signed 32-bit value it would be 2222121600 - 4294967296 =
  // -2072845696, which falls in 1904.
  const uint32_t t2040 = 2222121600u;
  Member late = File("late.txt", "late");
  late.centralExtra = zt::TimestampExtra(t2040);
  Fixture f({late});
  zt::Recorder rec;
  ASSERT_EQ(zt::Extract(f.To("out"), rec), DZ_OK) << rec.All();
  struct stat st;
  ASSERT_EQ(::stat(f.Out("out/late.txt").c_str(), &st), 0);
  EXPECT_EQ(int64_t(st.st_mtime), int64_t(t2040));
  std::vector<MEMBERINFO> list = zt::List(f.archive, rec);
  ASSERT_EQ(list.size(), 1u);
  // In "dd-Mon-yy HH:MM" the month starts at character 3 and the year at character 7; the first
  // seven characters without the first three are "Jun-".
  EXPECT_EQ(std::string(list[0].szDateTime, 7).substr(3), "Jun-") << list[0].szDateTime;
  EXPECT_EQ(std::string(list[0].szDateTime + 7, 2), "40") << list[0].szDateTime;
}

// A time before 1970 in an extended timestamp is a negative 32-bit value, with the DOS
// date at its earliest (as Info-ZIP zip writes a file of 1960): the member's time is 1960,
// not 2096. Its high bit beside a later DOS date still reads as after 2038 (above).
TEST(Dunzip, TimesBefore1970AreRead) {
  const int64_t t1960 = -302443200;  // 1960-06-01 12:00:00 UTC
  Member old = File("old.txt", "old");
  // The cast to int32_t and then uint32_t keeps the bit pattern: -302443200 becomes 3992524096,
  // which taken without sign would be in 2096.
  old.centralExtra = zt::TimestampExtra(uint32_t(int32_t(t1960)));
  // A DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day below. The
  // year field of 0 is what lets the reader take the timestamp as negative.
  old.dosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
  old.dosTime = 0;
  Fixture f({old});
  zt::Recorder rec;
  ASSERT_EQ(zt::Extract(f.To("out"), rec), DZ_OK) << rec.All();
  struct stat st;
  ASSERT_EQ(::stat(f.Out("out/old.txt").c_str(), &st), 0);
  EXPECT_EQ(int64_t(st.st_mtime), t1960);
  std::vector<MEMBERINFO> list = zt::List(f.archive, rec);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::string(list[0].szDateTime, 9).substr(3), "Jun-60") << list[0].szDateTime;
}

TEST(Dunzip, TimesAndPermissionsRestoredWithoutSetId) {
  Member exe = File("bin/tool", "#!/bin/sh\n", 0104755);  // set-user-ID in the archive
  exe.centralExtra = zt::TimestampExtra(1600000000);
  Member ro = File("ro.txt", "read only", 0100444);
  Member dos = File("dos.txt", "dos");
  dos.madeBy = 20;
  dos.externalAttr = 0x01;  // DOS read-only
  // The folder's entry comes before the file inside it. Writing bin/tool moves the folder's time,
  // so extraction has to set folder times after the files are written, or the last check here
  // fails.
  Member d = Dir("bin/");
  d.centralExtra = zt::TimestampExtra(1500000000);
  Fixture f({d, exe, ro, dos});
  zt::Recorder rec;
  ASSERT_EQ(zt::Extract(f.To("out"), rec), DZ_OK) << rec.All();
  struct stat st;
  ASSERT_EQ(::stat(f.Out("out/bin/tool").c_str(), &st), 0);
  // The mask 07777 includes the set-ID and sticky bits, so a restored set-user-ID bit would show
  // as 04755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_mtime, 1600000000);
  ASSERT_EQ(::stat(f.Out("out/ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  ASSERT_EQ(::stat(f.Out("out/dos.txt").c_str(), &st), 0);
  // The DOS attribute says nothing but "read-only", so just the absence of write bits is checked;
  // the read bits are left to the usual rules.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(::stat(f.Out("out/bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1500000000);
}

// A folder the destination has already keeps its permissions and time (a private ".ssh"
// does not become world-writable), as unzip leaves it; one the run makes takes the
// archive's. Freshen makes no folders at all.
TEST(Dunzip, FoldersThatWereThereKeepTheirPermissionsAndTime) {
  Member there = Dir(".ssh/");
  there.externalAttr = (040777u << 16) | 0x10;
  there.centralExtra = zt::TimestampExtra(1500000000);
  // A copy with the same mode and time under another name: ".ssh/" and "new/" then differ only in
  // whether the folder exists beforehand.
  Member made = there;
  made.name = "new/";
  Fixture f({there, File(".ssh/notes.txt", "hi"), made, Dir("other/")});
  ::mkdir(f.Out("out").c_str(), 0755);
  ::mkdir(f.Out("out/.ssh").c_str(), 0700);
  zt::Recorder rec;
  zt::Extraction x = f.To("out");
  x.overwrite = true;
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  struct stat st;
  ASSERT_EQ(::stat(f.Out("out/.ssh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(st.st_mtime, 1500000000);  // not the archive's (writing notes.txt moved it on)
  ASSERT_EQ(::stat(f.Out("out/new").c_str(), &st), 0);
  // 0777 must come out exactly, whatever the creation mask would have taken away.
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_EQ(st.st_mtime, 1500000000);

  // The target folder is empty, so freshen finds no file to renew, and the folder entries must not
  // be created either.
  zt::Extraction fresh = f.To("fresh");
  ::mkdir(f.Out("fresh").c_str(), 0755);
  fresh.freshen = true;
  ASSERT_EQ(zt::Extract(fresh, rec), DZ_OK) << rec.All();
  EXPECT_EQ(zt::Tree(f.Out("fresh")), std::vector<std::string>{});
}

TEST(Dunzip, UnixPermissionsAreExactWhateverTheCreationMask) {
  Fixture f({File("shared.txt", "s", 0100664), File("plain.txt", "p", 0100644)});
  // Under this mask a plain creation of 0664 would end as 0600, so the stored bits come through
  // only if they are set explicitly. The mask belongs to the whole process and is put back before
  // the first assertion, which could leave the test early.
  mode_t old = ::umask(077);
  zt::Recorder rec;
  int code = zt::Extract(f.To("out"), rec);
  ::umask(old);
  ASSERT_EQ(code, DZ_OK) << rec.All();
  struct stat st;
  ASSERT_EQ(::stat(f.Out("out/shared.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  ASSERT_EQ(::stat(f.Out("out/plain.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Dunzip, PermissionsAreRightInRunsOfEverySize) {
  // A run of two files (one exact, one from a DOS host) sets exact bits outright; runs of
  // three and six read the creation mask once. Either way a Unix host's bits are exact and
  // the usual bits follow the mask.
  for (size_t files : {1u, 2u, 5u}) {
    SCOPED_TRACE(files);
    std::vector<Member> members;
    for (size_t i = 0; i < files; i++) {
      // The mask 027 used below would turn 0664 into 0640 and 0604 into 0600, so either mode shows
      // if the mask got through.
      members.push_back(File("exact" + std::to_string(i), "x", i % 2 ? 0100604 : 0100664));
    }
    Member dos = File("dos.txt", "d");
    // A DOS host with no attributes gives no Unix bits to restore, so this file shows the default
    // mode.
    dos.madeBy = 20;
    dos.externalAttr = 0;
    members.push_back(dos);
    Fixture f(members);
    mode_t old = ::umask(027);
    zt::Recorder rec;
    int code = zt::Extract(f.To("out"), rec);
    ::umask(old);
    ASSERT_EQ(code, DZ_OK) << rec.All();
    struct stat st;
    for (size_t i = 0; i < files; i++) {
      ASSERT_EQ(::stat(f.Out("out/exact" + std::to_string(i)).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, i % 2 ? 0604u : 0664u) << i;
    }
    ASSERT_EQ(::stat(f.Out("out/dos.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 less the mask
  }
}

TEST(Dunzip, UnsupportedMethodIsNamedAndTheRestGoesOn) {
  Member ppmd = File("packed.pmd", "pretend PPMd bytes");
  // The data is no real PPMd stream, so the refusal must come from the method number in the
  // header.
  ppmd.method = 98;
  Fixture f({File("a.txt", "alpha"), ppmd, File("z.txt", "zulu")});
  zt::Recorder rec;
  EXPECT_EQ(zt::Extract(f.To("out"), rec), DZ_ERR_METHOD);
  EXPECT_TRUE(rec.Saw("packed.pmd: compression method 98 (PPMd) is not supported")) << rec.All();
  // The unsupported member leaves no file, and z.txt, which follows it, is still extracted.
  EXPECT_EQ(zt::Tree(f.Out("out")), (std::vector<std::string>{"a.txt", "z.txt"}));
}

TEST(Dunzip, MoreThan65535Members) {
  const uint32_t n = 70000;
  std::vector<Member> members;
  members.reserve(n);
  for (uint32_t i = 0; i < n; i++) {
    // Each member contains its own number, so extracting a wrong one would show in the content.
    Member m = File("m" + std::to_string(i), std::to_string(i));
    m.method = 0;
    members.push_back(std::move(m));
  }
  // The 16-bit count field can hold only 70000 - 65536 = 4464 here, so without the ZIP64 record
  // the reader cannot rely on it and must still list every member.
  for (bool zip64 : {false, true}) {  // with and without a ZIP64 end record (16-bit count)
    zt::Options o;
    o.zip64End = zip64;
    Fixture f(members, o);
    zt::Recorder rec;
    int code = -1;
    std::vector<MEMBERINFO> list = zt::List(f.archive, rec, &code);
    ASSERT_EQ(code, DZ_OK) << rec.All();
    ASSERT_EQ(list.size(), n);
    EXPECT_EQ(list[65533].wIndex, 65533);
    // wIndex stops at 0xFFFE, so member 65534 and every later one share that value, while 65533 is
    // the last with a number of its own. dwIndex still tells them apart.
    EXPECT_EQ(list[65534].wIndex, 0xFFFE);
    EXPECT_EQ(list[69999].wIndex, 0xFFFE);
    EXPECT_EQ(DWORD(list[69999].dwIndex), DZ_EXACT_INDEX | 69999);
    EXPECT_STREQ(list[69999].szFileName, "m69999");
    zt::Extraction x = f.To("out");
    x.index = 0xFFFE;  // ambiguous here: refused, never the wrong member
    EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_PARAM);
    for (uint32_t i : {65534u, 65535u, 69999u}) {
      x.index = list[i].dwIndex;
      ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
      EXPECT_EQ(zt::ReadFileBytes(f.Out("out/m" + std::to_string(i))), std::to_string(i));
    }
  }
}

TEST(Dunzip, DirectoryIsCachedByPathSizeAndTime) {
  Fixture f({File("a.txt", "alpha")});
  dz::OpenArchive first, second, third;
  std::string m;
  ASSERT_EQ(dz::OpenArchiveCached(f.archive.c_str(), first, m), DZ_OK);
  ASSERT_EQ(dz::OpenArchiveCached(f.archive.c_str(), second, m), DZ_OK);
  // An unchanged archive yields the same snapshot number and the very same directory object, so
  // the second open did not parse it again.
  EXPECT_EQ(first.snapshot, second.snapshot);
  EXPECT_EQ(first.dir.get(), second.dir.get());
  // Same size, new content and time: read again.
  f.tmp.Write("a.zip", zt::Build({File("b.txt", "bravo")}).bytes);
  struct utimbuf later {2000000000, 2000000000};
  ::utime(f.Out("a.zip").c_str(), &later);
  ASSERT_EQ(dz::OpenArchiveCached(f.archive.c_str(), third, m), DZ_OK);
  EXPECT_NE(third.snapshot, first.snapshot);
  // The name proves the new directory was read. The first two handles still hold the old one, so
  // both exist side by side here.
  EXPECT_EQ(third.dir->Name(third.dir->entries[0]), "b.txt");
}

// The descriptors this process has open on a file.
int OpenDescriptorsOn(const std::string &posixPath) {
  char want[PATH_MAX];
  // The links under /proc/self/fd show resolved paths, so the wanted path has to be resolved too.
  // A file that does not exist gives -1, which a caller cannot mistake for "none open".
  if (!::realpath(posixPath.c_str(), want)) return -1;
  int n = 0;
  for (int fd = 0; fd < 1024; fd++) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminator, so one byte is held back for the one added below. A number
    // that is not open makes it fail and is skipped.
    const ssize_t len = ::readlink(link, target, sizeof target - 1);
    if (len <= 0) continue;
    target[len] = '\0';
    if (std::strcmp(target, want) == 0) n++;
  }
  return n;
}

// One member of an archive, extracted by index into a fresh folder.
std::string ExtractFirst(const Fixture &f, const std::string &dest, zt::Recorder &rec) {
  zt::Extraction x = f.To(dest);
  x.index = 0;
  // The failure text cannot equal a member's expected content, so a failed extraction breaks the
  // comparison and shows the recorded messages with it.
  if (zt::Extract(x, rec) != DZ_OK) return "(failed) " + rec.All();
  return zt::ReadFileBytes(f.Out(dest + "/m.txt"));
}

TEST(Dunzip, TheArchiveStaysOpenBetweenCallsWhileItsPathNamesTheSameFile) {
  // Starts from an empty cache, so the descriptor counts below come from this test's own calls.
  dz::ForgetDirectories();
  Fixture f({File("m.txt", "first")});
  const std::string posix = f.Out("a.zip");
  zt::Recorder rec;
  EXPECT_EQ(ExtractFirst(f, "one", rec), "first");
  EXPECT_EQ(OpenDescriptorsOn(posix), 1);  // kept for the next call
  EXPECT_EQ(ExtractFirst(f, "two", rec), "first");
  EXPECT_EQ(OpenDescriptorsOn(posix), 1);  // that call opened nothing more
  dz::ForgetDirectories();
  EXPECT_EQ(OpenDescriptorsOn(posix), 0);
}

TEST(Dunzip, AKeptArchiveIsClosedOnceIdle) {
  dz::ForgetDirectories();
  // The idle time is a setting shared by the process, so it is raised again at the end for the
  // tests that follow.
  dz::SetKeptArchiveIdle(std::chrono::milliseconds(50));
  Fixture f({File("m.txt", "first")});
  const std::string posix = f.Out("a.zip");
  zt::Recorder rec;
  EXPECT_EQ(ExtractFirst(f, "one", rec), "first");
  EXPECT_EQ(OpenDescriptorsOn(posix), 1);
  // Closed without any further call into the library.
  int open = 1;
  // Waits up to 500 times 10 ms, 5 seconds in all, and stops as soon as the descriptor is gone, so
  // a slow machine does not fail the test.
  for (int i = 0; i < 500 && open != 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open = OpenDescriptorsOn(posix);
  }
  EXPECT_EQ(open, 0);
  EXPECT_EQ(ExtractFirst(f, "two", rec), "first");  // opened again as needed
  dz::SetKeptArchiveIdle(std::chrono::milliseconds(5000));
  dz::ForgetDirectories();
}

TEST(Dunzip, AChangedArchiveIsReadAgainWhateverItsSizeAndTimeSay) {
  // Each change keeps the size and the last-write time of the archive before it, so that
  // only the file's identity (inode, change time) tells the versions apart.
  struct Case {
    const char *what;
    bool replaceByRename;
  } cases[] = {
      {"rewritten in place, its time put back", false},
      {"replaced by another file renamed over it", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dz::ForgetDirectories();
    Fixture f({File("m.txt", "alpha")});
    const std::string posix = f.Out("a.zip");
    zt::Recorder rec;
    std::string m;
    uint32_t firstSnapshot = 0;
    {
      dz::OpenArchive first;  // hands the file back to the cache as it goes
      ASSERT_EQ(dz::OpenArchiveCached(f.archive.c_str(), first, m), DZ_OK);
      firstSnapshot = first.snapshot;
    }
    // This leaves the archive open in the cache, so the change below meets a kept descriptor and
    // not just a kept directory.
    EXPECT_EQ(ExtractFirst(f, "before", rec), "alpha");
    struct stat st;
    ASSERT_EQ(::stat(posix.c_str(), &st), 0);
    const std::string next = zt::Build({File("m.txt", "bravo")}).bytes;
    // The test means something only if the sizes match, so this is asserted before the change.
    ASSERT_EQ(next.size(), size_t(st.st_size));
    if (c.replaceByRename) {
      f.tmp.Write("next.zip", next);
      // The rename gives the path a new inode, while a descriptor kept from before still refers to
      // the old file. Reading through it would return "alpha".
      ASSERT_EQ(::rename(f.Out("next.zip").c_str(), posix.c_str()), 0);
    } else {
      f.tmp.Write("a.zip", next);
    }
    // utimensat takes the access time first and the write time second. Putting them back still
    // advances the change time, which cannot be set this way.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, posix.c_str(), times, 0), 0);
    EXPECT_EQ(ExtractFirst(f, "after", rec), "bravo");
    dz::OpenArchive again;
    ASSERT_EQ(dz::OpenArchiveCached(f.archive.c_str(), again, m), DZ_OK);
    // Both versions name their member m.txt, so the name cannot tell them apart; the snapshot
    // number has to.
    EXPECT_NE(again.snapshot, firstSnapshot);
    EXPECT_EQ(again.dir->Name(again.dir->entries[0]), "m.txt");
  }
  dz::ForgetDirectories();
}

// Shared by both callbacks through their context pointer. The fields have no lock, which is sound
// only while the callbacks run on the thread that called dunzip, the very thing otherThread
// records. A negative stopAfter means no stop.
struct ProgressLog {
  std::thread::id thread;
  bool otherThread = false;
  int perFileCalls = 0, perFileDone = 0, lastOverall = -1;
  int stopAfter = -1;
};

// A position of 100 counts as one finished member. Once stopAfter members are done this returns 1,
// the request to stop, and goes on doing so if it is called again.
int CALLBACK PerFile(LPCSTR, int pos, void *ctx) {
  auto *log = static_cast<ProgressLog *>(ctx);
  if (std::this_thread::get_id() != log->thread) log->otherThread = true;
  log->perFileCalls++;
  if (pos == 100) log->perFileDone++;
  return log->stopAfter >= 0 && log->perFileDone >= log->stopAfter ? 1 : 0;
}
// Returns 0 each time, so a stop can come from the per-file callback alone.
int CALLBACK Overall(LPCSTR, int pos, void *ctx) {
  auto *log = static_cast<ProgressLog *>(ctx);
  if (std::this_thread::get_id() != log->thread) log->otherThread = true;
  log->lastOverall = pos;
  return 0;
}

TEST(Dunzip, ProgressRunsOnTheCallingThreadAndCanStop) {
  // Workers may finish the members they hold after a stop; on one thread the stop is
  // exact (checked at the end).
  std::vector<Member> members;
  for (int i = 0; i < 40; i++) members.push_back(File("f" + std::to_string(i), std::string(10000 + i, 'x')));
  Fixture f(members);
  for (int stopAfter : {-1, 3}) {
    ProgressLog log;
    log.thread = std::this_thread::get_id();
    log.stopAfter = stopAfter;
    zt::Recorder rec;
    UNZIPREQUEST r = zt::Request(DUNZIP_EXTRACT, f.archive, rec);
    std::string dest = f.tmp.Win32Of(stopAfter < 0 ? "all" : "stopped");
    std::string filespec = "*.*";
    r.lpszDestination = dest.data();
    r.lpszFilespec = filespec.data();
    r.index = 0;
    r.recurseFlag = 1;
    r.lpPerFileProgress = PerFile;
    r.pPerFileContext = &log;
    r.lpOverallProgress = Overall;
    r.pOverallContext = &log;
    int code = dunzip(&r);
    EXPECT_FALSE(log.otherThread);
    if (stopAfter < 0) {
      EXPECT_EQ(code, DZ_OK) << rec.All();
      EXPECT_EQ(log.perFileDone, 40);
      EXPECT_EQ(log.lastOverall, 100);
      EXPECT_EQ(zt::Tree(f.Out("all")).size(), 40u);
    } else {
      // With several workers the number of files written may exceed three, so the code alone is
      // checked in this case.
      EXPECT_EQ(code, DZ_ERR_ABORTED);
    }
  }
  setenv("BSENGINE_THREADS", "1", 1);
  ProgressLog log;
  log.thread = std::this_thread::get_id();
  log.stopAfter = 3;
  zt::Recorder rec;
  UNZIPREQUEST r = zt::Request(DUNZIP_EXTRACT, f.archive, rec);
  std::string dest = f.tmp.Win32Of("one"), filespec = "*.*";
  r.lpszDestination = dest.data();
  r.lpszFilespec = filespec.data();
  r.index = 0;
  r.lpPerFileProgress = PerFile;
  r.pPerFileContext = &log;
  EXPECT_EQ(dunzip(&r), DZ_ERR_ABORTED);
  unsetenv("BSENGINE_THREADS");
  // With one thread no other member is in progress when the third reaches 100, so exactly three
  // files remain.
  EXPECT_EQ(zt::Tree(f.Out("one")).size(), 3u);
}

}  // namespace
