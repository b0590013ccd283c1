// CArcExtractIcon: a fixed entry of the shell's system icon list for archive items.
#include "folder/arcextracticon.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The interface table, then m_cRef.
template <>
struct CLayoutCheck<CArcExtractIcon> {
  // m_cRef must directly follow a single table pointer, at offset 4 on 32-bit targets and 8 on
  // 64-bit ones; a second interface base would move it.
  static_assert(offsetof(CArcExtractIcon, m_cRef) == sizeof(void *));
};
#pragma GCC diagnostic pop

CArcExtractIcon::CArcExtractIcon() = default;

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



STDMETHODIMP CArcExtractIcon::GetIconLocation(UINT uFlags, PSTR pszIconFile, UINT cchMax, int *piIndex,
                                              UINT *pwFlags) {
  (void)uFlags;
  // The asterisk and its NUL need two characters. A buffer of one gets an empty string and a
  // buffer of none stays untouched, yet the call still succeeds with the index and flags filled
  // in.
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
