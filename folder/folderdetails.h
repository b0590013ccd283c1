// CFolderDetails: the archive folder's IShellDetails, for shells whose default view asks
// the folder for its columns instead of sending the view callback's column message. A
// tear-off of the extension object: same nine columns, same texts; every other interface
// is the extension object's own.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "common/combase.h"

class CShellExt;

class CFolderDetails : public CComBase<IShellDetails> {
 public:
  // Takes a reference on the folder for the tear-off's life.
  explicit CFolderDetails(CShellExt *pShellExt);

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;

  // A header (pidl none) or an item's cell; the Name column's cell is the item's name.
  STDMETHODIMP GetDetailsOf(LPCITEMIDLIST pidl, UINT iColumn, SHELLDETAILS *pDetails) override;
  // S_FALSE: the view sorts by the column itself, through CompareIDs.
  STDMETHODIMP ColumnClick(UINT iColumn) override;

 private:
  ~CFolderDetails() override;

  CShellExt *m_pShellExt;
};

// Makes the tear-off for the extension object and answers riid with it.
HRESULT CreateFolderDetails(CShellExt *pShellExt, REFIID riid, void **ppv);
