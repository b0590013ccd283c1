// The module-wide state: defined here, below every folder that reads it, and set by the
// module's process attach (module/dllmain.cpp).
#include "common/globals.h"

// {8B894EAF-CD70-4552-8824-4D2A8975252D}
extern "C" const CLSID CLSID_BundleScope = {
    0x8B894EAF, 0xCD70, 0x4552, {0x88, 0x24, 0x4D, 0x2A, 0x89, 0x75, 0x25, 0x2D}};

HINSTANCE g_hInstance = nullptr;
LONG g_cObjects = 0;
HMODULE g_hShellLibrary = nullptr;
CLIPFORMAT g_cfIDList = 0;
CLIPFORMAT g_cfFileGroupDescriptor = 0;
CLIPFORMAT g_cfFileContents = 0;
CHAR g_szYes[12] = "";
CHAR g_szNo[12] = "";
IMalloc *g_pMalloc = nullptr;
HKEY g_hkeySettings = nullptr;
ShellServices g_shell = {};
