// CArcExtractIcon: a fixed entry of the shell's system icon list for archive items.
#include "folder/arcextracticon.h"

CArcExtractIcon::CArcExtractIcon() : m_cRef(1) {}

STDMETHODIMP CArcExtractIcon::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IExtractIconA)) {
    *ppv = static_cast<IExtractIconA *>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CArcExtractIcon::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CArcExtractIcon::Release() {
  LONG cRef = InterlockedDecrement(&m_cRef);
  if (cRef == 0) delete this;
  return static_cast<ULONG>(cRef);
}

STDMETHODIMP CArcExtractIcon::GetIconLocation(UINT uFlags, PSTR pszIconFile, UINT cchMax, int *piIndex,
                                              UINT *pwFlags) {
  (void)uFlags;
  if (pszIconFile && cchMax >= 2) {
    pszIconFile[0] = '*';
    pszIconFile[1] = '\0';
  } else if (pszIconFile && cchMax == 1) {
    pszIconFile[0] = '\0';
  }
  if (piIndex) *piIndex = 3;
  if (pwFlags) *pwFlags = GIL_NOTFILENAME;
  return S_OK;
}

STDMETHODIMP CArcExtractIcon::Extract(PCSTR, UINT, HICON *, HICON *, UINT) { return S_FALSE; }
