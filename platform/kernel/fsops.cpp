// Operations on names in the file system: attributes, directories, deleting, moving
// (atomic rename) and copying.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "internal.h"

using namespace bsplatform;

namespace {
// Maps a Win32 name; on failure the last error is set.
bool Map(LPCSTR name, std::string &posix) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (*name == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!Win32ToPosixPath(name, posix)) return false;
  // A trailing separator names the directory itself.
  while (posix.size() > 1 && posix.back() == '/') posix.pop_back();
  return true;
}

bool SyncParent(const std::string &posix) {
  size_t slash = posix.rfind('/');
  std::string dir = slash == 0 ? std::string("/") : posix.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Copies the data of one open file into another: in the kernel (copy_file_range, which
// shares extents where the file system can) and, where that is not offered, through a buffer.
bool CopyData(int in, int out) {
  bool kernelCopy = true;
  for (;;) {
    if (kernelCopy) {
      ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM) {
        SetLastErrorFromErrno(errno);
        return false;
      }
      kernelCopy = false;  // nothing was copied by the failed call: go on from here with read
    }
    char buf[65536];
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        SetLastErrorFromErrno(errno);
        return false;
      }
      done += w;
    }
  }
}

// Copies the contents, permissions and times of src into a new file at dst (which must
// not exist). On failure nothing is left at dst. With flush the data is on disk before
// the call returns: needed when the copy is to replace a file, or its source goes away.
bool CopyContents(const std::string &src, const std::string &dst, bool flush) {
  // Opened without waiting: a named pipe would wait for a writer for ever. Only a regular
  // file is copied; a folder, a pipe, a socket or a device is refused.
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    SetLastErrorFromErrno(errno, src.c_str());
    return false;
  }
  struct stat st;
  const bool known = fstat(in, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    SetLastError(known ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
    close(in);
    return false;
  }
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    SetLastErrorFromErrno(errno, dst.c_str(), ExistsError::FileExists);
    close(in);
    return false;
  }
  bool ok = CopyData(in, out);
  if (ok) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    fchmod(out, st.st_mode & 07777);
    if (flush && fsync(out) != 0) {
      SetLastErrorFromErrno(errno);
      ok = false;
    }
  }
  if (close(out) != 0 && ok) {
    SetLastErrorFromErrno(errno);
    ok = false;
  }
  close(in);
  if (!ok) unlink(dst.c_str());
  return ok;
}

// A name in the destination's folder for building a file before renaming it into place.
std::string StagingName(const std::string &dst) {
  static unsigned counter = 0;
  size_t slash = dst.rfind('/');
  char tag[64];
  snprintf(tag, sizeof tag, ".bs-copy-%d-%u.tmp", int(getpid()), __atomic_add_fetch(&counter, 1, __ATOMIC_SEQ_CST));
  return dst.substr(0, slash + 1) + tag;
}
}  // namespace

WINBASEAPI DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  std::string posix;
  if (!Map(lpFileName, posix)) return INVALID_FILE_ATTRIBUTES;
  struct stat lst, st;
  if (lstat(posix.c_str(), &lst) != 0) {
    SetLastErrorFromErrno(errno, posix.c_str());
    return INVALID_FILE_ATTRIBUTES;
  }
  bool link = S_ISLNK(lst.st_mode);
  if (!link || stat(posix.c_str(), &st) != 0) st = lst;
  return kernel::AttributesFromStat(st, kernel::BaseName(posix), link);
}

WINBASEAPI BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  std::string posix;
  if (!Map(lpFileName, posix)) return FALSE;
  struct stat st;
  if (stat(posix.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, posix.c_str());
    return FALSE;
  }
  // Only the read-only attribute has a POSIX form (the write bits); on a folder Win32
  // does not enforce it, so folders keep their permissions.
  if (S_ISDIR(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
    mode &= mode_t(~0222);
  else if (kernel::IsReadOnlyMode(mode))
    mode |= S_IWUSR;
  if (mode != (st.st_mode & 07777) && chmod(posix.c_str(), mode) != 0) {
    SetLastErrorFromErrno(errno, posix.c_str());
    return FALSE;
  }
  return TRUE;
}

WINBASEAPI BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  (void)lpSecurityAttributes;
  std::string posix;
  if (!Map(lpPathName, posix)) return FALSE;
  if (mkdir(posix.c_str(), 0777) != 0) {
    // A missing parent is a missing path for CreateDirectory, whatever the last part.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno, posix.c_str()));
    return FALSE;
  }
  return TRUE;
}

