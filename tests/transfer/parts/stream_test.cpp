// The file stream over an extracted member (buffered reads, CopyTo after a partial Read,
// the read-only answers) and the format enumerator's slot order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "transfer/filestream.h"
#include "transfer/formatenum.h"

namespace bstest {
namespace {

// A destination stream that keeps what is written; it can refuse writes after a limit.
class SinkStream : public IStream {
 public:
  std::string data;
  // Counts refused calls too, because Write raises it before checking the limit.
  int cWrites = 0;
  // At SIZE_MAX no write is refused, since no total can exceed it. A test sets a smaller value to
  // make the sink fail partway.
  size_t cbRefuseAfter = SIZE_MAX;
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream)) {
      *ppv = this;
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The counts are fixed because the sink lives on the test's stack. Nothing may delete it, so
  // QueryInterface also hands out the pointer without counting.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Read(void *, ULONG, ULONG *) override { return E_NOTIMPL; }
  STDMETHODIMP Write(const void *pv, ULONG cb, ULONG *pcbWritten) override {
    ++cWrites;
    // A write that would pass the limit is refused whole: neither the data nor the caller's count
    // changes. With a limit of 200000 and 128000 bytes held, another 128000 would make 256000, so
    // none of them are kept.
    if (data.size() + cb > cbRefuseAfter) return STG_E_MEDIUMFULL;
    data.append(static_cast<const char *>(pv), cb);
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER *) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG *, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream **) override { return E_NOTIMPL; }
};

