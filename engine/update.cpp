// The four writing operations of dzip (see update.h).
//
// Output order is the old archive's order, replaced members in place, new members after
// them in the order the source directory was walked. New members are compressed by a pool
// of workers that take jobs in that same order: a member of up to 4 MiB is one job
// (libdeflate over the whole file), a larger one is cut into 1 MiB chunks compressed
// independently and joined into one deflate stream (see deflate.h). Jobs start only while their buffers fit a fixed budget, which
// bounds memory whatever the sizes; the calling thread writes finished jobs in order and
// runs every callback.
#include "engine/update.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "bsplatform/convert.h"
#include "engine/deflate.h"
#include "engine/crc32.h"
#include "engine/format.h"
#include "engine/messages.h"
#include "engine/pattern.h"
#include "engine/reader_cache.h"
#include "engine/scan.h"
#include "engine/updatedir.h"
#include "engine/writer.h"
#include "engine/writer_io.h"
#include "engine/zipcrypto.h"

namespace dz {

namespace {

constexpr uint64_t kMemoryBudget = 24u << 20;   // buffers of jobs started and not yet written
constexpr size_t kCopyBuffer = 2u << 20;        // copying members that stay
constexpr uint64_t kZip64LocalFrom = 0xFE000000u;  // sizes from here get a ZIP64 local field

const char *Win32ErrorText(DWORD e) {
  switch (e) {
  case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return "the disk is full";
  case ERROR_ACCESS_DENIED: return "access is denied";
  case ERROR_FILE_NOT_FOUND: return "the file does not exist";
  case ERROR_PATH_NOT_FOUND: return "the path does not exist";
  case ERROR_HANDLE_EOF: return "the file ended early";
  case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return "out of memory";
  case ERROR_FILE_EXISTS: return "the file exists";
  default: return "input/output error";
  }
}

// ---- names ----

bool IsAscii(const std::string &s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Decodes one UTF-8 sequence; false for an invalid one.
bool NextUtf8(const std::string &s, size_t &i, char32_t &cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  int n;
  if (c < 0x80) { cp = c; i += 1; return true; }
  if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
  else return false;
  if (i + static_cast<size_t>(n) >= s.size()) return false;
  for (int k = 1; k <= n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += static_cast<size_t>(n) + 1;
  return true;
}

bool IsUtf8(const std::string &s) {
  size_t i = 0;
  char32_t cp;
  while (i < s.size())
    if (!NextUtf8(s, i, cp)) return false;
  return true;
}

void PutUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A name with its case folded, for matching a file to a member regardless of case.
std::string FoldedName(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    const size_t at = i;
    if (!NextUtf8(s, i, cp)) {
      out.push_back(s[at]);
      i = at + 1;
      continue;
    }
    PutUtf8(out, FoldCase(cp));
  }
  return out;
}

// ---- the compression pool ----

struct Job {
  const ScanItem *src = nullptr;
  size_t member = 0;      // index of the member in the list of members to compress
  uint64_t offset = 0;    // first input byte of the job
  size_t length = 0;
  bool whole = false;     // the whole member in one job (libdeflate)
  bool last = false;      // the member's last chunk
  uint64_t cost = 0;      // bytes of buffers the job holds until written
};

struct Result {
  bool done = false, failed = false;
  DWORD error = 0;
  ByteBuffer raw;               // input (kept until written, for a member that is stored)
  ByteBuffer packed;            // deflate output (empty when not compressed)
  bool deflated = false;
  uint32_t crc = 0;
  uint64_t held = 0;            // bytes of the budget the result holds until released
};

class CCompressPool {
 public:
  CCompressPool(std::vector<Job> &jobs, size_t members, int level, unsigned workers)
      : m_jobs(jobs), m_results(jobs.size()), m_decision(members), m_level(level) {
    for (auto &d : m_decision) d = -1;
    workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs.size())));
    if (jobs.empty()) return;
    for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { Work(); });
  }
  ~CCompressPool() {
    {
      std::lock_guard<std::mutex> g(m_mu);
      m_abort = true;
    }
    m_cv.notify_all();
    for (auto &t : m_threads) t.join();
  }

  Result &Wait(size_t j) {
    std::unique_lock<std::mutex> g(m_mu);
    m_cv.wait(g, [&] { return m_results[j].done; });
    return m_results[j];
  }

  void Release(size_t j) {
    Result &r = m_results[j];
    ByteBuffer().swap(r.raw);
    ByteBuffer().swap(r.packed);
    {
      std::lock_guard<std::mutex> g(m_mu);
      m_inFlight -= r.held;
    }
    m_cv.notify_all();
  }

 private:
  void Work() {
    for (;;) {
      size_t j;
      {
        std::unique_lock<std::mutex> g(m_mu);
        m_cv.wait(g, [&] {
          return m_abort || m_next >= m_jobs.size() || m_inFlight == 0 ||
                 m_inFlight + m_jobs[m_next].cost <= kMemoryBudget;
        });
        if (m_abort || m_next >= m_jobs.size()) return;
        j = m_next++;
        m_inFlight += m_jobs[j].cost;
      }
      Result r;
      try {
        Run(m_jobs[j], r);
      } catch (const std::bad_alloc &) {
        r = Result();
        r.failed = true;
        r.error = ERROR_NOT_ENOUGH_MEMORY;
      }
      // A chunk of a member that is compressed no longer needs its input; what the job
      // still holds until it is written is what counts against the budget from now on.
      const bool dropRaw = r.deflated && (m_jobs[j].whole || m_decision[m_jobs[j].member].load() == 0);
      if (dropRaw) ByteBuffer().swap(r.raw);
      {
        std::lock_guard<std::mutex> g(m_mu);
        r.held = std::min<uint64_t>(m_jobs[j].cost, r.raw.capacity() + r.packed.capacity());
        m_inFlight -= m_jobs[j].cost - r.held;
        r.done = true;
        m_results[j] = std::move(r);
      }
      m_cv.notify_all();
    }
  }

  void Run(const Job &job, Result &r) {
    CReadFile f;
    if (!f.Open(job.src->path)) {
      r.failed = true;
      r.error = f.Error();
      return;
    }
    std::atomic<int> &decision = m_decision[job.member];
    const bool compress = m_level > 0 && job.length > 0 && (job.whole || decision.load() != 1);
    r.raw.resize(job.length);
    if (!r.raw.empty() && !f.ReadAt(job.offset, r.raw.data(), r.raw.size())) {
      r.failed = true;
      r.error = f.Error();
      return;
    }
    const uint8_t *in = r.raw.data();
    r.crc = Crc32(0, in, job.length);
    if (!compress) return;
    if (job.whole) {
      r.packed.resize(DeflateBound(job.length));
      const size_t n = DeflateWhole(m_level, in, job.length, r.packed);
      r.deflated = n > 0 && n < job.length;
      r.packed.resize(r.deflated ? n : 0);
      return;
    }
    r.deflated = DeflateChunk(m_level, in, job.length, job.last, r.packed);
    if (job.offset == 0) decision = (r.deflated && r.packed.size() < job.length) ? 0 : 1;
  }

  std::vector<Job> &m_jobs;
  std::vector<Result> m_results;
  std::vector<std::atomic<int>> m_decision;  // per member: -1 open, 0 deflate, 1 store
  int m_level;
  std::mutex m_mu;
  std::condition_variable m_cv;
  size_t m_next = 0;
  uint64_t m_inFlight = 0;
  bool m_abort = false;
  std::vector<std::thread> m_threads;
};

