// The member commands end to end through the bundlescope program, as a person or a script
// runs them: open reaching a desktop entry, scan with ClamAV, delete of files and folders,
// extract-to and copy --paste-to producing the selected tree, and "Copy of" names when run
// again.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bsplatform/convert.h"
#include "host/hostprogram.h"
#include "support/scratch.h"

namespace bstest {
namespace {

// Real zip archives are built in a numbered folder per test, the host program runs on them as a
// child process, and the result is judged by exit status, captured text and an outside look at the
// files with unzip, find or a plain read. The program's home and temporary directory lie in that
// same folder. What one run saves in home is therefore there for the next run of the same test,
// which the repeat runs depend on, while another test starts with an empty home.
ScratchRoot *const g_root = AddScratchRoot("member-cmds");
std::string Root() { return g_root->Path(); }

class MemberCommandsHostTest : public ::testing::Test {
 protected:
  // The counter outlives the fixture object, which gtest makes anew for each test, so the folders
  // are t1, t2 and so on and no test sees another's files.
  void SetUp() override {
    static int counter = 0;
    dir = Root() + "/t" + std::to_string(++counter);
    home = dir + "/home";
    temp = dir + "/temp";
    RunShell("mkdir -p " + ShellQuote(home) + " " + ShellQuote(temp) + " " + ShellQuote(dir + "/src"));
    // The trailing space matters: RunHost puts the program's path directly behind this prefix. As
    // assignments in front of a command, the two settings reach that one run and not the test
    // process.
    env = "BUNDLESCOPE_HOME=" + ShellQuote(home) + " TMPDIR=" + ShellQuote(temp) + " ";
  }
  // Each run overwrites out.txt and err.txt in dir, but the result holds their text as strings, so
  // earlier results stay usable after later runs.
  HostResult Host(const std::string &args) { return RunHost(env, args, dir); }
  // An archive of the given members (content = path), made with Info-ZIP zip.
  std::string MakeZip(const std::string &name, const std::vector<std::string> &members) {
    // A source folder per archive name keeps the files of one archive out of the next; for
    // del1.zip it is the folder src/del1.zip.
    std::string src = dir + "/src/" + name;
    std::string list;
    for (const std::string &m : members) {
      std::string path = src + "/" + m;
      RunShell("mkdir -p " + ShellQuote(path.substr(0, path.rfind('/'))));
      // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
      // zip reads them.
      std::ofstream(path) << "content of " << m << "\n";
      list += " " + ShellQuote(m);
    }
    std::string archive = dir + "/" + name;
    // Running zip inside the source folder stores relative names. Without -r and with files alone
    // on the list, no directory entries are written: docs exists just as a part of its members'
    // names, and Names returns exactly the list given here.
    EXPECT_EQ(RunShell("cd " + ShellQuote(src) + " && zip -q -X " + ShellQuote(archive) + list), 0);
    return archive;
  }
  // A set drops the order of the members, so comparisons with it are about which names are present
  // and not where they stand in the archive.
  std::set<std::string> Names(const std::string &archive) {
    std::string file = dir + "/names.txt";
    EXPECT_EQ(RunShell("unzip -Z1 " + ShellQuote(archive) + " > " + ShellQuote(file)), 0);
    std::set<std::string> names;
    for (const std::string &l : SplitLines(ReadWholeFile(file))) names.insert(l);
    return names;
  }
  // The files below a directory, as relative paths.
  std::set<std::string> Tree(const std::string &root) {
    std::string file = dir + "/tree.txt";
    // Folders are left out, so an empty one goes unnoticed. The sed step turns ./sub/deep.txt into
    // sub/deep.txt, with | as its delimiter because the pattern holds a slash. The listing is
    // written to dir, outside the folder being listed.
    RunShell("cd " + ShellQuote(root) + " && find . -type f | sed 's|^\\./||' > " + ShellQuote(file));
    std::set<std::string> names;
    for (const std::string &l : SplitLines(ReadWholeFile(file))) names.insert(l);
    return names;
  }
  // A test may append settings to env before calling Host, as long as it ends in a space again.
  std::string dir, home, temp, env;
};

// The names cover two files at the root, a folder inside a folder, a name with a space and a
// second root folder, so a selection can be made at either level with something left beside it.
const std::vector<std::string> kMembers = {"a.txt", "b.txt", "docs/read me.txt", "docs/sub/deep.txt",
                                           "docs/other.txt", "z/last.txt"};

TEST_F(MemberCommandsHostTest, DeleteLeavesExactlyTheOtherMembers) {
  // The items go to the shell as they are, so a name with a space brings its own quotes. Since
  // left is the complete set of names, removing one member too many fails as surely as removing
  // one too few.
  struct Case {
    const char *what;
    std::string items;
    std::set<std::string> left;
  } cases[] = {
      {"a file", "a.txt", {"b.txt", "docs/read me.txt", "docs/sub/deep.txt", "docs/other.txt", "z/last.txt"}},
      {"a folder", "docs/sub", {"a.txt", "b.txt", "docs/read me.txt", "docs/other.txt", "z/last.txt"}},
      {"files and a folder", "'docs/read me.txt' docs/sub",
       {"a.txt", "b.txt", "docs/other.txt", "z/last.txt"}},
      {"a folder at the root with a file", "docs a.txt", {"b.txt", "z/last.txt"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    // Delete changes the archive in place, so each case gets a fresh one: del1.zip, del2.zip and
    // so on.
    std::string archive = MakeZip("del" + std::to_string(++n) + ".zip", kMembers);
    HostResult r = Host("delete --yes " + ShellQuote(archive) + " " + c.items);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(Names(archive), c.left) << c.what;
    // The names alone would not show damaged data; unzip -t reads each remaining member and checks
    // its CRC.
    EXPECT_EQ(RunShell("unzip -tq " + ShellQuote(archive) + " >/dev/null"), 0) << c.what;
  }
  // Declined: nothing changes, and the run says it did not happen.
  std::string archive = MakeZip("keep.zip", kMembers);
  HostResult no = Host("delete --no " + ShellQuote(archive) + " a.txt");
  EXPECT_EQ(no.status, 1);
  EXPECT_NE(no.err.find("cancelled"), std::string::npos) << no.err;
  // Six names must still be there; had a.txt gone, there would be five.
  EXPECT_EQ(Names(archive).size(), kMembers.size());
  // Items of different folder levels are not one selection.
  HostResult mixed = Host("delete --yes " + ShellQuote(archive) + " a.txt docs/other.txt");
  // Status 2 sets a selection that cannot be used apart from status 1, which the declined and the
  // not-found runs give.
  EXPECT_EQ(mixed.status, 2) << mixed.err;
  HostResult missing = Host("delete --yes " + ShellQuote(archive) + " nothere.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no such item"), std::string::npos) << missing.err;
}

TEST_F(MemberCommandsHostTest, DeleteTakesTheLongestNameAndNeverAnotherMemberInsteadOfAnOddOne) {
  // Made by Python: a name of 259 bytes (longer than a file name on disk may be), a name
  // with double quotes and one named "*" beside what their patterns would also select.
  std::string archive = dir + "/odd.zip";
  const std::string longName(255, 'M');
  ASSERT_EQ(RunShell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + archive + "', 'w')\n"
                     "for n in ['" + longName + ".txt', 'x\\\" \\\"y', 'x', 'y', 'f/*', 'f/keep.txt', 'keep.txt',"
                     " 'Case.txt', 'case.txt']:"
                     " z.writestr(n, n)\nz.close()\""),
            0);
  HostResult quoted = Host("delete --yes " + ShellQuote(archive) + " " + ShellQuote("x\" \"y"));
  EXPECT_NE(quoted.status, 0);
  HostResult star = Host("delete --yes " + ShellQuote(archive) + " " + ShellQuote("f/*"));
  EXPECT_NE(star.status, 0);
  EXPECT_EQ(Names(archive).size(), 9u) << "refused, and nothing else went in their place";
  HostResult longest = Host("delete --yes " + ShellQuote(archive) + " " + longName + ".txt");
  EXPECT_EQ(longest.status, 0) << longest.err;
  // Of two names that differ in case alone, the one chosen goes.
  HostResult oneCase = Host("delete --yes " + ShellQuote(archive) + " case.txt");
  EXPECT_EQ(oneCase.status, 0) << oneCase.err;
  EXPECT_EQ(Names(archive),
            (std::set<std::string>{"x\" \"y", "x", "y", "f/*", "f/keep.txt", "keep.txt", "Case.txt"}));
}

// A file and a folder of one name side by side ("x" and "x/", "DOCS" and "docs/"): the folder
// named with its "/" goes with what is below it, and the file stays.
TEST_F(MemberCommandsHostTest, AFolderGoesWithoutTheFileOfItsNameBesideIt) {
  std::string archive = dir + "/beside.zip";
  ASSERT_EQ(RunShell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + archive + "', 'w')\n"
                     "for n in ['x', 'x/inner.txt', 'DOCS', 'docs/a', 'keep']: z.writestr(n, n)\nz.close()\""),
            0);
  for (const char *folder : {"x/", "docs/"}) {
    HostResult r = Host("delete --yes " + ShellQuote(archive) + " " + folder);
    EXPECT_EQ(r.status, 0) << folder << ": " << r.err;
  }
  EXPECT_EQ(Names(archive), (std::set<std::string>{"x", "DOCS", "keep"}));
  EXPECT_EQ(RunShell("unzip -tq " + ShellQuote(archive) + " >/dev/null"), 0);

