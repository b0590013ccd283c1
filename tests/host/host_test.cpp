// The bundlescope program end to end: setup and its removal, listing archives made by
// Info-ZIP zip and by Python's zipfile through the shell's binding and the folder view,
// failures, and the view menu's commands through the answers desk.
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
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "host/hostprogram.h"
#include "support/scratch.h"

namespace bstest {
namespace {

// Runs bundlescope commands and checks their exit status, their two output streams and the
// registry they leave in user.reg under the test's home folder. HostTest hands a test a new home
// and work folder, so registrations do not leak from one test into another. Listings are split by
// ParseTsv; for recursive ones CheckRecursiveListing compares the rows with those a Python script
// reads from the same archive, and checks their order too. Several tests depend on the order of
// their commands, because a later one must find or preserve the registry state of an earlier one.
ScratchRoot *const g_root = AddScratchRoot("host-tests");
std::string Root() { return g_root->Path(); }

std::string SourceDir() { return BS_TEST_SOURCE_DIR; }

// Each test gets a state folder of its own, in this process too.
class HostTest : public ::testing::Test {
 protected:
  // The counter rises once per test and numbers both folders, so home-3 goes with work-3. The
  // variables are also set in this process because a test may call the registry functions
  // directly, and these must reach the same user.reg as the program.
  void SetUp() override {
    static int counter = 0;
    home = Root() + "/home-" + std::to_string(++counter);
    work = Root() + "/work-" + std::to_string(counter);
    RunShell("mkdir -p " + ShellQuote(home) + " " + ShellQuote(work));
    setenv("BUNDLESCOPE_HOME", home.c_str(), 1);
    setenv("TMPDIR", work.c_str(), 1);
  }
  // Unlike a command that first changes folder, this one adds only the home folder to the
  // environment, so tests pass archives by full path.
  HostResult Host(const std::string &args) {
    return RunHost("BUNDLESCOPE_HOME=" + ShellQuote(home) + " ", args, work);
  }
  std::string home, work;
};

// Splits text into lines and lines into cells, keeping empty cells: two tabs in a row give an
// empty cell between them, and a tab at the end gives an empty last one. An empty line becomes a
// row with one empty cell. The header stays in as row 0.
std::vector<std::vector<std::string>> ParseTsv(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(cells);
  }
  return rows;
}

// The order matters beyond the header check, since the tests below pick cells by position: 0 is
// the name, 5 the size and 8 the CRC-32.
const std::vector<std::string> kHeaders = {"Name", "Type",  "Length", "Encrypted", "Method",
                                           "Size", "Ratio", "Date",   "CRC-32"};

// What Python's zipfile says the archive holds: path -> the checked cells, tab-joined.
std::map<std::string, std::string> ExpectedRows(const std::string &archive) {
  // The same file is overwritten by each call, which works because it is read back at once.
  std::string file = Root() + "/expected.txt";
  EXPECT_EQ(RunShell("python3 " + ShellQuote(SourceDir() + "/tests/host/expected_rows.py") + " " + ShellQuote(archive) +
                     " > " + ShellQuote(file)),
            0);
  std::map<std::string, std::string> rows;
  for (const auto &cells : ParseTsv(ReadWholeFile(file))) {
    std::string joined;
    // The first cell becomes the key and the rest the value, with tabs only between cells: path,
    // 6, No becomes the value 6, tab, No. CheckRecursiveListing must join its cells in the same
    // order and manner for the maps to compare equal.
    for (size_t i = 1; i < cells.size(); i++) joined += (i > 1 ? "\t" : "") + cells[i];
    rows[cells[0]] = joined;
  }
  return rows;
}

// Returns the enclosing folder with its trailing slash, or an empty string at the top level. A
// folder's own slash is dropped first, or it would count as its own parent: top/with entry/ gives
// top/, while both top/ and root.txt give the empty string.
std::string ParentOf(const std::string &path) {
  std::string trimmed = path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
}

// The recursive listing shows exactly what the archive holds, depth first, each level's
// folders before its files.
void CheckRecursiveListing(const HostResult &r, const std::string &archive) {
  // A failed ASSERT leaves only this helper, so the calling test carries on with its own checks.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto rows = ParseTsv(r.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], kHeaders);
  std::map<std::string, std::string> expected = ExpectedRows(archive);
  std::map<std::string, std::string> shown;
  // The empty string stands for the archive's root, the parent ParentOf gives for top-level paths,
  // so the first row always finds its level open.
  std::vector<std::string> open = {""};  // the levels entered, innermost last
  std::map<std::string, bool> fileSeen;  // per level: a file was listed already
  for (size_t i = 1; i < rows.size(); i++) {
    const auto &cells = rows[i];
    ASSERT_EQ(cells.size(), 9u) << "row " << i;
    const std::string &path = cells[0];
    // Cells: Length, Encrypted, Method, Size, Ratio, CRC-32 (Type and Date aside).
    shown[path] = cells[2] + "\t" + cells[3] + "\t" + cells[4] + "\t" + cells[5] + "\t" + cells[6] + "\t" + cells[8];
    EXPECT_FALSE(cells[1].empty()) << path << ": a type name";
    // Levels are closed until the parent is innermost. After top/with entry/zeros.bin, the row
    // top/numbers.txt has the parent top/, so top/with entry/ is dropped. If the parent was never
    // entered, or was closed earlier, the stack runs empty and the assertion fails; this is what
    // enforces the depth-first order.
    std::string parent = ParentOf(path);
    while (!open.empty() && open.back() != parent) open.pop_back();
    ASSERT_FALSE(open.empty()) << path << " is not below the levels entered so far";
    bool isFolder = path.back() == '/';
    if (isFolder) {
      // Looking up a level not seen before creates it as false, so a folder with no file listed
      // ahead of it passes.
      EXPECT_FALSE(fileSeen[parent]) << path << ": folders come before files";
      open.push_back(path);
    } else {
      fileSeen[parent] = true;
    }
  }
  // Comparing whole maps catches missing rows, extra rows and wrong cells at once.
  EXPECT_EQ(shown, expected);
}

TEST_F(HostTest, SetupRegistersAndUninstallRemovesExactlyThat) {
  // Something the user had before: another class for .zip files.
  HKEY hkey;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".zip", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  const char other[] = "Other.Zip";
  // The size includes the terminating zero, as a REG_SZ value should.
  ASSERT_EQ(RegSetValueExA(hkey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(other), sizeof(other)),
            ERROR_SUCCESS);
  RegCloseKey(hkey);
  // Taken after the key is closed and before setup runs, this is the state uninstall must bring
  // back to the byte. The check that it is not empty makes sure that the entry above reached the
  // file.
  std::string before = ReadWholeFile(home + "/user.reg");
  ASSERT_NE(before, "");

  HostResult setup = Host("setup");
  ASSERT_EQ(setup.status, 0) << setup.err;
  std::string registered = ReadWholeFile(home + "/user.reg");
  EXPECT_NE(registered.find("InProcServer32"), std::string::npos);
  EXPECT_NE(registered.find("{8B894EAF-CD70-4552-8824-4D2A8975252D}"), std::string::npos);
  EXPECT_NE(registered.find("ContextMenuHandlers"), std::string::npos);
  EXPECT_NE(registered.find("DefaultIcon"), std::string::npos);
  EXPECT_NE(registered.find("bundlescope.so"), std::string::npos);

  // Running setup a second time must not make uninstall take bundlescope's own registration for
  // the user's earlier one; the final comparison is with the file from before the first setup.
  HostResult again = Host("setup");
  EXPECT_EQ(again.status, 0) << again.err;
  HostResult uninstall = Host("setup --uninstall");
  ASSERT_EQ(uninstall.status, 0) << uninstall.err;
  EXPECT_EQ(ReadWholeFile(home + "/user.reg"), before);
}

TEST_F(HostTest, UninstallOnAFreshRegistryLeavesNothingBehind) {
  HostResult setup = Host("setup");
  ASSERT_EQ(setup.status, 0) << setup.err;
  HostResult uninstall = Host("setup --uninstall");
  ASSERT_EQ(uninstall.status, 0) << uninstall.err;
  std::string hive = ReadWholeFile(home + "/user.reg");
  // With no earlier entries to restore, even the parent keys that setup had to create must be
  // gone, so the search is for key names as well as for the program's own.
  for (const char *trace : {".zip", "CLSID", "BundleScope", "Approved", "Microsoft"})
    EXPECT_EQ(hive.find(trace), std::string::npos) << trace << " in\n" << hive;
  HostResult bad = Host("setup --bogus");
  EXPECT_EQ(bad.status, 2);
}

TEST_F(HostTest, ListRunsSetupFirstWhenItIsMissing) {
  std::string archive = work + "/one.zip";
  ASSERT_EQ(RunShell("cd " + ShellQuote(work) + " && echo hello > one.txt && zip -q one.zip one.txt"), 0);
  HostResult r = Host("list --tsv " + ShellQuote(archive));
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = ParseTsv(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[0], kHeaders);
  EXPECT_EQ(rows[1][0], "one.txt");
  EXPECT_EQ(rows[1][5], "6");
  const std::string hive = ReadWholeFile(home + "/user.reg");
  EXPECT_NE(hive.find("InProcServer32"), std::string::npos);
  // As setup would: a viewer that exists here in place of the built-in "notepad.exe", said
  // nowhere (standard output is the listing's).
  EXPECT_NE(hive.find("m_szViewer"), std::string::npos) << hive;
  EXPECT_EQ(r.out.find("setup"), std::string::npos) << r.out;
}

// Arguments are POSIX paths: a "\\" in one is part of a name, never a separator, so a file
// named "sub\\b.zip" is that file and not "sub/b.zip".
TEST_F(HostTest, ABackslashInAnArgumentIsPartOfTheName) {
  ASSERT_EQ(RunShell("cd " + ShellQuote(work) + " && mkdir -p sub && echo one > one.txt && echo two > two.txt && "
                     "zip -q sub/b.zip one.txt && zip -q 'sub\\b.zip' two.txt"),
            0);
  for (const auto &[archive, member] : {std::pair<std::string, std::string>{"sub/b.zip", "one.txt"},
                                        {"sub\\b.zip", "two.txt"}}) {
    HostResult r = Host("list --tsv " + ShellQuote(work + "/" + archive));
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = ParseTsv(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[1][0], member) << archive;
  }
}

TEST_F(HostTest, RecursiveListingOfAnInfoZipArchive) {
  std::string src = work + "/src";
  std::string archive = work + "/infozip.zip";
  // Covers folders stored as entries (top/, top/with entry/) and folders that exist only in a
  // member's path (top/implied/, blank name/). The latter need rows too, since
  // CheckRecursiveListing wants a parent entered before its contents. The doubled backslashes
  // leave the octal escapes for the shell's printf, which writes the UTF-8 bytes. A second zip run
  // adds the one encrypted member.
  std::string script = "mkdir -p " + ShellQuote(src) + " && cd " + ShellQuote(src) +
                       " && mkdir -p 'top/with entry' 'top/implied/deeper' 'blank name' && "
                       "printf 'root member\\n' > root.txt && "
                       "seq 1 500 > top/numbers.txt && "
                       "head -c 3000 /dev/zero > 'top/with entry/zeros.bin' && "
                       "printf 'deep\\n' > top/implied/deeper/leaf.txt && "
                       "printf 'blank\\n' > 'blank name/a file.txt' && "
                       "printf 'caf\\303\\251\\n' > \"$(printf 'top/caf\\303\\251.txt')\" && "
                       "printf 'secret text, secret text, secret text\\n' > top/secret.txt && "
                       "zip -q -X " +
                       ShellQuote(archive) +
                       " root.txt top/ 'top/with entry/' top/numbers.txt 'top/with entry/zeros.bin' "
                       "top/implied/deeper/leaf.txt 'blank name/a file.txt' \"$(printf 'top/caf\\303\\251.txt')\" && "
                       "zip -q -X -P pw " +
                       ShellQuote(archive) + " top/secret.txt";
  ASSERT_EQ(RunShell(script), 0);
  HostResult r = Host("list -r --tsv " + ShellQuote(archive));
  CheckRecursiveListing(r, archive);
  EXPECT_NE(r.out.find("top/secret.txt\tplain text document\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tYes\t"), std::string::npos) << "the encrypted member";
}

TEST_F(HostTest, RecursiveListingOfAPythonArchive) {
  std::string archive = work + "/python.zip";
  ASSERT_EQ(
      RunShell("python3 " + ShellQuote(SourceDir() + "/tests/host/make_python_zip.py") + " " + ShellQuote(archive)), 0);
  HostResult r = Host("list -r --tsv " + ShellQuote(archive));
  CheckRecursiveListing(r, archive);
  // The source and the output are both compared as UTF-8 bytes, so a name converted to another
  // code page would not be found.
  EXPECT_NE(r.out.find("Ünïcödé/naïve café.txt\t"), std::string::npos) << r.out;
}

TEST_F(HostTest, RecursiveListingOfAnArchiveWithALongPathShowsWholePaths) {
  // The archive's own path and a member's path together pass MAX_PATH.
  std::string deep = work + "/" + std::string(200, 'd');
  RunShell("mkdir -p " + ShellQuote(deep));
  std::string archive = deep + "/long.zip";
  const std::string member = "folder_one/folder_two/some_member_name_of_moderate_length.txt";
  ASSERT_EQ(RunShell("python3 -c \"import zipfile; z = zipfile.ZipFile('" + archive + "', 'w'); z.writestr('" +
                     member + "', 'x'); z.close()\""),
            0);
  ASSERT_GT(archive.size() + member.size(), size_t(MAX_PATH));
  HostResult r = Host("list -r --tsv " + ShellQuote(archive));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n" + member + "\t"), std::string::npos) << r.out;
}

TEST_F(HostTest, OneLevelAndAFolderInside) {
  std::string archive = work + "/python.zip";
  ASSERT_EQ(
      RunShell("python3 " + ShellQuote(SourceDir() + "/tests/host/make_python_zip.py") + " " + ShellQuote(archive)), 0);
  HostResult root = Host("list --tsv " + ShellQuote(archive));
  ASSERT_EQ(root.status, 0) << root.err;
  std::vector<std::string> names;
  for (const auto &cells : ParseTsv(root.out)) names.push_back(cells[0]);
  // A one-level listing shows bare names without the path or the slash that marks folders in the
  // recursive one. The order is checked as well: folders first, then files, after the header's
  // Name.
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "deep", "with entry", "Ünïcödé", "empty.dat", "root file.txt"}));

  HostResult inside = Host("list --tsv " + ShellQuote(archive) + " deep/er");
  ASSERT_EQ(inside.status, 0) << inside.err;
  names.clear();
  for (const auto &cells : ParseTsv(inside.out)) names.push_back(cells[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "and deeper", "sibling.bin"}));

  // The plain form lines the columns up.
  HostResult plain = Host("list " + ShellQuote(archive) + " deep/er");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find('\t'), std::string::npos);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the text; the tests below use the same form.
  EXPECT_EQ(plain.out.rfind("Name ", 0), 0u) << plain.out;

  HostResult missing = Host("list --tsv " + ShellQuote(archive) + " no/such");
  EXPECT_NE(missing.status, 0);
  // Not even the header may be printed when the folder does not exist.
  EXPECT_EQ(missing.out, "");
}

