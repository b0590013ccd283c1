// bundlescope explore driven as a person drives it: keys sent into a terminal (a tmux server
// of the test's own, on its own socket) and the screen read back: browsing the sample
// archive, the menu bar's dialogs drawn as their templates lay them out, typing into them,
// and what they store; and the refusal without a terminal.
#include <gtest/gtest.h>

#include <wchar.h>

#include <cwchar>

#include <clocale>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/patience.h"
#include "support/screentext.h"
#include "support/scratch.h"

namespace {

std::string Quote(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int System(const std::string &command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Output(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string HostPath() { return std::string(BS_TEST_BINARY_DIR) + "/bin/bundlescope"; }
std::string Sample() { return std::string(BS_TEST_SOURCE_DIR) + "/tests/fixtures/sample.zip"; }

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

using bstest::ColumnOf;
using bstest::RowOf;

// A terminal of its own: one tmux server per test on a private socket, killed at the end.
class Terminal {
 public:
  Terminal() : socket_("bs-explore-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {}
  ~Terminal() { System(Tmux("kill-server") + " 2>/dev/null"); }
  bool Start(const std::string &command, int columns = 140, int rows = 45) {
    std::string shell = command + "; echo EXIT=$?; sleep 600";
    return System(Tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                       Quote(shell))) == 0;
  }
  void Keys(const std::string &keys) { System(Tmux("send-keys -t t " + keys)); }
  void Type(const std::string &text) { System(Tmux("send-keys -t t -l -- " + Quote(text))); }
  std::string Screen() { return Output(Tmux("capture-pane -p -t t")); }
  // Waits until the screen shows `text`. A screen is drawn in pieces (the terminal gets
  // the program's output in several writes), so a test that reads more than one text off
  // a screen waits for all of them (WaitForAll) or for the whole condition (WaitScreen).
  bool WaitFor(const std::string &text, int ms = bstest::kPatienceMs) { return WaitForAll({text}, ms); }
  bool WaitForAll(std::initializer_list<std::string> texts, int ms = bstest::kPatienceMs) {
    return WaitScreen(
        [&](const std::string &screen) {
          for (const std::string &text : texts)
            if (screen.find(text) == std::string::npos) return false;
          return true;
        },
        ms);
  }
  bool WaitGone(const std::string &text, int ms = bstest::kPatienceMs) {
    return WaitScreen([&](const std::string &screen) { return screen.find(text) == std::string::npos; }, ms);
  }
  // Waits until `holds(screen)`; Last() is the screen it was last tried on.
  template <typename Condition>
  bool WaitScreen(Condition holds, int ms = bstest::kPatienceMs) {
    return bstest::WaitUntil([&] { return holds(last_ = Screen()); }, ms);
  }
  const std::string &Last() const { return last_; }

 private:
  std::string Tmux(const std::string &args) { return "tmux -L " + socket_ + " -f /dev/null " + args; }
  static inline int count_ = 0;
  std::string socket_, last_;
};

class ExploreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (System("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
    root = bstest::MakeScratchFolder("explore");
    home = root + "/home";
    scratch = root + "/scratch";
    System("mkdir -p " + Quote(home) + " " + Quote(scratch));
    // Opening a member starts this desktop entry, the default application for plain text in
    // a configuration of the test's own: it copies the file it is given, so the test sees
    // what was opened and no program of the machine is started.
    System("mkdir -p " + Quote(root + "/config") + " " + Quote(root + "/data/applications") + " " +
           Quote(root + "/no-system-config"));
    std::ofstream(root + "/data/applications/bstest-open.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=cp %f " << root << "/opened\n"
        << "MimeType=text/plain;\n";
    std::ofstream(root + "/config/mimeapps.list") << "[Default Applications]\ntext/plain=bstest-open.desktop\n";
  }
  void TearDown() override {
    if (!root.empty()) System("rm -rf " + Quote(root));
  }
  std::string Command(const std::string &args, const std::string &moreEnv = "") {
    return "env " + moreEnv + " LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color BUNDLESCOPE_HOME=" + Quote(home) +
           " TMPDIR=" + Quote(root) + " XDG_CONFIG_HOME=" + Quote(root + "/config") +
           " XDG_CONFIG_DIRS=" + Quote(root + "/no-system-config") + " XDG_DATA_HOME=" + Quote(root + "/data") + " " +
           Quote(HostPath()) + " explore " + args;
  }
  std::string root, home, scratch;
};

TEST_F(ExploreTest, BrowsesIntoAFolderOfTheArchiveAndBack) {
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(Sample()) + " " + Quote(scratch))));
  // The whole first screen: the pane's title, its columns, its items and the status line.
  ASSERT_TRUE(t.WaitForAll({"sample.zip \xE2\x94\x80", "Name\xE2\x86\x91", "Type", "Length", "Encrypted", "Method",
                            " data/", " docs/", " README.txt", "plain text document", " data  (folder)  [1 of 5]"}))
      << t.Last();
  std::vector<std::string> screen = Lines(t.Last());
  // The archive pane: the folder's path as its title, the view's columns, the items sorted
  // as the folder compares them (folders first, then files).
  EXPECT_NE(t.Last().find("sample.zip \xE2\x94\x80"), std::string::npos) << t.Last();
  int header = RowOf(screen, "Name\xE2\x86\x91");
  ASSERT_GT(header, 0) << t.Last();
  for (const char *column : {"Type", "Length", "Encrypted", "Method"})
    EXPECT_NE(screen[static_cast<size_t>(header)].find(column), std::string::npos) << column;
  int data = RowOf(screen, " data/"), docs = RowOf(screen, " docs/"), readme = RowOf(screen, " README.txt");
  EXPECT_EQ(data, header + 1);
  EXPECT_EQ(docs, header + 2);
  EXPECT_GT(readme, docs);
  EXPECT_NE(screen[static_cast<size_t>(readme)].find("plain text document"), std::string::npos);
  // The status line names the item under the cursor.
  EXPECT_NE(t.Last().find(" data  (folder)  [1 of 5]"), std::string::npos) << t.Last();

  // z: the pane alone across the screen shows all nine columns of the view.
  t.Keys("z");
  ASSERT_TRUE(t.WaitFor("CRC-32")) << t.Last();
  screen = Lines(t.Last());
  header = RowOf(screen, "Name\xE2\x86\x91");
  ASSERT_GT(header, 0);
  {
    int at = -1;
    for (const char *column : {"Name", "Type", "Length", "Encrypted", "Method", "Size", "Ratio", "Date", "CRC-32"}) {
      int col = ColumnOf(screen[static_cast<size_t>(header)], column);
      EXPECT_GT(col, at) << column << "\n" << screen[static_cast<size_t>(header)];
      at = col;
    }
  }
  EXPECT_NE(t.Last().find("228B757A"), std::string::npos) << t.Last();  // README.txt's CRC
  t.Keys("z");
  ASSERT_TRUE(t.WaitGone("CRC-32")) << t.Last();
  // Down to docs, Enter: the folder inside the archive, bound through the folder.
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor("sample.zip\\docs \xE2\x94\x80")) << t.Last();
  ASSERT_TRUE(t.WaitFor(" guide/")) << t.Last();
  EXPECT_TRUE(t.WaitGone("README.txt")) << t.Last();
  // Backspace: back up, the cursor on the folder that was left.
  t.Keys("BSpace");
  ASSERT_TRUE(t.WaitFor("README.txt")) << t.Last();
  EXPECT_TRUE(t.WaitFor(" docs  (folder)  [2 of 5]")) << t.Last();
  // Enter on a member runs the member menu's default command: Open, with the program of
  // its type, which gets the member extracted; the explorer comes back after it.
  t.Keys("End Enter");
  bstest::WaitUntil([&] { return ReadAll(root + "/opened").rfind("BundleScope sample archive", 0) == 0; });
  EXPECT_EQ(ReadAll(root + "/opened").rfind("BundleScope sample archive", 0), 0u) << "the member reached its program";
  ASSERT_TRUE(t.WaitForAll({" README.txt  82 bytes  [5 of 5]", "sample.zip \xE2\x94\x80"})) << t.Last();
  EXPECT_EQ(t.Last().find("README.txt \xE2\x94\x80"), std::string::npos) << t.Last();
  // Insert marks an item; the status line counts the selection and its sizes.
  t.Keys("End IC");
  EXPECT_TRUE(t.WaitFor("1 of 5 selected, 82 bytes")) << t.Last();
  // Sorting by the next column (Type), then the other way: the text document comes before
  // the folders.
  // The header is drawn before the rows below it: the test waits for the rows in their order.
  auto order = [](const std::string &s) { return RowOf(Lines(s), "*README.txt") - RowOf(Lines(s), " data/"); };
  t.Keys("s");
  ASSERT_TRUE(t.WaitFor("Type\xE2\x86\x91")) << t.Last();
  EXPECT_TRUE(t.WaitScreen([&](const std::string &s) {
    return s.find("Type\xE2\x86\x91") != std::string::npos && RowOf(Lines(s), " data/") >= 0 && order(s) > 0;
  })) << t.Last();
  t.Keys("r");
  ASSERT_TRUE(t.WaitFor("Type\xE2\x86\x93")) << t.Last();
  EXPECT_TRUE(t.WaitScreen([&](const std::string &s) {
    return s.find("Type\xE2\x86\x93") != std::string::npos && RowOf(Lines(s), "*README.txt") >= 0 && order(s) < 0;
  })) << t.Last();
  EXPECT_TRUE(t.WaitFor("1 of 5 selected, 82 bytes")) << t.Last();  // the mark stays with its item
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

TEST_F(ExploreTest, TheOptionsDialogIsDrawnAsLaidOutAndStoresWhatWasTyped) {
  Terminal t;
  // With no programs to be found, setup on first use leaves the built-in viewer and scanner,
  // whose texts are known here.
  ASSERT_TRUE(t.Start(Command(Quote(Sample()), "PATH=" + Quote(root + "/no-programs"))));
  ASSERT_TRUE(t.WaitFor("README.txt")) << t.Last();
  // The view's merged menu on the menu bar: File Edit View BundleScope Help.
  EXPECT_NE(t.Last().find("File  Edit  View  BundleScope  Help"), std::string::npos) << t.Last();
  t.Keys("M-b");  // Alt+B: the BundleScope menu
  ASSERT_TRUE(t.WaitFor("Set Passwords...")) << t.Last();
  EXPECT_TRUE(t.WaitFor("About BundleScope")) << t.Last();
  t.Keys("o");
  ASSERT_TRUE(t.WaitFor(" BundleScope Options ")) << t.Last();
  // The controls at their places relative to the dialog's frame (3 x 8 dialog units a cell).
  const struct {
    const char *text;
    int row, col;
  } cases[] = {
      {"\xE2\x94\x8C Default Viewer ", 2, 3},
      {"[notepad.exe", 6, 5},
      {"[ ] Do not use a default viewer", 8, 5},
      {"\xE2\x94\x8C Virus Scanner ", 10, 3},
      {"[\\DOS\\msav.exe", 15, 5},
      {"[/P", 18, 5},
      {"\xE2\x94\x8C Compression Level ", 21, 3},
      {"[    Cancel     ]", 30, 52},
      {"[      OK      ]", 30, 71},
  };
  ASSERT_TRUE(t.WaitScreen([&](const std::string &s) {
    for (const auto &c : cases)
      if (s.find(c.text) == std::string::npos) return false;
    return true;
  })) << t.Last();
  std::vector<std::string> screen = Lines(t.Last());
  int top = RowOf(screen, " BundleScope Options ");
  ASSERT_GE(top, 0) << t.Last();
  int left = ColumnOf(screen[static_cast<size_t>(top)], "\xE2\x94\x8C");
  ASSERT_GE(left, 0);
  for (const auto &c : cases) {
    int row = RowOf(screen, c.text);
    EXPECT_EQ(row - top, c.row) << c.text << "\n" << t.Last();
    if (row >= 0) {
      EXPECT_EQ(ColumnOf(screen[static_cast<size_t>(row)], c.text) - left, c.col) << c.text;
    }
  }
  // The first field has the focus with its text selected: typing replaces it. Tab twice
  // reaches the scanner's path, Tab again its options.
  t.Type("/bin/true");
  ASSERT_TRUE(t.WaitFor("[/bin/true ")) << t.Last();
  t.Keys("Tab Tab Tab");
  t.Type("-q");
  ASSERT_TRUE(t.WaitFor("[-q ")) << t.Last();
  // The check box by its place in the tab order, toggled with Space.
  t.Keys("BTab BTab Space");
  ASSERT_TRUE(t.WaitFor("[x] Do not use a default viewer")) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitGone(" BundleScope Options ")) << t.Last();
  t.Keys("q");
  ASSERT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
  std::string hive = ReadAll(home + "/user.reg");
  EXPECT_NE(hive.find("\"m_szViewer\"=\"/bin/true\""), std::string::npos) << hive;
  EXPECT_NE(hive.find("\"m_szVScanOpt\"=\"-q\""), std::string::npos) << hive;
  EXPECT_NE(hive.find("\"m_fNoViewer\"=dword:00000001"), std::string::npos) << hive;
}

TEST_F(ExploreTest, ThePasswordsDialogMasksWhatIsTyped) {
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(Sample()))));
  ASSERT_TRUE(t.WaitFor("README.txt")) << t.Last();
  t.Keys("F9 Right Right Right Enter");
  ASSERT_TRUE(t.WaitFor("Set Passwords...")) << t.Last();
  t.Keys("p");
  ASSERT_TRUE(t.WaitFor(" BundleScope Encryption and Decryption Passwords ")) << t.Last();
  t.Type("hunter2");
  t.Keys("Tab");
  t.Type("swordfish");
  ASSERT_TRUE(t.WaitForAll({"[********* ", "[******* ", "Encrypt Password", "Decrypt Password"})) << t.Last();
  std::vector<std::string> screen = Lines(t.Last());
  int encrypt = RowOf(screen, "Encrypt Password"), decrypt = RowOf(screen, "Decrypt Password");
  ASSERT_GT(encrypt, 0);
  ASSERT_GT(decrypt, encrypt);
  // One star per character, on the field's row inside each box.
  EXPECT_EQ(RowOf(screen, "[******* "), encrypt + 1) << t.Last();
  EXPECT_EQ(RowOf(screen, "[********* "), decrypt + 1) << t.Last();
  EXPECT_EQ(t.Last().find("hunter2"), std::string::npos);
  EXPECT_EQ(t.Last().find("swordfish"), std::string::npos);
  // Backspace takes a character off the masked field.
  t.Keys("BSpace");
  ASSERT_TRUE(t.WaitFor("[******** ")) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitGone("Decrypt Password")) << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
  // Passwords are never written to the settings.
  EXPECT_EQ(ReadAll(home + "/user.reg").find("hunter2"), std::string::npos);
}

