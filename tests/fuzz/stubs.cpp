// The platform and operating-system calls the engine's reading code reaches without a
// file: the fuzz target answers every message through its callback, so no message box is
// ever shown; local time and random bytes (encryption headers) without the platform library;
// no large pages (a hint the reader gives for big directories), no limit on open files.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <ctime>

#include "engine/osfs.h"

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return IDNO; }

namespace dz {

bool LocalTime(time_t t, struct tm *out) { return localtime_r(&t, out) != nullptr; }

void PreferLargePages(void *, size_t) {}

// No limit: the workers are as many as the run asks for.
size_t FreeFileDescriptors() { return SIZE_MAX; }

// Fixed bytes: a fuzz run must repeat exactly.
bool RandomBytes(void *buffer, size_t length) {
  std::memset(buffer, 0x5A, length);
  return true;
}

}  // namespace dz
