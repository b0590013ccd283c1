// Serialising members of a new archive (see writer.h).
#include "engine/writer.h"

namespace dz {

namespace {

constexpr uint32_t k32Max = 0xFFFFFFFFu;

void PutFixedLocal(std::string &h, const ZipEntry &e, bool zip64, size_t extraLen) {
  Put32(h, kSigLocal);
  Put16(h, zip64 ? kVersionZip64 : e.needed);       // version needed       2
  Put16(h, e.flags);                      // general purpose flags 2
  Put16(h, e.method);                     // method               2
  Put16(h, e.dosTime);                    // time                 2
  Put16(h, e.dosDate);                    // date                 2
  Put32(h, e.crc);                        // CRC-32               4
  Put32(h, zip64 ? k32Max : static_cast<uint32_t>(e.csize));  // compressed size 4
  Put32(h, zip64 ? k32Max : static_cast<uint32_t>(e.usize));  // original size   4
  Put16(h, static_cast<uint32_t>(e.name.size()));              // name length     2
  Put16(h, static_cast<uint32_t>(extraLen));                   // extra length    2
}

}  // namespace

std::string BuildLocalHeader(const ZipEntry &e, const std::string &localExtra, bool zip64) {
  std::string z;
  if (zip64) {
    Put16(z, kExtraZip64);
    Put16(z, 16);
    Put64(z, e.usize);
    Put64(z, e.csize);
  }
  std::string h;
  h.reserve(kLocalSize + e.name.size() + z.size() + localExtra.size());
  PutFixedLocal(h, e, zip64, z.size() + localExtra.size());
  h += e.name;
  h += z;
  h += localExtra;
  return h;
}

void LocalSizeOffsets(const ZipEntry &e, const std::string &, bool zip64, size_t *crcAt,
                      size_t *sizesAt, bool *sizes64) {
  *crcAt = 14;
  if (zip64) {
    *sizesAt = kLocalSize + e.name.size() + 4;  // original size first, then compressed
    *sizes64 = true;
  } else {
    *sizesAt = 18;  // compressed size first, then original
    *sizes64 = false;
  }
}

std::string BuildCentralEntry(const ZipEntry &e) {
  const bool bigU = e.usize >= k32Max, bigC = e.csize >= k32Max, bigO = e.localOffset >= k32Max;
  std::string z;
  if (bigU || bigC || bigO) {
    std::string payload;
    if (bigU) Put64(payload, e.usize);
    if (bigC) Put64(payload, e.csize);
    if (bigO) Put64(payload, e.localOffset);
    Put16(z, kExtraZip64);
    Put16(z, static_cast<uint32_t>(payload.size()));
    z += payload;
  }
  std::string extra = z + e.extra;
  if (extra.size() > 0xFFFF) extra = z;  // never emit a length that does not fit
  std::string comment = e.comment.size() > 0xFFFF ? std::string() : e.comment;
  uint16_t needed = e.needed;
  if (!z.empty() && needed < kVersionZip64) needed = kVersionZip64;
  std::string h;
  h.reserve(kCentralSize + e.name.size() + extra.size() + comment.size());
  Put32(h, kSigCentral);
  Put16(h, e.madeBy);                                             // version made by   2
  Put16(h, needed);                                               // version needed    2
  Put16(h, e.flags);                                              // flags             2
  Put16(h, e.method);                                             // method            2
  Put16(h, e.dosTime);                                            // time              2
  Put16(h, e.dosDate);                                            // date              2
  Put32(h, e.crc);                                                // CRC-32            4
  Put32(h, bigC ? k32Max : static_cast<uint32_t>(e.csize));       // compressed size   4
  Put32(h, bigU ? k32Max : static_cast<uint32_t>(e.usize));       // original size     4
  Put16(h, static_cast<uint32_t>(e.name.size()));                 // name length       2
  Put16(h, static_cast<uint32_t>(extra.size()));                  // extra length      2
  Put16(h, static_cast<uint32_t>(comment.size()));                // comment length    2
  Put16(h, 0);                                                    // disk number start 2
  Put16(h, e.internalAttr);                                       // internal attrs    2
  Put32(h, e.externalAttr);                                       // external attrs    4
  Put32(h, bigO ? k32Max : static_cast<uint32_t>(e.localOffset)); // local offset      4
  h += e.name;
  h += extra;
  h += comment;
  return h;
}

std::string BuildEndRecords(uint64_t count, uint64_t cdOffset, uint64_t cdSize,
                            const std::string &comment) {
  std::string s;
  const bool z64 = count >= 0xFFFF || cdOffset >= k32Max || cdSize >= k32Max;
  if (z64) {
    const uint64_t z64At = cdOffset + cdSize;
    Put32(s, kSigZip64End);
    Put64(s, kZip64EndSize - 12);  // size of the rest of the record  8
    Put16(s, kMadeByUnix);         // version made by                 2
    Put16(s, kVersionZip64);       // version needed                  2
    Put32(s, 0);                   // this disk                       4
    Put32(s, 0);                   // disk with the directory         4
    Put64(s, count);               // entries on this disk            8
    Put64(s, count);               // entries                         8
    Put64(s, cdSize);              // directory size                  8
    Put64(s, cdOffset);            // directory offset                8
    Put32(s, kSigZip64Locator);
    Put32(s, 0);                   // disk with the ZIP64 end record  4
    Put64(s, z64At);               // its offset                      8
    Put32(s, 1);                   // number of disks                 4
  }
  const std::string c = comment.size() > 0xFFFF ? std::string() : comment;
  Put32(s, kSigEnd);
  Put16(s, 0);                                                   // this disk          2
  Put16(s, 0);                                                   // directory disk     2
  Put16(s, count >= 0xFFFF ? 0xFFFF : static_cast<uint32_t>(count));  // entries here 2
  Put16(s, count >= 0xFFFF ? 0xFFFF : static_cast<uint32_t>(count));  // entries      2
  Put32(s, cdSize >= k32Max ? k32Max : static_cast<uint32_t>(cdSize));     // size    4
  Put32(s, cdOffset >= k32Max ? k32Max : static_cast<uint32_t>(cdOffset)); // offset  4
  Put16(s, static_cast<uint32_t>(c.size()));                     // comment length     2
  s += c;
  return s;
}

std::string TimestampExtra(int64_t mtime) {
  // The field holds 32 bits without sign (1970 to 2106): a time outside it is left to the
  // DOS date and time rather than written wrapped.
  if (mtime < 0 || mtime > int64_t(UINT32_MAX)) return std::string();
  std::string s;
  Put16(s, kExtraTimestamp);
  Put16(s, 5);
  s.push_back(1);  // flags: modification time present
  Put32(s, static_cast<uint32_t>(mtime));
  return s;
}

std::string StripExtraField(const std::string &extra, uint16_t id) {
  std::string out;
  const auto *p = reinterpret_cast<const uint8_t *>(extra.data());
  size_t i = 0;
  while (i + 4 <= extra.size()) {
    const uint16_t fid = Get16(p + i), len = Get16(p + i + 2);
    if (i + 4 + len > extra.size()) break;
    if (fid != id) out.append(extra, i, 4 + len);
    i += 4 + len;
  }
  return out;
}

bool FindExtraField(const std::string &extra, uint16_t id, const uint8_t **data, size_t *len) {
  const auto *p = reinterpret_cast<const uint8_t *>(extra.data());
  size_t i = 0;
  while (i + 4 <= extra.size()) {
    const uint16_t fid = Get16(p + i), flen = Get16(p + i + 2);
    if (i + 4 + flen > extra.size()) return false;
    if (fid == id) {
      *data = p + i + 4;
      *len = flen;
      return true;
    }
    i += 4 + flen;
  }
  return false;
}

}  // namespace dz