TEST_F(ExploreTest, TheAboutBoxShowsItsBitmapAndEscapeClosesIt) {
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(Sample()))));
  ASSERT_TRUE(t.WaitFor("README.txt")) << t.Last();
  t.Keys("M-b");
  ASSERT_TRUE(t.WaitFor("About BundleScope")) << t.Last();
  t.Keys("a");
  ASSERT_TRUE(t.WaitFor("Return to BundleScope")) << t.Last();
  EXPECT_NE(t.Last().find("\xE2\x96\x80\xE2\x96\x80\xE2\x96\x80\xE2\x96\x80"), std::string::npos) << t.Last();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitGone("Return to BundleScope")) << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

TEST_F(ExploreTest, WithoutATerminalItRefusesWithAClearMessage) {
  std::string err = root + "/err.txt";
  int status = System("BUNDLESCOPE_HOME=" + Quote(home) + " " + Quote(HostPath()) + " explore " + Quote(Sample()) +
                      " </dev/null >/dev/null 2>" + Quote(err));
  EXPECT_EQ(status, 2);
  EXPECT_NE(ReadAll(err).find("explore is a full-screen program: it needs a terminal"), std::string::npos)
      << ReadAll(err);
  // Listing keeps working without one.
  EXPECT_EQ(System("BUNDLESCOPE_HOME=" + Quote(home) + " " + Quote(HostPath()) + " list " + Quote(Sample()) +
                   " </dev/null >/dev/null 2>&1"),
            0);
}

