// Archives in the methods other tools write besides deflate: 7-Zip's Deflate64, bzip2,
// LZMA and AES-256, Python's zipfile with bzip2 and LZMA, and a Zstandard member built
// here. Each extracts byte for byte through the zipengine front end; AES with a wrong
// password gives 44 and leaves nothing on disk, and a changed AES member fails its
// authentication code; members of these methods stay as they are when the archive is
// changed around them. The same archives are dragged out through the bundlescope program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "engine/zipbuilder.h"
#include "support/peers.h"
#include "support/shell.h"
#include "support/zipengine.h"

namespace {

// The same generated source tree is packed by another tool or by the zstd library, and zipengine,
// run as a separate process, has to list and unpack it; exit status, merged output and the
// unpacked bytes decide. Commands are plain shell text, and quoting here escapes nothing, so a
// path or password must not contain a single quote. MakeSource has to run before anything is
// packed. ExpectSameTree compares with the source folder as it is at that moment, so a test that
// changes an archive must change the source folder in the same way.
std::string Quote(const std::string &s) { return "'" + s + "'"; }

using Result = bstest::ShellOutput;  // out: standard output and error

// Errors are folded into the output, which lets the tests search one string for messages. The
// redirection binds to the last command of the text, so cmd should be a single command.
Result Run(const std::string &cmd) { return bstest::RunShellOutput(cmd + " 2>&1"); }

Result Zipengine(const std::string &args) { return Run(Quote(bstest::ZipenginePath()) + " " + args); }

// The host program, built beside zipengine.
std::string Host() {
  // The last path component is swapped, so /b/bin/zipengine gives /b/bin/bundlescope; the path
  // must contain a slash.
  std::string p = bstest::ZipenginePath();
  return p.substr(0, p.rfind('/')) + "/bundlescope";
}

// Drags the items out of the archive's folder into dest, as a shell does.
Result CopyOut(const zt::TempDir &tmp, const std::string &archive, const std::string &items, const std::string &dest) {
  ::mkdir(tmp.PathOf("home").c_str(), 0700);
  ::mkdir(tmp.PathOf(dest).c_str(), 0755);
  // The items are left unquoted so that one string can name several. No password is passed, so
  // this serves unencrypted archives. The results of both mkdir calls are ignored, and the home
  // lies in the test's own folder, away from the settings of whoever runs it.
  return Run("BUNDLESCOPE_HOME=" + Quote(tmp.PathOf("home")) + " " + Quote(Host()) + " copy-out " + Quote(archive) +
             " " + items + " --to " + Quote(tmp.PathOf(dest)));
}

// Text that compresses, bytes that do not, a long run, an empty file, one in a folder.
void MakeSource(const zt::TempDir &tmp, bool folders) {
  ::mkdir(tmp.PathOf("src").c_str(), 0755);
  std::string text;
  // The numbers jump about, 0, 7919, 5831, 3743, and repeat after 10007 lines, giving about 1.75
  // million bytes that are the same on each run. The largest product, 79999 * 7919, still fits an
  // int.
  for (int i = 0; i < 80000; i++) text += "line " + std::to_string(i * 7919 % 10007) + " of the text\n";
  tmp.Write("src/text.txt", text);
  std::string bin;
  uint32_t x = 99;
  for (int i = 0; i < 200000; i++) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the bytes are the same everywhere;
    // the first is 0x46. The top byte is taken because the low bits of such a generator repeat
    // after a short period.
    x = x * 1664525 + 1013904223;
    bin.push_back(char(x >> 24));
  }
  tmp.Write("src/random.bin", bin);
  tmp.Write("src/zeros", std::string(1500000, '\0'));
  tmp.Write("src/empty", "");
  if (folders) {
    ::mkdir(tmp.PathOf("src/sub").c_str(), 0755);
    tmp.Write("src/sub/small.txt", "small\n");
  }
}

// Files alone are written, so sub gets no entry of its own and an extractor has to create it from
// the name sub/small.txt. The relative path keeps the source folder out of the member names.
const char kPythonWriter[] = R"PY(
import os, sys, zipfile
src, out, method = sys.argv[1], sys.argv[2], sys.argv[3]
kind = {'bzip2': zipfile.ZIP_BZIP2, 'lzma': zipfile.ZIP_LZMA}[method]
with zipfile.ZipFile(out, 'w', kind) as z:
    for root, dirs, files in os.walk(src):
        for f in sorted(files):
            p = os.path.join(root, f)
            z.write(p, os.path.relpath(p, src))
)PY";

