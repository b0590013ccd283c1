// The process heap (HeapAlloc and friends) and global/local memory blocks: fixed blocks
// whose handle is their address, and moveable ones behind a handle with a lock count.
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "internal.h"

namespace {

// Heap blocks carry their requested size in front of the data.
struct alignas(16) HeapHeader {
  // The size last asked for, not the capacity: RawReAlloc may leave more room behind it, and
  // growth is measured from this value when new bytes have to be zeroed.
  SIZE_T size;
  // Set by RawAlloc, carried along when realloc moves the block, cleared by RawFree and checked by
  // HeapFree.
  SIZE_T magic;
};
constexpr SIZE_T kHeapMagic = 0x4253484541500001ULL;
// Only the address matters, as the one heap handle that IsHeap accepts; the value is never read.
int g_processHeap;

HeapHeader *HeaderOf(LPCVOID p) {
  return reinterpret_cast<HeapHeader *>(const_cast<char *>(static_cast<const char *>(p)) - sizeof(HeapHeader));
}

void *RawAlloc(SIZE_T bytes, bool zero) {
  // Without this check the sum below would wrap: a request for SIZE_T(-1) bytes plus the 16-byte
  // header comes to 15.
  if (bytes > SIZE_T(-1) - sizeof(HeapHeader)) return nullptr;
  auto *h = static_cast<HeapHeader *>(zero ? calloc(1, sizeof(HeapHeader) + bytes) : malloc(sizeof(HeapHeader) + bytes));
  if (h == nullptr) return nullptr;
  h->size = bytes;
  h->magic = kHeapMagic;
  return h + 1;
}

// Bytes a heap block can hold without moving.
SIZE_T RoomOf(HeapHeader *h) { return malloc_usable_size(h) - sizeof(HeapHeader); }

// Large blocks that grow are given half as much again in reserve, so that an array growing
// by a fixed step moves (and is copied) only a logarithmic number of times, not once per
// step. HeapSize still answers the size asked for.
constexpr SIZE_T kReserveFrom = 64 * 1024;

// Resizes a block and keeps its contents. Within the present room only the recorded size changes
// and the address stays; otherwise realloc may move it. On nullptr the old block is untouched and
// still belongs to the caller.
void *RawReAlloc(void *p, SIZE_T bytes, bool zero) {
  if (bytes > SIZE_T(-1) - sizeof(HeapHeader)) return nullptr;
  HeapHeader *old = HeaderOf(p);
  // Read before realloc, which may release the old header.
  SIZE_T oldSize = old->size;
  HeapHeader *h = old;
  if (bytes > RoomOf(old)) {
    SIZE_T reserve = bytes;
    // Only growth gets a reserve, and the last test keeps the enlarged sum from overflowing.
    // Growing from 65536 to 70000 bytes without room reserves 105000, so later steps up to 105000
    // stay in place.
    if (bytes > oldSize && bytes >= kReserveFrom && bytes / 2 <= SIZE_T(-1) - sizeof(HeapHeader) - bytes)
      reserve = bytes + bytes / 2;
    h = static_cast<HeapHeader *>(realloc(old, sizeof(HeapHeader) + reserve));
    // A failed realloc leaves the old block valid, so the exact size can still be tried when the
    // reserve was too much.
    if (h == nullptr && reserve > bytes) h = static_cast<HeapHeader *>(realloc(old, sizeof(HeapHeader) + bytes));
    if (h == nullptr) return nullptr;
  }
  // realloc does not clear what it adds, and room left by an earlier shrink may hold old data, so
  // zeroing starts at the previous size.
  if (zero && bytes > oldSize) memset(reinterpret_cast<char *>(h + 1) + oldSize, 0, bytes - oldSize);
  h->size = bytes;
  return h + 1;
}

void RawFree(void *p) {
  HeapHeader *h = HeaderOf(p);
  // Must come before free, after which the header may no longer be written.
  h->magic = 0;
  free(h);
}

bool IsHeap(HANDLE h) { return h == static_cast<HANDLE>(&g_processHeap); }

// ---- global/local blocks ----
struct Block {
  void *data;  // heap block (may be null for a zero-size moveable block)
  bool moveable;
  // Runs from 0 to GMEM_LOCKCOUNT; stays 0 for fixed blocks, which Lock does not count.
  UINT locks;
};

// Guards the table and the Block entries in it. Find does not take it, so callers hold it for as
// long as they use the returned pointer.
std::mutex g_blockLock;
std::unordered_map<void *, Block> &Blocks() {
  // Never deleted, so destructors that run at exit can still free their blocks.
  static auto *m = new std::unordered_map<void *, Block>;  // key: the HGLOBAL
  return *m;
}

// Moveable handles are small tokens of their own, distinct from any data address.
struct MoveableToken {
  char unused;
};

HGLOBAL Alloc(UINT flags, SIZE_T bytes) {
  bool zero = flags & GMEM_ZEROINIT;
  bool moveable = flags & GMEM_MOVEABLE;
  // A moveable block of zero bytes has a handle but no data; a fixed one still needs a real
  // address, since that is its handle.
  void *data = (moveable && bytes == 0) ? nullptr : RawAlloc(bytes, zero);
  if (data == nullptr && !(moveable && bytes == 0)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void *key = data;
  if (moveable) key = new (std::nothrow) MoveableToken;
  if (key == nullptr) {
    if (data) RawFree(data);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_blockLock);
  Blocks()[key] = Block{data, moveable, 0};
  return key;
}

// Looks a handle up; for a fixed block the handle is also its address.
Block *Find(HGLOBAL h) {
  auto it = Blocks().find(h);
  return it == Blocks().end() ? nullptr : &it->second;
}

HGLOBAL Free(HGLOBAL h) {
  if (h == nullptr) return nullptr;
  std::unique_lock<std::mutex> lock(g_blockLock);
  Block *b = Find(h);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return h;
  }
  // Copied out because the erase below destroys the entry b points to.
  void *data = b->data;
  bool moveable = b->moveable;
  // The entry goes before the memory does. Once freed, the address could be handed to another
  // thread as a new fixed block, and a late erase would remove that block's entry.
  Blocks().erase(h);
  lock.unlock();
  if (data) RawFree(data);
  if (moveable) delete static_cast<MoveableToken *>(h);
  return nullptr;
}

HGLOBAL ReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
  std::lock_guard<std::mutex> lock(g_blockLock);
  Block *b = Find(h);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) {
    // Only a fixed block can be made moveable; the handle stays valid as it is.
    return h;
  }
  bool zero = flags & GMEM_ZEROINIT;
  if (!b->moveable) {
    // A fixed block moves only when the caller allows it: its handle is its address.
    if (bytes <= HeaderOf(b->data)->size) {
      HeaderOf(b->data)->size = bytes;
      return h;
    }
    if (!(flags & GMEM_MOVEABLE)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    void *data = RawReAlloc(b->data, bytes, zero);
    if (data == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // Erase first, then insert: realloc may have grown the block in place, and with data equal to
    // h the opposite order would drop the live entry.
    Blocks().erase(h);
    Blocks()[data] = Block{data, false, 0};
    return data;
  }
  // A locked block's address is in use, so growth that might move it needs GMEM_MOVEABLE.
  // Shrinking passes, as RawReAlloc then keeps the address.
  if (b->locks > 0 && !(flags & GMEM_MOVEABLE) && b->data && bytes > HeaderOf(b->data)->size) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void *data = b->data ? RawReAlloc(b->data, bytes, zero) : RawAlloc(bytes, zero);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Only the data pointer changes; the handle and lock count carry over.
  b->data = data;
  return h;
}

LPVOID Lock(HGLOBAL h) {
  std::lock_guard<std::mutex> lock(g_blockLock);
  Block *b = Find(h);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!b->moveable) return b->data;
  if (b->data == nullptr) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  // The count stops at GMEM_LOCKCOUNT, the largest value GlobalFlags can report through its mask.
  if (b->locks < GMEM_LOCKCOUNT) ++b->locks;
  return b->data;
}

