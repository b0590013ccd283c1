// The loader: DllMain on first load and last free, reference counts, a refusing module,
// GetProcAddress limited to a module's own image, the platform answering for shell32.
#include "bsplatform/kernel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

// Loads, queries and frees a small test module and checks what the loader reports at each stage.
// Attach and detach events arrive as strings in this list, through the exported recorder below it.
// The list is shared by the whole program, so tests that compare events clear it first. Loads and
// frees must balance, because a later test expects the module to start unloaded.
std::vector<std::string> g_moduleEvents;
// Exported with C linkage so that its plain name can be looked up in the main program, as the last
// test does. The text is copied into the list, so the caller's string need not outlive the call.
extern "C" DECLSPEC_EXPORT void KernelTestRecord(const char *event) { g_moduleEvents.push_back(event); }

namespace {

std::string TestModule() { return bsplatform::PosixToWin32Path(BS_TESTMOD_PATH); }

TEST(Modules, AttachOnceDetachAtLastFree) {
  g_moduleEvents.clear();
  HMODULE a = LoadLibraryA(TestModule().c_str());
  ASSERT_NE(a, nullptr) << GetLastError();
  HMODULE b = LoadLibraryA(TestModule().c_str());
  // The second load returns the same handle and takes another reference, without a second attach
  // event.
  EXPECT_EQ(a, b);
  EXPECT_EQ(g_moduleEvents, std::vector<std::string>{"attach kerneltestmod.so shell"});
  EXPECT_EQ(GetModuleHandleA("KernelTestMod.so"), a);

  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(a, path, sizeof path);
  EXPECT_EQ(std::string(path, n), TestModule());
  // Four characters and the NUL fit. A cut path returns the buffer size, 5, and not the length
  // needed, so only the last error tells it from a path that fits.
  char small[5];
  EXPECT_EQ(GetModuleFileNameA(a, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), TestModule().substr(0, 4));

  auto *table = reinterpret_cast<int *>(GetProcAddress(a, "TestModTable"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[2], 9);
  EXPECT_EQ(bsplatform::FindModuleSymbol(a, "TestModTable"), table);
  EXPECT_EQ(bsplatform::ModuleFromAddress(table), a);
  // The module's dependencies do not answer for it.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(a, "GetLastError"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(a, MAKEINTRESOURCEA(1)), nullptr);

  // Two loads need two frees: the first leaves one reference and no new event, the second brings
  // the detach.
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(g_moduleEvents.size(), 1u);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(g_moduleEvents.back(), "detach kerneltestmod.so");
  SetLastError(0);
  // The handle is stale after the last free. It must be refused with an error, not counted down
  // further.
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetModuleHandleA("kerneltestmod.so"), nullptr);
}

TEST(Modules, RefusingModuleFailsToLoad) {
  g_moduleEvents.clear();
  setenv("BS_TESTMOD_REFUSE", "1", 1);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(TestModule().c_str()), nullptr);
  // Removed before the checks, so that later loads in this process are not refused as well.
  unsetenv("BS_TESTMOD_REFUSE");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
  // A refused attach is still followed by a detach, and the module's name must not stay registered
  // afterwards.
  EXPECT_EQ(g_moduleEvents, (std::vector<std::string>{"attach kerneltestmod.so shell", "detach kerneltestmod.so"}));
  EXPECT_EQ(GetModuleHandleA("kerneltestmod.so"), nullptr);
}

TEST(Modules, DllNameRetriedAsSo) {
  std::string dll = TestModule();
  // Swaps the three characters of ".so" for ".DLL", giving a name for which the loader has to fall
  // back to the real file.
  dll.replace(dll.size() - 3, 3, ".DLL");
  HMODULE m = LoadLibraryA(dll.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(Modules, MissingAndInvalidModules) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("C:\\no\\such\\module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA("nosuchmodule-bs.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  // A text file is not a module.
  std::string cmake = std::string(getenv("BS_SOURCE_DIR") ? getenv("BS_SOURCE_DIR") : "/work/main") + "/CMakeLists.txt";
  EXPECT_EQ(LoadLibraryA(bsplatform::PosixToWin32Path(cmake).c_str()), nullptr);
  // The file exists, so the error must differ from the one for a missing module.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT));
}

TEST(Modules, SystemNamesAndTheMainProgram) {
  HMODULE shell = LoadLibraryA("shell32.dll");
  ASSERT_NE(shell, nullptr);
  // System library names in any letter case share one handle, that of the platform library.
  EXPECT_EQ(shell, bsplatform::PlatformModule());
  EXPECT_EQ(GetModuleHandleA("Kernel32.DLL"), shell);
  EXPECT_NE(GetProcAddress(shell, "LoadLibraryA"), nullptr);
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(shell, path, sizeof path), 0u);
  EXPECT_NE(std::string(path).find("libbsplatform.so"), std::string::npos);
  EXPECT_TRUE(FreeLibrary(shell));

  // A null name stands for the running program, and the address of a function defined here must
  // lead to the same handle.
  EXPECT_EQ(GetModuleHandleA(nullptr), bsplatform::ModuleFromAddress(reinterpret_cast<void *>(&KernelTestRecord)));
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(nullptr, "KernelTestRecord")), reinterpret_cast<void *>(&KernelTestRecord));
  EXPECT_EQ(GetProcAddress(nullptr, "LoadLibraryA"), nullptr);  // the platform's, not the program's
  ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  EXPECT_EQ(std::string(path).substr(0, 3), "C:\\");
}

}  // namespace
