// Fixtures of the writer tests (see helpers.h).
#include "helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/format.h"
#include "engine/updatedir.h"
#include "engine/writer_io.h"
#include "engine/zipcrypto.h"
#include "support/scratch.h"

namespace wt {

namespace {

// Gives the writer tests their source trees, their calls into the engine and their view of the
// result. A test fills the scratch folder with WriteFileBytes, usually from Text or Noise; Add and
// Delete then describe the job in a Call and pass it to Zip, which turns it into the request for
// dzip. ReadBack opens the finished archive afresh and checks member contents against the
// directory's sizes and CRC. The folder in m_dir is the state the fixture methods share, so SetUp
// has to run before them.
int CALLBACK QuietMessages(UINT, UINT, UINT, UINT, LPSTR, LPSTR, UINT) { return DZ_MSG_HANDLED; }

// The -15 asks zlib for a raw deflate stream, since zip members carry no zlib header or trailer.
// The output buffer has exactly the expected size: a longer stream never reaches Z_STREAM_END, and
// a shorter one fails the total_out comparison. The returned string has the expected length even
// on failure, so the caller must look at ok.
std::string Inflate(const std::string &in, size_t expect, bool *ok) {
  std::string out(expect, '\0');
  z_stream zs{};
  inflateInit2(&zs, -15);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  *ok = rc == Z_STREAM_END && zs.total_out == expect;
  inflateEnd(&zs);
  return out;
}

}  // namespace

// An archive that cannot be opened or parsed gives an empty map besides the test failure. If two
// members share a name, the later one replaces the earlier in the map.
std::map<std::string, Member> ReadBack(const std::string &archive, const char *password) {
  std::map<std::string, Member> out;
  dz::CReadFile f;
  if (!f.Open(archive)) {
    ADD_FAILURE() << "cannot open " << archive;
    return out;
  }
  dz::OldArchive a;
  const int rc = dz::ReadOldArchive(f, a);
  if (rc) {
    ADD_FAILURE() << "directory of " << archive << " unreadable: " << rc;
    return out;
  }
  for (const dz::OldMember &m : a.members) {
    Member r;
    r.method = m.entry.method;
    r.flags = m.entry.flags;
    r.crc = m.entry.crc;
    r.externalAttr = m.entry.externalAttr;
    r.madeBy = m.entry.madeBy;
    r.csize = m.entry.csize;
    r.hasUnixTime = m.hasUnixTime;
    r.unixTime = m.unixTime;
    r.raw.resize(m.spanLength);
    EXPECT_TRUE(f.ReadAt(m.spanStart, r.raw.data(), r.raw.size()));
    const auto *lh = reinterpret_cast<const uint8_t *>(r.raw.data());
    // The name and extra lengths must come from the local header, because its extra field may
    // differ in length from the central one. A 5-byte name and a 9-byte extra field put the data
    // 14 bytes after the fixed part.
    const size_t dataAt = dz::kLocalSize + dz::Get16(lh + 26) + dz::Get16(lh + 28);
    std::string data = r.raw.substr(dataAt, m.entry.csize);
    if (m.entry.flags & dz::kFlagEncrypted) {
      if (!password) {
        ADD_FAILURE() << m.entry.name << " is encrypted";
        continue;
      }
      dz::ZipCrypto zc(password);
      auto *h = reinterpret_cast<uint8_t *>(data.data());
      // The last byte of the decrypted 12-byte header verifies the password. With a data
      // descriptor the CRC is not known when that header is written, so the high byte of the DOS
      // time stands in; otherwise it is the CRC's top byte, 0x12 for 0x12345678.
      const uint8_t check = (m.entry.flags & dz::kFlagDescriptor) ? uint8_t(m.entry.dosTime >> 8)
                                                                  : uint8_t(m.entry.crc >> 24);
      EXPECT_TRUE(zc.DecryptHeader(h, check)) << m.entry.name;
      // The cipher's keys advance with each byte, so the data can only be decrypted after the
      // header, with the same object. The 12 header bytes count in csize but not in usize, hence
      // the erase before the size check.
      zc.Decrypt(h + 12, data.size() - 12);
      data.erase(0, 12);
    }
    if (m.entry.method == dz::kMethodDeflated) {
      bool ok;
      r.data = Inflate(data, m.entry.usize, &ok);
      EXPECT_TRUE(ok) << m.entry.name << " does not inflate";
    } else {
      EXPECT_EQ(m.entry.method, dz::kMethodStored);
      r.data = data;
    }
    EXPECT_EQ(r.data.size(), m.entry.usize) << m.entry.name;
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef *>(r.data.data()), static_cast<uInt>(r.data.size())),
              m.entry.crc)
        << m.entry.name;
    out[m.entry.name] = std::move(r);
  }
  return out;
}

