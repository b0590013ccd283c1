// The transfer tests' data object: its media and the byte blocks of the shell's formats.
#include "testdata.h"

namespace shelltest {
namespace {

// A read-only stream over bytes that fails once `failAfter` bytes have been read.
class BytesStream final : public bsplatform::ComObject<IStream> {
 public:
  // A negative failAfter means that reading never fails.
  BytesStream(std::string bytes, long failAfter) : bytes_(std::move(bytes)), failAfter_(failAfter) {}
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
      *ppv = static_cast<IStream *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP Read(void *pv, ULONG cb, ULONG *pcbRead) override {
    // Cleared first, so that a failed read reports no bytes.
    if (pcbRead) *pcbRead = 0;
    // With 10 bytes and failAfter 4, a read of 8 succeeds with 4 bytes and the next one fails.
    // With failAfter 0 the very first read fails.
    if (failAfter_ >= 0 && pos_ >= (size_t)failAfter_) return E_FAIL;
    size_t n = std::min<size_t>(cb, bytes_.size() - pos_);
    // The subtraction cannot wrap, as the check above has ruled out a position at or past the
    // limit.
    if (failAfter_ >= 0) n = std::min<size_t>(n, (size_t)failAfter_ - pos_);
    std::memcpy(pv, bytes_.data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = (ULONG)n;
    // Also the answer at the end of the bytes, so a reader must notice the end by a count of 0.
    return S_OK;
  }
  STDMETHODIMP Write(const void *, ULONG, ULONG *) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER *) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG *st, DWORD) override {
    *st = STATSTG{};
    st->type = STGTY_STREAM;
    // The full length, even when reading will fail earlier.
    st->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  STDMETHODIMP Clone(IStream **) override { return E_NOTIMPL; }

 private:
  std::string bytes_;
  long failAfter_;
  size_t pos_ = 0;
};

}  // namespace

// The caller owns the block. Empty input gives a block of size zero, which is never locked.
HGLOBAL BlockOf(const std::string &bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!bytes.empty()) {
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

// "FileContents" requests are looked up by lindex, all others by format alone. Each success hands
// out a new block or stream with no pUnkForRelease, so the receiver's ReleaseStgMedium frees it.
STDMETHODIMP TestData::GetData(FORMATETC *f, STGMEDIUM *m) {
  *m = STGMEDIUM{};
  if (f->cfFormat == Contents()) {
    log.push_back("contents " + std::to_string(f->lindex));
    // Runs before the lookup, so the hook can still add or replace the item being asked for.
    if (onContents) onContents(f->lindex);
    auto it = contents_.find(f->lindex);
    if (it == contents_.end()) return DV_E_LINDEX;
    if ((f->tymed & TYMED_ISTREAM) && contentsTymed == TYMED_ISTREAM) {
      m->tymed = TYMED_ISTREAM;
      m->pstm = new BytesStream(it->second.bytes, it->second.failAfter);
      return S_OK;
    }
    // Memory is given even when contentsTymed says stream, if the request does not allow a stream;
    // failAfter has no effect on it.
    if (!(f->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = BlockOf(it->second.bytes);
    return S_OK;
  }
  auto it = formats_.find(f->cfFormat);
  char name[80] = "";
  // Predefined formats have no registered name and are logged by number, CF_HDROP as "15".
  if (!GetClipboardFormatNameA(f->cfFormat, name, sizeof name)) snprintf(name, sizeof name, "%u", f->cfFormat);
  // Logged before the lookup, so refused requests appear too.
  log.push_back(name);
  if (it == formats_.end()) return DV_E_FORMATETC;
  // Memory wins when the request allows both media.
  if (f->tymed & TYMED_HGLOBAL) {
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = BlockOf(it->second.bytes);
    return S_OK;
  }
  if ((f->tymed & TYMED_ISTREAM) && it->second.stream) {
    m->tymed = TYMED_ISTREAM;
    m->pstm = new BytesStream(it->second.bytes, -1);
    return S_OK;
  }
  return DV_E_TYMED;
}

// The count comes first and the records follow without a gap: two records take sizeof(UINT) plus
// twice the record size.
std::string GroupDescriptor(const std::vector<FILEDESCRIPTORA> &records) {
  UINT count = (UINT)records.size();
  std::string bytes(reinterpret_cast<const char *>(&count), sizeof count);
  for (const FILEDESCRIPTORA &r : records) bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
  return bytes;
}

FILEDESCRIPTORA Descriptor(const std::string &name, DWORD flags, DWORD attributes) {
  FILEDESCRIPTORA d{};
  // Nonzero attributes set their flag themselves. To mark zero attributes as valid, pass
  // FD_ATTRIBUTES in flags.
  d.dwFlags = flags | (attributes ? FD_ATTRIBUTES : 0);
  d.dwFileAttributes = attributes;
  // A name too long for the field is cut and still terminated.
  std::snprintf(d.cFileName, sizeof d.cFileName, "%s", name.c_str());
  return d;
}

}  // namespace shelltest
