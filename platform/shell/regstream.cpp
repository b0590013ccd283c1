// The registry-stream service: an in-memory IStream loaded from a registry value and, when
// opened for writing, stored back into it (REG_BINARY) when the last reference goes.
#include "platform/shell/shellint.h"

#include <cstring>
#include <mutex>

#include "bsplatform/shell.h"

namespace bsshell {
namespace {

// Serves a registry value as a seekable byte stream held in memory. SHOpenRegStreamA reads the
// value once and hands over the bytes; Read, Write, Seek and CopyTo then share one position and
// one buffer under mutex_. Write and SetSize set dirty_, and Store puts the whole buffer back,
// either from Commit or from the destructor at the last release. A stream that was never changed
// stores nothing.
class RegStream final : public ComObject<IStream> {
 public:
  RegStream(HKEY root, std::string subkey, std::string value, bool write, std::vector<BYTE> data)
      : root_(root), subkey_(std::move(subkey)), value_(std::move(value)), write_(write), data_(std::move(data)) {}
  ~RegStream() override {
    if (write_ && dirty_) Store();
  }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *ppv = static_cast<IStream *>(this);
      // The caller receives a reference of its own and has to release it.
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP Read(void *pv, ULONG cb, ULONG *pcbRead) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    // A position at or past the end reads nothing. With 10 bytes and the position at 8, asking for
    // 5 gives n = 2 and S_FALSE.
    size_t n = pos_ < data_.size() ? std::min<size_t>(cb, data_.size() - pos_) : 0;
    if (n) std::memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = (ULONG)n;
    return n == cb ? S_OK : S_FALSE;
  }
  STDMETHODIMP Write(const void *pv, ULONG cb, ULONG *pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!write_) return STG_E_ACCESSDENIED;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      // Grows only when the write passes the end, otherwise it overwrites in place. After a seek
      // past the end the gap becomes zeros: 5 bytes, position 8 and cb 2 make 10 bytes, with 5 to
      // 7 zero.
      if (pos_ + cb > data_.size()) data_.resize(pos_ + cb);
    } catch (const std::bad_alloc &) {
      return STG_E_MEDIUMFULL;
    }
    if (cb) std::memcpy(data_.data() + pos_, pv, cb);
    pos_ += cb;
    dirty_ = true;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPos) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown origin gives -1, which the next check rejects. A target before the start is
    // refused with the position unchanged; one past the end is allowed.
    LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? (LONGLONG)pos_
                  : origin == STREAM_SEEK_END ? (LONGLONG)data_.size() : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    LONGLONG to = base + move.QuadPart;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    pos_ = (size_t)to;
    if (newPos) newPos->QuadPart = (ULONGLONG)to;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if (!write_) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      // The position stays where it was, so after shrinking it may lie past the end, where Read
      // gives nothing.
      data_.resize((size_t)size.QuadPart);
    } catch (const std::bad_alloc &) {
      return STG_E_MEDIUMFULL;
    }
    dirty_ = true;
    return S_OK;
  }
  STDMETHODIMP CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead, ULARGE_INTEGER *pcbWritten) override {
    if (!pstm) return STG_E_INVALIDPOINTER;
    std::vector<BYTE> chunk;
    {
      // The bytes are copied out and the lock is released before the target is called. The target
      // may be this very stream, whose Write takes the same non-recursive mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      size_t n = pos_ < data_.size() ? (size_t)std::min<ULONGLONG>(cb.QuadPart, data_.size() - pos_) : 0;
      chunk.assign(data_.begin() + (ptrdiff_t)pos_, data_.begin() + (ptrdiff_t)(pos_ + n));
      pos_ += n;
    }
    ULONG written = 0;
    HRESULT hr = pstm->Write(chunk.data(), (ULONG)chunk.size(), &written);
    // The position has moved by this count even if the target's Write failed or took less.
    if (pcbRead) pcbRead->QuadPart = chunk.size();
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }
  STDMETHODIMP Commit(DWORD) override {
    // Store clears dirty_ on success, so the destructor does not write the same bytes again. After
    // a failure it stays set and the destructor tries once more.
    if (write_ && dirty_) return Store() ? S_OK : STG_E_MEDIUMFULL;
    return S_OK;
  }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG *st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    // Zeroing leaves the name pointer null whatever the flags ask for, so the caller has no name
    // to free.
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    std::lock_guard<std::mutex> lock(mutex_);
    st->cbSize.QuadPart = data_.size();
    st->grfMode = write_ ? STGM_READWRITE : STGM_READ;
    return S_OK;
  }
  STDMETHODIMP Clone(IStream **ppstm) override {
    if (ppstm) *ppstm = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Creates the key if it is missing and replaces the whole value. It takes mutex_ itself, so
  // callers must not hold it.
  bool Store() {
    HKEY hkey;
    if (RegCreateKeyExA(root_, subkey_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hkey, nullptr) != ERROR_SUCCESS)
      return false;
    std::lock_guard<std::mutex> lock(mutex_);
    LONG rc = RegSetValueExA(hkey, value_.c_str(), 0, REG_BINARY, data_.data(), (DWORD)data_.size());
    RegCloseKey(hkey);
    if (rc == ERROR_SUCCESS) dirty_ = false;
    return rc == ERROR_SUCCESS;
  }

  // Kept as passed, neither duplicated nor closed here: it must still be open whenever Store runs.
  HKEY root_;
  std::string subkey_, value_;
  bool write_;
  bool dirty_ = false;
  std::mutex mutex_;
  std::vector<BYTE> data_;
  size_t pos_ = 0;
};

}  // namespace
}  // namespace bsshell

