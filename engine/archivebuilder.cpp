// Building the new archive of a writing operation (see archivebuilder.h).
//
// Output order is the plan's: the old archive's order, replaced members in place, new
// members after them. A member of up to 4 MiB is one compression job (libdeflate over the
// whole file), a larger one is cut into chunks compressed independently and joined into
// one deflate stream (see deflate.h); the calling thread writes finished jobs in order and
// runs every callback.
#include "engine/archivebuilder.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/crc32.h"
#include "engine/format.h"
#include "engine/messages.h"
#include "engine/names.h"
#include "engine/reader_cache.h"
#include "engine/workers.h"
#include "engine/zipcrypto.h"

namespace dz {

namespace {

constexpr size_t kCopyBuffer = 2u << 20;           // copying members that stay
constexpr uint64_t kZip64LocalFrom = 0xFE000000u;  // sizes from here get a ZIP64 local field

bool IsAscii(const std::string &s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

uint32_t ExternalAttributes(const ScanItem &src) {
  uint32_t dos = src.isDir ? kDosDirectory : 0;
  if (!(src.mode & 0200)) dos |= kDosReadOnly;
  const uint32_t mode = src.mode & ~static_cast<uint32_t>(06000);  // never set-id bits
  return (mode << kUnixModeShift) | dos;
}

ZipEntry NewEntry(const ScanItem &src) {
  ZipEntry e;
  e.name = src.name;
  if (!IsAscii(e.name) && IsValidUtf8(e.name)) e.flags |= kFlagUtf8;
  const DosDateTime dt = DosFromUnix(src.mtime);
  e.dosDate = dt.date;
  e.dosTime = dt.time;
  e.externalAttr = ExternalAttributes(src);
  e.extra = TimestampExtra(src.mtime);
  e.needed = 10;
  return e;
}

}  // namespace

const char *Win32ErrorText(DWORD e) {
  switch (e) {
  case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return "the disk is full";
  case ERROR_ACCESS_DENIED: return "access is denied";
  case ERROR_FILE_NOT_FOUND: return "the file does not exist";
  case ERROR_PATH_NOT_FOUND: return "the path does not exist";
  case ERROR_HANDLE_EOF: return "the file ended early";
  case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return "out of memory";
  case ERROR_FILE_EXISTS: return "the file exists";
  case ERROR_FILE_TOO_LARGE: return "the file would be larger than the system allows";
  case ERROR_TOO_MANY_OPEN_FILES: return "too many files are open";
  case ERROR_CANT_RESOLVE_FILENAME: return "its name leads through a loop of links";
  case ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
  case ERROR_SHARING_VIOLATION: return "the file is in use";
  case ERROR_LOCK_VIOLATION: return "another program holds a lock on it or on its folder";
  case ERROR_GEN_FAILURE: case ERROR_READ_FAULT: case ERROR_WRITE_FAULT: return "input/output error";
  default: {
    thread_local char text[32];
    std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(e));
    return text;
  }
  }
}

int CArchiveBuilder::Fail(int code, const char *what, DWORD error) {
  ReportMessagef(m_job.message, DZ_MSG_ERROR, "%s %s: %s", what, m_job.archive.c_str(), Win32ErrorText(error));
  return code;
}

bool CArchiveBuilder::Overall() {
  const int pct = m_total ? static_cast<int>(m_done * 100 / m_total) : 100;
  if (pct == m_lastPct) return true;
  m_lastPct = pct;
  return !m_job.overall || m_job.overall(m_job.archive.c_str(), pct, m_job.overallContext) == 0;
}

bool CArchiveBuilder::PerFile(const ScanItem &src, int pct) {
  return !m_job.perFile || m_job.perFile(src.path.c_str(), pct, m_job.perFileContext) == 0;
}

bool CArchiveBuilder::ChangedMeanwhile() const {
  FileIdentity now;
  const bool known = IdentityOf(m_job.archive, now);
  if (m_old.hasIdentity) return !known || !(now == m_old.identity);
  return !m_old.existed && known;  // made by another program meanwhile
}

// Copies bytes of the old archive as they are; members kept count toward the progress.
int CArchiveBuilder::CopyOld(uint64_t start, uint64_t length, bool counted) {
  while (length) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, m_copy.size()));
    if (!m_oldFile.ReadAt(start, m_copy.data(), n)) return Fail(DZ_ERR_READ, "Cannot read", m_oldFile.Error());
    if (!m_out.Write(m_copy.data(), n)) return WriteFailed();
    start += n;
    length -= n;
    if (counted) m_done += n;
    if (!Overall()) return DZ_ERR_ABORTED;
  }
  return DZ_OK;
}

