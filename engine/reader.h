// The central directory of an archive, read into memory once.
//
// The central directory of an archive, read into memory once: end-of-directory search,
// ZIP64, every central header with its extra fields, names decoded, attributes mapped,
// and the members whose data regions cannot be trusted marked as such.
//
// Which end-of-central-directory record counts: the signatures within the last
// 22 + 65,535 bytes are examined from the end of the file backwards. The first one whose
// comment ends exactly at the end of the file counts. When none does (bytes appended
// after the archive), the first one whose comment fits in the file and whose central
// directory starts with a central header signature counts. The directory may sit after
// prepended data (a self-extractor stub): when the directory does not start where the
// record says but does start right where it ends, every offset is shifted by the
// difference. Sizes and counts are checked against the file's size before anything is
// allocated from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format.h"
#include "engine/io.h"
#include "engine/names.h"

namespace dz {

struct Entry {
  uint64_t localOffset = 0;   // file offset of the local header (shift applied)
  uint64_t compSize = 0;      // compressed size, encryption header included
  uint64_t size = 0;          // uncompressed size
  int64_t mtime = 0;          // modification time (Unix), extended timestamp or DOS time
  uint32_t crc = 0;
  uint32_t externalAttr = 0;
  uint32_t attributes = 0;    // mapped bits: FILE_ATTRIBUTE_* and 0x8000 encrypted
  uint32_t nameOffset = 0;    // decoded name (UTF-8) in Directory::names
  uint32_t nameLength = 0;
  uint32_t rawOffset = 0;     // stored name bytes in Directory::rawNames (in names when
                              // rawIsName: the stored bytes are the decoded name)
  uint16_t rawLength = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t madeBy = 0;
  uint16_t dosDate = 0;
  uint16_t dosTime = 0;
  uint16_t unixMode = 0;      // st_mode from a Unix host, 0 when none
  bool hasExtendedTime = false;
  bool isDirectory = false;
  bool isLink = false;
  bool rawIsName = false;
  bool overlaps = false;      // its data region is claimed by another member too
  bool outOfBounds = false;   // its data region reaches into the directory or past the end
  NameProblem nameProblem = NameProblem::None;
  // From the WinZip AES extra field (method 99): 0 when there is none.
  uint8_t aesStrength = 0;    // 1, 2, 3: 128, 192, 256-bit keys
  uint8_t aesVersion = 0;     // 1: AE-1 (CRC-32 checked), 2: AE-2 (CRC-32 is 0)
  uint16_t aesMethod = 0;     // the compression method below the encryption
};

// The method the member's data is compressed with: below the encryption for WinZip AES.
inline uint16_t DataMethod(const Entry &e) {
  return e.method == kMethodAes && e.aesStrength ? e.aesMethod : e.method;
}

// Attribute bit reported for an encrypted member.
constexpr uint32_t kAttrEncrypted = 0x8000;

class Directory {
public:
  std::vector<Entry> entries;
  std::string names;
  std::string rawNames;
  uint64_t fileSize = 0;
  uint64_t cdStart = 0;       // file offset of the central directory
  uint64_t cdSize = 0;
  uint64_t shift = 0;         // bytes prepended before the archive
  bool zip64 = false;

  std::string_view Name(const Entry &e) const { return {names.data() + e.nameOffset, e.nameLength}; }
  std::string_view RawName(const Entry &e) const {
    return {(e.rawIsName ? names.data() : rawNames.data()) + e.rawOffset, e.rawLength};
  }
  // Approximate bytes held, for the cache's budget.
  size_t Footprint() const {
    return sizeof(*this) + entries.capacity() * sizeof(Entry) + names.capacity() + rawNames.capacity();
  }
};

// Reads the directory of the archive in src. Returns DZ_OK, DZ_ERR_FORMAT (not an archive,
// or a damaged directory: message says what), DZ_ERR_TRUNCATED, DZ_ERR_READ or
// DZ_ERR_MEMORY. A file of zero bytes is an archive without members.
int ReadDirectory(Source &src, Directory &dir, std::string &message);

// Attribute bits of a member from its host system, external attributes, flags and name
// (exposed for tests).
uint32_t MapAttributes(uint8_t host, uint32_t externalAttr, uint16_t flags, bool isDirectory);

// The member's date text for listings: "18-Dec-26 11:05" (day, month name, two-digit
// year, 24-hour time; local time; 15 characters), written with its NUL into out[16].
void FormatDateText(int64_t unixTime, char out[16]);

} // namespace dz
