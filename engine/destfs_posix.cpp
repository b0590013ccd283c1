// The file-system calls of extraction (see destfs.h), over POSIX.
//
// openat with O_NOFOLLOW is what keeps every write below the destination; where Linux has
// openat2, a member's folder levels are opened in one call that refuses every link and any
// step out of the destination, the same rule the level-by-level walk keeps.
#include "engine/destfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define BS_HAVE_OPENAT2 1
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/dzcodes.h"
#include "bsplatform/convert.h"

namespace dz {

void CFd::Reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

std::string ErrnoText(int err) { return std::strerror(err); }

std::string LevelNameProblem(const std::string &) { return std::string(); }

void NativeLevelName(std::string &level) {
  if (level.find("\xEF\x81") == std::string::npos) return;  // neither stand-in nor escape
  std::string posix;
  for (size_t i = 0; i < level.size();) bsplatform::AppendPosixChar(level, i, posix);
  level = std::move(posix);
}

CFd OpenDestination(const std::string &path, std::string &why) {
  // Most calls find it made: opened first, made level by level only when it is missing.
  CFd dest(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dest.Ok()) return dest;
  if (errno == ENOTDIR) {
    why = "the destination " + path + " is not a folder";
    return CFd();
  }
  std::string cur;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    cur = "/";
    i = 1;
  }
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) {
      if (!cur.empty() && cur.back() != '/') cur += '/';
      cur.append(path, i, j - i);
      if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) {
        why = "cannot create the destination " + cur + ": " + ErrnoText(errno);
        return CFd();
      }
    }
    i = j + 1;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "the destination " + path + " is not a folder";
    return CFd();
  }
  dest = CFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dest.Ok()) why = "cannot open the destination " + path + ": " + ErrnoText(errno);
  return dest;
}

namespace {

// Opens levels[0..count) below base in one call where the system offers it: the kernel
// resolves the path refusing every link on the way and any step out of base. Anything else
// than success (a level missing, a link, a kernel without the call) leaves it to the
// level-by-level walk, which makes what is missing and says what is wrong.
CFd OpenBeneath(FsHandle base, const std::vector<std::string> &levels, size_t count) {
#if defined(BS_HAVE_OPENAT2) && defined(SYS_openat2)
  static std::atomic<bool> unavailable{false};
  if (count == 0 || unavailable.load(std::memory_order_relaxed)) return CFd();
  std::string path;
  for (size_t i = 0; i < count; i++) {
    if (i) path += '/';
    path += levels[i];
  }
  struct open_how how {};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
  if (fd >= 0) return CFd(int(fd));
  if (errno == ENOSYS || errno == EPERM) unavailable = true;
  return CFd();
#else
  (void)base;
  (void)levels;
  (void)count;
  return CFd();
#endif
}

}  // namespace