TEST_F(ExploreTest, APathThatIsNotThereIsNamed) {
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(root + "/missing.zip"))));
  ASSERT_TRUE(t.WaitFor("EXIT=1")) << t.Last();
  EXPECT_NE(t.Last().find("missing.zip: no such file or folder"), std::string::npos) << t.Last();
}

}  // namespace

namespace {

std::string Tree(const std::string &dir) {
  return Output("cd " + Quote(dir) + " && find . -type f | sort | xargs -r md5sum");
}

}  // namespace

// F5 between two file-system panes: the marked items dragged from one view's data object
// onto the other folder's drop target; the copies appear in the other pane and on disk byte
// for byte; copying again asks before replacing, and No keeps the file.
TEST_F(ExploreTest, F5CopiesTheSelectionToTheOtherPaneByDragAndDrop) {
  std::string from = root + "/from";
  System("mkdir -p " + Quote(from + "/nested/deeper") + " && printf 'hello\\n' > " + Quote(from + "/a.txt") +
         " && head -c 70000 /dev/urandom > " + Quote(from + "/nested/deeper/b.bin") + " && printf 'c' > " +
         Quote(from + "/nested/c.txt"));
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(from) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" nested/")) << t.Last();
  // Both items marked (the folder sorts first), then F5.
  t.Keys("IC IC");
  ASSERT_TRUE(t.WaitFor("2 of 2 selected")) << t.Last();
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("2 items copied")) << t.Last();
  EXPECT_EQ(Tree(scratch), Tree(from));
  // The other pane shows them: each name is on its row in both panes.
  auto both = [&](const std::string &name) {
    for (const std::string &line : Lines(t.Last())) {
      size_t first = line.find(name);
      if (first != std::string::npos && line.find(name, first + name.size()) != std::string::npos) return true;
    }
    return false;
  };
  t.WaitScreen([&](const std::string &) { return both(" a.txt ") && both(" nested/ "); });
  EXPECT_TRUE(both(" a.txt ")) << t.Last();
  EXPECT_TRUE(both(" nested/ ")) << t.Last();
  // Again, with a changed source: the replace question, answered No, keeps the copy.
  System("printf 'changed\\n' > " + Quote(from + "/a.txt"));
  t.Keys("End F5");
  ASSERT_TRUE(t.WaitFor("Confirm File Replace")) << t.Last();
  EXPECT_NE(t.Last().find("already contains a file named 'a.txt'"), std::string::npos) << t.Last();
  t.Keys("n");
  ASSERT_TRUE(t.WaitGone("Confirm File Replace")) << t.Last();
  EXPECT_EQ(ReadAll(scratch + "/a.txt"), "hello\n");
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// Back from a folder, the cursor is on that folder's row, not on a file of its name.
TEST_F(ExploreTest, BackFromAFolderTheCursorIsOnItNotOnAFileOfItsName) {
  const std::string zip = root + "/x.zip";
  ASSERT_EQ(System("python3 -c \"import zipfile\n"
                   "z = zipfile.ZipFile('" + zip + "', 'w')\n"
                   "z.writestr('x', 'a file named x')\n"
                   "z.writestr('x/in.txt', 'inside')\n"
                   "z.writestr('y.txt', 'y')\n"
                   "z.close()\""),
            0);
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(zip) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" x  (folder)  [1 of 3]")) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor(" in.txt")) << t.Last();
  t.Keys("BSpace");
  EXPECT_TRUE(t.WaitFor(" x  (folder)  [1 of 3]")) << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// Names of wide characters (two cells each), combining marks and zero-width characters take
