// Running the built bundlescope program from the host tests, as a person or a script runs
// it: no input, its output and errors captured.
#pragma once

#include <string>

#include "support/shell.h"

namespace bstest {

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
