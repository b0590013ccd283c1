// The engine's operating-system seam (osfs.h) over POSIX and this platform's path mapping.
#include "engine/osfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bsplatform/convert.h"
#include "bsplatform/kernel.h"

namespace dz {

bool NativePath(const std::string &win32, std::string &native) { return bsplatform::Win32ToPosixPath(win32, native); }

FileFacts StatFollowing(const std::string &win32Path) {
  FileFacts f;
  std::string posix;
  if (!NativePath(win32Path, posix)) {
    f.error = ENOENT;
    return f;
  }
  struct stat st {};
  if (::stat(posix.c_str(), &st) != 0) {
    f.error = errno;
    return f;
  }
  f.exists = true;
  f.isRegular = S_ISREG(st.st_mode);
  f.isFolder = S_ISDIR(st.st_mode);
  f.size = uint64_t(st.st_size);
  f.mode = uint32_t(st.st_mode);
  f.device = uint64_t(st.st_dev);
  f.inode = uint64_t(st.st_ino);
  return f;
}

bool IdentityOf(const std::string &win32Path, FileIdentity &id) {
  std::string posix;
  struct stat st {};
  if (!NativePath(win32Path, posix) || ::stat(posix.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.size = uint64_t(st.st_size);
  id.writeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  // 100-ns steps since 1601, as the platform's file times count.
  const int64_t ticks = int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 + 116444736000000000LL;
  id.writeTime = ticks < 0 ? 0 : uint64_t(ticks);
  return true;
}

std::string FollowLinks(const std::string &win32) {
  std::string path;
  if (!bsplatform::Win32ToPosixPath(win32, path)) return win32;
  bool followed = false;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) break;
    std::string next(buf, static_cast<size_t>(n));
    if (next[0] != '/') {
      const size_t slash = path.find_last_of('/');
      next = path.substr(0, slash + 1) + next;
    }
    path = next;
    followed = true;
  }
  return followed ? bsplatform::PosixToWin32Path(path) : win32;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

bool ProcessIsGone(unsigned long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

void KillThisProcess() {
  ::kill(::getpid(), SIGKILL);
  _exit(137);
}

// A second descriptor of the same file: Linux's sync_file_range starts write-back without
// waiting for it, which Win32 has no call for.
void CWriteBack::Open(const std::string &win32Path) {
  Close();
  std::string posix;
  if (NativePath(win32Path, posix)) m_fd = ::open(posix.c_str(), O_RDONLY | O_CLOEXEC);
}

void CWriteBack::Start(uint64_t offset, uint64_t length) {
  if (m_fd >= 0) ::sync_file_range(m_fd, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
}

void CWriteBack::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

CCommitLock::CCommitLock(const std::string &win32Folder) {
  std::string posix;
  if (!NativePath(win32Folder, posix)) return;
  m_fd = ::open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) return;
  // Another writer holds it for a moment; five seconds is long past any of those.
  for (int waited = 0; ::flock(m_fd, LOCK_EX | LOCK_NB) != 0; waited += 5) {
    if (errno == EWOULDBLOCK && waited < 5000) {
      ::usleep(5000);
      continue;
    }
    m_busy = errno == EWOULDBLOCK;
    ::close(m_fd);  // no lock to be had here (ENOLCK, a file system without them), or held
    m_fd = -1;
    return;
  }
}

CCommitLock::~CCommitLock() {
  if (m_fd >= 0) ::close(m_fd);  // closing the last descriptor lets the lock go
}

void NoteUnfinished(const std::string &win32Path, bool unfinished) {
  std::string posix;
  if (!NativePath(win32Path, posix)) return;
  if (unfinished)
    bsplatform::NoteUnfinishedFile(posix);
  else
    bsplatform::ForgetUnfinishedFile(posix);
}

void CopyPermissions(const std::string &fromWin32, const std::string &toWin32) {
  std::string from, to;
  if (!NativePath(fromWin32, from) || !NativePath(toWin32, to)) return;
  struct stat st {};
  mode_t mode;
  if (::stat(from.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // A new archive: 0666 less the creation mask, read back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::chmod(to.c_str(), mode);
}

void PreferLargePages(void *buffer, size_t length) {
  // Only whole large pages inside the buffer can be backed so; smaller buffers gain nothing.
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + length) & ~(kLarge - 1);
  if (end > start) (void)::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

size_t FreeFileDescriptors() {
  struct rlimit lim;
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  DIR *d = ::opendir("/proc/self/fd");
  if (!d) return SIZE_MAX;
  size_t open = 0;
  while (const struct dirent *e = ::readdir(d))
    if (e->d_name[0] != '.') open++;
  ::closedir(d);
  open = open > 0 ? open - 1 : 0;  // the listing's own
  return lim.rlim_cur > open ? size_t(lim.rlim_cur - open) : 0;
}

bool RandomBytes(void *buffer, size_t length) {
  auto *p = static_cast<unsigned char *>(buffer);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = getrandom(p + got, length - got, 0);
    if (n > 0) {
      got += size_t(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool LocalTime(time_t t, struct tm *out) { return localtime_r(&t, out) != nullptr; }

}  // namespace dz
