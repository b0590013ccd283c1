// Processes and the environment: command-line splitting, starting without a shell,
// waiting, exit codes; SearchPathA; environment variables; times.
#include "platform/kernel/kernel_fixture.h"

#include <sys/stat.h>

#include "bsplatform/desk.h"

#include <vector>

namespace {

// Checks the Win32 process, search, environment and time calls against fixed expected values. The
// process tests share a scratch folder, which they name in Win32 form through W and win_ and in
// POSIX form through P and posix_. Most started programs are small shell scripts that write what
// they received into a file there; once the process has been waited for, Read fetches that file
// for comparison. The splitting, environment and time tests need no folder and call the functions
// directly.
TEST(CommandLine, SplitByWin32Rules) {
  using V = std::vector<std::string>;
  struct {
    const char *line;
    V args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\b \\\"q\\\"", {"p", "a\\\\b", "\"q\""}},
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},
      {"p \"x\"\"y\"", {"p", "x\"y"}},
      {"p \"\"", {"p", ""}},
      {"  p\t  a  ", {"p", "a"}},
      {"C:\\dir\\p.exe C:\\a\\b", {"C:\\dir\\p.exe", "C:\\a\\b"}},
      {"", {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(bsplatform::SplitCommandLine(c.line), c.args);
  }
}

class ProcessTest : public ScratchTest {
 protected:
  // Runs a command line to its end; returns its exit code.
  DWORD Run(std::string line, const char *dir = nullptr) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The command line is passed as a writable buffer, which is why Run takes its string by value.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi)) {
      ADD_FAILURE() << "CreateProcessA failed: " << GetLastError();
      // ASSERT macros cannot be used in a function that returns a value, so the failure is
      // recorded and this code returned; it also fails the caller's comparison with a small exit
      // code.
      return 0xFFFFFFFF;
    }
    // The wait must come before the exit code is read, or the code could still be STILL_ACTIVE. It
    // also lets callers read the program's output file as soon as Run returns.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    return code;
  }
  std::string Read(const std::string &rel) {
    // A file that cannot be opened reads as an empty string, so missing output shows up as a
    // failed comparison.
    std::ifstream in(P(rel));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ProcessTest, ArgumentsReachTheProgramUnchangedButForPaths) {
  // For sh -c, the first word after the script becomes $0, here the output file, and the remaining
  // words become $@, which printf writes with a bar after each.
  std::string line = "sh -c \"printf '%s|' \\\"$@\\\" > \\\"$0\\\"\" " + W("out.txt") +
                     " \"a b\" c\\\"d $HOME ';' C:\\x\\y D:\\z";
  EXPECT_EQ(Run(line), 0u);
  // $HOME and the quoted semicolon arrive as typed, so no shell read the outer line. C:\x\y
  // becomes /x/y, but D:\z stays as it is.
  EXPECT_EQ(Read("out.txt"), "a b|c\"d|$HOME|';'|/x/y|D:\\z|");
}

// A POSIX program's name may hold a quote, which the first word's rules cannot take in: the
// program named to CreateProcessA is taken whole from the start of the command line, in
// quotation marks or bare, and the rest are its arguments.
TEST_F(ProcessTest, AProgramWhoseNameHoldsAQuoteGetsItsArguments) {
  const std::string program = P("rec\"q x");
  {
    // The inner block closes the stream before the program starts, so the script is fully written
    // and no longer open for writing.
    std::ofstream out(program);
    out << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << P("out.txt") << "\"\n";
  }
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::string app = W("rec\"q x");
  // Under the ordinary splitting rules the inner quote would close the name: the first word would
  // end in recq, and the arguments would be "x -r a" and "b".
  std::string line = "\"" + app + "\" -r \"a b\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessA(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(Read("out.txt"), "-r|a b|");
}

