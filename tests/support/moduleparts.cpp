// Process set-up of the test programs that link the module's parts: a private state
// folder and TEMP, and the module's own load code run with this program as the module
// (its resources are the program's).
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/scratch.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);

namespace bstest {

std::string PartsRoot() {
  static std::string root = bstest::MakeScratchFolder("module-parts");
  return root;
}

namespace {

class PartsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string home = PartsRoot() + "/home";
    std::string temp = PartsRoot() + "/temp";
    mkdir(home.c_str(), 0700);
    mkdir(temp.c_str(), 0700);
    setenv("BUNDLESCOPE_HOME", home.c_str(), 1);
    setenv("TMPDIR", temp.c_str(), 1);
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
  }
  void TearDown() override {
    EXPECT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
    std::string command = "rm -rf '" + PartsRoot() + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", PartsRoot().c_str());
  }
};

[[maybe_unused]] const auto *g_environment = ::testing::AddGlobalTestEnvironment(new PartsEnvironment);

}  // namespace
}  // namespace bstest
