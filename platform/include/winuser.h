/* Win32 user-interface declarations (windows, messages, dialogs, menus, message boxes,
 * resources). */
#pragma once
#include "winnt.h"
#include "winerror.h"

BS_EXTERN_C_BEGIN
/* String table of a module (Win32 semantics: truncation to the buffer, 0 for a missing id
 * with the last error set). Implemented in platform/resource. */
DECLSPEC_EXPORT int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
BS_EXTERN_C_END
