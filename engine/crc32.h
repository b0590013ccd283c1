// CRC-32 as ZIP uses it.
//
// Polynomial 0xEDB88320, initial and final inversion. Backed by
// ISA-L's carry-less-multiply implementation, the fastest we measured.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dz {

// Continues a CRC-32: start with 0, feed the pieces in order.
uint32_t Crc32(uint32_t crc, const void *data, size_t len);

// The CRC-32 of A followed by B, from crc(A), crc(B) and the length of B; lets workers
// checksum pieces of one stream independently.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lenB);

} // namespace dz