// the cells the terminal gives them: every row keeps the panes' frame where the others have
// it, and the other pane's rows stay whole.
TEST_F(ExploreTest, WideAndCombiningCharactersKeepThePanesInLine) {
  std::string from = root + "/names";
  const std::vector<std::string> names = {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
                                          "\xE3\x83\xAB\xE5\x90\x8D\xE3\x81\xAE\xE9\x95\xB7\xE3\x81\x84\xE5\x90\x8D\xE5\x89\x8D.txt",
                                          "e\xCC\x81\xCC\x81" "combining.txt", "zero\xE2\x80\x8Bwidth.txt",
                                          "emoji_\xF0\x9F\x98\x80\xF0\x9F\x8E\x89.txt", "plain.txt"};
  System("mkdir -p " + Quote(from));
  for (const std::string &n : names) std::ofstream(from + "/" + n) << "x";
  for (int i = 0; i < 6; i++) std::ofstream(scratch + "/right" + std::to_string(i) + ".txt") << "y";
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(from) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitForAll({"plain.txt", "right5.txt"})) << t.Last();
  // The display column of every frame line in a row (wcwidth, as the terminal counts).
  setlocale(LC_CTYPE, "C.UTF-8");
  auto frames = [](const std::string &line) {
    std::vector<int> at;
    std::mbstate_t st{};
    int col = 0;
    for (size_t i = 0; i < line.size();) {
      wchar_t wc = 0;
      size_t n = std::mbrtowc(&wc, line.data() + i, line.size() - i, &st);
      if (n == 0 || n > 4) {
        n = 1;
        st = std::mbstate_t{};
        wc = L'?';
      }
      if (wc == L'\x2502') at.push_back(col);
      const int w = wcwidth(wc);
      col += w < 0 ? 1 : w;
      i += n;
    }
    return at;
  };
  const std::vector<std::string> screen = Lines(t.Last());
  const int plain = RowOf(screen, "plain.txt");
  ASSERT_GE(plain, 0) << t.Last();
  const std::vector<int> expected = frames(screen[static_cast<size_t>(plain)]);
  ASSERT_GE(expected.size(), 2u) << screen[static_cast<size_t>(plain)];
  for (const std::string &n : names) {
    const int row = RowOf(screen, n.substr(0, 4));
    ASSERT_GE(row, 0) << n << "\n" << t.Last();
    EXPECT_EQ(frames(screen[static_cast<size_t>(row)]), expected) << screen[static_cast<size_t>(row)];
  }
  for (int i = 0; i < 6; i++) EXPECT_GE(RowOf(screen, "right" + std::to_string(i) + ".txt"), 0) << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// From a file-system folder into an archive file (bound as the folder its handler makes)
