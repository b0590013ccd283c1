// The one worker pool of the engine and its worker count.
//
// The one worker pool of the engine: how many threads extraction, testing and compression
// use, and the threads themselves.
//
// BSENGINE_THREADS=N sets the number of workers for every operation; otherwise one per core, at most kMaxWorkers. A pool that cannot start
// every thread runs with those it got; with none, the caller does the work itself.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace dz {

// Every worker adds its buffers and coder state; twelve keep the writer and the extraction
// under 64 MiB (measured with bench/engine_bench.py: sixteen took the writer to 66 MiB), and
// past that the calling thread (writing the archive, or the callbacks) sets the pace.
constexpr unsigned kMaxWorkers = 12;

// The number of workers for `jobs` pieces of work: BSENGINE_THREADS when set, else the
// caller's request when not 0, else the cores (at most kMaxWorkers); never more than jobs, at least 1.
unsigned WorkerCount(size_t jobs, unsigned requested = 0);

// Runs body(worker) on up to `count` threads until the pool is joined or destroyed.
class CWorkerPool {
 public:
  CWorkerPool() = default;
  ~CWorkerPool() { Join(); }
  CWorkerPool(const CWorkerPool &) = delete;
  CWorkerPool &operator=(const CWorkerPool &) = delete;

  // Starts the threads; returns how many started (0 when no thread could be had).
  unsigned Start(unsigned count, const std::function<void(unsigned worker)> &body);
  // Waits for every thread to return.
  void Join();
  unsigned Size() const { return static_cast<unsigned>(m_threads.size()); }

 private:
  std::vector<std::thread> m_threads;
};

}  // namespace dz