// Test content in which a misplaced block shows. The i * 7 term alone would repeat every 26 bytes;
// i / 251 shifts the sequence by one letter every 251 bytes, so byte 251 is 'q' where the plain
// sequence has 'p'. Only lowercase letters occur, which keeps an overwritten 'Z' distinguishable.
std::string Pattern(size_t cb) {
  std::string s(cb, '\0');
  for (size_t i = 0; i < cb; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class FileStreamTest : public ::testing::Test {
 protected:
  // A stream over a new file with these bytes (no owner, no progress window).
  CFileStream *Open(const std::string &bytes) {
    dir_.Write("member", bytes);
    HANDLE h = CreateFileA(dir_.Win32Of("member").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this helper
    // returns a pointer.
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    return new CFileStream(nullptr, static_cast<DWORD>(bytes.size()), h, nullptr, FALSE);
  }
  // Rewrites bytes of the file behind the stream's back.
  void Overwrite(size_t offset, const std::string &bytes) {
    // Mode "r+b" changes bytes in place; "wb" would truncate the file first. The fclose below
    // flushes the C library's buffer, so the new bytes are in the file before the test's next
    // Read.
    FILE *f = fopen(dir_.PathOf("member").c_str(), "r+b");
    ASSERT_TRUE(f);
    fseek(f, static_cast<long>(offset), SEEK_SET);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // The fixture outlives the locals of a test body, so the smart pointers there let go of their
  // streams before the folder object is destroyed.
  zt::TempDir dir_;
};

TEST_F(FileStreamTest, LargeReadsBypassTheBufferAndTheTailIsBuffered) {
  std::string bytes = Pattern(20000);
  CComPtr<CFileStream> pStream(Open(bytes));
  std::string got(10000, '\0');
  ULONG cbRead = 0;
  EXPECT_EQ(pStream->Read(got.data(), 10000, &cbRead), S_OK);
  EXPECT_EQ(cbRead, 10000u);
  EXPECT_EQ(got, bytes.substr(0, 10000));
  // 8192 bytes came straight from the file; the last 1808 from one fill of 4096 (bytes
  // 8192 to 12287). What the file holds there now no longer reaches the reader, what lies
  // after the fill does.
  Overwrite(10000, std::string(4000, 'Z'));
  std::string next(4000, '\0');
  // The fill ended at byte 12288, so 12288 - 10000 = 2288 bytes still come from memory and the
  // other 1712 from the file. The overwrite covers exactly the 4000 bytes asked for here, which
  // puts the change from old letters to 'Z' at the end of the buffer.
  EXPECT_EQ(pStream->Read(next.data(), 4000, &cbRead), S_OK);
  EXPECT_EQ(next.substr(0, 2288), bytes.substr(10000, 2288)) << "the buffered bytes";
  EXPECT_EQ(next.substr(2288), std::string(4000 - 2288, 'Z')) << "read after the buffer";
}

TEST_F(FileStreamTest, EndOfFileGivesShortReadsWithSFalse) {
  std::string bytes = Pattern(5000);
  CComPtr<CFileStream> pStream(Open(bytes));
  // Leaves 50 of the 5000 bytes, so the next request for 100 can be met only in part.
  std::string got(4950, '\0');
  ULONG cbRead = 0;
  ASSERT_EQ(pStream->Read(got.data(), 4950, &cbRead), S_OK);
  char buf[100];
  EXPECT_EQ(pStream->Read(buf, 100, &cbRead), S_FALSE);
  EXPECT_EQ(cbRead, 50u);
  EXPECT_EQ(std::string(buf, 50), bytes.substr(4950));
  EXPECT_EQ(pStream->Read(buf, 100, &cbRead), S_FALSE);
  EXPECT_EQ(cbRead, 0u);
  // The status tells whether the request was met in full, not whether the end was reached: zero
  // bytes wanted at the end of the file is still S_OK.
  EXPECT_EQ(pStream->Read(buf, 0, &cbRead), S_OK) << "nothing wanted";
  EXPECT_EQ(pStream->Read(buf, 10, nullptr), S_FALSE) << "the count is optional";
}

TEST_F(FileStreamTest, EmptyMember) {
  CComPtr<CFileStream> pStream(Open(""));
  char buf[16];
  // Starts non-zero so that the zero expected below proves that Read writes the count even when it
  // delivers nothing.
  ULONG cbRead = 7;
  EXPECT_EQ(pStream->Read(buf, sizeof(buf), &cbRead), S_FALSE);
  EXPECT_EQ(cbRead, 0u);
  // A second, untouched stream, so that CopyTo is tried without an earlier Read having met the
  // end.
  CComPtr<CFileStream> pCopy(Open(""));
  SinkStream sink;
  ULARGE_INTEGER cb, cbIn, cbOut;
  cb.QuadPart = 1000;
  // Running out of data is no failure for CopyTo: it answers S_OK where Read answers S_FALSE, and
  // the two totals tell how much was moved. The sink must not even see an empty Write.
  EXPECT_EQ(pCopy->CopyTo(&sink, cb, &cbIn, &cbOut), S_OK);
  EXPECT_EQ(cbIn.QuadPart, 0u);
  EXPECT_EQ(cbOut.QuadPart, 0u);
  EXPECT_EQ(sink.cWrites, 0);
}

TEST_F(FileStreamTest, CopyToContinuesFromTheLogicalPosition) {
  // Each case leaves the buffer in another state before the copy. After a first read of 10000, for
  // example, 2288 bytes are still buffered, and the copy must deliver those before going on in the
  // file; starting at the file handle's own position would skip them.
  struct Case {
    size_t cbFile, cbFirstRead;
    ULONGLONG cbCopy;
  } cases[] = {
      {300000, 100, 1ull << 40},  // a count larger than the file (only its low 32 bits: 0 here)
      {300000, 100, 0xFFFFFFFFull},
      {300000, 10000, 250000},    // the buffer's tail, then straight from the file, stopping short
      {4096, 4096, 100},          // nothing buffered is left
      {200, 0, 1000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cbFile << " bytes, first read " << c.cbFirstRead);
    std::string bytes = Pattern(c.cbFile);
    CComPtr<CFileStream> pStream(Open(bytes));
    std::string first(c.cbFirstRead, '\0');
    ULONG cbRead = 0;
    if (c.cbFirstRead) {
      ASSERT_EQ(pStream->Read(first.data(), static_cast<ULONG>(c.cbFirstRead), &cbRead), S_OK);
    }
    SinkStream sink;
    ULARGE_INTEGER cb, cbIn, cbOut;
    cb.QuadPart = c.cbCopy;
    EXPECT_EQ(pStream->CopyTo(&sink, cb, &cbIn, &cbOut), S_OK);
    // Mirrors the rule that only the low 32 bits of the count are used: 1 << 40 becomes 0 and
    // copies nothing, while 0xFFFFFFFF stays as it is and copies the 299900 bytes left.
    ULONGLONG cbWanted = c.cbCopy & 0xFFFFFFFFu;
    size_t cbLeft = c.cbFile - c.cbFirstRead;
    size_t cbExpected = cbWanted < cbLeft ? static_cast<size_t>(cbWanted) : cbLeft;
    EXPECT_EQ(sink.data, bytes.substr(c.cbFirstRead, cbExpected));
    EXPECT_EQ(cbIn.QuadPart, cbExpected);
    EXPECT_EQ(cbOut.QuadPart, cbExpected);
    if (cbExpected > 0) {
      // The 2 leaves room for one write of buffered bytes and one of a last partial block. For
      // 299900 bytes the bound is 299900 / 128000 + 2 = 4 writes, which copying in 4096-byte
      // pieces would far exceed.
      EXPECT_LE(sink.cWrites, static_cast<int>(cbExpected / 128000 + 2)) << "large blocks";
    }
  }
}

TEST_F(FileStreamTest, DestinationFailureStopsTheCopy) {
  std::string bytes = Pattern(400000);
  CComPtr<CFileStream> pStream(Open(bytes));
  SinkStream sink;
  // Falls inside the second block of 128000, so the first write succeeds and the second is
  // refused.
  sink.cbRefuseAfter = 200000;
  ULARGE_INTEGER cb, cbIn, cbOut;
  cb.QuadPart = bytes.size();
  // The destination's own error code comes back unchanged, and both totals are filled in although
  // the call fails. They differ by the one block that was read but refused.
  EXPECT_EQ(pStream->CopyTo(&sink, cb, &cbIn, &cbOut), STG_E_MEDIUMFULL);
  EXPECT_EQ(sink.data, bytes.substr(0, 128000));
  EXPECT_EQ(cbOut.QuadPart, 128000u) << "the refused block is read but not written";
  EXPECT_EQ(cbIn.QuadPart, 256000u);
}

TEST_F(FileStreamTest, ReadOnlyAnswers) {
  std::string bytes = Pattern(6000);
  CComPtr<CFileStream> pStream(Open(bytes));
  char buf[100];
  ULONG cbRead = 0;
  ASSERT_EQ(pStream->Read(buf, 100, &cbRead), S_OK);
  // Starts non-zero to show that the refused Write sets the count to 0.
  ULONG cbWritten = 99;
  EXPECT_EQ(pStream->Write("xyz", 3, &cbWritten), STG_E_ACCESSDENIED);
  EXPECT_EQ(cbWritten, 0u);
  EXPECT_EQ(zt::ReadFileBytes(dir_.PathOf("member")), bytes) << "nothing written";
  ASSERT_EQ(pStream->Read(buf, 100, &cbRead), S_OK);
  EXPECT_EQ(std::string(buf, 100), bytes.substr(100, 100)) << "reading goes on where it was";

  STATSTG stat;
  LARGE_INTEGER move{};
  ULARGE_INTEGER size{};
  // A non-null marker: the check after Clone proves that the failing call clears the pointer, so a
  // caller cannot take the old value for an object.
  IStream *pClone = reinterpret_cast<IStream *>(1);
  EXPECT_EQ(pStream->Stat(&stat, 0), E_NOTIMPL);
  EXPECT_EQ(pStream->Seek(move, STREAM_SEEK_SET, nullptr), E_NOTIMPL);
  EXPECT_EQ(pStream->SetSize(size), E_NOTIMPL);
  EXPECT_EQ(pStream->Clone(&pClone), E_NOTIMPL);
  EXPECT_EQ(pClone, nullptr);
  EXPECT_EQ(pStream->Commit(0), S_OK);

  IUnknown *pUnk = nullptr;
  EXPECT_EQ(pStream->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pUnk)), S_OK);
  // QueryInterface added one reference. Once it is dropped, the count of 1 is the one held by
  // pStream.
  EXPECT_EQ(pUnk->Release(), 1u);
  void *pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(pStream->QueryInterface(IID_IDataObject, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
}

// The enumerator as the data object fills it.
CEnumFORMATETC *TwoFormats() {
  auto *pEnum = new CEnumFORMATETC();
  EXPECT_EQ(pEnum->Init(), S_OK);
  // Both records are locals that end with this function, while the tests fetch the formats later,
  // so the enumerator must keep its own copies. The differing tymed values let a test see that a
  // whole record was delivered.
  FORMATETC a = {101, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  FORMATETC b = {102, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
  EXPECT_EQ(pEnum->Add(&a), S_OK);
  EXPECT_EQ(pEnum->Add(&b), S_OK);
  return pEnum;
}

TEST(FormatEnumerator, NextFillsSlotsFromTheLastDeliveredOneBackwards) {
  CComPtr<CEnumFORMATETC> pEnum(TwoFormats());
  FORMATETC slots[5] = {};
  ULONG cFetched = 9;
  // Fetched one at a time, the records come in the order they were added, each in slot 0. The
  // reversal shows only when one call delivers several.
  ASSERT_EQ(pEnum->Next(1, slots, &cFetched), S_OK);
  EXPECT_EQ(cFetched, 1u);
  EXPECT_EQ(slots[0].cfFormat, 101);
  EXPECT_EQ(slots[0].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  EXPECT_EQ(slots[0].lindex, -1);
  EXPECT_EQ(slots[0].dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
  ASSERT_EQ(pEnum->Next(1, slots, &cFetched), S_OK);
  EXPECT_EQ(slots[0].cfFormat, 102);
  EXPECT_EQ(slots[0].tymed, static_cast<DWORD>(TYMED_ISTREAM));
  EXPECT_EQ(pEnum->Next(1, slots, &cFetched), S_FALSE);
  EXPECT_EQ(cFetched, 0u);

  EXPECT_EQ(pEnum->Reset(), S_OK);
  // Slots are filled downwards within a call: with two delivered, the first record goes to slot 1
  // and the second to slot 0. The count pointer may be null even for more than one record.
  ASSERT_EQ(pEnum->Next(2, slots, nullptr), S_OK);
  EXPECT_EQ(slots[0].cfFormat, 102) << "the second record in slot 0";
  EXPECT_EQ(slots[1].cfFormat, 101) << "the first record in slot 1";

  EXPECT_EQ(pEnum->Reset(), S_OK);
  FORMATETC five[5] = {};
  // Filling starts from the number delivered, not the number asked for: with 2 of 5 available the
  // first record lands in slot 1, not slot 4.
  EXPECT_EQ(pEnum->Next(5, five, &cFetched), S_FALSE);
  EXPECT_EQ(cFetched, 2u);
  EXPECT_EQ(five[0].cfFormat, 102);
  EXPECT_EQ(five[1].cfFormat, 101);
  EXPECT_EQ(five[2].cfFormat, 0) << "slots after the delivered ones are left alone";
}

TEST(FormatEnumerator, SkipResetCloneAndQueries) {
  CComPtr<CEnumFORMATETC> pEnum(TwoFormats());
  FORMATETC slot = {};
  // Skipping past the two records answers S_FALSE but still moves the cursor to the end, so a
  // Reset is needed before anything can be fetched again.
  EXPECT_EQ(pEnum->Skip(3), S_FALSE);
  EXPECT_EQ(pEnum->Next(1, &slot, nullptr), S_FALSE) << "the cursor stands at the end";
  EXPECT_EQ(pEnum->Reset(), S_OK);
  EXPECT_EQ(pEnum->Skip(2), S_OK) << "reaching the end exactly";
  EXPECT_EQ(pEnum->Reset(), S_OK);
  EXPECT_EQ(pEnum->Skip(1), S_OK);
  ASSERT_EQ(pEnum->Next(1, &slot, nullptr), S_OK);
  EXPECT_EQ(slot.cfFormat, 102);
  IEnumFORMATETC *pClone = reinterpret_cast<IEnumFORMATETC *>(1);
  EXPECT_EQ(pEnum->Clone(&pClone), E_NOTIMPL);
  EXPECT_EQ(pClone, nullptr);
  IUnknown *pUnk = nullptr;
  ASSERT_EQ(pEnum->QueryInterface(IID_IEnumFORMATETC, reinterpret_cast<void **>(&pUnk)), S_OK);
  EXPECT_EQ(pUnk->Release(), 1u);
  void *pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(pEnum->QueryInterface(IID_IStream, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
}

}  // namespace
}  // namespace bstest
