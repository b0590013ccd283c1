// The platform and operating-system calls the engine's reading code reaches without a
// file: the fuzz target answers every message through its callback, so no message box is
// ever shown; local time and random bytes (encryption headers) without the platform library;
// no large pages (a hint the reader gives for big directories).
#include <windows.h>

#include <cstring>
#include <ctime>

#include "engine/osfs.h"

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return IDNO; }

namespace dz {

bool LocalTime(time_t t, struct tm *out) { return localtime_r(&t, out) != nullptr; }

void PreferLargePages(void *, size_t) {}

// Fixed bytes: a fuzz run must repeat exactly.
bool RandomBytes(void *buffer, size_t length) {
  std::memset(buffer, 0x5A, length);
  return true;
}

}  // namespace dz
