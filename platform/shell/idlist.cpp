// Item identifier lists: sizes, walking, copying and joining. Every list made here comes
// from the task allocator, so ILFree (CoTaskMemFree) releases it.
#include <shlobj.h>

#include <cstring>
#include <string>

#include "platform/shell/shellint.h"

namespace {
const UINT kTerminator = sizeof(USHORT);

LPITEMIDLIST Next(LPCITEMIDLIST pidl) {
  return reinterpret_cast<LPITEMIDLIST>(const_cast<BYTE *>(reinterpret_cast<const BYTE *>(pidl) + pidl->mkid.cb));
}
}  // namespace

SHSTDAPI_(UINT) ILGetSize(LPCITEMIDLIST pidl) {
  if (!pidl) return 0;
  UINT size = kTerminator;
  for (; pidl->mkid.cb; pidl = Next(pidl)) size += pidl->mkid.cb;
  return size;
}

SHSTDAPI_(LPITEMIDLIST) ILGetNext(LPCITEMIDLIST pidl) {
  if (!pidl || pidl->mkid.cb == 0) return nullptr;
  return Next(pidl);
}

SHSTDAPI_(LPITEMIDLIST) ILFindLastID(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  LPCITEMIDLIST last = pidl;
  for (LPCITEMIDLIST p = pidl; p->mkid.cb; p = Next(p)) last = p;
  return const_cast<LPITEMIDLIST>(last);
}

SHSTDAPI_(LPITEMIDLIST) ILClone(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  UINT size = ILGetSize(pidl);
  auto copy = static_cast<LPITEMIDLIST>(CoTaskMemAlloc(size));
  if (copy) std::memcpy(copy, pidl, size);
  return copy;
}

SHSTDAPI_(LPITEMIDLIST) ILCloneFirst(LPCITEMIDLIST pidl) {
  if (!pidl) return nullptr;
  UINT first = pidl->mkid.cb;
  auto copy = static_cast<BYTE *>(CoTaskMemAlloc(first + kTerminator));
  if (!copy) return nullptr;
  std::memcpy(copy, pidl, first);
  std::memset(copy + first, 0, kTerminator);
  return reinterpret_cast<LPITEMIDLIST>(copy);
}

SHSTDAPI_(LPITEMIDLIST) ILCombine(LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) {
  if (!pidl1) return ILClone(pidl2);
  if (!pidl2) return ILClone(pidl1);
  UINT size1 = ILGetSize(pidl1) - kTerminator;
  UINT size2 = ILGetSize(pidl2);
  auto joined = static_cast<BYTE *>(CoTaskMemAlloc(size1 + size2));
  if (!joined) return nullptr;
  std::memcpy(joined, pidl1, size1);
  std::memcpy(joined + size1, pidl2, size2);
  return reinterpret_cast<LPITEMIDLIST>(joined);
}

SHSTDAPI_(BOOL) ILRemoveLastID(LPITEMIDLIST pidl) {
  if (!pidl || pidl->mkid.cb == 0) return FALSE;
  ILFindLastID(pidl)->mkid.cb = 0;
  return TRUE;
}

// Two lists name the same item when their file-system paths agree and whatever follows
// inside a file is the same; the sizes and times our identifiers carry do not count.
SHSTDAPI_(BOOL) ILIsEqual(LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) {
  if (!pidl1 || !pidl2) return pidl1 == pidl2;
  try {
    std::string path1, path2;
    LPCITEMIDLIST rest1 = pidl1, rest2 = pidl2;
    bool fs1 = bsshell::FsPathOfList(pidl1, path1, &rest1);
    bool fs2 = bsshell::FsPathOfList(pidl2, path2, &rest2);
    if (fs1 != fs2 || path1 != path2) return FALSE;
    UINT size = ILGetSize(rest1);
    return size == ILGetSize(rest2) && std::memcmp(rest1, rest2, size) == 0;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

SHSTDAPI_(void) ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }
