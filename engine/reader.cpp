// Reading the central directory.
#include "engine/reader.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <unordered_map>

#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/osfs.h"

namespace dz {

namespace {

constexpr size_t kCdChunk = 256 << 10;

// Reads the central directory region in chunks so that memory follows the entries, not
// the directory size a header claims.
class CdReader {
public:
  CdReader(Source &src, uint64_t start, uint64_t size) : m_src(src), m_pos(start), m_end(start + size) {}
  uint64_t Remaining() const { return m_end - m_pos + (m_len - m_at); }
  // Makes n bytes available at Data(); false when the region or the file ends first.
  bool Need(size_t n, bool &readError) {
    readError = false;
    if (m_len - m_at >= n) return true;
    if (Remaining() < n) return false;
    size_t kept = m_len - m_at;
    size_t want = std::max(n - kept, kCdChunk);
    want = size_t(std::min<uint64_t>(want, m_end - m_pos));
    if (kept + want > m_cap) {
      // Not zero-filled: every byte used is read first.
      std::unique_ptr<uint8_t[]> grown(new uint8_t[kept + want]);
      if (kept) std::memcpy(grown.get(), m_buf.get() + m_at, kept);
      m_buf = std::move(grown);
      m_cap = kept + want;
    } else if (kept) {
      std::memmove(m_buf.get(), m_buf.get() + m_at, kept);
    }
    m_at = 0;
    m_len = kept;
    if (!m_src.ReadAt(m_pos, m_buf.get() + kept, want)) {
      readError = true;
      return false;
    }
    m_len += want;
    m_pos += want;
    return true;
  }
  const uint8_t *Data() const { return m_buf.get() + m_at; }
  void Skip(size_t n) { m_at += n; }

private:
  Source &m_src;
  uint64_t m_pos, m_end;
  std::unique_ptr<uint8_t[]> m_buf;
  size_t m_cap = 0, m_len = 0, m_at = 0;
};

struct EndRecord {
  uint64_t pos = 0;      // offset of the record (or of the ZIP64 end record)
  uint64_t entries = 0;
  uint64_t cdSize = 0;
  uint64_t cdOffset = 0;
  bool entries16 = true; // the count came from the 16-bit field
  bool zip64 = false;
  uint64_t zip64Shift = 0; // how far the ZIP64 end record sits after where its locator says
};

bool HasSig(Source &src, uint64_t pos, uint32_t sig) {
  uint8_t b[4];
  return src.ReadAt(pos, b, 4) && Get32(b) == sig;
}

// A ZIP64 end record at `at` whose size field says it ends exactly at `end`.
bool Zip64EndAt(Source &src, uint64_t at, uint64_t end) {
  uint8_t z[12];
  if (at > end || end - at < kZip64EndSize || !src.ReadAt(at, z, sizeof z) || Get32(z) != kSigZip64End) return false;
  return Get64(z + kZendRecordSize) == end - at - 12;
}

// The ZIP64 end record for the end record at p, if a locator precedes it. Only a record
// that ends exactly at the locator counts: where the locator says, or, with data put before
// the whole archive, right before the locator, shifted as the directory is (checked when
// the directory is placed). A locator that names a record anywhere else names a second
// directory: the archive is ambiguous and refused, so that no reader of it shows one
// directory while another reader shows a different one.
int ReadZip64(Source &src, uint64_t p, EndRecord &r, std::string &message) {
  if (p < kZip64LocatorSize) return DZ_OK;
  uint8_t loc[kZip64LocatorSize];
  if (!src.ReadAt(p - kZip64LocatorSize, loc, sizeof loc)) return DZ_ERR_READ;
  if (Get32(loc) != kSigZip64Locator) return DZ_OK;
  const uint64_t locPos = p - kZip64LocatorSize;
  const uint64_t recorded = Get64(loc + kZlocOffset);
  uint64_t at = UINT64_MAX;
  if (Zip64EndAt(src, recorded, locPos)) {
    at = recorded;
  } else if (locPos >= kZip64EndSize && locPos - kZip64EndSize > recorded &&
             Zip64EndAt(src, locPos - kZip64EndSize, locPos)) {
    at = locPos - kZip64EndSize;  // prepended data: the record sits right before the locator
  } else if (recorded < locPos && HasSig(src, recorded, kSigZip64End)) {
    message = "ambiguous archive: its ZIP64 locator names an end record that does not end at the locator";
    return DZ_ERR_AMBIGUOUS;
  }
  if (at == UINT64_MAX) {
    message = "the ZIP64 end-of-directory record is missing";
    return DZ_ERR_FORMAT;
  }
  uint8_t z[kZip64EndSize];
  if (!src.ReadAt(at, z, sizeof z)) return DZ_ERR_READ;
  if (Get32(z + kZendDisk) != 0 || Get32(z + kZendCdDisk) != 0) {
    message = "archives split over several disks are not supported";
    return DZ_ERR_FORMAT;
  }
  // Values the plain record gives for itself (not saturated) must be the ZIP64 record's:
  // two records that describe two directories make an ambiguous archive.
  const uint64_t entries = Get64(z + kZendEntries), cdSize = Get64(z + kZendCdSize),
                 cdOffset = Get64(z + kZendCdOffset);
  const bool entriesAgree = r.entries == 0xFFFF || r.entries == (entries & 0xFFFF);
  const bool sizeAgrees = r.cdSize == kZip64Mark32 || r.cdSize == (cdSize & 0xFFFFFFFFu);
  const bool offsetAgrees = r.cdOffset == kZip64Mark32 || r.cdOffset == (cdOffset & 0xFFFFFFFFu);
  if (!entriesAgree || !sizeAgrees || !offsetAgrees) {
    message = "ambiguous archive: its end record and its ZIP64 end record describe different directories";
    return DZ_ERR_AMBIGUOUS;
  }
  r.pos = at;
  r.entries = entries;
  r.cdSize = cdSize;
  r.cdOffset = cdOffset;
  r.entries16 = false;
  r.zip64 = true;
  r.zip64Shift = at - recorded;
  return DZ_OK;
}

// Where the directory starts, and the shift of every offset.
bool PlaceDirectory(Source &src, const EndRecord &r, uint64_t &cdStart, uint64_t &shift) {
  if (r.cdSize > r.pos) return false;
  uint64_t expected = r.pos - r.cdSize;
  bool empty = r.entries == 0 && r.cdSize == 0;
  if (expected >= r.cdOffset && (empty || HasSig(src, expected, kSigCentral))) {
    cdStart = expected;
    shift = expected - r.cdOffset;
    return true;
  }
  if (r.cdOffset <= r.pos && r.pos - r.cdOffset >= r.cdSize && HasSig(src, r.cdOffset, kSigCentral)) {
    cdStart = r.cdOffset;
    shift = 0;
    return true;
  }
  return false;
}

int FindEnd(Source &src, EndRecord &r, uint64_t &cdStart, uint64_t &shift, std::string &message) {
  uint64_t size = src.Size();
  if (size < kEndSize) {
    message = "the file is too short to be a ZIP archive";
    return DZ_ERR_FORMAT;
  }
  size_t tail = size_t(std::min<uint64_t>(size, kEndSize + kMaxComment));
  std::vector<uint8_t> buf(tail);
  uint64_t base = size - tail;
  if (!src.ReadAt(base, buf.data(), tail)) return DZ_ERR_READ;
  bool sawAny = false;
  for (int pass = 0; pass < 2; pass++) {
    for (size_t i = tail - kEndSize + 1; i-- > 0;) {
      if (Get32(&buf[i]) != kSigEnd) continue;
      sawAny = true;
      uint64_t p = base + i;
      uint64_t commentEnd = p + kEndSize + Get16(&buf[i + kEndCommentLen]);
      if (pass == 0 ? commentEnd != size : commentEnd > size) continue;
      EndRecord cand;
      cand.pos = p;
      uint16_t disk = Get16(&buf[i + kEndDisk]), cdDisk = Get16(&buf[i + kEndCdDisk]);
      cand.entries = Get16(&buf[i + kEndEntries]);
      cand.cdSize = Get32(&buf[i + kEndCdSize]);
      cand.cdOffset = Get32(&buf[i + kEndCdOffset]);
      std::string m;
      int code = ReadZip64(src, p, cand, m);
      if (code == DZ_ERR_READ) return code;
      if (code != DZ_OK) {
        if (pass == 0 || code == DZ_ERR_AMBIGUOUS) { message = m; return code; }
        continue;
      }
      if (!cand.zip64 && (disk != 0 || cdDisk != 0) && disk != 0xFFFF) {
        message = "archives split over several disks are not supported";
        if (pass == 0) return DZ_ERR_FORMAT;
        continue;
      }
      if (PlaceDirectory(src, cand, cdStart, shift)) {
        if (cand.zip64 && shift != cand.zip64Shift) {
          message = "ambiguous archive: its ZIP64 end record and its directory are shifted differently";
          return DZ_ERR_AMBIGUOUS;
        }
        r = cand;
        return DZ_OK;
      }
      if (pass == 0) {
        // The record that ends the file counts; its directory is not where it says.
        message = cand.cdSize > cand.pos ? "the central directory is larger than the archive"
                                         : "the central directory is not where the archive says";
        return cand.pos + kEndSize == size && cand.cdOffset + cand.cdSize > size ? DZ_ERR_TRUNCATED
                                                                                  : DZ_ERR_FORMAT;
      }
    }
  }
  // A file that starts like an archive but has no end record lost its end.
  uint8_t first[4];
  if (!sawAny && src.ReadAt(0, first, 4) && Get32(first) == kSigLocal) {
    message = "the end of the archive is missing (truncated)";
    return DZ_ERR_TRUNCATED;
  }
  message = sawAny ? "no usable end-of-central-directory record" : "no end-of-central-directory record: not a ZIP archive";
  return DZ_ERR_FORMAT;
}

// Values the ZIP64 extra field supplies for the saturated header fields.
bool ApplyZip64(const uint8_t *data, size_t len, uint64_t &size, uint64_t &comp, uint64_t &offset,
                bool needSize, bool needComp, bool needOffset) {
  size_t at = 0;
  auto take = [&](uint64_t &v) {
    if (at + 8 > len) return false;
    v = Get64(data + at);
    at += 8;
    return true;
  };
  if (needSize && !take(size)) return false;
  if (needComp && !take(comp)) return false;
  if (needOffset && !take(offset)) return false;
  return true;
}

// ---- local time without asking the C library per member ----
// Local-time conversion and mktime look at the time-zone file on every call; a listing of 100,000
// members would spend most of its time there. The local offset is asked once per
// quarter of an hour that occurs and cached; the calendar arithmetic is done here.

void CivilFromDays(int64_t z, int &y, int &m, int &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

constexpr int64_t kBucket = 900;

struct OffsetCache {
  std::unordered_map<int64_t, int64_t> utcToLocal; // bucket of a UTC time -> offset
  std::unordered_map<int64_t, int64_t> localToUtc; // bucket of a local wall time -> offset
  // The last bucket asked for each way: members of one archive mostly share their times.
  int64_t lastUtcBucket = INT64_MIN, lastUtcOffset = 0;
  int64_t lastLocalBucket = INT64_MIN, lastLocalOffset = 0;
  // The last date text made, by the minute of local wall time it shows.
  int64_t lastMinute = INT64_MIN;
  char lastText[16] = {};
  void Bound() {
    if (utcToLocal.size() > 4096) utcToLocal.clear();
    if (localToUtc.size() > 4096) localToUtc.clear();
  }
};
thread_local OffsetCache t_offsets;

// Seconds to add to a UTC time to get the local wall time.
int64_t LocalOffsetAt(int64_t utc) {
  int64_t bucket = utc >= 0 ? utc / kBucket : (utc - kBucket + 1) / kBucket;
  OffsetCache &c = t_offsets;
  if (bucket == c.lastUtcBucket) return c.lastUtcOffset;
  auto it = c.utcToLocal.find(bucket);
  if (it != c.utcToLocal.end()) {
    c.lastUtcBucket = bucket;
    c.lastUtcOffset = it->second;
    return it->second;
  }
  time_t t = time_t(utc);
  struct tm tm {};
  int64_t offset = 0;
  if (LocalTime(t, &tm))
    offset = DaysFromCivil(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)) * 86400 +
             tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec - utc;
  c.Bound();
  c.utcToLocal.emplace(bucket, offset);
  c.lastUtcBucket = bucket;
  c.lastUtcOffset = offset;
  return offset;
}

// The UTC time of a DOS date and time (local wall time); -1 when a field is out of range.
int64_t UtcFromDos(uint16_t date, uint16_t time) {
  const int64_t wall = DosWallSeconds(date, time);
  if (wall < 0) return -1;
  int64_t bucket = wall / kBucket;
  OffsetCache &c = t_offsets;
  if (bucket == c.lastLocalBucket) return wall - c.lastLocalOffset;
  auto it = c.localToUtc.find(bucket);
  int64_t offset;
  if (it != c.localToUtc.end()) {
    offset = it->second;
  } else {
    int64_t start = bucket * kBucket;
    int y, m, d;
    CivilFromDays(start / 86400, y, m, d);
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = int(start % 86400 / 3600);
    tm.tm_min = int(start % 3600 / 60);
    tm.tm_isdst = -1;
    time_t utc = mktime(&tm);
    offset = utc == time_t(-1) ? 0 : start - int64_t(utc);
    c.Bound();
    c.localToUtc.emplace(bucket, offset);
  }
  c.lastLocalBucket = bucket;
  c.lastLocalOffset = offset;
  return wall - offset;
}

} // namespace

uint32_t MapAttributes(uint8_t host, uint32_t externalAttr, uint16_t flags, bool isDirectory) {
  uint32_t dos = externalAttr & 0xFF;
  uint32_t a = dos & (kDosReadOnly | kDosHidden | kDosSystem | kDosArchive);
  if (host == kHostUnix || host == kHostOsx) {
    uint32_t mode = externalAttr >> kUnixModeShift;
    if (mode && !(mode & 0200)) a |= FILE_ATTRIBUTE_READONLY;
  }
  if (isDirectory) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (flags & kFlagEncrypted) a |= kAttrEncrypted;
  return a;
}

void FormatDateText(int64_t unixTime, char out[16]) {
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t wall = unixTime + LocalOffsetAt(unixTime);
  int64_t minute = wall >= 0 ? wall / 60 : (wall - 59) / 60;
  OffsetCache &c = t_offsets;
  if (minute == c.lastMinute) {
    std::memcpy(out, c.lastText, 16);
    return;
  }
  int64_t days = wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
  int64_t secs = wall - days * 86400;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  if (m < 1 || m > 12) {
    std::snprintf(out, 16, "%s", "N/A");
    return;
  }
  // "DD-Mon-YY HH:MM"
  auto two = [](char *p, int v) {
    p[0] = char('0' + v / 10 % 10);
    p[1] = char('0' + v % 10);
  };
  two(out, d);
  out[2] = '-';
  std::memcpy(out + 3, kMonths[m - 1], 3);
  out[6] = '-';
  two(out + 7, ((y % 100) + 100) % 100);
  out[9] = ' ';
  two(out + 10, int(secs / 3600));
  out[12] = ':';
  two(out + 13, int(secs / 60 % 60));
  out[15] = '\0';
  c.lastMinute = minute;
  std::memcpy(c.lastText, out, 16);
}

namespace {

// ---- one central header ----

// What the extra fields of one header supply.
struct ExtraValues {
  bool needSize = false, needComp = false, needOffset = false; // saturated fields still to fill
  int64_t time = 0;
  bool haveTime = false;
  bool haveUnixTime = false; // the Unix timestamp wins over the NTFS one
  bool sawUnicodePath = false;
};

// One parser per extra-field tag: false (with a message) when the field makes the whole
// directory unusable.
using ExtraParser = bool (*)(const uint8_t *data, size_t len, Entry &e, uint64_t &offset, ExtraValues &v,
                             std::string &message);

bool ParseZip64Extra(const uint8_t *data, size_t len, Entry &e, uint64_t &offset, ExtraValues &v,
                     std::string &message) {
  if (!(v.needSize || v.needComp || v.needOffset)) return true;
  if (!ApplyZip64(data, len, e.size, e.compSize, offset, v.needSize, v.needComp, v.needOffset)) {
    message = "a ZIP64 extra field is too short";
    return false;
  }
  v.needSize = v.needComp = v.needOffset = false;
  return true;
}

bool ParseTimestampExtra(const uint8_t *data, size_t len, Entry &e, uint64_t &, ExtraValues &v, std::string &) {
  if (len >= 5 && (data[0] & kTimestampMtime)) {
    v.time = UnixTimeFromTimestamp(Get32(data + 1), e.dosDate);
    v.haveTime = v.haveUnixTime = true;
  }
  return true;
}

bool ParseNtfsExtra(const uint8_t *data, size_t len, Entry &, uint64_t &, ExtraValues &v, std::string &) {
  if (v.haveUnixTime) return true;
  if (NtfsModificationTime(data, len, &v.time)) v.haveTime = true;
  return true;
}

bool ParseWinZipAesExtra(const uint8_t *data, size_t len, Entry &e, uint64_t &, ExtraValues &, std::string &) {
  if (len >= kAesExtraSize && data[2] == 'A' && data[3] == 'E') {
    e.aesVersion = uint8_t(std::min<uint16_t>(Get16(data), 0xFF));
    e.aesStrength = data[4];
    e.aesMethod = Get16(data + 5);
  }
  return true;
}

ExtraParser ParserFor(uint16_t id) {
  switch (id) {
  case kExtraZip64: return ParseZip64Extra;
  case kExtraTimestamp: return ParseTimestampExtra;
  case kExtraNtfs: return ParseNtfsExtra;
  case kExtraWinZipAes: return ParseWinZipAesExtra;
  default: return nullptr;
  }
}

// Walks the extra fields; a field that runs past the end ends the walk.
bool ParseExtraFields(const uint8_t *extra, size_t extraLen, Entry &e, uint64_t &offset, ExtraValues &v,
                      std::string &message) {
  for (size_t at = 0; at + kExtraHeader <= extraLen;) {
    const uint16_t id = Get16(extra + at), len = Get16(extra + at + 2);
    if (id == kExtraUnicodePath) v.sawUnicodePath = true;
    if (at + kExtraHeader + len > extraLen) break;
    if (ExtraParser parse = ParserFor(id))
      if (!parse(extra + at + kExtraHeader, len, e, offset, v, message)) return false;
    at += kExtraHeader + len;
  }
  return true;
}

// The fixed fields of a central header.
void ReadFixedFields(const uint8_t *h, Entry &e, uint64_t &offset) {
  e.madeBy = Get16(h + kCenMadeBy);
  e.flags = Get16(h + kCenFlags);
  e.method = Get16(h + kCenMethod);
  e.dosTime = Get16(h + kCenTime);
  e.dosDate = Get16(h + kCenDate);
  e.crc = Get32(h + kCenCrc);
  e.compSize = Get32(h + kCenCompSize);
  e.size = Get32(h + kCenSize);
  e.externalAttr = Get32(h + kCenExtAttr);
  offset = Get32(h + kCenOffset);
}

// The member's name: decoded once into dir.names, its stored bytes kept beside it. The
// usual name, plain ASCII without a Unicode Path field, is its own display form (what
// DecodeName would make of it); anything else is decoded.
bool StoreName(Directory &dir, Entry &e, std::string_view raw, uint8_t host, const uint8_t *extra, size_t extraLen,
               bool sawUnicodePath, std::string &message) {
  const bool backslashes = HostSeparatesWithBackslash(host);
  bool plain = !raw.empty() && !sawUnicodePath;
  if (plain) {
    // Every byte looked at, without an early end: the loop runs over many bytes at once.
    uint8_t outside = 0, slash = 0;
    for (size_t k = 0; k < raw.size(); k++) {
      outside |= uint8_t(uint8_t(raw[k] - 1) >= 0x7F);
      slash |= uint8_t(raw[k] == '\\');
    }
    plain = !outside && !(backslashes && slash);
  }
  DecodedName dn;
  if (!plain) {
    dn = DecodeName(raw, e.flags, host, extra, extraLen);
    if (dn.problem == NameProblem::Empty) dn.display = "(empty name)";
    // Such a host's "\" separates levels: the name is shown with "/", as every other.
    if (backslashes) std::replace(dn.display.begin(), dn.display.end(), '\\', '/');
  }
  const std::string_view display = plain ? raw : std::string_view(dn.display);
  e.nameProblem = dn.problem;
  if (dir.names.size() + display.size() > UINT32_MAX || dir.rawNames.size() + raw.size() > UINT32_MAX) {
    message = "the central directory is too large";
    return false;
  }
  e.nameOffset = uint32_t(dir.names.size());
  e.nameLength = uint32_t(display.size());
  dir.names.append(display);
  e.rawLength = uint16_t(raw.size());
  e.rawIsName = plain;
  if (plain) {
    e.rawOffset = e.nameOffset;
  } else {
    e.rawOffset = uint32_t(dir.rawNames.size());
    dir.rawNames.append(raw);
  }
  return true;
}

// Kind, attributes and time of a member.
void Classify(Entry &e, std::string_view raw, uint8_t host, const ExtraValues &v) {
  if (host == kHostUnix || host == kHostOsx) e.unixMode = uint16_t(e.externalAttr >> kUnixModeShift);
  const bool slash = !raw.empty() && (raw.back() == '/' || (raw.back() == '\\' && HostSeparatesWithBackslash(host)));
  e.isDirectory = slash || HasFolderAttributes(host, e.externalAttr);
  e.isLink = e.unixMode && (e.unixMode & kUnixTypeMask) == kUnixTypeLink;
  e.attributes = MapAttributes(host, e.externalAttr, e.flags, e.isDirectory);
  e.hasExtendedTime = v.haveTime;
  if (v.haveTime) {
    e.mtime = v.time;
  } else {
    // A DOS date out of range (month 0 or 13, day 0, hour 25) stands for the earliest DOS
    // time, 1980-01-01 00:00, a local wall time as every DOS time is: so it reads the same in
    // every time zone, never a date before the DOS epoch.
    const int64_t t = UtcFromDos(e.dosDate, e.dosTime);
    const int64_t epoch = t < 0 ? UtcFromDos((0 << 9) | (1 << 5) | 1, 0) : 0;
    e.mtime = t >= 0 ? t : epoch >= 0 ? epoch : 315532800 /* 1980-01-01 UTC */;
  }
}

// The data must lie between the start of the archive and its directory.
void PlaceData(Entry &e, uint64_t offset, uint64_t shift, uint64_t cdStart) {
  e.localOffset = offset + shift;
  if (offset > cdStart || e.localOffset < offset || e.localOffset > cdStart ||
      cdStart - e.localOffset < kLocalSize + e.rawLength ||
      e.compSize > cdStart - e.localOffset - kLocalSize - e.rawLength)
    e.outOfBounds = true;
}

// Reads the central header at the reader's position into dir; *total gets its length.
// Returns DZ_OK, or the code that makes the whole directory unusable.
int ReadCentralHeader(CdReader &cd, Directory &dir, uint64_t shift, size_t *total, std::string &message) {
  bool readError = false;
  const uint8_t *h = cd.Data();
  const size_t nameLen = Get16(h + kCenNameLen), extraLen = Get16(h + kCenExtraLen),
               commentLen = Get16(h + kCenCommentLen);
  *total = kCentralSize + nameLen + extraLen + commentLen;
  if (!cd.Need(*total, readError)) {
    if (readError) return DZ_ERR_READ;
    message = "a central directory header runs past the end of the directory";
    return DZ_ERR_FORMAT;
  }
  h = cd.Data();
  Entry e;
  uint64_t offset = 0;
  ReadFixedFields(h, e, offset);
  const uint16_t disk = Get16(h + kCenDisk);
  const uint8_t *name = h + kCentralSize;
  const uint8_t *extra = name + nameLen;
  const std::string_view raw(reinterpret_cast<const char *>(name), nameLen);
  const uint8_t host = uint8_t(e.madeBy >> 8);

  // A saturated field without its ZIP64 value keeps the saturated value: the member's
  // data check will then fail for that member alone.
  ExtraValues v;
  v.needSize = e.size == kZip64Mark32;
  v.needComp = e.compSize == kZip64Mark32;
  v.needOffset = offset == kZip64Mark32;
  if (!ParseExtraFields(extra, extraLen, e, offset, v, message)) return DZ_ERR_FORMAT;
  if (disk != 0 && disk != kZip64Mark16) {
    message = "archives split over several disks are not supported";
    return DZ_ERR_FORMAT;
  }
  if (!StoreName(dir, e, raw, host, extra, extraLen, v.sawUnicodePath, message)) return DZ_ERR_MEMORY;
  Classify(e, raw, host, v);
  PlaceData(e, offset, shift, dir.cdStart);
  dir.entries.push_back(e);
  return DZ_OK;
}

// The member count must be the one the end record gives (or agree in its 16 bits when
// only those were stored).
int CheckCount(const Directory &dir, const EndRecord &r, std::string &message) {
  const uint64_t n = dir.entries.size();
  const bool countOk = r.entries16 ? (n & 0xFFFF) == (r.entries & 0xFFFF) && n >= r.entries : n == r.entries;
  if (countOk) return DZ_OK;
  char m[160];
  std::snprintf(m, sizeof m, "the central directory holds %llu members, the archive says %llu",
                (unsigned long long)n, (unsigned long long)r.entries);
  message = m;
  return DZ_ERR_FORMAT;
}

// Overlapping members: one data region claimed by several central headers. Sorted by
// local offset, each member's smallest possible region is [offset, offset + 30 + name +
// compressed size).
void MarkOverlaps(Directory &dir) {
  // Most archives list their members in the order of their data: then the directory's own
  // order is walked, and no order of positions is made.
  bool sorted = true;
  for (size_t i = 1; sorted && i < dir.entries.size(); i++)
    sorted = !(dir.entries[i].localOffset < dir.entries[i - 1].localOffset);
  std::vector<uint32_t> order;
  if (!sorted) {
    order.resize(dir.entries.size());
    for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
    auto byOffset = [&](uint32_t a, uint32_t b) { return dir.entries[a].localOffset < dir.entries[b].localOffset; };
    std::sort(order.begin(), order.end(), byOffset);
  }
  uint64_t maxEnd = 0;
  uint32_t owner = UINT32_MAX;
  for (size_t k = 0; k < dir.entries.size(); k++) {
    const uint32_t idx = sorted ? uint32_t(k) : order[k];
    Entry &e = dir.entries[idx];
    if (e.outOfBounds) continue;
    if (owner != UINT32_MAX && e.localOffset < maxEnd) {
      e.overlaps = true;
      dir.entries[owner].overlaps = true;
    }
    const uint64_t end = e.localOffset + kLocalSize + e.rawLength + e.compSize;
    if (end > maxEnd || owner == UINT32_MAX) {
      maxEnd = std::max(maxEnd, end);
      owner = idx;
    }
  }
}

} // namespace

static int ReadDirectoryFrom(Source &src, Directory &dir, std::string &message) try {
  dir = Directory();
  dir.fileSize = src.Size();
  if (dir.fileSize == 0) return DZ_OK;
  EndRecord r;
  uint64_t cdStart = 0, shift = 0;
  if (int code = FindEnd(src, r, cdStart, shift, message)) return code;
  dir.cdStart = cdStart;
  dir.cdSize = r.cdSize;
  dir.shift = shift;
  dir.zip64 = r.zip64;

  // Never trust the count for memory: a central header is at least 46 bytes.
  const uint64_t maxEntries = r.cdSize / kCentralSize;
  const size_t expected = size_t(std::min<uint64_t>(r.entries, maxEntries));
  dir.entries.reserve(expected);
  // Names take at most what the headers leave after their fixed parts.
  dir.names.reserve(size_t(r.cdSize - uint64_t(expected) * kCentralSize));
  PreferLargePages(dir.entries.data(), dir.entries.capacity() * sizeof(Entry));
  PreferLargePages(dir.names.data(), dir.names.capacity());

  CdReader cd(src, cdStart, r.cdSize);
  bool readError = false;
  while (cd.Remaining() >= kCentralSize) {
    if (!cd.Need(kCentralSize, readError)) return readError ? DZ_ERR_READ : DZ_ERR_TRUNCATED;
    if (Get32(cd.Data()) != kSigCentral) break; // anything after the last header is ignored
    size_t total = 0;
    if (int code = ReadCentralHeader(cd, dir, shift, &total, message)) return code;
    cd.Skip(total);
  }
  if (int code = CheckCount(dir, r, message)) return code;
  MarkOverlaps(dir);
  return DZ_OK;
} catch (const std::bad_alloc &) {
  dir = Directory();
  message = "out of memory reading the central directory";
  return DZ_ERR_MEMORY;
}

int ReadDirectory(Source &src, Directory &dir, std::string &message) {
  const int code = ReadDirectoryFrom(src, dir, message);
  // A read that fails (or finds the file shorter than it was a moment before: another
  // program writing it in place) says so, rather than leave the reason empty.
  if (code == DZ_ERR_READ && message.empty())
    message = "its directory could not be read (a read failed, or the file became shorter meanwhile)";
  return code;
}

} // namespace dz