// What came before the first member: every offset written after it counts from the start
// of the file, so the archive stays whole behind its program.
int CArchiveBuilder::CopyPrefix() { return CopyOld(0, m_old.prefixLength, false); }

int CArchiveBuilder::CopyPending() {
  const int rc = CopyOld(m_pendingStart, m_pendingLength, true);
  if (rc == DZ_OK) {
    m_pendingStart += m_pendingLength;
    m_pendingLength = 0;
  }
  return rc;
}

// A member that stays: queued for one copy with its neighbours.
void CArchiveBuilder::KeepOld(const OldMember &old) {
  ZipEntry e = old.entry;
  if (!m_pendingLength) m_pendingStart = old.spanStart;
  e.localOffset = m_out.Offset() + m_pendingLength;
  m_pendingLength += old.spanLength;
  m_entries.push_back(std::move(e));
}

int CArchiveBuilder::WriteDirectory(const ScanItem &src) {
  ZipEntry e = NewEntry(src);
  e.needed = kVersionDefault;  // 2.0: a folder
  e.localOffset = m_out.Offset();
  const std::string h = BuildLocalHeader(e, e.extra, false);
  if (!m_out.Write(h.data(), h.size())) return WriteFailed();
  m_entries.push_back(std::move(e));
  return DZ_OK;
}

// Nothing of the member is written yet: it is left out (or the member it would have
// replaced stays) and the operation goes on.
void CArchiveBuilder::SkipUnreadable(const ScanItem &src, const CompressResult &first, size_t firstJob,
                                     size_t jobCount) {
  ReportMessagef(m_job.message, DZ_MSG_WARNING, "Skipped %s: %s", src.path.c_str(), Win32ErrorText(first.error));
  m_skipped = true;
  for (size_t j = firstJob; j < firstJob + jobCount; ++j) {
    m_pool->Wait(j);  // a job still running would otherwise keep its budget for good
    m_pool->Release(j);
  }
}

// The new member's entry before its data: method, flags and encryption.
ZipEntry CArchiveBuilder::StartEntry(const ScanItem &src, bool deflate, std::unique_ptr<ZipCrypto> &crypt) {
  ZipEntry e = NewEntry(src);
  e.usize = src.size;
  if (deflate) {
    e.method = kMethodDeflated;
    e.needed = kVersionDefault;
    const int lv = m_job.level;
    e.flags |= lv >= 8 ? 0x2 : lv == 2 ? 0x4 : lv == 1 ? 0x6 : 0;
  }
  if (m_job.encrypt) {
    crypt = std::make_unique<ZipCrypto>(m_job.password.c_str());
    e.flags |= kFlagEncrypted;
    e.needed = kVersionDefault;
  }
  e.localOffset = m_out.Offset();
  return e;
}

// A member of one job: every size is known before its local header is written.
int CArchiveBuilder::WriteWholeMember(ZipEntry &e, const ScanItem &src, CompressResult &first, bool deflate,
                                      ZipCrypto *crypt, size_t job) {
  ByteBuffer &data = deflate ? first.packed : first.raw;
  const size_t n = data.size();
  e.crc = first.crc;
  e.csize = n + (crypt ? kCryptHeaderSize : 0);
  const std::string h = BuildLocalHeader(e, e.extra, false);
  if (!m_out.Write(h.data(), h.size())) return WriteFailed();
  if (crypt) {
    uint8_t hdr[kCryptHeaderSize];
    crypt->EncryptHeader(hdr, static_cast<uint8_t>(e.crc >> 24));
    crypt->Encrypt(data.data(), n);
    if (!m_out.Write(hdr, sizeof hdr)) return WriteFailed();
  }
  if (n && !m_out.Write(data.data(), n)) return WriteFailed();
  m_pool->Release(job);
  m_done += src.size;
  return DZ_OK;
}

