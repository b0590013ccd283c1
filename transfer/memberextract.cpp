// The archive folder's member-extraction tear-off; see memberextract.h.
#include "transfer/memberextract.h"

#include <cstddef>
#include <new>

#include "archive/itemid.h"
#include "archive/shellext.h"
#include "archive/tempdir.h"
#include "common/combase.h"
#include "transfer/archiveops.h"

namespace {

// Extracts a single archive member into the folder's working directory and reports where it
// landed. CreateMemberExtract builds the object and hands it out through QueryInterface;
// ExtractToTemp then takes the archive path and directory from the CShellExt, which the object
// keeps alive with its own reference from constructor to destructor.
class CMemberExtract : public CComBase<IArchiveMemberExtract> {
 public:
  explicit CMemberExtract(CShellExt *pShellExt) : m_pShellExt(pShellExt) { m_pShellExt->AddRef(); }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IArchiveMemberExtract)) {
      *ppv = static_cast<IArchiveMemberExtract *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  STDMETHODIMP ExtractToTemp(LPCITEMIDLIST pidl, LPSTR pszPath, UINT cchPath) override {
    if (!pidl || pidl->mkid.cb == 0 || !pszPath || cchPath == 0) return E_INVALIDARG;
    // From here on, a failed call leaves the caller with an empty string; the argument check above
    // returns with the buffer untouched.
    pszPath[0] = '\0';
    // The list's last identifier is the member; the folder hands out one-identifier lists.
    LPCARCHIVEITEMID pItem = AsArchiveItem(pidl);
    // Each identifier starts cb bytes after the previous one, and a cb of zero ends the list, so
    // pItem stops on the last real identifier.
    for (LPCITEMIDLIST p = pidl; p->mkid.cb; p = reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE *>(p) + p->mkid.cb)) {
      pItem = AsArchiveItem(p);
    }
    if (IsFolderItem(pItem)) return E_INVALIDARG;
    CTempDir *pTempDir = m_pShellExt->GetTempDir();
    if (!pTempDir) return E_FAIL;
    String strTempDir;
    CHAR szPath[MAX_PATH];
    try {
      strTempDir = pTempDir->Path();
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
    // The path is built before extracting, so a rejected name or a short buffer returns without
    // unpacking anything.
    HRESULT hr = BuildMemberPath(strTempDir, pItem, TRUE, szPath);
    if (FAILED(hr)) return hr;
    // The terminator needs room too: a 10-character path requires cchPath of at least 11.
    if (static_cast<UINT>(lstrlenA(szPath)) >= cchPath) return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    hr = ExtractOneMember(m_pShellExt->ArchivePath(), ItemMemberIndex(pItem), strTempDir, m_pShellExt, nullptr,
                          nullptr, pItem);
    if (FAILED(hr)) return hr;
    // Success is reported only if the file really exists at the computed path.
    if (GetFileAttributesA(szPath) == INVALID_FILE_ATTRIBUTES) return E_FAIL;
    lstrcpynA(pszPath, szPath, static_cast<int>(cchPath));
    return S_OK;
  }

 private:
  ~CMemberExtract() override { m_pShellExt->Release(); }
  friend struct CLayoutCheck<CMemberExtract>;
  CShellExt *m_pShellExt;
};

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <>
struct CLayoutCheck<CMemberExtract> {
  static_assert(offsetof(CMemberExtract, m_cRef) == sizeof(void *));
  static_assert(FieldsInOrder({offsetof(CMemberExtract, m_cRef), offsetof(CMemberExtract, m_pShellExt)}));
};
#pragma GCC diagnostic pop

HRESULT CreateMemberExtract(CShellExt *pShellExt, REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!pShellExt) return E_INVALIDARG;
  CMemberExtract *pObject = new (std::nothrow) CMemberExtract(pShellExt);
  if (!pObject) return E_OUTOFMEMORY;
  HRESULT hr = pObject->QueryInterface(riid, ppv);
  // Drops the creation reference: after a successful query the caller's remains, after a failed
  // one the object is destroyed here.
  pObject->Release();
  return hr;
}
