// File access of the archive writer (see writer_io.h).
#include "engine/writer_io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {

namespace {

constexpr size_t kOutBuffer = 4u << 20;

std::atomic<long> g_ioCount{0};
long g_killAt = 0, g_failAt = 0;
unsigned g_threads = 0;

long EnvNumber(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::strtol(v, nullptr, 10) : 0;
}

// One write, flush or rename of the archive being written: where the test hooks act.
// Returns false when the operation is to fail as on a full disk.
bool IoPoint() {
  const long n = ++g_ioCount;
  if (g_killAt > 0 && n == g_killAt) ::kill(::getpid(), SIGKILL);
  return !(g_failAt > 0 && n == g_failAt);
}

DWORD ErrnoToWin32(int e) {
  switch (e) {
  case ENOENT: return ERROR_FILE_NOT_FOUND;
  case ENOTDIR: return ERROR_PATH_NOT_FOUND;
  case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
  case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
  case EEXIST: return ERROR_FILE_EXISTS;
  case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
  default: return ERROR_GEN_FAILURE;
  }
}

int Fd(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)) - 1; }
HANDLE FromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

std::string DirOf(const std::string &path) {
  const size_t s = path.find_last_of("/\\");
  return s == std::string::npos ? std::string(".") : (s == 0 ? std::string("/") : path.substr(0, s));
}
std::string NameOf(const std::string &path) {
  const size_t s = path.find_last_of("/\\");
  return s == std::string::npos ? path : path.substr(s + 1);
}

// Removes temporary files of writers of this archive that no longer run.
void CleanStaleTemps(const std::string &target) {
  const std::string dir = DirOf(target), prefix = TempPrefixFor(NameOf(target));
  DIR *d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent *de = ::readdir(d)) {
    const std::string n = de->d_name;
    if (n.size() <= prefix.size() + 4 || n.compare(0, prefix.size(), prefix) != 0 ||
        n.compare(n.size() - 4, 4, ".tmp") != 0)
      continue;
    const long pid = std::strtol(n.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0 || (pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      ::unlink((dir + "/" + n).c_str());
  }
  ::closedir(d);
}

}  // namespace

void IoHooksReset() {
  g_ioCount = 0;
  g_killAt = EnvNumber("BS_ENGINE_KILL_AT");
  g_failAt = EnvNumber("BS_ENGINE_FAIL_AT");
  g_threads = static_cast<unsigned>(EnvNumber("BS_ENGINE_THREADS"));
}

unsigned WorkerCount() {
  if (g_threads) return g_threads;
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

std::string TempPrefixFor(const std::string &targetName) { return targetName + ".~dz"; }

// ---- CReadFile ----

CReadFile::~CReadFile() { Close(); }

bool CReadFile::Open(const std::string &path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    m_error = ErrnoToWin32(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    m_error = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ErrnoToWin32(errno);
    ::close(fd);
    return false;
  }
  m_h = FromFd(fd);
  m_size = static_cast<uint64_t>(st.st_size);
  m_pos = 0;
  m_error = 0;
  return true;
}

void CReadFile::Close() {
  if (m_h != INVALID_HANDLE_VALUE) ::close(Fd(m_h));
  m_h = INVALID_HANDLE_VALUE;
}

bool CReadFile::ReadAt(uint64_t offset, void *buf, size_t n) {
  auto *p = static_cast<uint8_t *>(buf);
  while (n) {
    const ssize_t got = ::pread(Fd(m_h), p, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      m_error = ErrnoToWin32(errno);
      return false;
    }
    if (got == 0) {
      m_error = ERROR_HANDLE_EOF;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// ---- CArchiveOut ----

CArchiveOut::~CArchiveOut() {
  Discard();
  delete[] m_buf;
}

bool CArchiveOut::Create(const std::string &target) {
  m_target = target;
  CleanStaleTemps(target);
  const std::string dir = DirOf(target), base = TempPrefixFor(NameOf(target));
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%ld-%u.tmp", static_cast<long>(::getpid()), serial++);
    const std::string temp = dir + "/" + base + tail;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      m_h = FromFd(fd);
      m_temp = temp;
      break;
    }
    if (errno != EEXIST) {
      m_error = ErrnoToWin32(errno);
      return false;
    }
  }
  if (m_h == INVALID_HANDLE_VALUE) {
    m_error = ERROR_FILE_EXISTS;
    return false;
  }
  if (!m_buf) m_buf = new uint8_t[kOutBuffer];
  m_used = 0;
  m_offset = m_flushed = 0;
  m_committed = false;
  return true;
}

bool CArchiveOut::RawWrite(const void *p, size_t n) {
  if (!IoPoint()) {
    m_error = ERROR_DISK_FULL;
    return false;
  }
  const auto *b = static_cast<const uint8_t *>(p);
  while (n) {
    const ssize_t w = ::write(Fd(m_h), b, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      m_error = ErrnoToWin32(errno);
      return false;
    }
    b += w;
    n -= static_cast<size_t>(w);
    m_flushed += static_cast<uint64_t>(w);
  }
  return true;
}

bool CArchiveOut::FlushBuffer() {
  if (!m_used) return true;
  const size_t n = m_used;
  m_used = 0;
  return RawWrite(m_buf, n);
}

bool CArchiveOut::Write(const void *p, size_t n) {
  if (m_h == INVALID_HANDLE_VALUE) return false;
  const auto *b = static_cast<const uint8_t *>(p);
  m_offset += n;
  if (m_used + n <= kOutBuffer) {
    std::memcpy(m_buf + m_used, b, n);
    m_used += n;
    return true;
  }
  if (!FlushBuffer()) return false;
  if (n >= kOutBuffer) return RawWrite(b, n);
  std::memcpy(m_buf, b, n);
  m_used = n;
  return true;
}

bool CArchiveOut::Patch(uint64_t offset, const void *p, size_t n) {
  if (offset >= m_flushed) {  // still in the buffer
    std::memcpy(m_buf + (offset - m_flushed), p, n);
    return true;
  }
  if (!FlushBuffer() || !IoPoint()) {
    if (!m_error) m_error = ERROR_DISK_FULL;
    return false;
  }
  if (::pwrite(Fd(m_h), p, n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n)) {
    m_error = ErrnoToWin32(errno);
    return false;
  }
  return true;
}

bool CArchiveOut::Commit() {
  if (!FlushBuffer()) return false;
  // Keep the old archive's permission bits; a new archive gets the usual 0666 & ~umask.
  struct stat st {};
  mode_t mode;
  if (::stat(m_target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(Fd(m_h), mode);
  if (!IoPoint() || ::fsync(Fd(m_h)) != 0) {
    m_error = errno ? ErrnoToWin32(errno) : ERROR_DISK_FULL;
    return false;
  }
  ::close(Fd(m_h));
  m_h = INVALID_HANDLE_VALUE;
  if (!IoPoint() || ::rename(m_temp.c_str(), m_target.c_str()) != 0) {
    m_error = errno ? ErrnoToWin32(errno) : ERROR_DISK_FULL;
    return false;
  }
  m_committed = true;
  // Make the rename itself durable.
  const int dfd = ::open(DirOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void CArchiveOut::Discard() {
  if (m_h != INVALID_HANDLE_VALUE) {
    ::close(Fd(m_h));
    m_h = INVALID_HANDLE_VALUE;
  }
  if (!m_committed && !m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
  m_used = 0;
}

}  // namespace dz
