// File access of the archive writer (see writer_io.h).
//
// Through the Win32 file API. What Win32 has no call for (keeping the old archive's
// permission bits, asking whether the writer that left a temporary file still runs, early
// write-back) goes through the engine's operating-system seam (osfs.h).
#include "engine/writer_io.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/osfs.h"

namespace dz {

namespace {

constexpr size_t kOutBuffer = 2u << 20;
// Write-back of what is written starts every this many bytes, so that the flush before the
// rename has little left to wait for.
constexpr uint64_t kWritebackStep = 8u << 20;
constexpr DWORD kMaxIo = 1u << 30;  // largest single ReadFile / WriteFile

std::atomic<long> g_ioCount{0};
long g_killAt = 0, g_failAt = 0;

long EnvNumber(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::strtol(v, nullptr, 10) : 0;
}

// One write, flush or rename of the archive being written: where the test hooks act.
// Returns false when the operation is to fail as on a full disk.
bool IoPoint() {
  const long n = ++g_ioCount;
  if (g_killAt > 0 && n == g_killAt) KillThisProcess();
  if (g_failAt > 0 && n == g_failAt) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  return true;
}

std::string DirOf(const std::string &path) {
  const size_t s = path.find_last_of("/\\");
  if (s == std::string::npos) return ".";
  return path.substr(0, s + 1 == 1 || (s == 2 && path[1] == ':') ? s + 1 : s);
}
std::string NameOf(const std::string &path) {
  const size_t s = path.find_last_of("/\\");
  return s == std::string::npos ? path : path.substr(s + 1);
}
std::string Join(const std::string &dir, const std::string &name) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + name;
  return dir + "\\" + name;
}

// Removes a temporary file of ours, which may carry the archive's read-only bit by now (it
// takes the old archive's permissions just before the rename that then failed).
void RemoveTemp(const std::string &path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

// Removes temporary files of writers of this archive that no longer run (a writer that
// was killed): "<name>.~dz<pid>-<n>.tmp" whose process is gone.
void CleanStaleTemps(const std::string &target) {
  const std::string dir = DirOf(target), prefix = TempPrefixFor(NameOf(target));
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(Join(dir, prefix + "*.tmp").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string n = fd.cFileName;
    if (!IsWriterTempName(n, prefix)) continue;  // a file of the user's that only looks alike
    const long pid = std::strtol(n.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && static_cast<unsigned long>(pid) != CurrentProcessId() && ProcessIsGone(static_cast<unsigned long>(pid)))
      RemoveTemp(Join(dir, n));
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

bool Seek(HANDLE h, uint64_t offset) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(h, li, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

void IoHooksReset() {
  g_ioCount = 0;
  g_killAt = EnvNumber("BS_ENGINE_KILL_AT");
  g_failAt = EnvNumber("BS_ENGINE_FAIL_AT");
}

std::string TempPrefixFor(const std::string &targetName) { return targetName + ".~dz"; }

bool IsWriterTempName(const std::string &name, const std::string &prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t i = prefix.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return i > from;
  };
  if (!digits() || i >= name.size() || name[i++] != '-' || !digits()) return false;
  return name.compare(i, std::string::npos, ".tmp") == 0;
}

// ---- CReadFile ----

CReadFile::~CReadFile() { Close(); }

bool CReadFile::Open(const std::string &path) {
  Close();
  m_h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_h == INVALID_HANDLE_VALUE) {
    m_error = GetLastError();
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_h, &size)) {
    m_error = GetLastError();
    Close();
    return false;
  }
  m_size = static_cast<uint64_t>(size.QuadPart);
  m_pos = 0;
  m_error = 0;
  return true;
}

void CReadFile::Close() {
  if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
  m_h = INVALID_HANDLE_VALUE;
}

bool CReadFile::ReadAt(uint64_t offset, void *buf, size_t n) {
  if (m_pos != offset) {
    if (!Seek(m_h, offset)) {
      m_error = GetLastError();
      return false;
    }
    m_pos = offset;
  }
  auto *p = static_cast<uint8_t *>(buf);
  while (n) {
    DWORD got = 0;
    const DWORD want = n > kMaxIo ? kMaxIo : static_cast<DWORD>(n);
    if (!ReadFile(m_h, p, want, &got, nullptr)) {
      m_error = GetLastError();
      m_pos = UINT64_MAX;
      return false;
    }
    m_pos += got;
    if (got == 0) {
      m_error = ERROR_HANDLE_EOF;
      return false;
    }
    p += got;
    n -= got;
  }
  return true;
}

// ---- CArchiveOut ----

CArchiveOut::~CArchiveOut() {
  Discard();
  delete[] m_buf;
}

bool CArchiveOut::Create(const std::string &requested) {
  // Built beside the file the path names once links are followed (osfs.h).
  const std::string target = FollowLinks(requested);
  m_target = target;
  CleanStaleTemps(target);
  const std::string dir = DirOf(target), base = TempPrefixFor(NameOf(target));
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100 && m_h == INVALID_HANDLE_VALUE; ++attempt) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%lu-%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                  serial++);
    const std::string temp = Join(dir, base + tail);
    m_h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_h != INVALID_HANDLE_VALUE) {
      m_temp = temp;
      NoteUnfinished(m_temp, true);
    } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      m_error = GetLastError();
      return false;
    }
  }
  if (m_h == INVALID_HANDLE_VALUE) {
    m_error = ERROR_FILE_EXISTS;
    return false;
  }
  if (!m_buf) m_buf = new uint8_t[kOutBuffer];
  m_used = 0;
  m_offset = m_flushed = m_started = 0;
  // Write-back started early where the system can; elsewhere the final flush does it all.
  m_writeBack.Open(m_temp);
  m_committed = false;
  return true;
}