WINBASEAPI BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  std::string posix;
  if (!Map(lpPathName, posix)) return FALSE;
  struct stat lst, st;
  if (lstat(posix.c_str(), &lst) != 0) {
    SetLastErrorFromErrno(errno, posix.c_str());
    return FALSE;
  }
  if (S_ISLNK(lst.st_mode)) {
    // A link to a folder is removed as the link, never through it.
    if (stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    if (unlink(posix.c_str()) != 0) {
      SetLastErrorFromErrno(errno, posix.c_str());
      return FALSE;
    }
    return TRUE;
  }
  if (!S_ISDIR(lst.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (rmdir(posix.c_str()) != 0) {
    SetLastError(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno, posix.c_str()));
    return FALSE;
  }
  return TRUE;
}

WINBASEAPI BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  std::string posix;
  if (!Map(lpFileName, posix)) return FALSE;
  struct stat lst;
  if (lstat(posix.c_str(), &lst) != 0) {
    SetLastErrorFromErrno(errno, posix.c_str());
    return FALSE;
  }
  // Folders and read-only files are not deleted, as on Win32.
  if (S_ISDIR(lst.st_mode) || (S_ISREG(lst.st_mode) && kernel::IsReadOnlyMode(lst.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(posix.c_str()) != 0) {
    SetLastErrorFromErrno(errno, posix.c_str());
    return FALSE;
  }
  return TRUE;
}

WINBASEAPI BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::string src, dst;
  if (!Map(lpExistingFileName, src) || !Map(lpNewFileName, dst)) return FALSE;
  struct stat sst, dstt;
  if (lstat(src.c_str(), &sst) != 0) {
    SetLastErrorFromErrno(errno, src.c_str());
    return FALSE;
  }
  bool replace = dwFlags & MOVEFILE_REPLACE_EXISTING;
  bool dstExists = lstat(dst.c_str(), &dstt) == 0;
  bool sameFile = dstExists && sst.st_ino == dstt.st_ino && sst.st_dev == dstt.st_dev;
  if (dstExists && !sameFile) {
    if (!replace) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // Win32 replaces files only: not folders, not read-only files.
    if (S_ISDIR(dstt.st_mode) || S_ISDIR(sst.st_mode) ||
        (S_ISREG(dstt.st_mode) && kernel::IsReadOnlyMode(dstt.st_mode))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  int r = (replace || sameFile) ? rename(src.c_str(), dst.c_str())
                                : renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (r != 0 && errno == EINVAL && !replace) {
    // File systems without the no-replace rename: a hard link cannot replace either.
    if (!S_ISDIR(sst.st_mode) && link(src.c_str(), dst.c_str()) == 0) {
      unlink(src.c_str());
      r = 0;
    } else if (S_ISDIR(sst.st_mode)) {
      r = rename(src.c_str(), dst.c_str());
    }
  }
  if (r != 0 && errno == EXDEV) {
    if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(sst.st_mode)) {
      SetLastError(ERROR_NOT_SAME_DEVICE);
      return FALSE;
    }
    std::string staging = StagingName(dst);
    if (!CopyContents(src, staging, true)) return FALSE;
    if (rename(staging.c_str(), dst.c_str()) != 0) {
      SetLastErrorFromErrno(errno, dst.c_str());
      unlink(staging.c_str());
      return FALSE;
    }
    unlink(src.c_str());
    r = 0;
  }
  if (r != 0) {
    int e = errno;
    // The source was there a moment ago: a missing name is the destination's folder.
    SetLastError(e == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(e, src.c_str()));
    return FALSE;
  }
  if (dwFlags & MOVEFILE_WRITE_THROUGH) SyncParent(dst);
  return TRUE;
}

WINBASEAPI BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

WINBASEAPI BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  std::string src, dst;
  if (!Map(lpExistingFileName, src) || !Map(lpNewFileName, dst)) return FALSE;
  struct stat sst, dstt;
  if (stat(src.c_str(), &sst) != 0) {
    SetLastErrorFromErrno(errno, src.c_str());
    return FALSE;
  }
  if (S_ISDIR(sst.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  bool replacing = stat(dst.c_str(), &dstt) == 0;
  if (replacing) {
    if (bFailIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    if (S_ISDIR(dstt.st_mode) || kernel::IsReadOnlyMode(dstt.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (dstt.st_ino == sst.st_ino && dstt.st_dev == sst.st_dev) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  // The copy is built beside the destination and renamed into place, so an existing
  // destination is never left half-written; a copy that replaces a file is flushed before
  // it takes the old one's place (a new file's source is still there after a crash).
  std::string staging = StagingName(dst);
  if (!CopyContents(src, staging, replacing)) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  int r = bFailIfExists ? renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE)
                        : rename(staging.c_str(), dst.c_str());
  if (r != 0 && bFailIfExists && errno == EINVAL) {
    r = link(staging.c_str(), dst.c_str());
    if (r == 0) unlink(staging.c_str());
  }
  if (r != 0) {
    SetLastErrorFromErrno(errno, dst.c_str(), ExistsError::FileExists);
    unlink(staging.c_str());
    return FALSE;
  }
  return TRUE;
}
