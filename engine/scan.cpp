// Walking the source directory of an add, update or freshen (see scan.h).
#include "engine/scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/messages.h"
#include "engine/osfs.h"
#include "engine/pattern.h"
#ifdef _WIN32
#include "engine/winpath.h"
#endif

namespace dz {

namespace {

// Both spellings count as "everything", so "*.*" also takes names without a dot. Walk adds folder
// items only for these two patterns.
bool MatchesAll(const std::string &pattern) { return pattern == "*.*" || pattern == "*"; }

// FILETIME (100 ns since 1601) to Unix seconds.
int64_t UnixFromFileTime(const FILETIME &ft) {
  // Dividing before subtracting, while t is unsigned, rounds down to the earlier second even
  // before 1970: 116444736000000000 ticks give 0, and half a second less gives 11644473599 and so
  // -1.
  const uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(t / 10000000ull) - 11644473600ll;
}

// One entry of a folder: its record (cFileName as the callers' paths spell it) and its
// name as a member stores it (UTF-8).
struct Listed {
  WIN32_FIND_DATAA fd;
  std::string member;
};

// The entries of the folder pattern names ("." and ".." left out); false when it cannot be
// listed, with the system's error. On Windows the callers' paths are in the ANSI code page,
// whose listing would put a look-alike in place of a character the code page lacks (naming
// another file, or none): the wide listing is read instead, each name kept in its ANSI form
// when that converts back exactly, and in UTF-8 for its member. A name the ANSI code page
// cannot hold goes to `unnamable`, in UTF-8.
bool ListEntries(const std::string &pattern, std::vector<Listed> &out, std::vector<std::string> &unnamable) {
#ifdef _WIN32
  std::wstring wide;
  if (!AnsiToWide(pattern, wide)) return false;
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(wide.c_str(), &w);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool utf8Paths = GetACP() == CP_UTF8;
  do {
    const std::wstring name = w.cFileName;
    if (name == L"." || name == L"..") continue;
    Listed e{};
    BOOL lossy = FALSE;
    const DWORD flags = utf8Paths ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(CP_ACP, flags, name.c_str(), -1, e.fd.cFileName, sizeof e.fd.cFileName, nullptr,
                                      utf8Paths ? nullptr : &lossy);
    if (n <= 0 || lossy) {
      unnamable.push_back(WideToUtf8(name));
      continue;
    }
    e.fd.dwFileAttributes = w.dwFileAttributes;
    e.fd.ftCreationTime = w.ftCreationTime;
    e.fd.ftLastAccessTime = w.ftLastAccessTime;
    e.fd.ftLastWriteTime = w.ftLastWriteTime;
    e.fd.nFileSizeHigh = w.nFileSizeHigh;
    e.fd.nFileSizeLow = w.nFileSizeLow;
    e.member = WideToUtf8(name);
    out.push_back(std::move(e));
  } while (FindNextFileW(h, &w));
  FindClose(h);
  return true;
#else
  (void)unnamable;  // the platform gives every POSIX name a Win32 form
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    if (!std::strcmp(fd.cFileName, ".") || !std::strcmp(fd.cFileName, "..")) continue;
    out.push_back(Listed{fd, fd.cFileName});
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return true;
#endif
}

struct Walker {
  std::string pattern;
  bool recurse;
  DZMESSAGEPROC msg;
  std::vector<ScanItem> &out;
  int status = DZ_OK;

  void Skip(const std::string &path, const char *why) {
    ReportMessagef(msg, DZ_MSG_WARNING, "Skipped %s: %s", path.c_str(), why);
    status = DZ_WARN_SKIPPED;
  }

