// Writing the new archive of an add, update, freshen or delete from its plan.
//
// Building the new archive of a writing operation from its plan: members that stay are
// copied byte for byte, new ones written as the compression pool finishes them, then the
// central directory and end records; the old archive is replaced only when the new one is
// complete and on disk.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "engine/compresspool.h"
#include "engine/update.h"
#include "engine/updatedir.h"
#include "engine/writer.h"
#include "engine/writer_io.h"
#include "engine/zipcrypto.h"

namespace dz {

// One member of the new archive, in output order.
struct PlanItem {
  const OldMember *old = nullptr;  // copied as it is, unless src replaces it
  const ScanItem *src = nullptr;   // a new member (or the replacement of old)
};

// A Win32 error in words, for messages.
const char *Win32ErrorText(DWORD e);

class CArchiveBuilder {
 public:
  CArchiveBuilder(const WriteJob &job, CReadFile &oldFile, const OldArchive &old)
      : m_job(job), m_oldFile(oldFile), m_old(old) {}

  // Writes the planned archive and replaces the old one. Returns a DZ_ code.
  int Build(const std::vector<PlanItem> &plan);
  // A new file could not be read and was left out (the member it would replace stays).
  bool Skipped() const { return m_skipped; }

 private:
  int Fail(int code, const char *what, DWORD error);
  int WriteFailed() { return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error()); }
  bool Overall();
  bool PerFile(const ScanItem &src, int pct);

  // The steps of Build.
  void PlanJobs(const std::vector<PlanItem> &plan, std::vector<size_t> &firstJob, std::vector<size_t> &jobCount,
                size_t *members);
  void KeepOld(const OldMember &old);
  int CopyOld(uint64_t start, uint64_t length, bool counted);
  int CopyPrefix();
  // Whether the archive's path names another file, or a changed one, than when it was read.
  bool ChangedMeanwhile() const;
  int CopyPending();
  int WriteDirectory(const ScanItem &src);
  int WriteCentralDirectory();

  // The steps of writing one new member.
  int WriteNewMember(const PlanItem &item, size_t firstJob, size_t jobCount, bool *written);
  void SkipUnreadable(const ScanItem &src, const CompressResult &first, size_t firstJob, size_t jobCount);
  ZipEntry StartEntry(const ScanItem &src, bool deflate, std::unique_ptr<ZipCrypto> &crypt);
  int WriteWholeMember(ZipEntry &e, const ScanItem &src, CompressResult &first, bool deflate, ZipCrypto *crypt,
                       size_t job);
  int WriteChunkedMember(ZipEntry &e, const ScanItem &src, bool deflate, ZipCrypto *crypt, size_t firstJob,
                         size_t jobCount);
  int WriteDescriptor(const ZipEntry &e, bool zip64);
  int PatchLocalSizes(const ZipEntry &e, bool zip64);

  const WriteJob &m_job;
  CReadFile &m_oldFile;
  const OldArchive &m_old;
  CArchiveOut m_out;
  std::vector<CompressJob> m_jobs;  // before m_pool: its workers read the jobs
  std::unique_ptr<CCompressPool> m_pool;
  std::vector<ZipEntry> m_entries;
  std::vector<uint8_t> m_copy;
  uint64_t m_pendingStart = 0, m_pendingLength = 0;  // kept members not yet copied
  uint64_t m_total = 0, m_done = 0;
  int m_lastPct = -1;
  bool m_skipped = false;
};

}  // namespace dz
