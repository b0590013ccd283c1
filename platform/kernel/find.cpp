// FindFirstFileA / FindNextFileA / FindClose: the entries of one folder that match a
// Win32 wildcard pattern, read when the search starts and handed out in name order.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal.h"

using namespace bsplatform;

namespace {
class FindObject : public KernelObject {
 public:
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

// The record of the entry at path (relative to the folder open as dirFd, or AT_FDCWD), named
// name. Entries are examined relative to their folder, so a path longer than the system
// takes does not hide one. An entry that cannot be examined (in a folder that may be listed
// but not searched) is still reported, as what readdir says it is, with no size or times:
// whoever opens it then meets the real error, where leaving it out would lose it without a
// word. Only an entry that is gone meanwhile is left out.
bool FillEntry(int dirFd, const char *path, const std::string &name, unsigned char type, WIN32_FIND_DATAA &fd) {
  // Names that do not fit the record cannot be reported faithfully; they are left out.
  if (name.size() >= MAX_PATH) return false;
  memset(&fd, 0, sizeof fd);
  memcpy(fd.cFileName, name.data(), name.size());
  fd.cFileName[name.size()] = 0;
  // One call gives the entry and its birth time; a link is then looked through, to the
  // entry it names (whose birth time it reports), or kept as itself when that is gone.
  struct statx sx;
  if (statx(dirFd, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    if (errno == ENOENT) return false;
    struct stat st {};
    st.st_mode = type == DT_DIR ? S_IFDIR | 0755 : S_IFREG | 0644;
    fd.dwFileAttributes = kernel::AttributesFromStat(st, name, type == DT_LNK);
    return true;
  }
  const bool link = S_ISLNK(sx.stx_mode);
  bool birth = (sx.stx_mask & STATX_BTIME) != 0;
  if (link) {
    struct statx target;
    if (statx(dirFd, path, 0, STATX_BASIC_STATS | STATX_BTIME, &target) == 0) {
      sx = target;
      birth = (sx.stx_mask & STATX_BTIME) != 0;
    } else {
      birth = false;
    }
  }
  auto ts = [](const struct statx_timestamp &t) {
    struct timespec s;
    s.tv_sec = t.tv_sec;
    s.tv_nsec = t.tv_nsec;
    return s;
  };
  struct stat st {};
  st.st_mode = sx.stx_mode;
  st.st_size = (off_t)sx.stx_size;
  st.st_mtim = ts(sx.stx_mtime);
  st.st_atim = ts(sx.stx_atime);
  fd.dwFileAttributes = kernel::AttributesFromStat(st, name, link);
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : ULONGLONG(st.st_size);
  fd.nFileSizeHigh = DWORD(size >> 32);
  fd.nFileSizeLow = DWORD(size);
  fd.ftLastWriteTime = kernel::TimespecToFileTime(st.st_mtim);
  fd.ftLastAccessTime = kernel::TimespecToFileTime(st.st_atim);
  // The birth time where the file system keeps one, else the last write (as GetFileTime).
  fd.ftCreationTime = birth ? kernel::TimespecToFileTime(ts(sx.stx_btime)) : fd.ftLastWriteTime;
  return true;
}
}  // namespace

WINBASEAPI HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string full;
  if (*lpFileName == 0 || !FullWin32Path(lpFileName, full)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  size_t sep = full.rfind('\\');
  std::string pattern = full.substr(sep + 1);
  std::string folder = full.substr(0, sep + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string posixFolder;
  if (!Win32ToPosixPath(folder, posixFolder)) return INVALID_HANDLE_VALUE;
  if (posixFolder.back() != '/') posixFolder += '/';
  bool isRoot = posixFolder == "/";

  auto *find = new FindObject;
  if (pattern.find_first_of("*?") == std::string::npos) {
    // No wildcard: the one entry of that name.
    WIN32_FIND_DATAA fd;
    std::string posix;
    Win32ToPosixPath(folder + pattern, posix);
    struct stat st;
    if (lstat(posix.c_str(), &st) != 0) {
      SetLastErrorFromErrno(errno, posix.c_str());
      delete find;
      return INVALID_HANDLE_VALUE;
    }
    if (FillEntry(AT_FDCWD, posix.c_str(), pattern, S_ISDIR(st.st_mode) ? DT_DIR : DT_REG, fd))
      find->entries.push_back(fd);
  } else {
    DIR *dir = opendir(posixFolder.c_str());
    if (dir == nullptr) {
      int e = errno;
      SetLastError(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(e));
      delete find;
      return INVALID_HANDLE_VALUE;
    }
    struct Listed {
      std::string folded, name, win32;  // win32: the name as Win32 callers get it
      unsigned char type;
      bool operator<(const Listed &o) const { return folded != o.folded ? folded < o.folded : name < o.name; }
    };
    std::vector<Listed> names;
    while (struct dirent *de = readdir(dir)) {
      std::string_view name(de->d_name);
      if (isRoot && (name == "." || name == "..")) continue;
      std::string win32 = PosixToWin32Name(name);
      if (!MatchWildcard(pattern, win32)) continue;
      names.push_back(Listed{FoldCase(name), std::string(name), std::move(win32), de->d_type});
    }
    std::sort(names.begin(), names.end());
    for (const Listed &n : names) {
      WIN32_FIND_DATAA fd;
      if (FillEntry(dirfd(dir), n.name.c_str(), n.win32, n.type, fd)) find->entries.push_back(fd);
    }
    closedir(dir);
  }
  if (find->entries.empty()) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = find->entries[0];
  find->next = 1;
  return InsertHandle(find);
}

WINBASEAPI BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto *find = LookupHandleAs<FindObject>(hFindFile);
  if (find == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

WINBASEAPI BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (LookupHandleAs<FindObject>(hFindFile) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(hFindFile);
}