TEST_F(HostTest, FailuresGiveOneLineAndAFailureStatus) {
  std::string notZip = work + "/text.zip";
  std::ofstream(notZip) << "this is not an archive, only a text that is long enough to look like one\n";
  std::string good = work + "/good.zip";
  ASSERT_EQ(RunShell("cd " + ShellQuote(work) + " && seq 1 2000 > n.txt && zip -q good.zip n.txt"), 0);
  std::string damaged = work + "/damaged.zip";
  std::string bytes = ReadWholeFile(good);
  std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() - 30);
  std::string loop = work + "/loop.zip";
  ASSERT_EQ(symlink("loop.zip", loop.c_str()), 0);
  struct Case {
    const char *what;
    std::string path;
    const char *says;
  } cases[] = {
      {"missing file", work + "/no-such.zip", "no such file"},
      {"not a ZIP file", notZip, ""},
      {"damaged archive", damaged, ""},
      {"a directory", work, "is a directory"},
      // An error code of the system's: its 32 bits, never widened to 64.
      {"a loop of links", loop, "(error 0x80070781)"},
  };
  for (const Case &c : cases) {
    HostResult r = Host("list -r --tsv " + ShellQuote(c.path));
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    ASSERT_FALSE(r.err.empty()) << c.what;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": one line: " << r.err;
    EXPECT_EQ(r.err.rfind("bundlescope: ", 0), 0u) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
  }
  HostResult usage = Host("list");
  EXPECT_EQ(usage.status, 2);
}