// Every file below out equals its source, and nothing else is there.
void ExpectSameTree(const zt::TempDir &tmp, const std::string &out) {
  // Both listings include folders, marked by a closing slash, so a missing or an extra folder
  // fails too. The assertion below leaves this function but not the calling test.
  std::vector<std::string> want = zt::Tree(tmp.PathOf("src")), got = zt::Tree(tmp.PathOf(out));
  ASSERT_EQ(got, want);
  for (const std::string &p : want) {
    if (p.back() == '/') continue;
    // Comparing inside EXPECT_TRUE makes a mismatch print the path rather than megabytes of
    // content.
    EXPECT_TRUE(zt::ReadFileBytes(tmp.PathOf(out + "/" + p)) == zt::ReadFileBytes(tmp.PathOf("src/" + p))) << p;
  }
}

// index -> "size packed method crc" from zipengine's listing, keyed by path.
std::map<std::string, std::string> Listing(const std::string &archive) {
  Result r = Zipengine("list " + Quote(archive));
  std::map<std::string, std::string> m;
  std::istringstream in(r.out);
  std::string index, size, packed, method, crc, attributes, day, time, path;
  // Eight columns are read as words and the rest of the line is the path, which may therefore
  // contain spaces; it still starts with the separating space, dropped by substr(1).
  while (in >> index >> size >> packed >> method >> crc >> attributes >> day >> time) {
    std::getline(in, path);
    // Index, day and time are left out. The index could shift when a member before it is deleted,
    // which would spoil comparing a listing from before a change with one from after.
    m[path.substr(1)] = size + " " + packed + " " + method + " " + crc + " " + attributes;
  }
  return m;
}

// An empty password means an unencrypted archive: no password option is passed and the drag
// through the host program is tested as well. The name is also the source of the test's name.
struct Writer {
  const char *name;
  const char *needs;
  std::string command;  // run in <tmp>/src, writes ../NAME
  const char *method;   // as zipengine lists it
  std::string password;
};

// A row's position is its test parameter. The password holds a space so that quoting is exercised,
// and the AES row without -mm gets 7-Zip's default method, listed as deflated.
std::vector<Writer> Writers() {
  return {
      {"7zz-deflate64.zip", "7zz", "7zz a -tzip -mm=Deflate64 -bd -y ../7zz-deflate64.zip . >/dev/null", "deflate64", ""},
      {"7zz-bzip2.zip", "7zz", "7zz a -tzip -mm=BZip2 -bd -y ../7zz-bzip2.zip . >/dev/null", "bzip2", ""},
      {"7zz-lzma.zip", "7zz", "7zz a -tzip -mm=LZMA -bd -y ../7zz-lzma.zip . >/dev/null", "lzma", ""},
      {"7zz-aes256.zip", "7zz", "7zz a -tzip -mem=AES256 -p'pass word' -bd -y ../7zz-aes256.zip . >/dev/null",
       "deflated", "pass word"},
      {"7zz-aes256-lzma.zip", "7zz",
       "7zz a -tzip -mm=LZMA -mem=AES256 -p'pass word' -bd -y ../7zz-aes256-lzma.zip . >/dev/null", "lzma",
       "pass word"},
      {"python-bzip2.zip", "python3", "python3 ../w.py . ../python-bzip2.zip bzip2", "bzip2", ""},
      {"python-lzma.zip", "python3", "python3 ../w.py . ../python-lzma.zip lzma", "lzma", ""},
  };
}

class InteropMethods : public ::testing::TestWithParam<int> {};

