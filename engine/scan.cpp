// Walking the source directory of an add, update or freshen (see scan.h).
#include "engine/scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/messages.h"
#include "engine/osfs.h"
#include "engine/pattern.h"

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

// State of one scan, shared by all levels of the recursion: items are appended to the caller's
// vector, and status, once it is DZ_WARN_SKIPPED, stays so while the walk goes on.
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
  bool Walk(const std::string &dir, const std::string &prefix, int depth) {
    // False means only that the listing could not be started. The caller decides what that costs:
    // ScanSource fails the scan, while a nested call turns it into a skipped folder.
    WIN32_FIND_DATAA fd;
    const std::string sep = (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) ? "" : "\\";
    HANDLE h = FindFirstFileA((dir + sep + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // The whole folder is read and its find handle closed before any descent, so a deep tree does
    // not hold one open handle per level.
    std::vector<WIN32_FIND_DATAA> entries;
    do {
      if (!std::strcmp(fd.cFileName, ".") || !std::strcmp(fd.cFileName, "..")) continue;
      entries.push_back(fd);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    for (const WIN32_FIND_DATAA &e : entries) {
      const std::string n = e.cFileName;
      const std::string path = dir + sep + n;
      const bool isDir = e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      // Tested before StatFollowing, which would look through the link. Following a link to a
      // parent folder would walk the same tree again and again.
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
        it.name = prefix + n + "/";
        it.path = path;
        it.isDir = true;
        it.mtime = UnixFromFileTime(e.ftLastWriteTime);
        it.mode = st.mode;
        // With a pattern such as "*.txt" the folder is still entered but gets no item of its own.
        // The item is copied, not moved, because its name becomes the prefix below.
        if (MatchesAll(pattern)) out.push_back(it);
        // The source folder is depth 0. A folder found at depth 257 keeps its item, but its
        // contents are left out with a warning.
        if (depth > 256) {
          Skip(path, "directories nested too deeply");
          continue;
        }
        if (!Walk(path, it.name, depth + 1)) Skip(path, "the directory cannot be read");
        continue;
      }
      if (!st.isRegular) {
        Skip(path, "not a regular file");
        continue;
      }
      if (!MatchesAll(pattern) && !WildcardMatch(pattern, n, false)) continue;
      ScanItem it;
      it.name = prefix + n;
      it.path = path;
      // Size, mode and identity describe a link's target, the time comes from the directory entry.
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
  // A path naming a plain file ends here, since SplitSourceSpec takes a specification without
  // wildcards as a directory.
  const DWORD attr = GetFileAttributesA(dir.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return DZ_ERR_OPEN;
  if (!w.Walk(dir, "", 0)) return DZ_ERR_OPEN;
  return w.status;
} catch (const std::bad_alloc &) {
  return DZ_ERR_MEMORY;
}

}  // namespace dz
