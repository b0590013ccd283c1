// How long a test waits for what another process or thread does (a screen text, a file, a
// process ending). Waiting polls and returns as soon as the condition holds, so a passing
// test never pays the deadline; the deadline only has to outlast a slow machine: a loaded
// two-core runner, and the sanitizer builds, which run several times slower.
#pragma once

#include <chrono>
#include <thread>

namespace bstest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kPatienceMs = 60000;
#else
inline constexpr int kPatienceMs = 30000;
#endif

// Polls `done` every 50 ms until it holds or `ms` have passed; true when it held.
template <typename Condition>
bool WaitUntil(Condition done, int ms = kPatienceMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace bstest
