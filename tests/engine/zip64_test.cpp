// A real ZIP64 archive beyond 4 GiB, kept sparse on disk: a stored member of 4 GiB + 10
// bytes, and a member whose local header lies past the 4 GiB mark.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/dynazip.h"
#include "zipbuilder.h"

namespace {

// Assembles an archive byte by byte in little-endian order, without the engine's own builders, and
// has the engine list and extract it. The P16, P32 and P64 appenders feed Local and Central, and
// the test adds the end records itself. Each offset is derived from the lengths of the pieces
// before it, so the pieces must be built in file order; PutAt then places them, leaving the big
// member's data unwritten.
void P16(std::string &s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void P32(std::string &s, uint32_t v) {
  P16(s, v & 0xFFFF);
  P16(s, v >> 16);
}
void P64(std::string &s, uint64_t v) {
  P32(s, uint32_t(v));
  P32(s, uint32_t(v >> 32));
}

// The member is stored, so one size serves as both compressed and original. With zip64 both 32-bit
// fields are saturated and the real values follow the name; "big.bin" then takes 30 + 7 + 20 = 57
// bytes.
std::string Local(const std::string &name, uint32_t crc, bool zip64, uint64_t size) {
  std::string h;
  P32(h, 0x04034b50);
  P16(h, 45);
  P16(h, 0);
  P16(h, 0);  // stored
  P16(h, 0);
  P16(h, 0x21);
  P32(h, crc);
  P32(h, zip64 ? 0xFFFFFFFFu : uint32_t(size));
  P32(h, zip64 ? 0xFFFFFFFFu : uint32_t(size));
  P16(h, uint32_t(name.size()));
  // 20 counts the whole extra field, including its 4 bytes of id and length; the 16 written below
  // counts only the two sizes.
  P16(h, zip64 ? 20 : 0);
  h += name;
  if (zip64) {
    P16(h, 1);
    P16(h, 16);
    P64(h, size);
    P64(h, size);
  }
  return h;
}

std::string Central(const std::string &name, uint32_t crc, uint64_t size, uint64_t offset) {
  bool bigSize = size >= 0xFFFFFFFFu, bigOffset = offset >= 0xFFFFFFFFu;
  std::string extra;
  if (bigSize || bigOffset) {
    P16(extra, 1);
    // Only saturated values are carried: the big member at offset 0 gets 16 bytes of sizes, while
    // the small one past 4 GiB gets 8 bytes of offset.
    P16(extra, (bigSize ? 16 : 0) + (bigOffset ? 8 : 0));
    if (bigSize) {
      P64(extra, size);
      P64(extra, size);
    }
    if (bigOffset) P64(extra, offset);
  }
  std::string h;
  P32(h, 0x02014b50);
  P16(h, (3 << 8) | 45);
  P16(h, 45);
  P16(h, 0);
  P16(h, 0);
  P16(h, 0);
  P16(h, 0x21);
  P32(h, crc);
  P32(h, bigSize ? 0xFFFFFFFFu : uint32_t(size));
  P32(h, bigSize ? 0xFFFFFFFFu : uint32_t(size));
  P16(h, uint32_t(name.size()));
  P16(h, uint32_t(extra.size()));
  P16(h, 0);
  P16(h, 0);
  P16(h, 0);
  // The Unix mode of a regular file belongs in the upper 16 bits; the 3 in the high byte of the
  // version made by tells readers to take it as such.
  P32(h, 0100644u << 16);
  P32(h, bigOffset ? 0xFFFFFFFFu : uint32_t(offset));
  h += name + extra;
  return h;
}

// A short write counts as failure too. Writing past the current end leaves a gap that reads as
// zeros.
bool PutAt(int fd, uint64_t at, const std::string &bytes) {
  return ::pwrite(fd, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size());
}

TEST(Zip64, MembersAndOffsetsBeyondFourGiB) {
  zt::TempDir tmp;
  const uint64_t bigSize = (uint64_t(1) << 32) + 10;
  std::vector<char> zeros(1 << 20, 0);
  uint32_t bigCrc = 0;
  // The CRC has to cover the zeros the hole will read as. The 1 MiB buffer is fed 4096 times, then
  // once more for the last 10 bytes.
  for (uint64_t done = 0; done < bigSize;) {
    uInt n = uInt(std::min<uint64_t>(zeros.size(), bigSize - done));
    bigCrc = uint32_t(::crc32(bigCrc, reinterpret_cast<const Bytef *>(zeros.data()), n));
    done += n;
  }
  const std::string small = "past four GiB";
  uint32_t smallCrc = uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(small.data()), uInt(small.size())));

