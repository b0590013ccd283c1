// CArchiveItemDataObject: the data object (IDataObject) for members and folders selected in
// an archive folder. It carries the selection as a "Shell IDList Array" block and as a flat
// list with the contents of selected folders, extracts it into its own working directory on
// the first stream request (with the progress window), and serves the file group
// descriptor, one stream per entry, the identifier block and a plain file-name list. The
// member commands that act on every selected item (delete, scan, copy to a path) are
// operations of this class too.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include "common/bsstring.h"
#include "common/combase.h"

class CEnumArchive;
class CProgressDialog;
class CShellExt;
class CTempDir;

// Size of one ANSI file descriptor record of the file group descriptor.
#define FILEDESCRIPTOR_RECORD_SIZE 332

class CArchiveItemDataObject : public CComBase<IDataObject> {
 public:
  // The folder's maker: constructs the object for pShellExt, prepares its working
  // directory, answers riid into *ppv and records the selection (pidlFolder, the cidl
  // relative lists of apidl). *ppv is none after any failure, and no object survives one.
  static HRESULT Create(CShellExt *pShellExt, LPCITEMIDLIST pidlFolder, UINT cidl,
                        LPCITEMIDLIST *apidl, REFIID riid, void **ppv);

  // Every field zero or none; takes a reference on pShellExt.
  explicit CArchiveItemDataObject(CShellExt *pShellExt);

  // Makes the selection's working directory. E_OUTOFMEMORY, or E_FAIL when the directory
  // cannot be made (m_pTempDir stays none).
  HRESULT PrepareTempDir();

  // Records the selection: the folder's absolute list and cidl relative lists (copied).
  // S_OK, S_FALSE when the last selected item is a folder with nothing below it, or the
  // failure (the object then has no selection).
  HRESULT SetSelection(LPCITEMIDLIST pidlFolder, UINT cidl, LPCITEMIDLIST *apidl);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;

  // IDataObject
  STDMETHODIMP GetData(FORMATETC *pformatetcIn, STGMEDIUM *pmedium) override;
  STDMETHODIMP GetDataHere(FORMATETC *pformatetc, STGMEDIUM *pmedium) override;
  STDMETHODIMP QueryGetData(FORMATETC *pformatetc) override;
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *pformatectIn, FORMATETC *pformatetcOut) override;
  STDMETHODIMP SetData(FORMATETC *pformatetc, STGMEDIUM *pmedium, BOOL fRelease) override;
  STDMETHODIMP EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC **ppenumFormatEtc) override;
  STDMETHODIMP DAdvise(FORMATETC *pformatetc, DWORD advf, IAdviseSink *pAdvSink,
                       DWORD *pdwConnection) override;
  STDMETHODIMP DUnadvise(DWORD dwConnection) override;
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA **ppenumAdvise) override;

  // The number of selected items; E_FAIL (and 0) without a selection.
  HRESULT GetCount(UINT *pc);
  // A new absolute list (task allocator, the caller's) for selected item i. E_FAIL without
  // a selection or for an index out of range, E_OUTOFMEMORY; *ppidl none on failure.
  HRESULT GetItemIDList(UINT i, LPITEMIDLIST *ppidl);
  // The working directory's path with its trailing "\"; E_FAIL (empty) without one.
  HRESULT GetTempDirPath(String *pstr);
  // Extracts every member of the flat selection into the working directory with the
  // progress window (left open in m_pProgress). S_OK, S_FALSE when the user aborted, or the
  // first failure. A window still open from an earlier run is closed first.
  HRESULT ExtractSelection();
  // Destroys and frees the progress window, if any.
  void CloseProgress();
  // A new file group descriptor block (global memory) in *pmedium.
  HRESULT GetGROUPDESCRIPTORFromHIDA(STGMEDIUM *pmedium);
  // A new plain file-name list (DROPFILES, global memory) in *pmedium: one path below TEMP
  // per selected item.
  HRESULT GetHDROPFromHIDA(STGMEDIUM *pmedium);

  // Whether a stream request has extracted the selection.
  BOOL IsExtracted() const { return m_fExtracted; }
  // The folder whose items are selected (no reference added).
  CShellExt *ShellExt() const { return m_pShellExt; }
  // The flat selection (no reference added; none before SetSelection succeeded).
  CEnumArchive *Selection() const { return m_pSelection; }
  // The progress window of the last extraction or transfer, or none.
  CProgressDialog *Progress() const { return m_pProgress; }

  // The member commands (implemented in commands/).
  HRESULT DeleteSelection(HWND hwndOwner);
  HRESULT ScanSelection(HWND hwndOwner);
  HRESULT CopySelectionToFileSystem(LPCSTR pszDestination, LPCSTR pszFolderPath, BOOL fConfirm,
                                    BOOL fRename);

 private:
  ~CArchiveItemDataObject() override;
  friend struct CLayoutCheck<CArchiveItemDataObject>;

  // Fills m_pSelection from the selection block.
  HRESULT BuildFlatSelection();
  // The "FileContents" request for flat-list entry lindex.
  HRESULT GetFileContents(LONG lindex, STGMEDIUM *pmedium);

  BOOL m_fExtracted;               // a stream request has extracted the selection
  BOOL m_fTitleSet;                // the caption "Copy To Filesystem..." has been given
  HGLOBAL m_hIDA;                  // the selection, "Shell IDList Array" layout
  CShellExt *m_pShellExt;          // counted
  CTempDir *m_pTempDir;            // the selection's working directory; owned
  CEnumArchive *m_pSelection;      // the flat selection; counted
  CProgressDialog *m_pProgress;    // the progress window in use; owned
  // Where the last extraction stopped on a member that failed (its flat-list index), or -1:
  // the entries before it were extracted and are handed out, that one and the rest not.
  LONG m_iFailedAt;
};
