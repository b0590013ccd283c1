// The ZIP on-disk layout shared by the reader and the writer.
//
// The ZIP on-disk layout shared by the reader and the writer: record signatures, the
// offset and width of every field we use, general-purpose flags, methods, extra-field
// ids, attribute bits, little-endian access and the MS-DOS date/time conversion. Nothing
// here reads or writes a file. Append only: the writer builds on these names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "engine/osfs.h"

namespace dz {

// ---- little-endian access (the format is little-endian throughout) ----
inline uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t *p) { return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32); }
inline void Put16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void Put64(uint8_t *p, uint64_t v) { Put32(p, uint32_t(v)); Put32(p + 4, uint32_t(v >> 32)); }

// ---- signatures (4 bytes each) ----
constexpr uint32_t kSigLocal = 0x04034b50;        // "PK\3\4" local file header
constexpr uint32_t kSigCentral = 0x02014b50;      // "PK\1\2" central directory header
constexpr uint32_t kSigEnd = 0x06054b50;          // "PK\5\6" end of central directory
constexpr uint32_t kSigZip64End = 0x06064b50;     // "PK\6\6" ZIP64 end of central directory
constexpr uint32_t kSigZip64Locator = 0x07064b50; // "PK\6\7" ZIP64 end-of-directory locator
constexpr uint32_t kSigDescriptor = 0x08074b50;   // "PK\7\8" optional data descriptor signature

// ---- local file header: 30 bytes, then name and extra field ----
constexpr size_t kLocalSize = 30;
constexpr size_t kLocSig = 0;         // 4  signature kSigLocal
constexpr size_t kLocVersion = 4;     // 2  version needed to extract
constexpr size_t kLocFlags = 6;       // 2  general-purpose flags
constexpr size_t kLocMethod = 8;      // 2  compression method
constexpr size_t kLocTime = 10;       // 2  MS-DOS time
constexpr size_t kLocDate = 12;       // 2  MS-DOS date
constexpr size_t kLocCrc = 14;        // 4  CRC-32 (0 with a data descriptor)
constexpr size_t kLocCompSize = 18;   // 4  compressed size (0xFFFFFFFF: ZIP64 extra)
constexpr size_t kLocSize = 22;       // 4  uncompressed size (0xFFFFFFFF: ZIP64 extra)
constexpr size_t kLocNameLen = 26;    // 2  name length
constexpr size_t kLocExtraLen = 28;   // 2  extra field length

// ---- central directory header: 46 bytes, then name, extra field and comment ----
constexpr size_t kCentralSize = 46;
constexpr size_t kCenSig = 0;          // 4  signature kSigCentral
constexpr size_t kCenMadeBy = 4;       // 2  version made by (high byte: host system)
constexpr size_t kCenVersion = 6;      // 2  version needed to extract
constexpr size_t kCenFlags = 8;        // 2  general-purpose flags
constexpr size_t kCenMethod = 10;      // 2  compression method
constexpr size_t kCenTime = 12;        // 2  MS-DOS time
constexpr size_t kCenDate = 14;        // 2  MS-DOS date
constexpr size_t kCenCrc = 16;         // 4  CRC-32
constexpr size_t kCenCompSize = 20;    // 4  compressed size (0xFFFFFFFF: ZIP64 extra)
constexpr size_t kCenSize = 24;        // 4  uncompressed size (0xFFFFFFFF: ZIP64 extra)
constexpr size_t kCenNameLen = 28;     // 2  name length
constexpr size_t kCenExtraLen = 30;    // 2  extra field length
constexpr size_t kCenCommentLen = 32;  // 2  file comment length
constexpr size_t kCenDisk = 34;        // 2  disk number start (0xFFFF: ZIP64 extra)
constexpr size_t kCenIntAttr = 36;     // 2  internal attributes (bit 0: text)
constexpr size_t kCenExtAttr = 38;     // 4  external attributes (host dependent)
constexpr size_t kCenOffset = 42;      // 4  local header offset (0xFFFFFFFF: ZIP64 extra)

