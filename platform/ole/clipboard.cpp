// Registered clipboard formats, the process clipboard (one data object at a time, or the
// snapshot that flushing leaves of it) and the release of storage media.
#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <new>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bsplatform/combase.h"
#include "bsplatform/dataobject.h"
#include "bsplatform/kernel.h"

namespace {

// Registered names get ids from 0xC000 up, as Win32's atom range gives them.
const UINT kFirstFormat = 0xC000;
const UINT kLastFormat = 0xFFFF;

struct FormatTable {
  std::mutex mutex;
  std::unordered_map<std::string, UINT> byFoldedName;
  std::vector<std::string> names;  // index = id - kFirstFormat, as first registered
};

FormatTable &Formats() {
  static FormatTable *table = new FormatTable;
  return *table;
}

std::mutex g_clipboardMutex;
IDataObject *g_clipboard = nullptr;

// A copy of a global memory block (fixed, as a data object hands out its data).
HGLOBAL CopyBlock(HGLOBAL from) {
  SIZE_T size = GlobalSize(from);
  HGLOBAL to = GlobalAlloc(GMEM_FIXED, size);
  if (!to) return nullptr;
  const void *src = size ? GlobalLock(from) : nullptr;
  if (size && !src) {
    GlobalFree(to);
    return nullptr;
  }
  if (size) std::memcpy(to, src, size);
  if (size) GlobalUnlock(from);
  return to;
}

// A stream's bytes from its start, in a new block; none on failure.
HGLOBAL ReadStream(IStream *stream) {
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  IStream *memory = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, FALSE, &memory))) return nullptr;
  ULARGE_INTEGER all;
  all.QuadPart = ~0ull;
  HGLOBAL block = nullptr;
  if (SUCCEEDED(stream->CopyTo(memory, all, nullptr, nullptr))) {
    GetHGlobalFromStream(memory, &block);
    STATSTG st{};
    memory->Stat(&st, STATFLAG_NONAME);
    block = GlobalReAlloc(block, (SIZE_T)st.cbSize.QuadPart, GMEM_MOVEABLE);
  } else {
    HGLOBAL failed = nullptr;
    GetHGlobalFromStream(memory, &failed);
    if (failed) GlobalFree(failed);
  }
  memory->Release();
  return block;
}

// What the clipboard keeps of a data object once it is flushed: every format the object
// offered in global memory (streams read into memory too), answered from copies, so the
// original can go.
class Snapshot final : public bsplatform::GetOnlyDataObject {
 public:
  ~Snapshot() override {
    for (Entry &e : entries_) GlobalFree(e.block);
  }
  // Renders what `source` offers; formats that cannot be rendered are left out.
  void Render(IDataObject *source) {
    IEnumFORMATETC *formats = nullptr;
    if (FAILED(source->EnumFormatEtc(DATADIR_GET, &formats)) || !formats) return;
    FORMATETC f;
    ULONG got = 0;
    while (formats->Next(1, &f, &got) == S_OK && got == 1) {
      if (f.ptd) CoTaskMemFree(f.ptd);  // only screen renderings are kept
      f.ptd = nullptr;
      if (f.lindex != -1 || !(f.tymed & (TYMED_HGLOBAL | TYMED_ISTREAM))) continue;
      for (DWORD tymed : {(DWORD)TYMED_HGLOBAL, (DWORD)TYMED_ISTREAM}) {
        if (!(f.tymed & tymed)) continue;
        FORMATETC ask = f;
        ask.ptd = nullptr;
        ask.tymed = tymed;
        STGMEDIUM m{};
        if (FAILED(source->GetData(&ask, &m))) continue;
        HGLOBAL copy = m.tymed == TYMED_HGLOBAL && m.hGlobal   ? CopyBlock(m.hGlobal)
                       : m.tymed == TYMED_ISTREAM && m.pstm ? ReadStream(m.pstm)
                                                             : nullptr;
        ReleaseStgMedium(&m);
        if (!copy) continue;
        try {
          entries_.push_back(Entry{f.cfFormat, f.dwAspect, copy});
        } catch (const std::bad_alloc &) {
          GlobalFree(copy);
        }
        break;
      }
    }
    formats->Release();
  }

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
    std::memset(m, 0, sizeof *m);
    const Entry *e = Find(f);
    if (!e) return DV_E_FORMATETC;
    HGLOBAL copy = CopyBlock(e->block);
    if (!copy) return E_OUTOFMEMORY;
    if (f->tymed & TYMED_HGLOBAL) {
      m->tymed = TYMED_HGLOBAL;
      m->hGlobal = copy;
      return S_OK;
    }
    if (!(f->tymed & TYMED_ISTREAM)) {
      GlobalFree(copy);
      return DV_E_TYMED;
    }
    HRESULT hr = CreateStreamOnHGlobal(copy, TRUE, &m->pstm);
    if (FAILED(hr)) {
      GlobalFree(copy);
      return hr;
    }
    m->tymed = TYMED_ISTREAM;
    return S_OK;
  }
  STDMETHODIMP QueryGetData(FORMATETC *f) override {
    if (!f) return E_INVALIDARG;
    if (!Find(f)) return DV_E_FORMATETC;
    return f->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM) ? S_OK : DV_E_TYMED;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) override {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC **ppenum) override {
    if (!ppenum) return E_INVALIDARG;
    *ppenum = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    try {
      std::vector<FORMATETC> list;
      for (const Entry &e : entries_)
        list.push_back(FORMATETC{e.format, nullptr, e.aspect, -1, TYMED_HGLOBAL | TYMED_ISTREAM});
      return SHCreateStdEnumFmtEtc((UINT)list.size(), list.data(), ppenum);
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  struct Entry {
    CLIPFORMAT format;
    DWORD aspect;
    HGLOBAL block;
  };
  const Entry *Find(const FORMATETC *f) const {
    if (f->lindex != -1) return nullptr;
    for (const Entry &e : entries_)
      if (e.format == f->cfFormat && (e.aspect & f->dwAspect || !f->dwAspect)) return &e;
    return nullptr;
  }
  std::vector<Entry> entries_;
};

}  // namespace