  // A folder entry that only its directory attribute marks as one (no trailing "/") goes
  // with its folder too, also when it is all the folder has.
  std::string marked = dir + "/marked.zip";
  ASSERT_EQ(RunShell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + marked + "', 'w')\n"
                     "for n in ['y', 'e']:\n"
                     "  i = zipfile.ZipInfo(n); i.external_attr = 0x10; i.create_system = 0; z.writestr(i, '')\n"
                     "z.writestr('y/a.txt', 'a'); z.writestr('keep', 'k')\nz.close()\""),
            0);
  for (const char *folder : {"y", "e"}) {
    HostResult r = Host("delete --yes " + ShellQuote(marked) + " " + folder);
    EXPECT_EQ(r.status, 0) << folder << ": " << r.err;
  }
  EXPECT_EQ(Names(marked), (std::set<std::string>{"keep"}));
}

TEST_F(MemberCommandsHostTest, MenuShowsItsItemsAndRunsTheChosenOne) {
  std::string archive = MakeZip("menu.zip", kMembers);
  // The answers desk picks command id 6 (ids start at 1; a file has no Explore): "Delete".
  HostResult r = Host("menu " + ShellQuote(archive) + " b.txt --answer menu=6 --yes");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(archive).count("b.txt"), 0u);
  HostResult verb = Host("menu " + ShellQuote(archive) + " a.txt --choose delete --yes");
  EXPECT_EQ(verb.status, 0) << verb.err;
  EXPECT_EQ(Names(archive).count("a.txt"), 0u);
  // Opening a folder shows that level in a window of its own: the person reads its rows.
  HostResult open = Host("menu " + ShellQuote(archive) + " docs --choose Open");
  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(open.out.rfind("Name\tType", 0), 0u) << open.out;
  EXPECT_NE(open.out.find("\nsub\t"), std::string::npos) << open.out;
  EXPECT_NE(open.out.find("\nother.txt\t"), std::string::npos) << open.out;
  HostResult wrong = Host("menu " + ShellQuote(archive) + " z --choose cut");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("no command cut"), std::string::npos) << wrong.err;
  // Copy with no paste to follow: the clipboard lets the selection go as the program ends,
  // and its working folder with it.
  HostResult copied = Host("menu " + ShellQuote(archive) + " z --choose Copy");
  EXPECT_EQ(copied.status, 0) << copied.err;
  const std::string own = temp + "/bundlescope-" + std::to_string(geteuid());
  EXPECT_EQ(RunShell("test -z \"$(ls -A " + ShellQuote(own) + " 2>/dev/null)\""), 0) << "left in " << own;
}