// ---- end of central directory: 22 bytes, then the archive comment ----
constexpr size_t kEndSize = 22;
constexpr size_t kEndSig = 0;          // 4  signature kSigEnd
constexpr size_t kEndDisk = 4;         // 2  number of this disk
constexpr size_t kEndCdDisk = 6;       // 2  disk where the central directory starts
constexpr size_t kEndDiskEntries = 8;  // 2  entries on this disk (0xFFFF: ZIP64)
constexpr size_t kEndEntries = 10;     // 2  total entries (0xFFFF: ZIP64)
constexpr size_t kEndCdSize = 12;      // 4  central directory size (0xFFFFFFFF: ZIP64)
constexpr size_t kEndCdOffset = 16;    // 4  central directory offset (0xFFFFFFFF: ZIP64)
constexpr size_t kEndCommentLen = 20;  // 2  comment length
constexpr size_t kMaxComment = 0xFFFF; // the comment length field is 16 bits

// ---- ZIP64 end-of-directory locator: 20 bytes, right before the end record ----
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZlocSig = 0;         // 4  signature kSigZip64Locator
constexpr size_t kZlocDisk = 4;        // 4  disk of the ZIP64 end record
constexpr size_t kZlocOffset = 8;      // 8  offset of the ZIP64 end record
constexpr size_t kZlocDisks = 16;      // 4  total number of disks

// ---- ZIP64 end of central directory: 56 bytes (fixed part) ----
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZendSig = 0;          // 4  signature kSigZip64End
constexpr size_t kZendRecordSize = 4;   // 8  size of the rest of the record (total - 12)
constexpr size_t kZendMadeBy = 12;      // 2  version made by
constexpr size_t kZendVersion = 14;     // 2  version needed
constexpr size_t kZendDisk = 16;        // 4  number of this disk
constexpr size_t kZendCdDisk = 20;      // 4  disk where the central directory starts
constexpr size_t kZendDiskEntries = 24; // 8  entries on this disk
constexpr size_t kZendEntries = 32;     // 8  total entries
constexpr size_t kZendCdSize = 40;      // 8  central directory size
constexpr size_t kZendCdOffset = 48;    // 8  central directory offset

// ---- data descriptor (after the data, flag bit 3): optional 4-byte signature, then
// crc 4, compressed size 4 or 8, uncompressed size 4 or 8 (8 when the member is ZIP64)
constexpr size_t kDescriptorSize = 16;   // with signature, 32-bit sizes
constexpr size_t kDescriptor64Size = 24; // with signature, 64-bit sizes

// ---- extra fields: id 2, length 2, data ----
constexpr size_t kExtraHeader = 4;
constexpr uint16_t kExtraZip64 = 0x0001;       // sizes/offset/disk, each present only when
                                               // the header field is saturated, in the order
                                               // size 8, compressed 8, offset 8, disk 4
constexpr uint16_t kExtraTimestamp = 0x5455;   // "UT": flags 1, then mtime 4, atime 4,
                                               // ctime 4 (the central copy has mtime only)
constexpr uint16_t kExtraUnicodePath = 0x7075; // "up": version 1, CRC-32 of the header name 4,
                                               // UTF-8 name
constexpr uint16_t kExtraUnix2 = 0x7875;       // "ux": version 1, uid size/uid, gid size/gid
constexpr uint8_t kTimestampMtime = 0x01;      // flag bit: mtime present
constexpr uint8_t kTimestampAtime = 0x02;      // flag bit: atime present
constexpr uint8_t kTimestampCtime = 0x04;      // flag bit: ctime present

// ---- saturated header values that defer to the ZIP64 extra field ----
constexpr uint32_t kZip64Mark32 = 0xFFFFFFFFu;
constexpr uint16_t kZip64Mark16 = 0xFFFF;

