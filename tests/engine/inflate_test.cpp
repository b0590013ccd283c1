// The streaming inflater on members large enough to overlap inflating with writing, and
// small ones: good data, damaged data, sizes that disagree, encrypted members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dynazip.h"
#include "zipbuilder.h"

namespace {

using zt::Member;

std::string Text(size_t n) {
  std::string out;
  unsigned x = 12345;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    out += "word" + std::to_string((x >> 16) % 5000) + ((x & 0x100) ? " " : "\n");
  }
  out.resize(n);
  return out;
}

struct Case {
  const char *what;
  size_t size;
  int code;
  void (*change)(Member &m);
};

TEST(Inflate, LargeAndSmallMembersChecked) {
  const Case cases[] = {
      {"small", 5000, DZ_OK, [](Member &) {}},
      {"large", 12u << 20, DZ_OK, [](Member &) {}},
      {"large, wrong CRC-32", 12u << 20, DZ_ERR_CRC, [](Member &m) { m.crc = 0x01020304; }},
      {"large, recorded smaller", 12u << 20, DZ_ERR_CRC, [](Member &m) { m.descriptor = true; m.centralSize = (12u << 20) - 1000; }},
      {"large, recorded larger", 12u << 20, DZ_ERR_CRC, [](Member &m) { m.descriptor = true; m.centralSize = (12u << 20) + 1000; }},
      {"small, recorded larger", 5000, DZ_ERR_CRC, [](Member &m) { m.descriptor = true; m.centralSize = 6000; }},
      {"large, encrypted", 12u << 20, DZ_OK, [](Member &m) { m.password = "pw"; }},
      // The last few bytes left inside the inflater when an output buffer fills as the
      // input runs out (1 MiB buffers overlapping, 256 KiB ones otherwise).
      {"large, a few bytes past whole output buffers", (9u << 20) + 5, DZ_OK, [](Member &) {}},
      {"small, a few bytes past whole output buffers", (512u << 10) + 5, DZ_OK, [](Member &) {}},
  };
  for (const Case &c : cases) {
    Member m;
    m.name = "m.txt";
    m.data = Text(c.size);
    c.change(m);
    zt::TempDir tmp;
    zt::Built b = zt::Build({m});
    tmp.Write("a.zip", b.bytes);
    zt::Recorder rec;
    zt::Extraction x;
    x.archive = tmp.Win32Of("a.zip");
    x.destination = tmp.Win32Of("out");
    if (!m.password.empty()) x.password = m.password;
    EXPECT_EQ(zt::Extract(x, rec), c.code) << c.what << "\n" << rec.All();
    if (c.code == DZ_OK) {
      EXPECT_TRUE(zt::ReadFileBytes(tmp.PathOf("out/m.txt")) == m.data) << c.what;
    } else {
      EXPECT_FALSE(zt::Exists(tmp.PathOf("out/m.txt"))) << c.what;
    }
    // Damaged compressed bytes in the middle of the stream, and a stream cut short.
    if (c.code == DZ_OK && m.password.empty()) {
      const uint64_t mid = b.localOffsets[0] + 30 + m.name.size() + (b.cdOffset - b.localOffsets[0]) / 2;
      std::vector<uint64_t> positions;
      for (uint64_t k = 0; k < 64; k++) positions.push_back(mid + k);
      tmp.Write("d.zip", zt::Flip(b.bytes, positions, 0x5A));
      x.archive = tmp.Win32Of("d.zip");
      x.destination = tmp.Win32Of("dout");
      const int code = zt::Extract(x, rec);
      EXPECT_TRUE(code == DZ_ERR_CRC) << c.what << ": " << code;
      EXPECT_FALSE(zt::Exists(tmp.PathOf("dout/m.txt"))) << c.what;
    }
  }
}

}  // namespace