  std::string path = tmp.PathOf("sparse64.zip");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string localA = Local("big.bin", bigCrc, true, bigSize);
  // 57 + 4294967306 = 4294967363, beyond what 32 bits hold, so the second member needs a ZIP64
  // offset though its own size is 13.
  uint64_t offB = localA.size() + bigSize;  // the big member's data is a hole of zeros
  std::string localB = Local("b.txt", smallCrc, false, small.size()) + small;
  uint64_t cdStart = offB + localB.size();
  std::string cd = Central("big.bin", bigCrc, bigSize, 0) + Central("b.txt", smallCrc, small.size(), offB);
  std::string end;
  uint64_t z64 = cdStart + cd.size();
  P32(end, 0x06064b50);
  // The record's length leaves out its signature and this field: 56 - 12 = 44.
  P64(end, 44);
  P16(end, 45);
  P16(end, 45);
  P32(end, 0);
  P32(end, 0);
  P64(end, 2);
  P64(end, 2);
  P64(end, cd.size());
  P64(end, cdStart);
  P32(end, 0x07064b50);
  P32(end, 0);
  // The locator needs the absolute position of the ZIP64 end record, which is where the central
  // directory ends.
  P64(end, z64);
  P32(end, 1);
  P32(end, 0x06054b50);
  P16(end, 0);
  P16(end, 0);
  // Two entries would fit here, but the saturated counts, size and offset send the reader to the
  // ZIP64 record for all of them.
  P16(end, 0xFFFF);
  P16(end, 0xFFFF);
  P32(end, 0xFFFFFFFFu);
  P32(end, 0xFFFFFFFFu);
  P16(end, 0);
  bool ok = PutAt(fd, 0, localA) && PutAt(fd, offB, localB) && PutAt(fd, cdStart, cd) && PutAt(fd, z64, end);
  ::close(fd);
  if (!ok) GTEST_SKIP() << "this file system cannot hold a sparse file beyond 4 GiB";

  zt::Recorder rec;
  // Starts at a value other than DZ_OK, so a List that never set it would fail the check.
  int code = -1;
  std::vector<MEMBERINFO> list = zt::List(tmp.Win32Of("sparse64.zip"), rec, &code);
  ASSERT_EQ(code, DZ_OK) << rec.All();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(DWORD(list[0].dwOriginalSize), 0xFFFFFFFFu);  // does not fit the 32-bit field
  EXPECT_EQ(ULONGLONG(list[0].ullOriginalSize), bigSize);  // the whole size beside it
  EXPECT_EQ(ULONGLONG(list[0].ullCompressedSize), bigSize);
  EXPECT_EQ(ULONGLONG(list[1].ullOriginalSize), small.size());
  EXPECT_EQ(DWORD(list[0].dwCrc32), bigCrc);
  EXPECT_STREQ(list[1].szFileName, "b.txt");

  zt::Extraction x;
  x.archive = tmp.Win32Of("sparse64.zip");
  x.destination = tmp.Win32Of("out");
  x.index = 1;  // the member past 4 GiB
  ASSERT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
  EXPECT_EQ(zt::ReadFileBytes(tmp.PathOf("out/b.txt")), small);
  // The same request is reused, so only the index and the test flag change; the archive and
  // destination stay.
  x.index = 0;  // the 4 GiB member, decompressed and checked but not written
  x.test = true;
  EXPECT_EQ(zt::Extract(x, rec), DZ_OK) << rec.All();
}

}  // namespace
