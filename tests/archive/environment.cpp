// The archive tests' process set-up: a private state folder (so the registry hive of the
// tests is their own) and a private TEMP, and the engine lock that the module would create.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "archive/dzadapter.h"
#include "tests/archive/support.h"

namespace bstest {

std::string PrivateRoot() {
  static std::string root = [] {
    char templ[] = "/tmp/bs-archive-tests-XXXXXX";
    const char *made = mkdtemp(templ);
    return std::string(made ? made : "/tmp");
  }();
  return root;
}

namespace {

class ArchiveEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string home = PrivateRoot() + "/home";
    std::string temp = PrivateRoot() + "/temp";
    mkdir(home.c_str(), 0700);
    mkdir(temp.c_str(), 0700);
    setenv("BUNDLESCOPE_HOME", home.c_str(), 1);
    setenv("TMPDIR", temp.c_str(), 1);
    CreateEngineLock();
  }
  void TearDown() override {
    DeleteEngineLock();
    std::string command = "rm -rf '" + PrivateRoot() + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", PrivateRoot().c_str());
  }
};

[[maybe_unused]] const auto *g_environment = ::testing::AddGlobalTestEnvironment(new ArchiveEnvironment);

}  // namespace
}  // namespace bstest
