// The engine's worker pool and worker count (see workers.h).
#include "engine/workers.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace dz {

namespace {

unsigned ThreadsFromEnvironment() {
  const char *v = std::getenv("BSENGINE_THREADS");
  const long n = v ? std::strtol(v, nullptr, 10) : 0;
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

}  // namespace

unsigned WorkerCount(size_t jobs, unsigned requested) {
  unsigned n = ThreadsFromEnvironment();
  if (n == 0) n = requested;
  if (n == 0) {
    // Asked of the system once: it reads a file each time, and one-member calls come by the
    // thousand.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    n = std::min(cores, kMaxWorkers);
  }
  n = std::min(n, kMaxWorkers);
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(n, jobs)));
}

unsigned CWorkerPool::Start(unsigned count, const std::function<void(unsigned worker)> &body) {
  for (unsigned w = 0; w < count; ++w) {
    try {
      m_threads.emplace_back(body, w);
    } catch (const std::system_error &) {
      break;  // fewer workers; with none at all the caller does the work
    }
  }
  return Size();
}

void CWorkerPool::Join() {
  for (std::thread &t : m_threads)
    if (t.joinable()) t.join();
  m_threads.clear();
}

}  // namespace dz
