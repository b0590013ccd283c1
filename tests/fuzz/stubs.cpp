// What the engine's reading code reaches of the platform and the operating-system seam
// without the platform library: the fuzz target answers every message through its
// callback, so no message box is ever shown; local time as the seam gives it; random
// bytes (only writing asks for them) from the kernel.
#include <sys/random.h>
#include <windows.h>

#include <ctime>

#include "engine/osfs.h"

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return IDNO; }

namespace dz {
bool LocalTime(time_t t, struct tm *out) { return localtime_r(&t, out) != nullptr; }
bool RandomBytes(void *buffer, size_t length) {
  return ::getrandom(buffer, length, 0) == static_cast<ssize_t>(length);
}
}  // namespace dz