// and back out to the folder that holds it.
TEST_F(ExploreTest, EntersAnArchiveFromItsFolderAndLeavesItAgain) {
  System("cp " + Quote(Sample()) + " " + Quote(scratch + "/inner.zip") + " && printf x > " + Quote(scratch + "/a.txt"));
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" inner.zip")) << t.Last();
  EXPECT_EQ(t.Last().find("BundleScope  Help"), std::string::npos) << "a file-system view merges no archive menu";
  t.Keys("End");
  ASSERT_TRUE(t.WaitFor(" inner.zip  (folder)  [2 of 2]")) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("inner.zip \xE2\x94\x80")) << t.Last();
  ASSERT_TRUE(t.WaitFor(" README.txt")) << t.Last();
  EXPECT_NE(t.Last().find("File  Edit  View  BundleScope  Help"), std::string::npos) << t.Last();
  t.Keys("End IC");
  EXPECT_TRUE(t.WaitFor("1 of 5 selected, 82 bytes")) << t.Last();
  t.Keys("BSpace");
  ASSERT_TRUE(t.WaitFor(" inner.zip  (folder)  [2 of 2]")) << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// ---- the archive's own commands, through the explorer's keys ----
class ExploreArchiveTest : public ExploreTest {
 protected:
  void SetUp() override {
    ExploreTest::SetUp();
    if (IsSkipped()) return;
    src = root + "/src";
    archive = root + "/a.zip";
    System("mkdir -p " + Quote(src + "/docs/guide") + " && printf 'read me\\n' > " + Quote(src + "/readme.txt") +
           " && printf 'chapter one\\n' > " + Quote(src + "/docs/guide/one.txt") + " && head -c 100000 /dev/urandom > " +
           Quote(src + "/docs/blob.bin") + " && printf 'notes' > " + Quote(src + "/docs/notes.txt"));
    ASSERT_EQ(System("cd " + Quote(src) + " && zip -q -r " + Quote(archive) + " readme.txt docs"), 0);
  }
  bool Tests() { return System("unzip -tq " + Quote(archive) + " >/dev/null 2>&1") == 0; }
  std::string Listing() { return Output("unzip -Z1 " + Quote(archive)); }
  std::string src, archive;
};

// A copy that stops at a damaged member after copying others says it did not complete,
// never that nothing was copied.
TEST_F(ExploreArchiveTest, ACopyThatStopsHalfWaySaysSo) {
  const std::string damaged = root + "/damaged.zip";
  ASSERT_EQ(System("python3 -c \"import zipfile\n"
                   "z = zipfile.ZipFile('" + damaged + "', 'w')\n"
                   "for n in ['a_good.txt', 'b_bad.txt', 'c_good.txt']: z.writestr(n, n * 50)\n"
                   "z.close()\n"
                   "b = bytearray(open('" + damaged + "', 'rb').read())\n"
                   "i = b.find(b'b_bad.txt' * 2)\n"
                   "b[i] ^= 1\n"
                   "open('" + damaged + "', 'wb').write(b)\""),
            0);
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(damaged) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" c_good.txt")) << t.Last();
  t.Keys("IC IC IC F5");
  // The failed member's notice, then the copy's own error: each answered as it comes.
  bool back = t.WaitScreen([&](const std::string &screen) {
    if (screen.find("[   OK   ]") != std::string::npos) {
      t.Keys("Enter");
      t.WaitGone("[   OK   ]", 1000);
      return false;
    }
    return screen.find("the copy did not complete") != std::string::npos ||
           screen.find("nothing was copied") != std::string::npos || screen.find("items copied") != std::string::npos;
  });
  ASSERT_TRUE(back) << t.Last();
  EXPECT_NE(t.Last().find("the copy did not complete"), std::string::npos) << t.Last();
  std::string good;
  for (int i = 0; i < 50; i++) good += "a_good.txt";
  EXPECT_EQ(ReadAll(scratch + "/a_good.txt"), good) << "the member before the damaged one was copied";
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

