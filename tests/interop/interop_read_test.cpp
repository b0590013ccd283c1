// Archives written by Info-ZIP zip, Python's zipfile and 7-Zip are listed and extracted
// by the engine into the tree they were made from. Each archive is named after the tool
// and the quirk it shows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/dynazip.h"
#include "engine/zipbuilder.h"
#include "support/peers.h"

namespace {

// Returns what std::system returns, a wait status and not a plain exit code. Callers therefore
// compare it with 0 and nothing else.
int Shell(const std::string &cmd) { return std::system(cmd.c_str()); }

// Protects blanks and wildcards from the shell. The text must not contain a single quote itself,
// since that would end the quoting.
std::string Quote(const std::string &s) { return "'" + s + "'"; }

// The tree every tool archives: text, binary, empty file, empty folder, deep folder,
// an executable, and a name beyond ASCII.
void MakeSource(const zt::TempDir &tmp) {
  // mkdir makes one level at a time, so parents stand before their children in this list.
  for (const char *d : {"src", "src/sub", "src/sub/deep", "src/emptydir"}) ::mkdir(tmp.PathOf(d).c_str(), 0755);
  tmp.Write("src/a.txt", "hello\n");
  tmp.Write("src/empty", "");
  std::string text;
  for (int i = 0; i < 60000; i++) text += std::to_string(i) + "\n";
  tmp.Write("src/sub/deep/n.txt", text);
  std::string bin;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; i++) {
    // A linear congruential generator that wraps modulo 2^32. The fixed seed gives the same bytes
    // on every run, and the top byte is taken because the low bits of such a generator repeat
    // after short periods.
    x = x * 1103515245 + 12345;
    bin.push_back(char(x >> 24));
  }
  tmp.Write("src/sub/r.bin", bin);
  tmp.Write("src/script.sh", "#!/bin/sh\necho hi\n");
  ::chmod(tmp.PathOf("src/script.sh").c_str(), 0755);
  // The literal is split before "d" because a hex escape takes every hex digit that follows:
  // "\xB6d" would be read as one escape.
  tmp.Write("src/\xC3\xBCn\xC3\xAF c\xC3\xB6" "d\xC3\xA9.txt", "unicode\n");
}

// Writes the tree with zipfile in one of two modes. "descriptor" hides the seek ability of the
// output, so zipfile cannot go back to fill in the local header and puts sizes and CRC in a data
// descriptor after the data. "zip64" forces the ZIP64 extra field even on small members. Folders
// get a trailing slash and the folder attribute.
const char kPythonWriter[] = R"PY(
import io, os, sys, time, zipfile
src, out, mode = sys.argv[1], sys.argv[2], sys.argv[3]
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def seekable(self): return False
raw = open(out, 'wb')
target = Unseekable(raw) if mode == 'descriptor' else raw
with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for d in dirs:
            p = os.path.join(root, d)
            zi = zipfile.ZipInfo(os.path.relpath(p, src) + '/', time.localtime(os.stat(p).st_mtime)[:6])
            zi.external_attr = (0o40755 << 16) | 0x10
            z.writestr(zi, b'')
        for f in sorted(files):
            p = os.path.join(root, f)
            zi = zipfile.ZipInfo(os.path.relpath(p, src), time.localtime(os.stat(p).st_mtime)[:6])
            zi.external_attr = (os.stat(p).st_mode & 0xFFFF) << 16
            zi.compress_type = zipfile.ZIP_DEFLATED
            with open(p, 'rb') as fh, z.open(zi, 'w', force_zip64=(mode == 'zip64')) as w:
                w.write(fh.read())
raw.close()
)PY";

// Prints size, packed size, CRC and quirk letters for each member, separated by tabs. The ZIP64
// field (id 1) is looked for in the local header too, because a small member written with forced
// ZIP64 need not carry it in the central directory. In the local header the name length is at
// offset 26, the extra length at 28, and the name starts at 30.
const char kPythonLister[] = R"PY(
import sys, zipfile
def ids(extra):
    out, at = set(), 0
    while at + 4 <= len(extra):
        out.add(int.from_bytes(extra[at:at + 2], 'little'))
        at += 4 + int.from_bytes(extra[at + 2:at + 4], 'little')
    return out
