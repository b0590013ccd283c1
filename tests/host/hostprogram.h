// What the host tests share: a scratch folder per test file, and running the built
// bundlescope program as a person or a script runs it (no input, output and errors captured).
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "support/scratch.h"
#include "support/shell.h"

namespace bstest {

// The scratch folder of one test file: made on first use (below the system's temporary
// directory as it is then) and removed, with all it holds, when the program's tests end.
class ScratchRoot : public ::testing::Environment {
 public:
  explicit ScratchRoot(std::string name) : name_(std::move(name)) {}
  const std::string &Path() {
    if (path_.empty()) path_ = MakeScratchFolder(name_);
    return path_;
  }
  void TearDown() override {
    if (!path_.empty() && RunShell("rm -rf " + ShellQuote(path_)) != 0)
      fprintf(stderr, "could not remove %s\n", path_.c_str());
  }

 private:
  std::string name_, path_;
};

// A ScratchRoot registered with the test program (which owns it from then on).
inline ScratchRoot *AddScratchRoot(const std::string &name) {
  auto *root = new ScratchRoot(name);
  ::testing::AddGlobalTestEnvironment(root);
  return root;
}

// Where the build put the program (the test's build defines BS_TEST_BINARY_DIR).
inline std::string HostPath() { return std::string(BS_TEST_BINARY_DIR) + "/bin/bundlescope"; }

struct HostResult {
  int status = -1;
  std::string out, err;
};

// Runs `PREFIX bundlescope ARGS` through sh with standard input from /dev/null; PREFIX is
// what comes first (a cd, environment settings), ARGS are already sh words. Its output and
// errors go through files in SCRATCH, a folder of the test's own.
inline HostResult RunHost(const std::string &prefix, const std::string &args, const std::string &scratch) {
  HostResult r;
  std::string outFile = scratch + "/out.txt", errFile = scratch + "/err.txt";
  r.status = RunShell(prefix + ShellQuote(HostPath()) + " " + args + " </dev/null >" + ShellQuote(outFile) + " 2>" +
                      ShellQuote(errFile));
  r.out = ReadWholeFile(outFile);
  r.err = ReadWholeFile(errFile);
  return r;
}

}  // namespace bstest