TEST_F(ExploreArchiveTest, F5CopiesAFolderOutOfTheArchiveByteForByte) {
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(archive) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" docs/")) << t.Last();
  ASSERT_TRUE(t.WaitFor(" docs  (folder)  [1 of 2]")) << t.Last();
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("1 item copied")) << t.Last();
  EXPECT_EQ(Tree(scratch + "/docs"), Tree(src + "/docs"));
  EXPECT_NE(Tree(scratch + "/docs"), "");
  // The other pane shows the new folder.
  ASSERT_TRUE(t.WaitFor("\xE2\x94\x82\xE2\x94\x82 docs/")) << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// Without a display, the program that opens a member runs in the explorer's terminal: the
// explorer waits for it to end, so what the person types goes to that program alone.
TEST_F(ExploreArchiveTest, AMembersProgramInTheTerminalHasItToItselfUntilItEnds) {
  std::string typed = root + "/typed";
  std::string script = root + "/ask.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf 'a line for the viewer: '\nread line\necho \"$line\" > " << typed
                        << "\n";
  System("chmod +x " + Quote(script));
  std::ofstream(root + "/data/applications/bstest-open.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test asker\nExec=" << script << " %f\nMimeType=text/plain;\n";
  Terminal t;
  ASSERT_TRUE(t.Start("env -u DISPLAY -u WAYLAND_DISPLAY " + Command(Quote(archive) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" readme.txt")) << t.Last();
  t.Keys("Down");
  ASSERT_TRUE(t.WaitFor("[2 of 2]")) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("a line for the viewer:")) << t.Last();
  t.Type("typed to the viewer");
  t.Keys("Enter");
  ASSERT_TRUE(bstest::WaitUntil([&] { return Output("cat " + Quote(typed) + " 2>/dev/null") == "typed to the viewer\n"; },
                                bstest::kPatienceMs))
      << t.Last();
  ASSERT_TRUE(t.WaitFor(" docs/")) << "the explorer is back: " << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

TEST_F(ExploreArchiveTest, F5CopiesTwoFilesIntoTheArchiveAndItsPaneShowsThem) {
  std::string from = root + "/from";
  System("mkdir -p " + Quote(from) + " && printf 'first\\n' > " + Quote(from + "/first.txt") + " && head -c 50000 /dev/urandom > " +
         Quote(from + "/second.bin"));
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(from) + " " + Quote(archive))));
  ASSERT_TRUE(t.WaitFor(" second.bin")) << t.Last();
  t.Keys("IC IC");
  ASSERT_TRUE(t.WaitFor("2 of 2 selected, 50,006 bytes")) << t.Last();
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("2 items copied")) << t.Last();
  // The archive's pane hears of the change and shows both members.
  ASSERT_TRUE(t.WaitFor("\xE2\x94\x82\xE2\x94\x82 first.txt")) << t.Last();
  ASSERT_TRUE(t.WaitFor("\xE2\x94\x82 second.bin")) << t.Last();
  std::string listing = Listing();
  EXPECT_NE(listing.find("first.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("second.bin"), std::string::npos) << listing;
  EXPECT_TRUE(Tests()) << Output("unzip -t " + Quote(archive));
  EXPECT_EQ(Output("unzip -p " + Quote(archive) + " second.bin | md5sum"), Output("md5sum < " + Quote(from + "/second.bin")));
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// The virus scanner's report stays on the screen until Enter, then the explorer is back.
TEST_F(ExploreArchiveTest, TheScannersReportStaysUntilEnter) {
  const std::string scanner = root + "/scanner.sh";
  std::ofstream(scanner) << "#!/bin/sh\necho \"SCANNED: 1 INFECTED\"\nexit 1\n";
  System("chmod +x " + Quote(scanner));
  const std::string env = "env BUNDLESCOPE_HOME=" + Quote(home) + " TMPDIR=" + Quote(root) + " ";
  const std::string options = Output(env + Quote(HostPath()) + " setup >/dev/null && " + env + Quote(HostPath()) +
                                     " options --desk answers --set 1039=" + Quote(scanner) + " --ok 2>&1; echo STATUS=$?");
  ASSERT_NE(options.find("STATUS=0"), std::string::npos) << options;
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(archive) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" readme.txt")) << t.Last();
  t.Keys("End F2");
  ASSERT_TRUE(t.WaitFor("Scan for Viruses...")) << t.Last();
  t.Keys("Down Down Down Enter");
  ASSERT_TRUE(t.WaitForAll({"SCANNED: 1 INFECTED", "[Enter: back to the explorer]"})) << t.Last();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(t.Screen().find("SCANNED: 1 INFECTED"), std::string::npos) << "not painted over";
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor(" readme.txt  8 bytes  [2 of 2]")) << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