// ---- the plan and its execution ----

struct PlanItem {
  const OldMember *old = nullptr;  // copied as it is, unless src replaces it
  const ScanItem *src = nullptr;   // a new member (or the replacement of old)
};

class CArchiveBuilder {
 public:
  CArchiveBuilder(const WriteJob &job, CReadFile &oldFile, const OldArchive &old)
      : m_job(job), m_oldFile(oldFile), m_old(old) {}

  // Writes the planned archive and replaces the old one. Returns a DZ_ code.
  int Build(const std::vector<PlanItem> &plan);
  bool Skipped() const { return m_skipped; }

 private:
  int Fail(int code, const char *what, DWORD error) {
    ReportMessagef(m_job.message, DZ_MSG_ERROR, "%s %s: %s", what, m_job.archive.c_str(),
                   Win32ErrorText(error));
    return code;
  }
  bool Overall() {
    const int pct = m_total ? static_cast<int>(m_done * 100 / m_total) : 100;
    if (pct == m_lastPct) return true;
    m_lastPct = pct;
    return !m_job.overall || m_job.overall(m_job.archive.c_str(), pct, m_job.overallContext) == 0;
  }
  bool PerFile(const ScanItem &src, int pct) {
    return !m_job.perFile || m_job.perFile(src.path.c_str(), pct, m_job.perFileContext) == 0;
  }
  int CopyPending();
  int WriteNewMember(const PlanItem &item, size_t firstJob, size_t jobCount, bool *written);
  int WriteDirectory(const ScanItem &src);

