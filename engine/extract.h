// Extraction and testing of chosen members.
//
// Extraction and testing of chosen members: into a destination that nothing escapes,
// spread over worker threads (largest members first, each worker with its own reader),
// with every callback run on the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dynazip.h"
#include "engine/io.h"
#include "engine/reader.h"

namespace dz {

// The most folder levels a member's path may have (deeper paths are refused): many tools
// cannot walk or delete deeper trees.
constexpr size_t kMaxMemberLevels = 128;

struct ExtractOptions {
  std::string destination;    // POSIX path of the destination directory (unused in test mode)
  bool overwrite = false;     // replace existing files without asking
  bool freshen = false;       // only existing files older than the member
  bool update = false;        // freshen, plus files that do not exist
  bool test = false;          // decode and check only; nothing is written
  bool noDirectories = false; // directory entries create no directories
  bool junkPaths = false;     // every file straight into the destination
  bool fromPatterns = false; // members were chosen by patterns (more than one may fail)
  std::string password;
  bool hasPassword = false;
  DZMESSAGEPROC messages = nullptr;
  DZPROGRESSPROC perFile = nullptr;
  void *perFileContext = nullptr;
  DZPROGRESSPROC overall = nullptr;
  void *overallContext = nullptr;
  unsigned threads = 0;       // 0: one per core (BSENGINE_THREADS overrides)
  // The bounds on what a member may make: a member whose destination path (the
  // destination's own Win32 path, destinationLength bytes, a separator, and the member's
  // levels) is longer than pathLimit bytes, or has more than kMaxMemberLevels levels, is
  // refused with a message naming it.
  size_t pathLimit = 259;
  size_t destinationLength = 0;
};

// Extracts (or tests) the members at the given directory positions. Returns DZ_OK when
// every member was extracted, kept by choice or left alone by freshen/update; otherwise
// DZ_ERR_PASSWORD when any member failed for its password, else the code of the first
// failed member in directory order (every failure was reported through the message
// callback, naming the member), or DZ_ERR_ABORTED when a progress callback stopped it.
// The archive's reader is used by the first worker itself (every other worker reopens it).
int ExtractMembers(Source &archive, const Directory &dir, const std::vector<uint32_t> &members,
                   const ExtractOptions &options);

} // namespace dz