TEST_F(ExploreArchiveTest, DeleteAsksFirstAndNoKeepsTheMember) {
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(archive) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" readme.txt")) << t.Last();
  t.Keys("End");
  ASSERT_TRUE(t.WaitFor(" readme.txt  8 bytes  [2 of 2]")) << t.Last();
  t.Keys("F8");
  ASSERT_TRUE(t.WaitFor(" Confirm Delete ")) << t.Last();
  EXPECT_NE(t.Last().find("This operation cannot be undone."), std::string::npos) << t.Last();
  t.Keys("n");
  ASSERT_TRUE(t.WaitGone(" Confirm Delete ")) << t.Last();
  EXPECT_NE(Listing().find("readme.txt"), std::string::npos);
  t.Keys("DC");  // Delete, the same command
  ASSERT_TRUE(t.WaitFor(" Confirm Delete ")) << t.Last();
  t.Keys("y");
  ASSERT_TRUE(t.WaitGone(" readme.txt")) << t.Last();
  EXPECT_EQ(Listing().find("readme.txt"), std::string::npos) << Listing();
  EXPECT_NE(Listing().find("docs/notes.txt"), std::string::npos) << Listing();
  EXPECT_TRUE(Tests());
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// A file-system folder's items have no Delete here: F8 there says so, and the file stays.
TEST_F(ExploreArchiveTest, DeleteInAFileSystemPaneSaysItCannot) {
  System("printf 'keep' > " + Quote(scratch + "/kept.txt"));
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(archive) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" readme.txt")) << t.Last();
  t.Keys("Tab End");
  ASSERT_TRUE(t.WaitFor(" kept.txt ")) << t.Last();
  t.Keys("F8");
  ASSERT_TRUE(t.WaitFor("this folder cannot delete its items")) << t.Last();
  EXPECT_EQ(System("test -f " + Quote(scratch + "/kept.txt")), 0);
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

TEST_F(ExploreArchiveTest, AltEnterShowsTheMembersPropertiesWithItsTab) {
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(archive))));
  ASSERT_TRUE(t.WaitFor(" readme.txt")) << t.Last();
  t.Keys("End M-Enter");
  ASSERT_TRUE(t.WaitFor(" ZIP Item Properties ")) << t.Last();
  ASSERT_TRUE(t.WaitForAll({"[General]", "Name:", "\xE2\x94\x8C ZIP Information "})) << t.Last();
  // The name's row is complete once the name is drawn on it.
  t.WaitScreen([](const std::string &s) {
    std::vector<std::string> lines = Lines(s);
    int row = RowOf(lines, "Name:");
    return row >= 0 && lines[static_cast<size_t>(row)].find("readme.txt") != std::string::npos;
  });
  std::vector<std::string> screen = Lines(t.Last());
  int name = RowOf(screen, "Name:");
  ASSERT_GT(name, 0) << t.Last();
  EXPECT_NE(screen[static_cast<size_t>(name)].find("readme.txt"), std::string::npos) << t.Last();
  EXPECT_NE(t.Last().find("\xE2\x94\x8C ZIP Information "), std::string::npos) << t.Last();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitGone(" ZIP Item Properties ")) << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// The archive file's own menu in a file-system pane: Extract To Path... opens the extract