// A member of several chunks: sizes and CRC are known only at the end, patched into the
// local header afterwards, or, for an encrypted member (whose check byte must precede the
// data), given in a data descriptor with the check byte taken from the DOS time.
int CArchiveBuilder::WriteChunkedMember(ZipEntry &e, const ScanItem &src, bool deflate, ZipCrypto *crypt,
                                        size_t firstJob, size_t jobCount) {
  const bool zip64 = src.size >= kZip64LocalFrom;
  if (crypt) e.flags |= kFlagDescriptor;
  const std::string h = BuildLocalHeader(e, e.extra, zip64);
  if (!m_out.Write(h.data(), h.size())) return WriteFailed();
  if (crypt) {
    uint8_t hdr[kCryptHeaderSize];
    crypt->EncryptHeader(hdr, static_cast<uint8_t>(e.dosTime >> 8));
    if (!m_out.Write(hdr, sizeof hdr)) return WriteFailed();
  }
  uint32_t crc = 0;
  uint64_t csize = crypt ? kCryptHeaderSize : 0, usize = 0;
  for (size_t j = firstJob; j < firstJob + jobCount; ++j) {
    CompressResult &r = m_pool->Wait(j);
    if (r.failed) {
      // Part of the member is written already: the whole operation fails.
      ReportMessagef(m_job.message, DZ_MSG_ERROR, "Cannot read %s: %s", src.path.c_str(), Win32ErrorText(r.error));
      return DZ_ERR_READ;
    }
    const CompressJob &jb = m_jobs[j];
    ByteBuffer &data = deflate ? r.packed : r.raw;
    const size_t n = data.size();
    if (crypt) crypt->Encrypt(data.data(), n);
    if (n && !m_out.Write(data.data(), n)) return WriteFailed();
    crc = j == firstJob ? r.crc : Crc32Combine(crc, r.crc, jb.length);
    csize += n;
    usize += jb.length;
    m_pool->Release(j);
    m_done += jb.length;
    if (!PerFile(src, static_cast<int>(usize * 100 / src.size)) || !Overall()) return DZ_ERR_ABORTED;
  }
  e.crc = crc;
  e.csize = csize;
  e.usize = usize;
  return crypt ? WriteDescriptor(e, zip64) : PatchLocalSizes(e, zip64);
}

int CArchiveBuilder::WriteDescriptor(const ZipEntry &e, bool zip64) {
  std::string d;
  Put32(d, kSigDescriptor);
  Put32(d, e.crc);
  if (zip64) {
    Put64(d, e.csize);
    Put64(d, e.usize);
  } else {
    Put32(d, static_cast<uint32_t>(e.csize));
    Put32(d, static_cast<uint32_t>(e.usize));
  }
  if (!m_out.Write(d.data(), d.size())) return WriteFailed();
  return DZ_OK;
}

int CArchiveBuilder::PatchLocalSizes(const ZipEntry &e, bool zip64) {
  std::string fix;
  Put32(fix, e.crc);
  size_t crcAt, sizesAt;
  bool sizes64;
  LocalSizeOffsets(e, e.extra, zip64, &crcAt, &sizesAt, &sizes64);
  std::string sizes;
  if (sizes64) {
    Put64(sizes, e.usize);
    Put64(sizes, e.csize);
  } else {
    if (e.csize >= 0xFFFFFFFFu || e.usize >= 0xFFFFFFFFu)
      return Fail(DZ_ERR_WRITE, "A member grew too large for", ERROR_GEN_FAILURE);
    Put32(sizes, static_cast<uint32_t>(e.csize));
    Put32(sizes, static_cast<uint32_t>(e.usize));
  }
  if (!m_out.Patch(e.localOffset + crcAt, fix.data(), fix.size()) ||
      !m_out.Patch(e.localOffset + sizesAt, sizes.data(), sizes.size()))
    return WriteFailed();
  return DZ_OK;
}

int CArchiveBuilder::WriteNewMember(const PlanItem &item, size_t firstJob, size_t jobCount, bool *written) {
  const ScanItem &src = *item.src;
  *written = false;
  if (!PerFile(src, 0)) return DZ_ERR_ABORTED;
  CompressResult &first = m_pool->Wait(firstJob);
  if (first.failed) {
    SkipUnreadable(src, first, firstJob, jobCount);
    return DZ_OK;
  }
  const bool whole = m_jobs[firstJob].whole;
  const CompressJob &head = m_jobs[firstJob];
  const bool deflate = whole ? first.deflated
                             : (first.deflated && (head.mustDeflate || first.packed.size() < head.length));
  std::unique_ptr<ZipCrypto> crypt;
  ZipEntry e = StartEntry(src, deflate, crypt);
  const int rc = whole ? WriteWholeMember(e, src, first, deflate, crypt.get(), firstJob)
                       : WriteChunkedMember(e, src, deflate, crypt.get(), firstJob, jobCount);
  if (rc) return rc;
  if (!PerFile(src, 100)) return DZ_ERR_ABORTED;
  m_entries.push_back(std::move(e));
  *written = true;
  return DZ_OK;
}

