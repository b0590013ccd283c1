// The writer's records where sizes, offsets and counts pass what 32 and 16 bits hold: the
// saturated header fields and the ZIP64 extra field and end records that carry the values.
#include <gtest/gtest.h>

#include "engine/format.h"
#include "engine/writer.h"

namespace {

// Checks the header builders purely in memory, so sizes of several GiB cost no disk space. The
// tests feed values on both sides of the 16-bit and 32-bit limits, then read the fields back at
// their offsets and compare them with the plain value or the saturated marker. The pointer
// returned here views the string's own bytes, so the string must outlive it unchanged.
const uint8_t *U(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

TEST(WriterLayout, TheTimestampFieldHoldsOnlyWhatFitsIts32Bits) {
  // 2040 fits the field's 32 bits without sign; 2150 and 1960 do not, and are left to the
  // DOS date and time rather than written wrapped.
  const std::string t2040 = dz::TimestampExtra(2222121600);
  // Two bytes of id, two of length, one of flags and four of time make 9, which puts the time at
  // offset 5.
  ASSERT_EQ(t2040.size(), 9u);
  EXPECT_EQ(dz::Get32(U(t2040) + 5), 2222121600u);
  EXPECT_EQ(dz::TimestampExtra(5617641600), std::string());
  EXPECT_EQ(dz::TimestampExtra(-315619200), std::string());
}

TEST(WriterLayout, CentralEntryCarriesWhatDoesNotFit) {
  constexpr uint64_t G = 1ull << 30;
  // The first case fits everywhere, the next three overflow one field each, the fifth all three;
  // the last uses 0xFFFFFFFE, the largest value a plain field can hold.
  struct {
    uint64_t usize, csize, offset;
  } cases[] = {{10, 5, 100}, {5 * G, 10, 100}, {10, 5 * G, 100}, {10, 5, 6 * G},
               {5 * G, 4 * G + 1, 7 * G}, {0xFFFFFFFEull, 0xFFFFFFFEull, 0xFFFFFFFEull}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.usize) + " " + std::to_string(c.csize) + " " + std::to_string(c.offset));
    dz::ZipEntry e;
    e.name = "big.bin";
    e.usize = c.usize;
    e.csize = c.csize;
    e.localOffset = c.offset;
    e.extra = dz::TimestampExtra(1700000000);
    const std::string h = dz::BuildCentralEntry(e);
    const uint8_t *p = U(h);
    ASSERT_EQ(dz::Get32(p), dz::kSigCentral);
    // The comparison includes 0xFFFFFFFF itself: that value is the marker for "see the ZIP64
    // field", so it cannot be stored as a plain number.
    const bool bu = c.usize >= 0xFFFFFFFFull, bc = c.csize >= 0xFFFFFFFFull, bo = c.offset >= 0xFFFFFFFFull;
    EXPECT_EQ(dz::Get32(p + dz::kCenSize), bu ? 0xFFFFFFFFu : c.usize);
    EXPECT_EQ(dz::Get32(p + dz::kCenCompSize), bc ? 0xFFFFFFFFu : c.csize);
    EXPECT_EQ(dz::Get32(p + dz::kCenOffset), bo ? 0xFFFFFFFFu : c.offset);
    const std::string extra = h.substr(dz::kCentralSize + e.name.size(), dz::Get16(p + dz::kCenExtraLen));
    const uint8_t *z;
    size_t len;
    const bool has = dz::FindExtraField(extra, dz::kExtraZip64, &z, &len);
    ASSERT_EQ(has, bu || bc || bo);
    EXPECT_TRUE(dz::FindExtraField(extra, dz::kExtraTimestamp, &z, &len)) << "other fields stay";
    if (!has) {
      EXPECT_EQ(dz::Get16(p + dz::kCenVersion), e.needed);
      continue;
    }
    // Looked up again because the timestamp search above has overwritten z and len.
    ASSERT_TRUE(dz::FindExtraField(extra, dz::kExtraZip64, &z, &len));
    // Values are packed without gaps, so a position depends on which fields before it are present.
    // For {10, 5 * G, 100} the compressed size is at 0 and len is 8; for {5 * G, 4 * G + 1, 7 * G}
    // the three are at 0, 8 and 16 and len is 24.
    size_t i = 0;
    const uint64_t want[] = {c.usize, c.csize, c.offset};
    const bool present[] = {bu, bc, bo};
    for (int k = 0; k < 3; ++k) {
      if (!present[k]) continue;
      ASSERT_LE(i + 8, len);
      EXPECT_EQ(dz::Get64(z + i), want[k]) << k;
      i += 8;
    }
    EXPECT_EQ(len, i) << "only the saturated fields, in their order";
    EXPECT_GE(dz::Get16(p + dz::kCenVersion), dz::kVersionZip64);
  }
}

