// The bundlescope program end to end for taking files in and archives apart from outside:
// drops of file trees onto an archive's windows, folder items and file, checked with
// Info-ZIP unzip; the archive file's extract commands against what unzip gives for the
// same request; a member's properties.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/hostprogram.h"
#include "support/scratch.h"

namespace bstest {
namespace {

// Runs the bundlescope program through the shell on small archives built on the spot, then judges
// the result by what unzip makes of the same archive, by exit status or by printed text. The
// fixture gives a test its own numbered folder with a home and a tmp inside. Zip builds the
// starting archive there, Host runs a command with that folder as the current directory, and Unzip
// and Same compare trees on disk. Drops change the archive in place, so Unzip has to run after the
// drops it is meant to judge.
ScratchRoot *const g_dropRoot = AddScratchRoot("host-drop-tests");
std::string DropRoot() { return g_dropRoot->Path(); }

// The path must contain a slash, since everything before the last one is created as the folder. A
// `when` of 0 leaves the file with the current time.
void Put(const std::string &path, const std::string &content, time_t when = 0) {
  RunShell("mkdir -p " + ShellQuote(path.substr(0, path.rfind('/'))));
  // The stream is a temporary, so the file is written and closed at the end of this statement.
  // Otherwise a later flush would overwrite the time set by utime below.
  std::ofstream(path, std::ios::binary) << content;
  if (when) {
    struct utimbuf times = {when, when};
    utime(path.c_str(), &times);
  }
}

class DropHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    dir = DropRoot() + "/t" + std::to_string(++counter);
    home = dir + "/home";
    RunShell("mkdir -p " + ShellQuote(home) + " " + ShellQuote(dir + "/tmp"));
  }
  // The command starts in the test's folder, which is why the tests can name archives and sources
  // relatively, as in tree.zip: or src/older.txt.
  HostResult Host(const std::string &args) {
    std::string prefix = "cd " + ShellQuote(dir) + " && BUNDLESCOPE_HOME=" + ShellQuote(home) +
                         " TMPDIR=" + ShellQuote(dir + "/tmp") + " ";
    return RunHost(prefix, args, dir);
  }
  // An archive made by Info-ZIP zip from (path, content) files dated `when`.
  std::string Zip(const std::string &name, const std::vector<std::pair<std::string, std::string>> &files,
                  time_t when = 1000000000) {
    // The sources lie beside the archive, not around it, so zip never packs its own output. The
    // suffix also keeps them apart from folders a test makes itself: Zip("tree") uses tree-src,
    // leaving tree free.
    std::string src = dir + "/" + name + "-src";
    for (const auto &f : files) Put(src + "/" + f.first, f.second, when);
    std::string archive = dir + "/" + name + ".zip";
    EXPECT_EQ(RunShell("cd " + ShellQuote(src) + " && zip -q -r " + ShellQuote(archive) + " ."), 0);
    return archive;
  }
  // What unzip extracts from the archive (with extra arguments) into a new folder.
  std::string Unzip(const std::string &archive, const std::string &args, const std::string &name) {
    // `args` goes into the command unquoted, so a caller passing a pattern must add its own quotes
    // to keep the shell from expanding it.
    std::string out = dir + "/" + name;
    EXPECT_EQ(RunShell("mkdir -p " + ShellQuote(out) + " && unzip -q " + ShellQuote(archive) + " " + args + " -d " +
                       ShellQuote(out)),
              0);
    return out;
  }
  // Compares names and contents in both directions, so an extra or missing file or empty folder
  // also counts as a difference. File times are not compared.
  bool Same(const std::string &a, const std::string &b) {
    return RunShell("diff -r " + ShellQuote(a) + " " + ShellQuote(b) + " >/dev/null") == 0;
  }
  std::string dir, home;
};

// A tree with nested folders, an empty folder, binary data and a non-ASCII name.
std::string MakeTree(const std::string &root) {
  Put(root + "/a.txt", "alpha\n");
  // The length is given because the data begins with a zero byte, at which a plain C string would
  // end: three control or high bytes, a blank, the six letters and the line feed make 11.
  Put(root + "/nested/deeper/bin.dat", std::string("\0\xff\x10 binary\n", 11));
  Put(root + "/nested/note.txt", std::string(20000, 'n'));
  Put(root + "/N\xc3\xa4me \xc3\xbc.txt", "non-ASCII name\n");
  RunShell("mkdir -p " + ShellQuote(root + "/empty"));
  return root;
}

