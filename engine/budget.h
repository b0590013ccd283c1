// A memory budget shared by every worker, for decoders that take a whole member into memory
// when it fits and stream it otherwise.
#pragma once

#include <atomic>
#include <cstdint>

namespace dz {

// A reservation of bytes against a budget, returned when it goes away. Not held when the
// budget has less left than asked for: the caller then takes the path with fixed buffers.
class CBudgetReservation {
 public:
  CBudgetReservation(std::atomic<int64_t> &budget, int64_t bytes) : m_budget(budget) {
    int64_t have = budget.load();
    while (have >= bytes) {
      if (budget.compare_exchange_weak(have, have - bytes)) {
        m_bytes = bytes;
        return;
      }
    }
  }
  ~CBudgetReservation() {
    if (m_bytes) m_budget += m_bytes;
  }
  CBudgetReservation(const CBudgetReservation &) = delete;
  CBudgetReservation &operator=(const CBudgetReservation &) = delete;
  bool Held() const { return m_bytes != 0; }

 private:
  std::atomic<int64_t> &m_budget;
  int64_t m_bytes = 0;
};

}  // namespace dz