CFd OpenLevels(FsHandle base, const std::vector<std::string> &levels, size_t count, bool create, int &code,
               std::string &why, size_t *made) {
  if (made) *made = 0;
  if (CFd beneath = OpenBeneath(base, levels, count); beneath.Ok()) {
    code = DZ_OK;
    return beneath;
  }
  CFd cur(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!cur.Ok()) {
    code = DZ_ERR_CREATE;
    why = ErrnoText(errno);
    return CFd();
  }
  for (size_t i = 0; i < count; i++) {
    const std::string &lvl = levels[i];
    if (create) {
      if (::mkdirat(cur.Get(), lvl.c_str(), 0777) == 0) {
        if (made) ++*made;
      } else if (errno != EEXIST) {
        code = DZ_ERR_CREATE;
        why = "cannot create the folder \"" + lvl + "\": " + ErrnoText(errno);
        return CFd();
      }
    }
    const int fd = ::openat(cur.Get(), lvl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      struct stat st;
      if (::fstatat(cur.Get(), lvl.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        code = DZ_ERR_UNSAFE_NAME;
        why = "\"" + lvl + "\" in the destination is a link; it is not followed";
      } else if (err == ENOENT && !create) {
        code = DZ_OK;
        why.clear();
      } else {
        code = DZ_ERR_CREATE;
        why = "cannot open the folder \"" + lvl + "\": " + ErrnoText(err);
      }
      return CFd();
    }
    cur = CFd(fd);
  }
  code = DZ_OK;
  return cur;
}

bool RemoveEmptyFolder(FsHandle parent, const std::string &name) {
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

int CreationMask() {
  // umask() would change the mask, for a moment, for every thread: read it instead.
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int found = -1;
  while (std::fgets(line, sizeof line, f)) {
    unsigned v;
    if (std::sscanf(line, "Umask: %o", &v) == 1) {
      found = int(v & 0777);
      break;
    }
  }
  std::fclose(f);
  return found;
}

ExistingEntry LookAt(FsHandle parent, const std::string &name) {
  ExistingEntry e;
  struct stat st;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
  e.exists = true;
  e.isFolder = S_ISDIR(st.st_mode);
  e.mtime = int64_t(st.st_mtime);
  return e;
}

namespace {
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
}

CFd CreateNewFile(FsHandle parent, const std::string &name, mode_t mode) {
  return CFd(::openat(parent, name.c_str(), kCreateFlags, mode));
}

CFd CreateTempFile(FsHandle parent, const std::string &name, mode_t mode, std::string *tmp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; attempt++) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".dz%x.%x.tmp", unsigned(::getpid()), counter.fetch_add(1));
    *tmp = "." + name.substr(0, 200) + suffix;
    CFd fd(::openat(parent, tmp->c_str(), kCreateFlags, mode));
    if (fd.Ok() || errno != EEXIST) return fd;
  }
  return CFd();
}

namespace {
// A finished file's permissions (when fixMode) and times.
void SetModeAndTimes(int fd, bool fixMode, mode_t mode, int64_t mtime) {
  if (fixMode) (void)::fchmod(fd, mode);
  struct timespec times[2];
  times[0].tv_sec = time_t(mtime);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  (void)::futimens(fd, times);
}
}  // namespace

bool FinishFile(CFd &file, bool fixMode, mode_t mode, int64_t mtime) {
  SetModeAndTimes(file.Get(), fixMode, mode, mtime);
  return ::close(file.Release()) == 0;
}

CFd CreateUnnamedFile(FsHandle parent, mode_t mode) {
  // The name is given through /proc (linking the descriptor itself needs a privilege).
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (!procFds) return CFd();
  return CFd(::openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
}

bool FinishUnnamedFile(CFd &file, bool fixMode, mode_t mode, int64_t mtime, FsHandle parent, const std::string &name) {
  SetModeAndTimes(file.Get(), fixMode, mode, mtime);
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.Get());
  if (::linkat(AT_FDCWD, self, parent, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  if (::close(file.Release()) == 0) return true;
  const int err = errno;  // the data did not all reach the file: it has no name either
  ::unlinkat(parent, name.c_str(), 0);
  errno = err;
  return false;
}

bool RenameInFolder(FsHandle parent, const std::string &from, const std::string &to) {
  return ::renameat(parent, from.c_str(), parent, to.c_str()) == 0;
}

void RemoveFile(FsHandle parent, const std::string &name) { ::unlinkat(parent, name.c_str(), 0); }

void FinishFolder(FsHandle folder, int64_t mtime, mode_t mode) {
  struct timespec times[2];
  times[0].tv_sec = time_t(mtime);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  (void)::futimens(folder, times);
  if (mode) (void)::fchmod(folder, mode | 0700);
}

bool CFdSink::Write(const uint8_t *data, size_t len) {
  while (len) {
    const ssize_t n = ::write(m_fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_err = errno;
      return false;
    }
    data += n;
    len -= size_t(n);
  }
  return true;
}

}  // namespace dz
