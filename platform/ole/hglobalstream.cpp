// Streams over global memory (CreateStreamOnHGlobal): reads and writes at a position kept
// by each stream, the block grown as writing passes its end. Clones share the block and
// each keeps its own position; the block is freed with the last of them when the creator
// asked for that.
#include <ole2.h>

#include <cstring>
#include <memory>
#include <new>

#include "bsplatform/combase.h"

namespace {

// The block shared by a stream and its clones.
struct Shared {
  // Growing may replace this handle, so the streams read it from here each time and keep no copy.
  HGLOBAL block = nullptr;
  ULONGLONG size = 0;  // the stream's logical size (the block may be larger)
  bool free = false;
  ~Shared() {
    if (free && block) GlobalFree(block);
  }
};

class HGlobalStream final : public bsplatform::ComObject<IStream> {
 public:
  explicit HGlobalStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  HGLOBAL Block() const { return shared_->block; }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *ppv = static_cast<IStream *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  STDMETHODIMP Read(void *pv, ULONG cb, ULONG *pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // A position past the end, left by Seek or by a shrink, counts as nothing left; the test also
    // keeps the unsigned subtraction from wrapping. With size 10 and position 8, a request for 5
    // bytes gets 2 and still returns S_OK.
    ULONGLONG left = pos_ < shared_->size ? shared_->size - pos_ : 0;
    ULONG n = (ULONG)(cb < left ? cb : left);
    if (n) {
      auto *base = static_cast<BYTE *>(GlobalLock(shared_->block));
      if (!base) return E_OUTOFMEMORY;
      std::memcpy(pv, base + pos_, n);
      GlobalUnlock(shared_->block);
    }
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  STDMETHODIMP Write(const void *pv, ULONG cb, ULONG *pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // An empty write returns before the size check, so it does not extend the stream even when the
    // position lies past the end.
    if (!cb) return S_OK;
    ULONGLONG end = pos_ + cb;
    // Room is made before the block is locked, since Resize may replace the handle. Writing 5
    // bytes at position 8 of a 10-byte stream first makes the size 13; if that fails, the position
    // stays put.
    if (end > shared_->size) {
      HRESULT hr = Resize(end);
      if (FAILED(hr)) return hr;
    }
    auto *base = static_cast<BYTE *>(GlobalLock(shared_->block));
    if (!base) return STG_E_MEDIUMFULL;
    std::memcpy(base + pos_, pv, cb);
    GlobalUnlock(shared_->block);
    pos_ = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPos) override {
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = (LONGLONG)pos_; break;
      case STREAM_SEEK_END: base = (LONGLONG)shared_->size; break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG to = base + move.QuadPart;
    // A target past the end is accepted and leaves the size alone; a later Write there extends the
    // stream. A negative target fails before pos_ changes.
    if (to < 0) return STG_E_INVALIDFUNCTION;
    pos_ = (ULONGLONG)to;
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER size) override { return Resize(size.QuadPart); }

  STDMETHODIMP CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead, ULARGE_INTEGER *pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!pstm) return STG_E_INVALIDPOINTER;
    ULONGLONG read = 0, written = 0;
    BYTE buf[16384];
    // A count larger than what remains copies up to the end: Read then yields zero bytes and the
    // loop stops. Read has released its lock before the target is written, so the target may be a
    // clone whose Write moves the shared block.
    while (read < cb.QuadPart) {
      ULONG want = (ULONG)(cb.QuadPart - read < sizeof buf ? cb.QuadPart - read : sizeof buf);
      ULONG got = 0;
      HRESULT hr = Read(buf, want, &got);
      if (FAILED(hr)) return hr;
      if (!got) break;
      read += got;
      ULONG put = 0;
      hr = pstm->Write(buf, got, &put);
      written += put;
      if (FAILED(hr) || put != got) {
        // Bytes the target did not take still count as read, and this stream's position stays
        // after them.
        if (pcbRead) pcbRead->QuadPart = read;
        if (pcbWritten) pcbWritten->QuadPart = written;
        return FAILED(hr) ? hr : STG_E_MEDIUMFULL;
      }
    }
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return S_OK;
  }

  // Writes go straight to the shared block, so there is nothing to flush here and nothing for
  // Revert to undo.
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHODIMP Stat(STATSTG *st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    // Clearing the structure leaves pwcsName null whatever the flags ask, so the caller has no
    // name to free.
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = shared_->size;
    st->grfMode = STGM_READWRITE;
    return S_OK;
  }

  STDMETHODIMP Clone(IStream **ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    auto *copy = new (std::nothrow) HGlobalStream(shared_);
    if (!copy) return E_OUTOFMEMORY;
    copy->pos_ = pos_;
    *ppstm = copy;
    return S_OK;
  }

 private:
  // Sets the logical size seen by all streams on the block and enlarges the block when it is too
  // small. Shrinking changes just the number and keeps the memory. On failure both size and handle
  // stay as they were.
  HRESULT Resize(ULONGLONG size) {
    if (size > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    if (size > GlobalSize(shared_->block)) {
      // Grown by half again, so that many small writes move the block only a few times.
      ULONGLONG want = size + size / 2;
      // A size of 100 asks for 150 bytes. Near the 32-bit limit the extra half would pass it, so
      // the exact size is requested.
      if (want > 0xFFFFFFFFull) want = size;
      HGLOBAL grown = GlobalReAlloc(shared_->block, (SIZE_T)want, GMEM_MOVEABLE);
      // A failed GlobalReAlloc leaves the old block valid, so a second try without the spare room
      // can follow.
      if (!grown) grown = GlobalReAlloc(shared_->block, (SIZE_T)size, GMEM_MOVEABLE);
      if (!grown) return E_OUTOFMEMORY;
      shared_->block = grown;
    }
    shared_->size = size;
    return S_OK;
  }

  std::shared_ptr<Shared> shared_;
  ULONGLONG pos_ = 0;
};

}  // namespace

WINOLEAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM *ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  auto shared = std::shared_ptr<Shared>(new (std::nothrow) Shared, [](Shared *s) { delete s; });
  if (!shared) return E_OUTOFMEMORY;
  if (hGlobal) {
    SIZE_T size = GlobalSize(hGlobal);
    if (!size && GetLastError() == ERROR_INVALID_HANDLE) return E_INVALIDARG;
    shared->block = hGlobal;
    shared->size = size;
  } else {
    shared->block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!shared->block) return E_OUTOFMEMORY;
  }
  shared->free = fDeleteOnRelease;
  *ppstm = new (std::nothrow) HGlobalStream(shared);
  if (!*ppstm) {
    // A block allocated here is freed whatever fDeleteOnRelease says; clearing the handle keeps
    // the destructor of Shared from freeing it again.
    if (!hGlobal) {
      GlobalFree(shared->block);
      shared->block = nullptr;
    }
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

WINOLEAPI GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL *phglobal) {
  if (!phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  // The cast gives null for a null pointer and for a stream of another class, so both are refused.
  // The handle still belongs to the stream, and a later write that grows the block may replace it.
  auto *stream = dynamic_cast<HGlobalStream *>(pstm);
  if (!stream) return E_INVALIDARG;
  *phglobal = stream->Block();
  return S_OK;
}
