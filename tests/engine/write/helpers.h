// Fixtures of the writer tests: a scratch directory with source trees, dzip calls, and an
// independent read-back of what was written (central directory through the writer's own
// directory reader, member data inflated with zlib and decrypted here).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/dynazip.h"

namespace wt {

struct Member {
  std::string data;
  uint16_t method = 0, flags = 0;
  uint32_t crc = 0, externalAttr = 0;
  uint16_t madeBy = 0;
  uint64_t csize = 0;
  bool hasUnixTime = false;
  int64_t unixTime = 0;
  std::string raw;  // local header through the end of the data, as stored
};

// Every member by name; fails the test (ADD_FAILURE) on anything unreadable.
std::map<std::string, Member> ReadBack(const std::string &archive, const char *password = nullptr);

std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &data);
void SetMtime(const std::string &path, int64_t t);
// Deterministic pseudo-random bytes (incompressible) and compressible text.
std::string Noise(size_t n, uint32_t seed);
std::string Text(size_t n, uint32_t seed);
// Names of the files in dir (not recursive).
std::vector<std::string> ListDir(const std::string &dir);

struct Call {
  DWORD function = DZIP_ADD;
  int level = 6;
  const char *password = nullptr;
  DZPROGRESSPROC overall = nullptr, perFile = nullptr;
  void *context = nullptr;
  DWORD recurse = 1;
  DWORD exact = 0;  // dwDeleteExact
};

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string P(const std::string &rel) const { return m_dir + "/" + rel; }
  // dzip with "DIR\*.*" (add, update, freshen) or a member pattern (delete).
  int Zip(const std::string &archive, const std::string &items, const Call &c = Call());
  int Add(const std::string &archive, const std::string &dir, DWORD fn = DZIP_ADD, int level = 6);
  int Delete(const std::string &archive, const std::string &filespec);
  // Files in the scratch directory that look like the writer's temporary files.
  std::vector<std::string> Leftovers() const;
  std::string m_dir;
};

}  // namespace wt
