// In-process class objects: HKEY_CLASSES_ROOT\CLSID\{...}\InProcServer32 names the module,
// which is loaded once and asked through its DllGetClassObject; CoFreeUnusedLibraries lets
// go of modules whose DllCanUnloadNow agrees.
#include <objbase.h>

#include <mutex>
#include <string>
#include <vector>

#include "bsplatform/kernel.h"

namespace {

// Creates COM objects from servers registered as in-process modules. CoCreateInstance asks
// CoGetClassObject for a factory, which looks up the path, finds or loads the module and calls its
// exported entry point. The list g_servers, guarded by g_serversMutex, is shared by loading and by
// CoFreeUnusedLibraries, which takes entries out again.
const HRESULT kDllNotFound = _HRESULT_TYPEDEF_(0x800401F8L);  // CO_E_DLLNOTFOUND
const HRESULT kErrorInDll = _HRESULT_TYPEDEF_(0x800401F9L);   // CO_E_ERRORINDLL

typedef HRESULT(STDAPICALLTYPE *GetClassObjectFn)(REFCLSID, REFIID, LPVOID *);
typedef HRESULT(STDAPICALLTYPE *CanUnloadFn)(void);

// An entry stands for one LoadLibraryA reference, given back by FreeLibrary after the entry is
// removed.
struct LoadedServer {
  std::string path;
  HMODULE module;
};

std::mutex g_serversMutex;
std::vector<LoadedServer> g_servers;

bool ServerPathOf(REFCLSID clsid, std::string &path) {
  // 38 characters and the terminator; with a smaller count StringFromGUID2 writes nothing.
  OLECHAR wide[39];
  StringFromGUID2(clsid, wide, 39);
  std::string key = "CLSID\\" + bsplatform::Utf16ToUtf8(wide) + "\\InProcServer32";
  HKEY hkey;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS) return false;
  char value[MAX_PATH * 2];
  // One byte is held back for the terminator added below, since registry strings may be stored
  // without one.
  DWORD size = sizeof value - 1, type = 0;
  LONG rc = RegQueryValueExA(hkey, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
  RegCloseKey(hkey);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return false;
  value[size] = 0;
  path = value;
  return !path.empty();
}

HMODULE LoadServer(const std::string &path) {
  // Held across the load as well as the search, so two threads asking for the same path cannot
  // both add an entry.
  std::lock_guard<std::mutex> lock(g_serversMutex);
  for (const LoadedServer &s : g_servers)
    if (bsplatform::EqualNoCase(s.path, path)) return s.module;
  HMODULE module = LoadLibraryA(path.c_str());
  if (module) g_servers.push_back({path, module});
  return module;
}

}  // namespace

WINOLEAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID *ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  // The string work can throw, and a C++ exception must not cross the COM boundary.
  try {
    std::string path;
    if (!ServerPathOf(rclsid, path)) return REGDB_E_CLASSNOTREG;
    HMODULE module = LoadServer(path);
    if (!module) return kDllNotFound;
    auto entry = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, "DllGetClassObject")));
    if (!entry) return kErrorInDll;
    return entry(rclsid, riid, ppv);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

WINOLEAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID *ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory *factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void **>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  // The factory serves this one call, so its reference is dropped whether or not creation
  // succeeded.
  factory->Release();
  return hr;
}

WINOLEAPI_(void) CoFreeUnusedLibraries(void) {
  std::vector<HMODULE> unload;
  {
    std::lock_guard<std::mutex> lock(g_serversMutex);
    for (auto it = g_servers.begin(); it != g_servers.end();) {
      auto canUnload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void (*)(void)>(GetProcAddress(it->module, "DllCanUnloadNow")));
      // A module that does not export DllCanUnloadNow stays loaded.
      if (canUnload && canUnload() == S_OK) {
        unload.push_back(it->module);
        it = g_servers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Runs after the lock is released, because unloading can run the module's own shutdown code.
  for (HMODULE m : unload) FreeLibrary(m);
}
