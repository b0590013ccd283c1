// The data object of items selected in a file-system folder: the dropped-file list
// (CF_HDROP, ANSI Win32 paths) and the "Shell IDList Array" (the folder's absolute list and
// each item's relative list), both in global memory, as a Win32 shell hands them to a drag
// or to the clipboard.
#include "platform/shell/shellint.h"

#include "bsplatform/dataobject.h"

#include <cstring>
#include <new>

namespace bsshell {
namespace {

// Answers requests for the selection from three members set at construction and not changed
// afterwards, building a new global block for each successful GetData. QueryGetData is the gate:
// GetData runs it first, so the builders behind it, DropFiles and IdListArray, see only a format
// that can be served. EnumFormatEtc lists the same two formats the gate accepts, and the two must
// stay in step. CreateFsDataObject clones the caller's lists before construction, so the object
// does not depend on their lifetime.
class FsDataObject final : public bsplatform::GetOnlyDataObject {
 public:
  FsDataObject(IdList folder, std::vector<IdList> items, std::vector<std::string> paths)
      : folder_(std::move(folder)), items_(std::move(items)), paths_(std::move(paths)) {}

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

  STDMETHODIMP GetData(FORMATETC *f, STGMEDIUM *m) override {
    if (!f || !m) return E_INVALIDARG;
    // Cleared before the format is checked, so a refused request leaves an empty medium. The null
    // pUnkForRelease also means the receiver frees the block itself, through ReleaseStgMedium.
    std::memset(m, 0, sizeof *m);
    HRESULT hr = QueryGetData(f);
    if (hr != S_OK) return hr;
    HGLOBAL block = f->cfFormat == CF_HDROP ? DropFiles() : IdListArray();
    if (!block) return E_OUTOFMEMORY;
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = block;
    return S_OK;
  }
  STDMETHODIMP QueryGetData(FORMATETC *f) override {
    if (!f) return E_INVALIDARG;
    if (f->cfFormat != CF_HDROP && f->cfFormat != IdListFormat()) return DV_E_FORMATETC;
    if (f->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (f->lindex != -1) return DV_E_LINDEX;
    // tymed is a mask: a caller that offers TYMED_ISTREAM | TYMED_HGLOBAL is accepted and gets
    // global memory.
    if (!(f->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return S_OK;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) override {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC **ppenum) override {
    if (!ppenum) return E_INVALIDARG;
    *ppenum = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC formats[2] = {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                            {IdListFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
    return SHCreateStdEnumFmtEtc(2, formats, ppenum);
  }

 private:
  // Registering a name again returns the same number, so repeated calls give a value that can be
  // compared.
  static CLIPFORMAT IdListFormat() { return (CLIPFORMAT)RegisterClipboardFormatA(CFSTR_SHELLIDLIST); }

  // DROPFILES, then each path with its terminator, then one more terminator.
  HGLOBAL DropFiles() const {
    // The extra byte is the list's closing terminator. For C:\a and C:\bc the text takes 5 + 6 + 1
    // = 12 bytes after the header.
    size_t bytes = sizeof(DROPFILES) + 1;
    for (const std::string &p : paths_) bytes += p.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto *df = static_cast<DROPFILES *>(GlobalLock(block));
    // One test covers a failed allocation and a failed lock; only the second leaves a block to
    // free.
    if (!df) {
      if (block) GlobalFree(block);
      return nullptr;
    }
    df->pFiles = sizeof(DROPFILES);
    df->fWide = FALSE;
    char *at = reinterpret_cast<char *>(df + 1);
    for (const std::string &p : paths_) {
      // Copies each path's own terminator too. The closing one is never written: it is the last
      // byte left zero by GMEM_ZEROINIT.
      std::memcpy(at, p.c_str(), p.size() + 1);
      at += p.size() + 1;
    }
    GlobalUnlock(block);
    return block;
  }

  // cidl, cidl + 1 offsets, the folder's list at the first offset, then each item's.
  HGLOBAL IdListArray() const {
    UINT cidl = (UINT)items_.size();
    // The count and cidl + 1 offsets, all UINT. Two items give 4 * 4 = 16 bytes, so the folder's
    // list starts at offset 16.
    size_t header = sizeof(UINT) * (cidl + 2);
    size_t bytes = header + ILGetSize(folder_.get());
    for (const IdList &item : items_) bytes += ILGetSize(item.get());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto *base = static_cast<BYTE *>(GlobalLock(block));
    if (!base) {
      if (block) GlobalFree(block);
      return nullptr;
    }
    auto *cida = reinterpret_cast<CIDA *>(base);
    cida->cidl = cidl;
    size_t at = header;
    // Appends a list at the running offset, counted from the start of the block, and records it in
    // the slot. The sizes come from ILGetSize, as in the total above, so the last list ends
    // exactly at the block's end.
    auto put = [&](UINT slot, LPCITEMIDLIST pidl) {
      UINT size = ILGetSize(pidl);
      cida->aoffset[slot] = (UINT)at;
      std::memcpy(base + at, pidl, size);
      at += size;
    };
    put(0, folder_.get());
    // Slot 0 is the folder's, so item i goes into slot i + 1.
    for (UINT i = 0; i < cidl; ++i) put(i + 1, items_[i].get());
    GlobalUnlock(block);
    return block;
  }

  IdList folder_;
  std::vector<IdList> items_;
  std::vector<std::string> paths_;
};

}  // namespace

HRESULT CreateFsDataObject(LPCITEMIDLIST folder, const std::vector<std::string> &paths, UINT cidl,
                           LPCITEMIDLIST *apidl, REFIID riid, void **ppv) {
  *ppv = nullptr;
  try {
    IdList folderCopy(ILClone(folder));
    if (!folderCopy) return E_OUTOFMEMORY;
    std::vector<IdList> items;
    for (UINT i = 0; i < cidl; ++i) {
      items.emplace_back(ILClone(apidl[i]));
      // ILClone reports failure by returning null, not by throwing, so each copy is tested here;
      // the catch below covers the vector, the strings and the object.
      if (!items.back()) return E_OUTOFMEMORY;
    }
    ComPtr<IDataObject> data(new FsDataObject(std::move(folderCopy), std::move(items), paths));
    return data->QueryInterface(riid, ppv);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace bsshell
