// The format enumerator (IEnumFORMATETC) of the item data object; see formatenum.h.
#include "transfer/formatenum.h"

#include <cstddef>
#include <new>

#include "archive/ptrarray.h"
#include "common/shellalloc.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Keeps a list of FORMATETC copies and walks it with one cursor, m_iCur, that Next, Skip and Reset
// share. Init has to succeed before Add, which otherwise reports E_OUTOFMEMORY. Each record is a
// separate shell-allocator block whose pointer sits in m_pArray, so the destructor frees the
// records one by one before deleting the array.
template <>
struct CLayoutCheck<CEnumFORMATETC> {
  static_assert(offsetof(CEnumFORMATETC, m_cRef) == sizeof(void *));
  static_assert(FieldsInOrder({offsetof(CEnumFORMATETC, m_cRef), offsetof(CEnumFORMATETC, m_iCur),
                               offsetof(CEnumFORMATETC, m_cItems), offsetof(CEnumFORMATETC, m_pArray)}));
};
#pragma GCC diagnostic pop

CEnumFORMATETC::CEnumFORMATETC() : m_iCur(0), m_cItems(0), m_pArray(nullptr) {}

CEnumFORMATETC::~CEnumFORMATETC() {
  IMalloc *pMalloc = GetShellAllocator();
  if (!pMalloc) {
    OutputDebugStringA("*** Couldn't get allocator in ~CEnumFORMATETC");
    return;
  }
  if (m_pArray) {
    for (int i = 0; i < m_pArray->GetSize(); ++i) pMalloc->Free(m_pArray->GetAt(i));
    delete m_pArray;
  }
  pMalloc->Release();
}

HRESULT CEnumFORMATETC::Init() {
  // A repeated call keeps the existing array and its records.
  if (m_pArray) return S_OK;
  m_pArray = new (std::nothrow) CPtrArray();
  return m_pArray ? S_OK : E_OUTOFMEMORY;
}

HRESULT CEnumFORMATETC::Add(const FORMATETC *pFormat) {
  if (!m_pArray || !pFormat) return E_OUTOFMEMORY;
  auto *pCopy = static_cast<FORMATETC *>(ShellAlloc(sizeof(FORMATETC)));
  if (!pCopy) return E_OUTOFMEMORY;
  *pCopy = *pFormat;  // the target device is copied as a plain pointer
  if (!m_pArray->Add(pCopy)) {
    // The array did not take the pointer, so the copy still belongs to this method.
    ShellFree(pCopy);
    return E_OUTOFMEMORY;
  }
  ++m_cItems;
  return S_OK;
}

STDMETHODIMP CEnumFORMATETC::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumFORMATETC)) {
    *ppv = static_cast<IEnumFORMATETC *>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Delivers up to celt records and returns S_FALSE when fewer were left. With A, B, C and celt 2,
// the first call puts A in slot 1 and B in slot 0; the second puts C in slot 0 and returns
// S_FALSE.
STDMETHODIMP CEnumFORMATETC::Next(ULONG celt, FORMATETC *rgelt, ULONG *pceltFetched) {
  ULONG cLeft = m_iCur < m_cItems ? static_cast<ULONG>(m_cItems - m_iCur) : 0;
  ULONG k = celt < cLeft ? celt : cLeft;
  if (pceltFetched) *pceltFetched = k;
  if (k && !rgelt) return E_POINTER;
  // The record at the cursor goes to the last delivered slot, the next one before it.
  for (ULONG slot = k; slot-- > 0;) {
    rgelt[slot] = *static_cast<const FORMATETC *>(m_pArray->GetAt(m_iCur));
    ++m_iCur;
  }
  return k == celt ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumFORMATETC::Skip(ULONG celt) {
  // The sum is taken in 64 bits so that a huge celt cannot wrap. With three records and the cursor
  // at 1, Skip(2) reaches 3 and succeeds, while Skip(5) stops at 3 with S_FALSE.
  if (static_cast<ULONGLONG>(m_iCur) + celt > static_cast<ULONGLONG>(m_cItems)) {
    m_iCur = m_cItems;
    return S_FALSE;
  }
  m_iCur += static_cast<LONG>(celt);
  return S_OK;
}

STDMETHODIMP CEnumFORMATETC::Reset() {
  m_iCur = 0;
  return S_OK;
}

STDMETHODIMP CEnumFORMATETC::Clone(IEnumFORMATETC **ppenum) {
  if (ppenum) *ppenum = nullptr;
  return E_NOTIMPL;
}