TEST_F(DropHostTest, ATreeDroppedIntoTheRootAndIntoAFolderItemExtractsAsItWas) {
  std::string archive = Zip("tree", {{"docs/readme.txt", "read me\n"}});
  std::string tree = MakeTree(dir + "/tree");
  // What follows the archive name picks the target: nothing after the colon is the root, docs is
  // the folder's item, a path ending in a slash is that folder's window, and no colon at all is
  // the archive file itself.
  HostResult r = Host("drop tree --on tree.zip:");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Host("drop tree --on tree.zip:docs");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunShell("unzip -tq " + ShellQuote(archive) + " >/dev/null"), 0);
  std::string out = Unzip(archive, "", "out");
  EXPECT_TRUE(Same(out + "/tree", tree)) << "dropped into the root";
  EXPECT_TRUE(Same(out + "/docs/tree", tree)) << "dropped on the folder item docs";
  EXPECT_EQ(ReadWholeFile(out + "/docs/readme.txt"), "read me\n");
  struct stat st;
  EXPECT_EQ(stat((out + "/tree/empty").c_str(), &st), 0) << "the empty folder is a member too";
}

TEST_F(DropHostTest, DropsOnAFolderWindowAndOnTheArchiveFile) {
  std::string archive = Zip("win", {{"a/b/old.txt", "old"}});
  Put(dir + "/files/one.txt", "1");
  Put(dir + "/files/two.txt", "2");
  ASSERT_EQ(Host("drop files/one.txt files/two.txt --on win.zip:a/b/").status, 0);
  ASSERT_EQ(Host("drop files/one.txt --on win.zip").status, 0) << "on the archive file in its folder";
  Put(dir + "/files/three.txt", "3");
  ASSERT_EQ(Host("drop files/three.txt --on win.zip:A/B").status, 0) << "a folder item named in another case";
  std::string out = Unzip(archive, "", "out");
  EXPECT_EQ(ReadWholeFile(out + "/a/b/one.txt"), "1");
  EXPECT_EQ(ReadWholeFile(out + "/a/b/two.txt"), "2");
  EXPECT_EQ(ReadWholeFile(out + "/a/b/three.txt"), "3");
  EXPECT_EQ(ReadWholeFile(out + "/one.txt"), "1");

  // Files of folders whose names differ only in case lie in two folders: refused, since
  // the drag names its files in one folder (they would all be taken from the first).
  Put(dir + "/Photos/two.txt", "UPPER two");
  Put(dir + "/photos/two.txt", "lower two");
  Put(dir + "/Photos/one.txt", "U1");
  HostResult refused = Host("drop Photos/one.txt photos/two.txt --on win.zip");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("the files of one drag lie in one folder"), std::string::npos) << refused.err;
  EXPECT_EQ(RunShell("unzip -Z1 " + ShellQuote(archive) + " | grep -qx two.txt"), 1) << "nothing was added";
}

