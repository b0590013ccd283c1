// The four writing operations of dzip (see update.h): open the old archive, plan, build.
#include "engine/update.h"

#include <new>
#include <vector>

#include "engine/archivebuilder.h"
#include "engine/messages.h"
#include "engine/pattern.h"
#include "engine/reader_cache.h"
#include "engine/scan.h"
#include "engine/updatedir.h"
#include "engine/updateplan.h"
#include "engine/writer_io.h"

namespace dz {

namespace {

// An archive is written only as the reader reads it. One the reader refuses (an ambiguous
// or damaged directory, counts that disagree with it) is refused here too, and both must
// find the same members at the same places: members the writer's walk did not see would
// otherwise be left out of the new archive without a word. The reader's directory comes
// from its cache where a listing read it already (a drop follows the folder's listing).
int ReadsAsTheReaderReadsIt(const WriteJob &job, const OldArchive &old) {
  std::string message;
  std::shared_ptr<const Directory> dir;
  {
    OpenArchive a;
    if (int rc = OpenArchiveCached(job.archive.c_str(), a, message)) {
      ReportMessagef(job.message, DZ_MSG_ERROR, "%s: %s", job.archive.c_str(),
                     message.empty() ? DzErrorText(rc) : message.c_str());
      return rc;
    }
    dir = a.dir;
  }
  const std::vector<Entry> &entries = dir->entries;
  bool same = entries.size() == old.members.size();
  for (size_t i = 0; same && i < entries.size(); ++i) same = entries[i].localOffset == old.members[i].entry.localOffset;
  if (!same) {
    ReportMessagef(job.message, DZ_MSG_ERROR, "%s: its directory does not read the same way twice; it is left as it is",
                   job.archive.c_str());
    return DZ_ERR_FORMAT;
  }
  return DZ_OK;
}

// Opens and reads the archive being changed; *exists false when there is none yet.
int OpenOld(const WriteJob &job, CReadFile &f, OldArchive &old, bool *exists) {
  *exists = false;
  // Looked at before the open: a file replaced in between is then told apart at the end.
  FileIdentity identity;
  const bool hasIdentity = IdentityOf(job.archive, identity);
  if (!f.Open(job.archive)) {
    if (f.Error() == ERROR_FILE_NOT_FOUND) return DZ_OK;  // old.existed stays false
    ReportMessagef(job.message, DZ_MSG_ERROR, "Cannot open %s: %s", job.archive.c_str(), Win32ErrorText(f.Error()));
    return DZ_ERR_OPEN;
  }
  *exists = true;
  const int rc = ReadOldArchive(f, old);
  old.existed = true;
  old.hasIdentity = hasIdentity;
  old.identity = identity;
  if (rc) {
    ReportMessagef(job.message, DZ_MSG_ERROR, "%s: %s", job.archive.c_str(), DzErrorText(rc));
    return rc;
  }
  return f.Size() ? ReadsAsTheReaderReadsIt(job, old) : DZ_OK;
}

int RunDelete(const WriteJob &job) {
  CReadFile f;
  OldArchive old;
  bool exists;
  if (int rc = OpenOld(job, f, old, &exists)) return rc;
  if (!exists) {
    ReportMessagef(job.message, DZ_MSG_ERROR, "Cannot open %s: %s", job.archive.c_str(),
                   Win32ErrorText(ERROR_FILE_NOT_FOUND));
    return DZ_ERR_OPEN;
  }
  std::vector<SpecItem> items = SplitFileSpecItems(job.itemList.c_str());
  if (items.empty()) return DZ_ERR_PARAM;
  SettleQuotedItems(items, [&](const SpecItem &item) { return DeletesAny(old, item, job.exactNames); });
  std::vector<PlanItem> plan;
  if (!PlanDelete(old, items, job.exactNames, plan)) {
    ReportMessagef(job.message, DZ_MSG_ERROR, "No member of %s matches %s", job.archive.c_str(), job.itemList.c_str());
    return DZ_ERR_NO_MATCH;
  }
  CArchiveBuilder b(job, f, old);
  return b.Build(plan);
}

// The source is scanned before the archive is opened, so a failed or empty scan returns without
// touching the archive.
int RunAddFamily(const WriteJob &job) {
  std::string dir, pattern;
  SplitSourceSpec(job.itemList, &dir, &pattern);
  std::vector<ScanItem> items;
  const int scanRc = ScanSource(dir, pattern, job.recurse, job.message, items);
  // DZ_WARN_SKIPPED still lets the job go on with the items found; scanRc carries the warning to
  // the later returns.
  if (scanRc != DZ_OK && scanRc != DZ_WARN_SKIPPED) {
    ReportMessagef(job.message, DZ_MSG_ERROR, "Cannot read the directory %s", dir.c_str());
    return scanRc;
  }
  if (items.empty()) {
    if (job.function == DZIP_ADD) {
      ReportMessagef(job.message, DZ_MSG_ERROR, "Nothing to add from %s", dir.c_str());
      return DZ_ERR_NO_MATCH;
    }
    return scanRc;
  }
  CReadFile f;
  OldArchive old;
  bool exists;
  if (int rc = OpenOld(job, f, old, &exists)) return rc;
  if (!exists && job.function == DZIP_FRESHEN) return scanRc;  // nothing to freshen
  // Needs exists from OpenOld, and must come before PlanAdd so that the archive is not planned as
  // a member of itself.
  LeaveOutArchive(job, exists, items);
  std::vector<PlanItem> plan;
  // A false result means nothing would change, so no build starts, yet files skipped by the scan
  // still show in the returned code.
  if (!PlanAdd(job, old, items, plan)) return scanRc;
  CArchiveBuilder b(job, f, old);
  const int rc = b.Build(plan);
  // A build failure takes precedence over any skip warning.
  if (rc) return rc;
  return (scanRc == DZ_WARN_SKIPPED || b.Skipped()) ? DZ_WARN_SKIPPED : DZ_OK;
}

}  // namespace

int RunWriteJob(const WriteJob &job) try {
  IoHooksReset();
  // Every function value other than DZIP_DELETE takes the add path, which itself tells add and
  // freshen apart.
  if (job.function == DZIP_DELETE) return RunDelete(job);
  return RunAddFamily(job);
} catch (const std::bad_alloc &) {
  // Only allocation failures are turned into a code here; other exceptions pass on to the caller.
  return DZ_ERR_MEMORY;
}

}  // namespace dz
