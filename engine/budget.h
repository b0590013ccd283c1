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

// The dictionaries and windows of decoders running at once on several workers. Each member
// may have one of up to the decoders' memory limit, but together they stay within
// kDictionaryBudget: a worker whose member needs more than is left waits until the others
// give theirs back, unless none is held, so that one member alone always gets its own.
// A hostile archive of many members that each ask for the limit then takes the memory of
// one, not of one per worker. Dictionaries below kDictionaryUnmetered take no part.
constexpr uint64_t kDictionaryUnmetered = 16u << 20;
constexpr uint64_t kDictionaryBudget = 256u << 20;

class CDictionaryTicket {
 public:
  CDictionaryTicket() = default;
  ~CDictionaryTicket() { Return(); }
  CDictionaryTicket(const CDictionaryTicket &) = delete;
  CDictionaryTicket &operator=(const CDictionaryTicket &) = delete;
  // Makes the ticket cover `bytes` (waiting as above). A ticket that must grow gives back
  // what it holds before it waits, so that two growing tickets never wait for each other.
  void Cover(uint64_t bytes);

 private:
  void Return();
  uint64_t m_bytes = 0;
};

}  // namespace dz
