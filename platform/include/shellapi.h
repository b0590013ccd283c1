/* Win32 declarations of this area; filled in by its platform folder. */
#pragma once
#include "windows.h"
