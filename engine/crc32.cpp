// CRC-32 over ISA-L (data; measured 5 to 20 % faster than libdeflate's) and zlib (combining).
#include "engine/crc32.h"

#ifdef BS_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <libdeflate.h>
#endif
#include <zlib.h>

namespace dz {

uint32_t Crc32(uint32_t crc, const void *data, size_t len) {
#ifdef BS_HAVE_ISAL
  return len ? crc32_gzip_refl(crc, static_cast<const unsigned char *>(data), len) : crc;
#else
  return len ? uint32_t(libdeflate_crc32(crc, data, len)) : crc;  // a build without ISA-L
#endif
}

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lenB) {
  return uint32_t(crc32_combine64(crcA, crcB, z_off64_t(lenB)));
}

} // namespace dz
