// Path mapping between Win32 and POSIX (drive C: is the POSIX root), the current
// directory kept as a Win32 path, and the path calls: GetFullPathNameA,
// Get/SetCurrentDirectoryA, GetTempPathA (the user's own folder), GetTempFileNameA,
// SearchPathA.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "internal.h"

namespace bsplatform {
namespace {

// Guards g_cwd and keeps it in step with chdir. It is not recursive, so code holding it must not
// call CurrentDirectory, nor FullWin32Path, which may do so.
std::mutex g_cwdLock;
std::string g_cwd;  // Win32 form; empty until first used

bool IsSep(char c) { return c == '\\' || c == '/'; }
bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string InitialCwd() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return PosixToWin32Path(buf.data());
    // Only a short buffer is worth another try, with 4096 growing to 8192 and so on. Any other
    // failure, such as a removed directory, falls back to the root.
    if (errno != ERANGE) return "C:\\";
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string CurrentDirectory() {
  std::lock_guard<std::mutex> lock(g_cwdLock);
  if (g_cwd.empty()) g_cwd = InitialCwd();
  return g_cwd;
}

// Works on the text alone and does not ask whether the path exists. It splits the path into a root
// and a rest, resolves the dots in the rest and joins the two. On failure out is left unchanged.
bool FullWin32Path(std::string_view in, std::string &out) {
  if (in.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string p(in);
  for (char &c : p)
    if (c == '/') c = '\\';
  // "\\?\C:\x" names C:\x; "\\?\UNC\server\share" names \\server\share.
  if (p.rfind("\\\\?\\", 0) == 0) {
    p.erase(0, 4);
    // After the erase, "UNC\srv\share" remains; substr(3) keeps "\srv\share", and the added
    // backslash makes it "\\srv\share".
    if (p.rfind("UNC\\", 0) == 0) p = "\\" + p.substr(3);
  }
  std::string root;
  std::string rest;
  if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
    // UNC (\\server\share\...) or device (\\.\x) path: the root is its first two parts.
    size_t a = p.find('\\', 2);
    // For \\srv\share\a\b, a is the backslash after srv and b the one after share, giving root
    // \\srv\share and rest \a\b. Without a second one the whole text is root, so ".." can never
    // climb above the share.
    size_t b = a == std::string::npos ? std::string::npos : p.find('\\', a + 1);
    root = p.substr(0, b);
    rest = b == std::string::npos ? std::string() : p.substr(b);
  } else if (p.size() >= 2 && IsDriveLetter(p[0]) && p[1] == ':') {
    root = p.substr(0, 2);
    rest = p.substr(2);
    if (rest.empty() || !IsSep(rest[0])) {
      // Drive-relative: against the current directory when it is on that drive.
      std::string cwd = CurrentDirectory();
      if ((cwd[0] | 0x20) == (p[0] | 0x20))
        rest = cwd.substr(2) + "\\" + rest;
      else
        rest = "\\" + rest;
    }
  } else if (IsSep(p[0])) {
    // A path with a leading backslash but no drive takes the drive of the current directory.
    std::string cwd = CurrentDirectory();
    root = cwd.substr(0, 2);
    rest = p;
  } else {
    std::string cwd = CurrentDirectory();
    root = cwd.substr(0, 2);
    rest = cwd.substr(2) + "\\" + p;
  }
  // Remembers a closing backslash, which splitting loses. A rest made only of backslashes does not
  // count, as the root gets its own below.
  bool trailing = !rest.empty() && rest.back() == '\\' && rest.find_first_not_of('\\') != std::string::npos;
  // These are views into rest, which must stay unchanged until out has been built.
  std::vector<std::string_view> parts;
  std::string_view r(rest);
  size_t i = 0;
  while (i < r.size()) {
    size_t j = r.find('\\', i);
    if (j == std::string_view::npos) j = r.size();
    std::string_view part = r.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  out = root;
  out += '\\';
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  if (trailing && !parts.empty()) out += '\\';
  return true;
}

bool Win32ToPosixPath(std::string_view win32, std::string &posix) {
  std::string full;
  if (!FullWin32Path(win32, full)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!(full.size() >= 3 && (full[0] == 'C' || full[0] == 'c') && full[1] == ':' && full[2] == '\\')) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  posix.clear();
  posix.reserve(full.size());
  for (size_t i = 2; i < full.size();) {
    if (full[i] == '\\') {
      posix += '/';
      ++i;
    } else {
      AppendPosixChar(full, i, posix);
    }
  }
  return true;
}

std::string PosixToWin32Name(std::string_view posixName) {
  std::string out;
  out.reserve(posixName.size());
  for (size_t i = 0; i < posixName.size(); ++i) {
    const std::string_view rest = posixName.substr(i, 3);
    if (posixName[i] == '\\') {
      out += kBackslashInName;
    } else if (rest == kBackslashInName || rest == kStandInEscape) {
      out += kStandInEscape;  // the character itself, told apart from a stand-in
      out += rest;
      i += 2;
    } else {
      out += posixName[i];
    }
  }
  return out;
}

std::string PosixToWin32Path(std::string_view posix) {
  std::string out = !posix.empty() && posix[0] == '/' ? "C:" : "";
  out += PosixToWin32Name(posix);
  for (char &c : out)
    if (c == '/') c = '\\';
  if (out == "C:") out = "C:\\";
  return out;
}

// The first variable that is set and not empty wins. BUNDLESCOPE_HOME is used exactly as given,
// the others get a subfolder appended. The result is a POSIX path, and the folder is not created
// here.
std::string StateFolder() {
  const char *home = getenv("BUNDLESCOPE_HOME");
  if (home && *home) return home;
  const char *xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/bundlescope";
  const char *h = getenv("HOME");
  return std::string(h && *h ? h : "/") + "/.config/bundlescope";
}

namespace kernel {

// Follows the Win32 length rule. "C:\tmp" has 6 characters: a size of 7 copies it and returns 6, a
// size of 6 writes nothing and returns 7. Callers can thus tell success by a result below the
// size, provided the buffer is not null.
DWORD CopyOut(const std::string &text, LPSTR buffer, DWORD size) {
  if (text.size() + 1 > size || buffer == nullptr) return DWORD(text.size() + 1);
  memcpy(buffer, text.c_str(), text.size() + 1);
  return DWORD(text.size());
}

// The result is a view into the argument, whose text must outlive it. A path ending in a separator
// gives an empty name.
std::string_view BaseName(std::string_view path) {
  size_t k = path.find_last_of("\\/");
  return k == std::string_view::npos ? path : path.substr(k + 1);
}

}  // namespace kernel
}  // namespace bsplatform

using namespace bsplatform;
using bsplatform::kernel::CopyOut;

WINBASEAPI DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR *lpFilePart) {
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string full;
  if (!FullWin32Path(lpFileName, full)) return 0;
  DWORD n = CopyOut(full, lpBuffer, nBufferLength);
  if (lpFilePart) {
    *lpFilePart = nullptr;
    // The pointer is set only if the text was really copied and names something after the last
    // backslash. For C:\tmp\a.txt, k is 6 and the file part starts at offset 7.
    if (n < nBufferLength && lpBuffer && full.back() != '\\') {
      size_t k = full.rfind('\\');
      *lpFilePart = lpBuffer + k + 1;
    }
  }
  return n;
}

WINBASEAPI DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return CopyOut(CurrentDirectory(), lpBuffer, nBufferLength);
}

