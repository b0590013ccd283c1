// SHFileOperationA: copies with wildcards and whole folders, collisions (replace, keep,
// cancel, "Copy of" names), the same file and a folder into itself, deletes, and the
// progress window through the desk.
#include "shelltest.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bsplatform/desk.h"
#include "bsplatform/shell.h"

using namespace shelltest;

namespace {

// Builds the double-null-ended list that pFrom and pTo need: each item keeps its own null and one
// more ends the list, so {"a", "b"} becomes a, null, b, null, null, five characters in all.
std::string List(std::initializer_list<std::string> items) {
  std::string s;
  for (const std::string &i : items) s += i + '\0';
  return s + '\0';
}

// Fixture for the tests of SHFileOperationA. A scripted desk stands in for the person: a test
// queues the answers first, then calls Run, then looks at the result code, at op_ and at the
// files.
class FileOp : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A complaint from the desk, which may come in the middle of an operation, is recorded as a
    // failure without leaving the test.
    desk_.OnError([](const std::string &e) { ADD_FAILURE() << "desk: " << e; });
    // The former desk is kept so that TearDown can put it back. desk_ dies with the fixture, so it
    // must not stay installed after it.
    previous_ = bsplatform::InstallDesk(&desk_);
    MakeDir("src");
    // Each file has its own text, so a test can tell by content which source a copy came from, and
    // the tree is deep enough to show that folders are walked to the bottom.
    MakeFile("src/a.txt", "alpha");
    MakeFile("src/b.dat", "bravo");
    MakeDir("src/sub");
    MakeFile("src/sub/c.txt", "charlie");
    MakeDir("src/sub/deep");
    MakeFile("src/sub/deep/d.txt", "delta");
  }
  void TearDown() override {
    EXPECT_TRUE(desk_.Finish()) << desk_.TranscriptText();
    bsplatform::InstallDesk(previous_);
    ShellTest::TearDown();
  }
  // Clears op_ before each call, so fAnyOperationsAborted tells of this run alone. The path
  // pointers are borrowed from the arguments, mostly temporaries, and must not be read once the
  // calling statement has ended. An empty "to" gives a null pTo, as the deletes use it; a list
  // made by List is never empty, since it holds at least one null.
  int Run(UINT func, const std::string &from, const std::string &to, FILEOP_FLAGS flags, const char *title = nullptr) {
    op_ = SHFILEOPSTRUCTA{};
    op_.wFunc = func;
    op_.pFrom = from.c_str();
    op_.pTo = to.empty() ? nullptr : to.c_str();
    op_.fFlags = flags;
    op_.lpszProgressTitle = title;
    return SHFileOperationA(&op_);
  }
  bsplatform::ScriptedDesk desk_;
  bsplatform::Desk *previous_ = nullptr;
  SHFILEOPSTRUCTA op_{};
};

// No questions about replacing or making folders. Error boxes are not covered, so a test that
// expects a failure adds FOF_NOERRORUI or queues an answer for the box.
const FILEOP_FLAGS kQuiet = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SIMPLEPROGRESS;

TEST_F(FileOp, CopiesWildcardSourcesAndWholeFolders) {
  // Neither "out" nor "out\made" exists, so both levels have to be made. The pattern *.* also
  // takes "sub", which has no dot in its name.
  ASSERT_EQ(Run(FO_COPY, List({Win("src\\*.*")}), List({Win("out\\made")}), kQuiet), 0);
  EXPECT_FALSE(op_.fAnyOperationsAborted);
  for (const char *f : {"a.txt", "b.dat", "sub/c.txt", "sub/deep/d.txt"})
    EXPECT_EQ(Read(std::string("out/made/") + f), Read(std::string("src/") + f)) << f;

  // The pattern is matched against the names directly in src: "sub" does not fit it, so the c.txt
  // inside is not looked for.
  ASSERT_EQ(Run(FO_COPY, List({Win("src\\*.txt")}), List({Win("txt")}), kQuiet), 0);
  EXPECT_TRUE(Exists("txt/a.txt"));
  EXPECT_FALSE(Exists("txt/b.dat"));
  EXPECT_FALSE(Exists("txt/sub"));

  // Several sources; a folder source goes in under its own name.
  MakeDir("two");
  ASSERT_EQ(Run(FO_COPY, List({Win("src\\sub"), Win("src\\b.dat")}), List({Win("two")}), kQuiet), 0);
  EXPECT_EQ(Read("two/sub/deep/d.txt"), "delta");
  EXPECT_EQ(Read("two/b.dat"), "bravo");
  // One file to a name that does not exist takes that name.
  ASSERT_EQ(Run(FO_COPY, List({Win("src\\a.txt")}), List({Win("renamed.txt")}), kQuiet), 0);
  EXPECT_EQ(Read("renamed.txt"), "alpha");
}

