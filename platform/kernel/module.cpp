// Modules: LoadLibraryA over dlopen with the module's DllMain (process attach and detach),
// reference counted like Win32; GetProcAddress limited to a module's own image;
// the platform library itself answering for the Win32 system DLLs.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"

namespace {

// One record stands for one loaded image. Its address is the HMODULE that callers hold, so a
// record must not move or be copied while it is listed; the list therefore keeps pointers.
struct Module {
  void *dl = nullptr;
  // Identifies the image: OwnSymbol and ModuleFromAddress compare it with the link map that
  // dladdr1 finds for an address.
  struct link_map *lm = nullptr;
  std::string path;  // POSIX
  // Counts LoadLibraryA calls, not dlopen references; a loaded module holds one dlopen reference
  // however high this goes.
  long refs = 0;
  bool permanent = false;  // the main program and the platform library
};

// Recursive because DllMain runs with the lock held and may itself call LoadLibraryA or
// GetProcAddress on the same thread, which would deadlock on a plain mutex.
std::recursive_mutex &LoaderLock() {
  static std::recursive_mutex m;
  return m;
}

struct link_map *LinkMapOf(void *dl) {
  struct link_map *lm = nullptr;
  if (dl) dlinfo(dl, RTLD_DI_LINKMAP, &lm);
  return lm;
}

// When realpath fails the text is kept as given, and null or empty input gives an empty string.
std::string RealPath(const char *p) {
  char buf[PATH_MAX];
  if (p && *p && realpath(p, buf)) return buf;
  return p ? p : "";
}

struct Loaded {
  Module main;
  Module platform;
  std::vector<Module *> modules;  // every record, the two permanent ones first
  Loaded() {
    main.dl = dlopen(nullptr, RTLD_NOW);
    main.lm = LinkMapOf(main.dl);
    main.path = RealPath("/proc/self/exe");
    main.permanent = true;
    Dl_info info;
    // The address of a function defined here leads to the file that carries it. RTLD_NOLOAD then
    // yields a handle to the image already mapped. If the lookup fails, dl stays null and
    // OwnSymbol finds nothing in this record.
    if (dladdr(reinterpret_cast<void *>(&GetProcAddress), &info) && info.dli_fname) {
      platform.path = RealPath(info.dli_fname);
      platform.dl = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
      platform.lm = LinkMapOf(platform.dl);
    }
    platform.permanent = true;
    modules.push_back(&main);
    modules.push_back(&platform);
  }
};

// Built once on first use and not destroyed at exit, so handles to the two permanent records stay
// valid while static destructors run.
Loaded &State() {
  static auto *s = new Loaded;
  return *s;
}

// Null stands for the main program. Another value is only compared with the listed pointers before
// use, so an unknown handle gives null without being dereferenced. Call it with LoaderLock held,
// since the list can change.
Module *FromHandle(HMODULE h) {
  Loaded &s = State();
  if (h == nullptr) return &s.main;
  auto *m = reinterpret_cast<Module *>(h);
  return std::find(s.modules.begin(), s.modules.end(), m) != s.modules.end() ? m : nullptr;
}

HMODULE ToHandle(Module *m) { return reinterpret_cast<HMODULE>(m); }

// Win32 system DLLs whose calls the platform library carries.
bool IsSystemName(std::string_view name) {
  static const char *const names[] = {"shell32", "kernel32", "user32", "advapi32", "ole32",
                                      "oleaut32", "comctl32", "shlwapi", "gdi32"};
  std::string base(bsplatform::kernel::BaseName(name));
  std::string folded = bsplatform::FoldCase(base);
  // "kernel32.dll" loses four characters and matches "kernel32". The length test keeps the compare
  // offset in range and leaves a bare ".dll" as it is.
  if (folded.size() > 4 && folded.compare(folded.size() - 4, 4, ".dll") == 0) folded.resize(folded.size() - 4);
  for (const char *n : names)
    if (folded == n) return true;
  return false;
}

// dlsym also searches the libraries that the module depends on. Without the owner check below, a
// module lacking a DllMain could be given the one of a dependency, and GetProcAddress would report
// functions the module does not define.
void *OwnSymbol(Module *m, const char *name) {
  if (m == nullptr || m->dl == nullptr) return nullptr;
  dlerror();
  void *sym = dlsym(m->dl, name);
  if (sym == nullptr) return nullptr;
  Dl_info info;
  struct link_map *lm = nullptr;
  if (!dladdr1(sym, &info, reinterpret_cast<void **>(&lm), RTLD_DL_LINKMAP) || lm != m->lm) return nullptr;
  return sym;
}

bool EndsWithNoCase(const std::string &s, const char *suffix) {
  size_t n = strlen(suffix);
  // The size test comes first because s.size() - n would wrap round for a string shorter than the
  // suffix.
  return s.size() >= n && bsplatform::EqualNoCase(std::string_view(s).substr(s.size() - n), suffix);
}

// The names to try for a module name: as given, then a ".dll" name as ".so", and a name
// without extension with ".so" (Win32 would add ".dll").
std::vector<std::string> Variants(const std::string &name) {
  std::vector<std::string> v{name};
  // Only the last component is checked for a dot: "/opt/a.b/plug" still gets "/opt/a.b/plug.so",
  // while "plug.bin" is tried only as given.
  std::string base(bsplatform::kernel::BaseName(name));
  if (EndsWithNoCase(name, ".dll"))
    v.push_back(name.substr(0, name.size() - 4) + ".so");
  else if (base.find('.') == std::string::npos)
    v.push_back(name + ".so");
  return v;
}

}  // namespace