raw = open(sys.argv[1], 'rb').read()
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    h = i.header_offset
    n, m = int.from_bytes(raw[h + 26:h + 28], 'little'), int.from_bytes(raw[h + 28:h + 30], 'little')
    local = raw[h + 30 + n:h + 30 + n + m]
    zip64 = 1 in ids(i.extra) or 1 in ids(local)
    quirks = ('d' if i.flag_bits & 8 else '') + ('z' if zip64 else '')
    print('%d\t%d\t%08x\t%s' % (i.file_size, i.compress_size, i.CRC, quirks))
)PY";

struct Tool {
  const char *archive;   // named after the tool and its quirk
  // Program that must be installed; without it the row is skipped, not failed.
  const char *needs;
  std::string command;   // run in <tmp>/src, writes ../NAME
  // Empty means the archive is not encrypted, which also turns off the password checks of the
  // test.
  std::string password;
  bool modes;            // the tool stores Unix permissions
  int timeSlack;         // seconds the restored time may differ
  const char *quirks;    // what every file member shows: d data descriptor, z ZIP64 extra
                         // (Info-ZIP encrypts with descriptors: the check byte is the time's)
};

// The parameter is an index into Tools(), not the row itself.
class InteropRead : public ::testing::TestWithParam<int> {};

// The table is built anew on each call. The test, its name and the size of the parameter range all
// come from here, so a new row becomes a new test without further changes.
std::vector<Tool> Tools() {
  return {
      {"infozip-deflated.zip", "zip", "zip -qr ../infozip-deflated.zip .", "", true, 1, ""},
      {"infozip-stored.zip", "zip", "zip -qr0 ../infozip-stored.zip .", "", true, 1, ""},
      {"infozip-encrypted.zip", "zip", "zip -qr -P 'pass word' ../infozip-encrypted.zip .", "pass word", true, 1, "d"},
      {"python-zip64.zip", "python3", "python3 ../w.py . ../python-zip64.zip zip64", "", true, 2, "z"},
      {"python-descriptor.zip", "python3", "python3 ../w.py . ../python-descriptor.zip descriptor", "", true, 2, "d"},
      {"7zz-deflated.zip", "7zz", "7zz a -tzip -bd -y ../7zz-deflated.zip . >/dev/null", "", false, 1, ""},
      {"7zz-stored-encrypted.zip", "7zz",
       "7zz a -tzip -mm=Copy -mem=ZipCrypto -psecret -bd -y ../7zz-stored-encrypted.zip . >/dev/null", "secret", false, 1, ""},
  };
}

