// Helpers of the transfer tests: archives written by the tests' ZIP writer into a scratch
// folder, folder objects opened on them as the shell opens them, the items of a level, and
// data objects for chosen items.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "archive/itemid.h"
#include "archive/shellext.h"
#include "bsplatform/convert.h"
#include "common/comptr.h"
#include "common/shellalloc.h"
#include "support/deskfixture.h"
#include "support/scratch.h"
#include "transfer/dataobject.h"
#include "zipbuilder.h"

namespace bstest {

// A folder object (the archive's root) for a POSIX archive path; null on failure.
inline CShellExt *OpenArchiveFolder(const std::string &posixArchive) {
  std::string win32 = bsplatform::PosixToWin32Path(posixArchive);
  CIdList pidl(ILCreateFromPathA(win32.c_str()));
  if (!pidl) return nullptr;
  CShellExt *pFolder = new CShellExt();
  if (FAILED(static_cast<IPersistFolder *>(pFolder)->Initialize(pidl.Get()))) {
    pFolder->Release();
    return nullptr;
  }
  return pFolder;
}

// The relative lists of one level, in enumeration order (owned).
inline std::vector<CIdList> LevelItems(IShellFolder *pFolder) {
  std::vector<CIdList> items;
  CComPtr<IEnumIDList> pEnum;
  if (FAILED(pFolder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, pEnum.Out())) || !pEnum) return items;
  LPITEMIDLIST pidl = nullptr;
  ULONG c = 0;
  while (pEnum->Next(1, &pidl, &c) == S_OK) items.emplace_back(pidl);
  return items;
}

// The relative list of the item named name in the level.
inline LPCITEMIDLIST FindItem(const std::vector<CIdList> &items, const std::string &name) {
  for (const CIdList &item : items) {
    if (name == ItemName(AsArchiveItem(item.Get()))) return item.Get();
  }
  return nullptr;
}

// A data object for the named items of the folder's level, through GetUIObjectOf.
inline CArchiveItemDataObject *DataObjectFor(CShellExt *pFolder, const std::vector<std::string> &names) {
  std::vector<CIdList> items = LevelItems(pFolder->AsShellFolder());
  std::vector<LPCITEMIDLIST> chosen;
  for (const std::string &name : names) {
    LPCITEMIDLIST pidl = FindItem(items, name);
    if (!pidl) {
      ADD_FAILURE() << "no item " << name;
      return nullptr;
    }
    chosen.push_back(pidl);
  }
  IDataObject *pData = nullptr;
  HRESULT hr = pFolder->AsShellFolder()->GetUIObjectOf(nullptr, static_cast<UINT>(chosen.size()), chosen.data(),
                                                      IID_IDataObject, nullptr, reinterpret_cast<void **>(&pData));
  if (FAILED(hr)) {
    ADD_FAILURE() << "GetUIObjectOf failed with " << std::hex << hr;
    return nullptr;
  }
  return static_cast<CArchiveItemDataObject *>(pData);
}

// Writes an archive into dir and returns its POSIX path.
inline std::string WriteArchive(const zt::TempDir &dir, const std::string &name, const std::vector<zt::Member> &members,
                                const zt::Options &options = {}) {
  dir.Write(name, zt::Build(members, options).bytes);
  return dir.PathOf(name);
}

inline zt::Member File(std::string name, std::string data, uint16_t method = 8) {
  zt::Member m;
  m.name = std::move(name);
  m.data = std::move(data);
  m.method = method;
  return m;
}

inline zt::Member Folder(std::string name) {
  zt::Member m;
  m.name = std::move(name);
  m.method = 0;
  m.externalAttr = (040755u << 16) | 0x10;
  return m;
}

// Whether a POSIX path exists.
inline bool Exists(const std::string &posix) { return GetFileAttributesA(bsplatform::PosixToWin32Path(posix).c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace bstest
