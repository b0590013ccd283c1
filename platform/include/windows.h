/* The Win32 headers the system uses, in the order Win32 includes them. */
#pragma once

#include <stdarg.h>
#include "winnt.h"
#include "winerror.h"
#include "winbase.h"
#include "winreg.h"
#include "winuser.h"
