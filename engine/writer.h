// Serialising members of a new archive: local headers, central entries, end records.
//
// Serialising members of a new archive: local headers, central directory entries with the
// ZIP64 extra field when a size, an offset or the member count needs it, and the end
// records. Knows the layout; knows nothing of files, plans or threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/format.h"

namespace dz {

// Little-endian appenders (format.h has the readers and the in-place writers).
inline void Put16(std::string &s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string &s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
inline void Put64(std::string &s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}

// Version made by for what we write: host Unix, so that external attributes carry the
// Unix mode; format version 3.0.
constexpr uint16_t kMadeByUnix = (kHostUnix << 8) | 30;

// One member as its central directory entry will describe it.
struct ZipEntry {
  std::string name;           // stored bytes, "/" separators, directories end in "/"
  uint16_t madeBy = kMadeByUnix;
  uint16_t needed = kVersionDefault;
  uint16_t flags = 0;
  uint16_t method = kMethodStored;
  uint16_t dosTime = 0, dosDate = 0;
  uint32_t crc = 0;
  uint64_t csize = 0, usize = 0;
  uint16_t internalAttr = 0;
  uint32_t externalAttr = 0;
  uint64_t localOffset = 0;
  std::string extra;          // central extra fields, without any ZIP64 field
  std::string comment;
};

// The local header (with extra fields) for a new member. localExtra holds the fields other
// than ZIP64; zip64 adds a ZIP64 field carrying both sizes (required when either may reach
// 4 GiB; the header's own size fields then read 0xFFFFFFFF).
std::string BuildLocalHeader(const ZipEntry &e, const std::string &localExtra, bool zip64);
// Offsets, within the header BuildLocalHeader returned, of the CRC-32 and of the two sizes
// (in the fixed part, or in the ZIP64 field when zip64).
void LocalSizeOffsets(const ZipEntry &e, const std::string &localExtra, bool zip64,
                      size_t *crcAt, size_t *sizesAt, bool *sizes64);

// The central directory entry for e, adding a ZIP64 field for what does not fit.
std::string BuildCentralEntry(const ZipEntry &e);

// The end records (ZIP64 end and locator first when count, size or offset need them).
std::string BuildEndRecords(uint64_t count, uint64_t cdOffset, uint64_t cdSize,
                            const std::string &comment);

// Extended timestamp fields holding the modification time: local form and central form.
std::string TimestampExtra(int64_t mtime);

// Removes every field with the given id from a list of extra fields (malformed tails are
// dropped as well).
std::string StripExtraField(const std::string &extra, uint16_t id);
// Finds a field; sets *data and *len to its payload.
bool FindExtraField(const std::string &extra, uint16_t id, const uint8_t **data, size_t *len);

}  // namespace dz