TEST_P(InteropRead, ListsAndExtractsTheSourceTree) {
  // Taken as a copy because the vector returned by Tools() is gone at the end of this statement.
  Tool tool = Tools()[size_t(GetParam())];
  if (bstest::PeerMissing(tool.needs)) GTEST_SKIP() << tool.needs << " is not installed";
  zt::TempDir tmp;
  MakeSource(tmp);
  tmp.Write("w.py", kPythonWriter);
  tmp.Write("l.py", kPythonLister);
  // The command runs inside src and writes to its parent, so the archive never includes itself.
  // The scripts were written beside src, which is why the commands call ../w.py. The UTF-8 locale
  // lets the tools read the non-ASCII file name as UTF-8.
  ASSERT_EQ(Shell("cd " + Quote(tmp.PathOf("src")) + " && LC_ALL=C.UTF-8 " + tool.command), 0) << tool.command;
  std::string archive = tmp.Win32Of(tool.archive);

  // Listing: every member, sizes and CRC-32 as Python's zipfile reads them.
  zt::Recorder rec;
  int code = -1;
  std::vector<MEMBERINFO> list = zt::List(archive, rec, &code);
  ASSERT_EQ(code, DZ_OK) << rec.All();
  if (!bstest::PeerMissing("python3")) {
    std::string listing = tmp.PathOf("listing.txt");
    ASSERT_EQ(Shell("python3 " + Quote(tmp.PathOf("l.py")) + " " + Quote(tmp.PathOf(tool.archive)) + " > " +
                  Quote(listing)),
              0);
    std::istringstream in(zt::ReadFileBytes(listing));
    std::string line;
    size_t i = 0;
    for (; std::getline(in, line); i++) {
      // Stops before list[i] is read past the end if Python sees more members than the engine.
      ASSERT_LT(i, list.size());
      char mine[64];
      // Builds the first three columns just as the lister prints them, with the closing tab. The
      // six bytes of a.txt in the stored archive give "6", tab, "6", tab, eight hex digits, tab;
      // what remains of the line is then the quirk letters.
      std::snprintf(mine, sizeof mine, "%lu\t%lu\t%08lx\t", (unsigned long)DWORD(list[i].dwOriginalSize),
                    (unsigned long)DWORD(list[i].dwCompressedSize), (unsigned long)DWORD(list[i].dwCrc32));
      EXPECT_EQ(line.substr(0, std::strlen(mine)), mine) << list[i].szFileName;
      // 0x10 is the folder attribute. Folders have no data to describe, so their quirks are not
      // compared.
      if (!(DWORD(list[i].dwAttributes) & 0x10)) {
        EXPECT_EQ(line.substr(std::strlen(mine)), tool.quirks) << list[i].szFileName;
      }
    }
    // Catches the opposite case, members listed by the engine that Python does not have.
    EXPECT_EQ(i, list.size());
  }
  bool sawUnicode = false, sawFolder = false;
  for (const MEMBERINFO &m : list) {
    if (std::string(m.szFileName) == "\xC3\xBCn\xC3\xAF c\xC3\xB6" "d\xC3\xA9.txt") sawUnicode = true;
    if (std::string(m.szFileName) == "emptydir/") sawFolder = (DWORD(m.dwAttributes) & 0x10) != 0;
    // The empty file is left out, so a tool may store it without encryption.
    if (!tool.password.empty() && !(DWORD(m.dwAttributes) & 0x10) && std::string(m.szFileName) != "empty") {
      EXPECT_TRUE(DWORD(m.dwAttributes) & 0x8000) << m.szFileName;
    }
  }
  EXPECT_TRUE(sawUnicode);
  EXPECT_TRUE(sawFolder);

  if (!tool.password.empty()) {  // without the password: 44
    zt::Extraction x;
    x.archive = archive;
    x.destination = tmp.Win32Of("nopw");
    // The loop leaves the last encrypted member in index. Aiming at one such member keeps folders
    // and the unencrypted ones out of the result.
    x.index = 0;
    for (size_t i = 0; i < list.size(); i++)
      if (DWORD(list[i].dwAttributes) & 0x8000) x.index = DWORD(i);
    EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_PASSWORD);
  }

  // The same request is used twice, first as a test run without a destination and then, with test
  // cleared, as a real extraction to "out".
  zt::Extraction x;
  x.archive = archive;
  x.test = true;
  if (!tool.password.empty()) x.password = tool.password;
  EXPECT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  x.test = false;
  x.destination = tmp.Win32Of("out");
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();

  std::vector<std::string> want = zt::Tree(tmp.PathOf("src")), got = zt::Tree(tmp.PathOf("out"));
  // Fatal on purpose: the loop below opens each path on both sides and needs the two trees to hold
  // the same names.
  ASSERT_EQ(got, want);
  for (const std::string &p : want) {
    if (p.back() == '/') continue;
    EXPECT_EQ(zt::ReadFileBytes(tmp.PathOf("out/" + p)), zt::ReadFileBytes(tmp.PathOf("src/" + p))) << p;
    struct stat a, b;
    ASSERT_EQ(::stat(tmp.PathOf("src/" + p).c_str(), &a), 0);
    ASSERT_EQ(::stat(tmp.PathOf("out/" + p).c_str(), &b), 0);
    // ZIP's DOS time field counts in steps of two seconds, so the restored time may be off by the
    // slack of the row.
    EXPECT_LE(std::llabs((long long)a.st_mtime - (long long)b.st_mtime), tool.timeSlack) << p;
    // Permissions are compared just for the tools whose rows say that they store them; the 7-Zip
    // rows do not.
    if (tool.modes) {
      EXPECT_EQ(a.st_mode & 0777, b.st_mode & 0777) << p;
    }
  }
}