  const WriteJob &m_job;
  CReadFile &m_oldFile;
  const OldArchive &m_old;
  CArchiveOut m_out;
  std::vector<Job> m_jobs;                // before m_pool: its workers read the jobs
  std::unique_ptr<CCompressPool> m_pool;
  std::vector<ZipEntry> m_entries;
  std::vector<uint8_t> m_copy;
  uint64_t m_pendingStart = 0, m_pendingLength = 0;  // kept members not yet copied
  uint64_t m_total = 0, m_done = 0;
  int m_lastPct = -1;
  bool m_skipped = false;
};

int CArchiveBuilder::CopyPending() {
  while (m_pendingLength) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(m_pendingLength, m_copy.size()));
    if (!m_oldFile.ReadAt(m_pendingStart, m_copy.data(), n))
      return Fail(DZ_ERR_READ, "Cannot read", m_oldFile.Error());
    if (!m_out.Write(m_copy.data(), n)) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
    m_pendingStart += n;
    m_pendingLength -= n;
    m_done += n;
    if (!Overall()) return DZ_ERR_ABORTED;
  }
  return DZ_OK;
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
  if (!IsAscii(e.name) && IsUtf8(e.name)) e.flags |= kFlagUtf8;
  const DosDateTime dt = DosFromUnix(src.mtime);
  e.dosDate = dt.date;
  e.dosTime = dt.time;
  e.externalAttr = ExternalAttributes(src);
  e.extra = TimestampExtra(src.mtime);
  e.needed = 10;
  return e;
}

int CArchiveBuilder::WriteDirectory(const ScanItem &src) {
  ZipEntry e = NewEntry(src);
  e.localOffset = m_out.Offset();
  const std::string h = BuildLocalHeader(e, e.extra, false);
  if (!m_out.Write(h.data(), h.size())) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
  m_entries.push_back(std::move(e));
  return DZ_OK;
}

