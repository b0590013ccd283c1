// The common part of the platform's and the host's data objects, which hand out what they
// hold and take nothing back: no advise sinks, no SetData, no GetDataHere. Each class still
// writes its QueryInterface, GetData, QueryGetData, GetCanonicalFormatEtc and EnumFormatEtc.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "bsplatform/combase.h"

namespace bsplatform {

class GetOnlyDataObject : public ComObject<IDataObject> {
 public:
  STDMETHODIMP GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA **ppenum) override {
    if (ppenum) *ppenum = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }

 protected:
  GetOnlyDataObject() = default;
};

}  // namespace bsplatform