TEST_F(FileOp, RenameOnCollisionGivesCopyOfNames) {
  MakeDir("dst");
  MakeFile("dst/a.txt", "old");
  const FILEOP_FLAGS flags = kQuiet | FOF_RENAMEONCOLLISION;
  // One copy into dst and the name that it must produce there.
  struct Case {
    std::string from, made;
  } cases[] = {
      {Win("src\\a.txt"), "dst/Copy of a.txt"},
      {Win("src\\a.txt"), "dst/Copy (2) of a.txt"},
      {Win("dst\\a.txt"), "dst/Copy (3) of a.txt"},  // onto itself
      {Win("src\\sub"), "dst/sub"},
      {Win("src\\sub"), "dst/Copy of sub"},
  };
  // The order of the cases matters, as each run finds what the earlier ones left. The second meets
  // "Copy of a.txt" and moves on to (2), the third to (3); "sub" has no rival at first and keeps
  // its plain name, and collides on the next run.
  for (const Case &c : cases) {
    ASSERT_EQ(Run(FO_COPY, List({c.from}), List({Win("dst")}), flags), 0) << c.made;
    EXPECT_TRUE(Exists(c.made)) << c.made;
  }
  EXPECT_EQ(Read("dst/a.txt"), "old");
  // The third case copied dst/a.txt and not src/a.txt, so its copy holds "old" where the first two
  // hold "alpha".
  EXPECT_EQ(Read("dst/Copy (3) of a.txt"), "old");
  EXPECT_EQ(Read("dst/Copy of sub/deep/d.txt"), "delta");
}

TEST_F(FileOp, CollisionsAreConfirmedThroughTheDesk) {
  MakeDir("dst");
  MakeFile("dst/a.txt", "old");
  // FOF_NOCONFIRMATION is left out here, so the collision has to be asked about.
  const FILEOP_FLAGS flags = FOF_SIMPLEPROGRESS;
  // The answer is queued before the call because the box is shown and answered inside it. No skips
  // the file: the result is still 0, and the skipping shows in fAnyOperationsAborted alone.
  desk_.ExpectMessageBox("Confirm File Replace", IDNO);
  ASSERT_EQ(Run(FO_COPY, List({Win("src\\a.txt")}), List({Win("dst")}), flags), 0);
  EXPECT_TRUE(op_.fAnyOperationsAborted);
  EXPECT_EQ(Read("dst/a.txt"), "old");

  // Cancel differs from No in the result: ERROR_CANCELLED in place of 0. The flag is set and the
  // old file stays in both cases.
  desk_.ExpectMessageBox("Confirm File Replace", IDCANCEL);
  EXPECT_EQ(Run(FO_COPY, List({Win("src\\a.txt")}), List({Win("dst")}), flags), ERROR_CANCELLED);
  EXPECT_TRUE(op_.fAnyOperationsAborted);
  EXPECT_EQ(Read("dst/a.txt"), "old");

  desk_.ExpectMessageBox("Confirm File Replace", IDYES);
  ASSERT_EQ(Run(FO_COPY, List({Win("src\\a.txt")}), List({Win("dst")}), flags), 0);
  EXPECT_FALSE(op_.fAnyOperationsAborted);
  EXPECT_EQ(Read("dst/a.txt"), "alpha");
  EXPECT_TRUE(desk_.Saw("This folder already contains a file named 'a.txt'."));

  // Without FOF_NOCONFIRMMKDIR a missing destination folder is asked about first.
  desk_.ExpectMessageBox("Confirm Folder Create", IDNO);
  // Refusing the new folder leaves nowhere to copy to, so this No ends the whole operation with
  // ERROR_CANCELLED, unlike the No to replacing one file above.
  EXPECT_EQ(Run(FO_COPY, List({Win("src\\*.*")}), List({Win("nowhere")}), flags), ERROR_CANCELLED);
  EXPECT_FALSE(Exists("nowhere"));
}