int CArchiveBuilder::WriteNewMember(const PlanItem &item, size_t firstJob, size_t jobCount,
                                    bool *written) {
  const ScanItem &src = *item.src;
  *written = false;
  if (!PerFile(src, 0)) return DZ_ERR_ABORTED;
  Result &first = m_pool->Wait(firstJob);
  if (first.failed) {
    // Nothing of the member is written yet: leave it out (or keep the member it would
    // have replaced) and go on.
    ReportMessagef(m_job.message, DZ_MSG_WARNING, "Skipped %s: %s", src.path.c_str(),
                   Win32ErrorText(first.error));
    m_skipped = true;
    for (size_t j = firstJob; j < firstJob + jobCount; ++j) {
      m_pool->Wait(j);  // a job still running would otherwise keep its budget for good
      m_pool->Release(j);
    }
    return DZ_OK;
  }
  ZipEntry e = NewEntry(src);
  e.usize = src.size;
  const bool whole = m_jobs[firstJob].whole;
  const bool deflate = whole ? first.deflated : (first.deflated && first.packed.size() < m_jobs[firstJob].length);
  if (deflate) {
    e.method = kMethodDeflated;
    e.needed = kVersionDefault;
    const int lv = m_job.level;
    e.flags |= lv >= 8 ? 0x2 : lv == 2 ? 0x4 : lv == 1 ? 0x6 : 0;
  }
  std::unique_ptr<ZipCrypto> crypt;
  if (m_job.encrypt) {
    crypt = std::make_unique<ZipCrypto>(m_job.password.c_str());
    e.flags |= kFlagEncrypted;
    e.needed = kVersionDefault;
  }
  e.localOffset = m_out.Offset();
  const uint64_t extraCrypt = crypt ? kCryptHeaderSize : 0;

  if (whole) {
    ByteBuffer &data = deflate ? first.packed : first.raw;
    const size_t off = 0;
    const size_t n = data.size() - off;
    e.crc = first.crc;
    e.csize = n + extraCrypt;
    const std::string h = BuildLocalHeader(e, e.extra, false);
    if (!m_out.Write(h.data(), h.size())) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
    if (crypt) {
      uint8_t hdr[kCryptHeaderSize];
      crypt->EncryptHeader(hdr, static_cast<uint8_t>(e.crc >> 24));
      crypt->Encrypt(data.data() + off, n);
      if (!m_out.Write(hdr, sizeof hdr)) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
    }
    if (n && !m_out.Write(data.data() + off, n)) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
    m_pool->Release(firstJob);
    m_done += src.size;
  } else {
    // Sizes and CRC are known only at the end: patched into the local header afterwards,
    // or, for an encrypted member (whose check byte must precede the data), given in a
    // data descriptor with the check byte taken from the DOS time.
    const bool zip64 = src.size >= kZip64LocalFrom;
    if (crypt) e.flags |= kFlagDescriptor;
    const std::string h = BuildLocalHeader(e, e.extra, zip64);
    if (!m_out.Write(h.data(), h.size())) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
    if (crypt) {
      uint8_t hdr[kCryptHeaderSize];
      crypt->EncryptHeader(hdr, static_cast<uint8_t>(e.dosTime >> 8));
      if (!m_out.Write(hdr, sizeof hdr)) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
    }
    uint32_t crc = 0;
    uint64_t csize = extraCrypt, usize = 0;
    for (size_t j = firstJob; j < firstJob + jobCount; ++j) {
      Result &r = m_pool->Wait(j);
      if (r.failed) {
        // Part of the member is written already: the whole operation fails.
        ReportMessagef(m_job.message, DZ_MSG_ERROR, "Cannot read %s: %s", src.path.c_str(),
                       Win32ErrorText(r.error));
        return DZ_ERR_READ;
      }
      const Job &jb = m_jobs[j];
      ByteBuffer &data = deflate ? r.packed : r.raw;
      const size_t off = 0;
      const size_t n = data.size() - off;
      if (crypt) crypt->Encrypt(data.data() + off, n);
      if (n && !m_out.Write(data.data() + off, n)) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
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
    if (crypt) {
      std::string d;
      Put32(d, kSigDescriptor);
      Put32(d, crc);
      if (zip64) {
        Put64(d, csize);
        Put64(d, usize);
      } else {
        Put32(d, static_cast<uint32_t>(csize));
        Put32(d, static_cast<uint32_t>(usize));
      }
      if (!m_out.Write(d.data(), d.size())) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
    } else {
      std::string fix;
      Put32(fix, crc);
      size_t crcAt, sizesAt;
      bool sizes64;
      LocalSizeOffsets(e, e.extra, zip64, &crcAt, &sizesAt, &sizes64);
      std::string sizes;
      if (sizes64) {
        Put64(sizes, usize);
        Put64(sizes, csize);
      } else {
        if (csize >= 0xFFFFFFFFu || usize >= 0xFFFFFFFFu)
          return Fail(DZ_ERR_WRITE, "A member grew too large for", ERROR_GEN_FAILURE);
        Put32(sizes, static_cast<uint32_t>(csize));
        Put32(sizes, static_cast<uint32_t>(usize));
      }
      if (!m_out.Patch(e.localOffset + crcAt, fix.data(), fix.size()) ||
          !m_out.Patch(e.localOffset + sizesAt, sizes.data(), sizes.size()))
        return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
    }
  }
  if (!PerFile(src, 100)) return DZ_ERR_ABORTED;
  m_entries.push_back(std::move(e));
  *written = true;
  return DZ_OK;
}

int CArchiveBuilder::Build(const std::vector<PlanItem> &plan) try {
  // Jobs for every new file, in output order.
  std::vector<size_t> firstJob(plan.size(), 0), jobCount(plan.size(), 0);
  size_t members = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const PlanItem &p = plan[i];
    if (p.src) {
      m_total += p.src->size;
    } else {
      m_total += p.old->spanLength;
    }
    if (!p.src || p.src->isDir) continue;
    firstJob[i] = m_jobs.size();
    const uint64_t size = p.src->size;
    const uint64_t packBound = m_job.level > 0 ? 1 : 0;
    if (size <= kWholeMemberLimit) {
      Job j;
      j.src = p.src;
      j.member = members;
      j.length = static_cast<size_t>(size);
      j.whole = j.last = true;
      j.cost = size + packBound * DeflateBound(static_cast<size_t>(size));
      m_jobs.push_back(j);
    } else {
      for (uint64_t at = 0; at < size; at += kChunkSize) {
        Job j;
        j.src = p.src;
        j.member = members;
        j.offset = at;
        j.length = static_cast<size_t>(std::min<uint64_t>(kChunkSize, size - at));
        j.last = at + j.length >= size;
        j.cost = j.length + packBound * (DeflateBound(j.length) + 64);
        m_jobs.push_back(j);
      }
    }
    jobCount[i] = m_jobs.size() - firstJob[i];
    ++members;
  }
  if (!m_out.Create(m_job.archive)) return Fail(DZ_ERR_CREATE, "Cannot create a temporary file beside", m_out.Error());
  m_pool = std::make_unique<CCompressPool>(m_jobs, members, m_job.level, WorkerCount());
  m_copy.resize(kCopyBuffer);
  if (!Overall()) return DZ_ERR_ABORTED;
  for (size_t i = 0; i < plan.size(); ++i) {
    const PlanItem &p = plan[i];
    if (!p.src) {
      // Kept as it is: queued for one copy with its neighbours.
      ZipEntry e = p.old->entry;
      if (m_pendingLength && m_pendingStart + m_pendingLength != p.old->spanStart)
        if (int rc = CopyPending()) return rc;
      if (!m_pendingLength) m_pendingStart = p.old->spanStart;
      e.localOffset = m_out.Offset() + m_pendingLength;
      m_pendingLength += p.old->spanLength;
      m_entries.push_back(std::move(e));
      continue;
    }
    if (int rc = CopyPending()) return rc;
    if (p.src->isDir) {
      if (int rc = WriteDirectory(*p.src)) return rc;
      continue;
    }
    bool written = false;
    if (int rc = WriteNewMember(p, firstJob[i], jobCount[i], &written)) return rc;
    if (!written && p.old) {
      // The replacement could not be read: the member it was to replace stays.
      ZipEntry e = p.old->entry;
      m_pendingStart = p.old->spanStart;
      e.localOffset = m_out.Offset();
      m_pendingLength = p.old->spanLength;
      m_entries.push_back(std::move(e));
    }
    if (!Overall()) return DZ_ERR_ABORTED;
  }
  if (int rc = CopyPending()) return rc;
  m_pool.reset();
  const uint64_t cdOffset = m_out.Offset();
  std::string buf;
  for (const ZipEntry &e : m_entries) {
    buf += BuildCentralEntry(e);
    if (buf.size() >= kCopyBuffer) {
      if (!m_out.Write(buf.data(), buf.size())) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
      buf.clear();
    }
  }
  if (!buf.empty() && !m_out.Write(buf.data(), buf.size())) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
  const uint64_t cdSize = m_out.Offset() - cdOffset;
  const std::string end = BuildEndRecords(m_entries.size(), cdOffset, cdSize, m_old.comment);
  if (!m_out.Write(end.data(), end.size())) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
  m_oldFile.Close();  // the rename replaces it
  if (!m_out.Commit()) return Fail(DZ_ERR_WRITE, "Cannot write", m_out.Error());
  ForgetDirectories();  // the reader's cached directory of the old archive is stale now
  m_done = m_total;
  Overall();
  return DZ_OK;
} catch (const std::bad_alloc &) {
  return Fail(DZ_ERR_MEMORY, "Out of memory writing", ERROR_NOT_ENOUGH_MEMORY);
}

