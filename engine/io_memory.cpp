// Reading archives held in memory (tests, the fuzz target).
//
// Reading archives held in memory (tests, the fuzz target). Kept apart from the file
// reader so that it builds without the platform.
#include "engine/io.h"

#include <cstring>

namespace dz {

bool MemorySource::ReadAt(uint64_t offset, void *buffer, size_t len) {
  if (offset > m_size || len > m_size - offset) return false;
  if (len) std::memcpy(buffer, m_data + offset, len);
  return true;
}

std::unique_ptr<Source> MemorySource::Reopen() const {
  return std::make_unique<MemorySource>(m_data, m_size);
}

} // namespace dz
