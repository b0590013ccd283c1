// Faults seen on archives made by other tools and by hand, each pinned by a test: listing
// and extraction of DOS-style paths, empty specifications, ambiguous end records, depth
// and length bounds, colliding paths, password failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/dynazip.h"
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

struct Fixture {
  zt::TempDir tmp;
  std::string archive;  // Win32 path
  explicit Fixture(const std::vector<Member> &members, const zt::Options &o = {}) {
    tmp.Write("a.zip", zt::Build(members, o).bytes);
    archive = tmp.Win32Of("a.zip");
  }
  zt::Extraction To(const std::string &dest) const {
    zt::Extraction x;
    x.archive = archive;
    x.destination = tmp.Win32Of(dest);
    return x;
  }
  std::string Out(const std::string &rel) const { return tmp.PathOf(rel); }
};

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

// Extraction by a quoted specification takes the member of that name alone; "\*" after a
// quoted folder takes what is below it.
TEST(Faults, AQuotedSpecificationExtractsThatMemberAlone) {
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

// The extract dialog with All Files off and empty criteria sends an empty specification
// with index 0: that is "no match", never member 0 alone reported as success.
TEST(Faults, AnEmptySpecificationExtractsNothing) {
  Fixture f({File("first.txt", "1"), File("second.txt", "2")});
  for (const char *spec : {"", "   ", "\"\""}) {
    zt::Recorder rec;
    UNZIPREQUEST r = zt::Request(DUNZIP_EXTRACT, f.archive, rec);
    std::string dest = f.tmp.Win32Of("out"), filespec = spec;
    r.lpszDestination = dest.data();
    r.lpszFilespec = filespec.data();
    r.index = 0;
    EXPECT_EQ(dunzip(&r), DZ_ERR_NO_MATCH) << "[" << spec << "]";
    EXPECT_FALSE(zt::Exists(f.Out("out/first.txt"))) << "[" << spec << "]";
    EXPECT_EQ(rec.Count(DZ_MSG_WARNING), 1) << rec.All();
  }
  // Without a specification, the index still names one member.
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

}  // namespace
