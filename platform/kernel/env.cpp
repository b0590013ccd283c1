// Environment variables: names compare without case, as on Win32, when no variable has
// the exact name; %NAME% expansion.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "internal.h"

extern char **environ;

using namespace bsplatform;

namespace {
// The value of a variable, or nullptr.
const char *Lookup(const std::string &name) {
  if (name.empty() || name.find('=') != std::string::npos) return nullptr;
  if (const char *v = getenv(name.c_str())) return v;
  for (char **e = environ; e && *e; ++e) {
    const char *eq = strchr(*e, '=');
    if (eq && EqualNoCase(std::string_view(*e, size_t(eq - *e)), name)) return eq + 1;
  }
  return nullptr;
}
}  // namespace

WINBASEAPI DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  if (lpName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char *v = Lookup(lpName);
  if (v == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return kernel::CopyOut(v, lpBuffer, nSize);
}

WINBASEAPI BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (lpName == nullptr || *lpName == 0 || strchr(lpName, '=')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpValue == nullptr) {
    unsetenv(lpName);
    return TRUE;
  }
  if (setenv(lpName, lpValue, 1) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

WINBASEAPI DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
  if (lpSrc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out;
  std::string_view s(lpSrc);
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '%') {
      size_t end = s.find('%', i + 1);
      if (end != std::string_view::npos) {
        const char *v = Lookup(std::string(s.substr(i + 1, end - i - 1)));
        if (v) {
          out += v;
          i = end + 1;
          continue;
        }
        // Unknown names stay as written; the closing '%' may open the next name.
        out.append(s.substr(i, end - i));
        i = end;
        continue;
      }
    }
    out += s[i++];
  }
  // The size with the NUL, whether or not it fits.
  if (lpDst && out.size() + 1 <= nSize) memcpy(lpDst, out.c_str(), out.size() + 1);
  return DWORD(out.size() + 1);
}
