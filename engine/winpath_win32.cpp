// Text and error conversions of the engine's Windows build (see winpath.h).
#include "engine/winpath.h"

#include <cerrno>

namespace dz {

namespace {

// Converts in two calls, the first measuring and the second filling. ok separates a failed
// conversion from an empty text, since both return an empty string.
std::wstring ToWide(UINT codePage, const std::string &text, bool &ok) {
  ok = true;
  // MultiByteToWideChar reports a length of 0 as an error, so empty text must be answered before
  // the call.
  if (text.empty()) return std::wstring();
  // The explicit length keeps a terminating null out of n, which counts UTF-16 units: the two
  // UTF-8 bytes of é give 1.
  const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) {
    ok = false;
    return std::wstring();
  }
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), &out[0], n);
  return out;
}

}  // namespace

bool AnsiToWide(const std::string &ansi, std::wstring &wide) {
  bool ok;
  wide = ToWide(CP_ACP, ansi, ok);
  return ok;
}

std::wstring Utf8ToWide(const std::string &utf8) {
  bool ok;
  // ok is dropped here, so a failed conversion reaches the caller as an empty string.
  return ToWide(CP_UTF8, utf8, ok);
}

std::string WideToUtf8(const std::wstring &wide) {
  if (wide.empty()) return std::string();
  // For CP_UTF8 the last two arguments must be null, or the call fails.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
}

int ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    // Anything unlisted becomes EIO, even 0, so call this only after a failure.
    default:
      return EIO;
  }
}

}  // namespace dz