TEST_P(InteropMethods, ExtractByteForByteAndSurviveChangesAround) {
  // A copy is needed: the vector is a temporary that is gone after this statement, and a reference
  // into it would dangle.
  const Writer w = Writers()[size_t(GetParam())];
  // A missing peer tool skips the test, while a missing zipengine fails it.
  if (bstest::PeerMissing(w.needs)) GTEST_SKIP() << w.needs << " is not installed";
  ASSERT_EQ(::access(bstest::ZipenginePath().c_str(), X_OK), 0) << bstest::ZipenginePath() << " is not built";
  zt::TempDir tmp;
  MakeSource(tmp, true);
  // The script lies beside src and not in it, or it would be packed along with the source.
  tmp.Write("w.py", kPythonWriter);
  ASSERT_EQ(std::system(("cd " + Quote(tmp.PathOf("src")) + " && " + w.command).c_str()), 0) << w.command;
  const std::string archive = tmp.PathOf(w.name);
  const std::string pw = w.password.empty() ? "" : " --password " + Quote(w.password);

  std::map<std::string, std::string> before = Listing(archive);
  ASSERT_TRUE(before.count("text.txt")) << Zipengine("list " + Quote(archive)).out;
  // The spaces on both sides demand the whole method column, so a method whose name merely
  // contains the wanted one does not pass.
  EXPECT_NE(before["text.txt"].find(std::string(" ") + w.method + " "), std::string::npos) << before["text.txt"];
  if (!w.password.empty()) {
    EXPECT_NE(before["text.txt"].find("00008"), std::string::npos) << before["text.txt"];
  }

  Result test = Zipengine("extract " + Quote(archive) + " " + Quote(tmp.PathOf("unused")) + " --test" + pw);
  EXPECT_EQ(test.status, 0) << test.out;
  Result x = Zipengine("extract " + Quote(archive) + " " + Quote(tmp.PathOf("out")) + pw);
  ASSERT_EQ(x.status, 0) << x.out;
  ExpectSameTree(tmp, "out");
  if (w.password.empty()) {  // and through the system, dragged out of the archive's folder
    ASSERT_EQ(::access(Host().c_str(), X_OK), 0) << Host() << " is not built";
    // Each item of the top level is named, since the comparison covers the complete tree; sub
    // brings small.txt with it.
    Result co = CopyOut(tmp, archive, "text.txt random.bin zeros empty sub", "copied");
    ASSERT_EQ(co.status, 0) << co.out;
    ExpectSameTree(tmp, "copied");
  }

  // Another member added and one deleted: the others are copied as they are.
  ::mkdir(tmp.PathOf("more").c_str(), 0755);
  tmp.Write("more/added.txt", "added later\n");
  // No password is given here or for the delete, although some of these archives are encrypted:
  // the other members have to be carried over without being opened. The member is called
  // added.txt, without the folder more.
  Result add = Zipengine("add " + Quote(archive) + " " + Quote(tmp.PathOf("more")));
  ASSERT_EQ(add.status, 0) << add.out;
  Result del = Zipengine("delete " + Quote(archive) + " zeros");
  ASSERT_EQ(del.status, 0) << del.out;
  std::map<std::string, std::string> after = Listing(archive);
  EXPECT_EQ(after.count("zeros"), 0u);
  EXPECT_EQ(after.count("added.txt"), 1u);
  // Equal sizes, packed sizes, methods and CRCs show that the kept members were not packed anew;
  // the extraction below then checks their data.
  for (const char *kept : {"text.txt", "random.bin", "empty", "sub/small.txt"}) EXPECT_EQ(after[kept], before[kept]) << kept;
  ::unlink(tmp.PathOf("src/zeros").c_str());
  // The source now mirrors the archive, without zeros and with added.txt. Extraction goes to a new
  // folder because out still holds zeros.
  tmp.Write("src/added.txt", "added later\n");
  Result again = Zipengine("extract " + Quote(archive) + " " + Quote(tmp.PathOf("again")) + pw);
  ASSERT_EQ(again.status, 0) << again.out;
  ExpectSameTree(tmp, "again");
}

std::string WriterName(const ::testing::TestParamInfo<int> &info) {
  std::string n = Writers()[size_t(info.param)].name;
  // Test names may not contain hyphens or dots, so 7zz-lzma.zip becomes 7zz_lzma_zip. The cast
  // matters because isalnum is undefined for negative values.
  for (char &c : n)
    if (!isalnum(uint8_t(c))) c = '_';
  return n;
}

// The upper end is exclusive, so seven rows give the parameters 0 to 6, and a row added to Writers
// is tested without a change here.
INSTANTIATE_TEST_SUITE_P(Writers, InteropMethods, ::testing::Range(0, int(Writers().size())), WriterName);