TEST_F(FileOp, ImpossibleCopiesFailWithTheirCodes) {
  MakeFile("src/sub/keep.txt", "k");
  struct Case {
    std::string from, to;
    int rc;
  } cases[] = {
      {Win("src\\a.txt"), Win("src"), 0x71},        // the same file
      {Win("src\\sub"), Win("src\\sub\\deep"), 0x76},  // a folder into itself
      {Win("src\\missing.txt"), Win("dst"), ERROR_FILE_NOT_FOUND},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(FO_COPY, List({c.from}), List({c.to}), kQuiet | FOF_NOERRORUI), c.rc) << c.from;
  // Without FOF_NOERRORUI the person is told.
  desk_.ExpectMessageBox("Error Copying File or Folder", IDOK);
  EXPECT_EQ(Run(FO_COPY, List({Win("src\\missing.txt")}), List({Win("dst")}), kQuiet), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(desk_.Saw("The system cannot find the file specified."));
  // Every reason in the system's words, not as a number: a file where the folder would go.
  MakeDir("dst2");
  MakeFile("dst2/sub", "a file");
  desk_.ExpectMessageBox("Error Copying File or Folder", IDOK);
  EXPECT_EQ(Run(FO_COPY, List({Win("src\\sub")}), List({Win("dst2")}), kQuiet), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(desk_.Saw("Cannot copy sub: Cannot create a file when that file already exists.")) << desk_.TranscriptText();
}

// A folder the user may not list is an error of the copy, never copied as an empty folder. Run by a user the folder is closed to: root reads everything, so the test
// goes on as "nobody" in a child process of its own.
TEST_F(FileOp, AFolderThatCannotBeListedFailsTheCopyInsteadOfArrivingEmpty) {
  MakeDir("src/sub/locked");
  MakeFile("src/sub/locked/precious.txt", "precious");
  for (const char *dir : {"", "src", "src/sub"}) ASSERT_EQ(chmod(Posix(dir).c_str(), 0777), 0) << dir;
  ASSERT_EQ(chmod(Posix("src/sub/locked").c_str(), 0), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    _exit(Run(FO_COPY, List({Win("src")}), List({Win("out")}), kQuiet | FOF_NOERRORUI) == ERROR_ACCESS_DENIED ? 0 : 91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod(Posix("src/sub/locked").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "90: no user to run as, 91: the copy did not fail";
  EXPECT_EQ(Read("src/sub/locked/precious.txt"), "precious");
}

TEST_F(FileOp, ACopyThatWouldFollowALinkBackUpStopsAtOnce) {
  // Two links up inside the tree: followed, the walk would double at every level.
  ASSERT_EQ(symlink("..", Posix("src/sub/up1").c_str()), 0);
  ASSERT_EQ(symlink("..", Posix("src/sub/up2").c_str()), 0);
  EXPECT_EQ(Run(FO_COPY, List({Win("src")}), List({Win("out")}), kQuiet | FOF_NOERRORUI), ERROR_CANT_RESOLVE_FILENAME);
  // A link to a folder elsewhere is still followed.
  ASSERT_EQ(unlink(Posix("src/sub/up1").c_str()), 0);
  ASSERT_EQ(unlink(Posix("src/sub/up2").c_str()), 0);
  MakeDir("elsewhere");
  MakeFile("elsewhere/e.txt", "echo");
  ASSERT_EQ(symlink(Posix("elsewhere").c_str(), Posix("src/sub/there").c_str()), 0);
  ASSERT_EQ(Run(FO_COPY, List({Win("src")}), List({Win("out2")}), kQuiet), 0);
  EXPECT_EQ(Read("out2/sub/there/e.txt"), "echo");
}

// A link to a folder in the destination, where a copied or moved folder would be merged:
// nothing is written where it points (outside the destination); the copy fails there.
TEST_F(FileOp, NeverMergesIntoALinkInTheDestination) {
  MakeDir("outside");
  for (const char *at : {"out/sub/deep", "out/sub"}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(system(("rm -rf " + Posix("out") + " && mkdir -p " + Posix("out/sub")).c_str()), 0);
    if (std::string(at) == "out/sub") {
      ASSERT_EQ(rmdir(Posix("out/sub").c_str()), 0);
    }
    ASSERT_EQ(symlink(Posix("outside").c_str(), Posix(at).c_str()), 0);
    EXPECT_NE(Run(FO_COPY, List({Win("src/sub")}), List({Win("out")}), kQuiet | FOF_NOERRORUI), 0);
    EXPECT_NE(Run(FO_MOVE, List({Win("src/sub")}), List({Win("out")}), kQuiet | FOF_NOERRORUI), 0);
    EXPECT_FALSE(Exists("outside/d.txt"));
    EXPECT_FALSE(Exists("outside/c.txt"));
    EXPECT_TRUE(Exists("src/sub/deep/d.txt"));
  }
}

TEST_F(FileOp, DeletesFoldersWithEverythingInThem) {
  // A delete has no destination, so the empty string makes Run pass a null pTo.
  ASSERT_EQ(Run(FO_DELETE, List({Win("src\\sub")}), "", FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS), 0);
  EXPECT_FALSE(Exists("src/sub"));
  EXPECT_TRUE(Exists("src/a.txt"));

  desk_.ExpectMessageBox("Confirm File Delete", IDNO);
  ASSERT_EQ(Run(FO_DELETE, List({Win("src\\a.txt")}), "", FOF_SIMPLEPROGRESS), 0);
  EXPECT_TRUE(op_.fAnyOperationsAborted);
  EXPECT_TRUE(Exists("src/a.txt"));

  // The wildcard now matches a.txt and b.dat, "sub" being gone already, and more than one item
  // brings the box with the "Multiple" title. The folder that the pattern looks in is not itself a
  // match and stays.
  desk_.ExpectMessageBox("Confirm Multiple File Delete", IDYES);
  ASSERT_EQ(Run(FO_DELETE, List({Win("src\\*.*")}), "", FOF_SIMPLEPROGRESS), 0);
  EXPECT_FALSE(Exists("src/a.txt"));
  EXPECT_FALSE(Exists("src/b.dat"));
  EXPECT_TRUE(Exists("src"));

  EXPECT_EQ(Run(FO_DELETE, List({Win("gone")}), "", FOF_NOCONFIRMATION | FOF_NOERRORUI), ERROR_FILE_NOT_FOUND);
}

// A link inside a deleted folder goes as the link: what it points at stays, and the
// count of items never runs through it.
TEST_F(FileOp, DeletesLinksNotWhatTheyPointAt) {
  MakeDir("outside");
  MakeFile("outside/keep.txt", "kept");
  // Read-only, so that a delete which lifts the protection through one of the links would be
  // caught by the mode check below.
  ASSERT_EQ(chmod(Posix("outside/keep.txt").c_str(), 0444), 0);
  ASSERT_EQ(symlink(Posix("outside").c_str(), Posix("src/sub/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(Posix("outside/keep.txt").c_str(), Posix("src/filelink").c_str()), 0);
  ASSERT_EQ(symlink(Posix("src").c_str(), Posix("src/sub/deep/loop").c_str()), 0);  // back up the tree
  // The tree now holds a link to a folder, one to a file and one back to src. A walk that followed
  // the last would come round to its own start again.
  ASSERT_EQ(Run(FO_DELETE, List({Win("src")}), "", FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS), 0);
  EXPECT_FALSE(op_.fAnyOperationsAborted);
  EXPECT_FALSE(Exists("src"));
  EXPECT_EQ(Read("outside/keep.txt"), "kept");
  struct stat st;
  ASSERT_EQ(stat(Posix("outside/keep.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);  // the file behind a link keeps its protection
  // A link named as the source itself is removed, not emptied.
  ASSERT_EQ(symlink(Posix("outside").c_str(), Posix("toplink").c_str()), 0);
  ASSERT_EQ(Run(FO_DELETE, List({Win("toplink")}), "", FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS), 0);
  // lstat looks at the link itself. With stat, a link that was left behind after its folder had
  // been removed would also seem to be gone.
  EXPECT_NE(lstat(Posix("toplink").c_str(), &st), 0);
  EXPECT_EQ(Read("outside/keep.txt"), "kept");
}

TEST_F(FileOp, MovesKeepWhatWasNotMoved) {
  MakeDir("dst");
  // dst exists, so the folder goes inside it as dst/sub.
  ASSERT_EQ(Run(FO_MOVE, List({Win("src\\sub")}), List({Win("dst")}), kQuiet), 0);
  EXPECT_EQ(Read("dst/sub/deep/d.txt"), "delta");
  EXPECT_FALSE(Exists("src/sub"));

  // Into a folder that has some of the names: a kept file stays in the source.
  MakeDir("dst/src2");
  MakeFile("dst/src2/a.txt", "old");
  MakeDir("src2");
  MakeFile("src2/a.txt", "new");
  MakeFile("src2/b.txt", "bee");
  // Two questions are due: one for the folder src2, which dst already has, then one for a.txt
  // inside it. b.txt has no rival and moves without one.
  desk_.ExpectMessageBox("Confirm Folder Replace", IDYES);
  desk_.ExpectMessageBox("Confirm File Replace", IDNO);
  // Keeping one file is not an error: the result is 0 with the flag set. src2 has to survive the
  // move, because a.txt still lives in it.
  ASSERT_EQ(Run(FO_MOVE, List({Win("src2")}), List({Win("dst")}), FOF_SIMPLEPROGRESS), 0);
  EXPECT_TRUE(op_.fAnyOperationsAborted);
  EXPECT_EQ(Read("dst/src2/a.txt"), "old");
  EXPECT_EQ(Read("dst/src2/b.txt"), "bee");
  EXPECT_EQ(Read("src2/a.txt"), "new");
  EXPECT_FALSE(Exists("src2/b.txt"));
}

TEST_F(FileOp, YesToAllReplacesTheRestWithoutAsking) {
  MakeDir("dst");
  MakeFile("dst/a.txt", "old a");
  MakeFile("dst/b.dat", "old b");
  MakeDir("dst/sub");
  MakeFile("dst/sub/c.txt", "old c");
  desk_.ExpectMessageBox("Confirm File Replace", bsplatform::kIdYesToAll);  // the first, and the only question
  // Three files have rivals in dst and so has the folder "sub", yet one answer is queued: Yes to
  // All on a.txt must cover b.dat, the folder and the file inside it.
  ASSERT_EQ(Run(FO_COPY, List({Win("src\\a.txt"), Win("src\\b.dat"), Win("src\\sub")}), List({Win("dst")}),
                FOF_SIMPLEPROGRESS),
            0);
  EXPECT_FALSE(op_.fAnyOperationsAborted);
  EXPECT_EQ(Read("dst/a.txt"), "alpha");
  EXPECT_EQ(Read("dst/b.dat"), "bravo");
  EXPECT_EQ(Read("dst/sub/c.txt"), "charlie");
  EXPECT_TRUE(desk_.Saw("Yes to All")) << desk_.TranscriptText();
}

TEST_F(FileOp, RenamesInPlaceButNeverOverAnotherItem) {
  ASSERT_EQ(Run(FO_RENAME, List({Win("src\\a.txt")}), List({"z.txt"}), kQuiet), 0);
  EXPECT_EQ(Read("src/z.txt"), "alpha");
  EXPECT_FALSE(Exists("src/a.txt"));
  // FOF_NOCONFIRMATION in kQuiet does not count as leave to replace: a taken name fails the rename
  // and both files keep their contents.
  EXPECT_EQ(Run(FO_RENAME, List({Win("src\\z.txt")}), List({"b.dat"}), kQuiet | FOF_NOERRORUI), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read("src/b.dat"), "bravo");
  EXPECT_EQ(Read("src/z.txt"), "alpha");
}

TEST_F(FileOp, UndoableDeletesGoToTheTrash) {
  // XDG_DATA_HOME must be set, since a std::string cannot be built from a null pointer.
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
  const FILEOP_FLAGS flags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS;
  ASSERT_EQ(Run(FO_DELETE, List({Win("src\\a.txt")}), "", flags), 0);
  EXPECT_FALSE(Exists("src/a.txt"));
  // A second file at the same path makes the names collide in the Trash, where the newcomer must
  // become a.txt.2 beside the first.
  MakeFile("src/a.txt", "second");
  ASSERT_EQ(Run(FO_DELETE, List({Win("src\\a.txt"), Win("src\\sub")}), "", flags), 0);
  std::ifstream first(trash + "/files/a.txt"), second(trash + "/files/a.txt.2");
  std::string a, b;
  std::getline(first, a);
  std::getline(second, b);
  EXPECT_EQ(a, "alpha");
  EXPECT_EQ(b, "second");
  // The record's name follows the name in the Trash, a.txt.2, while the Path in it is the original
  // one without the suffix. The text is compared up to "DeletionDate=", as the time differs from
  // run to run.
  std::ifstream info(trash + "/info/a.txt.2.trashinfo");
  std::stringstream text;
  text << info.rdbuf();
  EXPECT_NE(text.str().find("[Trash Info]\nPath=" + Posix("src/a.txt") + "\nDeletionDate="), std::string::npos)
      << text.str();
  EXPECT_TRUE(std::ifstream(trash + "/files/sub/deep/d.txt").good());
  EXPECT_FALSE(Exists("src/sub"));
  // Asked first, in the Trash's words.
  MakeFile("src/c.txt");
  desk_.ExpectMessageBox("Confirm File Delete", IDNO);
  // Without FOF_NOCONFIRMATION even a delete that can be undone asks first, and No leaves the file
  // where it is.
  ASSERT_EQ(Run(FO_DELETE, List({Win("src\\c.txt")}), "", FOF_ALLOWUNDO), 0);
  EXPECT_TRUE(Exists("src/c.txt"));
  EXPECT_TRUE(desk_.Saw("Are you sure you want to move 'c.txt' to the Trash?"));
}

TEST_F(FileOp, ProgressShowsItsTitleAndCanBeCancelled) {
  // With no delay the window comes up at once; so small a copy could be over before a delay had
  // passed. The setter returns the former value, which is put back at the end.
  DWORD before = bsplatform::SetFileOperationProgressDelay(0);
  const char *title = "Preparing Files for Compression";
  ASSERT_EQ(Run(FO_COPY, List({Win("src\\*.*")}), List({Win("first")}), kQuiet, title), 0);
  EXPECT_TRUE(desk_.Saw(title));
  EXPECT_EQ(Read("first/sub/deep/d.txt"), "delta");

  // Cancel is pressed in the progress window itself, found by its title. The copy must then stop
  // before the deepest file and report ERROR_CANCELLED.
  desk_.ExpectModeless(title).Click(IDCANCEL);
  EXPECT_EQ(Run(FO_COPY, List({Win("src\\*.*")}), List({Win("second")}), kQuiet, title), ERROR_CANCELLED);
  EXPECT_TRUE(op_.fAnyOperationsAborted);
  EXPECT_FALSE(Exists("second/sub/deep/d.txt"));
  bsplatform::SetFileOperationProgressDelay(before);
}

}  // namespace