// Opens and reads the archive being changed; *exists false when there is none yet.
int OpenOld(const WriteJob &job, CReadFile &f, OldArchive &old, bool *exists) {
  *exists = false;
  if (!f.Open(job.archive)) {
    if (f.Error() == ERROR_FILE_NOT_FOUND) return DZ_OK;
    ReportMessagef(job.message, DZ_MSG_ERROR, "Cannot open %s: %s", job.archive.c_str(),
                   Win32ErrorText(f.Error()));
    return DZ_ERR_OPEN;
  }
  *exists = true;
  const int rc = ReadOldArchive(f, old);
  if (rc)
    ReportMessagef(job.message, DZ_MSG_ERROR, "%s: %s", job.archive.c_str(), DzErrorText(rc));
  return rc;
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
  const std::vector<std::string> patterns = SplitFileSpec(job.itemList.c_str());
  if (patterns.empty()) return DZ_ERR_PARAM;
  std::vector<PlanItem> plan;
  size_t deleted = 0;
  for (const OldMember &m : old.members) {
    // Wildcards cross levels, so "a/b/*" is the folder a/b/ with everything below it; a
    // directory entry is also matched by its path without the trailing "/".
    const std::string &n = m.path;
    const std::string bare = (!n.empty() && n.back() == '/') ? n.substr(0, n.size() - 1) : n;
    bool hit = false;
    for (const std::string &p : patterns)
      if (WildcardMatch(p, n, true) || (bare.size() != n.size() && WildcardMatch(p, bare, true))) {
        hit = true;
        break;
      }
    if (hit) {
      ++deleted;
    } else {
      PlanItem item;
      item.old = &m;
      plan.push_back(item);
    }
  }
  if (!deleted) {
    ReportMessagef(job.message, DZ_MSG_ERROR, "No member of %s matches %s", job.archive.c_str(),
                   job.itemList.c_str());
    return DZ_ERR_NO_MATCH;
  }
  CArchiveBuilder b(job, f, old);
  return b.Build(plan);
}

