// Parsed central directories kept across calls into the library.
//
// Parsed central directories kept across calls, keyed by the archive's full path and the
// file's identity (osfs.h: device, inode, size, write and change times; where the system
// cannot tell it, size and last-write time), so that extracting k members one call at a
// time reads the directory once. Where the identity can be told, the archive's handle is
// kept open with its directory between calls: a call that finds the path still naming the
// same file costs one look at the path, no open. Each snapshot also has a number that a
// listing record carries between its calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/io.h"
#include "engine/osfs.h"
#include "engine/reader.h"

namespace dz {

struct OpenArchive {
  OpenArchive() = default;
  // Hands a file that may be kept back to the cache, for the next call.
  ~OpenArchive();
  OpenArchive(const OpenArchive &) = delete;
  OpenArchive &operator=(const OpenArchive &) = delete;

  std::unique_ptr<FileSource> file;
  std::shared_ptr<const Directory> dir;
  uint32_t snapshot = 0;
  // The read failed as it did for the same version of the archive before, whose message
  // was reported then: a caller that refreshes again shows no second message.
  bool failureKnown = false;
  // The file is the one whose identity this is, and may be kept open after the call.
  bool keepable = false;
  FileIdentity identity;
};

// Opens the archive and finds or reads its directory. Returns DZ_OK, DZ_ERR_OPEN (with
// the Win32 error in the message) or the reader's code.
int OpenArchiveCached(const char *win32Path, OpenArchive &out, std::string &message);

// The snapshot a listing started from, while it is cached and was made for this path.
std::shared_ptr<const Directory> FindSnapshot(uint32_t snapshot, const char *win32Path);

// Drops every cached directory and closes every kept archive (tests, and writers that
// replaced an archive).
void ForgetDirectories();

// How long a kept archive may stay open without a call using it (5 seconds; tests make it
// shorter). A background thread closes it then, so that an archive deleted or replaced
// meanwhile does not hold its disk space while the process runs on.
void SetKeptArchiveIdle(std::chrono::milliseconds idle);

} // namespace dz
