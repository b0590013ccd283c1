// The read-only stream over one extracted member; see filestream.h. Used on the consumer's
// thread only, which is the thread of the progress window it moves.
#include "transfer/filestream.h"

#include <cstddef>
#include <cstring>

#include "transfer/dataobject.h"
#include "transfer/progressdialog.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Hands one extracted member's bytes to a consumer, forwards only, since seeking is not
// implemented. Read and CopyTo share one position made of two parts: the file pointer of m_hFile,
// and the unread span from m_ibBuf to m_cbBuf, whose bytes come before that pointer. A call that
// skipped the span would lose data. CopyTo also moves the progress bar after each block.
// Destruction closes the file, then the owner's progress window if this was the last stream, and
// only then releases the owner.
template <>
struct CLayoutCheck<CFileStream> {
  static_assert(offsetof(CFileStream, m_cRef) == sizeof(void *));
  static_assert(FieldsInOrder({offsetof(CFileStream, m_cRef), offsetof(CFileStream, m_hFile),
                               offsetof(CFileStream, m_pProgress), offsetof(CFileStream, m_cbMember),
                               offsetof(CFileStream, m_fLast), offsetof(CFileStream, m_ibBuf),
                               offsetof(CFileStream, m_cbBuf), offsetof(CFileStream, m_pOwner),
                               offsetof(CFileStream, m_abBuf)}));
};
#pragma GCC diagnostic pop

namespace {

// The HRESULT of the platform's last error, or none when it reports none.
HRESULT LastErrorResult(HRESULT hrNone) {
  // Error 0 would map to S_OK and hide the failure, so hrNone replaces it; error 30 gives
  // 0x8007001E.
  DWORD dwError = GetLastError();
  return dwError ? HRESULT_FROM_WIN32(dwError) : hrNone;
}

}  // namespace

CFileStream::CFileStream(CProgressDialog *pProgress, DWORD cbMember, HANDLE hFile,
                         CArchiveItemDataObject *pOwner, BOOL fLast)
    : m_hFile(hFile),
      m_pProgress(pProgress),
      m_cbMember(cbMember),
      m_fLast(fLast),
      m_ibBuf(0),
      m_cbBuf(0),
      m_pOwner(pOwner) {
  // The reference keeps the owner callable until the destructor has run.
  if (m_pOwner) m_pOwner->AddRef();
}

CFileStream::~CFileStream() {
  if (m_hFile != INVALID_HANDLE_VALUE && m_hFile != nullptr) CloseHandle(m_hFile);
  if (m_pOwner) {
    // CloseProgress has to come before Release, which may destroy the owner.
    if (m_fLast) m_pOwner->CloseProgress();
    m_pOwner->Release();
  }
}

STDMETHODIMP CFileStream::QueryInterface(REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IStream *>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Each pass drains the buffer, reads whole blocks directly, then refills the buffer for the tail.
// With an empty buffer, a long file and cb 10000, 8192 bytes go straight to pv, 4096 are buffered
// and 1808 of those copied, which leaves m_ibBuf at 1808. S_FALSE with a smaller count means the
// file ended first.
STDMETHODIMP CFileStream::Read(void *pv, ULONG cb, ULONG *pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (cb == 0) return S_OK;
  if (!pv) return STG_E_INVALIDPOINTER;
  BYTE *pbDest = static_cast<BYTE *>(pv);
  ULONG cbLeft = cb;
  HRESULT hrFailure = S_OK;
  for (;;) {
    // What is left in the buffer first.
    if (m_ibBuf < m_cbBuf) {
      ULONG cbTake = m_cbBuf - m_ibBuf;
      if (cbTake > cbLeft) cbTake = cbLeft;
      memcpy(pbDest, m_abBuf + m_ibBuf, cbTake);
      m_ibBuf += cbTake;
      pbDest += cbTake;
      cbLeft -= cbTake;
      if (cbLeft == 0) break;
    }
    // Whole blocks straight into the caller's memory.
    if (cbLeft > FILESTREAM_BUFFER_SIZE) {
      // The buffer is used up here, so going past it keeps the bytes in order. A remainder of
      // exactly 4096 still goes through the buffer.
      DWORD cbWant = cbLeft - cbLeft % FILESTREAM_BUFFER_SIZE;
      DWORD cbGot = 0;
      if (!ReadFile(m_hFile, pbDest, cbWant, &cbGot, nullptr)) {
        OutputDebugStringA("Stream read IO error");
        hrFailure = LastErrorResult(S_FALSE);
        break;
      }
      pbDest += cbGot;
      cbLeft -= cbGot;
      if (cbGot < cbWant) break;  // the end of the file
    }
    if (cbLeft == 0) break;
    // A short last fill means the file has ended.
    if (m_cbBuf > 0 && m_cbBuf < FILESTREAM_BUFFER_SIZE) break;
    DWORD cbGot = 0;
    if (!ReadFile(m_hFile, m_abBuf, FILESTREAM_BUFFER_SIZE, &cbGot, nullptr)) {
      OutputDebugStringA("Stream read IO error 2");
      hrFailure = LastErrorResult(S_FALSE);
      break;
    }
    if (cbGot == 0) break;
    // The indexes change only after a successful fill; a failed one leaves the buffer marked as
    // used up.
    m_cbBuf = cbGot;
    m_ibBuf = 0;
  }
  // Bytes delivered before a failure are counted too, so the count can be nonzero beside an error.
  if (pcbRead) *pcbRead = cb - cbLeft;
  if (hrFailure != S_OK) return hrFailure;
  return cbLeft ? S_FALSE : S_OK;
}

STDMETHODIMP CFileStream::Write(const void *pv, ULONG cb, ULONG *pcbWritten) {
  (void)pv;
  (void)cb;
  if (pcbWritten) *pcbWritten = 0;
  return STG_E_ACCESSDENIED;
}

STDMETHODIMP CFileStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER *plibNewPosition) {
  (void)dlibMove;
  (void)dwOrigin;
  (void)plibNewPosition;
  return E_NOTIMPL;
}