WINUSERAPI UINT WINAPI RegisterClipboardFormatA(LPCSTR lpszFormat) {
  if (!lpszFormat || !*lpszFormat) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FormatTable &t = Formats();
  std::lock_guard<std::mutex> lock(t.mutex);
  try {
    std::string key = bsplatform::FoldCase(lpszFormat);
    auto it = t.byFoldedName.find(key);
    if (it != t.byFoldedName.end()) return it->second;
    if (kFirstFormat + t.names.size() > kLastFormat) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    UINT id = kFirstFormat + (UINT)t.names.size();
    t.names.emplace_back(lpszFormat);
    t.byFoldedName.emplace(std::move(key), id);
    return id;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

WINUSERAPI int WINAPI GetClipboardFormatNameA(UINT format, LPSTR lpszFormatName, int cchMaxCount) {
  if (!lpszFormatName || cchMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FormatTable &t = Formats();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (format < kFirstFormat || format - kFirstFormat >= t.names.size()) {
    lpszFormatName[0] = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string &name = t.names[format - kFirstFormat];
  size_t n = std::min(name.size(), (size_t)cchMaxCount - 1);
  name.copy(lpszFormatName, n);
  lpszFormatName[n] = 0;
  return (int)n;
}

WINOLEAPI_(void) ReleaseStgMedium(LPSTGMEDIUM pmedium) {
  if (!pmedium) return;
  IUnknown *owner = pmedium->pUnkForRelease;
  switch (pmedium->tymed) {
    case TYMED_HGLOBAL:
      if (!owner && pmedium->hGlobal) GlobalFree(pmedium->hGlobal);
      break;
    case TYMED_FILE:
      // The file itself belongs to the medium unless someone else answers for it.
      if (pmedium->lpszFileName) {
        if (!owner) DeleteFileA(bsplatform::Utf16ToUtf8(pmedium->lpszFileName).c_str());
        CoTaskMemFree(pmedium->lpszFileName);
      }
      break;
    case TYMED_ISTREAM:
      if (pmedium->pstm) pmedium->pstm->Release();
      break;
    case TYMED_ISTORAGE:
      if (pmedium->pstg) reinterpret_cast<IUnknown *>(pmedium->pstg)->Release();
      break;
    default:
      break;
  }
  if (owner) owner->Release();
  pmedium->tymed = TYMED_NULL;
  pmedium->hGlobal = nullptr;
  pmedium->pUnkForRelease = nullptr;
}

WINOLEAPI OleSetClipboard(LPDATAOBJECT pDataObj) {
  if (pDataObj) pDataObj->AddRef();
  IDataObject *old;
  {
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    old = g_clipboard;
    g_clipboard = pDataObj;
  }
  if (old) old->Release();
  return S_OK;
}

WINOLEAPI OleGetClipboard(LPDATAOBJECT *ppDataObj) {
  if (!ppDataObj) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_clipboardMutex);
  *ppDataObj = g_clipboard;
  if (!g_clipboard) return E_FAIL;
  g_clipboard->AddRef();
  return S_OK;
}

// Flushing renders what the object offers into a snapshot that the clipboard keeps, and
// lets the object itself go, as an application that exits leaves its data behind.
WINOLEAPI OleFlushClipboard(void) {
  IDataObject *source;
  {
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    source = g_clipboard;
    if (source) source->AddRef();
  }
  if (!source) return S_OK;
  auto *snapshot = new (std::nothrow) Snapshot;
  if (!snapshot) {
    source->Release();
    return E_OUTOFMEMORY;
  }
  snapshot->Render(source);  // outside the lock: the object may call into the clipboard
  IDataObject *old = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    if (g_clipboard == source) {
      old = g_clipboard;
      g_clipboard = snapshot;
      snapshot = nullptr;
    }
  }
  if (old) old->Release();
  if (snapshot) snapshot->Release();  // the clipboard changed meanwhile: the new data stays
  source->Release();
  return S_OK;
}

WINOLEAPI OleIsCurrentClipboard(LPDATAOBJECT pDataObj) {
  std::lock_guard<std::mutex> lock(g_clipboardMutex);
  return pDataObj && pDataObj == g_clipboard ? S_OK : S_FALSE;
}
