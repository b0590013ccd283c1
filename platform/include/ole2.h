/* OLE: initialisation, storage media, the clipboard and drag-and-drop registration. */
#pragma once
#include <windows.h>
#include "objbase.h"
#include "oleidl.h"

WINOLEAPI OleInitialize(LPVOID pvReserved);
WINOLEAPI_(void) OleUninitialize(void);

/* Frees what a medium holds by its tymed (global memory, a file name, a stream's
 * reference), or releases pUnkForRelease instead when that is set. */
WINOLEAPI_(void) ReleaseStgMedium(LPSTGMEDIUM pmedium);

/* The process clipboard holds one data object at a time. */
WINOLEAPI OleSetClipboard(LPDATAOBJECT pDataObj);
WINOLEAPI OleGetClipboard(LPDATAOBJECT *ppDataObj);
WINOLEAPI OleFlushClipboard(void);
WINOLEAPI OleIsCurrentClipboard(LPDATAOBJECT pDataObj);

/* A stream over a global memory block: it grows the block as it is written; with
 * fDeleteOnRelease the block is freed when the stream's last reference goes. hGlobal none
 * makes a new moveable block. GetHGlobalFromStream answers the block under such a stream. */
WINOLEAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM *ppstm);
WINOLEAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL *phglobal);

/* Drag and drop: a drag runs on the calling thread until the source (QueryContinueDrag)
 * ends it; the target under the pointer gets DragEnter, DragOver, DragLeave and Drop.
 * Answers DRAGDROP_S_DROP (effect in *pdwEffect), DRAGDROP_S_CANCEL, or the source's
 * failure. */
WINOLEAPI RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget);
WINOLEAPI RevokeDragDrop(HWND hwnd);
WINOLEAPI DoDragDrop(LPDATAOBJECT pDataObj, LPDROPSOURCE pDropSource, DWORD dwOKEffects, LPDWORD pdwEffect);

/* Clipboard format names: a distinct id of 0xC000 or above for each distinct name (names
 * compare without case), the same id for the same name. */
WINUSERAPI UINT WINAPI RegisterClipboardFormatA(LPCSTR lpszFormat);
WINUSERAPI int WINAPI GetClipboardFormatNameA(UINT format, LPSTR lpszFormatName, int cchMaxCount);
