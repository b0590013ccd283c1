// Internals shared by the shell area: the file-system item identifier format, COM object
// boilerplate, STRRET reading, handler binding and change-notification listeners.
#pragma once
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <shlobj.h>

#include "bsplatform/combase.h"
#include "bsplatform/comref.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace bsshell {

// ---- COM boilerplate ----
// Reference counting for the shell area's objects; QueryInterface stays with each class.
using bsplatform::ComObject;

// COM references and identifier lists released at the end of their scope.
template <class T>
using ComPtr = bsplatform::Ref<T>;
using IdList = bsplatform::IdList;

// ---- File-system item identifiers ----
// One identifier of the platform's own namespace (byte-packed, little-endian):
//   cb        2  size including cb
//   magic     2  'B' 'F'
//   kind      1  FsKind
//   reserved  1  0
//   attrs     4  FILE_ATTRIBUTE_* at the time the identifier was made
//   size      8  file size in bytes
//   mtime     8  last write time (FILETIME)
//   name      n  UTF-8 name with its NUL ("C:" for the drive)
enum class FsKind : BYTE { Drive = 1, Folder = 2, File = 3 };

struct FsItem {
  FsKind kind = FsKind::File;
  DWORD attributes = 0;
  ULONGLONG size = 0;
  FILETIME mtime{};
  std::string name;
};

// Whether the first identifier of the list is one of ours; fills `item` when it is.
bool ReadFsItem(LPCITEMIDLIST pidl, FsItem *item);
// A one-identifier list for the item (task allocator), or none when out of memory.
LPITEMIDLIST MakeFsItem(const FsItem &item);
// The item of a find record.
FsItem FsItemFromFind(const WIN32_FIND_DATAA &find);
// The Win32 path of an absolute list while its identifiers are ours: "C:\" for the drive,
// then the names. `rest` receives the first identifier that is not ours (or the end).
// False when the list holds none of ours at all (the desktop itself).
bool FsPathOfList(LPCITEMIDLIST pidl, std::string &path, LPCITEMIDLIST *rest);

// ---- Folders ----
// The folder object for an absolute list made of our identifiers only (empty: desktop).
HRESULT CreateFsFolder(LPCITEMIDLIST absolute, REFIID riid, void **ppv);
// The namespace handler registered for a file (by its extension), created and initialised
// with the file's absolute list, or an error: E_NOINTERFACE when the type has none.
HRESULT BindToHandler(const std::string &win32Path, LPCITEMIDLIST absolute, REFIID riid, void **ppv);
// The CLSID of the namespace handler for a file name, read from HKEY_CLASSES_ROOT.
bool HandlerClassOf(const std::string &fileName, CLSID *clsid);

// ---- Data transfer and menus of file-system items ----
// The data object of items of a folder (their Win32 paths and relative lists).
HRESULT CreateFsDataObject(LPCITEMIDLIST folder, const std::vector<std::string> &paths, UINT cidl,
                           LPCITEMIDLIST *apidl, REFIID riid, void **ppv);
// The drop target of a file-system folder (its Win32 path and absolute list); `owner`
// owns its questions and progress.
HRESULT CreateFsDropTarget(HWND owner, const std::string &path, LPCITEMIDLIST absolute, REFIID riid, void **ppv);
// The context menu of items of a folder.
HRESULT CreateFsContextMenu(HWND owner, IShellFolder *folder, LPCITEMIDLIST absolute,
                            const std::vector<std::string> &paths, UINT cidl, LPCITEMIDLIST *apidl, REFIID riid,
                            void **ppv);

// The type name SHGetFileInfoA(SHGFI_TYPENAME) gives for a name and attributes.
std::string TypeNameOf(const std::string &name, DWORD attributes);

// ---- Text ----
// The text of a STRRET (freeing a STRRET_WSTR's text); `pidl` serves STRRET_OFFSET.
std::string StrRetText(STRRET *str, LPCITEMIDLIST pidl);
// Fills a STRRET with text: STRRET_CSTR when it fits, else STRRET_WSTR.
HRESULT SetStrRet(STRRET *str, const std::string &text);
std::string Narrow(LPCWSTR text);

// ---- Change notification ----
// A listener follows one absolute list (none: every list) for the events in its mask.
using ChangeListener = std::function<void(LONG event, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2)>;
ULONG RegisterChangeListener(LPCITEMIDLIST pidl, LONG events, ChangeListener listener);
void UnregisterChangeListener(ULONG id);

// The system's text for a Win32 error ("Access is denied."), as the copy engines' boxes
// show it; "Error N." for one the system has no text for.
std::string SystemErrorText(DWORD error);

}  // namespace bsshell