std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string &path, const std::string &data) {
  // Creates each parent in turn: "/t/v1/a.txt" makes "/t", then "/t/v1". Starting at 1 skips the
  // root slash, and mkdir failing on an existing folder is ignored.
  for (size_t s = path.find('/', 1); s != std::string::npos; s = path.find('/', s + 1))
    ::mkdir(path.substr(0, s).c_str(), 0755);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void SetMtime(const std::string &path, int64_t t) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(t);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // A xorshift generator would stay at zero for ever; the constant has bits above the low 32, so
  // no seed can cancel it to zero.
  uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string Text(size_t n, uint32_t seed) {
  static const char *words[] = {"archive ", "member ", "folder ", "deflate ", "central ",
                                "directory ", "local ", "header ", "\n", "zip "};
  std::string s;
  uint32_t x = seed * 2654435761u + 1;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    // Uses the upper bits because the low bits of such a generator repeat after short periods. The
    // last word may overshoot n and is cut by the resize.
    s += words[(x >> 16) % 10];
  }
  s.resize(n);
  return s;
}

std::vector<std::string> ListDir(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (dirent *de = ::readdir(d))
      if (std::strcmp(de->d_name, ".") && std::strcmp(de->d_name, "..")) names.push_back(de->d_name);
    ::closedir(d);
  }
  return names;
}

void WriterTest::SetUp() {
  m_dir = bstest::MakeScratchFolder("writer");
}

void WriterTest::TearDown() {
  const std::string cmd = "rm -rf '" + m_dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
}

int WriterTest::Zip(const std::string &archive, const std::string &items, const Call &c) {
  ZIPREQUEST r;
  std::memset(&r, 0, sizeof r);
  r.structSize = DZ_ZIPREQUEST_SIZE;
  r.function = c.function;
  // The request takes writable char pointers, so the strings are copied into locals, which have to
  // live until dzip returns.
  std::string a = archive, i = items, pw = c.password ? c.password : "";
  r.lpszZIPFile = a.data();
  r.lpszItemList = i.data();
  r.compFactor = static_cast<DWORD>(c.level);
  r.dwOption7C = 1;
  r.lpMessageDisplay = QuietMessages;
  r.lpOverallProgress = c.overall;
  r.pOverallContext = c.context;
  r.lpPerFileProgress = c.perFile;
  r.pPerFileContext = c.context;
  r.dwDeleteExact = c.exact;
  if (c.function != DZIP_DELETE) {
    r.recurseFlag = c.recurse;
    r.wPathStorage = DZ_PATHS_RELATIVE;
  }
  if (c.password) {
    r.encryptFlag = 1;
    r.lpszEncryptCode = pw.data();
  }
  return dzip(&r);
}

int WriterTest::Add(const std::string &archive, const std::string &dir, DWORD fn, int level) {
  Call c;
  c.function = fn;
  c.level = level;
  // The folder part keeps its slashes and only the pattern is joined with a backslash: "/t/v1"
  // becomes "/t/v1\*.*".
  return Zip(archive, dir + "\\*.*", c);
}

int WriterTest::Delete(const std::string &archive, const std::string &filespec) {
  Call c;
  c.function = DZIP_DELETE;
  c.level = 5;
  return Zip(archive, filespec, c);
}

std::vector<std::string> WriterTest::Leftovers() const {
  std::vector<std::string> left;
  for (const std::string &n : ListDir(m_dir))
    if (n.find(".~dz") != std::string::npos) left.push_back(n);
  return left;
}

}  // namespace wt