// FALSE has two meanings, told apart by the last error. After two locks, the first unlock returns
// TRUE, the second FALSE with NO_ERROR, and a third FALSE with ERROR_NOT_LOCKED. Fixed blocks give
// the last result at once.
BOOL Unlock(HGLOBAL h) {
  std::lock_guard<std::mutex> lock(g_blockLock);
  Block *b = Find(h);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!b->moveable || b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --b->locks;
  if (b->locks == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

// An empty moveable block and an unknown handle both give 0; only the latter sets the last error.
SIZE_T Size(HGLOBAL h) {
  std::lock_guard<std::mutex> lock(g_blockLock);
  Block *b = Find(h);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->data ? HeaderOf(b->data)->size : 0;
}

}  // namespace

namespace bsplatform {
// Counts global and local blocks together; HeapAlloc blocks are not in the table.
long GlobalLiveBlocks() {
  std::lock_guard<std::mutex> lock(g_blockLock);
  return long(Blocks().size());
}
}  // namespace bsplatform

WINBASEAPI HANDLE WINAPI GetProcessHeap(void) { return static_cast<HANDLE>(&g_processHeap); }

WINBASEAPI LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (!IsHeap(hHeap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void *p = RawAlloc(dwBytes, dwFlags & HEAP_ZERO_MEMORY);
  if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

WINBASEAPI LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  if (!IsHeap(hHeap) || lpMem == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Succeeds only within the room the block already has, so lpMem stays valid; otherwise the block
  // is left unchanged.
  if (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) {
    HeapHeader *h = HeaderOf(lpMem);
    if (dwBytes <= RoomOf(h)) {
      if ((dwFlags & HEAP_ZERO_MEMORY) && dwBytes > h->size)
        memset(static_cast<char *>(lpMem) + h->size, 0, dwBytes - h->size);
      h->size = dwBytes;
      return lpMem;
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void *p = RawReAlloc(lpMem, dwBytes, dwFlags & HEAP_ZERO_MEMORY);
  if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

WINBASEAPI BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  (void)dwFlags;
  if (!IsHeap(hHeap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpMem == nullptr) return TRUE;
  if (HeaderOf(lpMem)->magic != kHeapMagic) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RawFree(lpMem);
  return TRUE;
}

WINBASEAPI SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem) {
  (void)dwFlags;
  if (!IsHeap(hHeap) || lpMem == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Zero is a valid block size, so failure needs a different value.
    return SIZE_T(-1);
  }
  return HeaderOf(lpMem)->size;
}

WINBASEAPI HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return Alloc(uFlags, dwBytes); }
WINBASEAPI HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  return ReAlloc(hMem, dwBytes, uFlags);
}
WINBASEAPI LPVOID WINAPI GlobalLock(HGLOBAL hMem) { return Lock(hMem); }
WINBASEAPI BOOL WINAPI GlobalUnlock(HGLOBAL hMem) { return Unlock(hMem); }
WINBASEAPI SIZE_T WINAPI GlobalSize(HGLOBAL hMem) { return Size(hMem); }
WINBASEAPI HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) { return Free(hMem); }

WINBASEAPI UINT WINAPI GlobalFlags(HGLOBAL hMem) {
  std::lock_guard<std::mutex> lock(g_blockLock);
  Block *b = Find(hMem);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  return b->locks & GMEM_LOCKCOUNT;
}

WINBASEAPI HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) {
  std::lock_guard<std::mutex> lock(g_blockLock);
  // A linear search that matches only the start of a block's data, not an address inside it. For a
  // fixed block the key found equals pMem.
  for (auto &kv : Blocks())
    if (kv.second.data == pMem) return kv.first;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// The local functions share the global ones' table, so handles work with either family. Flags pass
// through unchanged and are tested against the GMEM_ constants, which relies on the LMEM_ values
// being equal.
WINBASEAPI HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) { return Alloc(uFlags, uBytes); }
WINBASEAPI HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) { return ReAlloc(hMem, uBytes, uFlags); }
WINBASEAPI LPVOID WINAPI LocalLock(HLOCAL hMem) { return Lock(hMem); }
WINBASEAPI BOOL WINAPI LocalUnlock(HLOCAL hMem) { return Unlock(hMem); }
WINBASEAPI SIZE_T WINAPI LocalSize(HLOCAL hMem) { return Size(hMem); }
WINBASEAPI HLOCAL WINAPI LocalFree(HLOCAL hMem) { return Free(hMem); }
