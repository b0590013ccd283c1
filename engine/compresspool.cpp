// The writer's compression jobs and their pool (see compresspool.h).
#include "engine/compresspool.h"

#include <algorithm>
#include <new>

#include "engine/crc32.h"
#include "engine/writer_io.h"

namespace dz {

// Cuts members into jobs, runs them on worker threads and hands back results by job number.
// Workers take jobs in list order under m_mutex, charging each one's worst-case cost to
// m_inFlight, then read, checksum and compress without the lock and publish the result under it.
// The caller should Wait for, use and Release jobs in that same order: without the releases, a
// later job may never fit the budget and its Wait would not return.
void AddCompressJobs(std::vector<CompressJob> &jobs, const ScanItem *src, size_t member, uint64_t size, int level,
                     bool encrypted) {
  const bool chunked = size > kWholeMemberLimit;
  const bool mustDeflate = chunked && encrypted;
  const uint64_t packBound = level > 0 || mustDeflate ? 1 : 0;
  if (size <= kWholeMemberLimit) {
    CompressJob j;
    j.src = src;
    j.member = member;
    j.length = static_cast<size_t>(size);
    j.whole = j.last = true;
    j.cost = size + packBound * DeflateBound(static_cast<size_t>(size));
    jobs.push_back(j);
    return;
  }
  for (uint64_t at = 0; at < size; at += kChunkSize) {
    CompressJob j;
    j.src = src;
    j.member = member;
    j.offset = at;
    j.length = static_cast<size_t>(std::min<uint64_t>(kChunkSize, size - at));
    j.last = at + j.length >= size;
    j.mustDeflate = mustDeflate;
    j.cost = j.length + packBound * (DeflateBound(j.length) + 64);
    jobs.push_back(j);
  }
}

CCompressPool::CCompressPool(const std::vector<CompressJob> &jobs, size_t members, int level, unsigned workers)
    : m_jobs(jobs), m_results(jobs.size()), m_decision(members), m_level(level) {
  // Must be set before the threads start, since Work and Run read it.
  for (auto &d : m_decision) d = -1;
  if (jobs.empty()) return;
  m_workers.Start(std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs.size()))),
                  [this](unsigned) { Work(); });
}

CCompressPool::~CCompressPool() {
  {
    std::lock_guard<std::mutex> g(m_mutex);
    // Set under the lock so that a worker about to sleep cannot miss it; a job already running is
    // finished first.
    m_abort = true;
  }
  m_cv.notify_all();
  m_workers.Join();
}

CompressResult &CCompressPool::Wait(size_t j) {
  std::unique_lock<std::mutex> g(m_mutex);
  m_cv.wait(g, [&] { return m_results[j].done; });
  return m_results[j];
}

void CCompressPool::Release(size_t j) {
  CompressResult &r = m_results[j];
  // Swapping with an empty buffer frees the memory, where clear() would keep it, and this comes
  // before the budget is credited. Call once per job, as held is subtracted each time.
  ByteBuffer().swap(r.raw);
  ByteBuffer().swap(r.packed);
  {
    std::lock_guard<std::mutex> g(m_mutex);
    m_inFlight -= r.held;
  }
  m_cv.notify_all();
}

void CCompressPool::Work() {
  for (;;) {
    size_t j;
    {
      std::unique_lock<std::mutex> g(m_mutex);
      // With nothing in flight a job of any cost may start, so one above the budget still runs.
      // Full 512 KiB chunks to be compressed cost 1114405 bytes each: 22 make 24516910, and a 23rd
      // would pass 25165824, so it waits.
      m_cv.wait(g, [&] {
        return m_abort || m_next >= m_jobs.size() || m_inFlight == 0 ||
               m_inFlight + m_jobs[m_next].cost <= kCompressBudget;
      });
      if (m_abort || m_next >= m_jobs.size()) return;
      j = m_next++;
      m_inFlight += m_jobs[j].cost;
    }
    CompressResult r;
    try {
      Run(m_jobs[j], r);
    } catch (const std::bad_alloc &) {
      r = CompressResult();
      r.failed = true;
      r.error = ERROR_NOT_ENOUGH_MEMORY;
    }
    // A chunk of a member that is compressed no longer needs its input; what the job
    // still holds until it is written is what counts against the budget from now on.
    const bool dropRaw = r.deflated && (m_jobs[j].whole || m_decision[m_jobs[j].member].load() == 0);
    if (dropRaw) ByteBuffer().swap(r.raw);
    {
      std::lock_guard<std::mutex> g(m_mutex);
      // Capacity is counted because shrinking a vector keeps its allocation; the cap at cost keeps
      // the subtraction below from wrapping.
      r.held = std::min<uint64_t>(m_jobs[j].cost, r.raw.capacity() + r.packed.capacity());
      m_inFlight -= m_jobs[j].cost - r.held;
      r.done = true;
      m_results[j] = std::move(r);
    }
    m_cv.notify_all();
  }
}

void CCompressPool::Run(const CompressJob &job, CompressResult &r) {
  CReadFile f;
  if (!f.Open(job.src->path)) {
    r.failed = true;
    r.error = f.Error();
    return;
  }
  std::atomic<int> &decision = m_decision[job.member];
  const bool compress = job.length > 0 && (job.mustDeflate || (m_level > 0 && (job.whole || decision.load() != 1)));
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
  // Only the first chunk settles the member. Chunks finished before it were compressed while the
  // value was still -1 and keep their input too, so they can serve either outcome.
  if (job.offset == 0) decision = (r.deflated && (job.mustDeflate || r.packed.size() < job.length)) ? 0 : 1;
}

}  // namespace dz
