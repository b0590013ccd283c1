// The shell's task allocator, through which every item identifier list of the system is
// allocated and freed. Until the module hands in its own allocator (g_pMalloc), each call
// asks the shell for it.
#pragma once

#include <windows.h>
#include <shlobj.h>

// Returns the task allocator with one reference added, or null when there is none.
IMalloc *GetShellAllocator();

// Makes GetShellAllocator answer pMalloc (the module's g_pMalloc) instead of asking the
// shell each time; null goes back to asking the shell. The caller keeps its reference and
// must keep the allocator alive while it is in use here.
void UseShellAllocator(IMalloc *pMalloc);

// Frees a block of the task allocator; a null pointer is ignored. Returns false when the
// allocator cannot be obtained (the block is then not freed).
bool ShellFree(void *pv);

// Allocates cb bytes with the task allocator; null when out of memory or when there is no
// allocator.
void *ShellAlloc(SIZE_T cb);
