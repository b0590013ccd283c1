// Where the zipengine front end is for the tests that run it: built next to the test
// program (bin/), else below BS_BINARY_DIR (or ./build).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace bstest {

inline std::string ZipenginePath() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, size_t(n));
    dir.erase(dir.rfind('/'));
    if (::access((dir + "/zipengine").c_str(), X_OK) == 0) return dir + "/zipengine";
  }
  const char *bin = getenv("BS_BINARY_DIR");
  return std::string(bin ? bin : "build") + "/bin/zipengine";
}

}  // namespace bstest