// Asked for, the usage goes to standard output with status 0; after a wrong command line it
// goes to standard error with status 2.
TEST_F(HostTest, HelpOnStandardOutputAndWrongCommandsOnStandardError) {
  for (const char *ask : {"--help", "-h", "help"}) {
    HostResult help = Host(ask);
    EXPECT_EQ(help.status, 0) << ask;
    EXPECT_EQ(help.out.rfind("usage: bundlescope", 0), 0u) << ask << ": " << help.out;
    EXPECT_EQ(help.err, "") << ask;
  }
  HostResult wrong = Host("no-such-command");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err.rfind("usage: bundlescope", 0), 0u) << wrong.err;
}

TEST_F(HostTest, ViewMenuCommandsThroughTheAnswersDesk) {
  HostResult about = Host("about --desk answers --ok");
  EXPECT_EQ(about.status, 0) << about.err;
  EXPECT_EQ(about.err, "");

  // A viewer that cannot be found: the dialog refuses OK, the person reads why, nothing is
  // stored, and the run does not claim success.
  HostResult refused = Host("options --desk answers --set 1037=/no/such/viewer --ok");
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("bundlescope: Can't Find Program: The path you have entered is not valid"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(ReadWholeFile(home + "/user.reg").find("/no/such/viewer"), std::string::npos);
  HostResult unanswered = Host("about --desk answers");
  EXPECT_EQ(unanswered.status, 1) << "a dialog left without an answer";
  // An answer for a control no dialog has (a mistyped number) is not passed over in silence.
  HostResult mistyped = Host("about --desk answers --ok --set 9999=text --check 9998=1");
  EXPECT_EQ(mistyped.status, 1);
  EXPECT_NE(mistyped.err.find("no dialog of this run has control 9999"), std::string::npos) << mistyped.err;
  EXPECT_NE(mistyped.err.find("no dialog of this run has control 9998"), std::string::npos) << mistyped.err;

  HostResult options = Host("options --desk answers --set 1037=/bin/sh --set 1040=-x --ok");
  EXPECT_EQ(options.status, 0) << options.err;
  std::string hive = ReadWholeFile(home + "/user.reg");
  EXPECT_NE(hive.find("\"m_szVScanOpt\"=\"-x\""), std::string::npos) << hive;
  EXPECT_NE(hive.find("\"m_szViewer\"=\"/bin/sh\""), std::string::npos) << hive;

  // Cancelled: nothing changes.
  HostResult cancelled = Host("options --desk answers --set 1040=-y --cancel");
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_NE(ReadWholeFile(home + "/user.reg").find("\"m_szVScanOpt\"=\"-x\""), std::string::npos);

  HostResult bad = Host("options --desk answers --set nonsense");
  EXPECT_NE(bad.status, 0);

  // A track bar takes its position as a number within its range; outside it, nothing is
  // stored.
  HostResult level = Host("options --desk answers --set 1041=7 --ok");
  EXPECT_EQ(level.status, 0) << level.err;
  EXPECT_NE(ReadWholeFile(home + "/user.reg").find("\"m_dwCompression\"=dword:00000007"), std::string::npos);
  HostResult outside = Host("options --desk answers --set 1041=12 --set 1040=-z --ok");
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.err.find("track bar 1041 takes a number from 0 to 9; cancelled"), std::string::npos) << outside.err;
  EXPECT_EQ(ReadWholeFile(home + "/user.reg").find("-z"), std::string::npos) << "nothing stored";
}