WINBASEAPI BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (lpPathName == nullptr || *lpPathName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string full, posix;
  // The second call also refuses anything not on drive C:, so the stored directory can be relied
  // on to start with that drive.
  if (!FullWin32Path(lpPathName, full) || !Win32ToPosixPath(full, posix)) return FALSE;
  struct stat st;
  if (stat(posix.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, posix.c_str());
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // Taken only now, since FullWin32Path above may take the same lock for a relative path. It then
  // covers both chdir and g_cwd, so two threads cannot leave them different.
  std::lock_guard<std::mutex> lock(g_cwdLock);
  if (chdir(posix.c_str()) != 0) {
    SetLastErrorFromErrno(errno, posix.c_str());
    return FALSE;
  }
  // "C:\tmp\" is stored as "C:\tmp", but "C:\" is three characters long and keeps its backslash,
  // without which it would be drive-relative.
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  g_cwd = full;
  return TRUE;
}

namespace {

// Whether the folder is the user's own, usable by the user and closed to everyone else: a
// real folder (not a link), owned by this user, its mode made 0700 when it is anything else
// (looser, or tighter than the user can work in, as a strict umask leaves a new folder).
bool IsPrivateFolder(const std::string &posix) {
  struct stat st;
  if (lstat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 0777) == 0700 || chmod(posix.c_str(), 0700) == 0;
}

// Folders of a made-up name go when the process ends (they are empty by then, unless
// something of the process is left in them).
std::vector<std::string> *g_madeTemps = nullptr;
void RemoveMadeTemps() {
  for (const std::string &made : *g_madeTemps) rmdir(made.c_str());
}

// The user's own working folder below a shared one. Win32's temporary folder is the user's
// own, so what programs put there (members taken out of an archive, decrypted ones too) is
// nobody else's to read; $TMPDIR and /tmp are shared by every user of the machine. The
// folder "bundlescope-UID" is made with mode 0700; when someone else's folder or a link
// holds that name, a folder of a made-up name is made once for the process instead. When no
// folder can be made (the shared one is missing or closed), the shared one is given, and
// creating anything in it fails as it would.
std::string PrivateTempFolder(const std::string &shared) {
  static std::mutex lock;
  static std::string madeFor;  // the shared folder the last made-up folder is below
  std::lock_guard<std::mutex> guard(lock);
  std::string base = shared;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string own = base + (base == "/" ? "" : "/") + "bundlescope-" + std::to_string(geteuid());
  if ((mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateFolder(own)) return own;
  if (g_madeTemps && madeFor == base && IsPrivateFolder(g_madeTemps->back())) return g_madeTemps->back();
  std::string pattern = own + "-XXXXXX";
  if (!mkdtemp(pattern.data()) || chmod(pattern.c_str(), 0700) != 0) return shared;
  if (!g_madeTemps) {
    g_madeTemps = new std::vector<std::string>;  // kept past the destructors: atexit reads it
    atexit(RemoveMadeTemps);
  }
  g_madeTemps->push_back(pattern);
  madeFor = base;
  return pattern;
}

}  // namespace

WINBASEAPI DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  const char *tmp = getenv("TMPDIR");
  std::string posix = PrivateTempFolder((tmp && *tmp) ? tmp : "/tmp");
  std::string full;
  if (!FullWin32Path(PosixToWin32Path(posix), full)) return 0;
  if (full.back() != '\\') full += '\\';
  return CopyOut(full, lpBuffer, nBufferLength);
}

WINBASEAPI UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (lpPathName == nullptr || lpTempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string dir(lpPathName);
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
  std::string prefix(lpPrefixString ? lpPrefixString : "");
  if (prefix.size() > 3) prefix.resize(3);
  auto nameFor = [&](UINT u) {
    char hex[16];
    snprintf(hex, sizeof hex, "%X", u & 0xFFFF);
    return dir + prefix + hex + ".TMP";
  };
  // With a number given, the name is only composed: no file is created and none is looked for.
  if (uUnique != 0) {
    std::string name = nameFor(uUnique);
    // The caller passes no buffer size, so the buffer must hold MAX_PATH characters; this limit
    // leaves room for the terminator.
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    strcpy(lpTempFileName, name.c_str());
    return uUnique & 0xFFFF;
  }
  // Mixing time and process id makes processes likely to start at different numbers, which saves
  // collisions but is not what guarantees uniqueness.
  UINT start = (GetTickCount() ^ UINT(getpid())) & 0xFFFF;
  for (UINT k = 0; k < 0x10000; ++k) {
    // Zero is replaced by 1 because returning 0 means failure. From a start of 0xFFFF the tries
    // run FFFF, 1, 1, 2 and so on.
    UINT u = ((start + k) & 0xFFFF) ? ((start + k) & 0xFFFF) : 1;
    std::string name = nameFor(u);
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    std::string posix;
    if (!Win32ToPosixPath(name, posix)) return 0;
    // O_EXCL makes creation and the existence test one step, so two callers cannot get the same
    // name. The empty file is left in place to reserve it.
    int fd = open(posix.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      strcpy(lpTempFileName, name.c_str());
      return u;
    }
    // Only a taken name leads to another try; a missing folder or denied access would fail the
    // same way for every number.
    if (errno != EEXIST) {
      SetLastErrorFromErrno(errno, posix.c_str());
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

namespace {
// Whether a Win32 path names an existing file that is not a directory.
bool IsFile(const std::string &win32) {
  std::string posix;
  // A candidate that cannot be mapped sets the last error; restoring it keeps such misses during a
  // search from showing.
  DWORD saved = GetLastError();
  bool ok = Win32ToPosixPath(win32, posix);
  SetLastError(saved);
  struct stat st;
  return ok && stat(posix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool HasExtension(std::string_view name) {
  // Looks at the last component only, so "a.b\tool" has no extension.
  std::string_view base = kernel::BaseName(name);
  return base.find('.') != std::string_view::npos;
}

// The folders searched for a name without a path. The current directory comes after
// the program's own folder and PATH, the safe search order, so that a file dropped in
// the working directory cannot stand in for a program of the same name.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> dirs;
  char exe[4096];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = 0;
    std::string d = PosixToWin32Path(exe);
    dirs.push_back(d.substr(0, d.rfind('\\')));
  }
  const char *path = getenv("PATH");
  if (path) {
    std::string_view pv(path);
    size_t i = 0;
    // The <= lets the entry after the last colon be handled; i then becomes size + 1 and ends the
    // loop.
    while (i <= pv.size()) {
      size_t j = pv.find(':', i);
      if (j == std::string_view::npos) j = pv.size();
      std::string_view d = pv.substr(i, j - i);
      // Empty and relative entries are dropped, so they cannot bring the current directory in
      // ahead of its place at the end: "/bin::.:/usr/bin" adds two folders.
      if (!d.empty() && d[0] == '/') dirs.push_back(PosixToWin32Path(d));
      i = j + 1;
    }
  }
  dirs.push_back(CurrentDirectory());
  return dirs;
}
}  // namespace

WINBASEAPI DWORD WINAPI SearchPathA(LPCSTR lpPath, LPCSTR lpFileName, LPCSTR lpExtension, DWORD nBufferLength,
                                    LPSTR lpBuffer, LPSTR *lpFilePart) {
  if (lpFileName == nullptr || *lpFileName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name(lpFileName);
  std::vector<std::string> candidates;
  // The extension is appended as it stands, so it must bring its own dot, and a name that already
  // contains one is left alone.
  bool tryExt = lpExtension && *lpExtension && !HasExtension(name);
  // Both forms are queued for one folder before the next folder is considered, so an earlier
  // folder wins even if only the extended name exists there.
  auto add = [&](const std::string &base) {
    candidates.push_back(base);
    if (tryExt) candidates.push_back(base + lpExtension);
  };
  bool hasPath = name.find_first_of("\\/") != std::string::npos || (name.size() >= 2 && name[1] == ':');
  if (hasPath) {
    add(name);
  } else if (lpPath) {
    // A given path list replaces the standard folders entirely. Its entries may be relative; they
    // are resolved against the current directory when tested.
    std::string_view pv(lpPath);
    size_t i = 0;
    while (i <= pv.size()) {
      size_t j = pv.find(';', i);
      if (j == std::string_view::npos) j = pv.size();
      std::string d(pv.substr(i, j - i));
      if (!d.empty()) add(d + (d.back() == '\\' || d.back() == '/' ? "" : "\\") + name);
      i = j + 1;
    }
  } else {
    for (const std::string &d : SearchFolders()) add(d + (d.back() == '\\' ? "" : "\\") + name);
  }
  for (const std::string &c : candidates) {
    if (!IsFile(c)) continue;
    std::string full;
    if (!FullWin32Path(c, full)) continue;
    DWORD n = CopyOut(full, lpBuffer, nBufferLength);
    if (lpFilePart) *lpFilePart = (n < nBufferLength && lpBuffer) ? lpBuffer + full.rfind('\\') + 1 : nullptr;
    // The first file found ends the search even if the buffer is too small; n is then the size
    // needed, and the file part is null.
    return n;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}
