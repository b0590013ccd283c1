// The module's entry points: process attach and detach, DllGetClassObject and
// DllCanUnloadNow, and the module-wide state they set up.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <new>

#include "archive/dzadapter.h"
#include "archive/settings.h"
#include "archive/tempdir.h"
#include "commands/messagebox.h"
#include "common/comptr.h"
#include "common/globals.h"
#include "common/shellalloc.h"
#include "module/classfactory.h"
#include "resources/resource.h"
#include "transfer/droptarget.h"


// The services are looked up by name in the shell library; one that is missing stays
// null and only the operation that needs it fails.
static void FindShellServices(HMODULE hShell) {
  g_shell.pfnMergeMenus = reinterpret_cast<PFNMERGEMENUS>(
      reinterpret_cast<void *>(GetProcAddress(hShell, "Shell_MergeMenus")));
  g_shell.pfnOpenRegStream = reinterpret_cast<PFNOPENREGSTREAM>(
      reinterpret_cast<void *>(GetProcAddress(hShell, "SHOpenRegStreamA")));
  g_shell.pfnViewCreated = reinterpret_cast<PFNVIEWCREATED>(
      reinterpret_cast<void *>(GetProcAddress(hShell, "SHFolderViewCreated")));
  g_shell.pfnCreateView = reinterpret_cast<PFNCREATEVIEW>(
      reinterpret_cast<void *>(GetProcAddress(hShell, "SHCreateShellFolderViewEx")));
}

static BOOL ProcessAttach(HINSTANCE hInstance) {
  g_hInstance = hInstance;

  g_hShellLibrary = LoadLibraryA("shell32.dll");
  if (!g_hShellLibrary) return FALSE;
  FindShellServices(g_hShellLibrary);

  CreateEngineLock();
  SetTempDirHooks(g_hInstance, WarnTempRemovalFailed);

  g_cfIDList = static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_SHELLIDLIST));
  g_cfFileGroupDescriptor = static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORA));
  g_cfFileContents = static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILECONTENTS));
  if (!g_cfIDList || !g_cfFileGroupDescriptor || !g_cfFileContents) return FALSE;

  LoadStringA(g_hInstance, IDS_YES, g_szYes, sizeof(g_szYes));
  LoadStringA(g_hInstance, IDS_NO, g_szNo, sizeof(g_szNo));

  if (FAILED(SHGetMalloc(&g_pMalloc)) || !g_pMalloc) {
    g_pMalloc = nullptr;
    return FALSE;
  }
  UseShellAllocator(g_pMalloc);

  if (FAILED(OpenSettingsKey(&g_hkeySettings))) {
    g_hkeySettings = nullptr;
    return FALSE;
  }
  LoadGlobalOptions(g_hkeySettings, &GlobalOptions);
  return TRUE;
}

static BOOL ProcessDetach() {
  // The drop menu's stub window class names a procedure of this module.
  UnregisterStubWindowClass();
  DeleteEngineLock();
  if (g_hkeySettings) {
    CloseSettingsKey(g_hkeySettings);
    g_hkeySettings = nullptr;
  }
  if (g_pMalloc) {
    UseShellAllocator(nullptr);
    g_pMalloc->Release();
    g_pMalloc = nullptr;
  }
  // The shell library stays loaded for the life of the process.
  return TRUE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
  (void)lpReserved;
  switch (dwReason) {
    case DLL_PROCESS_ATTACH:
      return ProcessAttach(hInstance);
    case DLL_PROCESS_DETACH:
      return ProcessDetach();
    default:
      return TRUE;
  }
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_BundleScope)) return CLASS_E_CLASSNOTAVAILABLE;
  CComPtr<CShellExtClassFactory> pFactory(new (std::nothrow) CShellExtClassFactory());
  if (!pFactory) return E_OUTOFMEMORY;
  HRESULT hr = pFactory->QueryInterface(riid, ppv);
  return SUCCEEDED(hr) ? S_OK : CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow(void) { return g_cObjects == 0 ? S_OK : S_FALSE; }
