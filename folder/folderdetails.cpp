// CFolderDetails: the nine detail columns through IShellDetails.
#include "folder/folderdetails.h"

#include <string.h>

#include <new>

#include "archive/itemid.h"
#include "archive/shellext.h"
#include "common/comptr.h"
#include "folder/viewcallback.h"

// Serves column queries on behalf of the extension object, which must not be null and stays
// referenced until the destructor. GetDetailsOf gets its texts from GetFolderColumnDetails and
// supplies the name in column 0 itself.
CFolderDetails::CFolderDetails(CShellExt *pShellExt) : m_pShellExt(pShellExt) {
  m_pShellExt->AddRef();
}

CFolderDetails::~CFolderDetails() { m_pShellExt->Release(); }

// Identity stays with the extension object: IUnknown and every other interface are its.
STDMETHODIMP CFolderDetails::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IShellDetails)) {
    *ppv = static_cast<IShellDetails *>(this);
    AddRef();
    return S_OK;
  }
  return m_pShellExt->QueryInterface(riid, ppv);
}

STDMETHODIMP CFolderDetails::GetDetailsOf(LPCITEMIDLIST pidl, UINT iColumn, SHELLDETAILS *pDetails) {
  if (!pDetails) return E_INVALIDARG;
  DETAILSINFO details;
  memset(&details, 0, sizeof(details));
  details.pidl = pidl;
  HRESULT hr = GetFolderColumnDetails(iColumn, &details);
  if (FAILED(hr)) return hr;
  if (pidl && iColumn == 0) {
    // A zero cb is the list's terminator, with no item behind it to take a name from.
    if (pidl->mkid.cb == 0) return E_INVALIDARG;
    lstrcpynA(details.str.cStr, ItemName(AsArchiveItem(pidl)), sizeof(details.str.cStr));
  }
  // Alignment and width are set for headers only; for a cell the caller's values stay as they
  // were.
  if (!pidl) {
    pDetails->fmt = details.fmt;
    pDetails->cxChar = details.cxChar;
  }
  pDetails->str = details.str;
  return S_OK;
}

STDMETHODIMP CFolderDetails::ColumnClick(UINT) { return S_FALSE; }

HRESULT CreateFolderDetails(CShellExt *pShellExt, REFIID riid, void **ppv) {
  CComPtr<CFolderDetails> pDetails(new (std::nothrow) CFolderDetails(pShellExt));
  if (!pDetails) return E_OUTOFMEMORY;
  // The local pointer lets go on return, so the tear-off lives on through the reference that a
  // query for IShellDetails adds.
  return pDetails->QueryInterface(riid, ppv);
}
