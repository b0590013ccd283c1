// CShellExt, the extension object: one archive folder level for the shell's browsing, or
// the extension of an archive file seen from an ordinary folder. Seven interface tables,
// laid one after another at the start of the object, share one reference count and one
// QueryInterface. Declared here, below every folder that acts on the folder's state; each
// interface block names the file that implements it.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "common/bsstring.h"
#include "common/combase.h"

class CEnumArchive;
class CTempDir;

class CShellExt : public CComBase<IContextMenu, IShellExtInit, IPersistFile, IExtractIconA,
                                  IPersistFolder, IShellFolder, IShellIcon> {
 public:
  CShellExt();

  // IUnknown, shared by all seven interfaces (AddRef and Release from the base):
  // module/shellext.cpp.
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;

  // IContextMenu (the archive file's context menu): module/shellext.cpp until the archive-file
  // menu of commands/ takes it over.
  STDMETHODIMP QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                UINT uFlags) override;
  STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO *pici) override;
  STDMETHODIMP GetCommandString(UINT_PTR idCmd, UINT uType, UINT *pReserved, CHAR *pszName,
                                UINT cchMax) override;

  // IShellExtInit: module/shellext.cpp.
  STDMETHODIMP Initialize(LPCITEMIDLIST pidlFolder, IDataObject *pdtobj, HKEY hkeyProgID) override;

  // IPersist, for IPersistFile and IPersistFolder alike: module/shellext.cpp.
  STDMETHODIMP GetClassID(CLSID *pClassID) override;

  // IPersistFile: module/shellext.cpp.
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(LPCOLESTR pszFileName, DWORD dwMode) override;
  STDMETHODIMP Save(LPCOLESTR pszFileName, BOOL fRemember) override;
  STDMETHODIMP SaveCompleted(LPCOLESTR pszFileName) override;
  STDMETHODIMP GetCurFile(LPOLESTR *ppszFileName) override;

  // IExtractIconA (the archive file's own icon): folder/icons.cpp.
  STDMETHODIMP GetIconLocation(UINT uFlags, PSTR pszIconFile, UINT cchMax, int *piIndex,
                               UINT *pwFlags) override;
  STDMETHODIMP Extract(PCSTR pszFile, UINT nIconIndex, HICON *phiconLarge, HICON *phiconSmall,
                       UINT nIconSize) override;

  // IPersistFolder: folder/shellfolder.cpp.
  STDMETHODIMP Initialize(LPCITEMIDLIST pidl) override;

  // IShellFolder: folder/shellfolder.cpp.
  STDMETHODIMP ParseDisplayName(HWND hwnd, IBindCtx *pbc, LPWSTR pszDisplayName, ULONG *pchEaten,
                                LPITEMIDLIST *ppidl, ULONG *pdwAttributes) override;
  STDMETHODIMP EnumObjects(HWND hwnd, SHCONTF grfFlags, IEnumIDList **ppenumIDList) override;
  STDMETHODIMP BindToObject(LPCITEMIDLIST pidl, IBindCtx *pbc, REFIID riid, void **ppv) override;
  STDMETHODIMP BindToStorage(LPCITEMIDLIST pidl, IBindCtx *pbc, REFIID riid, void **ppv) override;
  STDMETHODIMP CompareIDs(LPARAM lParam, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) override;
  STDMETHODIMP CreateViewObject(HWND hwndOwner, REFIID riid, void **ppv) override;
  STDMETHODIMP GetAttributesOf(UINT cidl, LPCITEMIDLIST *apidl, SFGAOF *rgfInOut) override;
  STDMETHODIMP GetUIObjectOf(HWND hwndOwner, UINT cidl, LPCITEMIDLIST *apidl, REFIID riid,
                             UINT *rgfReserved, void **ppv) override;
  STDMETHODIMP GetDisplayNameOf(LPCITEMIDLIST pidl, SHGDNF uFlags, STRRET *pName) override;
  STDMETHODIMP SetNameOf(HWND hwnd, LPCITEMIDLIST pidl, LPCWSTR pszName, SHGDNF uFlags,
                         LPITEMIDLIST *ppidlOut) override;

  // IShellIcon: folder/icons.cpp.
  STDMETHODIMP GetIconOf(LPCITEMIDLIST pidl, UINT flags, int *pIconIndex) override;

  // The folder's own temporary working directory, made on the first call; none when it
  // cannot be made (a later call tries again). The object keeps it. module/shellext.cpp.
  CTempDir *GetTempDir();

  // Makes the entry list match the archive file: read again only when the archive's
  // last-write time differs from the one remembered. folder/shellfolder.cpp.
  HRESULT RefreshEntries();

  // The folder's state, read by the view callback, the dialogs and the objects made for
  // selected items.
  IShellFolder *AsShellFolder() { return static_cast<IShellFolder *>(this); }
  static CShellExt *FromShellFolder(IShellFolder *psf) { return static_cast<CShellExt *>(psf); }
  LPCSTR ArchivePath() const { return m_szArchive; }
  LPCSTR FolderPath() const { return m_szFolder; }
  LPCITEMIDLIST FolderIdList() const { return m_pidlFolder; }
  LPCITEMIDLIST ArchiveIdList() const { return m_pidlArchive; }
  // The current entry list with a reference for the caller (none before the first read).
  CEnumArchive *AcquireEntries();
  HWND OwnerWindow() const { return m_hwndOwner; }
  String &EncryptPassword() { return m_strEncryptPassword; }
  String &DecryptPassword() { return m_strDecryptPassword; }

 private:
  ~CShellExt() override;
  friend struct CLayoutCheck<CShellExt>;
  CShellExt(const CShellExt &) = delete;
  CShellExt &operator=(const CShellExt &) = delete;

  // Folders below this one: a child that starts from this object's state.
  HRESULT BindToChild(LPCITEMIDLIST pidl, REFIID riid, void **ppv);
  // Whether the folder item named by pidl has a folder below it.
  bool HasSubfolder(LPCITEMIDLIST pidl);

  IDataObject *m_pDataObject;
  CHAR m_szArchive[MAX_PATH];
  CHAR m_szFolder[MAX_PATH];
  LPITEMIDLIST m_pidlFolder;
  LPITEMIDLIST m_pidlArchive;
  CEnumArchive *m_pEntries;
  CTempDir *m_pTempDir;
  BOOL m_fOleInitialized;
  FILETIME m_ftArchive;
  String m_strEncryptPassword;
  String m_strDecryptPassword;
  HWND m_hwndOwner;
  // Guards m_pEntries and m_ftArchive: the view enumerates, and so refreshes, on a thread
  // of its own while the shell's thread binds and builds objects from the same fields.
  CRITICAL_SECTION m_csEntries;
};