// A program whose own path is too long to name loads no library of a relative name: the
// current directory (where anybody may have put one) is never where it comes from.
TEST_F(HostTest, TheDrawnLibraryNeverComesFromTheCurrentDirectory) {
  std::string deep = work;
  while (deep.size() < MAX_PATH + 20) deep += "/ddddddddddddddddddddddddddddddd";
  std::string cwd = work + "/planted";
  ASSERT_EQ(RunShell("mkdir -p " + ShellQuote(deep) + " " + ShellQuote(cwd) + " && cp " + ShellQuote(HostPath()) + " " +
                     ShellQuote(deep + "/bundlescope") + " && echo 'not a library' > " +
                     ShellQuote(cwd + "/libbsdrawn.so")),
            0);
  std::string err = cwd + "/err.txt";
  RunShell("cd " + ShellQuote(cwd) + " && BUNDLESCOPE_HOME=" + ShellQuote(home) + " " + ShellQuote(deep + "/bundlescope") +
           " about --desk picture pictures --ok </dev/null >/dev/null 2>" + ShellQuote(err));
  std::string said = ReadWholeFile(err);
  EXPECT_NE(said.find("the program's own folder cannot be named"), std::string::npos) << said;
  EXPECT_EQ(said.find("libbsdrawn.so"), std::string::npos) << "no library was tried: " << said;
}