using namespace bsshell;

// Returns null for a null key, for lack of memory, and for a value that cannot be read when the
// mode does not allow writing.
IStream *WINAPI SHOpenRegStreamA(HKEY hkey, LPCSTR pszSubkey, LPCSTR pszValue, DWORD grfMode) {
  if (!hkey) return nullptr;
  try {
    std::string subkey = pszSubkey ? pszSubkey : "", value = pszValue ? pszValue : "";
    bool write = (grfMode & (STGM_WRITE | STGM_READWRITE)) != 0;
    std::vector<BYTE> data;
    if ((grfMode & 3) == STGM_WRITE) {
      // Write-only: the stream starts empty, so what is stored is exactly what was written
      // and never a shorter state followed by the tail of an older one.
      return new RegStream(hkey, std::move(subkey), std::move(value), true, std::move(data));
    }
    HKEY key;
    bool found = false;
    if (RegOpenKeyExA(hkey, subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      // Most streams are small (a view's column state is a few dozen bytes): one read into
      // room for them, a second only for a larger value.
      DWORD type = 0, size = 256;
      data.resize(size);
      LONG status = RegQueryValueExA(key, value.c_str(), nullptr, &type, data.data(), &size);
      // ERROR_MORE_DATA puts the needed size into `size`. The value may grow between two reads,
      // hence the repeat, limited to four so that a constantly changing value cannot hold the
      // caller.
      for (int tries = 0; status == ERROR_MORE_DATA && tries < 4; ++tries) {
        data.resize(size);
        status = RegQueryValueExA(key, value.c_str(), nullptr, &type, data.data(), &size);
      }
      if (status == ERROR_SUCCESS) {
        // Trims the buffer to the bytes really read; otherwise the stream would end in padding
        // from the 256-byte first guess.
        data.resize(size);
        found = true;
      }
      RegCloseKey(key);
    }
    if (!found) {
      // A writable stream may start from a missing value: it begins empty, and Store creates key
      // and value later.
      if (!write) return nullptr;
      data.clear();
    }
    return new RegStream(hkey, std::move(subkey), std::move(value), write, std::move(data));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