bool IsNewer(const ScanItem &src, const OldMember &m) {
  if (m.hasUnixTime) return src.mtime > m.unixTime;
  return src.mtime - UnixFromDos(m.entry.dosDate, m.entry.dosTime) >= kDosTimeSlack;
}

int RunAddFamily(const WriteJob &job) {
  std::string dir, pattern;
  SplitSourceSpec(job.itemList, &dir, &pattern);
  std::vector<ScanItem> items;
  const int scanRc = ScanSource(dir, pattern, job.recurse, job.message, items);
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
  // An archive inside the directory it is made from never goes into itself, nor do the
  // temporary files of writers of it.
  {
    std::string posix;
    struct stat st {};
    const bool known = exists && bsplatform::Win32ToPosixPath(job.archive, posix) && ::stat(posix.c_str(), &st) == 0;
    const size_t sep = job.archive.find_last_of("/\\");
    const std::string tempPrefix = TempPrefixFor(sep == std::string::npos ? job.archive : job.archive.substr(sep + 1));
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const ScanItem &it) {
                                 if (it.isDir) return false;
                                 if (known && it.device == st.st_dev && it.inode == st.st_ino) return true;
                                 const size_t s = it.name.find_last_of('/');
                                 const std::string base = s == std::string::npos ? it.name : it.name.substr(s + 1);
                                 return base.compare(0, tempPrefix.size(), tempPrefix) == 0;
                               }),
                items.end());
  }

  std::vector<PlanItem> plan;
  plan.reserve(old.members.size() + items.size());
  std::unordered_map<std::string, size_t> exact, folded;
  for (size_t i = 0; i < old.members.size(); ++i) {
    PlanItem p;
    p.old = &old.members[i];
    plan.push_back(p);
    exact.emplace(old.members[i].path, i);
    folded.emplace(FoldedName(old.members[i].path), i);
  }
  bool changed = false;
  for (const ScanItem &it : items) {
    size_t at = SIZE_MAX;
    if (auto e = exact.find(it.name); e != exact.end()) {
      at = e->second;
    } else if (auto c = folded.find(FoldedName(it.name)); c != folded.end()) {
      at = c->second;
    }
    if (at != SIZE_MAX) {
      if (it.isDir) continue;  // the folder is there already
      PlanItem &p = plan[at];
      if (p.src) continue;     // already replaced by a file of the same name
      if (job.function == DZIP_ADD || IsNewer(it, *p.old)) {
        p.src = &it;
        changed = true;
      }
      continue;
    }
    if (job.function == DZIP_FRESHEN) continue;
    PlanItem p;
    p.src = &it;
    plan.push_back(p);
    changed = true;
  }
  if (!changed) return scanRc;
  CArchiveBuilder b(job, f, old);
  const int rc = b.Build(plan);
  if (rc) return rc;
  return (scanRc == DZ_WARN_SKIPPED || b.Skipped()) ? DZ_WARN_SKIPPED : DZ_OK;
}

}  // namespace

int RunWriteJob(const WriteJob &job) try {
  IoHooksReset();
  if (job.function == DZIP_DELETE) return RunDelete(job);
  return RunAddFamily(job);
} catch (const std::bad_alloc &) {
  return DZ_ERR_MEMORY;
}

}  // namespace dz
