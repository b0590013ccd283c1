// CEnumFORMATETC: the format enumerator that the data object hands out from EnumFormatEtc,
// a short list of FORMATETC records with a cursor. Next fills the caller's array from its
// last delivered slot backwards.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "common/combase.h"

class CPtrArray;

class CEnumFORMATETC : public CComBase<IEnumFORMATETC> {
 public:
  CEnumFORMATETC();
  // Creates the record array; E_OUTOFMEMORY (the caller then releases the object).
  HRESULT Init();
  // Appends a copy of *pFormat (task allocator). S_OK or E_OUTOFMEMORY, the count then
  // unchanged and nothing kept.
  HRESULT Add(const FORMATETC *pFormat);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;

  // IEnumFORMATETC
  STDMETHODIMP Next(ULONG celt, FORMATETC *rgelt, ULONG *pceltFetched) override;
  STDMETHODIMP Skip(ULONG celt) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumFORMATETC **ppenum) override;

 private:
  ~CEnumFORMATETC() override;
  friend struct CLayoutCheck<CEnumFORMATETC>;

  LONG m_iCur;           // index of the record Next delivers next
  LONG m_cItems;         // number of records held
  CPtrArray *m_pArray;   // one FORMATETC copy per record, in the order added; owned
};