TEST_F(MemberCommandsHostTest, ExtractToProducesTheSelectedTreeAndCopiesOfItWhenRunAgain) {
  std::string archive = MakeZip("ext.zip", kMembers);
  std::string dest = dir + "/dest";
  RunShell("mkdir -p " + ShellQuote(dest));
  HostResult first = Host("extract-to " + ShellQuote(archive) + " 'docs/read me.txt' docs/sub " + ShellQuote(dest) +
                          " --check 1019=1");
  // Stop here on failure, because the second run lives on the settings this one saved.
  ASSERT_EQ(first.status, 0) << first.err;
  // Paths are relative to the level the items were chosen at: docs/sub/deep.txt arrives as
  // sub/deep.txt, without docs.
  EXPECT_EQ(Tree(dest), (std::set<std::string>{"read me.txt", "sub/deep.txt"}));
  EXPECT_EQ(ReadWholeFile(dest + "/read me.txt"), "content of docs/read me.txt\n");
  // The dialog remembers the destination and the renaming: a second run renames.
  HostResult second = Host("extract-to " + ShellQuote(archive) + " 'docs/read me.txt' docs/sub --ok");
  ASSERT_EQ(second.status, 0) << second.err;
  // The renaming applies to the chosen item and not to what it holds: the folder becomes Copy of
  // sub, and deep.txt inside it keeps its name.
  EXPECT_EQ(Tree(dest), (std::set<std::string>{"read me.txt", "sub/deep.txt", "Copy of read me.txt",
                                               "Copy of sub/deep.txt"}));
}

