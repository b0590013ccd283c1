// Reading the central directory of the archive being changed, for the writer.
//
// Reading the central directory of the archive being changed, for the writer: every member's
// entry, and the exact byte range of its local header, data and data descriptor, so that
// members which stay are copied unchanged. Fails on anything it cannot place exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/osfs.h"
#include "engine/writer.h"
#include "engine/writer_io.h"

namespace dz {

struct OldMember {
  ZipEntry entry;             // central entry as read; localOffset is the real position
  std::string path;           // the name as the reader shows it (UTF-8, "/" separators),
                              // for matching against files and member patterns
  bool hasUnixTime = false;   // a modification time in whole seconds is stored: from an
                              // extended timestamp, else an NTFS time (as the reader takes it)
  int64_t unixTime = 0;
  uint64_t spanStart = 0;     // local header .. end of data descriptor
  uint64_t spanLength = 0;
};

struct OldArchive {
  std::vector<OldMember> members;
  std::string comment;
  // The bytes before the first member (a self-extractor's program), which the new archive
  // starts with too, its offsets counted from the start of the file.
  uint64_t prefixLength = 0;
  // What the path named before the archive was read (where the system can tell), so that a
  // write finds out whether another program changed or made the archive meanwhile.
  bool existed = false;
  bool hasIdentity = false;
  FileIdentity identity;
};

// Reads the directory of an open archive; returns a DZ_ code (DZ_OK, DZ_ERR_FORMAT,
// DZ_ERR_READ, DZ_ERR_TRUNCATED, DZ_ERR_MEMORY). A file of length 0 is an empty archive.
int ReadOldArchive(CReadFile &f, OldArchive &out);

}  // namespace dz
