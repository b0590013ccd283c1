// The one platform call the engine's reading code reaches without a file: the fuzz target
// answers every message through its callback, so no message box is ever shown.
#include <windows.h>

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return IDNO; }