// dialog as laid out; a destination typed and OK extracts everything there.
TEST_F(ExploreArchiveTest, TheArchiveFilesMenuOpensTheExtractDialog) {
  std::string holder = root + "/holder";
  std::string dest = root + "/extracted";
  System("mkdir -p " + Quote(holder) + " " + Quote(dest) + " && cp " + Quote(archive) + " " + Quote(holder + "/a.zip"));
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(holder) + " " + Quote(dest)), 140, 48));
  ASSERT_TRUE(t.WaitFor(" a.zip")) << t.Last();
  t.Keys("F2");
  ASSERT_TRUE(t.WaitFor("Extract To Path...")) << t.Last();
  EXPECT_TRUE(t.WaitFor("Extract Here...")) << t.Last();
  t.Keys("Down Down Enter");
  ASSERT_TRUE(t.WaitFor(" Extract From ZIP ")) << t.Last();
  ASSERT_TRUE(t.WaitFor("[    Cancel     ]")) << t.Last();
  const struct {
    const char *text;
    int row, col;
  } cases[] = {
      {"\xE2\x94\x8C Extract To ", 8, 3},                 // GROUPBOX 7, 53
      {"[  Browse...   ]", 9, 86},                          // PUSHBUTTON 255, 64
      {"\xE2\x94\x8C Extraction Type ", 17, 3},           // GROUPBOX 7, 125
      {"(*) Normal", 18, 6},                                // radio 15, 138
      {"[ ] Overwrite", 23, 6},                             // check box 15, 175
      {"[x] Recurse", 23, 59},                              // check box 176, 176
  };
  ASSERT_TRUE(t.WaitScreen([&](const std::string &s) {
    for (const auto &c : cases)
      if (s.find(c.text) == std::string::npos) return false;
    return true;
  })) << t.Last();
  std::vector<std::string> screen = Lines(t.Last());
  int top = RowOf(screen, " Extract From ZIP ");
  ASSERT_GE(top, 0) << t.Last();
  int left = ColumnOf(screen[static_cast<size_t>(top)], "\xE2\x94\x8C");
  for (const auto &c : cases) {
    int row = RowOf(screen, c.text);
    EXPECT_EQ(row - top, c.row) << c.text << "\n" << t.Last();
    if (row >= 0) {
      EXPECT_EQ(ColumnOf(screen[static_cast<size_t>(row)], c.text) - left, c.col) << c.text;
    }
  }
  // OK has the focus first (the template's first tab stop); Tab twice reaches the path.
  t.Keys("Tab Tab");
  t.Type("C:" + dest);
  ASSERT_TRUE(t.WaitFor("[C:" + dest)) << t.Last();
  t.Keys("Enter");
  // The dialog's own progress bars fill; the notice says it is done.
  ASSERT_TRUE(t.WaitFor(" Operation Complete ")) << t.Last();
  EXPECT_NE(t.Last().find("The files specified were extracted successfully."), std::string::npos) << t.Last();
  EXPECT_NE(t.Last().find("All Files \xE2\x96\x88\xE2\x96\x88\xE2\x96\x88"), std::string::npos) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitGone(" Extract From ZIP ")) << t.Last();
  EXPECT_EQ(Tree(dest), Tree(src));
  // The other pane shows what arrived.
  EXPECT_TRUE(t.WaitFor("\xE2\x94\x82\xE2\x94\x82 docs/")) << t.Last();
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// A long copy shows the progress window, whose bar moves; Abort (its mnemonic) stops the
// copy and nothing partial is left behind.
TEST_F(ExploreArchiveTest, AbortDuringALargeCopyLeavesNothingPartial) {
  std::string big = root + "/big.zip";
  std::string maker = root + "/zeros.py";
  std::ofstream(maker) << "import zlib, struct, sys, binascii\n"
                          "out, mib = sys.argv[1], int(sys.argv[2])\n"
                          "chunk = b'\\0' * (1 << 20)\n"
                          "co = zlib.compressobj(1, zlib.DEFLATED, -15)\n"
                          "comp = bytearray(); crc = 0\n"
                          "for i in range(mib):\n"
                          "    comp += co.compress(chunk); crc = binascii.crc32(chunk, crc)\n"
                          "comp += co.flush(); size = mib << 20; name = b'zeros.bin'\n"
                          "local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(comp), size, len(name), 0) + name\n"
                          "central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc, len(comp), size, len(name), 0, 0, 0, 0, 0, 0) + name\n"
                          "f = open(out, 'wb'); f.write(local); f.write(comp); f.write(central)\n"
                          "f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(comp), 0)); f.close()\n";
  ASSERT_EQ(System("python3 " + Quote(maker) + " " + Quote(big) + " 2000"), 0);
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(big) + " " + Quote(scratch))));
  ASSERT_TRUE(t.WaitFor(" zeros.bin")) << t.Last();
  t.Keys("F5");
  ASSERT_TRUE(t.WaitFor("[     Abort     ]")) << t.Last();
  auto filled = [](const std::string &s) {
    int best = 0;
    for (const std::string &l : Lines(s)) {
      int n = 0;
      for (size_t at = l.find("\xE2\x96\x88"); at != std::string::npos; at = l.find("\xE2\x96\x88", at + 1)) ++n;
      if (l.find("\xE2\x96\x91") != std::string::npos) best = std::max(best, n);
    }
    return best;
  };
  int first = filled(t.Last());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  t.WaitFor("Abort");
  EXPECT_GE(filled(t.Last()), first) << t.Last();
  t.Keys("a");
  // The copy ends (a notice may tell that the data stopped); the explorer is back when its
  // status line tells how the drag ended.
  bool back = t.WaitScreen([&](const std::string &screen) {
    if (screen.find("[   OK   ]") != std::string::npos) {
      t.Keys("Enter");
      t.WaitGone("[   OK   ]");  // once: a second Enter would open the member
      return false;
    }
    return screen.find("Decompressing") == std::string::npos &&
           (screen.find(" nothing was copied") != std::string::npos || screen.find(" the copy failed") != std::string::npos ||
            screen.find(" the copy did not complete") != std::string::npos ||
            screen.find(" copied") != std::string::npos);
  });
  ASSERT_TRUE(back) << t.Last();
  EXPECT_EQ(t.Last().find("1 item copied"), std::string::npos) << t.Last();
  EXPECT_EQ(Output("find " + Quote(scratch) + " -mindepth 1"), "") << "nothing partial is left";
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}

// Shift+F5 drags with the right button: the archive's drop target asks what to do with a
// menu over its pane; Add (by its letter) adds the file.
TEST_F(ExploreArchiveTest, ShiftF5AsksTheDropTargetsMenuFirst) {
  std::string from = root + "/from";
  System("mkdir -p " + Quote(from) + " && printf 'added\\n' > " + Quote(from + "/added.txt"));
  Terminal t;
  ASSERT_TRUE(t.Start(Command(Quote(from) + " " + Quote(archive))));
  ASSERT_TRUE(t.WaitFor(" added.txt")) << t.Last();
  t.Keys("S-F5");
  ASSERT_TRUE(t.WaitForAll({"Freshen", "Add ", "Update", "Cancel"})) << t.Last();
  std::vector<std::string> screen = Lines(t.Last());
  int add = RowOf(screen, "Add ");
  ASSERT_GT(add, 0) << t.Last();
  // The menu opens over the archive's pane, the right half of the screen.
  EXPECT_GT(ColumnOf(screen[static_cast<size_t>(add)], "Add "), 70) << t.Last();
  EXPECT_NE(t.Last().find("Update"), std::string::npos);
  EXPECT_NE(t.Last().find("Cancel"), std::string::npos);
  t.Keys("a");
  ASSERT_TRUE(t.WaitFor("\xE2\x94\x82\xE2\x94\x82 added.txt")) << t.Last();
  EXPECT_NE(Listing().find("added.txt"), std::string::npos) << Listing();
  EXPECT_TRUE(Tests());
  t.Keys("q");
  EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Last();
}