STDMETHODIMP CFileStream::SetSize(ULARGE_INTEGER libNewSize) {
  (void)libNewSize;
  return E_NOTIMPL;
}

STDMETHODIMP CFileStream::CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                                 ULARGE_INTEGER *pcbWritten) {
  DWORD cbBlock = FILESTREAM_COPY_BLOCK;
  BYTE *pbBlock = nullptr;
  // Tries 128000, 64000 and so on down to 1000 bytes; the next half, 500, is below the limit and
  // ends the search.
  while (cbBlock > FILESTREAM_COPY_MIN) {
    pbBlock = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, cbBlock));
    if (pbBlock) break;
    cbBlock /= 2;
  }
  if (!pbBlock) return E_OUTOFMEMORY;
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  if (!pstm) {
    HeapFree(GetProcessHeap(), 0, pbBlock);
    return STG_E_INVALIDPOINTER;
  }

  DWORD cbLeft = cb.LowPart;
  ULONGLONG cbCopied = 0;
  HRESULT hr = S_OK;
  bool fFirst = true;
  while (cbLeft != 0) {
    DWORD cbWant = cbBlock < cbLeft ? cbBlock : cbLeft;
    DWORD cbGot = 0;
    if (fFirst && m_ibBuf < m_cbBuf) {
      // The stream's logical position lies in the read buffer: its bytes go first.
      cbGot = m_cbBuf - m_ibBuf;
      if (cbGot > cbWant) cbGot = cbWant;
      memcpy(pbBlock, m_abBuf + m_ibBuf, cbGot);
      m_ibBuf += cbGot;
      // The file pointer stands just after the buffered bytes, so the rest of the block follows on
      // directly. After a Read that used 1808 of 4096 bytes, a block of 128000 takes 2288 from the
      // buffer and 125712 from the file.
      if (cbGot < cbWant) {
        DWORD cbMore = 0;
        if (!ReadFile(m_hFile, pbBlock + cbGot, cbWant - cbGot, &cbMore, nullptr)) {
          hr = E_FAIL;
          break;
        }
        cbGot += cbMore;
      }
    } else if (!ReadFile(m_hFile, pbBlock, cbWant, &cbGot, nullptr)) {
      hr = E_FAIL;
      break;
    }
    fFirst = false;
    // Reaching the end of the file before cb bytes is no error; hr keeps the last write's result,
    // or S_OK if there was none.
    if (cbGot == 0) break;
    if (pcbRead) pcbRead->QuadPart += cbGot;
    cbCopied += cbGot;
    cbLeft -= cbGot;
    ULONG cbWritten = 0;
    hr = pstm->Write(pbBlock, cbGot, &cbWritten);
    if (FAILED(hr)) break;
    if (m_pProgress) {
      // The 64-bit cbCopied keeps the multiplication from overflowing, and it counts this call's
      // bytes only. 128000 of 512000 bytes give 25; a zero size gives 100 instead of a division by
      // zero.
      int nPercent = m_cbMember ? static_cast<int>(cbCopied * 100 / m_cbMember) : 100;
      m_pProgress->SetCurrentFilePos(nPercent);
      // Pumping between blocks lets the window repaint and its button react while the copy
      // occupies the thread.
      m_pProgress->PumpMessages();
    }
    // A failed write has left the loop by now, so its bytes count as read but not as written.
    if (pcbWritten) pcbWritten->QuadPart += cbWritten;
  }
  HeapFree(GetProcessHeap(), 0, pbBlock);
  return hr;
}

STDMETHODIMP CFileStream::Commit(DWORD grfCommitFlags) {
  (void)grfCommitFlags;
  return S_OK;
}

STDMETHODIMP CFileStream::Revert() { return E_NOTIMPL; }

STDMETHODIMP CFileStream::LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) {
  (void)libOffset;
  (void)cb;
  (void)dwLockType;
  return E_NOTIMPL;
}

STDMETHODIMP CFileStream::UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) {
  (void)libOffset;
  (void)cb;
  (void)dwLockType;
  return E_NOTIMPL;
}

STDMETHODIMP CFileStream::Stat(STATSTG *pstatstg, DWORD grfStatFlag) {
  (void)pstatstg;
  (void)grfStatFlag;
  return E_NOTIMPL;
}

STDMETHODIMP CFileStream::Clone(IStream **ppstm) {
  if (ppstm) *ppstm = nullptr;
  return E_NOTIMPL;
}
