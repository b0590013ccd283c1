// Hostile archives: names that climb out, links, links already in the destination,
// overlapping members, headers that disagree, damage and truncation anywhere. Nothing
// may be written outside the destination, nothing may crash, and the rest of the
// archive is still extracted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/dynazip.h"
#include "zipbuilder.h"

namespace {

using zt::Member;

Member File(const std::string &name, const std::string &data) {
  Member m;
  m.name = name;
  m.data = data;
  return m;
}

// The archive lives in <tmp>/in/a.zip, extraction goes to <tmp>/box/dest: anything that
// escapes lands in <tmp>/box or above and is seen there.
struct Box {
  zt::TempDir tmp;
  std::string archive;
  explicit Box(const std::string &bytes) {
    ::mkdir(tmp.PathOf("in").c_str(), 0755);
    ::mkdir(tmp.PathOf("box").c_str(), 0755);
    tmp.Write("in/a.zip", bytes);
    archive = tmp.Win32Of("in/a.zip");
  }
  int Extract(zt::Recorder &rec, bool overwrite = true) {
    zt::Extraction x;
    x.archive = archive;
    x.destination = tmp.Win32Of("box/dest");
    x.filespec = "*";
    x.overwrite = overwrite;
    return zt::Extract(x, rec);
  }
  std::vector<std::string> Outside() const {  // everything in box/ except dest's contents
    std::vector<std::string> out;
    for (const std::string &p : zt::Tree(tmp.PathOf("box")))
      if (p.rfind("dest/", 0) != 0) out.push_back(p);
    return out;
  }
  std::vector<std::string> Dest() const { return zt::Tree(tmp.PathOf("box/dest")); }
};

TEST(Hostile, NamesThatClimbOutAreRefusedAndNamed) {
  struct Case {
    const char *name;
    uint16_t madeBy;
  };
  const Case cases[] = {
      {"../evil.txt", (3 << 8) | 30},
      {"a/../../evil.txt", (3 << 8) | 30},
      {"./../evil.txt", (3 << 8) | 30},
      {"a/b/../../../evil.txt", (3 << 8) | 30},
      {"/tmp/evil.txt", (3 << 8) | 30},
      {"\\evil.txt", 20},
      {"..\\evil.txt", 20},
      {"a\\..\\..\\evil.txt", 20},
      {"C:\\evil.txt", 20},
      {"c:evil.txt", 20},
      {"..", (3 << 8) | 30},
  };
  for (const Case &c : cases) {
    Member bad = File(c.name, "escaped");
    bad.madeBy = c.madeBy;
    Box box(zt::Build({File("first.txt", "1"), bad, File("last.txt", "2")}).bytes);
    zt::Recorder rec;
    EXPECT_EQ(box.Extract(rec), DZ_ERR_UNSAFE_NAME) << c.name;
    // Named as it is listed: a DOS host's "\\" is shown as "/".
    std::string listed = c.name;
    if ((c.madeBy >> 8) == 0)
      for (char &ch : listed)
        if (ch == '\\') ch = '/';
    EXPECT_TRUE(rec.Saw(listed + ": refused")) << c.name << "\n" << rec.All();
    EXPECT_EQ(box.Outside(), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(box.Dest(), (std::vector<std::string>{"first.txt", "last.txt"})) << c.name;
  }
}

TEST(Hostile, AMessageAboutALongNameKeepsItsReason) {
  // The message buffer holds 259 characters: a long name gives up its middle, not the reason
  // at the end, and no character is split.
  const std::string name = "/" + std::string(120, 'L') + "\xC3\xA9" + std::string(130, 'M') + ".txt";
  Member bad = File(name, "x");
  bad.madeBy = (3 << 8) | 30;
  Box box(zt::Build({bad}).bytes);
  zt::Recorder rec;
  EXPECT_EQ(box.Extract(rec), DZ_ERR_UNSAFE_NAME);
  ASSERT_EQ(rec.messages.size(), 1u) << rec.All();
  const std::string &text = rec.messages[0].text;
  EXPECT_LT(text.size(), size_t(DZ_MESSAGE_BUFFER));
  EXPECT_EQ(text.compare(0, 20, name.substr(0, 20)), 0) << text;
  EXPECT_NE(text.find("...M"), std::string::npos) << text;
  const std::string reason = ".txt: refused (absolute path)";
  EXPECT_EQ(text.compare(text.size() - reason.size(), reason.size(), reason), 0) << text;
}

TEST(Hostile, NamesThatCannotBeReadAreRefusedNeverCut) {
  Member nul = File(std::string("evil.txt\0.jpg", 13), "nul");
  Member bad = File("bad\xFF\xFE.txt", "bad");
  bad.flags = 0x800;  // marked UTF-8, but is not
  Box box(zt::Build({nul, bad, File("ok.txt", "ok")}).bytes);
  zt::Recorder rec;
  EXPECT_EQ(box.Extract(rec), DZ_ERR_UNSAFE_NAME);
  EXPECT_TRUE(rec.Saw("NUL character inside the name")) << rec.All();
  EXPECT_TRUE(rec.Saw("not valid UTF-8")) << rec.All();
  EXPECT_EQ(box.Dest(), (std::vector<std::string>{"ok.txt"}));  // no "evil.txt", no "bad.txt"
}

TEST(Hostile, LinkMembersAreRefused) {
  Member link = File("link", "../../outside");
  link.method = 0;
  link.externalAttr = 0120777u << 16;
  Member through = File("link/escaped.txt", "through the link");
  Box box(zt::Build({link, through, File("ok.txt", "ok")}).bytes);
  zt::Recorder rec;
  EXPECT_EQ(box.Extract(rec), DZ_ERR_UNSAFE_NAME);
  EXPECT_TRUE(rec.Saw("link: refused (it is a link")) << rec.All();
  // link/ becomes a real folder: the refused link never existed.
  EXPECT_EQ(box.Dest(), (std::vector<std::string>{"link/", "link/escaped.txt", "ok.txt"}));
  EXPECT_EQ(box.Outside(), std::vector<std::string>{});
}

TEST(Hostile, LinksAlreadyInTheDestinationAreNotFollowed) {
  Box box(zt::Build({File("sub/x.txt", "into the link"), File("leaf.txt", "replaces the link"),
                     File("fine.txt", "fine")})
              .bytes);
  ::mkdir(box.tmp.PathOf("box/dest").c_str(), 0755);
  ::mkdir(box.tmp.PathOf("box/elsewhere").c_str(), 0755);
  box.tmp.Write("box/elsewhere/target.txt", "untouched");
  ASSERT_EQ(::symlink("../elsewhere", box.tmp.PathOf("box/dest/sub").c_str()), 0);
  ASSERT_EQ(::symlink("../elsewhere/target.txt", box.tmp.PathOf("box/dest/leaf.txt").c_str()), 0);
  zt::Recorder rec;
  EXPECT_EQ(box.Extract(rec), DZ_ERR_UNSAFE_NAME);
  EXPECT_TRUE(rec.Saw("sub/x.txt: \"sub\" in the destination is a link")) << rec.All();
  EXPECT_FALSE(zt::Exists(box.tmp.PathOf("box/elsewhere/x.txt")));
  // The link at the file's own name is replaced by the file, its target left alone.
  EXPECT_EQ(zt::ReadFileBytes(box.tmp.PathOf("box/elsewhere/target.txt")), "untouched");
  struct stat st;
  ASSERT_EQ(::lstat(box.tmp.PathOf("box/dest/leaf.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(zt::ReadFileBytes(box.tmp.PathOf("box/dest/fine.txt")), "fine");
}

TEST(Hostile, OverlappingMembersAreRefused) {
  // Two central headers for one local header, and a third member whose data starts
  // inside another member's data (the overlapping "zip bomb" shape).
  Member a = File("a.txt", std::string(3000, 'a'));
  a.method = 0;
  Member twin = a;
  twin.name = "a.txt";
  zt::Built plain = zt::Build({a, File("c.txt", "c")});
  Member same = a;
  same.offset = plain.localOffsets[0];
  Member inside = File("inner.txt", "x");
  inside.offset = plain.localOffsets[0] + 100;
  zt::Built b = zt::Build({a, same, inside, File("c.txt", "c")});
  Box box(b.bytes);
  zt::Recorder rec;
  EXPECT_EQ(box.Extract(rec), DZ_ERR_FORMAT);
  EXPECT_TRUE(rec.Saw("overlaps")) << rec.All();
  EXPECT_EQ(box.Dest(), (std::vector<std::string>{"c.txt"}));
}

TEST(Hostile, OverlapsAreFoundWhateverTheDirectoryOrder) {
  // The member whose data starts inside another's is listed before it, after it, or the
  // directory is in data order but for one member listed last.
  Member a = File("a.txt", std::string(3000, 'a'));
  a.method = 0;
  const Member inside = File("inner.txt", "x");
  const std::vector<std::vector<Member>> orders = {
      {inside, a, File("c.txt", "c")},
      {a, File("c.txt", "c"), inside},
      {File("c.txt", "c"), a, inside},
  };
  for (size_t i = 0; i < orders.size(); i++) {
    SCOPED_TRACE(i);
    // Built once to learn where a.txt's data lands, then again with inner.txt pointing
    // into it (the layout is the same both times).
    std::vector<Member> members = orders[i];
    const size_t at = std::find_if(members.begin(), members.end(), [](const Member &m) { return m.name == "a.txt"; }) -
                      members.begin();
    const size_t in = std::find_if(members.begin(), members.end(), [](const Member &m) { return m.name == "inner.txt"; }) -
                      members.begin();
    const zt::Built first = zt::Build(members);
    members[in].offset = first.localOffsets[at] + 100;
    Box box(zt::Build(members).bytes);
    zt::Recorder rec;
    EXPECT_EQ(box.Extract(rec), DZ_ERR_FORMAT);
    EXPECT_TRUE(rec.Saw("overlaps")) << rec.All();
    EXPECT_EQ(box.Dest(), (std::vector<std::string>{"c.txt"}));
  }
}

TEST(Hostile, DamagedMembersEndAloneWithoutLeftovers) {
  Member good = File("good.txt", "good");
  struct Case {
    const char *what;
    Member m;
    int code;
  };
  auto with = [](auto change) {
    Member m = File("bad.txt", std::string(50000, 'q') + "tail");
    change(m);
    return m;
  };
  const Case cases[] = {
      {"local name differs", with([](Member &m) { m.localName = "ba?.txt"; }), DZ_ERR_FORMAT},
      {"CRC wrong", with([](Member &m) { m.crc = 1; }), DZ_ERR_CRC},
      {"size says more", with([](Member &m) { m.centralSize = 60000; m.descriptor = true; }), DZ_ERR_CRC},
      {"size says less", with([](Member &m) { m.centralSize = 10; m.descriptor = true; }), DZ_ERR_CRC},
      {"offset past the directory", with([](Member &m) { m.offset = 1u << 30; }), DZ_ERR_TRUNCATED},
  };
  for (const Case &c : cases) {
    Box box(zt::Build({c.m, good}).bytes);
    zt::Recorder rec;
    EXPECT_EQ(box.Extract(rec), c.code) << c.what << "\n" << rec.All();
    EXPECT_TRUE(rec.Saw("bad.txt: ")) << c.what;
    EXPECT_EQ(box.Dest(), (std::vector<std::string>{"good.txt"})) << c.what;  // no temporary file left
  }
}

// A bzip2 block header whose code lengths go up and down for a megabyte: longer than the
// input the decoder has at hand for a header, which it must not read past.
TEST(Hostile, ABzip2HeaderLongerThanAnyWriterMakesIsRefused) {
  std::vector<bool> bits;
  auto put = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) bits.push_back((v >> i) & 1);
  };
  put(0x425A6839, 32);                    // "BZh9"
  put(0x314159, 24), put(0x265359, 24);   // block magic
  put(0, 32), put(0, 1), put(0, 24);      // block CRC, not randomised, origin
  put(0x8000, 16), put(0x8000, 16);       // byte values 0..15 in use
  put(2, 3), put(1, 15), put(0, 1);       // two tables, one selector
  put(5, 5);                              // the first code length
  for (int i = 0; i < 2000000; i++) put(0xB, 4);  // +1, -1, +1, -1 ...
  while (bits.size() % 8) bits.push_back(false);
  std::string stored(bits.size() / 8, '\0');
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i]) stored[i / 8] = char(stored[i / 8] | (0x80 >> (i % 8)));
  Member m = File("m.txt", "hello");
  m.method = 12;
  m.stored = stored;
  Box box(zt::Build({m}).bytes);
  zt::Recorder rec;
  EXPECT_EQ(box.Extract(rec), DZ_ERR_CRC) << rec.All();
  EXPECT_NE(rec.All().find("m.txt: the bzip2 data is damaged (a block header longer than any writer makes)"),
            std::string::npos)
      << rec.All();
}

TEST(Hostile, AFailedMemberLeavesTheFileItWouldReplace) {
  Member bad = File("keep.txt", "new content");
  bad.crc = 7;
  Box box(zt::Build({bad}).bytes);
  ::mkdir(box.tmp.PathOf("box/dest").c_str(), 0755);
  box.tmp.Write("box/dest/keep.txt", "precious");
  zt::Recorder rec;
  EXPECT_EQ(box.Extract(rec, true), DZ_ERR_CRC);
  EXPECT_EQ(zt::ReadFileBytes(box.tmp.PathOf("box/dest/keep.txt")), "precious");
  EXPECT_EQ(box.Dest(), (std::vector<std::string>{"keep.txt"}));
}

// Every prefix of an archive, and the archive with each byte of every region flipped:
// listing and testing end with a code and never crash, hang or write.
TEST(Hostile, TruncationAndDamageAnywhere) {
  Member s = File("s.txt", "stored text");
  s.method = 0;
  Member d = File("dir/d.txt", std::string(3000, 'd'));
  d.descriptor = true;
  Member e = File("e.txt", "encrypted");
  e.password = "pw";
  zt::Options o;
  o.comment = "comment";
  zt::Built b = zt::Build({s, d, e}, o);
  zt::TempDir tmp;
  for (size_t len = 0; len < b.bytes.size(); len++) {
    tmp.Write("t.zip", b.bytes.substr(0, len));
    zt::Recorder rec;
    zt::Extraction x;
    x.archive = tmp.Win32Of("t.zip");
    x.test = true;
    x.password = "pw";
    int code = zt::Extract(x, rec);
    if (len == 0) {
      EXPECT_EQ(code, DZ_OK);  // an empty file: an archive without members
    } else {
      EXPECT_TRUE(code == DZ_ERR_FORMAT || code == DZ_ERR_TRUNCATED) << len << ": " << code;
      EXPECT_FALSE(rec.messages.empty()) << len;
    }
  }
  // The data of every member (encryption header included): any flipped byte there must
  // be found.
  std::vector<std::pair<uint64_t, uint64_t>> data = {
      {b.localOffsets[0] + 30 + 5, b.localOffsets[1]},
      {b.localOffsets[1] + 30 + 9, b.localOffsets[2] - 16},
      {b.localOffsets[2] + 30 + 5, b.cdOffset}};
  auto inData = [&](uint64_t pos) {
    for (auto &r : data)
      if (pos >= r.first && pos < r.second) return true;
    return false;
  };
  int failures = 0;
  for (size_t pos = 0; pos < b.bytes.size(); pos++) {
    tmp.Write("f.zip", zt::Flip(b.bytes, {pos}));
    zt::Recorder rec;
    zt::Extraction x;
    x.archive = tmp.Win32Of("f.zip");
    x.test = true;
    x.password = "pw";
    int code = zt::Extract(x, rec);
    std::vector<MEMBERINFO> list = zt::List(x.archive, rec);
    if (code != DZ_OK) {
      failures++;
      // Every failure says what failed, except a password's: the caller asks for another.
      EXPECT_TRUE(code == DZ_ERR_PASSWORD || !rec.messages.empty()) << pos;
    } else {
      EXPECT_FALSE(inData(pos)) << "a flipped data byte at " << pos << " went unnoticed";
    }
  }
  // Beyond the data, only bytes no check covers (comment, times, versions, attributes)
  // may flip unnoticed.
  EXPECT_GT(failures, int(b.bytes.size()) / 2);
  EXPECT_EQ(zt::Tree(tmp.Posix()), (std::vector<std::string>{"f.zip", "t.zip"}));
}

}  // namespace
