// The operations that take members out of an archive or change it one entry at a time:
// extracting one member by its index (with the wrong-password retry), deleting one entry,
// building an entry's deletion pattern, and creating a directory with all missing levels.
// Each library call is made under the engine lock; no message box is shown while it is held.
#pragma once

#include <windows.h>

#include "archive/itemid.h"
#include "engine/dynazip.h"

class CShellExt;

// Extracts the one member at dwMemberIndex (as ItemMemberIndex gives it: a plain position or
// DZ_EXACT_INDEX | position) of pszArchive into pszDestination, with the member's folders
// below it, overwriting what is there. The decryption password is pShellExt's. When the
// library reports a wrong password, the user is asked whether to enter a new one; confirmed
// new passwords repeat the call. pfnFileProgress (or none) gets the member's progress with
// pContext. The process's current directory is the same afterwards. S_OK or E_FAIL.
// With pListed (the item the index was read with), the member at the index must still be
// that item: another program may have rewritten the archive since the folder read it, and
// the index would then name another member. Otherwise the user is told, nothing is
// extracted, and the result is E_FAIL.
HRESULT ExtractOneMember(LPCSTR pszArchive, DWORD dwMemberIndex, LPCSTR pszDestination,
                         CShellExt *pShellExt, DZPROGRESSPROC pfnFileProgress, void *pContext,
                         LPCARCHIVEITEMID pListed = nullptr);

// Deletes the members matching pszEntrySpec (BuildEntrySpec's quoted pattern) from
// pszArchive. dwFlag goes to the record's recurse field (always 0 from the system). A quoted
// file name deletes only members of exactly that path, case included (a folder's "\*" takes
// everything below it, whatever the case). S_OK or E_FAIL; the archive is left as it was on
// failure.
HRESULT DeleteOneEntry(LPCSTR pszArchive, LPCSTR pszEntrySpec, DWORD dwFlag);

// The deletion pattern of one item: a double quote, szFolder, szName, "\*" for a folder
// item, a closing double quote, with every "/" turned into "\". S_OK, E_INVALIDARG without
// an item or buffer, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) when it would not fit in
// cchSpec characters with its NUL, HRESULT_FROM_WIN32(ERROR_INVALID_NAME) for an item no
// such pattern names alone (a double quote in its path, a file named "*"); nothing usable
// is written on failure.
HRESULT BuildEntrySpec(LPCARCHIVEITEMID pItem, LPSTR pszSpec, UINT cchSpec);

// The directory information of the one member at dwMemberIndex (as ExtractOneMember takes
// it), read from the library's cached directory. S_OK, E_INVALIDARG for an index that names
// no single member (an implied folder, an ambiguous 0xFFFE), or E_FAIL.
HRESULT QueryMemberInfo(LPCSTR pszArchive, DWORD dwMemberIndex, MEMBERINFO *pInfo);

// QueryMemberInfo for many members of one archive: every answer comes from the snapshot of
// the library's directory that the first one was read from, so only the first looks at the
// archive (a file group descriptor asks once per member).
class CMemberInfoQuery {
 public:
  explicit CMemberInfoQuery(LPCSTR pszArchive);
  HRESULT Query(DWORD dwMemberIndex, MEMBERINFO *pInfo);

 private:
  CHAR m_szArchive[MAX_PATH];
  DWORD m_dwSnapshot = 0;
};

// Whether the member path szFolder + szName stays below the directory it is joined to and
// names something in it: no absolute path, drive or ".." level, and no item named ".".
// Archives can name anything; other names are never turned into paths of the file system.
BOOL IsContainedMemberPath(LPCSTR pszFolder, LPCSTR pszName);

// pszBase (a directory path ending in "\") followed by the item's szFolder and szName into
// pszPath (MAX_PATH characters), with "/" turned into "\" when fBackslashes. S_OK,
// E_INVALIDARG for a name that is not contained, HRESULT_FROM_WIN32(ERROR_MORE_DATA) when
// it does not fit.
HRESULT BuildMemberPath(LPCSTR pszBase, LPCARCHIVEITEMID pItem, BOOL fBackslashes, LPSTR pszPath);

// True when the directory exists afterwards: a path that exists as anything counts;
// otherwise every missing level of its full path is created, outermost first.
BOOL CreateDirectoryPath(LPCSTR pszPath);
