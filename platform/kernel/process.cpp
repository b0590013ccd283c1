// Processes: CreateProcessA splits the command line by the Win32 rules and starts the
// program directly (no shell), with Win32 paths on drive C: in its arguments given to it
// in their POSIX form; process handles wait, report exit codes and never leave zombies.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bsplatform/desk.h"
#include "internal.h"

extern char **environ;

using namespace bsplatform;

namespace {

struct ProcState {
  pid_t pid;
  std::mutex lock;
  bool reaped = false;
  DWORD exitCode = 0;
  // The read end of the console a process was given (CREATE_NEW_CONSOLE): what it writes
  // there reaches the desk while someone waits for it; -1 without one.
  int consoleFd = -1;
  std::string consolePending;

  explicit ProcState(pid_t p, int console = -1) : pid(p), consoleFd(console) {}
  // Hands the console's complete lines to the desk; at the end of its output, the rest.
  void DeliverConsole(const char *data, size_t n, bool end) {
    consolePending.append(data, n);
    size_t start = 0;
    for (size_t nl; (nl = consolePending.find('\n', start)) != std::string::npos; start = nl + 1)
      CurrentDesk().ConsoleOutput(std::string_view(consolePending).substr(start, nl - start));
    consolePending.erase(0, start);
    if (end && !consolePending.empty()) {
      CurrentDesk().ConsoleOutput(consolePending);
      consolePending.clear();
    }
  }
  // Reads the console until the process and everything it started have closed it.
  void DrainConsole() {
    if (consoleFd < 0) return;
    char buf[4096];
    for (;;) {
      ssize_t n = read(consoleFd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      DeliverConsole(buf, size_t(n), false);
    }
    DeliverConsole(buf, 0, true);
    close(consoleFd);
    consoleFd = -1;
  }
  ~ProcState() {
    if (consoleFd >= 0) {
      // Nobody waited: the console's output goes to standard output, so the program never
      // blocks on a full console.
      int fd = consoleFd;
      std::thread([fd] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
          if (n > 0 && write(1, buf, size_t(n)) < 0) break;
        close(fd);
      }).detach();
    }
    if (!Poll()) {
      // Closing a handle does not stop the program; someone still collects its status.
      pid_t p = pid;
      std::thread([p] {
        int st;
        while (waitpid(p, &st, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
  bool terminated = false;  // by TerminateProcess, whose code is the exit code
  DWORD terminateCode = 0;

  void Record(int status) {
    reaped = true;
    if (terminated)
      exitCode = terminateCode;
    else if (WIFEXITED(status))
      exitCode = DWORD(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      exitCode = DWORD(128 + WTERMSIG(status));
    else
      exitCode = 1;
  }
  // Whether the process has ended (collecting its status if it just did).
  bool Poll() {
    std::lock_guard<std::mutex> g(lock);
    if (reaped) return true;
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      Record(st);
      return true;
    }
    if (r < 0 && errno == ECHILD) {
      reaped = true;  // collected elsewhere: the code is unknown
      exitCode = 1;
      return true;
    }
    return false;
  }
  DWORD Wait(DWORD ms) {
    if (ms == INFINITE) {
      DrainConsole();
      siginfo_t info;
      while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      Poll();
      return WAIT_OBJECT_0;
    }
    ULONGLONG deadline = GetTickCount64() + ms;
    for (;;) {
      if (Poll()) return WAIT_OBJECT_0;
      ULONGLONG now = GetTickCount64();
      if (now >= deadline) return WAIT_TIMEOUT;
      ULONGLONG left = deadline - now;
      usleep(useconds_t((left < 5 ? left : 5) * 1000));
    }
  }
};

class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(std::shared_ptr<ProcState> s) : state(std::move(s)) {}
  DWORD Wait(DWORD ms) override { return state->Wait(ms); }
  std::shared_ptr<ProcState> state;
};

// The primary thread's handle: waiting on it waits for the process.
class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<ProcState> s) : state(std::move(s)) {}
  DWORD Wait(DWORD ms) override { return state->Wait(ms); }
  std::shared_ptr<ProcState> state;
};

bool IsWin32DrivePath(const std::string &a) {
  return a.size() >= 3 && (a[0] == 'C' || a[0] == 'c') && a[1] == ':' && (a[2] == '\\' || a[2] == '/');
}

// Finds the program: a name with a path is taken as it is; a bare name is searched like
// SearchPathA does, as given and then with ".exe".
bool ResolveProgram(const std::string &name, std::string &posix) {
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::string win;
  bool hasPath = name.find_first_of("\\/") != std::string::npos || (name.size() >= 2 && name[1] == ':');
  if (hasPath) {
    win = name;
  } else {
    char buf[4096];
    DWORD n = SearchPathA(nullptr, name.c_str(), ".exe", sizeof buf, buf, nullptr);
    if (n == 0 || n >= sizeof buf) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    win = buf;
  }
  if (!Win32ToPosixPath(win, posix)) return false;
  struct stat st;
  if (stat(posix.c_str(), &st) != 0) {
    std::string withExe = posix + ".exe";
    if (stat(withExe.c_str(), &st) == 0) {
      posix = withExe;
    } else {
      SetLastErrorFromErrno(errno, posix.c_str());
      return false;
    }
  }
  if (S_ISDIR(st.st_mode) || access(posix.c_str(), X_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

pid_t Spawn(const char *applicationName, const std::string &commandLine, const char *currentDirectory,
            const char *environment, const STARTUPINFOA *startup, int consoleFd = -1) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  std::string program;
  if (applicationName && *applicationName) {
    std::string app(applicationName);
    // A Win32 program name holds no quote, so the first word's rules cannot take one in. A
    // POSIX one may: the command line that begins with that name, bare or in quotation
    // marks, has it as its first word and the rest split as arguments.
    if (app.find('"') != std::string::npos) {
      std::string_view line(commandLine);
      const std::string quoted = '"' + app + '"';
      for (const std::string &form : {quoted, app}) {
        // The whole first word: the name followed by a blank or the end of the line.
        const bool whole = line.size() == form.size() || line[form.size()] == ' ' || line[form.size()] == '\t';
        if (line.substr(0, form.size()) != form || !whole) continue;
        args = SplitArguments(line.substr(form.size()));
        args.insert(args.begin(), app);
        break;
      }
    }
    if (!ResolveProgram(app.find_first_of("\\/:") == std::string::npos ? ".\\" + app : app, program)) return -1;
    if (args.empty()) args.push_back(app);
  } else {
    if (args.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    if (!ResolveProgram(args[0], program)) return -1;
  }
  for (std::string &a : args) a = PosixArgument(a);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t *)> guard(
      &actions, posix_spawn_file_actions_destroy);
  if (currentDirectory && *currentDirectory) {
    std::string dir;
    struct stat st;
    if (!Win32ToPosixPath(currentDirectory, dir) || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return -1;
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  }
  if (consoleFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, consoleFd, 1);
    posix_spawn_file_actions_adddup2(&actions, consoleFd, 2);
  }
  if (startup && (startup->dwFlags & STARTF_USESTDHANDLES)) {
    HANDLE std[3] = {startup->hStdInput, startup->hStdOutput, startup->hStdError};
    for (int fd = 0; fd < 3; ++fd) {
      if (auto *f = LookupHandleAs<kernel::FileObject>(std[fd])) posix_spawn_file_actions_adddup2(&actions, f->fd(), fd);
    }
  }

  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  std::vector<char *> envp;
  char **env = environ;
  if (environment) {
    for (const char *p = environment; *p; p += strlen(p) + 1) envStrings.emplace_back(p);
    for (std::string &e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }
  pid_t pid;
  int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
  if (err != 0) {
    SetLastErrorFromErrno(err, program.c_str());
    return -1;
  }
  return pid;
}

}  // namespace

namespace bsplatform {

std::vector<std::string> SplitArguments(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < s.size()) {
      char c = s[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == '\\') ++n, ++i;
        if (i < s.size() && s[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';  // "" inside quotes is a literal quote
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

std::vector<std::string> SplitCommandLine(std::string_view s) {
  size_t i = 0;
  // The program name: quoted up to the next quote, or up to white space; no escapes.
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i >= s.size()) return {};
  std::string first;
  if (s[i] == '"') {
    size_t end = s.find('"', i + 1);
    first = std::string(s.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
    i = end == std::string_view::npos ? s.size() : end + 1;
  } else {
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') first += s[i++];
  }
  std::vector<std::string> args{first};
  for (std::string &a : SplitArguments(s.substr(i))) args.push_back(std::move(a));
  return args;
}

std::string PosixArgument(const std::string &argument) {
  std::string posix;
  DWORD saved = GetLastError();
  if (IsWin32DrivePath(argument) && Win32ToPosixPath(argument, posix)) return posix;
  SetLastError(saved);
  return argument;
}

int SpawnProcess(const std::string &commandLine, const char *win32CurrentDirectory) {
  return Spawn(nullptr, commandLine, win32CurrentDirectory, nullptr, nullptr);
}

HANDLE ProcessHandleFromPid(int pid) {
  return InsertHandle(new ProcessObject(std::make_shared<ProcState>(pid_t(pid))));
}

}  // namespace bsplatform

WINBASEAPI BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                                      LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                      BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                      LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                                      LPPROCESS_INFORMATION lpProcessInformation) {
  (void)lpProcessAttributes;
  (void)lpThreadAttributes;
  (void)bInheritHandles;
  if ((lpApplicationName == nullptr && lpCommandLine == nullptr) || lpProcessInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwCreationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::string commandLine = lpCommandLine ? lpCommandLine : "";
  // A new console is a pipe whose output reaches the desk (the person, or a transcript),
  // unless the caller gave standard handles of its own.
  int console[2] = {-1, -1};
  bool newConsole = (dwCreationFlags & CREATE_NEW_CONSOLE) &&
                    !(lpStartupInfo && (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES));
  if (newConsole && pipe2(console, O_CLOEXEC) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  pid_t pid = Spawn(lpApplicationName, commandLine, lpCurrentDirectory, static_cast<const char *>(lpEnvironment),
                    lpStartupInfo, console[1]);
  if (console[1] >= 0) close(console[1]);
  if (pid < 0) {
    if (console[0] >= 0) close(console[0]);
    return FALSE;
  }
  auto state = std::make_shared<ProcState>(pid, console[0]);
  lpProcessInformation->hProcess = InsertHandle(new ProcessObject(state));
  lpProcessInformation->hThread = InsertHandle(new ThreadObject(state));
  lpProcessInformation->dwProcessId = DWORD(pid);
  lpProcessInformation->dwThreadId = DWORD(pid);
  return TRUE;
}

WINBASEAPI BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto *p = LookupHandleAs<ProcessObject>(hProcess);
  if (p == nullptr || lpExitCode == nullptr) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpExitCode = p->state->Poll() ? p->state->exitCode : DWORD(STILL_ACTIVE);
  return TRUE;
}

WINBASEAPI BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto *p = LookupHandleAs<ProcessObject>(hProcess);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(p->state->lock);
  if (p->state->reaped) {
    SetLastError(ERROR_ACCESS_DENIED);  // the process has already ended
    return FALSE;
  }
  p->state->terminated = true;
  p->state->terminateCode = uExitCode;
  if (kill(p->state->pid, SIGKILL) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