TEST_F(ProcessTest, ExitCodesDirectoryAndWaiting) {
  EXPECT_EQ(Run("sh -c \"exit 3\""), 3u);
  EXPECT_EQ(Run("sh -c \"pwd > here\"", win_.c_str()), 0u);
  EXPECT_EQ(Read("here"), posix_ + "\n");

  STARTUPINFOA si = {};
  PROCESS_INFORMATION pi = {};
  char line[] = "sleep 0.3";
  ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // 20 ms is well short of the 0.3 second sleep, so this wait has to time out.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20), DWORD(WAIT_TIMEOUT));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  // The thread handle is signalled when the program ends, so the zero-length wait on the process
  // that follows must succeed at once.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), DWORD(WAIT_OBJECT_0));
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// A program given a console of its own writes to the desk, line by line, as it is waited
// for: standard output and standard error alike, the last line without its line break too.
TEST_F(ProcessTest, NewConsoleOutputReachesTheDesk) {
  bsplatform::ScriptedDesk desk;
  bsplatform::Desk *previous = bsplatform::InstallDesk(&desk);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  char line[] = "sh -c \"echo one; echo two >&2; printf three\"";
  ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The local desk ends with this test, so the earlier one is put back first.
  bsplatform::InstallDesk(previous);
  EXPECT_EQ(desk.Transcript(), (std::vector<std::string>{"console: one", "console: two", "console: three"}));
}

TEST_F(ProcessTest, TerminateGivesItsExitCode) {
  STARTUPINFOA si = {};
  PROCESS_INFORMATION pi = {};
  char line[] = "sleep 30";
  ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 77));
  // The limit is far below the 30 second sleep, so success here means the process was ended early.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), DWORD(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 77u);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, FailuresToStart) {
  STARTUPINFOA si = {};
  PROCESS_INFORMATION pi = {};
  char missing[] = "no-such-program-bs arg";
  SetLastError(0);
  EXPECT_FALSE(CreateProcessA(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  Touch("notexec", "data");
  std::string line = "\"" + W("notexec") + "\"";
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  char sh[] = "sh -c true";
  // The program itself can be found; only the starting directory is missing, and that has its own
  // error code.
  EXPECT_FALSE(CreateProcessA(nullptr, sh, nullptr, nullptr, FALSE, 0, nullptr, W("nodir").c_str(), &si, &pi));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
}

TEST_F(ProcessTest, SearchPathTriesTheNameThenTheExtension) {
  Touch("tool");
  Touch("app.exe");
  Touch("both");
  Touch("both.exe");
  chmod(P("tool").c_str(), 0755);
  char buf[MAX_PATH];
  LPSTR part = nullptr;
  DWORD n = SearchPathA(win_.c_str(), "tool", ".exe", sizeof buf, buf, &part);
  EXPECT_EQ(std::string(buf, n), W("tool"));
  EXPECT_STREQ(part, "tool");
  SearchPathA(win_.c_str(), "app", ".exe", sizeof buf, buf, nullptr);
  EXPECT_EQ(std::string(buf), W("app.exe"));
  SearchPathA(win_.c_str(), "both", ".exe", sizeof buf, buf, nullptr);
  EXPECT_EQ(std::string(buf), W("both"));
  char tiny[4];
  // A buffer that is too small gets the needed size including the terminating null, whereas
  // success returns the length without it.
  EXPECT_EQ(SearchPathA(win_.c_str(), "tool", nullptr, sizeof tiny, tiny, nullptr), W("tool").size() + 1);
  SetLastError(0);
  EXPECT_EQ(SearchPathA(win_.c_str(), "none", ".exe", sizeof buf, buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // With a null path the search uses PATH, so the scratch folder is put in front and the old value
  // restored before the result is checked.
  setenv("PATH", (posix_ + ":" + oldPath).c_str(), 1);
  n = SearchPathA(nullptr, "tool", ".exe", sizeof buf, buf, nullptr);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(std::string(buf, n), W("tool"));
}

TEST(Environment, VariablesAndExpansion) {
  ASSERT_TRUE(SetEnvironmentVariableA("BS_KERNEL_TEST", "value"));
  char buf[64];
  EXPECT_EQ(GetEnvironmentVariableA("BS_KERNEL_TEST", buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "value");
  EXPECT_EQ(GetEnvironmentVariableA("bs_kernel_test", buf, sizeof buf), 5u);  // names ignore case
  EXPECT_EQ(GetEnvironmentVariableA("BS_KERNEL_TEST", buf, 3), 6u);
  // Unknown names keep their percent signs and a lone percent sign is copied. The result has 22
  // characters, and the returned 23 counts the terminating null.
  EXPECT_EQ(ExpandEnvironmentStringsA("[%BS_KERNEL_TEST%] %NOPE_BS% 100%", buf, sizeof buf), 23u);
  EXPECT_STREQ(buf, "[value] %NOPE_BS% 100%");
  EXPECT_EQ(ExpandEnvironmentStringsA("%BS_KERNEL_TEST%", buf, 2), 6u);
  ASSERT_TRUE(SetEnvironmentVariableA("BS_KERNEL_TEST", nullptr));
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA("BS_KERNEL_TEST", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));
}

TEST(Times, ConversionsAndDosDates) {
  SYSTEMTIME epoch = {1970, 1, 0, 1, 0, 0, 0, 0};
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
  // File times count 100 ns steps from 1601; 1970 begins 11644473600 seconds later.
  EXPECT_EQ((ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ULL);

  struct {
    // The third field, the day of the week, is left 0 on input; the conversion back must work it
    // out.
    SYSTEMTIME st;
    WORD dayOfWeek;
  } dates[] = {{{2000, 1, 0, 1, 0, 0, 0, 0}, 6},
               {{2024, 2, 0, 29, 23, 59, 58, 999}, 4},
               {{1601, 1, 0, 1, 0, 0, 0, 0}, 1},
               {{2107, 12, 0, 31, 23, 59, 59, 0}, 6}};
  for (auto &d : dates) {
    ASSERT_TRUE(SystemTimeToFileTime(&d.st, &ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, d.st.wYear);
    EXPECT_EQ(back.wMonth, d.st.wMonth);
    EXPECT_EQ(back.wDay, d.st.wDay);
    EXPECT_EQ(back.wHour, d.st.wHour);
    EXPECT_EQ(back.wMilliseconds, d.st.wMilliseconds);
    EXPECT_EQ(back.wDayOfWeek, d.dayOfWeek);
  }
  // In turn: 29 February in a common year, month 13, a year before 1601, and hour 24.
  SYSTEMTIME bad[] = {{2023, 2, 0, 29, 0, 0, 0, 0}, {2023, 13, 0, 1, 0, 0, 0, 0}, {1600, 1, 0, 1, 0, 0, 0, 0},
                      {2023, 1, 0, 1, 24, 0, 0, 0}};
  for (auto &b : bad) EXPECT_FALSE(SystemTimeToFileTime(&b, &ft));

  SYSTEMTIME st = {2019, 7, 0, 14, 13, 45, 31, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  WORD date, time;
  ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
  EXPECT_EQ(date, WORD(((2019 - 1980) << 9) | (7 << 5) | 14));
  // Seconds are stored halved in five bits, so 31 becomes 15 and comes back as 30.
  EXPECT_EQ(time, WORD((13 << 11) | (45 << 5) | 15));
  FILETIME back;
  ASSERT_TRUE(DosDateTimeToFileTime(date, time, &back));
  SYSTEMTIME bst;
  FileTimeToSystemTime(&back, &bst);
  EXPECT_EQ(bst.wSecond, 30);  // DOS times keep even seconds
  // DOS dates count years from 1980, so the last day of 1979 cannot be expressed.
  SYSTEMTIME old = {1979, 12, 0, 31, 0, 0, 0, 0};
  SystemTimeToFileTime(&old, &ft);
  EXPECT_FALSE(FileTimeToDosDateTime(&ft, &date, &time));
  EXPECT_FALSE(DosDateTimeToFileTime(WORD((1 << 5) | 0), 0, &ft));  // day 0

  FILETIME local, utc;
  GetSystemTimeAsFileTime(&ft);
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  // Only the round trip is compared, so the test does not depend on the machine's time zone.
  EXPECT_EQ(CompareFileTime(&utc, &ft), 0);
  FILETIME later = ft;
  // The low halves stay equal, so the high half alone must decide the order.
  later.dwHighDateTime += 1;
  EXPECT_EQ(CompareFileTime(&ft, &later), -1);
  EXPECT_EQ(CompareFileTime(&later, &ft), 1);
}

}  // namespace
