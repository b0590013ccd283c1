// Internals shared by the kernel area's files: the file handle object, FILETIME <-> POSIX
// time conversion, and small helpers for the Win32 buffer-size conventions.
#pragma once

#include "bsplatform/kernel.h"

#include <string>
#include <string_view>

#include <sys/stat.h>
#include <time.h>

#include "bsplatform/kernel.h"

namespace bsplatform::kernel {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kEpochDelta = 116444736000000000ULL;

inline ULONGLONG FileTimeToTicks(const FILETIME &ft) {
  return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME TicksToFileTime(ULONGLONG t) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(t);
  ft.dwHighDateTime = DWORD(t >> 32);
  return ft;
}
// A POSIX time as a FILETIME; times before 1601 clamp to 0.
FILETIME TimespecToFileTime(const struct timespec &ts);
struct timespec FileTimeToTimespec(const FILETIME &ft);

// Win32 attributes of a file from its stat data and its name (hidden for dot-names).
DWORD AttributesFromStat(const struct stat &st, std::string_view name, bool isLink);

// Copies text into a caller's buffer by the common Win32 convention: returns the length
// without the NUL when it fits, else the size needed including the NUL (buffer untouched).
DWORD CopyOut(const std::string &text, LPSTR buffer, DWORD size);

// The last component of a POSIX or Win32 path (after the last separator).
std::string_view BaseName(std::string_view path);

// Whether a file is read-only in the Win32 sense: its owner may not write it.
inline bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

class FileObject : public KernelObject {
 public:
  FileObject(int fd, bool canRead, bool canWrite, std::string posixPath, bool deleteOnClose, bool regular = false)
      : fd_(fd), canRead_(canRead), canWrite_(canWrite), path_(std::move(posixPath)), deleteOnClose_(deleteOnClose),
        regular_(regular) {}
  ~FileObject() override;
  int fd() const { return fd_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }
  const std::string &path() const { return path_; }
  // A regular file: a short read means its end (a pipe or device may deliver in parts).
  bool regular() const { return regular_; }

 private:
  int fd_;
  bool canRead_;
  bool canWrite_;
  std::string path_;
  bool deleteOnClose_;
  bool regular_;
};

}  // namespace bsplatform::kernel
