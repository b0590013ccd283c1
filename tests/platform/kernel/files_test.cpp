// Files and folders: creation dispositions, errors of failing calls, attributes,
// searching with wildcards, moving and copying.
#include "platform/kernel/kernel_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "bsplatform/convert.h"


namespace {

// Runs the Win32 file calls against real files in a scratch folder that SetUp makes for the test
// and TearDown removes. The tests act through Win32 names from W() and prepare or inspect the same
// files through POSIX names from P(), so the two views check each other. FilesTest adds Open and
// Read for whole files; FindTest builds on it with a fixed set of entries and Find, which runs a
// search to its end. The last error is state shared by successive calls, so tests preset it before
// a call and read it before another call can change it.
class FilesTest : public ScratchTest {
 protected:
  // The last parameter fills the combined flags and attributes argument, so it carries
  // FILE_FLAG_DELETE_ON_CLOSE as well as FILE_ATTRIBUTE_READONLY. Failure is INVALID_HANDLE_VALUE,
  // not null, and the caller closes the handle.
  HANDLE Open(const std::string &rel, DWORD access, DWORD disposition, DWORD flags = 0) {
    return CreateFileA(W(rel).c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
  }
  // Reads through a C++ stream rather than ReadFile, so content is judged independently of the
  // calls under test. A file that cannot be opened gives an empty string, just as an empty file
  // does.
  std::string Read(const std::string &rel) {
    std::ifstream in(P(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

struct DispositionCase {
  DWORD disposition;
  bool exists;
  bool succeeds;
  DWORD error;        // last error after the call (ERROR_ALREADY_EXISTS on some successes)
  // Tells truncation from plain opening: three bytes written at the start of "old-content" leave
  // "new-content", while a truncated file holds just "new". A refused CREATE_NEW must leave
  // "old-content" as it was.
  const char *after;  // content after writing "new" (nullptr: not checked)
};

TEST_F(FilesTest, CreationDispositions) {
  const DispositionCase cases[] = {
      {CREATE_NEW, false, true, 0, "new"},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old-content"},
      {CREATE_ALWAYS, false, true, 0, "new"},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "new"},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, 0, "new-content"},
      {OPEN_ALWAYS, false, true, 0, "new"},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "new-content"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, 0, "new"},
  };
  int k = 0;
  for (const DispositionCase &c : cases) {
    SCOPED_TRACE(k);
    // A name of its own for each row keeps files made by earlier rows from changing what "exists"
    // means for later ones.
    std::string name = "d" + std::to_string(k++);
    if (c.exists) Touch(name, "old-content");
    // A marker no row expects: rows with error 0 pass only if the successful open itself clears
    // the last error. It is set after Touch, directly before the call.
    SetLastError(12345);
    HANDLE h = Open(name, GENERIC_READ | GENERIC_WRITE, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.succeeds);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
      EXPECT_EQ(written, 3u);
      EXPECT_TRUE(CloseHandle(h));
    }
    if (c.after) {
      EXPECT_EQ(Read(name), c.after);
    }
  }
  SetLastError(0);
  EXPECT_EQ(Open("x", GENERIC_READ, 99), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(FilesTest, MissingFileAndMissingFolderAreDistinguished) {
  // Only the last component missing gives ERROR_FILE_NOT_FOUND; a missing folder on the way gives
  // ERROR_PATH_NOT_FOUND. POSIX reports ENOENT for both, so the distinction has to be worked out
  // separately. Opening, reading attributes and deleting must agree on it.
  struct {
    std::string name;
    DWORD error;
  } cases[] = {
      {"nofile.txt", ERROR_FILE_NOT_FOUND},
      {"nodir\\file.txt", ERROR_PATH_NOT_FOUND},
      {"nodir\\deeper\\file.txt", ERROR_PATH_NOT_FOUND},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(Open(c.name, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(GetFileAttributesA(W(c.name).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(DeleteFileA(W(c.name).c_str()));
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(Open("nodir\\new.txt", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, ReadWriteSeekSizeAndAccess) {
  HANDLE h = Open("f.bin", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  char buf[16];
  SetLastError(0);
  EXPECT_FALSE(ReadFile(h, buf, 4, &n, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Three back from the end of ten bytes is offset 7, and SetEndOfFile cuts the file at the
  // current pointer, so the size becomes 7. The preset 99 in "high" shows that GetFileSize really
  // writes the high half.
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 7u);
  EXPECT_EQ(high, 0u);
  SetLastError(0);
  // The pointer stands at 7, so moving by -8 would give -1. The call must fail and leave the
  // pointer usable.
  EXPECT_EQ(SetFilePointer(h, -8, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  LONG hi = 1;  // 4 GiB: only reachable with the high part
  // The offset is hi * 2^32 + low, here exactly 4 GiB, so the low half returned is 0 and hi comes
  // back as 1. With a high part, INVALID_SET_FILE_POINTER can also be a valid low half; callers
  // then rely on the last error, which success must reset from ERROR_NEGATIVE_SEEK to NO_ERROR.
  // Seeking past the end does not grow the file: it is still 7 bytes when reopened below.
  EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_BEGIN), 0u);
  EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
  EXPECT_EQ(hi, 1);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  h = Open("f.bin", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 7);
  LARGE_INTEGER to, pos;
  to.QuadPart = 2;
  ASSERT_TRUE(SetFilePointerEx(h, to, &pos, FILE_BEGIN));
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  // From offset 2 of "0123456" five bytes remain, fewer than the buffer holds. The count n bounds
  // the string, as ReadFile adds no NUL.
  EXPECT_EQ(std::string(buf, n), "23456");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // end of file: success, no bytes
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetFileType(h), DWORD(FILE_TYPE_DISK));
  CloseHandle(h);
}

TEST_F(FilesTest, SimulatedFullDisk) {
  HANDLE h = Open("full.bin", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Leaves room for five more bytes. "abc" takes three, so "defg" stores "de", reports 2 written
  // and still fails; "h" then finds no room. The limit names no handle, so it must be lifted with
  // -1 before other writes can succeed.
  bsplatform::SimulateDiskFull(5);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, "defg", 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(WriteFile(h, "h", 1, &n, nullptr));
  bsplatform::SimulateDiskFull(-1);
  EXPECT_TRUE(WriteFile(h, "!", 1, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(Read("full.bin"), "abcde!");
}

TEST_F(FilesTest, FileTimesRoundTrip) {
  Touch("t.txt");
  HANDLE h = Open("t.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The fields run year, month, day of week, day, so this is 3 February 2001, 04:05:06. The day of
  // week is ignored in the conversion. A whole second survives file systems that store times
  // coarsely.
  SYSTEMTIME st = {2001, 2, 0, 3, 4, 5, 6, 0};
  FILETIME ft, access, write;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  ASSERT_TRUE(GetFileTime(h, nullptr, &access, &write));
  EXPECT_EQ(CompareFileTime(&write, &ft), 0);
  CloseHandle(h);
  WIN32_FIND_DATAA fd;
  HANDLE f = FindFirstFileA(W("t.txt").c_str(), &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CompareFileTime(&fd.ftLastWriteTime, &ft), 0);
  FindClose(f);
}

TEST_F(FilesTest, FoldersAreNotOpenedAsFiles) {
  ASSERT_TRUE(CreateDirectoryA(W("d").c_str(), nullptr));
  SetLastError(0);
  EXPECT_EQ(Open("d", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Win32 gives out a folder handle only with this flag, which callers need to read a folder's
  // times.
  HANDLE h = Open("d", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME ft;
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &ft));
  CloseHandle(h);
}

TEST_F(FilesTest, DeleteOnClose) {
  HANDLE h = Open("gone.tmp", GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The name must stay visible while the handle is open; unlinking right after opening, the usual
  // POSIX idiom, would fail here.
  EXPECT_TRUE(std::filesystem::exists(P("gone.tmp")));
  CloseHandle(h);
  EXPECT_FALSE(std::filesystem::exists(P("gone.tmp")));
}

TEST_F(FilesTest, AttributesFromModeAndName) {
  Touch("plain.txt");
  Touch(".hidden");
  Touch("ro.txt");
  std::filesystem::create_directory(P("dir"));
  ASSERT_TRUE(SetFileAttributesA(W("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  struct stat st;
  ASSERT_EQ(stat(P("ro.txt").c_str(), &st), 0);
  // The read-only attribute is kept in the POSIX mode: all three write bits are cleared, not just
  // the owner's.
  EXPECT_EQ(st.st_mode & 0222, 0u);

  EXPECT_EQ(GetFileAttributesA(W("plain.txt").c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA(W(".hidden").c_str()), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA(W("ro.txt").c_str()), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA(W("dir").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesA(W("dir\\").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  // Masked to the folder bit, because the other attributes of the root may depend on the system
  // and the user.
  EXPECT_EQ(GetFileAttributesA("C:\\") & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));

  // A read-only file refuses writing and deleting, whoever runs the test.
  SetLastError(0);
  // POSIX alone would not ensure either refusal: root may write despite the mode bits, and
  // deleting depends on the folder's permissions, not the file's.
  EXPECT_EQ(Open("ro.txt", GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileA(W("ro.txt").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  HANDLE h = Open("ro.txt", GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(SetFileAttributesA(W("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
  // FILE_ATTRIBUTE_NORMAL only clears the others; a plain file reads back as ARCHIVE.
  EXPECT_EQ(GetFileAttributesA(W("ro.txt").c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(DeleteFileA(W("ro.txt").c_str()));

  // Creating with the read-only attribute.
  h = Open("made-ro", GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  // The attribute binds later opens; the handle that created the file can still write its content.
  EXPECT_TRUE(WriteFile(h, "ok", 2, &n, nullptr));
  CloseHandle(h);
  EXPECT_TRUE(GetFileAttributesA(W("made-ro").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(FilesTest, Directories) {
  ASSERT_TRUE(CreateDirectoryA(W("a").c_str(), nullptr));
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryA(W("a").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA(W("x\\y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  Touch("a/f");
  EXPECT_FALSE(RemoveDirectoryA(W("a").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  // The wrong call for the kind of entry has its own error: ERROR_DIRECTORY for removing a file as
  // a folder, ERROR_ACCESS_DENIED for deleting a folder as a file.
  EXPECT_FALSE(RemoveDirectoryA(W("a\\f").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  EXPECT_FALSE(DeleteFileA(W("a").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DeleteFileA(W("a\\f").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(W("a").c_str()));
  EXPECT_FALSE(RemoveDirectoryA(W("a").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, MoveAndCopy) {
  Touch("src", "source");
  Touch("dst", "dest");
  SetLastError(0);
  // POSIX rename would silently replace the target, so without MOVEFILE_REPLACE_EXISTING the move
  // must refuse and leave "dst" untouched.
  EXPECT_FALSE(MoveFileExA(W("src").c_str(), W("dst").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read("dst"), "dest");
  EXPECT_TRUE(MoveFileExA(W("src").c_str(), W("dst").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read("dst"), "source");
  EXPECT_FALSE(std::filesystem::exists(P("src")));
  EXPECT_FALSE(MoveFileExA(W("src").c_str(), W("x").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(MoveFileExA(W("dst").c_str(), W("nodir\\x").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(MoveFileA(W("dst").c_str(), W("moved").c_str()));

  EXPECT_TRUE(CopyFileA(W("moved").c_str(), W("copy").c_str(), TRUE));
  EXPECT_EQ(Read("copy"), "source");
  Touch("other", "other");
  // TRUE means fail if the target exists. The error is ERROR_FILE_EXISTS, whereas a refused move
  // gives ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CopyFileA(W("other").c_str(), W("copy").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_EQ(Read("copy"), "source");
  EXPECT_TRUE(CopyFileA(W("other").c_str(), W("copy").c_str(), FALSE));
  EXPECT_EQ(Read("copy"), "other");
  EXPECT_FALSE(CopyFileA(W("none").c_str(), W("copy2").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // No staging files are left behind.
  int count = 0;
  // The test itself makes no name with a leading dot, so one found here would be left over from a
  // move or copy, including the failed ones.
  for (auto &e : std::filesystem::directory_iterator(posix_)) count += e.path().filename().string()[0] == '.';
  EXPECT_EQ(count, 0);
}

TEST_F(FilesTest, CopiesAreWholeInTheKernelAndThroughABuffer) {
  // A large file copied in the kernel, and a file of another file system (a pseudo file,
  // which the kernel copy refuses) through a buffer: both byte for byte.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // Bytes vary with their position, so a block that is lost, repeated or misplaced shows up in the
  // comparison. The 17 odd bytes make the last piece a short one.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  Touch("big", big);
  ASSERT_TRUE(CopyFileA(W("big").c_str(), W("big copy").c_str(), TRUE));
  EXPECT_EQ(Read("big copy"), big);
  // Files under /proc report size 0, so the copy must read until the end instead of relying on the
  // size. Their content changes between reads, hence the check for one field only.
  ASSERT_TRUE(CopyFileA("C:\\proc\\self\\status", W("status").c_str(), TRUE));
  EXPECT_NE(Read("status").find("Name:"), std::string::npos) << Read("status");
}

TEST_F(FilesTest, APipeIsNoFileToCopyAndIsRefusedWithoutWaiting) {
  // Opening a named pipe to read would wait for a writer for ever.
  ASSERT_EQ(mkfifo(P("pipe").c_str(), 0600), 0);
  SetLastError(0);
  EXPECT_FALSE(CopyFileA(W("pipe").c_str(), W("pipe copy").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // The source has to be refused before the target is created, or an empty file would pass for a
  // copy.
  EXPECT_FALSE(std::filesystem::exists(P("pipe copy")));
}

class FindTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    for (const char *n : {"a.txt", "B.TXT", "c.zip", "README", "ab.txt", ".dot", "Ärger.zip"}) Touch(n, "12345");
    std::filesystem::create_directory(P("sub"));
  }
  // Returns the matches in the order the search gives them. An empty result means the first call
  // failed, and only then is *error written.
  std::vector<std::string> Find(const std::string &pattern, DWORD *error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    SetLastError(0);
    HANDLE h = FindFirstFileA(W(pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return names;
    }
    // FindFirstFileA has already filled fd with the first match, so the name is taken before
    // asking for the next.
    do names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    // Tells a finished search from one that broke off midway.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
};

TEST_F(FindTest, WildcardTable) {
  using V = std::vector<std::string>;
  // "*.*" also takes names without a dot, and "?" stands for exactly one character, so "?.TXT"
  // leaves out "ab.txt". Wildcard matching ignores case beyond ASCII too, as "ärger.*" shows.
  struct {
    const char *pattern;
    V names;
  } cases[] = {
      {"*.*", {".", "..", ".dot", "a.txt", "ab.txt", "Ärger.zip", "B.TXT", "c.zip", "README", "sub"}},
      {"*", {".", "..", ".dot", "a.txt", "ab.txt", "Ärger.zip", "B.TXT", "c.zip", "README", "sub"}},
      {"*.txt", {"a.txt", "ab.txt", "B.TXT"}},
      {"?.TXT", {"a.txt", "B.TXT"}},
      {"README", {"README"}},
      {"readme", {}},  // names without wildcards are exact, as the file system stores them
      {"ärger.*", {"Ärger.zip"}},
      {"*.zip", {"Ärger.zip", "c.zip"}},
      {"sub", {"sub"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    V got = Find(c.pattern);
    // Compared as sets, since the table fixes which names are found and not their order.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), std::set<std::string>(c.names.begin(), c.names.end()));
  }
}

TEST_F(FindTest, RecordsAndErrors) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(W("sub").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
  FindClose(h);
  h = FindFirstFileA(W("a.txt").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  EXPECT_EQ(fd.nFileSizeHigh, 0u);
  EXPECT_EQ(fd.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
  FindClose(h);

  DWORD err = 0;
  // A pattern without a match in an existing folder counts as a missing file; only a missing
  // folder makes it a missing path.
  EXPECT_TRUE(Find("*.none", &err).empty());
  EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(Find("nodir\\*.*", &err).empty());
  EXPECT_EQ(err, DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(Find("missing.txt", &err).empty());
  EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));
  SetLastError(0);
  EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &fd));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace

namespace {

// A "\" in a POSIX name would split it into a Win32 path naming another file: the name
// reaches Win32 callers in its private-use form, which every path maps back.
TEST_F(FindTest, ABackslashInANameNamesThatFileAlone) {
  // The other file that "x\y" would reach if its backslash were taken as a separator. The
  // differing contents show which file a copy really read.
  std::filesystem::create_directory(P("x"));
  Touch("x/y", "the other file");
  Touch("x\\y", "its own");
  // A name that holds the stand-in itself is told apart from it.
  const std::string standIn(bsplatform::kBackslashInName), escape(bsplatform::kStandInEscape);
  Touch("x" + standIn + "y", "the stand-in's own");
  const std::string asWin32 = "x" + standIn + "y", escaped = "x" + escape + standIn + "y";
  std::vector<std::string> got = Find("x*");
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"x", asWin32, escaped}));
  ASSERT_TRUE(CopyFileA(W(escaped).c_str(), W("copy2").c_str(), FALSE));
  EXPECT_EQ(Read("copy2"), "the stand-in's own");
  EXPECT_EQ(bsplatform::PosixToWin32Path("/t/x" + escape + "\\"), "C:\\t\\x" + escape + escape + standIn);
  EXPECT_EQ(Find(asWin32), std::vector<std::string>{asWin32});
  ASSERT_TRUE(CopyFileA(W(asWin32).c_str(), W("copy").c_str(), FALSE));
  EXPECT_EQ(Read("copy"), "its own");
  ASSERT_TRUE(CopyFileA(W("copy").c_str(), W("made" + std::string(bsplatform::kBackslashInName) + "here").c_str(), FALSE));
  EXPECT_EQ(Read("made\\here"), "its own");
  EXPECT_EQ(bsplatform::PosixToWin32Path("/t/x\\y"), "C:\\t\\" + asWin32);
}

// An entry whose own path is longer than the system takes is still listed: leaving it out
// would lose it from a copy without a word (opening it then fails with the real error).
TEST_F(FindTest, AnEntryPastThePathLimitIsListed) {
  int dir = open(P("").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  std::string rel;
  const std::string level(200, 'd');
  // Each level adds 201 characters, and relative mkdirat and openat calls avoid passing the long
  // path whole. With a 30-character scratch path, 20 levels give 30 + 20 * 201 = 4050, still
  // within Linux's limit of 4096, while the file's own 201 more make 4251.
  while (P(rel).size() < 4000) {
    ASSERT_EQ(mkdirat(dir, level.c_str(), 0755), 0);
    int sub = openat(dir, level.c_str(), O_RDONLY | O_DIRECTORY);
    // The parent is closed only once the child is open, so just one folder descriptor is carried
    // down.
    close(dir);
    dir = sub;
    rel += (rel.empty() ? "" : "/") + level;
  }
  const std::string name(200, 'f');
  int f = openat(dir, name.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(f, 0);
  close(f);
  close(dir);
  EXPECT_EQ(Find(rel + "/*"), (std::vector<std::string>{".", "..", name}));
}

}  // namespace
