// Reading an archive's directory through the compression library into a new entry list,
// and keeping an owner's list current with the archive file's last-write time.
#pragma once

#include <windows.h>

#include "archive/enumarchive.h"
#include "engine/dynazip.h"

// The fields of the owner (the extension object) that a refresh works on: the archive's
// path, its current entry list (a counted reference, or none before the first successful
// read), the last-write time remembered from the last read that was attempted, and the
// owner's lock over those two fields (none when the owner has no other thread).
struct ENTRYLISTSTATE {
  LPCSTR pszArchive;
  CEnumArchive **ppEntries;
  FILETIME *pftArchive;
  CRITICAL_SECTION *pcsEntries;
};

// Opens the archive for reading and reads its last-write time. S_OK, or the system error
// as an HRESULT (E_FAIL when none is set).
HRESULT GetArchiveWriteTime(LPCSTR pszArchive, FILETIME *pft);

// Makes the owner's entry list match the archive file: nothing is read when the list is
// there and the time has not changed. A failed read leaves the previous list in use and
// returns a failure; a library error during the read comes back as a failure HRESULT with
// the library's code in its low bits (0xA0000000 + n). S_OK otherwise. The owner's lock is
// held only to look at the two fields and to put the new list in place, never during the
// read (which may show the library's message box): the owner's other threads go on using
// the previous list meanwhile.
HRESULT RefreshEntryList(const ENTRYLISTSTATE &state);

// A member's path in the library's member information as the entry list files it, made in
// place in szFileName: ended within its field, with "/" between levels (the library takes a
// "\" in any member's path as a level, and the list says "/"). Returns where the name
// starts; the folder part is the text before it.
LPSTR SplitListedPath(LPMEMBERINFO pInfo);

// Appends the archive's members (and their implied folders) to an empty list. S_OK (also
// for an empty file), E_FAIL when the file does not exist, E_OUTOFMEMORY, or the status
// DZ_STATUS_CUSTOMER_BIT + n of library code n.
HRESULT ReadArchiveDirectory(LPCSTR pszArchive, CEnumArchive *pList);

// The number of members of an archive, through the library's count function. S_OK or the
// status DZ_STATUS_CUSTOMER_BIT + n of library code n (*pcMembers is then 0). The caller holds the
// engine lock.
HRESULT CountArchiveMembers(LPCSTR pszArchive, DWORD *pcMembers);
