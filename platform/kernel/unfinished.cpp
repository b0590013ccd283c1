// The files long writes have not finished, for the interrupt's last step (see kernel.h).
// Fixed slots claimed with an atomic flag: removing them must be safe in a signal handler,
// so nothing is allocated or locked there.
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "bsplatform/kernel.h"

namespace bsplatform {
namespace {

struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being written, 2 holds a path
  char path[PATH_MAX];
};
Slot g_slots[8];

}  // namespace

void NoteUnfinishedFile(const std::string &posixPath) {
  if (posixPath.empty() || posixPath.size() >= PATH_MAX) return;
  for (Slot &s : g_slots) {
    int free = 0;
    if (!s.state.compare_exchange_strong(free, 1)) continue;
    memcpy(s.path, posixPath.c_str(), posixPath.size() + 1);
    s.state.store(2);
    return;
  }
}

void ForgetUnfinishedFile(const std::string &posixPath) {
  for (Slot &s : g_slots) {
    int held = 2;
    if (s.state.load() != 2 || strcmp(s.path, posixPath.c_str()) != 0) continue;
    if (s.state.compare_exchange_strong(held, 1)) {
      s.path[0] = 0;
      s.state.store(0);
      return;
    }
  }
}

void RemoveUnfinishedFiles() {
  for (Slot &s : g_slots)
    if (s.state.load() == 2) unlink(s.path);
}

}  // namespace bsplatform