// The destination named on the command line answers the dialog alone: a question keeps the
// answer given for it (No to "try another password?" ends the run at once).
TEST_F(MemberCommandsHostTest, ExtractToKeepsTheQuestionsAnswerBesideTheDestination) {
  std::string src = dir + "/locked-src", dest = dir + "/locked-dest", archive = dir + "/locked.zip";
  RunShell("mkdir -p " + ShellQuote(src) + " " + ShellQuote(dest) + " && echo secret > " + ShellQuote(src + "/s.txt") +
           " && cd " + ShellQuote(src) + " && zip -q -P pw " + ShellQuote(archive) + " s.txt");
  HostResult r = Host("extract-to " + ShellQuote(archive) + " s.txt " + ShellQuote(dest) + " --no");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.find("came back"), std::string::npos) << "asked again and again: " << r.err;
  EXPECT_TRUE(Tree(dest).empty());
}

TEST_F(MemberCommandsHostTest, ExtractToNeverCopiesWhatClimbsOutAndSaysWhatItLeftOut) {
  // The level "../../victim" lies, below the working directory in TMPDIR, on this test's
  // own folder: a copy of that level would take the files of dir/victim.
  std::string archive = dir + "/climb.zip";
  ASSERT_EQ(RunShell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + archive +
                     "', 'w'); z.writestr('../../victim/readme.txt', 'hi'); z.close()\""),
            0);
  RunShell("mkdir -p " + ShellQuote(dir + "/victim") + " && echo secret > " + ShellQuote(dir + "/victim/secret.txt"));
  std::string dest = dir + "/dest";
  RunShell("mkdir -p " + ShellQuote(dest));
  HostResult r = Host("extract-to " + ShellQuote(archive) + " ../../victim/readme.txt " + ShellQuote(dest) + " --ok");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(Tree(dest), std::set<std::string>{});

  // A folder whose tree holds such a member: the rest is copied, and the run names what it
  // left out and does not claim success.
  std::string mixed = dir + "/mixed.zip";
  ASSERT_EQ(RunShell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + mixed +
                     "', 'w'); z.writestr('d/ok.txt', 'ok'); z.writestr('d/../../x.txt', 'x'); z.close()\""),
            0);
  HostResult part = Host("extract-to " + ShellQuote(mixed) + " d " + ShellQuote(dest) + " --ok");
  EXPECT_NE(part.status, 0);
  EXPECT_NE(part.err.find("These items were not copied"), std::string::npos) << part.err;
  EXPECT_NE(part.err.find("d/../../x.txt"), std::string::npos) << part.err;
  EXPECT_EQ(Tree(dest), std::set<std::string>{"d/ok.txt"});
}

