// The platform's own item identifiers for the drive, folders and files, and STRRET text.
#include "platform/shell/shellint.h"

#include <cstring>

#include "bsplatform/kernel.h"

namespace bsshell {

namespace {
// Packs a kind, attributes, size, time and name into one shell item, unpacks it again, rebuilds a
// path from a list of such items, and moves text in and out of STRRET. ReadFsItem and MakeFsItem
// share one byte layout and must change together; the name starts at offset 26, the sum here.
// FsPathOfList relies on ReadFsItem's checks to stop at the first foreign item.
const size_t kHeader = 2 + 2 + 1 + 1 + 4 + 8 + 8;  // bytes before the name
const BYTE kMagic0 = 'B', kMagic1 = 'F';

// Goes through memcpy because fields lie unaligned, such as the DWORD at offset 6, and advances
// the caller's cursor.
template <class T>
void Put(BYTE *&p, T value) {
  std::memcpy(p, &value, sizeof value);
  p += sizeof value;
}
template <class T>
T Get(const BYTE *&p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}
}  // namespace

bool ReadFsItem(LPCITEMIDLIST pidl, FsItem *item) {
  if (!pidl || pidl->mkid.cb < kHeader + 1) return false;
  const BYTE *p = reinterpret_cast<const BYTE *>(pidl);
  size_t cb = pidl->mkid.cb;
  // The zero last byte guarantees that reading the name below ends inside the item.
  if (p[2] != kMagic0 || p[3] != kMagic1 || p[4] < 1 || p[4] > 3 || p[cb - 1] != 0) return false;
  if (!item) return true;
  const BYTE *q = p + 4;
  item->kind = static_cast<FsKind>(Get<BYTE>(q));
  Get<BYTE>(q);
  item->attributes = Get<DWORD>(q);
  item->size = Get<ULONGLONG>(q);
  item->mtime.dwLowDateTime = Get<DWORD>(q);
  item->mtime.dwHighDateTime = Get<DWORD>(q);
  item->name.assign(reinterpret_cast<const char *>(q));
  return true;
}

// The size field excludes the two-byte terminator: "a.txt" gives cb = 26 + 5 + 1 = 32 and a
// 34-byte block. The result is a complete one-item list from the task allocator, which the caller
// frees.
LPITEMIDLIST MakeFsItem(const FsItem &item) {
  size_t cb = kHeader + item.name.size() + 1;
  if (cb > 0xFFFF - 2) return nullptr;
  auto *bytes = static_cast<BYTE *>(CoTaskMemAlloc(cb + 2));
  if (!bytes) return nullptr;
  BYTE *p = bytes;
  Put<USHORT>(p, (USHORT)cb);
  Put<BYTE>(p, kMagic0);
  Put<BYTE>(p, kMagic1);
  Put<BYTE>(p, static_cast<BYTE>(item.kind));
  Put<BYTE>(p, 0);
  Put<DWORD>(p, item.attributes);
  Put<ULONGLONG>(p, item.size);
  Put<DWORD>(p, item.mtime.dwLowDateTime);
  Put<DWORD>(p, item.mtime.dwHighDateTime);
  std::memcpy(p, item.name.c_str(), item.name.size() + 1);
  p += item.name.size() + 1;
  Put<USHORT>(p, 0);
  return reinterpret_cast<LPITEMIDLIST>(bytes);
}

FsItem FsItemFromFind(const WIN32_FIND_DATAA &find) {
  FsItem item;
  item.kind = (find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FsKind::Folder : FsKind::File;
  item.attributes = find.dwFileAttributes;
  item.size = ((ULONGLONG)find.nFileSizeHigh << 32) | find.nFileSizeLow;
  item.mtime = find.ftLastWriteTime;
  item.name = find.cFileName;
  return item;
}

bool FsPathOfList(LPCITEMIDLIST pidl, std::string &path, LPCITEMIDLIST *rest) {
  path.clear();
  FsItem item;
  bool any = false;
  while (pidl && pidl->mkid.cb && ReadFsItem(pidl, &item)) {
    if (item.kind == FsKind::Drive) {
      // A drive restarts the path, and its trailing backslash keeps the next name from getting a
      // second one.
      path = item.name + "\\";
    } else {
      if (!path.empty() && path.back() != '\\') path += '\\';
      path += item.name;
    }
    any = true;
    pidl = ILGetNext(pidl);
  }
  // Points at the terminator when the whole list was ours, otherwise at the first item that was
  // not.
  if (rest) *rest = pidl;
  return any;
}

std::string Narrow(LPCWSTR text) { return text ? bsplatform::Utf16ToUtf8(text) : std::string(); }

std::string StrRetText(STRRET *str, LPCITEMIDLIST pidl) {
  if (!str) return {};
  switch (str->uType) {
    case STRRET_WSTR: {
      std::string text = Narrow(str->pOleStr);
      // Reading the text consumes it: the string is freed here and the pointer cleared so that it
      // can't be freed twice.
      CoTaskMemFree(str->pOleStr);
      str->pOleStr = nullptr;
      return text;
    }
    case STRRET_OFFSET:
      if (!pidl || str->uOffset >= pidl->mkid.cb) return {};
      return std::string(reinterpret_cast<const char *>(pidl) + str->uOffset);
    case STRRET_CSTR:
      return std::string(str->cStr, strnlen(str->cStr, MAX_PATH));
    default:
      return {};
  }
}

HRESULT SetStrRet(STRRET *str, const std::string &text) {
  if (!str) return E_INVALIDARG;
  // Up to 259 bytes fit in cStr with their terminator; longer text goes out as an allocated wide
  // string that the receiver frees.
  if (text.size() < MAX_PATH) {
    str->uType = STRRET_CSTR;
    std::memcpy(str->cStr, text.c_str(), text.size() + 1);
    return S_OK;
  }
  std::u16string wide = bsplatform::Utf8ToUtf16(text);
  auto *copy = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  str->uType = STRRET_WSTR;
  str->pOleStr = copy;
  return S_OK;
}

}  // namespace bsshell