// ---- general-purpose flags ----
constexpr uint16_t kFlagEncrypted = 0x0001;  // bit 0: traditional PKWARE encryption
constexpr uint16_t kFlagDescriptor = 0x0008; // bit 3: crc and sizes follow the data
constexpr uint16_t kFlagStrong = 0x0040;     // bit 6: strong encryption (not supported)
constexpr uint16_t kFlagUtf8 = 0x0800;       // bit 11: name and comment are UTF-8
constexpr uint16_t kFlagMaskedCd = 0x2000;   // bit 13: encrypted central directory

// ---- compression methods ----
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodXz = 95;
constexpr uint16_t kMethodAes = 99; // WinZip AES marker

// ---- versions (version made by / needed: low byte = APPNOTE version x 10) ----
constexpr uint16_t kVersionDefault = 20; // 2.0: deflate, folders, encryption
constexpr uint16_t kVersionZip64 = 45;   // 4.5: ZIP64
constexpr uint8_t kHostMsdos = 0;        // made-by high byte: MS-DOS / FAT
constexpr uint8_t kHostUnix = 3;         // made-by high byte: Unix
constexpr uint8_t kHostNtfs = 10;        // made-by high byte: NTFS (Windows)
constexpr uint8_t kHostOsx = 19;         // made-by high byte: OS X (Unix attributes)
constexpr uint8_t kHostHpfs = 6;         // made-by high byte: OS/2 HPFS
constexpr uint8_t kHostVfat = 14;        // made-by high byte: VFAT (Windows 95)

// Whether names written on this host use "\" between levels (a host whose file systems
// cannot hold a "\" in a name: MS-DOS, OS/2, Windows).
inline bool HostSeparatesWithBackslash(uint8_t host) {
  return host == kHostMsdos || host == kHostHpfs || host == kHostNtfs || host == kHostVfat;
}

// ---- external attributes ----
// MS-DOS attribute byte (low byte of the external attributes, every host).
constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosHidden = 0x02;
constexpr uint32_t kDosSystem = 0x04;
constexpr uint32_t kDosDirectory = 0x10;
constexpr uint32_t kDosArchive = 0x20;
// Unix hosts keep st_mode in the high 16 bits.
constexpr unsigned kUnixModeShift = 16;
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixTypeDir = 0040000;
constexpr uint32_t kUnixTypeFile = 0100000;
constexpr uint32_t kUnixTypeLink = 0120000;
constexpr uint32_t kUnixPermMask = 0777; // what extraction restores: never 04000/02000/01000

// Whether a central header's attributes mark a folder (a name without the trailing "/" may
// still be one): the DOS directory bit, or a Unix directory mode from a Unix host.
inline bool HasFolderAttributes(uint8_t host, uint32_t externalAttr) {
  if (externalAttr & kDosDirectory) return true;
  const uint32_t mode = (host == kHostUnix || host == kHostOsx) ? externalAttr >> kUnixModeShift : 0;
  return mode && (mode & kUnixTypeMask) == kUnixTypeDir;
}

// ---- encryption header: 12 bytes before the data of an encrypted member ----
constexpr size_t kCryptHeaderSize = 12;

// ---- MS-DOS date and time ----
// time: bits 0-4 seconds/2, 5-10 minutes, 11-15 hours
// date: bits 0-4 day, 5-8 month, 9-15 years since 1980
// Both are local time. Range 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
struct DosDateTime {
  uint16_t date;
  uint16_t time;
};

// The modification time of an extended timestamp, stored in 32 bits. Writers store a time
// before 1970 as its negative value, which the field alone cannot tell from a time after
// 2038: the DOS date of the same header can, since a writer puts its earliest date,
// 1980-01-01, there for any earlier time (and the year itself for a later one).
inline int64_t UnixTimeFromTimestamp(uint32_t stored, uint16_t dosDate) {
  constexpr uint16_t kDos1980January1 = (0 << 9) | (1 << 5) | 1;
  if ((stored & 0x80000000u) && dosDate == kDos1980January1) return int64_t(int32_t(stored));
  return int64_t(stored);
}

// The local time a DOS date and time stand for, as a Unix time; -1 for a field out of
// range (month 0 or 13, second 60, ...).
inline int64_t UnixFromDos(uint16_t date, uint16_t time) {
  struct tm tm {};
  tm.tm_year = ((date >> 9) & 0x7F) + 80;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = (time >> 11) & 0x1F;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59)
    return -1;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return t == time_t(-1) ? -1 : int64_t(t);
}

