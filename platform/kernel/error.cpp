// The per-thread last error and the mapping of errno values to Win32 error codes.
#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "bsplatform/kernel.h"

namespace {
// Keeps one last-error code per thread and translates POSIX failures into it.
// SetLastErrorFromErrno gets a code from Win32ErrorFromErrno and stores it in t_lastError, where
// GetLastError on the same thread reads it back. A path passed along with the errno value lets a
// missing file be told from a missing folder. The error mode, by contrast, is shared by all
// threads and is swapped atomically.
thread_local DWORD t_lastError = ERROR_SUCCESS;
UINT g_errorMode = 0;

// Whether the directory that would hold the path's last component exists.
bool ParentExists(const char *posixPath) {
  std::string p(posixPath);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // With trailing slashes gone, "/a/b/" gives the parent "/a" and "/a" gives "/"; a name without a
  // slash lies in the current directory, which is taken to exist.
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return true;
  std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

WINBASEAPI DWORD WINAPI GetLastError(void) { return t_lastError; }
WINBASEAPI void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

WINBASEAPI UINT WINAPI SetErrorMode(UINT uMode) {
  UINT old = __atomic_exchange_n(&g_errorMode, uMode, __ATOMIC_SEQ_CST);
  return old;
}

namespace bsplatform {

DWORD Win32ErrorFromErrno(int err, const char *posixPath, ExistsError exists) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      // ENOENT alone does not say which component is missing, so the parent is checked; without a
      // path the answer is ERROR_FILE_NOT_FOUND. That check may itself change errno, so only err
      // is used here.
      return (posixPath == nullptr || ParentExists(posixPath)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      // The caller chooses between the two Win32 codes, because EEXIST looks the same for both.
      return exists == ExistsError::FileExists ? ERROR_FILE_EXISTS : ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ESPIPE:
      return ERROR_SEEK;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ECHILD:
      return ERROR_INVALID_HANDLE;
    case EINTR:
      return ERROR_OPERATION_ABORTED;
    case ENOSYS:
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EIO:
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD SetLastErrorFromErrno(int err, const char *posixPath, ExistsError exists) {
  DWORD code = Win32ErrorFromErrno(err, posixPath, exists);
  SetLastError(code);
  return code;
}

}  // namespace bsplatform