// Files that exist but that the shell cannot name by themselves are refused saying why,
// never as missing ones.
TEST_F(DropHostTest, FilesTheShellCannotNameAreRefusedSayingWhy) {
  Zip("named", {{"a.txt", "a"}});
  const std::string deep = "files/" + std::string(130, 'L') + "/" + std::string(130, 'M');
  const struct {
    std::string file, why;
  } cases[] = {
      {"files/st*ar.txt", "a * or ? in its name"},
      {"files/bad\xff.txt", "bytes that are not UTF-8"},
      {deep + "/f.txt", "its path is longer than the shell takes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Put(dir + "/" + c.file, "x");
    HostResult r = Host("drop " + ShellQuote(c.file) + " --on named.zip");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no such file"), std::string::npos) << r.err;
  }
}

// The members are dated 1500000000 and the disk files 100 million seconds to either side, a gap
// far beyond time zones and the two-second steps of ZIP times. At 1600000000 older.txt must be
// replaced; at 1400000000 newer.txt must stay.
TEST_F(DropHostTest, TheRightButtonsFreshenReplacesOnlyTheNewerFiles) {
  std::string archive = Zip("fresh", {{"older.txt", "archived older"}, {"newer.txt", "archived newer"}}, 1500000000);
  Put(dir + "/src/older.txt", "on disk, newer than the member", 1600000000);
  Put(dir + "/src/newer.txt", "on disk, older than the member", 1400000000);
  Put(dir + "/src/absent.txt", "not in the archive", 1600000000);
  HostResult r = Host("drop src/older.txt src/newer.txt src/absent.txt --on fresh.zip: --button right --menu freshen");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string out = Unzip(archive, "", "out");
  EXPECT_EQ(ReadWholeFile(out + "/older.txt"), "on disk, newer than the member");
  EXPECT_EQ(ReadWholeFile(out + "/newer.txt"), "archived newer");
  EXPECT_NE(RunShell("test -e " + ShellQuote(out + "/absent.txt")), 0) << "freshen adds nothing new";

  // Cancel from the menu adds nothing.
  r = Host("drop src/absent.txt --on fresh.zip: --button right --menu cancel");
  EXPECT_EQ(r.status, 0) << r.err;
  // The pipeline's status is that of grep, so a nonzero value means the name was not found in the
  // listing.
  EXPECT_NE(RunShell("unzip -l " + ShellQuote(archive) + " | grep -q absent.txt"), 0);
}

TEST_F(DropHostTest, ExtractHereGivesWhatUnzipGives) {
  std::string archive = Zip("here", {{"a.txt", "a"}, {"d/b.txt", "b"}, {"d/e/c.bin", std::string("\0c", 2)}});
  std::string here = dir + "/place";
  // The archive is copied into a folder of its own because --here extracts beside it, and the
  // comparison needs a folder holding nothing else.
  RunShell("mkdir -p " + ShellQuote(here) + " && cp " + ShellQuote(archive) + " " + ShellQuote(here + "/here.zip"));
  HostResult r = Host("extract place/here.zip --here --desk answers --ok");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("extracted successfully"), std::string::npos) << r.err;
  // The copy has to go before the comparison, as unzip's output folder contains no archive.
  RunShell("rm " + ShellQuote(here + "/here.zip"));
  EXPECT_TRUE(Same(here, Unzip(archive, "", "unzipped")));
}

TEST_F(DropHostTest, ExtractWithCriteriaAndTestOnlyAsUnzipDoes) {
  std::string archive =
      Zip("crit", {{"a.txt", "a"}, {"b.dat", "b"}, {"d/c.txt", "c"}, {"d/e/f.txt", "f"}, {"d/g.bin", "g"}});
  RunShell("mkdir -p " + ShellQuote(dir + "/dest"));
  HostResult r = Host("extract crit.zip --desk answers --set 1020=" + ShellQuote(dir + "/dest") +
                      " --check 1015=0 --set '1022=*.txt' --ok");
  ASSERT_EQ(r.status, 0) << r.err;
  // In unzip a star also matches slashes, so the expected tree holds a.txt, d/c.txt and d/e/f.txt,
  // while b.dat and d/g.bin stay out. Criteria that matched at the top level only would fail here.
  EXPECT_TRUE(Same(dir + "/dest", Unzip(archive, "'*.txt'", "unzipped")));

  // Test Only: the test's message, nothing written; a damaged member fails as unzip -t does.
  RunShell("mkdir -p " + ShellQuote(dir + "/testdest"));
  r = Host("extract crit.zip --desk answers --set 1020=" + ShellQuote(dir + "/testdest") + " --check 1029=1 --ok");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("tested and found to be VALID"), std::string::npos) << r.err;
  EXPECT_EQ(RunShell("unzip -tq " + ShellQuote(archive) + " >/dev/null"), 0);
  EXPECT_EQ(RunShell("test -z \"$(ls -A " + ShellQuote(dir + "/testdest") + ")\""), 0) << "a test writes nothing";

  std::string damaged = dir + "/damaged.zip";
  std::string big(50000, 'x');
  // Since 7919 leaves 15 when divided by 26, the letters step by 15: a, p, e and so on, through
  // all 26 before repeating. The member is thus compressed from varied text, not from a run of one
  // letter.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  std::string src = Zip("damaged-src", {{"big.txt", big}});
  RunShell("cp " + ShellQuote(src) + " " + ShellQuote(damaged));
  // Flip a byte in the middle of the member's data.
  RunShell("printf 'Z' | dd of=" + ShellQuote(damaged) + " bs=1 seek=90 conv=notrunc 2>/dev/null");
  // unzip must reject the file first, which proves that the changed byte really damaged it before
  // the program is expected to notice.
  EXPECT_NE(RunShell("unzip -tq " + ShellQuote(damaged) + " >/dev/null 2>&1"), 0);
  r = Host("extract damaged.zip --desk answers --set 1020=" + ShellQuote(dir + "/testdest") + " --check 1029=1 --ok");
  EXPECT_NE(r.status, 0) << "the run reported no success";
  EXPECT_EQ(r.err.find("VALID"), std::string::npos) << r.err;
}

