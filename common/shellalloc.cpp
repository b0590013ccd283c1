// The shell's task allocator, asked for through SHGetMalloc unless the module has handed in
// the one it holds.
#include "common/shellalloc.h"

namespace {
IMalloc *volatile g_pOverride = nullptr;
}

IMalloc *GetShellAllocator() {
  IMalloc *pMalloc = g_pOverride;
  if (pMalloc) {
    pMalloc->AddRef();
    return pMalloc;
  }
  if (FAILED(SHGetMalloc(&pMalloc))) return nullptr;
  return pMalloc;
}

void UseShellAllocator(IMalloc *pMalloc) { g_pOverride = pMalloc; }

// With the module's allocator handed in, a block is one call on it: its holder keeps it
// alive while it is in use here, so no reference is taken per block.
void *ShellAlloc(SIZE_T cb) {
  if (IMalloc *pHeld = g_pOverride) return pHeld->Alloc(cb);
  IMalloc *pMalloc = GetShellAllocator();
  if (!pMalloc) return nullptr;
  void *pv = pMalloc->Alloc(cb);
  pMalloc->Release();
  return pv;
}

bool ShellFree(void *pv) {
  if (!pv) return true;
  if (IMalloc *pHeld = g_pOverride) {
    pHeld->Free(pv);
    return true;
  }
  IMalloc *pMalloc = GetShellAllocator();
  if (!pMalloc) return false;
  pMalloc->Free(pv);
  pMalloc->Release();
  return true;
}