// A destination that is not there, or whose path is longer than the shell takes, is
// refused saying which it is.
TEST_F(MemberCommandsHostTest, DestinationsThatCannotBeUsedAreRefusedSayingWhy) {
  std::string archive = MakeZip("dest.zip", kMembers);
  const std::string deep = dir + "/" + std::string(150, 'L') + "/" + std::string(150, 'M');
  RunShell("mkdir -p " + ShellQuote(deep));
  const struct {
    std::string command, why;
  } cases[] = {
      {"extract-to " + ShellQuote(archive) + " a.txt " + ShellQuote(dir + "/missing"), "missing: no such folder"},
      {"copy " + ShellQuote(archive) + " a.txt --paste-to " + ShellQuote(dir + "/missing"), "missing: no such folder"},
      {"copy " + ShellQuote(archive) + " a.txt --paste-to " + ShellQuote(deep), "longer than the shell takes"},
      {"copy-out " + ShellQuote(archive) + " a.txt --to " + ShellQuote(deep), "longer than the shell takes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    HostResult r = Host(c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
}

// Folders whose names differ in case alone are one level here, holding two items of one
// name: each is reached by its own spelling, never the other.
TEST_F(MemberCommandsHostTest, ItemsOfOneNameAreReachedByTheirOwnSpelling) {
  std::string archive = dir + "/twins.zip";
  ASSERT_EQ(RunShell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + archive +
                     "', 'w'); z.writestr('Docs/a.txt', 'upper'); z.writestr('docs/a.txt', 'lower'); "
                     "z.writestr('docs/c.txt', 'c'); z.close()\""),
            0);
  for (const auto &[item, content] : {std::pair<std::string, std::string>{"docs/a.txt", "lower"},
                                      {"Docs/a.txt", "upper"}}) {
    SCOPED_TRACE(item);
    std::string dest = dir + "/out-" + content;
    RunShell("mkdir -p " + ShellQuote(dest));
    HostResult r = Host("copy-out " + ShellQuote(archive) + " " + item + " --to " + ShellQuote(dest));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(dest + "/a.txt"), content);
  }
  HostResult deleted = Host("delete " + ShellQuote(archive) + " docs/a.txt --yes");
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(Names(archive), (std::set<std::string>{"Docs/a.txt", "docs/c.txt"}));
}

TEST_F(MemberCommandsHostTest, CopyThenPasteIntoAFolder) {
  std::string archive = MakeZip("copy.zip", kMembers);
  std::string dest = dir + "/pasted";
  RunShell("mkdir -p " + ShellQuote(dest));
  HostResult r = Host("copy " + ShellQuote(archive) + " docs/sub 'docs/read me.txt' --paste-to " + ShellQuote(dest));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Tree(dest), (std::set<std::string>{"read me.txt", "sub/deep.txt"}));
  EXPECT_EQ(ReadWholeFile(dest + "/sub/deep.txt"), "content of docs/sub/deep.txt\n");
  // Pasted again over files that are there: the copy engine asks before replacing each.
  std::ofstream(dest + "/read me.txt") << "changed\n";
  HostResult kept =
      Host("copy " + ShellQuote(archive) + " 'docs/read me.txt' --paste-to " + ShellQuote(dest) + " --no");
  // Declining a replacement still ends with status 0 and a notice, unlike a declined delete, which
  // ends with 1.
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.err.find("some items were not pasted"), std::string::npos) << kept.err;
  EXPECT_EQ(ReadWholeFile(dest + "/read me.txt"), "changed\n");
  HostResult replaced =
      Host("copy " + ShellQuote(archive) + " 'docs/read me.txt' --paste-to " + ShellQuote(dest) + " --yes");
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadWholeFile(dest + "/read me.txt"), "content of docs/read me.txt\n");
  HostResult nowhere = Host("copy " + ShellQuote(archive) + " a.txt --paste-to " + ShellQuote(dir + "/missing"));
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.err.find("no such folder"), std::string::npos) << nowhere.err;
}