// Test names may hold letters, digits and underscores, so "7zz-deflated.zip" becomes
// "7zz_deflated_zip". The cast matters because isalnum is undefined for negative char values.
std::string ToolName(const ::testing::TestParamInfo<int> &info) {
  std::string n = Tools()[size_t(info.param)].archive;
  for (char &c : n)
    if (!isalnum(uint8_t(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Tools, InteropRead, ::testing::Range(0, int(Tools().size())), ToolName);

TEST(InteropReadQuirks, InfozipSymlinkMemberIsRefused) {
  if (bstest::PeerMissing("zip")) GTEST_SKIP() << "zip is not installed";
  zt::TempDir tmp;
  ::mkdir(tmp.PathOf("src").c_str(), 0755);
  tmp.Write("src/real.txt", "real");
  ASSERT_EQ(::symlink("/etc/passwd", tmp.PathOf("src/link").c_str()), 0);
  // The -y option stores the link itself instead of the file it points to, which is the kind of
  // member this test needs.
  ASSERT_EQ(Shell("cd " + Quote(tmp.PathOf("src")) + " && zip -qry ../infozip-symlink.zip ."), 0);
  zt::Recorder rec;
  zt::Extraction x;
  x.archive = tmp.Win32Of("infozip-symlink.zip");
  x.destination = tmp.Win32Of("out");
  // The refusal sets the code of the whole run, yet real.txt is still extracted, as the tree check
  // below shows.
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_UNSAFE_NAME);
  EXPECT_TRUE(rec.Saw("link: refused")) << rec.All();
  EXPECT_EQ(zt::Tree(tmp.PathOf("out")), (std::vector<std::string>{"real.txt"}));
}

TEST(InteropReadQuirks, InfozipCommentAndSelfExtractorStub) {
  if (bstest::PeerMissing("zip")) GTEST_SKIP() << "zip is not installed";
  zt::TempDir tmp;
  ::mkdir(tmp.PathOf("src").c_str(), 0755);
  tmp.Write("src/x.txt", "x content");
  // The second zip reads the archive comment from standard input, so the end record is followed by
  // text that a reader must allow for.
  ASSERT_EQ(Shell("cd " + Quote(tmp.PathOf("src")) + " && zip -qr ../plain.zip . && echo 'an archive comment' | zip -qz ../plain.zip"), 0);
  // A stub in front, offsets fixed up by zip -A (as self-extractors are made) and not.
  std::string zip = zt::ReadFileBytes(tmp.PathOf("plain.zip"));
  // The offsets in this copy are all 4096 too small: a member recorded at 0 really starts at 4096.
  // The reader has to work out the shift by itself, while in the other copy zip -A has rewritten
  // the offsets.
  tmp.Write("infozip-sfx-raw.zip", std::string(4096, '#') + zip);
  tmp.Write("infozip-sfx-adjusted.zip", std::string(4096, '#') + zip);
  ASSERT_EQ(Shell("cd " + Quote(tmp.Posix()) + " && zip -qA infozip-sfx-adjusted.zip"), 0);
  for (const char *name : {"plain.zip", "infozip-sfx-raw.zip", "infozip-sfx-adjusted.zip"}) {
    zt::Recorder rec;
    zt::Extraction x;
    x.archive = tmp.Win32Of(name);
    // A folder for each archive, so that a file left by an earlier round cannot make a later one
    // pass.
    x.destination = tmp.Win32Of(std::string("out-") + name);
    ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << name << rec.All();
    EXPECT_EQ(zt::ReadFileBytes(tmp.PathOf(std::string("out-") + name + "/x.txt")), "x content") << name;
  }
}

}  // namespace

namespace {

TEST(InteropReadQuirks, SevenZipPpmdIsNamedAndTheRestExtracted) {
  if (bstest::PeerMissing("7zz")) GTEST_SKIP() << "7zz is not installed";
  zt::TempDir tmp;
  ::mkdir(tmp.PathOf("src").c_str(), 0755);
  tmp.Write("src/a.txt", std::string(10000, 'a'));
  ASSERT_EQ(Shell("cd " + Quote(tmp.PathOf("src")) + " && 7zz a -tzip -mm=PPMd -bd -y ../7zz-ppmd.zip a.txt >/dev/null"), 0);
  tmp.Write("src/b.txt", "b");
  // Adds to the archive made above, giving one file with a PPMd member and a stored one.
  ASSERT_EQ(Shell("cd " + Quote(tmp.PathOf("src")) + " && 7zz a -tzip -mm=Copy -bd -y ../7zz-ppmd.zip b.txt >/dev/null"), 0);
  zt::Recorder rec;
  zt::Extraction x;
  x.archive = tmp.Win32Of("7zz-ppmd.zip");
  x.destination = tmp.Win32Of("out");
  // The unsupported member decides the returned code but does not stop the run: b.txt, which comes
  // after it, is still written.
  EXPECT_EQ(zt::Extract(x, rec), DZ_ERR_METHOD);
  EXPECT_TRUE(rec.Saw("a.txt: compression method 98 (PPMd) is not supported")) << rec.All();
  EXPECT_EQ(zt::Tree(tmp.PathOf("out")), (std::vector<std::string>{"b.txt"}));
}

}  // namespace
