// Byte sources the reader works on: a file or a buffer in memory.
//
// Byte sources the reader works on: a file opened through the platform's file API (one
// handle per reader, so every worker has its own position) or a buffer in memory.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dz {

class Source {
public:
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly len bytes at offset; false when the range is outside the source or
  // the read fails.
  virtual bool ReadAt(uint64_t offset, void *buffer, size_t len) = 0;
  // A second, independent reader of the same bytes (for another worker), or null.
  virtual std::unique_ptr<Source> Reopen() const = 0;
};

class MemorySource final : public Source {
public:
  MemorySource(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
  uint64_t Size() const override { return m_size; }
  bool ReadAt(uint64_t offset, void *buffer, size_t len) override;
  std::unique_ptr<Source> Reopen() const override;

private:
  const uint8_t *m_data;
  size_t m_size;
};

// An archive opened for reading (shared reading and writing with others, existing
// file only).
class FileSource final : public Source {
public:
  // Opens the file; null with lastError set (a Win32 error) when it cannot be opened.
  static std::unique_ptr<FileSource> Open(const std::string &win32Path, DWORD &lastError);
  ~FileSource() override;
  uint64_t Size() const override { return m_size; }
  bool ReadAt(uint64_t offset, void *buffer, size_t len) override;
  std::unique_ptr<Source> Reopen() const override;
  // Last-write time as a 64-bit file time.
  uint64_t WriteTime() const { return m_writeTime; }
  const std::string &Path() const { return m_path; }

private:
  FileSource() = default;
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  uint64_t m_size = 0;
  uint64_t m_position = 0;
  uint64_t m_writeTime = 0;
  std::string m_path;
};

} // namespace dz
