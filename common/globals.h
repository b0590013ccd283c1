// Module-wide state, read by every folder of the system and set by the module entry
// (module/dllmain.cpp): the instance handle, the shell library and its services, the
// clipboard formats, the "Yes" and "No" texts, the task allocator, the settings key and
// the count of live objects that decides whether the module may be unloaded. Everything
// but the object count is set while the module is being loaded and fixed afterwards.
#pragma once

#include <windows.h>
#include <shlobj.h>

// The one class the module serves: {8B894EAF-CD70-4552-8824-4D2A8975252D}.
extern "C" const CLSID CLSID_BundleScope;

extern HINSTANCE g_hInstance;
extern LONG g_cObjects;
extern HMODULE g_hShellLibrary;
extern CLIPFORMAT g_cfIDList;
extern CLIPFORMAT g_cfFileGroupDescriptor;
extern CLIPFORMAT g_cfFileContents;
extern CHAR g_szYes[12];
extern CHAR g_szNo[12];
extern IMalloc *g_pMalloc;
extern HKEY g_hkeySettings;

// The settings key below HKEY_CURRENT_USER.
#define BUNDLESCOPE_SETTINGS_KEY "Software\\Fernbrook\\BundleScope"

// The four services of the shell library that the folder and its view call. Each is null
// when the shell library does not offer it; the callers then fail the operation.
typedef UINT(WINAPI *PFNMERGEMENUS)(HMENU hmDst, HMENU hmSrc, UINT uInsert, UINT uIDAdjust,
                                     UINT uIDAdjustMax, ULONG uFlags);
typedef IStream *(WINAPI *PFNOPENREGSTREAM)(HKEY hkey, LPCSTR pszSubkey, LPCSTR pszValue,
                                            DWORD grfMode);
typedef HRESULT(WINAPI *PFNVIEWCREATED)(DWORD dwValue);
typedef HRESULT(WINAPI *PFNCREATEVIEW)(CSFV *pcsfv, IShellView **ppsv);

struct ShellServices {
  PFNMERGEMENUS pfnMergeMenus;
  PFNOPENREGSTREAM pfnOpenRegStream;
  PFNVIEWCREATED pfnViewCreated;
  PFNCREATEVIEW pfnCreateView;
};
extern ShellServices g_shell;

// The live-object count: raised by the class factory, the extension object and the drop
// target when they are made, lowered when they are destroyed. Atomic, since the view may
// enumerate on a thread of its own.
inline void ModuleObjectCreated() { InterlockedIncrement(&g_cObjects); }
inline void ModuleObjectDestroyed() { InterlockedDecrement(&g_cObjects); }
