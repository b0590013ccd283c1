// CFileStream: the read-only stream over one member extracted for a transfer, handed out by
// the data object for "FileContents". Reads go through a 4096-byte buffer (large reads
// straight into the caller's memory); CopyTo moves large blocks and drives the progress
// window's current-file bar. The stream of the last entry closes the window as it goes.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "common/combase.h"

class CArchiveItemDataObject;
class CProgressDialog;

#define FILESTREAM_BUFFER_SIZE 4096
// The largest block CopyTo moves per call; halved while it cannot be allocated.
#define FILESTREAM_COPY_BLOCK 128000
#define FILESTREAM_COPY_MIN 512

class CFileStream : public CComBase<IStream> {
 public:
  // Takes over hFile (closed at destruction) and a reference to pOwner. pProgress is the
  // owner's window, not owned; fLast marks the stream of the selection's last entry.
  CFileStream(CProgressDialog *pProgress, DWORD cbMember, HANDLE hFile,
              CArchiveItemDataObject *pOwner, BOOL fLast);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;

  // ISequentialStream
  STDMETHODIMP Read(void *pv, ULONG cb, ULONG *pcbRead) override;
  // The stream is read-only: STG_E_ACCESSDENIED, nothing written, nothing moved.
  STDMETHODIMP Write(const void *pv, ULONG cb, ULONG *pcbWritten) override;

  // IStream
  STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER *plibNewPosition) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
  // Copies from the stream's logical position: the bytes still in the read buffer first,
  // then straight from the file.
  STDMETHODIMP CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                      ULARGE_INTEGER *pcbWritten) override;
  STDMETHODIMP Commit(DWORD grfCommitFlags) override;
  STDMETHODIMP Revert() override;
  STDMETHODIMP LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  STDMETHODIMP Stat(STATSTG *pstatstg, DWORD grfStatFlag) override;
  STDMETHODIMP Clone(IStream **ppstm) override;

 private:
  ~CFileStream() override;
  friend struct CLayoutCheck<CFileStream>;

  HANDLE m_hFile;                  // the extracted member; owned
  CProgressDialog *m_pProgress;    // the owner's progress window; not owned
  DWORD m_cbMember;                // the member's size: the current-file bar's 100 %
  BOOL m_fLast;                    // destruction closes the owner's progress window
  DWORD m_ibBuf;                   // next unread byte in m_abBuf
  DWORD m_cbBuf;                   // valid bytes in m_abBuf; 0 until the first fill
  CArchiveItemDataObject *m_pOwner;  // counted
  BYTE m_abBuf[FILESTREAM_BUFFER_SIZE];
};
