// The four writing operations of dzip: add, update, freshen and delete. Each builds the
// new archive beside the old one (members that stay are copied byte for byte, new ones
// compressed by a pool of workers in output order) and replaces the old archive only when
// the new one is complete and on disk; on any failure or abort the old archive is left as
// it was.
#pragma once

#include <string>

#include "engine/dynazip.h"

namespace dz {

struct WriteJob {
  DWORD function = 0;          // DZIP_ADD, DZIP_UPDATE, DZIP_FRESHEN, DZIP_DELETE
  std::string archive;
  std::string itemList;        // "DIR\*.*" or the quoted member specifications
  bool recurse = false;
  int level = 5;               // 0 stored .. 9
  bool encrypt = false;
  std::string password;
  DZPROGRESSPROC overall = nullptr;
  void *overallContext = nullptr;
  DZPROGRESSPROC perFile = nullptr;
  void *perFileContext = nullptr;
  DZMESSAGEPROC message = nullptr;
};

// Runs one operation; returns a DZ_ code.
int RunWriteJob(const WriteJob &job);

}  // namespace dz
