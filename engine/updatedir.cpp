// Reading the central directory of the archive being changed (see updatedir.h).
#include "engine/updatedir.h"

#include <algorithm>
#include <new>

#include "engine/dzcodes.h"
#include "engine/names.h"

namespace dz {

namespace {

constexpr uint64_t k32Max = 0xFFFFFFFFu;

// Finds the end record: the candidate nearest the end whose comment ends exactly at the end
// of the file; failing that, the nearest one whose comment fits in the file.
bool FindEnd(CReadFile &f, uint64_t *endAt, std::vector<uint8_t> &tail, size_t *tailPos) {
  const uint64_t size = f.Size();
  const uint64_t want = std::min<uint64_t>(size, kEndSize + 0xFFFF);
  tail.resize(static_cast<size_t>(want));
  if (!f.ReadAt(size - want, tail.data(), tail.size())) return false;
  long fallback = -1;
  for (long i = static_cast<long>(tail.size()) - static_cast<long>(kEndSize); i >= 0; --i) {
    if (Get32(&tail[i]) != kSigEnd) continue;
    const uint64_t commentLen = Get16(&tail[i + 20]);
    const uint64_t endOfComment = static_cast<uint64_t>(i) + kEndSize + commentLen;
    if (endOfComment == tail.size()) {
      *tailPos = static_cast<size_t>(i);
      *endAt = size - want + i;
      return true;
    }
    if (fallback < 0 && endOfComment <= tail.size()) fallback = i;
  }
  if (fallback < 0) return false;
  *tailPos = static_cast<size_t>(fallback);
  *endAt = size - want + fallback;
  return true;
}

int ParseZip64Field(const std::string &extra, ZipEntry &e, uint32_t rawU, uint32_t rawC,
                    uint32_t rawO) {
  const uint8_t *d;
  size_t len;
  if (rawU != k32Max && rawC != k32Max && rawO != k32Max) return DZ_OK;
  if (!FindExtraField(extra, kExtraZip64, &d, &len)) return DZ_ERR_FORMAT;
  size_t i = 0;
  if (rawU == k32Max) {
    if (i + 8 > len) return DZ_ERR_FORMAT;
    e.usize = Get64(d + i);
    i += 8;
  }
  if (rawC == k32Max) {
    if (i + 8 > len) return DZ_ERR_FORMAT;
    e.csize = Get64(d + i);
    i += 8;
  }
  if (rawO == k32Max) {
    if (i + 8 > len) return DZ_ERR_FORMAT;
    e.localOffset = Get64(d + i);
  }
  return DZ_OK;
}

}  // namespace

namespace {

// Where the central directory is and what it holds, from the end records.
struct OldEnd {
  uint64_t count = 0;
  uint64_t cdSize = 0;
  uint64_t cdStart = 0;  // real position of the directory
  uint64_t shift = 0;    // bytes put before the archive
  bool count16 = true;   // the count is only the low 16 bits of the real one
};

// The ZIP64 end record for the end record at endAt, when a locator precedes it (r and
// *dirEnd stay as they are when none does). Returns a DZ_ code.
int ReadOldZip64End(CReadFile &f, uint64_t endAt, OldEnd &r, uint64_t *dirEnd) {
  if (endAt < kZip64LocatorSize) return DZ_OK;
  uint8_t loc[kZip64LocatorSize];
  if (!f.ReadAt(endAt - kZip64LocatorSize, loc, sizeof loc)) return DZ_ERR_READ;
  if (Get32(loc) != kSigZip64Locator) return DZ_OK;
  const uint64_t locAt = endAt - kZip64LocatorSize;
  uint64_t z64At = Get64(loc + 8);
  uint8_t z[kZip64EndSize];
  // Only a record that ends exactly at the locator counts, as for the reader: where the
  // locator says, or, with data put before the archive, right before the locator.
  auto endsAtLocator = [&](uint64_t at) {
    return at <= locAt && locAt - at >= kZip64EndSize && f.ReadAt(at, z, sizeof z) && Get32(z) == kSigZip64End &&
           Get64(z + 4) == locAt - at - 12;
  };
  bool found = endsAtLocator(z64At);
  if (!found && locAt >= kZip64EndSize && locAt - kZip64EndSize > z64At) {
    z64At = locAt - kZip64EndSize;
    found = endsAtLocator(z64At);
  }
  if (!found) return f.Error() ? DZ_ERR_READ : DZ_ERR_FORMAT;
  r.count = Get64(z + 32);
  r.count16 = false;
  r.cdSize = Get64(z + 40);
  r.cdStart = Get64(z + 48);  // the recorded offset until the shift is known
  *dirEnd = z64At;
  return DZ_OK;
}

// The end records: count, directory size and place, and the shift of every offset.
int ReadOldEnd(CReadFile &f, OldEnd &r, std::string &comment) {
  std::vector<uint8_t> tail;
  uint64_t endAt = 0;
  size_t tp = 0;
  if (!FindEnd(f, &endAt, tail, &tp)) return f.Error() ? DZ_ERR_READ : DZ_ERR_FORMAT;
  const uint8_t *end = &tail[tp];
  r.count = Get16(end + 10);
  r.cdSize = Get32(end + 12);
  r.cdStart = Get32(end + 16);
  comment.assign(reinterpret_cast<const char *>(end + kEndSize),
                 std::min<size_t>(Get16(end + 20), tail.size() - tp - kEndSize));
  // Without a ZIP64 record the count is only the low 16 bits of the real one (writers that
  // knew no ZIP64 stored it so past 65,535 members): the directory's headers are then read
  // to its end, and the count must agree in those bits.
  uint64_t dirEnd = endAt;  // where the central directory must end
  if (int rc = ReadOldZip64End(f, endAt, r, &dirEnd)) return rc;
  if (r.cdSize > dirEnd) return DZ_ERR_FORMAT;
  // Data put before the archive (a self-extractor stub) shifts every offset by the same
  // amount; the directory's real position tells by how much.
  const uint64_t cdOffset = r.cdStart;
  r.cdStart = dirEnd - r.cdSize;
  if (cdOffset > r.cdStart) return DZ_ERR_FORMAT;
  r.shift = r.cdStart - cdOffset;
  if (r.count > r.cdSize / kCentralSize) return DZ_ERR_FORMAT;
  return DZ_OK;
}

// One central header at cd[i]; *next gets the position of the following one.
int ReadOldMember(const std::vector<uint8_t> &cd, size_t i, uint64_t shift, OldMember &m, size_t *next) {
  const uint8_t *h = &cd[i];
  ZipEntry &e = m.entry;
  e.madeBy = Get16(h + 4);
  e.needed = Get16(h + 6);
  e.flags = Get16(h + 8);
  e.method = Get16(h + 10);
  e.dosTime = Get16(h + 12);
  e.dosDate = Get16(h + 14);
  e.crc = Get32(h + 16);
  const uint32_t rawC = Get32(h + 20), rawU = Get32(h + 24);
  const size_t nlen = Get16(h + 28), elen = Get16(h + 30), clen = Get16(h + 32);
  e.internalAttr = Get16(h + 36);
  e.externalAttr = Get32(h + 38);
  const uint32_t rawO = Get32(h + 42);
  if (i + kCentralSize + nlen + elen + clen > cd.size()) return DZ_ERR_FORMAT;
  const char *v = reinterpret_cast<const char *>(h + kCentralSize);
  e.name.assign(v, nlen);
  const std::string extra(v + nlen, elen);
  e.comment.assign(v + nlen + elen, clen);
  e.csize = rawC;
  e.usize = rawU;
  e.localOffset = rawO;
  if (int rc = ParseZip64Field(extra, e, rawU, rawC, rawO)) return rc;
  e.extra = StripExtraField(extra, kExtraZip64);
  const uint8_t *ut;
  size_t utLen;
  if (FindExtraField(extra, kExtraTimestamp, &ut, &utLen) && utLen >= 5 && (ut[0] & 1)) {
    m.hasUnixTime = true;
    m.unixTime = UnixTimeFromTimestamp(Get32(ut + 1), e.dosDate);  // as the reader takes it
  } else if (FindExtraField(extra, kExtraNtfs, &ut, &utLen) && NtfsModificationTime(ut, utLen, &m.unixTime)) {
    m.hasUnixTime = true;
  }
  e.localOffset += shift;
  const DecodedName dn = DecodeName(e.name, e.flags, static_cast<uint8_t>(e.madeBy >> 8),
                                    reinterpret_cast<const uint8_t *>(extra.data()), extra.size());
  m.path = dn.display;
  for (char &ch : m.path)
    if (ch == '\\') ch = '/';
  *next = i + kCentralSize + nlen + elen + clen;
  return DZ_OK;
}

// Every central header of the directory.
int ReadOldMembers(CReadFile &f, const OldEnd &r, OldArchive &out) {
  std::vector<uint8_t> cd(static_cast<size_t>(r.cdSize));
  if (r.cdSize && !f.ReadAt(r.cdStart, cd.data(), cd.size())) return DZ_ERR_READ;
  out.members.reserve(static_cast<size_t>(r.count));
  size_t i = 0;
  for (uint64_t k = 0;; ++k) {
    const bool more = i + kCentralSize <= cd.size() && Get32(&cd[i]) == kSigCentral;
    if (k >= r.count && !(r.count16 && more)) break;
    if (!more) return DZ_ERR_FORMAT;
    OldMember m;
    if (int rc = ReadOldMember(cd, i, r.shift, m, &i)) return rc;
    out.members.push_back(std::move(m));
  }
  if ((out.members.size() & 0xFFFF) != (r.count & 0xFFFF)) return DZ_ERR_FORMAT;
  return DZ_OK;
}

// A member's exact extent: local header, data, and the data descriptor if flagged.
int MeasureSpan(CReadFile &f, uint64_t cdStart, OldMember &m) {
  const ZipEntry &e = m.entry;
  uint8_t lh[kLocalSize];
  if (e.localOffset + kLocalSize > cdStart) return DZ_ERR_FORMAT;
  if (!f.ReadAt(e.localOffset, lh, sizeof lh)) return DZ_ERR_READ;
  if (Get32(lh) != kSigLocal) return DZ_ERR_FORMAT;
  const uint64_t nlen = Get16(lh + 26), elen = Get16(lh + 28);
  const uint64_t dataAt = e.localOffset + kLocalSize + nlen + elen;
  if (dataAt > cdStart || e.csize > cdStart - dataAt) return DZ_ERR_TRUNCATED;
  uint64_t spanEnd = dataAt + e.csize;
  if (Get16(lh + 6) & kFlagDescriptor) {
    // The descriptor's width follows the local header: 8-byte sizes with a ZIP64 field.
    bool z64 = false;
    if (elen) {
      std::string lextra(static_cast<size_t>(elen), '\0');
      if (!f.ReadAt(e.localOffset + kLocalSize + nlen, lextra.data(), lextra.size())) return DZ_ERR_READ;
      const uint8_t *d;
      size_t len;
      z64 = FindExtraField(lextra, kExtraZip64, &d, &len);
    }
    uint64_t dlen = z64 ? 20 : 12;
    uint8_t sig[4];
    if (spanEnd + 4 <= cdStart && f.ReadAt(spanEnd, sig, 4) && Get32(sig) == kSigDescriptor) dlen += 4;
    // Some writers put a ZIP64 field in the local header and still a descriptor of 4-byte
    // sizes: where the wide one would run into the directory and the narrow one fits, the
    // descriptor is the narrow one (other readers take such archives too).
    if (z64 && spanEnd + dlen > cdStart && spanEnd + dlen - 8 <= cdStart) dlen -= 8;
    if (spanEnd + dlen > cdStart) return DZ_ERR_TRUNCATED;
    spanEnd += dlen;
  }
  m.spanStart = e.localOffset;
  m.spanLength = spanEnd - e.localOffset;
  return DZ_OK;
}

}  // namespace

int ReadOldArchive(CReadFile &f, OldArchive &out) try {
  out = OldArchive();
  const uint64_t size = f.Size();
  if (size == 0) return DZ_OK;
  if (size < kEndSize) return DZ_ERR_FORMAT;
  OldEnd r;
  if (int rc = ReadOldEnd(f, r, out.comment)) return rc;
  if (int rc = ReadOldMembers(f, r, out)) return rc;
  out.prefixLength = r.cdStart;
  for (OldMember &m : out.members) {
    if (int rc = MeasureSpan(f, r.cdStart, m)) return rc;
    out.prefixLength = std::min(out.prefixLength, m.spanStart);
  }
  return DZ_OK;
} catch (const std::bad_alloc &) {
  return DZ_ERR_MEMORY;
}

}  // namespace dz
