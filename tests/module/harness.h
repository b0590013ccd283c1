// Helpers of the module tests: the module loaded as a shell loads it (LoadLibraryA, then
// its exported entry points), archives made by Info-ZIP zip, and folder objects
// initialised with an archive's item identifier list.
#pragma once

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include "bsplatform/comref.h"
#include "support/shell.h"

#include <string>
#include <utility>
#include <vector>

namespace bstest {

// {8B894EAF-CD70-4552-8824-4D2A8975252D}
inline const CLSID kModuleClsid = {0x8B894EAF, 0xCD70, 0x4552, {0x88, 0x24, 0x4D, 0x2A, 0x89, 0x75, 0x25, 0x2D}};

typedef HRESULT(STDAPICALLTYPE *PFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID *);
typedef HRESULT(STDAPICALLTYPE *PFNCANUNLOADNOW)(void);

// The folder that holds this test program's state folder and TEMP (POSIX path).
std::string PrivateRoot();
// The built module's Win32 path.
std::string ModulePath();
// A Win32 path for a POSIX one.
std::string Win32Path(const std::string &posix);

// The module, loaded for the life of the object.
class LoadedModule {
 public:
  LoadedModule();
  ~LoadedModule();
  bool ok() const { return module_ && getClassObject && canUnloadNow; }
  HMODULE handle() const { return module_; }
  PFNGETCLASSOBJECT getClassObject = nullptr;
  PFNCANUNLOADNOW canUnloadNow = nullptr;
  // A new extension object queried for riid through the class factory.
  HRESULT Create(REFIID riid, void **ppv);

 private:
  HMODULE module_ = nullptr;
};

using bsplatform::IdList;
using bsplatform::Ref;

// A fresh folder below PrivateRoot() (POSIX path).
std::string NewDirectory(const std::string &name);
// Writes a file (POSIX path), making its folders.
void WriteFile(const std::string &path, const std::string &content);

// An archive made with Info-ZIP zip from the given members (path inside, content) in the
// order given; a path ending in "/" becomes a directory entry, and no other directory entry
// is made. POSIX path of the archive.
std::string MakeZip(const std::string &name, const std::vector<std::pair<std::string, std::string>> &files);

// The module's folder object for an archive (POSIX path), initialised through
// IPersistFolder with the archive's absolute list, as the shell's binding does it.
HRESULT OpenFolder(LoadedModule &module, const std::string &archive, Ref<IShellFolder> &folder);

// The items of one level in enumeration order: the identifiers handed out.
std::vector<IdList> Enumerate(IShellFolder *folder, SHCONTF flags);
// The display name of an item (STRRET_CSTR expected).
std::string NameOf(IShellFolder *folder, LPCITEMIDLIST pidl, SHGDNF flags = SHGDN_INFOLDER);
// Names of the items of one level, in enumeration order.
std::vector<std::string> Names(IShellFolder *folder, SHCONTF flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS);
// The child folder of the item with this name.
HRESULT BindByName(IShellFolder *folder, const std::string &name, Ref<IShellFolder> &child);

}  // namespace bstest
