// dzip's four functions, levels, names, times, permissions and encryption, read back
// independently of the writer.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "engine/dzcodes.h"
#include "engine/format.h"
#include "helpers.h"

namespace wt {
namespace {

constexpr int64_t kT0 = 1700000000;  // an even second

class FunctionsTest : public WriterTest {
 protected:
  // src/a.txt, src/d/b.txt, src/d/e/c.bin, src/empty/ (empty folder), src/zero (empty file)
  void MakeTree() {
    WriteFileBytes(P("src/a.txt"), Text(3000, 1));
    WriteFileBytes(P("src/d/b.txt"), Text(5000, 2));
    WriteFileBytes(P("src/d/e/c.bin"), Noise(4000, 3));
    WriteFileBytes(P("src/zero"), "");
    ::mkdir(P("src/empty").c_str(), 0755);
    for (const char *f : {"src/a.txt", "src/d/b.txt", "src/d/e/c.bin", "src/zero"}) SetMtime(P(f), kT0);
  }
  std::set<std::string> Names(const std::string &archive) {
    std::set<std::string> s;
    for (auto &kv : ReadBack(archive)) s.insert(kv.first);
    return s;
  }
};

TEST_F(FunctionsTest, AddCreatesArchiveWithFilesAndFolders) {
  MakeTree();
  ASSERT_EQ(Add(P("a.zip"), P("src")), DZ_OK);
  auto m = ReadBack(P("a.zip"));
  const std::set<std::string> want = {"a.txt", "d/", "d/b.txt", "d/e/", "d/e/c.bin", "empty/", "zero"};
  EXPECT_EQ(Names(P("a.zip")), want);
  EXPECT_EQ(m["a.txt"].data, Text(3000, 1));
  EXPECT_EQ(m["d/e/c.bin"].data, Noise(4000, 3));
  EXPECT_EQ(m["a.txt"].method, dz::kMethodDeflated);
  EXPECT_EQ(m["d/e/c.bin"].method, dz::kMethodStored) << "incompressible data is stored";
  EXPECT_EQ(m["empty/"].externalAttr & dz::kDosDirectory, dz::kDosDirectory);
  EXPECT_TRUE(m["a.txt"].hasUnixTime);
  EXPECT_EQ(m["a.txt"].unixTime, kT0);
  EXPECT_EQ(m["a.txt"].madeBy >> 8, dz::kHostUnix);
  EXPECT_TRUE(Leftovers().empty());
}

// What each function does to an archive holding a.txt (older than its file now), d/b.txt
// (as new as its file) and old.txt (no file), when the source also has the new n.txt.
struct FunctionCase {
  const char *name;
  DWORD function;
  bool replacesNewer, replacesSame, addsNew;
};

void PrintTo(const FunctionCase &c, std::ostream *os) { *os << c.name; }

class FunctionTable : public FunctionsTest, public ::testing::WithParamInterface<FunctionCase> {};

TEST_P(FunctionTable, ReplacesAndAddsAsDefined) {
  const FunctionCase &c = GetParam();
  WriteFileBytes(P("old/a.txt"), "old a");
  WriteFileBytes(P("old/d/b.txt"), Text(2000, 5));
  WriteFileBytes(P("old/old.txt"), "only in the archive");
  SetMtime(P("old/a.txt"), kT0);
  SetMtime(P("old/d/b.txt"), kT0 + 100);
  SetMtime(P("old/old.txt"), kT0);
  ASSERT_EQ(Add(P("a.zip"), P("old")), DZ_OK);
  const auto before = ReadBack(P("a.zip"));

  WriteFileBytes(P("src/a.txt"), "new a");
  WriteFileBytes(P("src/d/b.txt"), "changed but not newer");
  WriteFileBytes(P("src/n.txt"), "new file");
  SetMtime(P("src/a.txt"), kT0 + 50);
  SetMtime(P("src/d/b.txt"), kT0 + 100);
  SetMtime(P("src/n.txt"), kT0);
  ASSERT_EQ(Add(P("a.zip"), P("src"), c.function), DZ_OK);
  auto after = ReadBack(P("a.zip"));

  EXPECT_EQ(after["a.txt"].data, c.replacesNewer ? "new a" : "old a");
  EXPECT_EQ(after["d/b.txt"].data, c.replacesSame ? "changed but not newer" : Text(2000, 5));
  EXPECT_EQ(after.count("n.txt"), c.addsNew ? 1u : 0u);
  EXPECT_EQ(after["old.txt"].data, "only in the archive");
  // A member that stays is copied byte for byte, local header included.
  EXPECT_EQ(after["old.txt"].raw, before.at("old.txt").raw);
  if (!c.replacesSame) {
    EXPECT_EQ(after["d/b.txt"].raw, before.at("d/b.txt").raw);
  }
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Functions, FunctionTable,
                         ::testing::Values(FunctionCase{"add", DZIP_ADD, true, true, true},
                                           FunctionCase{"update", DZIP_UPDATE, true, false, true},
                                           FunctionCase{"freshen", DZIP_FRESHEN, true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Stored members without extended timestamps, made by hand as an MS-DOS tool would: only
// the DOS time says how old a member is, and names are raw bytes (CP437, "\" allowed).
// extra: the central headers' extra field, the same for every member.
std::string HandMadeZip(const std::vector<std::pair<std::string, std::string>> &members, int64_t t,
                        const std::string &extra = "") {
  const dz::DosDateTime dt = dz::DosFromUnix(t);
  std::string locals, central;
  for (const auto &[name, data] : members) {
    const uint32_t crc = static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef *>(data.data()),
                                                       static_cast<uInt>(data.size())));
    std::string z(30, '\0'), c(46, '\0');
    auto *l = reinterpret_cast<uint8_t *>(z.data());
    dz::Put32(l, dz::kSigLocal);
    dz::Put16(l + 4, 10);
    dz::Put16(l + 10, dt.time);
    dz::Put16(l + 12, dt.date);
    dz::Put32(l + 14, crc);
    dz::Put32(l + 18, static_cast<uint32_t>(data.size()));
    dz::Put32(l + 22, static_cast<uint32_t>(data.size()));
    dz::Put16(l + 26, static_cast<uint16_t>(name.size()));
    auto *h = reinterpret_cast<uint8_t *>(c.data());
    dz::Put32(h, dz::kSigCentral);
    dz::Put16(h + 4, 20);
    dz::Put16(h + 6, 10);
    dz::Put16(h + 12, dt.time);
    dz::Put16(h + 14, dt.date);
    dz::Put32(h + 16, crc);
    dz::Put32(h + 20, static_cast<uint32_t>(data.size()));
    dz::Put32(h + 24, static_cast<uint32_t>(data.size()));
    dz::Put16(h + 28, static_cast<uint16_t>(name.size()));
    dz::Put16(h + 30, static_cast<uint16_t>(extra.size()));
    dz::Put32(h + 42, static_cast<uint32_t>(locals.size()));
    locals += z + name + data;
    central += c + name + extra;
  }
  std::string e(22, '\0');
  auto *en = reinterpret_cast<uint8_t *>(e.data());
  dz::Put32(en, dz::kSigEnd);
  dz::Put16(en + 8, static_cast<uint16_t>(members.size()));
  dz::Put16(en + 10, static_cast<uint16_t>(members.size()));
  dz::Put32(en + 12, static_cast<uint32_t>(central.size()));
  dz::Put32(en + 16, static_cast<uint32_t>(locals.size()));
  return locals + central + e;
}

// The system quotes the entry it deletes: a quoted name is that member alone, even when it
// holds "?" or "*"; only a trailing "\*" reaches below a folder.
TEST_F(FunctionsTest, AQuotedNameDeletesThatMemberAlone) {
  struct Case {
    const char *filespec;
    std::set<std::string> left;
  } cases[] = {
      {"\"x?.txt\"", {"xy.txt", "x*.txt", "xyz/", "xyz/in.txt"}},
      {"\"x*.txt\"", {"x?.txt", "xy.txt", "xyz/", "xyz/in.txt"}},
      {"\"xyz\\*\"", {"x?.txt", "xy.txt", "x*.txt"}},
      {"x?.txt", {"xyz/", "xyz/in.txt"}},  // unquoted: a pattern ("?" takes "*" too)
  };
  const std::string zip = HandMadeZip(
      {{"x?.txt", "q"}, {"xy.txt", "y"}, {"x*.txt", "s"}, {"xyz/", ""}, {"xyz/in.txt", "i"}}, kT0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filespec);
    WriteFileBytes(P("a.zip"), zip);
    ASSERT_EQ(Delete(P("a.zip"), c.filespec), DZ_OK);
    std::set<std::string> names;
    for (auto &kv : ReadBack(P("a.zip"))) names.insert(kv.first);
    EXPECT_EQ(names, c.left);
  }
}

// A member whose name begins with "./" (bsdtar writes them so) shows in a folder "." of its
// own: its quoted name is that member, never the member of the name without "./".
TEST_F(FunctionsTest, AQuotedNameKeepsItsDotLevels) {
  struct Case {
    const char *filespec;
    std::set<std::string> left;
  } cases[] = {
      {"\".\\r.txt\"", {"r.txt", "./d/", "./d/b.txt", "d/", "d/s.txt"}},
      {"\"r.txt\"", {"./r.txt", "./d/", "./d/b.txt", "d/", "d/s.txt"}},
      {"\".\\d\\*\"", {"./r.txt", "r.txt", "d/", "d/s.txt"}},
      {"\"d\\*\"", {"./r.txt", "r.txt", "./d/", "./d/b.txt"}},
      {"./r.txt", {"./r.txt", "./d/", "./d/b.txt", "d/", "d/s.txt"}},  // a pattern: "./" is the top
  };
  const std::string zip = HandMadeZip(
      {{"./r.txt", "1"}, {"r.txt", "2"}, {"./d/", ""}, {"./d/b.txt", "3"}, {"d/", ""}, {"d/s.txt", "4"}}, kT0);
  // Where no member's path begins so, the name without "./" or "/" is meant (as typed).
  const std::string plain = HandMadeZip({{"r.txt", "2"}, {"d/", ""}, {"d/s.txt", "4"}}, kT0);
  // Unnamed folder levels: at the top ("/top.txt") and below a ("a//x.txt"); "\*" of
  // either is that folder alone.
  const std::string blank = HandMadeZip({{"/", ""},
                                         {"/top.txt", "1"},
                                         {"keep.txt", "2"},
                                         {"a/", ""},
                                         {"a/y.txt", "3"},
                                         {"a//", ""},
                                         {"a//x.txt", "4"},
                                         {"docs/a.txt", "5"}},
                                        kT0);
  const struct {
    const std::string *zip;
    std::vector<Case> cases;
  } archives[] = {
      {&zip, std::vector<Case>(std::begin(cases), std::end(cases))},
      {&plain, {{"\".\\r.txt\"", {"d/", "d/s.txt"}}, {"\"\\d\\*\"", {"r.txt"}}}},
      {&blank,
       {{"\"\\*\"", {"keep.txt", "a/", "a/y.txt", "a//", "a//x.txt", "docs/a.txt"}},
        {"\"a\\\\*\"", {"/", "/top.txt", "keep.txt", "a/", "a/y.txt", "docs/a.txt"}},
        {"\"a\\*\"", {"/", "/top.txt", "keep.txt", "docs/a.txt"}}}},
  };
  for (const auto &a : archives) {
    for (const Case &c : a.cases) {
      SCOPED_TRACE(c.filespec);
      WriteFileBytes(P("a.zip"), *a.zip);
      Call call;
      call.function = DZIP_DELETE;
      call.level = 5;
      call.exact = 1;
      ASSERT_EQ(Zip(P("a.zip"), c.filespec, call), DZ_OK);
      EXPECT_EQ(Names(P("a.zip")), c.left);
    }
  }
}

// With the exact flag (the system's deletes), a quoted file name takes only the members of
// exactly that path; a folder's "\*" still takes what is below it whatever its case.
TEST_F(FunctionsTest, AnExactQuotedNameDeletesThatSpellingAlone) {
  const std::string zip = HandMadeZip(
      {{"a.txt", "1"}, {"A.txt", "2"}, {"x", "3"}, {"x/", ""}, {"x/in.txt", "4"}, {"D/in.txt", "5"}, {"d/o.txt", "6"}},
      kT0);
  struct Case {
    const char *filespec;
    DWORD exact;
    std::set<std::string> left;
  } cases[] = {
      {"\"a.txt\"", 1, {"A.txt", "x", "x/", "x/in.txt", "D/in.txt", "d/o.txt"}},
      {"\"x\"", 1, {"a.txt", "A.txt", "x/", "x/in.txt", "D/in.txt", "d/o.txt"}},
      {"\"d\\*\"", 1, {"a.txt", "A.txt", "x", "x/", "x/in.txt"}},
      {"\"a.txt\"", 0, {"x", "x/", "x/in.txt", "D/in.txt", "d/o.txt"}},  // without it: case-blind
      // A folder's "\*" is the folder and what is below it, never a file of its name.
      {"\"x\\*\"", 1, {"a.txt", "A.txt", "x", "D/in.txt", "d/o.txt"}},
      {"\"X\\*\"", 0, {"a.txt", "A.txt", "x", "D/in.txt", "d/o.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filespec);
    WriteFileBytes(P("a.zip"), zip);
    Call call;
    call.function = DZIP_DELETE;
    call.level = 5;
    call.exact = c.exact;
    ASSERT_EQ(Zip(P("a.zip"), c.filespec, call), DZ_OK);
    std::set<std::string> names;
    for (auto &kv : ReadBack(P("a.zip"))) names.insert(kv.first);
    EXPECT_EQ(names, c.left);
  }
}

// A self-extractor's program before the archive stays in front of it through every rewrite,
// whether the archive's offsets count it (adjusted) or not (only put in front).
// An archive is written only as the reader reads it: a ZIP64 end record that counts fewer
// members than the directory holds (the reader refuses such an archive) is refused by every
// write, and the archive is left byte for byte, never rewritten with the members it counted.
TEST_F(FunctionsTest, AnArchiveTheReaderRefusesIsNeverRewritten) {
  std::string plain = HandMadeZip({{"f0.txt", "0"}, {"f1.txt", "1"}, {"f2.txt", "2"}, {"f3.txt", "3"}}, kT0);
  const auto *pe = reinterpret_cast<const uint8_t *>(plain.data()) + plain.size() - 22;
  const uint32_t cdSize = dz::Get32(pe + 12), cdStart = dz::Get32(pe + 16);
  std::string zip = plain.substr(0, plain.size() - 22);
  const uint64_t z64At = zip.size();
  std::string z64(56, '\0'), loc(20, '\0'), end(22, '\0');
  auto *z = reinterpret_cast<uint8_t *>(z64.data());
  dz::Put32(z, dz::kSigZip64End);
  dz::Put64(z + 4, 44);
  dz::Put16(z + 12, 45);
  dz::Put16(z + 14, 45);
  dz::Put64(z + 24, 2);  // two members here, four in the directory
  dz::Put64(z + 32, 2);
  dz::Put64(z + 40, cdSize);
  dz::Put64(z + 48, cdStart);
  auto *l = reinterpret_cast<uint8_t *>(loc.data());
  dz::Put32(l, dz::kSigZip64Locator);
  dz::Put64(l + 8, z64At);
  dz::Put32(l + 16, 1);
  auto *e = reinterpret_cast<uint8_t *>(end.data());
  dz::Put32(e, dz::kSigEnd);
  dz::Put16(e + 8, 0xFFFF);
  dz::Put16(e + 10, 0xFFFF);
  dz::Put32(e + 12, 0xFFFFFFFF);
  dz::Put32(e + 16, 0xFFFFFFFF);
  zip += z64 + loc + end;
  WriteFileBytes(P("src/new.txt"), "new");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "add" : "delete");
    WriteFileBytes(P("a.zip"), zip);
    EXPECT_NE(round == 0 ? Add(P("a.zip"), P("src")) : Delete(P("a.zip"), "\"f1.txt\""), DZ_OK);
    EXPECT_EQ(ReadFileBytes(P("a.zip")), zip);
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(FunctionsTest, DataBeforeTheArchiveIsKept) {
  const std::string stub = Noise(1002, 7);
  const std::string zip = HandMadeZip({{"a.txt", "alpha"}, {"b.txt", "bravo"}}, kT0);
  WriteFileBytes(P("plain.zip"), zip);
  WriteFileBytes(P("shifted.zip"), stub + zip);
  WriteFileBytes(P("adjusted.zip"), stub + zip);
  ASSERT_EQ(std::system(("zip -qA '" + P("adjusted.zip") + "'").c_str()), 0);
  WriteFileBytes(P("src/c.txt"), "charlie");
  for (const char *name : {"shifted.zip", "adjusted.zip"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Delete(P(name), "\"a.txt\""), DZ_OK);
    ASSERT_EQ(Add(P(name), P("src")), DZ_OK);
    EXPECT_EQ(ReadFileBytes(P(name)).substr(0, stub.size()), stub);
    std::set<std::string> names;
    for (auto &kv : ReadBack(P(name))) names.insert(kv.first);
    EXPECT_EQ(names, (std::set<std::string>{"b.txt", "c.txt"}));
    // Info-ZIP finds every offset where the archive says, with no bytes to account for.
    const std::string test = "unzip -tq '" + P(name) + "' > '" + P("test.txt") + "' 2>&1";
    EXPECT_EQ(std::system(test.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(P("test.txt")).find("extra bytes"), std::string::npos) << ReadFileBytes(P("test.txt"));
  }
}

// Writing through a symbolic link changes the archive it points to and keeps the link; the
// temporary file goes beside the real archive.
TEST_F(FunctionsTest, WritingThroughALinkChangesTheArchiveItPointsTo) {
  ASSERT_EQ(::mkdir(P("real").c_str(), 0755), 0);
  WriteFileBytes(P("src/a.txt"), "alpha");
  ASSERT_EQ(Add(P("real/t.zip"), P("src")), DZ_OK);
  ASSERT_EQ(::symlink("real/t.zip", P("l.zip").c_str()), 0);
  ASSERT_EQ(::symlink("l.zip", P("l2.zip").c_str()), 0);  // a link to the link
  WriteFileBytes(P("src2/b.txt"), "bravo");
  ASSERT_EQ(Add(P("l2.zip"), P("src2")), DZ_OK);
  struct stat st {};
  ASSERT_EQ(::lstat(P("l.zip").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(P("l2.zip").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  auto m = ReadBack(P("real/t.zip"));
  EXPECT_EQ(m.count("a.txt"), 1u);
  EXPECT_EQ(m.count("b.txt"), 1u);
  ASSERT_EQ(Delete(P("l.zip"), "\"a.txt\""), DZ_OK);
  EXPECT_EQ(ReadBack(P("real/t.zip")).count("a.txt"), 0u);
  EXPECT_TRUE(::lstat(P("l.zip").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(ListDir(P("real")), std::vector<std::string>{"t.zip"});
}

// A folder needs version 2.0 to extract; a stored file 1.0. Both headers say so.
TEST_F(FunctionsTest, FoldersNeedVersionTwo) {
  MakeTree();
  ASSERT_EQ(Add(P("a.zip"), P("src"), DZIP_ADD, 0), DZ_OK);
  const std::string zip = ReadFileBytes(P("a.zip"));
  const auto *b = reinterpret_cast<const uint8_t *>(zip.data());
  int folders = 0, files = 0;
  for (size_t i = 0; i + dz::kCentralSize <= zip.size(); ++i) {
    if (dz::Get32(b + i) != dz::kSigCentral) continue;
    const std::string name(zip, i + dz::kCentralSize, dz::Get16(b + i + 28));
    const uint16_t needed = dz::Get16(b + i + 6), localNeeded = dz::Get16(b + dz::Get32(b + i + 42) + 4);
    const bool folder = !name.empty() && name.back() == '/';
    EXPECT_EQ(needed, folder ? 20 : 10) << name;
    EXPECT_EQ(localNeeded, needed) << name;
    (folder ? folders : files)++;
  }
  EXPECT_GT(folders, 0);
  EXPECT_GT(files, 0);
}

TEST_F(FunctionsTest, DosNamesMatchAsTheReaderShowsThem) {
  // "DOS\B.TXT" with a backslash, and CP437 0x81 (u with diaeresis) without flag bit 11.
  const std::string zip = HandMadeZip({{"DOS\\B.TXT", "b"}, {"\x81" "ber.txt", "u"}, {"keep.txt", "k"}}, kT0);
  WriteFileBytes(P("a.zip"), zip);
  ASSERT_EQ(Delete(P("a.zip"), "\"dos\\b.txt\" \"\xC3\x9C" "BER.TXT\""), DZ_OK);
  auto m = ReadBack(P("a.zip"));
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.count("keep.txt"), 1u);
  // A file of the same (decoded) name replaces the member instead of joining it.
  WriteFileBytes(P("a.zip"), zip);
  WriteFileBytes(P("src/\xC3\xBC" "ber.txt"), "new u");
  SetMtime(P("src/\xC3\xBC" "ber.txt"), kT0 + 10);
  ASSERT_EQ(Add(P("a.zip"), P("src"), DZIP_FRESHEN), DZ_OK);
  m = ReadBack(P("a.zip"));
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m["\xC3\xBC" "ber.txt"].data, "new u");
}

// A file name that is not UTF-8 (Latin-1 "caf\xe9.txt") is stored as its bytes and read back
// through code page 437: its own member is still the one it replaces or freshens, never a
// second member of the same bytes.
TEST_F(FunctionsTest, ANameThatIsNotUtf8MatchesTheMemberItWrote) {
  const std::string name = "caf\xe9.txt";
  WriteFileBytes(P("src/" + name), "v1");
  SetMtime(P("src/" + name), kT0);
  ASSERT_EQ(Add(P("a.zip"), P("src")), DZ_OK);
  WriteFileBytes(P("src/" + name), "v2");
  SetMtime(P("src/" + name), kT0 + 10);
  ASSERT_EQ(Add(P("a.zip"), P("src"), DZIP_FRESHEN), DZ_OK);
  ASSERT_EQ(Add(P("a.zip"), P("src"), DZIP_UPDATE), DZ_OK);
  ASSERT_EQ(Add(P("a.zip"), P("src")), DZ_OK);
  // The end record's count: a second member of the same name would not show in a map.
  const std::string bytes = ReadFileBytes(P("a.zip"));
  ASSERT_GE(bytes.size(), 22u);
  EXPECT_EQ(dz::Get16(reinterpret_cast<const uint8_t *>(bytes.data()) + bytes.size() - 22 + 10), 1u);
  auto m = ReadBack(P("a.zip"));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.begin()->second.data, "v2");
}

TEST_F(FunctionsTest, DosTimesAllowTwoSeconds) {
  // The member's DOS time is kT0 (even). A file up to one second later counts as the same
  // age; two seconds later it is newer.
  struct {
    int64_t delta;
    bool replaced;
  } cases[] = {{-5, false}, {0, false}, {1, false}, {2, true}, {30, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.delta);
    WriteFileBytes(P("a.zip"), HandMadeZip({{"f.txt", "archived"}}, kT0));
    WriteFileBytes(P("src/f.txt"), "on disk");
    SetMtime(P("src/f.txt"), kT0 + c.delta);
    ASSERT_EQ(Add(P("a.zip"), P("src"), DZIP_FRESHEN), DZ_OK);
    EXPECT_EQ(ReadBack(P("a.zip"))["f.txt"].data, c.replaced ? "on disk" : "archived");
  }
}

// A DOS time in the hour that repeats when summer time ends stands for either of two
// instants: a file whose own wall time is the member's is not newer, whichever it is.
TEST_F(FunctionsTest, ADosTimeInTheRepeatedHourIsNotOlderThanItsFile) {
  // The zone for this test alone, given back however it ends.
  struct Zone {
    std::string before;
    bool had;
    Zone() : had(getenv("TZ") != nullptr) {
      if (had) before = getenv("TZ");
      setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);  // no time-zone files needed
      tzset();
    }
    ~Zone() {
      if (had) setenv("TZ", before.c_str(), 1);
      else unsetenv("TZ");
      tzset();
    }
  } zone;
  const int64_t firstHalfPast1 = 1636263000;  // 2021-11-07 05:30 UTC: 01:30 EDT
  for (int64_t file : {firstHalfPast1, firstHalfPast1 + 3600}) {  // and 01:30 EST an hour later
    SCOPED_TRACE(file);
    WriteFileBytes(P("a.zip"), HandMadeZip({{"f.txt", "archived"}}, file));
    WriteFileBytes(P("src/f.txt"), "on disk");
    SetMtime(P("src/f.txt"), file);
    ASSERT_EQ(Add(P("a.zip"), P("src"), DZIP_FRESHEN), DZ_OK);
    EXPECT_EQ(ReadBack(P("a.zip"))["f.txt"].data, "archived");
  }
}

// 7-Zip stores an NTFS time beside a DOS time in the local time of the machine that made
// the archive: the NTFS time, which the listing shows, says how old the member is.
TEST_F(FunctionsTest, AnNtfsTimeSaysHowOldAMemberIs) {
  const int64_t member = kT0 + 3600;  // an hour later than its DOS time says
  std::string ntfs(36, '\0');
  auto *n = reinterpret_cast<uint8_t *>(ntfs.data());
  dz::Put16(n, dz::kExtraNtfs);
  dz::Put16(n + 2, 32);
  dz::Put16(n + 8, dz::kNtfsTagTimes);
  dz::Put16(n + 10, 24);
  dz::Put64(n + 12, uint64_t(member) * dz::kFileTimeTicksPerSecond + dz::kFileTimeUnixEpoch + 1234567);
  struct {
    int64_t file;
    bool replaced;
  } cases[] = {{kT0 + 1800, false}, {member, false}, {member + 1, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file - member);
    for (DWORD function : {DZIP_UPDATE, DZIP_FRESHEN}) {
      WriteFileBytes(P("a.zip"), HandMadeZip({{"f.txt", "archived"}}, kT0, ntfs));
      WriteFileBytes(P("src/f.txt"), "on disk");
      SetMtime(P("src/f.txt"), c.file);
      ASSERT_EQ(Add(P("a.zip"), P("src"), function), DZ_OK);
      EXPECT_EQ(ReadBack(P("a.zip"))["f.txt"].data, c.replaced ? "on disk" : "archived") << function;
    }
  }
}

// Files are matched to the members they replace by their exact names first: two files whose
// names differ only in case each replace their own member, or the second one is added; a
// member whose name begins with "./" (as bsdtar writes them) is the file of that path.
TEST_F(FunctionsTest, FilesFindTheirOwnMembers) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> members;
    std::vector<std::string> files;  // each file's content is its own name
    std::map<std::string, std::string> want;
  } cases[] = {
      {{{"a.txt", "old"}}, {"A.txt", "a.txt"}, {{"A.txt", "A.txt"}, {"a.txt", "a.txt"}}},
      {{{"a.txt", "old"}, {"A.txt", "old"}}, {"A.txt", "a.txt"}, {{"A.txt", "A.txt"}, {"a.txt", "a.txt"}}},
      {{{"a.txt", "old"}}, {"A.txt"}, {{"A.txt", "A.txt"}}},
      {{{"./a.txt", "old"}, {"./d/", ""}, {"./d/b.txt", "old"}}, {"a.txt", "d/b.txt"},
       {{"a.txt", "a.txt"}, {"./d/", ""}, {"d/b.txt", "d/b.txt"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.files[0] + " into " + c.members[0].first);
    ::system(("rm -rf '" + P("src") + "'").c_str());
    WriteFileBytes(P("a.zip"), HandMadeZip(c.members, kT0));
    for (const std::string &f : c.files) {
      WriteFileBytes(P("src/" + f), f);
      SetMtime(P("src/" + f), kT0 + 10);
    }
    ASSERT_EQ(Add(P("a.zip"), P("src"), DZIP_UPDATE), DZ_OK);
    std::map<std::string, std::string> got;
    for (auto &kv : ReadBack(P("a.zip"))) got[kv.first] = kv.second.data;
    EXPECT_EQ(got, c.want);
    // The end record's count: a second member of one name would not show in a map.
    const std::string bytes = ReadFileBytes(P("a.zip"));
    EXPECT_EQ(dz::Get16(reinterpret_cast<const uint8_t *>(bytes.data()) + bytes.size() - 22 + 10), c.want.size());
  }
}

TEST_F(FunctionsTest, NothingNewerLeavesArchiveUntouched) {
  MakeTree();
  ASSERT_EQ(Add(P("a.zip"), P("src")), DZ_OK);
  const std::string before = ReadFileBytes(P("a.zip"));
  EXPECT_EQ(Add(P("a.zip"), P("src"), DZIP_UPDATE), DZ_OK);
  EXPECT_EQ(Add(P("a.zip"), P("src"), DZIP_FRESHEN), DZ_OK);
  EXPECT_EQ(ReadFileBytes(P("a.zip")), before);
  // Freshening a missing archive creates nothing.
  EXPECT_EQ(Add(P("none.zip"), P("src"), DZIP_FRESHEN), DZ_OK);
  EXPECT_EQ(::access(P("none.zip").c_str(), F_OK), -1);
}

struct DeleteCase {
  const char *filespec;
  std::set<std::string> left;
};

TEST_F(FunctionsTest, DeleteFilespecs) {
  const DeleteCase cases[] = {
      {"\"a.txt\"", {"d/", "d/b.txt", "d/e/", "d/e/c.bin", "empty/", "zero"}},
      {"\"D\\B.TXT\"", {"a.txt", "d/", "d/e/", "d/e/c.bin", "empty/", "zero"}},
      {"\"d\\*\"", {"a.txt", "empty/", "zero"}},
      {"\"d\\e\\*\" \"zero\"", {"a.txt", "d/", "d/b.txt", "empty/"}},
      {"\"empty\"", {"a.txt", "d/", "d/b.txt", "d/e/", "d/e/c.bin", "zero"}},
      // Unquoted items are patterns; a quoted one is a name taken literally.
      {"*.txt", {"d/", "d/e/", "d/e/c.bin", "empty/", "zero"}},
      {"*", {}},
  };
  MakeTree();
  ASSERT_EQ(Add(P("src.zip"), P("src")), DZ_OK);
  const auto all = ReadBack(P("src.zip"));
  for (const DeleteCase &c : cases) {
    SCOPED_TRACE(c.filespec);
    WriteFileBytes(P("a.zip"), ReadFileBytes(P("src.zip")));
    ASSERT_EQ(Delete(P("a.zip"), c.filespec), DZ_OK);
    auto left = ReadBack(P("a.zip"));
    std::set<std::string> names;
    for (auto &kv : left) {
      names.insert(kv.first);
      EXPECT_EQ(kv.second.raw, all.at(kv.first).raw) << "kept members are copied unchanged";
    }
    EXPECT_EQ(names, c.left);
  }
  WriteFileBytes(P("a.zip"), ReadFileBytes(P("src.zip")));
  EXPECT_EQ(Delete(P("a.zip"), "\"nothing\\here\""), DZ_ERR_NO_MATCH);
  EXPECT_EQ(ReadFileBytes(P("a.zip")), ReadFileBytes(P("src.zip")));
  EXPECT_EQ(Delete(P("missing.zip"), "\"a.txt\""), DZ_ERR_OPEN);
  EXPECT_TRUE(Leftovers().empty());
}

// Archives of more than 65,535 members as other writers leave them: with only the low 16
// bits of the count (writers that knew no ZIP64), or with ZIP64 records behind data put
// before the archive (a self-extractor), whose recorded offsets then miss by that much.
// Changing them must keep every member.
TEST_F(FunctionsTest, MoreThan65535MembersAsOtherWritersLeaveThem) {
  using namespace dz;
  constexpr uint32_t kMembers = 65537;
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>("x"), 1));
  std::string local, central;
  for (uint32_t i = 0; i < kMembers; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "m%05u", i);
    uint8_t h[kCentralSize] = {};
    const uint32_t offset = uint32_t(local.size());
    Put32(h, kSigLocal);
    Put16(h + 4, 10);
    Put32(h + 14, crc);
    Put32(h + 18, 1);
    Put32(h + 22, 1);
    Put16(h + 26, 6);
    local.append(reinterpret_cast<char *>(h), kLocalSize).append(name, 6).append("x");
    std::memset(h, 0, sizeof h);
    Put32(h, kSigCentral);
    Put16(h + 4, 20);
    Put16(h + 6, 10);
    Put32(h + 16, crc);
    Put32(h + 20, 1);
    Put32(h + 24, 1);
    Put16(h + 28, 6);
    Put32(h + 42, offset);
    central.append(reinterpret_cast<char *>(h), kCentralSize).append(name, 6);
  }
  struct Case {
    const char *what;
    bool zip64;
    std::string before;
  };
  for (const Case &c : {Case{"16-bit count", false, ""}, Case{"ZIP64 after a stub", true, std::string(300, '#')}}) {
    SCOPED_TRACE(c.what);
    std::string tail;
    if (c.zip64) {
      uint8_t z[kZip64EndSize + kZip64LocatorSize] = {};
      Put32(z, kSigZip64End);
      Put64(z + 4, kZip64EndSize - 12);
      Put16(z + 12, 45);
      Put16(z + 14, 45);
      Put64(z + 24, kMembers);
      Put64(z + 32, kMembers);
      Put64(z + 40, central.size());
      Put64(z + 48, local.size());
      Put32(z + kZip64EndSize, kSigZip64Locator);
      Put64(z + kZip64EndSize + 8, local.size() + central.size());  // as if nothing came before
      Put32(z + kZip64EndSize + 16, 1);
      tail.assign(reinterpret_cast<char *>(z), sizeof z);
    }
    uint8_t end[kEndSize] = {};
    Put32(end, kSigEnd);
    Put16(end + 8, c.zip64 ? 0xFFFF : uint16_t(kMembers));
    Put16(end + 10, c.zip64 ? 0xFFFF : uint16_t(kMembers));
    Put32(end + 12, uint32_t(central.size()));
    Put32(end + 16, uint32_t(local.size()));
    tail.append(reinterpret_cast<char *>(end), kEndSize);
    WriteFileBytes(P("a.zip"), c.before + local + central + tail);

    ASSERT_EQ(Delete(P("a.zip"), "\"m00000\""), DZ_OK);
    const std::set<std::string> left = Names(P("a.zip"));
    EXPECT_EQ(left.size(), kMembers - 1);
    EXPECT_EQ(left.count("m00000"), 0u);
    EXPECT_EQ(left.count("m65536"), 1u);
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(FunctionsTest, LevelsRoundTrip) {
  WriteFileBytes(P("src/t.txt"), Text(200000, 7));
  WriteFileBytes(P("src/n.bin"), Noise(50000, 8));
  size_t previous = SIZE_MAX;
  for (int level : {0, 1, 5, 6, 9}) {
    SCOPED_TRACE(level);
    ::unlink(P("a.zip").c_str());
    ASSERT_EQ(Add(P("a.zip"), P("src"), DZIP_ADD, level), DZ_OK);
    auto m = ReadBack(P("a.zip"));
    EXPECT_EQ(m["t.txt"].data, Text(200000, 7));
    EXPECT_EQ(m["n.bin"].data, Noise(50000, 8));
    EXPECT_EQ(m["t.txt"].method, level == 0 ? dz::kMethodStored : dz::kMethodDeflated);
    EXPECT_EQ(m["n.bin"].method, dz::kMethodStored);
    if (level == 0) {
      EXPECT_EQ(m["t.txt"].csize, 200000u);
    }
    if (level == 1 || level == 9) {
      EXPECT_LT(m["t.txt"].csize, previous);
      previous = m["t.txt"].csize;
    }
  }
}

TEST_F(FunctionsTest, LargeMembersInChunks) {
  // Above the whole-member limit: compressed in chunks that must join into one stream,
  // stored when the start does not shrink; encrypted ones use a data descriptor, so they
  // always deflate (stored blocks where nothing shrinks): stored data with a descriptor
  // has no end a streaming reader can find.
  const std::string text = Text(9u << 20, 11), noise = Noise(5u << 20, 12);
  WriteFileBytes(P("src/big.txt"), text);
  WriteFileBytes(P("src/big.bin"), noise);
  for (const char *pw : {static_cast<const char *>(nullptr), "s3cret"}) {
    SCOPED_TRACE(pw ? "encrypted" : "plain");
    ::unlink(P("a.zip").c_str());
    Call c;
    c.password = pw;
    ASSERT_EQ(Zip(P("a.zip"), P("src") + "\\*.*", c), DZ_OK);
    auto m = ReadBack(P("a.zip"), pw);
    EXPECT_TRUE(m["big.txt"].data == text);
    EXPECT_TRUE(m["big.bin"].data == noise);
    EXPECT_EQ(m["big.txt"].method, dz::kMethodDeflated);
    EXPECT_LT(m["big.txt"].csize, text.size() / 3);
    EXPECT_EQ(m["big.bin"].method, pw ? dz::kMethodDeflated : dz::kMethodStored);
    EXPECT_LT(m["big.bin"].csize, noise.size() + noise.size() / 100);
    EXPECT_EQ((m["big.txt"].flags & dz::kFlagDescriptor) != 0, pw != nullptr);
    EXPECT_EQ((m["big.bin"].flags & dz::kFlagDescriptor) != 0, pw != nullptr);
  }
  // Level 0 stores, except an encrypted chunked member: a deflate stream of stored blocks.
  for (const char *pw : {static_cast<const char *>(nullptr), "s3cret"}) {
    SCOPED_TRACE(pw ? "encrypted, level 0" : "plain, level 0");
    ::unlink(P("a.zip").c_str());
    Call c;
    c.password = pw;
    c.level = 0;
    ASSERT_EQ(Zip(P("a.zip"), P("src") + "\\*.*", c), DZ_OK);
    auto m = ReadBack(P("a.zip"), pw);
    EXPECT_TRUE(m["big.txt"].data == text);
    EXPECT_EQ(m["big.txt"].method, pw ? dz::kMethodDeflated : dz::kMethodStored);
    EXPECT_LT(m["big.txt"].csize, text.size() + text.size() / 100);
  }
}

TEST_F(FunctionsTest, ChunkBoundariesAndLevels) {
  // Chunked members at the edges of the chunk size, with mixed content that makes the
  // compressor switch block types, at the fastest and the strongest level.
  std::string mixed;
  for (int i = 0; mixed.size() < (6u << 20); ++i) mixed += (i % 3 == 2) ? Noise(70000, i) : Text(90000, i);
  const std::string sizes[] = {Text((4u << 20) + 1, 21), Text(5u << 20, 22), Text((5u << 20) + 1, 23), mixed};
  for (int level : {1, 9}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(::system(("rm -rf '" + P("src") + "' '" + P("a.zip") + "'").c_str()), 0);
    for (size_t i = 0; i < 4; ++i) WriteFileBytes(P("src/f" + std::to_string(i)), sizes[i]);
    ASSERT_EQ(Add(P("a.zip"), P("src"), DZIP_ADD, level), DZ_OK);
    auto m = ReadBack(P("a.zip"));
    for (size_t i = 0; i < 4; ++i) {
      const Member &f = m["f" + std::to_string(i)];
      EXPECT_TRUE(f.data == sizes[i]) << i;
      EXPECT_EQ(f.method, dz::kMethodDeflated) << i;
    }
  }
}

TEST_F(FunctionsTest, WithoutRecurseOnlyTheDirectoryItself) {
  MakeTree();
  Call c;
  c.recurse = 0;
  ASSERT_EQ(Zip(P("a.zip"), P("src") + "\\*.*", c), DZ_OK);
  EXPECT_EQ(Names(P("a.zip")), (std::set<std::string>{"a.txt", "zero"}));
  // A name pattern other than *.* picks files by name.
  ::unlink(P("a.zip").c_str());
  c.recurse = 1;
  ASSERT_EQ(Zip(P("a.zip"), P("src") + "\\*.TXT", c), DZ_OK);
  EXPECT_EQ(Names(P("a.zip")), (std::set<std::string>{"a.txt", "d/b.txt"}));
}

// Runs fn as an unprivileged user when the test runs as root (root reads any file), so
// that a file without read permission really cannot be read; returns fn's result.
template <class F>
int AsUnprivileged(F fn) {
  if (::geteuid() != 0) return fn();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FunctionsTest, AReadOnlyArchiveIsRefusedAndLeavesNoTemporaryFile) {
  WriteFileBytes(P("src/a.txt"), "alpha");
  ASSERT_EQ(Add(P("a.zip"), P("src")), DZ_OK);
  ASSERT_EQ(::chmod(P("a.zip").c_str(), 0444), 0);
  const std::string before = ReadFileBytes(P("a.zip"));
  WriteFileBytes(P("more/b.txt"), "bravo");
  for (int round = 0; round < 2; ++round) {
    EXPECT_NE(Add(P("a.zip"), P("more")), DZ_OK);
    EXPECT_NE(Delete(P("a.zip"), "\"a.txt\""), DZ_OK);
  }
  EXPECT_EQ(ReadFileBytes(P("a.zip")), before);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  ::chmod(P("a.zip").c_str(), 0644);
}

TEST_F(FunctionsTest, UnreadableFileIsSkippedAndItsMemberKept) {
  ASSERT_EQ(::chmod(m_dir.c_str(), 0777), 0);
  WriteFileBytes(P("src/ok.txt"), "readable");
  WriteFileBytes(P("src/secret.txt"), "old content");
  SetMtime(P("src/secret.txt"), kT0);
  ASSERT_EQ(Add(P("a.zip"), P("src")), DZ_OK);
  ASSERT_EQ(::chmod(P("a.zip").c_str(), 0666), 0);
  WriteFileBytes(P("src/secret.txt"), "new content, unreadable");
  WriteFileBytes(P("src/also.txt"), "new and readable");
  SetMtime(P("src/secret.txt"), kT0 + 100);
  ASSERT_EQ(::chmod(P("src/secret.txt").c_str(), 0), 0);
  ::chmod(P("src").c_str(), 0777);
  const int rc = AsUnprivileged([&] { return Add(P("a.zip"), P("src"), DZIP_UPDATE); });
  if (rc == 100) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(rc, DZ_WARN_SKIPPED);
  auto m = ReadBack(P("a.zip"));
  EXPECT_EQ(m["secret.txt"].data, "old content") << "the member it would have replaced stays";
  EXPECT_EQ(m["also.txt"].data, "new and readable");
  EXPECT_EQ(m["ok.txt"].data, "readable");
}

TEST_F(FunctionsTest, ArchiveInsideItsSourceIsLeftOut) {
  MakeTree();
  ASSERT_EQ(Add(P("src/self.zip"), P("src")), DZ_OK);
  WriteFileBytes(P("src/later.txt"), "later");
  ASSERT_EQ(Add(P("src/self.zip"), P("src")), DZ_OK);
  auto m = ReadBack(P("src/self.zip"));
  EXPECT_EQ(m.count("self.zip"), 0u);
  EXPECT_EQ(m.count("later.txt"), 1u);
  // A file of the user's that only begins like the writer's temporary files goes in; one
  // named exactly like them is left out.
  WriteFileBytes(P("src/self.zip.~dz notes.txt"), "notes");
  WriteFileBytes(P("src/sub/self.zip.~dz1-0.tmp.txt"), "more");
  WriteFileBytes(P("src/self.zip.~dz4242-7.tmp"), "a writer's leftover");
  ASSERT_EQ(Add(P("src/self.zip"), P("src")), DZ_OK);
  m = ReadBack(P("src/self.zip"));
  EXPECT_EQ(m["self.zip.~dz notes.txt"].data, "notes");
  EXPECT_EQ(m["sub/self.zip.~dz1-0.tmp.txt"].data, "more");
  EXPECT_EQ(m.count("self.zip.~dz4242-7.tmp"), 0u);
  // Beside the archive, a killed writer's file goes before the next write; a file of the
  // user's that looks alike stays.
  WriteFileBytes(P("src/self.zip.~dz999999999 notes.tmp"), "keep me");
  WriteFileBytes(P("src/self.zip.~dz999999999-3.tmp"), "stale");
  ASSERT_EQ(Add(P("src/self.zip"), P("src")), DZ_OK);
  EXPECT_EQ(ReadFileBytes(P("src/self.zip.~dz999999999 notes.tmp")), "keep me");
  EXPECT_NE(access(P("src/self.zip.~dz999999999-3.tmp").c_str(), F_OK), 0);
}

TEST_F(FunctionsTest, NamesModesAndEncryption) {
  WriteFileBytes(P("src/ünï código.txt"), "utf-8 name");
  WriteFileBytes(P("src/run.sh"), "#!/bin/sh\n");
  WriteFileBytes(P("src/ro.txt"), "read only");
  ::chmod(P("src/run.sh").c_str(), 0755);
  ::chmod(P("src/ro.txt").c_str(), 0444);
  ::chmod(P("src/ünï código.txt").c_str(), 04644);  // set-user-ID is never stored
  Call c;
  c.password = "pässword";
  ASSERT_EQ(Zip(P("a.zip"), P("src") + "\\*.*", c), DZ_OK);
  auto m = ReadBack(P("a.zip"), "pässword");
  ASSERT_EQ(m.count("ünï código.txt"), 1u);
  EXPECT_TRUE(m["ünï código.txt"].flags & dz::kFlagUtf8);
  EXPECT_FALSE(m["run.sh"].flags & dz::kFlagUtf8);
  EXPECT_EQ(m["ünï código.txt"].externalAttr >> 16, 0100644u);
  EXPECT_EQ(m["run.sh"].externalAttr >> 16, 0100755u);
  EXPECT_EQ(m["ro.txt"].externalAttr >> 16, 0100444u);
  EXPECT_EQ(m["ro.txt"].externalAttr & dz::kDosReadOnly, dz::kDosReadOnly);
  for (auto &kv : m) EXPECT_TRUE(kv.second.flags & dz::kFlagEncrypted) << kv.first;
}

TEST_F(FunctionsTest, RefusesBadRequests) {
  MakeTree();
  ZIPREQUEST r{};
  EXPECT_EQ(dzip(nullptr), DZ_ERR_PARAM);
  EXPECT_EQ(dzip(&r), DZ_ERR_PARAM);
  Call c;
  c.level = 10;
  EXPECT_EQ(Zip(P("a.zip"), P("src") + "\\*.*", c), DZ_ERR_PARAM);
  c.level = 6;
  c.function = 9;
  EXPECT_EQ(Zip(P("a.zip"), P("src") + "\\*.*", c), DZ_ERR_PARAM);
  c.function = DZIP_ADD;
  c.password = "";
  EXPECT_EQ(Zip(P("a.zip"), P("src") + "\\*.*", c), DZ_ERR_PARAM);
  EXPECT_EQ(Add(P("a.zip"), P("no-such-dir")), DZ_ERR_OPEN);
  // Something that is not an archive is never overwritten.
  WriteFileBytes(P("text.zip"), "this is not a zip archive at all, just text");
  EXPECT_EQ(Add(P("text.zip"), P("src")), DZ_ERR_FORMAT);
  EXPECT_EQ(ReadFileBytes(P("text.zip")), "this is not a zip archive at all, just text");
  EXPECT_EQ(::access(P("a.zip").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace wt