TEST_F(DropHostTest, PropertiesShowTheMembersValues) {
  // The 1234 equal bytes serve two expectations below: the exact length, and the method Deflated,
  // since zip merely stores a file that compression does not shrink.
  std::string archive = Zip("props", {{"docs/readme.txt", std::string(1234, 'r')}});
  HostResult r = Host("properties props.zip docs/readme.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *line : {"sheet \"ZIP Item Properties\"", "tabs: [General]", "text 1008 \"readme.txt\"",
                           "text 1007 \"docs/\"", "text 1006 \"1234\"", "text 1020 \"1\"", "text 1021 \"Deflated\"",
                           "check 1009 [ ] \"Read-only\" (disabled)"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("Apply"), std::string::npos) << "no Apply button";
  // The folder item's page.
  r = Host("properties props.zip docs");
  ASSERT_EQ(r.status, 0) << r.err;
  // The folder docs lies at the top level, where there is no parent path to show, so the page
  // gives this fixed text in the control that held docs/ for the file.
  EXPECT_NE(r.out.find("text 1007 \"(Archive Root Directory)\""), std::string::npos) << r.out;
  EXPECT_EQ(Host("properties props.zip docs/nothing.txt").status, 1);
}

// Member names reach the terminal in notices and dialog forms: a name holding escape
// sequences (to clear the screen, set the title) is shown with them blanked.
TEST_F(DropHostTest, NamesWithEscapeSequencesDoNotReachTheTerminal) {
  ASSERT_EQ(RunShell("cd " + ShellQuote(dir) +
                     " && python3 -c \"import zipfile; z = zipfile.ZipFile('esc.zip', 'w'); "
                     "z.writestr('../\\x1b]0;TITLE\\x07\\x1b[2Jout.txt', 'x'); "
                     "z.writestr('\\x1b]0;TITLE\\x07\\x1b[2Jin.txt', 'y'); "
                     "z.writestr('d/\\x1b]0;TITLE\\x07\\x1b[2Jrow.txt', 'z'); z.close()\""),
            0);
  RunShell("mkdir -p " + ShellQuote(dir + "/escdest"));
  // The member that climbs out is refused with a notice naming it.
  HostResult extracted = Host("extract esc.zip --desk answers --set 1020=" + ShellQuote(dir + "/escdest") + " --ok");
  EXPECT_NE(extracted.err.find("out.txt"), std::string::npos) << extracted.err;
  HostResult props = Host("properties esc.zip " + ShellQuote("\x1b]0;TITLE\x07\x1b[2Jin.txt"));
  EXPECT_NE(props.out.find("in.txt"), std::string::npos) << props.out;
  // A folder window's rows, as the menu's Open shows them.
  HostResult rows = Host("menu esc.zip d --choose Open");
  EXPECT_NE(rows.out.find("row.txt"), std::string::npos) << rows.out;
  for (const HostResult *r : {&extracted, &props, &rows}) {
    EXPECT_EQ(r->out.find_first_of("\x1b\x07"), std::string::npos) << r->out;
    EXPECT_EQ(r->err.find_first_of("\x1b\x07"), std::string::npos) << r->err;
  }
}

}  // namespace
}  // namespace bstest