// Jobs for every new file, in output order; the operation's total for the progress.
void CArchiveBuilder::PlanJobs(const std::vector<PlanItem> &plan, std::vector<size_t> &firstJob,
                               std::vector<size_t> &jobCount, size_t *members) {
  *members = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const PlanItem &p = plan[i];
    m_total += p.src ? p.src->size : p.old->spanLength;
    if (!p.src || p.src->isDir) continue;
    firstJob[i] = m_jobs.size();
    AddCompressJobs(m_jobs, p.src, *members, p.src->size, m_job.level, m_job.encrypt);
    jobCount[i] = m_jobs.size() - firstJob[i];
    ++*members;
  }
}

int CArchiveBuilder::WriteCentralDirectory() {
  const uint64_t cdOffset = m_out.Offset();
  std::string buf;
  for (const ZipEntry &e : m_entries) {
    buf += BuildCentralEntry(e);
    if (buf.size() >= kCopyBuffer) {
      if (!m_out.Write(buf.data(), buf.size())) return WriteFailed();
      buf.clear();
    }
  }
  if (!buf.empty() && !m_out.Write(buf.data(), buf.size())) return WriteFailed();
  const uint64_t cdSize = m_out.Offset() - cdOffset;
  const std::string end = BuildEndRecords(m_entries.size(), cdOffset, cdSize, m_old.comment);
  if (!m_out.Write(end.data(), end.size())) return WriteFailed();
  return DZ_OK;
}

int CArchiveBuilder::Build(const std::vector<PlanItem> &plan) try {
  std::vector<size_t> firstJob(plan.size(), 0), jobCount(plan.size(), 0);
  size_t members = 0;
  PlanJobs(plan, firstJob, jobCount, &members);
  if (!m_out.Create(m_job.archive)) return Fail(DZ_ERR_CREATE, "Cannot create a temporary file beside", m_out.Error());
  m_pool = std::make_unique<CCompressPool>(m_jobs, members, m_job.level, WorkerCount(m_jobs.size()));
  m_copy.resize(kCopyBuffer);
  if (int rc = CopyPrefix()) return rc;
  if (!Overall()) return DZ_ERR_ABORTED;
  for (size_t i = 0; i < plan.size(); ++i) {
    const PlanItem &p = plan[i];
    if (!p.src) {
      if (m_pendingLength && m_pendingStart + m_pendingLength != p.old->spanStart)
        if (int rc = CopyPending()) return rc;
      KeepOld(*p.old);
      continue;
    }
    if (int rc = CopyPending()) return rc;
    if (p.src->isDir) {
      if (int rc = WriteDirectory(*p.src)) return rc;
      continue;
    }
    bool written = false;
    if (int rc = WriteNewMember(p, firstJob[i], jobCount[i], &written)) return rc;
    if (!written && p.old) KeepOld(*p.old);  // the replacement could not be read: the old member stays
    if (!Overall()) return DZ_ERR_ABORTED;
  }
  if (int rc = CopyPending()) return rc;
  m_pool.reset();
  if (int rc = WriteCentralDirectory()) return rc;
  m_oldFile.Close();  // the rename replaces it
  // Another program's write in the meantime (a second drop, a delete) would be lost under
  // this one: looked at right before the rename, the archive is left as that program made
  // it, and this write fails.
  bool changed = false;
  if (!m_out.Commit([&] { return !(changed = ChangedMeanwhile()); })) {
    if (!changed) return WriteFailed();
    ReportMessagef(m_job.message, DZ_MSG_ERROR,
                   "Cannot write %s: another program changed it meanwhile; it is left as that program made it",
                   m_job.archive.c_str());
    return DZ_ERR_WRITE;
  }
  ForgetDirectories();  // the reader's cached directory of the old archive is stale now
  m_done = m_total;
  Overall();
  return DZ_OK;
} catch (const std::bad_alloc &) {
  return Fail(DZ_ERR_MEMORY, "Out of memory writing", ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace dz
