// The engine's operating-system seam (osfs.h) over Win32, for the Windows build. Paths the
// callers give are in the ANSI code page; the engine works in UTF-8 and calls the wide API.
#include "engine/osfs.h"

#include <windows.h>
#include <bcrypt.h>

#include <cerrno>
#include <string>

#include "engine/winpath.h"

namespace dz {

bool NativePath(const std::string &win32, std::string &native) {
  if (win32.empty()) return false;
  std::wstring wide;
  if (!AnsiToWide(win32, wide)) return false;
  native = WideToUtf8(wide);
  return true;
}

FileFacts StatFollowing(const std::string &win32Path) {
  FileFacts f;
  std::wstring wide;
  if (!AnsiToWide(win32Path, wide)) {
    f.error = ENOENT;
    return f;
  }
  // Opened without FILE_FLAG_OPEN_REPARSE_POINT: a link is followed to what it names.
  HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    f.error = ErrnoFromWin32(GetLastError());
    return f;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  if (!ok) {
    f.error = ErrnoFromWin32(GetLastError());
    return f;
  }
  f.exists = true;
  f.isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  f.isRegular = !f.isFolder && type == FILE_TYPE_DISK;
  f.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const uint32_t write = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0 : 0200;
  f.mode = f.isFolder ? (040000u | 0555u | write) : (0100000u | 0444u | write);
  f.device = info.dwVolumeSerialNumber;
  f.inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return f;
}

// Telling would take opening the file, and a handle kept open would keep other programs
// from replacing or removing the archive: every call opens it anew.
bool IdentityOf(const std::string &, FileIdentity &) { return false; }

std::string FollowLinks(const std::string &win32) {
  std::wstring wide;
  if (!AnsiToWide(win32, wide)) return win32;
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32;
  wchar_t buf[32768];
  const DWORD n = GetFinalPathNameByHandleW(h, buf, sizeof buf / sizeof buf[0], FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (n == 0 || n >= sizeof buf / sizeof buf[0]) return win32;
  std::wstring path(buf, n);
  if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() > 6 && path[5] == L':') path.erase(0, 4);
  const int len = WideCharToMultiByte(CP_ACP, 0, path.c_str(), int(path.size()), nullptr, 0, nullptr, nullptr);
  if (len <= 0) return win32;
  std::string out(size_t(len), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), int(path.size()), &out[0], len, nullptr, nullptr);
  return out;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessIsGone(unsigned long pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

void KillThisProcess() {
  TerminateProcess(GetCurrentProcess(), 137);
  ExitProcess(137);
}

// Win32 has no call that starts write-back without waiting for it: the final flush does it.
void CWriteBack::Open(const std::string &) {}
void CWriteBack::Start(uint64_t, uint64_t) {}
void CWriteBack::Close() {}

void NoteUnfinished(const std::string &, bool) {}

// Nothing to hold: an archive's identity is not looked at here (see IdentityOf).
CCommitLock::CCommitLock(const std::string &) {}
CCommitLock::~CCommitLock() {}

// The replaced archive's read-only attribute goes to the new one; a new archive keeps the
// attributes it was created with.
void CopyPermissions(const std::string &fromWin32, const std::string &toWin32) {
  std::wstring from, to;
  if (!AnsiToWide(fromWin32, from) || !AnsiToWide(toWin32, to)) return;
  const DWORD old = GetFileAttributesW(from.c_str());
  if (old == INVALID_FILE_ATTRIBUTES || !(old & FILE_ATTRIBUTE_READONLY)) return;
  const DWORD now = GetFileAttributesW(to.c_str());
  if (now != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(to.c_str(), now | FILE_ATTRIBUTE_READONLY);
}

// Large pages on Windows need a privilege a user rarely holds: the hint is not given.
void PreferLargePages(void *, size_t) {}

size_t FreeFileDescriptors() { return SIZE_MAX; }

bool RandomBytes(void *buffer, size_t length) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(length),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

bool LocalTime(time_t t, struct tm *out) { return localtime_s(out, &t) == 0; }

}  // namespace dz