  // dir is a Win32 path, posixDir the same folder for reading Unix modes.
  // prefix: the member path so far; rawPrefix: the same in the callers' code page.
  bool Walk(const std::string &dir, const std::string &prefix, const std::string &rawPrefix, int depth) {
    const std::string sep = (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) ? "" : "\\";
    std::vector<Listed> entries;
    std::vector<std::string> unnamable;
    if (!ListEntries(dir + sep + "*", entries, unnamable)) return GetLastError() == ERROR_FILE_NOT_FOUND;
    for (const std::string &name : unnamable)
      Skip(dir + sep + name, "its name cannot be written in this system's code page for file names");
    for (const Listed &listed : entries) {
      const WIN32_FIND_DATAA &e = listed.fd;
      const std::string n = e.cFileName;
      const std::string path = dir + sep + n;
      const bool isDir = e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      if (isDir && (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        Skip(path, "links to directories are not followed");
        continue;
      }
      // The Unix mode (and the file's real type) follows links to files: a link to a file
      // is stored as the file's contents.
      const FileFacts st = StatFollowing(path);
      if (!st.exists) {
        Skip(path, st.error == ENOENT ? "the link's target does not exist" : std::strerror(st.error));
        continue;
      }
      if (isDir) {
        if (!recurse) continue;
        ScanItem it;
        it.name = prefix + listed.member + "/";
        const std::string raw = rawPrefix + n + "/";
        if (raw != it.name) it.rawName = raw;
        it.path = path;
        it.isDir = true;
        it.mtime = UnixFromFileTime(e.ftLastWriteTime);
        it.mode = st.mode;
        if (MatchesAll(pattern)) out.push_back(it);
        if (depth > 256) {
          Skip(path, "directories nested too deeply");
          continue;
        }
        if (!Walk(path, it.name, rawPrefix + n + "/", depth + 1)) Skip(path, "the directory cannot be read");
        continue;
      }
      if (!st.isRegular) {
        Skip(path, "not a regular file");
        continue;
      }
      if (!MatchesAll(pattern) && !WildcardMatch(pattern, n, false)) continue;  // both in the callers' code page
      ScanItem it;
      it.name = prefix + listed.member;
      if (rawPrefix + n != it.name) it.rawName = rawPrefix + n;
      it.path = path;
      it.size = st.size;
      it.mtime = UnixFromFileTime(e.ftLastWriteTime);
      it.mode = st.mode;
      it.device = st.device;
      it.inode = st.inode;
      out.push_back(std::move(it));
    }
    return true;
  }
};

}  // namespace

void SplitSourceSpec(const std::string &filespecIn, std::string *dir, std::string *pattern) {
  std::string filespec = filespecIn;
  while (!filespec.empty() && filespec.back() == ' ') filespec.pop_back();
  // Trailing spaces went first, so that a closing quote is the last character here.
  if (filespec.size() >= 2 && filespec.front() == '"' && filespec.back() == '"') filespec = filespec.substr(1, filespec.size() - 2);
  const size_t s = filespec.find_last_of("/\\");
  const std::string last = s == std::string::npos ? filespec : filespec.substr(s + 1);
  if (last.find_first_of("*?") != std::string::npos) {
    *pattern = last;
    *dir = s == std::string::npos ? std::string(".") : filespec.substr(0, s);
  } else {
    *pattern = "*.*";
    *dir = filespec;
  }
  // A root stays a root: \ and C:\ (a bare C: would mean the drive's current directory).
  while (dir->size() > 1 && (dir->back() == '/' || dir->back() == '\\') && (*dir)[dir->size() - 2] != ':')
    dir->pop_back();
  // "\*.txt" leaves an empty directory, which becomes "\"; "C:\*.txt" leaves "C:", which the next
  // line makes "C:\".
  if (dir->empty()) dir->assign(1, '\\');
  if (dir->back() == ':') dir->push_back('\\');
}

int ScanSource(const std::string &dir, const std::string &pattern, bool recurse,
               DZMESSAGEPROC msg, std::vector<ScanItem> &out) try {
  Walker w{pattern, recurse, msg, out};
  std::string native;
  if (!NativePath(dir, native)) return DZ_ERR_OPEN;
  const DWORD attr = GetFileAttributesA(dir.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return DZ_ERR_OPEN;
  if (!w.Walk(dir, "", "", 0)) return DZ_ERR_OPEN;
  return w.status;
} catch (const std::bad_alloc &) {
  return DZ_ERR_MEMORY;
}

}  // namespace dz