TEST(WriterLayout, LocalHeaderWithZip64SizesAndWhereToPatchThem) {
  dz::ZipEntry e;
  e.name = "x";
  e.usize = 5ull << 30;
  // 3 GiB would fit in 32 bits, yet it is saturated too: a local ZIP64 field has to carry both
  // sizes.
  e.csize = 3ull << 30;
  const std::string h = dz::BuildLocalHeader(e, "", true);
  size_t crcAt, sizesAt;
  bool sizes64;
  dz::LocalSizeOffsets(e, "", true, &crcAt, &sizesAt, &sizes64);
  ASSERT_TRUE(sizes64);
  EXPECT_EQ(crcAt, dz::kLocCrc);
  EXPECT_EQ(dz::Get32(U(h) + dz::kLocSize), 0xFFFFFFFFu);
  EXPECT_EQ(dz::Get32(U(h) + dz::kLocCompSize), 0xFFFFFFFFu);
  // sizesAt points at the first value, past the field's 2-byte id and 2-byte length, so the id is
  // 4 bytes before it.
  EXPECT_EQ(dz::Get16(U(h) + sizesAt - 4), dz::kExtraZip64);
  EXPECT_EQ(dz::Get64(U(h) + sizesAt), e.usize);       // original size first
  EXPECT_EQ(dz::Get64(U(h) + sizesAt + 8), e.csize);   // then compressed
  dz::LocalSizeOffsets(e, "", false, &crcAt, &sizesAt, &sizes64);
  EXPECT_FALSE(sizes64);
  // The plain fields begin with the compressed size, the reverse of the ZIP64 order, so whoever
  // patches the sizes must heed sizes64.
  EXPECT_EQ(sizesAt, dz::kLocCompSize);
}

TEST(WriterLayout, EndRecordsSwitchToZip64) {
  // 65534 entries is the last plain count; 65535 is the marker itself and already needs ZIP64.
  struct {
    uint64_t count, offset, size;
    bool zip64;
  } cases[] = {{0, 0, 0, false}, {65534, 100, 46 * 65534, false}, {65535, 100, 10, true},
               {70000, 100, 10, true}, {1, 5ull << 30, 50, true}, {1, 100, 0xFFFFFFFFull, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.count);
    const std::string s = dz::BuildEndRecords(c.count, c.offset, c.size, "comment");
    const uint8_t *p = U(s);
    size_t endAt = 0;
    if (c.zip64) {
      ASSERT_EQ(dz::Get32(p), dz::kSigZip64End);
      EXPECT_EQ(dz::Get64(p + dz::kZendEntries), c.count);
      EXPECT_EQ(dz::Get64(p + dz::kZendCdSize), c.size);
      EXPECT_EQ(dz::Get64(p + dz::kZendCdOffset), c.offset);
      const uint8_t *loc = p + dz::kZip64EndSize;
      ASSERT_EQ(dz::Get32(loc), dz::kSigZip64Locator);
      // The ZIP64 end record directly follows the central directory, so the locator holds the
      // directory's offset plus its size: 100 + 10 = 110 for 70000 entries.
      EXPECT_EQ(dz::Get64(loc + dz::kZlocOffset), c.offset + c.size);
      endAt = dz::kZip64EndSize + dz::kZip64LocatorSize;
    }
    const uint8_t *end = p + endAt;
    ASSERT_EQ(dz::Get32(end), dz::kSigEnd);
    // Each field saturates on its own: with one entry at 5 GiB the count here stays 1 and only the
    // offset becomes the marker.
    EXPECT_EQ(dz::Get16(end + dz::kEndEntries), c.count >= 0xFFFF ? 0xFFFFu : c.count);
    EXPECT_EQ(dz::Get32(end + dz::kEndCdOffset), c.offset >= 0xFFFFFFFFull ? 0xFFFFFFFFu : c.offset);
    EXPECT_EQ(s.substr(endAt + dz::kEndSize), "comment");
  }
}

}  // namespace
