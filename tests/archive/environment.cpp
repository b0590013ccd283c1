// The archive tests' process set-up: a private state folder (so the registry hive of the
// tests is their own) and a private TEMP, and the engine lock that the module would create.
#include <gtest/gtest.h>

#include <string>

#include "archive/dzadapter.h"
#include "support/privateroot.h"
#include "tests/archive/support.h"

namespace bstest {

std::string PrivateRoot() {
  static std::string root = MakePrivateRoot("archive");
  return root;
}

namespace {

class ArchiveEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    UsePrivateStateAndTemp(PrivateRoot());
    CreateEngineLock();
  }
  void TearDown() override {
    DeleteEngineLock();
    RemovePrivateRoot(PrivateRoot());
  }
};

[[maybe_unused]] const auto *g_environment = ::testing::AddGlobalTestEnvironment(new ArchiveEnvironment);

}  // namespace
}  // namespace bstest
