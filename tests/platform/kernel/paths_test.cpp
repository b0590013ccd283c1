// Path mapping between Win32 and POSIX forms, the current directory and the temp path.
#include "platform/kernel/kernel_fixture.h"

#include <sys/wait.h>

namespace {

// Checks path mapping, wildcards and case folding from tables of inputs and expected results, then
// the calls that hand paths back in a caller's buffer. Table rows run in a loop under a trace, so
// that a failure names its row. In this table the error is compared only where the mapping should
// fail. The current directory and TMPDIR belong to the whole process, so the tests that change
// them put them back.
struct MapCase {
  const char *win32;
  const char *posix;  // nullptr: the mapping fails
  DWORD error;
};

TEST(PathMapping, Win32ToPosixTable) {
  std::string cwd = bsplatform::CurrentDirectory();
  std::string cwdPosix;
  ASSERT_TRUE(bsplatform::Win32ToPosixPath(cwd, cwdPosix));
  // The root becomes an empty string, so that appending "/sub/f.txt" does not give two leading
  // slashes.
  std::string base = cwdPosix == "/" ? "" : cwdPosix;
  const MapCase cases[] = {
      {"C:\\home\\ann\\a.zip", "/home/ann/a.zip", 0},
      {"c:\\home\\ann\\a.zip", "/home/ann/a.zip", 0},
      {"C:/home/ann/a.zip", "/home/ann/a.zip", 0},
      {"C:\\home/ann\\\\a.zip", "/home/ann/a.zip", 0},
      {"C:\\", "/", 0},
      {"C:\\home\\ann\\", "/home/ann/", 0},
      {"C:\\home\\.\\ann\\..\\bob\\x", "/home/bob/x", 0},
      {"C:\\..\\..\\etc", "/etc", 0},
      {"\\usr\\lib", "/usr/lib", 0},
      {"\\\\?\\C:\\opt\\x", "/opt/x", 0},
      {"D:\\data\\a.zip", nullptr, ERROR_PATH_NOT_FOUND},
      {"q:x", nullptr, ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share\\a.zip", nullptr, ERROR_PATH_NOT_FOUND},
      {"//server/share", nullptr, ERROR_PATH_NOT_FOUND},
      {"\\\\.\\PhysicalDrive0", nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.win32);
    std::string out;
    SetLastError(0);
    bool ok = bsplatform::Win32ToPosixPath(c.win32, out);
    if (c.posix) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(out, c.posix);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  // Relative forms are taken against the current directory.
  std::string out;
  ASSERT_TRUE(bsplatform::Win32ToPosixPath("sub\\f.txt", out));
  EXPECT_EQ(out, base + "/sub/f.txt");
  // A drive letter without a separator after it is still relative, unlike "C:\sub".
  ASSERT_TRUE(bsplatform::Win32ToPosixPath("C:sub/f.txt", out));
  EXPECT_EQ(out, base + "/sub/f.txt");
  ASSERT_TRUE(bsplatform::Win32ToPosixPath("..\\f", out));
  // Cuts the last folder from the base: "/work/build" gives "/work/f". For "/work" the only slash
  // is at 0, which gives "/f", and at the root ".." stays there, again "/f".
  EXPECT_EQ(out, (base.rfind('/') == 0 ? std::string() : base.substr(0, base.rfind('/'))) + "/f");
}

TEST(PathMapping, PosixToWin32) {
  EXPECT_EQ(bsplatform::PosixToWin32Path("/home/ann/a.zip"), "C:\\home\\ann\\a.zip");
  EXPECT_EQ(bsplatform::PosixToWin32Path("/"), "C:\\");
}

TEST(PathMapping, FilesOnOtherDrivesFailAsMissingPaths) {
  SetLastError(0);
  EXPECT_EQ(CreateFileA("D:\\x.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA("\\\\srv\\share\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(FullPathName, BufferConventionsAndFilePart) {
  char buf[MAX_PATH];
  LPSTR part = nullptr;
  DWORD n = GetFullPathNameA("C:\\a\\b\\..\\c.txt", sizeof buf, buf, &part);
  EXPECT_EQ(std::string(buf), "C:\\a\\c.txt");
  // On success the length is returned without the NUL: "C:\a\c.txt" has 10 characters. The failing
  // call below asks for 11 for the same path.
  EXPECT_EQ(n, 10u);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part, "c.txt");
  // Too small: the size needed, with the NUL.
  char small[4] = "zz";
  EXPECT_EQ(GetFullPathNameA("C:\\a\\c.txt", sizeof small, small, nullptr), 11u);
  // The old text is still there: a buffer that is too small is left untouched.
  EXPECT_STREQ(small, "zz");
  // A trailing separator names a folder: no file part.
  n = GetFullPathNameA("C:\\a\\", sizeof buf, buf, &part);
  EXPECT_STREQ(buf, "C:\\a\\");
  // The pointer still held the file part from the first call, so null shows that this call resets
  // it.
  EXPECT_EQ(part, nullptr);
  // Other drives are normalised too; only opening them fails.
  GetFullPathNameA("d:/x/./y", sizeof buf, buf, nullptr);
  EXPECT_STREQ(buf, "d:\\x\\y");
  EXPECT_EQ(GetFullPathNameA("", sizeof buf, buf, nullptr), 0u);
}

// Remembers the current directory around each test, because changing it affects the whole process.
class CurrentDirectoryTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    char buf[4096];
    ASSERT_GT(GetCurrentDirectoryA(sizeof buf, buf), 0u);
    saved_ = buf;
  }
  void TearDown() override {
    // Must come before the scratch folder is removed. Otherwise the process would stand in a
    // deleted folder and later relative names could not be resolved.
    SetCurrentDirectoryA(saved_.c_str());
    ScratchTest::TearDown();
  }
  std::string saved_;
};

TEST_F(CurrentDirectoryTest, SetAndGetKeepWin32Form) {
  std::filesystem::create_directory(P("sub"));
  ASSERT_TRUE(SetCurrentDirectoryA((win_ + "\\sub\\").c_str()));
  char buf[4096];
  DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  // The trailing separator given above is dropped when the directory is read back.
  EXPECT_EQ(std::string(buf), win_ + "\\sub");
  EXPECT_EQ(n, strlen(buf));
  char tiny[3];
  // Three bytes cannot hold the path, so the result is the size needed: the length plus one for
  // the NUL.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof tiny, tiny), n + 1);
  // Relative names now resolve there, for every call.
  Touch("sub/f.txt");
  EXPECT_NE(GetFileAttributesA("f.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(SetCurrentDirectoryA(".."));
  GetCurrentDirectoryA(sizeof buf, buf);
  EXPECT_EQ(std::string(buf), win_);

  SetLastError(0);
  // The current directory is the scratch folder again, so these names are looked up there. An
  // absent name, a file in place of a folder and a foreign drive each give their own error.
  EXPECT_FALSE(SetCurrentDirectoryA("missing"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(SetCurrentDirectoryA("sub\\f.txt"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  EXPECT_FALSE(SetCurrentDirectoryA("E:\\"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

// The temporary folder is the user's own below $TMPDIR (else /tmp): made with mode 0700,
// tightened when looser, and never a link or someone else's folder that holds its name.
TEST(TempPath, IsTheUsersOwnFolderBelowTmpdir) {
  const char *old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  std::string root = bstest::MakeScratchFolder("temppath");
  std::string uid = std::to_string(geteuid());
  auto temp = [] {
    char buf[MAX_PATH];
    DWORD n = GetTempPathA(sizeof buf, buf);
    EXPECT_EQ(n, strlen(buf));
    return std::string(buf);
  };
  auto mode = [](const std::string &posix) {
    struct stat st;
    return lstat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? int(st.st_mode & 0777) : -1;
  };
  setenv("TMPDIR", (root + "/").c_str(), 1);
  std::string own = root + "/bundlescope-" + uid;
  EXPECT_EQ(temp(), bsplatform::PosixToWin32Path(own) + "\\");
  EXPECT_EQ(mode(own), 0700);
  char tiny[4];
  EXPECT_EQ(GetTempPathA(sizeof tiny, tiny), temp().size() + 1);
  chmod(own.c_str(), 0755);
  temp();
  EXPECT_EQ(mode(own), 0700) << "tightened";
  // A strict umask does not leave a folder the user cannot work in.
  ASSERT_EQ(rmdir(own.c_str()), 0);
  mode_t umaskBefore = umask(0177);
  temp();
  umask(umaskBefore);
  EXPECT_EQ(mode(own), 0700) << "usable";

  // A link in its place is not followed: a folder of the process's own is made instead.
  std::string elsewhere = root + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
  ASSERT_EQ(rmdir(own.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), own.c_str()), 0);
  std::string instead = temp();
  EXPECT_EQ(instead.rfind(bsplatform::PosixToWin32Path(own) + "-", 0), 0u) << instead;
  std::string insteadPosix;
  ASSERT_TRUE(bsplatform::Win32ToPosixPath(instead.substr(0, instead.size() - 1), insteadPosix));
  EXPECT_EQ(mode(insteadPosix), 0700);
  EXPECT_EQ(temp(), instead) << "the same one for the rest of the process";
  // A process that had to make one removes it when it ends: a child that finds the name
  // taken below another folder makes its own there and leaves nothing behind.
  std::string other = root + "/other", otherOwn = other + "/bundlescope-" + uid;
  ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), otherOwn.c_str()), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TMPDIR", other.c_str(), 1);
    char buf[MAX_PATH];
    bool made = GetTempPathA(sizeof buf, buf) > 0 && strstr(buf, ("bundlescope-" + uid + "-").c_str());
    exit(made ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child made a folder of its own";
  EXPECT_EQ(system(("test -z \"$(ls -d " + otherOwn + "-* 2>/dev/null)\"").c_str()), 0) << "and removed it";

  // No folder can be made where the shared one is missing: it is given as it is.
  setenv("TMPDIR", (root + "/missing").c_str(), 1);
  EXPECT_EQ(temp(), bsplatform::PosixToWin32Path(root + "/missing") + "\\");
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

struct WildCase {
  const char *pattern;
  const char *name;
  bool match;
};

TEST(Wildcards, Win32Rules) {
  const WildCase cases[] = {
      {"*.*", "README", true},   {"*.*", "a.b.c", true},      {"*", ".hidden", true},
      {"*.txt", "A.TXT", true},  {"*.txt", "a.txt.bak", false}, {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false}, {"a?c", "abc", true},        {"a?c", "ac", false},
      {"*.zip", "Ärger.ZIP", true}, {"ärger.zip", "ÄRGER.ZIP", true}, {"Σ*", "σύνολο", true},
      {"?rger.zip", "ärger.zip", true}, {"file.*", "file", true}, {"*.", "noext", true},
      {"*.", "has.ext", false},  {"*a*b*", "xxaYYbzz", true},  {"*a*b", "xxaYYbzz", false},
  };
  // "*.*" and "file.*" also match names without a dot, while "*." matches only those. A question
  // mark takes exactly one character, not one byte: "?rger.zip" matches although "ä" is two bytes
  // in UTF-8. "*a*b" fails on "xxaYYbzz" because the name would have to end in b.
  for (const WildCase &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(bsplatform::MatchWildcard(c.pattern, c.name), c.match);
  }
}

TEST(CaseFolding, UnicodeComparison) {
  // The ß stays as it is on both sides: it need only equal itself, not "SS".
  EXPECT_EQ(bsplatform::CompareNoCase("Straße", "STRAßE"), 0);
  EXPECT_EQ(bsplatform::CompareNoCase("ÉCOLE", "école"), 0);
  EXPECT_EQ(bsplatform::CompareNoCase("ПРИВЕТ", "привет"), 0);
  // The final sigma at the end of the second word must equal the capital one.
  EXPECT_EQ(bsplatform::CompareNoCase("ΟΔΟΣ", "οδος"), 0);
  EXPECT_EQ(bsplatform::CompareNoCase("Łódź", "ŁÓDŹ"), 0);
  // As raw bytes, "a" sorts after "A" and the result would be positive, so a negative one shows
  // that order is taken after folding.
  EXPECT_LT(bsplatform::CompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(bsplatform::CompareNoCase("abcd", "ABC"), 0);
  // Neither byte is valid UTF-8 on its own. They differ by 0x20, as the two cases of an ASCII
  // letter do, and must still not compare equal.
  EXPECT_NE(bsplatform::CompareNoCase("\xff", "\xdf"), 0);
}

}  // namespace

// Every control character becomes a blank wherever it stands in the eight-byte steps (the
// first, the last, a short tail), C1 controls with both of their bytes; printable text,
// other non-ASCII characters and the kept ones stay as they are.
TEST(TerminalText, ControlCharactersBecomeBlanks) {
  struct Case {
    std::string in, keep, out;
  } cases[] = {
      {"plain text of some length", "", "plain text of some length"},
      {std::string("\x1b[31mred\x07", 9), "", " [31mred "},
      {"abcdefg\b", "", "abcdefg "},
      {"abcdefgh\r", "", "abcdefgh "},
      {"tab\tline\nend\x7f", "", "tab line end "},
      {"tab\tline\nend", "\n", "tab line\nend"},
      {"c1 \xc2\x9b" "x and \xc2\xa0 and \xc3\xa9", "", "c1   x and \xc2\xa0 and \xc3\xa9"},
      {"ends in a lead byte \xc2", "", "ends in a lead byte \xc2"},
      {std::string("nul\0in it", 9), "", "nul in it"},
  };
  for (const Case &c : cases) {
    std::string text = c.in;
    bsplatform::BlankControls(text, c.keep);
    EXPECT_EQ(text, c.out) << c.in;
  }
}
