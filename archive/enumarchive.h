// CEnumArchive: a list of archive item identifiers that is also the shell's enumerator
// over them (IEnumIDList). It serves as an archive's master list, as the enumeration of
// one folder level, and as the flat selection of a transfer. The list owns its
// single-identifier lists (task allocator); identifiers are only ever appended.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "archive/itemid.h"
#include "archive/ptrarray.h"
#include "common/combase.h"

// The entry list's own interface identifier, answered by QueryInterface beside
// IID_IUnknown and IID_IEnumIDList.
extern "C" const IID IID_IArchiveEntryList;

class CFolderIndex;

class CEnumArchive : public CComBase<IEnumIDList> {
 public:
  // A constructed and initialised list with one reference, or E_OUTOFMEMORY.
  static HRESULT Create(CEnumArchive **ppList);

  CEnumArchive();
  // Creates the pointer array; E_OUTOFMEMORY when it cannot (the caller then releases).
  HRESULT Init();

  // IUnknown (counted atomically by the base: a master list is shared by folder objects
  // that the shell's view may use from its enumeration thread).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override;

  // IEnumIDList. Next copies the identifiers from the cursor on into rgelt from its last
  // delivered slot backwards (the one at the cursor goes to slot n-1).
  HRESULT STDMETHODCALLTYPE Next(ULONG celt, LPITEMIDLIST *rgelt, ULONG *pceltFetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumIDList **ppenum) override;

  // Appends a single-identifier list and takes ownership of it on success. With
  // fCreateImpliedFolders, every folder level above the identifier that the list does not
  // hold yet is first appended as an implied folder (outermost first), and a folder
  // identifier that names an implied folder already in the list takes that folder's place
  // instead of being appended beside it. S_OK or E_OUTOFMEMORY (the identifier then stays
  // the caller's).
  HRESULT Append(LPITEMIDLIST pidl, BOOL fCreateImpliedFolders);

  // True when the list holds a folder identifier with this folder part and name (both
  // compared without regard to case).
  BOOL FolderExists(LPCSTR pszFolder, LPCSTR pszName) const;

  // The list's lock, held by whoever walks a shared list with its cursor.
  void Lock() { EnterCriticalSection(&m_cs); }
  void Unlock() { LeaveCriticalSection(&m_cs); }

  LONG GetCount() const { return m_cItems; }
  LONG GetCursor() const { return m_iCur; }
  LPCARCHIVEITEMID GetItem(LONG i) const {
    return static_cast<LPCARCHIVEITEMID>(m_pArray->GetAt(static_cast<int>(i)));
  }

  // A copy of every identifier of pMaster whose szFolder equals pszFolder (without regard to
  // case) and whose kind the enumeration flags ask for (SHCONTF_FOLDERS,
  // SHCONTF_NONFOLDERS), in the master list's order, as a new list with its cursor at 0.
  // Holds the master list's lock for the walk. A list filled with implied folders costs
  // the items of the level, not the whole list.
  static HRESULT SelectFolderLevel(CEnumArchive *pMaster, LPCSTR pszFolder, DWORD grfFlags,
                                   CEnumArchive **ppLevel);

  // Appends to pDest a copy of every identifier of pSource whose szFolder begins with the
  // folder path in the cchPrefix bytes of pszPrefix, compared level by level as a folder
  // level is selected (without regard to case, whatever the byte lengths of the two
  // spellings). S_OK when at least one was appended, S_FALSE when none matched,
  // E_OUTOFMEMORY. The caller holds pSource's lock.
  static HRESULT SelectSubtree(CEnumArchive *pSource, LPCSTR pszPrefix, int cchPrefix,
                               CEnumArchive *pDest, int *pcAppended);

 private:
  ~CEnumArchive() override;
  friend struct CLayoutCheck<CEnumArchive>;
  // The folder an identifier is filed under: the position of its folder's identifier,
  // kFolderRoot for the root, kFolderUnknown for an identifier appended without implied
  // folders.
  static constexpr LONG kFolderRoot = -1, kFolderUnknown = -2;
  HRESULT EnsureFolder(LPCSTR pszFolderPath, LONG *piFolder);
  HRESULT AppendItem(LPITEMIDLIST pidl, bool fImplied, LONG iFolder);

  LONG m_iCur;
  LONG m_cItems;
  CPtrArray *m_pArray;
  CRITICAL_SECTION m_cs;
  CFolderIndex *m_pFolders;  // folder identifiers by folder part and name
  // The folder part of the last identifier appended with implied folders: its folder is in
  // the list, so the members that follow it in the same folder need no look-up.
  CHAR m_szLastFolder[MAX_PATH];
  LONG m_iLastFolder;  // the position of that folder (kFolderUnknown: none yet)
};
