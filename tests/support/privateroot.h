// A private folder for one test program: its state folder (so the registry hive is the
// program's own) and its TEMP live there, and it is removed when the program ends.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include "support/scratch.h"

namespace bstest {

// Makes TEMP/bs-NAME-tests-XXXXXX (once per call).
inline std::string MakePrivateRoot(const char *name) { return MakeScratchFolder(std::string(name) + "-tests"); }

// Points BUNDLESCOPE_HOME and TMPDIR into the root.
inline void UsePrivateStateAndTemp(const std::string &root) {
  std::string home = root + "/home";
  std::string temp = root + "/temp";
  mkdir(home.c_str(), 0700);
  mkdir(temp.c_str(), 0700);
  setenv("BUNDLESCOPE_HOME", home.c_str(), 1);
  setenv("TMPDIR", temp.c_str(), 1);
}

inline void RemovePrivateRoot(const std::string &root) {
  std::string command = "rm -rf '" + root + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
}

}  // namespace bstest
