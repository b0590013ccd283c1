// The writer's compression jobs and the pool of workers that runs them.
//
// The writer's compression jobs and the pool that runs them: new members cut into jobs (a
// small member is one job, a large one a run of chunks), compressed on the engine's worker
// pool in output order while their buffers fit a fixed budget, and handed to the calling
// thread, which writes them in that order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include <windows.h>

#include "engine/deflate.h"
#include "engine/scan.h"
#include "engine/workers.h"

namespace dz {

// Bytes of buffers of jobs started and not yet written.
constexpr uint64_t kCompressBudget = 24u << 20;

struct CompressJob {
  const ScanItem *src = nullptr;
  size_t member = 0;    // index of the member in the list of members to compress
  uint64_t offset = 0;  // first input byte of the job
  size_t length = 0;
  bool whole = false;   // the whole member in one job (libdeflate)
  bool last = false;    // the member's last chunk
  bool mustDeflate = false;  // always a deflate stream, never stored (see AddCompressJobs)
  uint64_t cost = 0;    // bytes of buffers the job holds until written
};

struct CompressResult {
  bool done = false, failed = false;
  DWORD error = 0;
  ByteBuffer raw;     // input (kept until written, for a member that is stored)
  ByteBuffer packed;  // deflate output (empty when not compressed)
  bool deflated = false;
  uint32_t crc = 0;
  uint64_t held = 0;  // bytes of the budget the result holds until released
};

// Appends the jobs of one new member of `size` bytes (member is its number among the
// members to compress). An encrypted member of several chunks must deflate (stored
// blocks where nothing is gained, at level 0 too): its sizes follow in a data descriptor,
// and stored data with a descriptor cannot be found the end of by a reader that streams
// through local headers.
void AddCompressJobs(std::vector<CompressJob> &jobs, const ScanItem *src, size_t member, uint64_t size, int level,
                     bool encrypted);

class CCompressPool {
 public:
  CCompressPool(const std::vector<CompressJob> &jobs, size_t members, int level, unsigned workers);
  ~CCompressPool();
  CCompressPool(const CCompressPool &) = delete;
  CCompressPool &operator=(const CCompressPool &) = delete;

  // Waits for job j and returns its result.
  CompressResult &Wait(size_t j);
  // The result of job j is written: its buffers go back to the budget.
  void Release(size_t j);

 private:
  void Work();
  void Run(const CompressJob &job, CompressResult &r);

  const std::vector<CompressJob> &m_jobs;
  std::vector<CompressResult> m_results;
  std::vector<std::atomic<int>> m_decision;  // per member: -1 open, 0 deflate, 1 store
  int m_level;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  size_t m_next = 0;
  uint64_t m_inFlight = 0;
  bool m_abort = false;
  CWorkerPool m_workers;  // last: its threads use everything above
};

}  // namespace dz