// The drawn desks come from a library the program loads when a command asks for one.
TEST_F(HostTest, TheDrawnDesksAreThereWhenAskedFor) {
  HostResult pictured = Host("about --desk picture " + ShellQuote(work + "/pictures") + " --ok");
  EXPECT_EQ(pictured.status, 0) << pictured.err;
  EXPECT_EQ(ReadWholeFile(work + "/pictures/001-dialog-108.png").substr(1, 3), "PNG");
  HostResult terminal = Host("about --desk terminal < /dev/null");
  EXPECT_EQ(terminal.status, 2) << terminal.err;
  EXPECT_NE(terminal.err.find("the terminal desk needs a terminal"), std::string::npos) << terminal.err;
}

}  // namespace

// Control characters inside a name become blanks wherever they stand (short names, long
// ones, at either end): tabs and line breaks would break the rows' nine cells, escape
// sequences, backspaces and C1 controls would act on the terminal (a name that retitles the
// window, or shows as another name).
TEST_F(HostTest, ControlCharactersInNamesBecomeBlanks) {
  std::string archive = work + "/control.zip";
  std::string script = work + "/make_control.py";
  {
    std::ofstream py(script);
    py << "import sys, zipfile\n"
          "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
          "for n in ['a\\tb.txt', 'a name longer than eight bytes\\twith a tab.txt', 'x\\ny.txt',\n"
          "          '\\rfirst and last\\n', 'eight by\\tthen more', 'plain name of some length.txt',\n"
          "          'evil\\x1b]2;PWNED\\x07.txt', 'run.exe\\b\\b\\btxt', 'c1\\u009bx \\u00e9\\x7f.txt']:\n"
          "    z.writestr(n, 'x')\n"
          "z.close()\n";
  }
  ASSERT_EQ(RunShell("python3 " + ShellQuote(script) + " " + ShellQuote(archive)), 0);
  HostResult r = Host("list -r --tsv " + ShellQuote(archive));
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> names;
  auto rows = ParseTsv(r.out);
  for (size_t i = 1; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].size(), 9u) << "row " << i;
    names.insert(rows[i][0]);
  }
  EXPECT_EQ(rows.size(), 10u) << r.out;
  std::set<std::string> expected = {"a b.txt", "a name longer than eight bytes with a tab.txt", "x y.txt",
                                    " first and last ", "eight by then more", "plain name of some length.txt",
                                    "evil ]2;PWNED .txt", "run.exe   txt", "c1  x \xc3\xa9 .txt"};
  EXPECT_EQ(names, expected) << r.out;
}

}  // namespace bstest