namespace bsplatform {

HMODULE PlatformModule() { return ToHandle(&State().platform); }

void *DlHandleOfModule(HMODULE h) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Module *m = FromHandle(h);
  return m ? m->dl : nullptr;
}

// Answers only for recorded modules: an address inside some other shared library has a link map
// but no record, and gives null.
HMODULE ModuleFromAddress(const void *address) {
  Dl_info info;
  struct link_map *lm = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void **>(&lm), RTLD_DL_LINKMAP) || lm == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  for (Module *m : State().modules)
    if (m->lm == lm) return ToHandle(m);
  return nullptr;
}

// Same lookup as GetProcAddress, but a miss is told by null alone, without setting the last error
// here.
void *FindModuleSymbol(HMODULE h, const char *name) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  return OwnSymbol(FromHandle(h), name);
}

}  // namespace bsplatform

using namespace bsplatform;

WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (lpLibFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name(lpLibFileName);
  if (name.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Loaded &s = State();
  // System names are settled before the file search, with any folder ignored, so a file called
  // user32.dll is not opened here. The reference added is the one FreeLibrary takes back.
  if (IsSystemName(name)) {
    ++s.platform.refs;
    return ToHandle(&s.platform);
  }

  // Candidates: a name with a path is mapped and tried as it is; a bare name is looked
  // for in the program's folder, then along the library path. The current directory is
  // not searched, so that a file planted there cannot stand in for a module.
  std::vector<std::string> candidates;
  bool hasPath = name.find_first_of("\\/") != std::string::npos || (name.size() >= 2 && name[1] == ':');
  if (hasPath) {
    std::string posix;
    if (!Win32ToPosixPath(name, posix)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    candidates = Variants(posix);
  } else {
    // "/opt/app/main" gives "/opt/app/". For "plug.dll" the order is then /opt/app/plug.dll,
    // /opt/app/plug.so, plug.dll, plug.so. The last two contain no slash, which makes dlopen use
    // its library search.
    std::string exeDir = s.main.path.substr(0, s.main.path.rfind('/') + 1);
    for (const std::string &v : Variants(name)) candidates.push_back(exeDir + v);
    for (const std::string &v : Variants(name)) candidates.push_back(v);
  }

  void *dl = nullptr;
  bool badFormat = false;
  for (const std::string &c : candidates) {
    bool isPath = c.find('/') != std::string::npos;
    struct stat st;
    // Missing files are skipped before dlopen, so an error text for a path concerns a file that
    // exists. A bare name cannot be checked this way, as only dlopen knows where it looks.
    if (isPath && stat(c.c_str(), &st) != 0) continue;
    dl = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl) break;
    const char *why = dlerror();
    // The loader gives no error code, so its message is matched to tell a file of the wrong kind
    // from other failures. Once set, the flag survives later candidates that are simply absent.
    if (isPath && why && (strstr(why, "ELF") || strstr(why, "file too short") || strstr(why, "wrong")))
      badFormat = true;
  }
  if (dl == nullptr) {
    SetLastError(badFormat ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // dlopen returns the same handle for an image that is already open, so equal handles mean the
  // same module, even when it was asked for under another name.
  for (Module *m : s.modules) {
    if (m->dl == dl) {
      // Already loaded: one more reference, no second attach.
      dlclose(dl);
      ++m->refs;
      return ToHandle(m);
    }
  }
  auto *m = new Module;
  m->dl = dl;
  m->lm = LinkMapOf(dl);
  // The link map names the file that was really opened, which for a bare name may lie anywhere
  // along the library path.
  m->path = RealPath(m->lm && m->lm->l_name ? m->lm->l_name : candidates.front().c_str());
  m->refs = 1;
  // Listed before DllMain runs, because the module may use its own handle in there and FromHandle
  // accepts only listed records.
  s.modules.push_back(m);
  // A module with no DllMain of its own counts as started.
  if (auto entry = reinterpret_cast<PDLL_MAIN>(OwnSymbol(m, "DllMain"))) {
    if (!entry(ToHandle(m), DLL_PROCESS_ATTACH, nullptr)) {
      // A module that refuses to start is told to detach and unloaded again.
      entry(ToHandle(m), DLL_PROCESS_DETACH, nullptr);
      // The record is searched for again because DllMain may have loaded or freed other modules,
      // shifting its position.
      s.modules.erase(std::find(s.modules.begin(), s.modules.end(), m));
      dlclose(dl);
      delete m;
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  return ToHandle(m);
}

WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  // Null is refused here instead of being passed on, since FromHandle would take it for the main
  // program.
  Module *m = hLibModule ? FromHandle(hLibModule) : nullptr;
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (m->permanent) {
    // Surplus calls still succeed, but the count stops at zero and the image stays mapped.
    if (m->refs > 0) --m->refs;
    return TRUE;
  }
  // After two loads refs is 2: the first call leaves 1 and returns, the second reaches 0 and goes
  // on to detach.
  if (--m->refs > 0) return TRUE;
  // Detach must come before dlclose, which may unmap the code being called, and before the record
  // is removed, so that the module can still use its handle.
  if (auto entry = reinterpret_cast<PDLL_MAIN>(OwnSymbol(m, "DllMain"))) entry(ToHandle(m), DLL_PROCESS_DETACH, nullptr);
  Loaded &s = State();
  s.modules.erase(std::find(s.modules.begin(), s.modules.end(), m));
  dlclose(m->dl);
  delete m;
  return TRUE;
}

WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Module *m = FromHandle(hModule);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A small integer in place of a name is an ordinal; it must be caught before dlsym reads it as a
  // pointer to text.
  if (lpProcName == nullptr || IS_INTRESOURCE(lpProcName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);  // no ordinals here
    return nullptr;
  }
  void *sym = OwnSymbol(m, lpProcName);
  if (sym == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

WINBASEAPI DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  // The path is copied out under the lock, because another thread may free the record afterwards;
  // the rest works on the copy.
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> lock(LoaderLock());
    Module *m = FromHandle(hModule);
    if (m == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = PosixToWin32Path(m->path);
  }
  if (nSize == 0 || lpFilename == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // With a path of 10 characters and nSize 8, seven characters and the terminator are written and
  // 8 is returned. nSize is not zero here, so nSize - 1 cannot wrap.
  if (path.size() + 1 > nSize) {
    // Truncated to the buffer, terminated, and reported as the buffer's size.
    memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  memcpy(lpFilename, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return DWORD(path.size());
}

// Takes no reference, so the handle is good only as long as some LoadLibraryA reference keeps the
// module loaded.
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  Loaded &s = State();
  if (lpModuleName == nullptr) return ToHandle(&s.main);
  std::string name(lpModuleName);
  if (IsSystemName(name)) return ToHandle(&s.platform);
  // Folders in the request are ignored. All modules are checked for the given name before the next
  // variant, so "plug.dll" finds a module loaded from plug.so only if none is named plug.dll.
  for (const std::string &v : Variants(std::string(kernel::BaseName(name)))) {
    for (Module *m : s.modules)
      if (EqualNoCase(kernel::BaseName(m->path), v)) return ToHandle(m);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}
