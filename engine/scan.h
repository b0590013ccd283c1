// Walking the source directory of an add, update or freshen.
//
// Walking the source directory of an add, update or freshen: every file and directory
// below it (recursively when asked), with the relative member name each will be stored
// under, its size, modification time and Unix mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dynazip.h"

namespace dz {

struct ScanItem {
  std::string name;   // relative member name, "/" separators, directories end in "/"
  std::string path;   // the file's own path, for opening it
  std::string rawName;  // the name as the callers' code page spells it, where that differs
                        // from name (Windows: ANSI bytes); a member an older writer stored
                        // so is this file's
  bool isDir = false;
  uint64_t size = 0;
  int64_t mtime = 0;  // Unix seconds
  uint32_t mode = 0;  // st_mode: type and permission bits
  uint64_t device = 0, inode = 0;  // identity, to leave out the archive itself
};

// Splits a file specification "DIR\PATTERN" into the directory and the name pattern; the
// file specification may be quoted. A file specification without a pattern part means "*.*".
void SplitSourceSpec(const std::string &filespec, std::string *dir, std::string *pattern);

// Lists dir: files whose names match pattern ("*.*" is everything) and, with recurse, the
// contents of every subdirectory (and the subdirectories themselves as directory items, so
// that empty folders are kept). Entries of one directory come sorted by name, a directory
// before its contents. Special files (pipes, devices, sockets) and links to directories are
// skipped with a warning through msg. Returns DZ_OK, DZ_WARN_SKIPPED (something skipped),
// DZ_ERR_OPEN (dir cannot be read) or DZ_ERR_MEMORY.
int ScanSource(const std::string &dir, const std::string &pattern, bool recurse,
               DZMESSAGEPROC msg, std::vector<ScanItem> &out);

}  // namespace dz