TEST(InteropMethodsAes, WrongPasswordGives44AndLeavesNothing) {
  if (bstest::PeerMissing("7zz")) GTEST_SKIP() << "7zz is not installed";
  zt::TempDir tmp;
  MakeSource(tmp, false);
  ASSERT_EQ(std::system(("cd " + Quote(tmp.PathOf("src")) +
                         " && 7zz a -tzip -mem=AES256 -psecret -bd -y ../aes.zip . >/dev/null").c_str()),
            0);
  const std::string archive = Quote(tmp.PathOf("aes.zip"));
  // One differs in the case of a letter, one is a character too long, and the last run gives no
  // password at all. They share one target folder, so a file left by any of them would show up in
  // the later checks too.
  for (const char *wrong : {" --password Secret", " --password secret2", ""}) {
    Result r = Zipengine("extract " + archive + " " + Quote(tmp.PathOf("out")) + wrong);
    EXPECT_EQ(r.status, 44) << wrong << r.out;
    EXPECT_TRUE(zt::Tree(tmp.PathOf("out")).empty()) << wrong;
  }
  Result test = Zipengine("extract " + archive + " " + Quote(tmp.PathOf("out")) + " --test --password nope");
  EXPECT_EQ(test.status, 44) << test.out;
  // The right password is tried last and in the same folder, so the tree comparison also confirms
  // that the failed runs left nothing there.
  Result right = Zipengine("extract " + archive + " " + Quote(tmp.PathOf("out")) + " --password secret");
  EXPECT_EQ(right.status, 0) << right.out;
  ExpectSameTree(tmp, "out");
}

TEST(InteropMethodsAes, ChangedMemberFailsItsAuthenticationCode) {
  if (bstest::PeerMissing("7zz")) GTEST_SKIP() << "7zz is not installed";
  zt::TempDir tmp;
  MakeSource(tmp, false);
  ASSERT_EQ(std::system(("cd " + Quote(tmp.PathOf("src")) +
                         " && 7zz a -tzip -mm=Copy -mem=AES256 -psecret -bd -y ../aes.zip text.txt >/dev/null").c_str()),
            0);
  std::string bytes = zt::ReadFileBytes(tmp.PathOf("aes.zip"));
  // One bit in the middle of the member's encrypted data (stored: it is most of the file).
  bytes[bytes.size() / 2] ^= 0x04;
  tmp.Write("changed.zip", bytes);
  Result r = Zipengine("extract " + Quote(tmp.PathOf("changed.zip")) + " " + Quote(tmp.PathOf("out")) +
                       " --password secret");
  // Status 8 means damage found with the right password, as distinct from 44 for a wrong one.
  EXPECT_EQ(r.status, 8) << r.out;
  EXPECT_NE(r.out.find("text.txt: its authentication code does not match"), std::string::npos) << r.out;
  EXPECT_TRUE(zt::Tree(tmp.PathOf("out")).empty());
}

TEST(InteropMethodsZstd, MemberBuiltHereExtracts) {
  ASSERT_EQ(::access(bstest::ZipenginePath().c_str(), X_OK), 0) << bstest::ZipenginePath() << " is not built";
  zt::TempDir tmp;
  MakeSource(tmp, false);
  std::vector<zt::Member> members;
  for (const char *name : {"empty", "random.bin", "text.txt", "zeros"}) {
    zt::Member m;
    m.name = name;
    m.data = zt::ReadFileBytes(tmp.PathOf(std::string("src/") + name));
    // This is the zip format's method number for Zstandard, which the listing shows as zstd.
    m.method = 93;
    // The bound is the largest size one compression can need, so the call cannot run out of room.
    // It is above zero even for the empty file, whose frame still has a header.
    std::string frame(ZSTD_compressBound(m.data.size()), '\0');
    size_t n = ZSTD_compress(frame.data(), frame.size(), m.data.data(), m.data.size(), 19);
    // An error comes back as a huge size, so it must be ruled out before the frame is cut to n
    // bytes.
    ASSERT_FALSE(ZSTD_isError(n));
    frame.resize(n);
    m.stored = frame;
    members.push_back(m);
  }
  tmp.Write("zstd.zip", zt::Build(members).bytes);
  std::map<std::string, std::string> list = Listing(tmp.PathOf("zstd.zip"));
  EXPECT_NE(list["text.txt"].find(" zstd "), std::string::npos) << list["text.txt"];
  Result r = Zipengine("extract " + Quote(tmp.PathOf("zstd.zip")) + " " + Quote(tmp.PathOf("out")));
  ASSERT_EQ(r.status, 0) << r.out;
  ExpectSameTree(tmp, "out");
  ASSERT_EQ(::access(Host().c_str(), X_OK), 0) << Host() << " is not built";
  // The source was made without folders, so these four names are the whole tree.
  Result co = CopyOut(tmp, tmp.PathOf("zstd.zip"), "empty random.bin text.txt zeros", "copied");
  ASSERT_EQ(co.status, 0) << co.out;
  ExpectSameTree(tmp, "copied");
}

}  // namespace
