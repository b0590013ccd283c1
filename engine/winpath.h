// Text and error conversions of the engine's Windows build (the *_win32.cpp files): the ANSI
// code page of the callers' paths, the engine's UTF-8, the wide API's UTF-16, and errno
// values for Win32 errors.
#pragma once

#include <windows.h>

#include <string>

namespace dz {

bool AnsiToWide(const std::string &ansi, std::wstring &wide);
std::wstring Utf8ToWide(const std::string &utf8);
std::string WideToUtf8(const std::wstring &wide);
int ErrnoFromWin32(DWORD error);

}  // namespace dz
