// A small module for the loader tests: reports its DllMain calls to the test program
// through the program's exported KernelTestRecord, and refuses to start when
// BS_TESTMOD_REFUSE is set.
#include <windows.h>

#include <stdlib.h>

#include <string>

namespace {
void Record(const std::string &event) {
  using RecordFn = void (*)(const char *);
  if (auto fn = reinterpret_cast<RecordFn>(reinterpret_cast<void *>(GetProcAddress(nullptr, "KernelTestRecord")))) fn(event.c_str());
}
}  // namespace

extern "C" {
DECLSPEC_EXPORT int TestModTable[3] = {7, 8, 9};
}

extern "C" DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE hinst, DWORD reason, LPVOID reserved) {
  (void)reserved;
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(hinst, path, sizeof path);
  std::string name = n ? path : "?";
  name = name.substr(name.find_last_of('\\') + 1);
  if (reason == DLL_PROCESS_ATTACH) {
    // Loading another module from process attach works, as the shell extension does.
    HMODULE shell = LoadLibraryA("SHELL32.DLL");
    Record("attach " + name + (shell ? " shell" : " noshell"));
    if (shell) FreeLibrary(shell);
    return getenv("BS_TESTMOD_REFUSE") == nullptr;
  }
  if (reason == DLL_PROCESS_DETACH) Record("detach " + name);
  return TRUE;
}
