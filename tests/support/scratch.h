// Scratch folders for tests: each made fresh below the system's temporary directory
// ($TMPDIR, else /tmp), so that parallel runs and programs never share one.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace bstest {

// The system's temporary directory as the tests see it now (a test program that points
// TMPDIR into its private root gets scratch folders inside that root).
inline std::string SystemTempDirectory() {
  const char *temp = getenv("TMPDIR");
  return temp && *temp ? std::string(temp) : std::string("/tmp");
}

// Makes TEMP/bs-NAME-XXXXXX and returns its POSIX path; a test cannot go on without one, so
// failing to make it ends the program with a message.
inline std::string MakeScratchFolder(const std::string &name) {
  std::string templ = SystemTempDirectory() + "/bs-" + name + "-XXXXXX";
  if (!mkdtemp(templ.data())) {
    perror(("cannot make a scratch folder " + templ).c_str());
    abort();
  }
  return templ;
}

}  // namespace bstest
