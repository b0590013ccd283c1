// A data object built by a test, as a drag source or the shell's selection would offer it:
// any number of formats, each a block of global memory copied out on every GetData, and a
// format enumerator over them. Helpers build the dropped-file list (CF_HDROP) and the
// shell's identifier array ("Shell IDList Array").
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <string.h>

#include <string>
#include <vector>

#include "bsplatform/combase.h"

namespace bstest {

class TestFormatEnum : public bsplatform::ComObject<IEnumFORMATETC> {
 public:
  explicit TestFormatEnum(std::vector<FORMATETC> formats) : formats_(std::move(formats)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IEnumFORMATETC)) return E_NOINTERFACE;
    *ppv = static_cast<IEnumFORMATETC *>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP Next(ULONG celt, FORMATETC *rgelt, ULONG *pceltFetched) override {
    ULONG n = 0;
    while (n < celt && next_ < formats_.size()) rgelt[n++] = formats_[next_++];
    if (pceltFetched) *pceltFetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    next_ += celt;
    return next_ <= formats_.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    next_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumFORMATETC **ppenum) override {
    *ppenum = new TestFormatEnum(formats_);
    return S_OK;
  }

 private:
  std::vector<FORMATETC> formats_;
  size_t next_ = 0;
};

class TestDataObject : public bsplatform::ComObject<IDataObject> {
 public:
  TestDataObject() = default;
  // Offers `bytes` in clipboard format cf as global memory.
  void Offer(CLIPFORMAT cf, std::string bytes) { blocks_.push_back({cf, std::move(bytes)}); }
  // GetData fails with this code for every format (the list is still enumerated).
  void RefuseData(HRESULT hr) { refuse_ = hr; }
  int GetDataCalls() const { return getDataCalls_; }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataObject)) return E_NOINTERFACE;
    *ppv = static_cast<IDataObject *>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP GetData(FORMATETC *pfmt, STGMEDIUM *pmedium) override {
    getDataCalls_++;
    memset(pmedium, 0, sizeof(*pmedium));
    if (FAILED(refuse_)) return refuse_;
    if (!(pfmt->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    for (const Block &b : blocks_) {
      if (b.cf != pfmt->cfFormat) continue;
      HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, b.bytes.size());
      if (!h) return E_OUTOFMEMORY;
      memcpy(GlobalLock(h), b.bytes.data(), b.bytes.size());
      GlobalUnlock(h);
      pmedium->tymed = TYMED_HGLOBAL;
      pmedium->hGlobal = h;
      return S_OK;
    }
    return DV_E_FORMATETC;
  }
  STDMETHODIMP GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC *pfmt) override {
    for (const Block &b : blocks_)
      if (b.cf == pfmt->cfFormat) return S_OK;
    return DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *, FORMATETC *pOut) override {
    if (pOut) pOut->ptd = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC **ppenum) override {
    *ppenum = nullptr;
    if (dwDirection != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (const Block &b : blocks_) formats.push_back({b.cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    *ppenum = new TestFormatEnum(formats);
    return S_OK;
  }
  STDMETHODIMP DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA **pp) override {
    *pp = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  struct Block {
    CLIPFORMAT cf;
    std::string bytes;
  };
  std::vector<Block> blocks_;
  HRESULT refuse_ = S_OK;
  int getDataCalls_ = 0;
};

// A DROPFILES block naming the given Win32 paths (ANSI).
inline std::string DropFilesBlock(const std::vector<std::string> &paths) {
  DROPFILES header;
  memset(&header, 0, sizeof(header));
  header.pFiles = sizeof(DROPFILES);
  std::string block(reinterpret_cast<const char *>(&header), sizeof(header));
  for (const std::string &p : paths) {
    block += p;
    block += '\0';
  }
  block += '\0';
  return block;
}

inline UINT IdListBytes(LPCITEMIDLIST pidl) { return ILGetSize(pidl); }

// An identifier array (CIDA) of a folder's absolute list and relative item lists.
inline std::string IdArrayBlock(LPCITEMIDLIST folder, const std::vector<LPCITEMIDLIST> &items) {
  UINT count = static_cast<UINT>(items.size());
  std::string block(sizeof(UINT) * (count + 2), '\0');
  std::vector<UINT> offsets;
  auto append = [&](LPCITEMIDLIST pidl) {
    offsets.push_back(static_cast<UINT>(block.size()));
    block.append(reinterpret_cast<const char *>(pidl), IdListBytes(pidl));
  };
  append(folder);
  for (LPCITEMIDLIST item : items) append(item);
  memcpy(&block[0], &count, sizeof(count));
  memcpy(&block[sizeof(UINT)], offsets.data(), offsets.size() * sizeof(UINT));
  return block;
}

}  // namespace bstest
