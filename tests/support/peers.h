// Peer tools of the interoperability tests (zip, unzip, 7zz, bsdtar, python3). A missing
// peer skips the test on a developer's machine; under the test command, which installs
// every peer and sets BS_REQUIRE_PEERS=1, it fails the test, since a skip there would hide a
// broken installation.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace bstest {

// Whether an executable of that name is on PATH (or, for a path, is that executable).
inline bool ProgramExists(const std::string &tool) {
  if (tool.find('/') != std::string::npos) return access(tool.c_str(), X_OK) == 0;
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

inline bool PeersRequired() {
  const char *required = getenv("BS_REQUIRE_PEERS");
  return required && strcmp(required, "1") == 0;
}

// True when the tool is missing; then, if peers are required, the test has already failed.
// Use as: if (bstest::PeerMissing("zip")) GTEST_SKIP() << "zip is not installed";
inline bool PeerMissing(const std::string &tool) {
  if (ProgramExists(tool)) return false;
  if (PeersRequired()) ADD_FAILURE() << tool << " is required (BS_REQUIRE_PEERS=1) but not found";
  return true;
}

}  // namespace bstest
