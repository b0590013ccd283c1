// The module tests' process set-up and helpers.
#include "tests/module/harness.h"

#include <ole2.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "bsplatform/convert.h"
#include "support/privateroot.h"

namespace bstest {

// The folder is made on the first call and the same path is returned from then on, so callers need
// no set-up step and can't end up with different roots.
std::string PrivateRoot() {
  static std::string root = MakePrivateRoot("module");
  return root;
}

namespace {

class ModuleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The private folders are put in place before OLE starts and before a test loads the module.
    // The tear-down goes the other way round and removes the folder last.
    UsePrivateStateAndTemp(PrivateRoot());
    OleInitialize(nullptr);
  }
  void TearDown() override {
    OleUninitialize();
    RemovePrivateRoot(PrivateRoot());
  }
};

// The initialiser registers the environment before main runs. GoogleTest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] const auto *g_environment = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

}  // namespace

std::string Win32Path(const std::string &posix) { return bsplatform::PosixToWin32Path(posix); }

std::string ModulePath() { return Win32Path(std::string(BS_TEST_BINARY_DIR) + "/lib/bundlescope.so"); }

// If loading fails, the handle and both function pointers stay null and ok() reports false.
// Callers must ask ok() before using either pointer.
LoadedModule::LoadedModule() {
  module_ = LoadLibraryA(ModulePath().c_str());
  if (!module_) return;
  // The step through void pointer keeps compilers from warning about a cast between unrelated
  // function types.
  getClassObject = reinterpret_cast<PFNGETCLASSOBJECT>(reinterpret_cast<void *>(GetProcAddress(module_, "DllGetClassObject")));
  canUnloadNow = reinterpret_cast<PFNCANUNLOADNOW>(reinterpret_cast<void *>(GetProcAddress(module_, "DllCanUnloadNow")));
}

LoadedModule::~LoadedModule() {
  if (module_) FreeLibrary(module_);
}

// Needs ok() to be true. The factory is released on return, so after a success only the new object
// is left alive. If the factory can't be had, the caller gets a null pointer.
HRESULT LoadedModule::Create(REFIID riid, void **ppv) {
  *ppv = nullptr;
  Ref<IClassFactory> factory;
  HRESULT hr = getClassObject(kModuleClsid, IID_IClassFactory, factory.outVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, riid, ppv);
}

std::string NewDirectory(const std::string &name) {
  static int counter = 0;
  // One counter serves all names, so asking twice for "options" may give "options-1" and
  // "options-2", never the same folder.
  std::string dir = PrivateRoot() + "/" + name + "-" + std::to_string(++counter);
  RunShell("mkdir -p " + ShellQuote(dir));
  return dir;
}

// For "a/b/c" the folder "a/b" is made first; a path without a slash is written to the current
// folder.
void WriteFile(const std::string &path, const std::string &content) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) RunShell("mkdir -p " + ShellQuote(path.substr(0, slash)));
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Builds the members below "src" and runs zip from there, so that the stored paths are relative.
// At least one member is needed, because "src" only comes into being with the first one.
std::string MakeZip(const std::string &name, const std::vector<std::pair<std::string, std::string>> &files) {
  std::string dir = NewDirectory("zip-" + name);
  std::string src = dir + "/src";
  std::string list;
  for (const auto &[path, content] : files) {
    if (!path.empty() && path.back() == '/') {
      RunShell("mkdir -p " + ShellQuote(src + "/" + path));
    } else {
      WriteFile(src + "/" + path, content);
    }
    // Names are passed one by one and without a recursive option, so zip keeps the order given and
    // adds no entries for parent folders. The trailing slash is kept and makes a directory entry.
    list += " " + ShellQuote(path);
  }
  std::string archive = dir + "/" + name;
  std::string command = "cd " + ShellQuote(src) + " && zip -q -X " + ShellQuote(archive) + list;
  EXPECT_EQ(RunShell(command), 0) << command;
  return archive;
}

// If a step after the creation fails, the folder reference still holds an object that has not been
// initialised, so callers must look at the result first.
HRESULT OpenFolder(LoadedModule &module, const std::string &archive, Ref<IShellFolder> &folder) {
  HRESULT hr = module.Create(IID_IShellFolder, folder.outVoid());
  if (FAILED(hr)) return hr;
  IdList pidl(ILCreateFromPathA(Win32Path(archive).c_str()));
  if (!pidl.get()) return E_FAIL;
  Ref<IPersistFolder> persist;
  hr = folder->QueryInterface(IID_IPersistFolder, persist.outVoid());
  if (FAILED(hr)) return hr;
  return persist->Initialize(pidl.get());
}

std::vector<IdList> Enumerate(IShellFolder *folder, SHCONTF flags) {
  std::vector<IdList> items;
  Ref<IEnumIDList> enumerator;
  HRESULT hr = folder->EnumObjects(nullptr, flags, enumerator.out());
  EXPECT_EQ(hr, S_OK);
  if (FAILED(hr) || !enumerator) return items;
  for (;;) {
    LPITEMIDLIST pidl = nullptr;
    ULONG fetched = 0;
    // Asks for one item at a time; the end of the list and an error both stop the loop.
    if (enumerator->Next(1, &pidl, &fetched) != S_OK || fetched != 1) break;
    items.emplace_back(pidl);
  }
  return items;
}

std::string NameOf(IShellFolder *folder, LPCITEMIDLIST pidl, SHGDNF flags) {
  STRRET str;
  // After the clearing, a failed call yields an empty name instead of stack contents.
  memset(&str, 0, sizeof(str));
  HRESULT hr = folder->GetDisplayNameOf(pidl, flags, &str);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(str.uType, static_cast<UINT>(STRRET_CSTR));
  return str.cStr;
}

std::vector<std::string> Names(IShellFolder *folder, SHCONTF flags) {
  std::vector<std::string> names;
  for (const IdList &item : Enumerate(folder, flags)) names.push_back(NameOf(folder, item.get()));
  return names;
}

// Compares the in-folder names exactly and binds the first match. E_FAIL also stands for a name
// that belongs to a file, since only folders are enumerated.
HRESULT BindByName(IShellFolder *folder, const std::string &name, Ref<IShellFolder> &child) {
  for (const IdList &item : Enumerate(folder, SHCONTF_FOLDERS)) {
    if (NameOf(folder, item.get()) == name)
      return folder->BindToObject(item.get(), nullptr, IID_IShellFolder, child.outVoid());
  }
  return E_FAIL;
}

}  // namespace bstest
