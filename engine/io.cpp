// Reading archives through the platform's file API.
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
  // The object owns the handle from here, so a failed query below closes it through the
  // destructor, after lastError has been taken.
  std::unique_ptr<FileSource> f(new FileSource());
  f->m_handle = h;
  f->m_path = win32Path;
  LARGE_INTEGER size;
  FILETIME ft;
  if (!GetFileSizeEx(h, &size) || !GetFileTime(h, nullptr, nullptr, &ft)) {
    lastError = GetLastError();
    return nullptr;
  }
  f->m_size = uint64_t(size.QuadPart);
  f->m_writeTime = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  lastError = 0;
  return f;
}

FileSource::~FileSource() {
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
}

bool FileSource::ReadAt(uint64_t offset, void *buffer, size_t len) {
  // Subtracting instead of adding offset and len keeps the check from wrapping: with size 100 and
  // offset 90, a len of 20 exceeds the remaining 10 and is refused.
  if (offset > m_size || len > m_size - offset) return false;
  // m_position mirrors the handle's file pointer, so consecutive reads need no seek.
  if (m_position != offset) {
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(m_handle, to, nullptr, FILE_BEGIN)) return false;
    m_position = offset;
  }
  uint8_t *p = static_cast<uint8_t *>(buffer);
  while (len) {
    // ReadFile takes a 32-bit length, so long reads go in pieces of at most 1 GiB: 2.5 GiB takes
    // at least three calls.
    DWORD chunk = len > 0x40000000 ? 0x40000000 : DWORD(len);
    DWORD got = 0;
    // Success with zero bytes means end of file; without this test the loop would never finish.
    if (!ReadFile(m_handle, p, chunk, &got, nullptr) || got == 0) {
      m_position = UINT64_MAX; // unknown after a failed read
      return false;
    }
    p += got;
    len -= got;
    m_position += got;
  }
  return true;
}

std::unique_ptr<Source> FileSource::Reopen() const {
  DWORD err = 0;
  std::unique_ptr<FileSource> f = Open(m_path, err);
  if (!f) return nullptr;
  // The same bytes: a file that changed size meanwhile is not the archive we parsed.
  if (f->m_size != m_size) return nullptr;
  return f;
}

} // namespace dz
