/* Test hooks of the shell's task allocator (CoTaskMemAlloc, SHGetMalloc): its count of
 * live blocks, and a fault hook that makes one chosen allocation fail. */
#pragma once
#include <windows.h>

BS_EXTERN_C_BEGIN
/* Blocks allocated and not yet freed, over the whole process. */
DECLSPEC_EXPORT SIZE_T BsTaskAllocatorLiveBlocks(void);
/* Allocations (Alloc, and Realloc that needs a new block) made since the process began. */
DECLSPEC_EXPORT SIZE_T BsTaskAllocatorAllocations(void);
/* The n-th allocation from now fails (1 is the next one); 0 turns the hook off. The hook
 * turns itself off once it has fired. */
DECLSPEC_EXPORT void BsTaskAllocatorFailNth(SIZE_T n);
/* Whether the hook is still waiting to fire. */
DECLSPEC_EXPORT BOOL BsTaskAllocatorFaultPending(void);
/* The reference count of the allocator object that SHGetMalloc hands out (1 when no
 * one holds it). */
DECLSPEC_EXPORT ULONG BsTaskAllocatorRefs(void);
BS_EXTERN_C_END