TEST_F(MemberCommandsHostTest, OpenReachesTheDesktopEntryAsOneArgument) {
  std::string archive = MakeZip("open.zip", kMembers);
  std::string out = dir + "/opened.txt";
  std::string program = dir + "/viewer.sh";
  // A viewer that takes its time before it reads the file.
  std::ofstream(program) << "#!/bin/sh\nsleep 0.3\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; cat \"$a\"; done; } > " +
                                ShellQuote(out) + "\n";
  chmod(program.c_str(), 0755);
  RunShell("mkdir -p " + ShellQuote(dir + "/data/applications") + " " + ShellQuote(dir + "/config"));
  std::ofstream(dir + "/data/applications/bstest-open.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test\nExec=" << program << " %f\n";
  std::ofstream(dir + "/config/mimeapps.list") << "[Default Applications]\ntext/plain=bstest-open.desktop\n";
  env += "XDG_DATA_HOME=" + ShellQuote(dir + "/data") + " XDG_CONFIG_HOME=" + ShellQuote(dir + "/config") + " ";
  // Open as its own command and as the member menu's choice.
  for (const char *command : {"open ", "menu --choose Open "}) {
    SCOPED_TRACE(command);
    ::unlink(out.c_str());
    HostResult r = Host(command + ShellQuote(archive) + " 'docs/read me.txt'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The program has ended when the command returns: the file was there while it ran.
    std::vector<std::string> lines = SplitLines(ReadWholeFile(out));
    ASSERT_EQ(lines.size(), 2u) << ReadWholeFile(out);
    EXPECT_EQ(lines[0].rfind(temp + "/bundlescope-" + std::to_string(geteuid()) + "/TD_", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("/docs/read me.txt"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "content of docs/read me.txt");
  }
}

TEST_F(MemberCommandsHostTest, ScanWithClamAvReportsTheOneMatchingMember) {
  // A missing scanner fails the test rather than skipping it.
  ASSERT_EQ(access("/usr/bin/clamscan", X_OK), 0) << "ClamAV's clamscan is needed (scripts/install-deps.sh)";
  const std::string marker = "BUNDLESCOPE-HOST-TEST-SIGNATURE-52c1";
  std::string src = dir + "/src/scan";
  RunShell("mkdir -p " + ShellQuote(src + "/inner"));
  std::ofstream(src + "/clean.txt") << "nothing here\n";
  std::ofstream(src + "/inner/bad.txt") << "text " << marker << " text\n";
  std::string archive = dir + "/scan.zip";
  ASSERT_EQ(RunShell("cd " + ShellQuote(src) + " && zip -q -r " + ShellQuote(archive) + " clean.txt inner"), 0);
  std::string hex;
  // The signature needs the marker as hex digits: B becomes 42 and - becomes 2d. Going through
  // unsigned char keeps a value at two digits, which with the closing null just fill the buffer.
  for (unsigned char c : marker) {
    char two[3];
    snprintf(two, sizeof(two), "%02x", c);
    hex += two;
  }
  // The fields are name, target type, offset and hex pattern. Type 0 is any file and * any offset,
  // which is needed since the marker stands in the middle of its line.
  std::ofstream(dir + "/test.ndb") << "BundleScope.Host.Test:0:*:" << hex << "\n";
  // setup makes clamscan the scanner; its options then point it at our database only.
  HostResult setup = Host("setup");
  ASSERT_EQ(setup.status, 0) << setup.err;
  EXPECT_NE(setup.out.find("the virus scanner is "), std::string::npos) << setup.out;
  // The quotes make the scanner's whole option string one word for the shell. Its -r has clamscan
  // descend into the folder inner.
  HostResult options = Host("options --desk answers --set 1040=" + ShellQuote("-d " + dir + "/test.ndb -r") + " --ok");
  ASSERT_EQ(options.status, 0) << options.err;
  HostResult r = Host("scan " + ShellQuote(archive) + " clean.txt inner");
  EXPECT_EQ(r.status, 0) << "what the scanner found is its report, not a failure: " << r.err;
  // ClamAV itself adds .UNOFFICIAL to the names of signatures from a database that is not its own.
  EXPECT_NE(r.out.find("inner/bad.txt: BundleScope.Host.Test.UNOFFICIAL FOUND"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("clean.txt: OK"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Infected files: 1"), std::string::npos) << r.out;
}

TEST_F(MemberCommandsHostTest, SetupWritesWorkingProgramsAndUninstallKeepsWhatThePersonChanged) {
  HostResult setup = Host("setup");
  ASSERT_EQ(setup.status, 0) << setup.err;
  std::string hive = ReadWholeFile(home + "/user.reg");
  EXPECT_NE(setup.out.find("the default viewer is "), std::string::npos) << setup.out;
  EXPECT_NE(hive.find("\"m_szViewer\"="), std::string::npos) << hive;
  // A second setup changes nothing and says nothing.
  HostResult again = Host("setup");
  // Silence on the second run shows that setup found its values already in place.
  EXPECT_EQ(again.out, "");
  // The person changes the scanner's options; removal takes back only the untouched values.
  HostResult options = Host("options --desk answers --set 1040=--custom --ok");
  ASSERT_EQ(options.status, 0) << options.err;
  HostResult uninstall = Host("setup --uninstall");
  ASSERT_EQ(uninstall.status, 0) << uninstall.err;
  // The file has to be read again, as the string still holds its state from before the removal.
  hive = ReadWholeFile(home + "/user.reg");
  EXPECT_NE(hive.find("\"m_szVScanOpt\"=\"--custom\""), std::string::npos) << hive;
  EXPECT_EQ(hive.find("CLSID"), std::string::npos) << hive;
}

}  // namespace
}  // namespace bstest
