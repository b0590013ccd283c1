// A data object for the transfer tests: formats of global memory or streams held as bytes,
// and "FileContents" items by index, with a log of the requests it answered.
#pragma once
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <shlobj.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bsplatform/combase.h"

namespace shelltest {

class TestData final : public bsplatform::ComObject<IDataObject> {
 public:
  TestData() = default;
  // A format offered in global memory (and as a stream when `stream`).
  void Offer(CLIPFORMAT format, std::string bytes, bool stream = false) {
    formats_[format] = Format{std::move(bytes), stream};
  }
  // The stream of item i of "FileContents"; `fail` makes its reading fail after that many bytes.
  void Contents(LONG index, std::string bytes, long failAfter = -1) { contents_[index] = Item{std::move(bytes), failAfter}; }
  // How "FileContents" items are handed out: TYMED_ISTREAM or TYMED_HGLOBAL.
  DWORD contentsTymed = TYMED_ISTREAM;
  // Called as item i of "FileContents" is asked for: what else happens at that moment.
  std::function<void(LONG)> onContents;
  std::vector<std::string> log;
  ULONG Refs() const { return RefCount(); }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
      *ppv = static_cast<IDataObject *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP GetData(FORMATETC *f, STGMEDIUM *m) override;
  STDMETHODIMP GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC *f) override {
    if (f->cfFormat == Contents() && !contents_.empty()) return S_OK;
    return formats_.count(f->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *, FORMATETC *) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC **pp) override {
    std::vector<FORMATETC> list;
    for (auto &[cf, format] : formats_)
      list.push_back(FORMATETC{cf, nullptr, DVASPECT_CONTENT, -1, (DWORD)(TYMED_HGLOBAL | (format.stream ? TYMED_ISTREAM : 0))});
    if (!contents_.empty()) list.push_back(FORMATETC{Contents(), nullptr, DVASPECT_CONTENT, -1, contentsTymed});
    return SHCreateStdEnumFmtEtc((UINT)list.size(), list.data(), pp);
  }
  STDMETHODIMP DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override { return E_NOTIMPL; }
  STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA **) override { return E_NOTIMPL; }

  static CLIPFORMAT Contents() { return (CLIPFORMAT)RegisterClipboardFormatA(CFSTR_FILECONTENTS); }

 private:
  struct Format {
    std::string bytes;
    bool stream = false;
  };
  struct Item {
    std::string bytes;
    long failAfter = -1;
  };
  std::map<CLIPFORMAT, Format> formats_;
  std::map<LONG, Item> contents_;
};

HGLOBAL BlockOf(const std::string &bytes);
// A "FileGroupDescriptor" block of the records.
std::string GroupDescriptor(const std::vector<FILEDESCRIPTORA> &records);
FILEDESCRIPTORA Descriptor(const std::string &name, DWORD flags = 0, DWORD attributes = 0);

}  // namespace shelltest
