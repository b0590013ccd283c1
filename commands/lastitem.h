// The member an item identifier list of an archive folder names: its last identifier.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "archive/itemid.h"

// The last identifier of a non-empty list.
inline LPCARCHIVEITEMID LastItemOf(LPCITEMIDLIST pidl) {
  LPCITEMIDLIST pidlLast = pidl;
  for (LPCITEMIDLIST p = pidl; p->mkid.cb != 0;
       p = reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE *>(p) + p->mkid.cb)) {
    pidlLast = p;
  }
  return AsArchiveItem(pidlLast);
}
