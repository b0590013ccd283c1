// File handles over POSIX descriptors: CreateFileA with the Win32 creation dispositions
// and access rights, reading, writing, positioning, sizes, times and flushing.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "internal.h"

namespace bsplatform::kernel {

// Implements the Win32 file calls by turning a handle into a FileObject and working on its
// descriptor. CreateFileA checks the arguments, translates the path and the flags, opens the
// descriptor and records the granted access; reading, writing, resizing and flushing test that
// record before they touch the file. Both pointer calls share Seek, and the conversions between
// FILETIME and timespec serve the time calls. Failures are reported through the thread's last
// error, mostly translated from errno. A process-wide byte budget can make WriteFile behave as if
// the disk were full.
FILETIME TimespecToFileTime(const struct timespec &ts) {
  long long ticks = (long long)ts.tv_sec * 10000000LL + ts.tv_nsec / 100 + (long long)kEpochDelta;
  return TicksToFileTime(ticks < 0 ? 0 : ULONGLONG(ticks));
}

// Inverse of TimespecToFileTime, in ticks of 100 ns. Division truncates toward zero, so a time
// before 1970 can leave a negative remainder, which tv_nsec may not hold; one second is then
// borrowed. For t = -1 this gives tv_sec = -1 and tv_nsec = 999999900.
struct timespec FileTimeToTimespec(const FILETIME &ft) {
  long long t = (long long)FileTimeToTicks(ft) - (long long)kEpochDelta;
  struct timespec ts;
  ts.tv_sec = t / 10000000LL;
  long long rem = t % 10000000LL;
  if (rem < 0) {
    rem += 10000000LL;
    ts.tv_sec -= 1;
  }
  ts.tv_nsec = long(rem * 100);
  return ts;
}

// The name must be the last path component, since only its first character decides the hidden bit:
// ".git" is hidden, "." and ".." are not. The result is never 0, because an entry gets either the
// directory or the archive bit.
DWORD AttributesFromStat(const struct stat &st, std::string_view name, bool isLink) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  if (isLink) a |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (!S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_ARCHIVE;
  return a;
}

// The object owns its descriptor. Removing the name first is fine on POSIX: the data stay until
// the last descriptor on the file is closed.
FileObject::~FileObject() {
  if (deleteOnClose_) unlink(path_.c_str());
  close(fd_);
}

}  // namespace bsplatform::kernel

using namespace bsplatform;
using bsplatform::kernel::FileObject;

namespace {
std::atomic<long long> g_diskLeft{-1};  // bytes WriteFile may still write; -1: no limit
}  // namespace

namespace bsplatform {
// Any negative value lifts the limit; 0 makes the next non-empty WriteFile fail with
// ERROR_DISK_FULL.
void SimulateDiskFull(long long bytes) { g_diskLeft = bytes < 0 ? -1 : bytes; }
}  // namespace bsplatform

namespace {
// Sets the last error itself, so callers only have to return their own failure value.
FileObject *FileFromHandle(HANDLE h) {
  auto *f = LookupHandleAs<FileObject>(h);
  if (f == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// Turns each move into an absolute position before moving, so a target before the start can be
// reported as ERROR_NEGATIVE_SEEK rather than as lseek's EINVAL. From position 100, FILE_CURRENT
// with -150 gives -50 and is refused. The result is written only on success.
bool Seek(FileObject *f, long long distance, DWORD method, long long &result) {
  int whence;
  switch (method) {
    case FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case FILE_END:
      whence = SEEK_END;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
  }
  long long base = 0;
  if (whence != SEEK_SET) {
    off_t b = whence == SEEK_CUR ? lseek(f->fd(), 0, SEEK_CUR) : lseek(f->fd(), 0, SEEK_END);
    if (b < 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    base = b;
  }
  if (base + distance < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  off_t r = lseek(f->fd(), off_t(base + distance), SEEK_SET);
  if (r < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  result = r;
  return true;
}
}  // namespace

WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  (void)dwShareMode;
  (void)lpSecurityAttributes;
  (void)hTemplateFile;
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (*lpFileName == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  bool wantRead = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  bool wantWrite = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  bool backup = dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS;
  std::string path;
  if (!Win32ToPosixPath(lpFileName, path)) return INVALID_HANDLE_VALUE;
  bool namesFolder = path.size() > 1 && path.back() == '/';

  // Keeps the descriptor from passing to a program started with exec.
  int flags = O_CLOEXEC;
  if (wantRead && wantWrite)
    flags |= O_RDWR;
  else if (wantWrite)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  // With O_DSYNC each write returns only after its data have been handed to the storage.
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  // The mode matters only if this call creates the file. Even with 0444 the creating open still
  // gets the write access it asked for; the mode binds later opens.
  mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  // Win32 keeps a read-only file from being opened for writing whoever asks, so the
  // attribute is checked here rather than left to the POSIX permissions (which do not
  // stop a privileged user).
  struct stat st;
  // This result is used again further down; st holds valid data only when existed is true.
  bool existed = stat(path.c_str(), &st) == 0;
  if (existed && !S_ISDIR(st.st_mode) && wantWrite && kernel::IsReadOnlyMode(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS and without write access. The flags are
  // then replaced as a whole, and O_DIRECTORY also marks the case for the truncation and
  // regular-file tests below.
  if (existed && S_ISDIR(st.st_mode)) {
    if (!backup || wantWrite || dwCreationDisposition == CREATE_NEW) {
      SetLastError(dwCreationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  } else if (namesFolder) {
    SetLastError(existed ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }

  int fd = -1;
  bool alreadyExists = false;
  switch (dwCreationDisposition) {
    case CREATE_NEW:
      // O_EXCL makes the existence check and the creation one atomic step, so two callers cannot
      // both create the file.
      fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd < 0) {
        SetLastErrorFromErrno(errno, path.c_str(), ExistsError::FileExists);
        return INVALID_HANDLE_VALUE;
      }
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Opening and creating are tried separately to learn whether the file was already there. If
      // another process creates it between the two calls, the second fails with EEXIST and the
      // loop tries the plain open again. The limit is needed because a dangling symbolic link
      // gives ENOENT and then EEXIST every time.
      for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        int extra = (dwCreationDisposition == CREATE_ALWAYS && !(flags & O_DIRECTORY)) ? O_TRUNC : 0;
        fd = open(path.c_str(), flags | extra);
        if (fd >= 0) {
          alreadyExists = true;
          break;
        }
        if (errno != ENOENT) break;
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd < 0 && errno != EEXIST) break;
      }
      if (fd < 0) {
        SetLastErrorFromErrno(errno, path.c_str());
        return INVALID_HANDLE_VALUE;
      }
      break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      if (dwCreationDisposition == TRUNCATE_EXISTING) {
        if (!wantWrite) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
      }
      fd = open(path.c_str(), flags);
      // A caller that asks for neither reading nor writing may only want sizes or times. O_PATH
      // needs no permission on the file itself, and fstat still works on such a descriptor.
      if (fd < 0 && errno == EACCES && !wantRead && !wantWrite) fd = open(path.c_str(), O_PATH | O_CLOEXEC);
      if (fd < 0) {
        SetLastErrorFromErrno(errno, path.c_str());
        return INVALID_HANDLE_VALUE;
      }
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // For a file that did not exist, st was never filled in, so it must not be read; the new file is
  // known to be regular.
  const bool regular = !(flags & O_DIRECTORY) && (existed ? S_ISREG(st.st_mode) : true);
  auto *f = new FileObject(fd, wantRead, wantWrite, path, dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE, regular);
  HANDLE h = InsertHandle(f);
  // Success also sets the last error: with CREATE_ALWAYS and OPEN_ALWAYS it tells the caller
  // whether the file was there before.
  SetLastError(alreadyExists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// Reaching the end of the file is a success with a count below the request, possibly 0. The count
// is cleared first, so the early failures report 0, while a failure midway reports the bytes
// already read.
WINBASEAPI BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                                LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return FALSE;
  if (lpOverlapped != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!f->canRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (lpBuffer == nullptr && nNumberOfBytesToRead) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    ssize_t n = read(f->fd(), static_cast<char *>(lpBuffer) + done, nNumberOfBytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      // Passing EINVAL turns a read on a directory into ERROR_INVALID_PARAMETER; EISDIR itself
      // would map to ERROR_ACCESS_DENIED.
      SetLastErrorFromErrno(errno == EISDIR ? EINVAL : errno);
      return FALSE;
    }
    if (n == 0) break;
    done += DWORD(n);
    // The end of a regular file: asking again would only be told so.
    if (f->regular() && done < nNumberOfBytesToRead) break;
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

WINBASEAPI BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return FALSE;
  if (lpOverlapped != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!f->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (lpBuffer == nullptr && nNumberOfBytesToWrite) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  DWORD want = nNumberOfBytesToWrite;
  bool full = false;
  // Reserves bytes from the budget before writing, so that concurrent writers cannot spend the
  // same bytes. A failed exchange reloads left and the loop tries again, ending if the limit was
  // lifted meanwhile. With 100 bytes left and 300 wanted, take is 100, the budget drops to 0 and
  // full is set.
  for (long long left = g_diskLeft.load(); left >= 0;) {
    long long take = left < (long long)want ? left : (long long)want;
    if (g_diskLeft.compare_exchange_weak(left, left - take)) {
      full = take < (long long)want;
      want = DWORD(take);
      break;
    }
  }
  DWORD done = 0;
  while (done < want) {
    ssize_t n = write(f->fd(), static_cast<const char *>(lpBuffer) + done, want - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    done += DWORD(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  // The part that fitted has been written and counted by now; the call still fails, as a short
  // write on a full disk must be noticed.
  if (full) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return TRUE;
}

WINBASEAPI DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod) {
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return INVALID_SET_FILE_POINTER;
  // With a high part, the low half is cast to DWORD so that it is not sign-extended: high 0 and
  // low -1 mean 4294967295. Without one, the low half is a signed distance and -1 means one byte
  // back.
  long long distance = lpDistanceToMoveHigh
                           ? (long long)(((ULONGLONG)(DWORD)*lpDistanceToMoveHigh << 32) | (DWORD)lDistanceToMove)
                           : (long long)lDistanceToMove;
  if (lpDistanceToMoveHigh == nullptr) {
    // Without the high part the new position must fit in 32 bits; check before moving.
    off_t cur = lseek(f->fd(), 0, SEEK_CUR);
    off_t end = dwMoveMethod == FILE_END ? lseek(f->fd(), 0, SEEK_END) : 0;
    // Measuring the end moved the file position, so it is put back before the range check can
    // refuse the move.
    if (dwMoveMethod == FILE_END) lseek(f->fd(), cur, SEEK_SET);
    long long base = dwMoveMethod == FILE_CURRENT ? cur : dwMoveMethod == FILE_END ? end : 0;
    // The highest position allowed is 0xFFFFFFFE, because 0xFFFFFFFF is the failure value
    // INVALID_SET_FILE_POINTER.
    if (base + distance > 0xFFFFFFFELL) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  }
  long long pos;
  if (!Seek(f, distance, dwMoveMethod, pos)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = LONG(pos >> 32);
  // A position such as 0x1FFFFFFFF has the low half 0xFFFFFFFF, equal to the failure value; only
  // the cleared last error tells the caller that the move succeeded.
  SetLastError(ERROR_SUCCESS);
  return DWORD(pos);
}

// Needs no 32-bit range check, as the position is returned whole and failure has its own return
// value.
WINBASEAPI BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                        DWORD dwMoveMethod) {
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return FALSE;
  long long pos;
  if (!Seek(f, liDistanceToMove.QuadPart, dwMoveMethod, pos)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = pos;
  return TRUE;
}

WINBASEAPI BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return FALSE;
  if (!f->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The current position becomes the new length: the file is cut there or extended with zero
  // bytes. ftruncate leaves the position where it was.
  off_t cur = lseek(f->fd(), 0, SEEK_CUR);
  if (cur < 0 || ftruncate(f->fd(), cur) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

WINBASEAPI BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return FALSE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (lpFileSize) lpFileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  return TRUE;
}

WINBASEAPI DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  // A size of 5368709120 bytes (0x140000000) gives 1 here and 0x40000000 as the return value. The
  // last error is cleared because a valid low half can equal INVALID_FILE_SIZE.
  if (lpFileSizeHigh) *lpFileSizeHigh = DWORD(ULONGLONG(size.QuadPart) >> 32);
  SetLastError(ERROR_SUCCESS);
  return DWORD(size.QuadPart);
}

WINBASEAPI BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                                   LPFILETIME lpLastWriteTime) {
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return FALSE;
  struct statx sx;
  // statx is used because struct stat has no birth time; the empty path with AT_EMPTY_PATH makes
  // it describe the descriptor itself.
  if (statx(f->fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  auto ts = [](const struct statx_timestamp &t) {
    struct timespec s;
    s.tv_sec = t.tv_sec;
    s.tv_nsec = t.tv_nsec;
    return kernel::TimespecToFileTime(s);
  };
  // The mask says whether the file system supplied a birth time; if not, the last write time
  // stands in.
  if (lpCreationTime) *lpCreationTime = ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
  if (lpLastAccessTime) *lpLastAccessTime = ts(sx.stx_atime);
  if (lpLastWriteTime) *lpLastWriteTime = ts(sx.stx_mtime);
  return TRUE;
}

WINBASEAPI BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME *lpCreationTime, const FILETIME *lpLastAccessTime,
                                   const FILETIME *lpLastWriteTime) {
  (void)lpCreationTime;  // POSIX keeps no settable creation time
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return FALSE;
  auto pick = [](const FILETIME *ft) {
    struct timespec s;
    // NULL, zero and all-ones leave the time as it is.
    if (ft == nullptr || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
        (ft->dwLowDateTime == 0xFFFFFFFF && ft->dwHighDateTime == 0xFFFFFFFF)) {
      s.tv_sec = 0;
      // UTIME_OMIT makes futimens ignore tv_sec and keep the stored time.
      s.tv_nsec = UTIME_OMIT;
      return s;
    }
    return kernel::FileTimeToTimespec(*ft);
  };
  // futimens expects the access time first and the modification time second.
  struct timespec times[2] = {pick(lpLastAccessTime), pick(lpLastWriteTime)};
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return TRUE;
  if (futimens(f->fd(), times) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

WINBASEAPI DWORD WINAPI GetFileType(HANDLE hFile) {
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return FILE_TYPE_UNKNOWN;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FILE_TYPE_UNKNOWN;
  }
  // Cleared before the type is chosen, since FILE_TYPE_UNKNOWN is also the failure value and
  // callers tell the two apart by the last error.
  SetLastError(ERROR_SUCCESS);
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_DISK;
}

WINBASEAPI BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  FileObject *f = FileFromHandle(hFile);
  if (f == nullptr) return FALSE;
  if (!f->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (fsync(f->fd()) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