// A Unix time as a DOS date and time in local time, seconds rounded up to even so that a
// stored member never looks older than its file. Clamped to the DOS range.
inline DosDateTime DosFromUnix(int64_t unixTime) {
  time_t t = time_t(unixTime + (unixTime & 1));
  struct tm tm {};
  if (!LocalTime(t, &tm) || tm.tm_year < 80) return {uint16_t((0 << 9) | (1 << 5) | 1), 0};
  if (tm.tm_year > 207)
    return {uint16_t((127 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29)};
  DosDateTime d;
  d.date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  d.time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return d;
}

// The two-second granularity of DOS times: a file and a member whose times differ by
// less than this are taken as equally old when no extended timestamp is stored.
constexpr int64_t kDosTimeSlack = 2;

// Days from 1970-01-01 to a civil date (proleptic Gregorian calendar).
inline int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// The wall time a DOS date and time stand for, in seconds on a scale that knows no changes
// of the clock (from 1970-01-01 00:00 as a wall time); -1 for a field out of range.
inline int64_t DosWallSeconds(uint16_t date, uint16_t time) {
  const unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
  const int64_t hour = (time >> 11) & 0x1F, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return -1;
  return DaysFromCivil(((date >> 9) & 0x7F) + 1980, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// How many seconds the local wall time of a Unix time lies after a DOS date and time (a
// local wall time itself). Wall times are compared, not instants: in the hour a change back
// from summer time repeats, the instant a DOS time stands for is a guess between two. A DOS
// field out of range, or a time the system cannot turn into local time, compares as the
// Unix times do.
inline int64_t WallSecondsAfterDos(int64_t unixTime, uint16_t date, uint16_t time) {
  const int64_t member = DosWallSeconds(date, time);
  struct tm local {};
  if (member < 0 || !LocalTime(time_t(unixTime), &local)) return unixTime - UnixFromDos(date, time);
  const int64_t file = DaysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) * 86400 +
                       local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return file - member;
}

} // namespace dz

namespace dz {
// NTFS extra field (0x000A): reserved 4, then tags (tag 2, size 2, data); tag 1 holds
// mtime 8, atime 8, ctime 8 as 64-bit file times (100 ns since 1601-01-01 UTC).
constexpr uint16_t kExtraNtfs = 0x000A;
constexpr uint16_t kNtfsTagTimes = 0x0001;
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull; // 1970-01-01 as a file time
constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;

// The modification time of an NTFS extra field's data (without its id and size), in whole
// seconds, rounded down (times from 1601 on, before 1970 too); false when the field holds
// none (a stored 0 means none).
inline bool NtfsModificationTime(const uint8_t *data, size_t len, int64_t *out) {
  bool found = false;
  for (size_t t = 4; t + 4 <= len;) {
    const uint16_t tag = Get16(data + t), tagLen = Get16(data + t + 2);
    if (t + 4 + tagLen > len) break;
    if (tag == kNtfsTagTimes && tagLen >= 8) {
      const uint64_t ft = Get64(data + t + 4);
      if (ft != 0 && ft <= uint64_t(INT64_MAX)) {
        const int64_t ticks = int64_t(ft) - int64_t(kFileTimeUnixEpoch), per = int64_t(kFileTimeTicksPerSecond);
        *out = ticks >= 0 ? ticks / per : -((-ticks + per - 1) / per);
        found = true;
      }
    }
    t += 4 + tagLen;
  }
  return found;
}
} // namespace dz

namespace dz {
// WinZip AES extra field (0x9901), beside method 99: vendor version 2 (1 = AE-1, 2 = AE-2),
// vendor id "AE" 2, key strength 1 (1, 2, 3: 128, 192, 256 bits), the real method 2.
constexpr uint16_t kExtraWinZipAes = 0x9901;
constexpr size_t kAesExtraSize = 7;
} // namespace dz
