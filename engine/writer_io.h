// File access of the archive writer, with the test hooks that stop or fail it.
//
// File access of the archive writer: source files read by the workers, the new archive
// written beside the old one, and the final replacement. Every write, flush and rename of
// the new archive passes through one counter so that tests can stop the process or fail
// the operation at a chosen point.
//
// Test hooks (environment, read once per dzip call):
//   BS_ENGINE_KILL_AT=N   the process kills itself (SIGKILL) just before the N-th write,
//                         flush or rename of the archive being written (counted from 1).
//   BS_ENGINE_FAIL_AT=N   that operation fails instead, as on a full disk (ERROR_DISK_FULL).
// (BSENGINE_THREADS=N, the number of workers, is read by workers.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <windows.h>

#include "engine/osfs.h"

namespace dz {

// Re-reads the test hooks from the environment (done at the start of each dzip call).
void IoHooksReset();

// A file opened for reading (a source file, or the old archive). Each worker opens its own.
class CReadFile {
 public:
  CReadFile() = default;
  ~CReadFile();
  CReadFile(const CReadFile &) = delete;
  CReadFile &operator=(const CReadFile &) = delete;

  bool Open(const std::string &path);  // false with Error() set
  void Close();
  bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }
  uint64_t Size() const { return m_size; }
  // Reads exactly n bytes at offset; false on an error or when the file ends first.
  bool ReadAt(uint64_t offset, void *buf, size_t n);
  DWORD Error() const { return m_error; }

 private:
  HANDLE m_h = INVALID_HANDLE_VALUE;
  uint64_t m_size = 0;
  uint64_t m_pos = 0;
  DWORD m_error = 0;
};

// The new archive: created under a fresh temporary name in the target's directory, written
// through a large buffer, and either committed over the target or removed.
class CArchiveOut {
 public:
  CArchiveOut() = default;
  ~CArchiveOut();  // removes the temporary file unless committed
  CArchiveOut(const CArchiveOut &) = delete;
  CArchiveOut &operator=(const CArchiveOut &) = delete;

  // Removes temporary files that an earlier, killed writer left beside target, then creates
  // a new temporary file there. A target that is a symbolic link is followed first: the
  // file it points to is the one replaced, and the link stays.
  bool Create(const std::string &target);
  bool Write(const void *p, size_t n);
  // Overwrites bytes already written (a local header whose sizes are now known).
  bool Patch(uint64_t offset, const void *p, size_t n);
  uint64_t Offset() const { return m_offset; }
  // Flushes to disk, closes, renames over the target and flushes the directory. When
  // `unchanged` is given it is asked right before the rename, and false from it leaves the
  // target alone (the temporary file goes with Discard).
  bool Commit(const std::function<bool()> &unchanged = nullptr);
  // Closes and removes the temporary file (also done by the destructor).
  void Discard();
  DWORD Error() const { return m_error; }
  const std::string &TempPath() const { return m_temp; }

 private:
  bool FlushBuffer();
  bool RawWrite(const void *p, size_t n);

  HANDLE m_h = INVALID_HANDLE_VALUE;
  std::string m_target, m_temp;
  uint8_t *m_buf = nullptr;
  size_t m_used = 0;
  uint64_t m_offset = 0;   // logical end of the archive written so far
  uint64_t m_flushed = 0;  // bytes handed to the file
  uint64_t m_started = 0;  // bytes whose write-back to disk has been started
  CWriteBack m_writeBack;  // the same file, for starting write-back early
  DWORD m_error = 0;
  bool m_committed = false;
};

// Prefix and suffix of the temporary names: "<archive name>.~dz<pid>-<n>.tmp".
std::string TempPrefixFor(const std::string &targetName);
// Whether a file name is one of the writer's temporary files for that prefix: the prefix, a
// process number, "-", a serial, ".tmp". A file that only begins with the prefix is not.
bool IsWriterTempName(const std::string &name, const std::string &prefix);

}  // namespace dz
