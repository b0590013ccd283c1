// The four writing operations of dzip: add, update, freshen and delete.
//
// Each builds the new archive beside the old one (members that stay are copied byte for
// byte, new ones compressed by the worker pool in output order; archivebuilder.h) and
// replaces the old archive only when the new one is complete and on disk; on any failure or
// abort the old archive is left as it was. One file per job: update.cpp runs an operation,
// updateplan.cpp plans it, archivebuilder.cpp writes it, compresspool.cpp compresses.
//
// The rules they follow:
// - Sources: "DIR\PATTERN" (PATTERN "*.*" is everything); with recurse, every level below
//   DIR, folders included as directory entries; names relative to DIR with "/". Files are
//   matched to members by exact name, else ignoring case. The archive itself and writers'
//   temporary files are never taken in.
// - Add replaces members of the same name whatever their age; update replaces members
//   whose file is newer and adds new files; freshen only replaces. "Newer": later than the
//   member's extended timestamp when it has one, else at least 2 seconds later than its DOS
//   time. Existing folder entries are kept as they are.
// - Nothing to change (update or freshen with nothing newer, freshen of a missing
//   archive): DZ_OK and the archive is not rewritten. Add with nothing to add:
//   DZ_ERR_NO_MATCH. A source that is not an archive: DZ_ERR_FORMAT, left untouched.
// - A file that cannot be read is skipped with a warning (the member it would have replaced
//   stays) and the result is DZ_WARN_SKIPPED; so are special files and links to folders.
// - Delete: space-separated items, "\" or "/" between levels, case ignored. A quoted item
//   is a member's name, matched literally, except that a trailing "\*" takes the folder
//   and everything below it; an unquoted pattern's * and ? cross levels. A directory entry
//   also matches without its trailing "/", so "a\*" and "a" both take the folder entry.
//   No match: DZ_ERR_NO_MATCH.
// - Every error is reported through the message callback (DZ_MSG_ERROR, skips as
//   DZ_MSG_WARNING); an abort by a progress callback returns DZ_ERR_ABORTED silently.
#pragma once

#include <string>

#include "engine/dynazip.h"

namespace dz {

struct WriteJob {
  DWORD function = 0;          // DZIP_ADD, DZIP_UPDATE, DZIP_FRESHEN, DZIP_DELETE
  std::string archive;
  std::string itemList;        // "DIR\*.*" or the quoted member patterns
  // Deleting: a quoted file name takes only the members of exactly that path.
  bool exactNames = false;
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
