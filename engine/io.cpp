/* Reading archives through the platform's file API. */
#include "engine/io.h"

#include <cstring>

namespace dz {

std::unique_ptr<FileSource> FileSource::Open(const std::string &win32Path, DWORD &lastError) {
  HANDLE h = CreateFileA(win32Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    lastError = GetLastError();
    return nullptr;
  }
  std::unique_ptr<FileSource> f(new FileSource());
  f->handle_ = h;
  f->path_ = win32Path;
  LARGE_INTEGER size;
  FILETIME ft;
  if (!GetFileSizeEx(h, &size) || !GetFileTime(h, nullptr, nullptr, &ft)) {
    lastError = GetLastError();
    return nullptr;
  }
  f->size_ = uint64_t(size.QuadPart);
  f->writeTime_ = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  lastError = 0;
  return f;
}

FileSource::~FileSource() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool FileSource::ReadAt(uint64_t offset, void *buffer, size_t len) {
  if (offset > size_ || len > size_ - offset) return false;
  if (position_ != offset) {
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return false;
    position_ = offset;
  }
  uint8_t *p = static_cast<uint8_t *>(buffer);
  while (len) {
    DWORD chunk = len > 0x40000000 ? 0x40000000 : DWORD(len);
    DWORD got = 0;
    if (!ReadFile(handle_, p, chunk, &got, nullptr) || got == 0) {
      position_ = UINT64_MAX; /* unknown after a failed read */
      return false;
    }
    p += got;
    len -= got;
    position_ += got;
  }
  return true;
}

std::unique_ptr<Source> FileSource::Reopen() const {
  DWORD err = 0;
  std::unique_ptr<FileSource> f = Open(path_, err);
  if (!f) return nullptr;
  /* The same bytes: a file that changed size meanwhile is not the archive we parsed. */
  if (f->size_ != size_) return nullptr;
  return f;
}

} // namespace dz