bool CArchiveOut::RawWrite(const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  while (n) {
    if (!IoPoint()) {
      m_error = GetLastError();
      return false;
    }
    DWORD put = 0;
    const DWORD want = n > kMaxIo ? kMaxIo : static_cast<DWORD>(n);
    if (!WriteFile(m_h, b, want, &put, nullptr) || put == 0) {
      m_error = put == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
      return false;
    }
    b += put;
    n -= put;
    m_flushed += put;
  }
  if (m_flushed - m_started >= kWritebackStep) {
    m_writeBack.Start(m_started, m_flushed - m_started);
    m_started = m_flushed;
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
  if (!FlushBuffer()) return false;
  if (!IoPoint()) {
    m_error = GetLastError();
    return false;
  }
  DWORD put = 0;
  const bool ok = Seek(m_h, offset) && WriteFile(m_h, p, static_cast<DWORD>(n), &put, nullptr) &&
                  put == n && Seek(m_h, m_flushed);
  if (!ok) m_error = GetLastError() ? GetLastError() : ERROR_DISK_FULL;
  return ok;
}

bool CArchiveOut::Commit(const std::function<bool()> &unchanged) {
  if (!FlushBuffer()) return false;
  if (!IoPoint() || !FlushFileBuffers(m_h)) {
    m_error = GetLastError();
    return false;
  }
  CloseHandle(m_h);
  m_h = INVALID_HANDLE_VALUE;
  m_writeBack.Close();
  // The new archive keeps the old one's permission bits; a new one gets a new file's.
  CopyPermissions(m_target, m_temp);
  // Another writer's look and rename cannot fall between this one's.
  CCommitLock lock(DirOf(m_target));
  if (lock.Busy()) {
    m_error = ERROR_LOCK_VIOLATION;
    return false;
  }
  if (unchanged && !unchanged()) {
    m_error = ERROR_ACCESS_DENIED;
    return false;
  }
  if (!IoPoint() ||
      !MoveFileExA(m_temp.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    m_error = GetLastError();
    return false;
  }
  m_committed = true;
  NoteUnfinished(m_temp, false);
  return true;
}

void CArchiveOut::Discard() {
  m_writeBack.Close();
  if (m_h != INVALID_HANDLE_VALUE) {
    CloseHandle(m_h);
    m_h = INVALID_HANDLE_VALUE;
  }
  if (!m_committed && !m_temp.empty()) {
    NoteUnfinished(m_temp, false);
    RemoveTemp(m_temp);
  }
  m_temp.clear();
  m_used = 0;
}

}  // namespace dz
