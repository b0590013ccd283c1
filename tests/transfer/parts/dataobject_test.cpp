// The item data object: its selection block and flat list, the file group descriptor and
// the file-name list, its single extraction with the progress window and Abort, the stream
// requests, the formats it offers, and the removal of its working directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/enumarchive.h"
#include "common/globals.h"
#include "resources/resource.h"
#include "support.h"
#include "transfer/progressdialog.h"

namespace bstest {
namespace {

// The numeric value of the predefined clipboard format CF_HDROP, the list of file names. The data
// object serves it through GetData but answers S_FALSE when asked through QueryGetData, and the
// tests below pin both sides.
constexpr CLIPFORMAT kCfHdrop = 15;

// Each test starts with a folder opened on the archive below. Tests that need a damaged, huge or
// oddly spelled archive write their own into dir_ and open a second folder on it, leaving folder_
// alone.
class DataObjectTest : public ScriptedDeskTest {
 protected:
  // docs/ (implied) with a.txt and sub/b.txt, an empty folder entry, and top.txt; the
  // members' times differ so the descriptor's times can be told apart.
  std::string Archive() {
    zt::Member a = File("docs/a.txt", "alpha text");
    zt::Member b = File("docs/sub/b.txt", std::string(70000, 'b'));
    // A DOS time holds the hours from bit 11, the minutes from bit 5 and the seconds halved in the
    // low five bits, so the 10 means 20 seconds. Only this member gets its own time of day.
    b.dosTime = (9 << 11) | (30 << 5) | 10;  // 09:30:20
    zt::Member empty = Folder("empty/");
    zt::Member top = File("top.txt", "");
    // A DOS date counts its years from 1980 in the bits from 9 up, so 45 is 2025; the month starts
    // at bit 5 and the day fills the low bits.
    top.dosDate = (45 << 9) | (3 << 5) | 7;  // 2025-03-07
    return WriteArchive(dir_, "d.zip", {a, b, empty, top});
  }
  void SetUp() override {
    ScriptedDeskTest::SetUp();
    folder_.Attach(OpenArchiveFolder(Archive()));
    ASSERT_TRUE(folder_);
  }
  // Copies the block by its allocated size and not up to the first NUL, so binary lists and lists
  // of several NUL-ended names come through whole. The result is the test's own copy, which lets
  // callers free the handle at once.
  static std::string Text(HGLOBAL h) { return std::string(static_cast<const char *>(GlobalLock(h)), GlobalSize(h)); }
  // The defaults ask for the whole object in global memory. Stream requests must override both:
  // lindex picks the entry in the descriptor's order, and tymed becomes TYMED_ISTREAM.
  static FORMATETC Format(CLIPFORMAT cf, LONG lindex = -1, DWORD tymed = TYMED_HGLOBAL) {
    return FORMATETC{cf, nullptr, DVASPECT_CONTENT, lindex, tymed};
  }
  // The descriptor's records.
  static std::vector<FILEDESCRIPTORA> Descriptor(IDataObject *pData) {
    FORMATETC fmt = Format(g_cfFileGroupDescriptor);
    STGMEDIUM medium;
    EXPECT_EQ(pData->GetData(&fmt, &medium), S_OK);
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    // The block is a DWORD count followed directly by the records, without padding, so the first
    // record starts at byte 4.
    const BYTE *pb = static_cast<const BYTE *>(GlobalLock(medium.hGlobal));
    DWORD c = *reinterpret_cast<const DWORD *>(pb);
    // 332 is the size of one FILEDESCRIPTORA, so five records take 4 + 5 * 332 = 1664 bytes. The
    // copy below relies on the same size, and an allocation with spare bytes at the end would fail
    // here.
    EXPECT_EQ(GlobalSize(medium.hGlobal), 4 + 332 * static_cast<SIZE_T>(c));
    std::vector<FILEDESCRIPTORA> records(c);
    memcpy(records.data(), pb + 4, 332 * c);
    GlobalFree(medium.hGlobal);
    return records;
  }
  // Reads until a call fails or delivers nothing. The buffer is smaller than the 70000-byte member
  // on purpose of coverage: that one needs at least eight reads, so the stream's position is
  // exercised too. The stream is not released here; the caller still owns the medium.
  static std::string ReadStream(IStream *pStream) {
    std::string out;
    char buf[9000];
    ULONG cb = 0;
    while (SUCCEEDED(pStream->Read(buf, sizeof(buf), &cb)) && cb) out.append(buf, cb);
    return out;
  }
  // Declared before folder_ so that it is destroyed after it: the folder lets go of the archive
  // before the directory holding the archive goes away.
  zt::TempDir dir_;
  CComPtr<CShellExt> folder_;
};

TEST_F(DataObjectTest, IdListBlockAndFormatsOffered) {
  // The selection is in the opposite order to the fixture's members, so the checks show that the
  // block keeps the order of the selection.
  CComPtr<CArchiveItemDataObject> pData(DataObjectFor(folder_.Get(), {"top.txt", "docs"}));
  ASSERT_TRUE(pData);
  FORMATETC fmt = Format(g_cfIDList);
  EXPECT_EQ(pData->QueryGetData(&fmt), S_FALSE) << "served, but not announced";
  STGMEDIUM medium;
  ASSERT_EQ(pData->GetData(&fmt, &medium), S_OK);
  std::string block = Text(medium.hGlobal);
  GlobalFree(medium.hGlobal);
  const DWORD *pdw = reinterpret_cast<const DWORD *>(block.data());
  // The header is the item count, then one offset for the folder and one for each item, all
  // counted from the start of the block. With two items that is 4 + 3 * 4 = 16 bytes, which is
  // where the folder's list must begin.
  ASSERT_EQ(pdw[0], 2u);
  UINT cbFolder = ItemIdListSize(folder_->FolderIdList());
  EXPECT_EQ(pdw[1], 8 + 4 * 2u) << "the folder's list right after the offsets";
  EXPECT_EQ(0, memcmp(block.data() + pdw[1], folder_->FolderIdList(), cbFolder));
  EXPECT_EQ(pdw[2], pdw[1] + cbFolder);
  EXPECT_STREQ(ItemName(AsArchiveItem(reinterpret_cast<LPCITEMIDLIST>(block.data() + pdw[2]))), "top.txt");
  UINT cbFirst = ItemIdListSize(reinterpret_cast<LPCITEMIDLIST>(block.data() + pdw[2]));
  // The lists lie end to end, so each offset is the previous one plus the previous list's size,
  // terminator included.
  EXPECT_EQ(pdw[3], pdw[2] + cbFirst);
  UINT cbSecond = ItemIdListSize(reinterpret_cast<LPCITEMIDLIST>(block.data() + pdw[3]));
  EXPECT_STREQ(ItemName(AsArchiveItem(reinterpret_cast<LPCITEMIDLIST>(block.data() + pdw[3]))), "docs");
  EXPECT_EQ(block.size(), pdw[3] + cbSecond) << "exactly the size of its contents";

  UINT n = 0;
  EXPECT_EQ(pData->GetCount(&n), S_OK);
  EXPECT_EQ(n, 2u);
  LPITEMIDLIST pidl = nullptr;
  // Index 1 is the second selected item, "docs". The result is absolute: the folder's list with
  // the item's list appended.
  ASSERT_EQ(pData->GetItemIDList(1, &pidl), S_OK);
  CIdList absolute(pidl);
  // Joining two lists drops the two-byte terminator of the first, hence the 2 taken off; the
  // item's own terminator ends the result.
  EXPECT_EQ(ItemIdListSize(absolute.Get()), cbFolder - 2 + cbSecond);
  // Two items give the indices 0 and 1, so 2 is the first one refused. The out pointer must be
  // cleared as well, because it still holds the value from the call before.
  EXPECT_EQ(pData->GetItemIDList(2, &pidl), E_FAIL);
  EXPECT_EQ(pidl, nullptr);

  // Both formats are asked for with TYMED_HGLOBAL and an lindex of -1. File contents are still
  // accepted, although they are enumerated as a stream, so a positive answer here says nothing
  // about the medium.
  for (CLIPFORMAT cf : {g_cfFileGroupDescriptor, g_cfFileContents}) {
    fmt = Format(cf);
    EXPECT_EQ(pData->QueryGetData(&fmt), S_OK);
  }
  fmt = Format(kCfHdrop);
  EXPECT_EQ(pData->QueryGetData(&fmt), S_FALSE);
  fmt = Format(1);  // CF_TEXT
  EXPECT_EQ(pData->GetData(&fmt, &medium), E_FAIL);

  // The enumerator gives the same two formats for both directions; asking for DATADIR_SET is not
  // refused.
  for (DWORD dwDirection : {DATADIR_GET, DATADIR_SET}) {
    CComPtr<IEnumFORMATETC> pEnum;
    ASSERT_EQ(pData->EnumFormatEtc(dwDirection, pEnum.Out()), S_OK);
    FORMATETC first, second;
    ASSERT_EQ(pEnum->Next(1, &first, nullptr), S_OK);
    ASSERT_EQ(pEnum->Next(1, &second, nullptr), S_OK);
    EXPECT_EQ(first.cfFormat, g_cfFileGroupDescriptor);
    EXPECT_EQ(first.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(second.cfFormat, g_cfFileContents);
    EXPECT_EQ(second.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    EXPECT_EQ(first.lindex, -1);
    EXPECT_EQ(second.dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    // Next answers S_FALSE when it cannot deliver the count asked for, so this proves that the
    // list ends after two formats.
    EXPECT_EQ(pEnum->Next(1, &first, nullptr), S_FALSE);
  }
  IUnknown *pUnk = nullptr;
  // Starts as a non-null value, so that the null found after the failed call can only come from
  // QueryInterface clearing it.
  void *pv = reinterpret_cast<void *>(1);
  EXPECT_EQ(pData->QueryInterface(IID_IStream, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
  ASSERT_EQ(pData->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pUnk)), S_OK);
  pUnk->Release();
}

TEST_F(DataObjectTest, FlatListAndDescriptorRecords) {
  // Selecting a folder brings in everything below it, each folder ahead of its contents. Two
  // selected items therefore become five records, and a record's index is also the lindex of its
  // stream.
  CComPtr<CArchiveItemDataObject> pData(DataObjectFor(folder_.Get(), {"docs", "top.txt"}));
  ASSERT_TRUE(pData);
  std::vector<FILEDESCRIPTORA> records = Descriptor(pData.Get());
  struct Expected {
    const char *name;
    DWORD dwAttributes;
    DWORD cb;
    bool fTime;
  } expected[] = {
      {"docs", ARCHIVE_ATTR_FOLDER, 0, false},  // implied: no time of its own
      {"docs\\a.txt", 0, 10, true},
      {"docs\\sub", ARCHIVE_ATTR_FOLDER, 0, false},
      {"docs\\sub\\b.txt", 0, 70000, true},
      {"top.txt", 0, 0, true},
  };
  // Must stop the test on a mismatch, since the loop below uses the record's index on the expected
  // table.
  ASSERT_EQ(records.size(), std::size(expected));
  CComPtr<CEnumArchive> pMaster(folder_->AcquireEntries());
  for (size_t i = 0; i < records.size(); ++i) {
    const FILEDESCRIPTORA &r = records[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(r.cFileName, expected[i].name);
    // The time flag appears just for entries that have a time. Folders still carry the size flag,
    // with a size of zero.
    EXPECT_EQ(r.dwFlags, static_cast<DWORD>(FD_ATTRIBUTES | FD_FILESIZE | (expected[i].fTime ? FD_WRITESTIME : 0)));
    // Compares the low 16 bits alone; anything set above them is left out of the check.
    EXPECT_EQ(r.dwFileAttributes & 0xFFFF, expected[i].dwAttributes);
    EXPECT_EQ(r.nFileSizeHigh, 0u);
    EXPECT_EQ(r.nFileSizeLow, expected[i].cb);
    EXPECT_EQ(r.ftCreationTime.dwLowDateTime | r.ftLastAccessTime.dwHighDateTime, 0u) << "absent fields are zero";
    EXPECT_TRUE(IsEqualGUID(r.clsid, GUID_NULL));
    if (!expected[i].fTime) {
      EXPECT_EQ(r.ftLastWriteTime.dwLowDateTime | r.ftLastWriteTime.dwHighDateTime, 0u);
    }
  }

  // Each member's time is the time extraction gives its file.
  FORMATETC fmt = Format(g_cfFileContents, 3, TYMED_ISTREAM);
  STGMEDIUM medium;
  // Asking for one stream extracts the whole selection, so afterwards the files of the other
  // entries can be looked up on disk too.
  ASSERT_EQ(pData->GetData(&fmt, &medium), S_OK);
  ReleaseStgMedium(&medium);
  String strTemp;
  ASSERT_EQ(pData->GetTempDirPath(&strTemp), S_OK);
  // The entries that are files; 0 and 2 are folders without a time to compare.
  for (int i : {1, 3, 4}) {
    std::string path = std::string(strTemp) + records[i].cFileName;
    WIN32_FIND_DATAA info;
    HANDLE hFind = FindFirstFileA(path.c_str(), &info);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE) << path;
    FindClose(hFind);
    EXPECT_EQ(CompareFileTime(&info.ftLastWriteTime, &records[i].ftLastWriteTime), 0) << path;
  }
  // Guards the comparison above: if every file were given one common time, the loop would pass but
  // this would not.
  EXPECT_NE(CompareFileTime(&records[1].ftLastWriteTime, &records[3].ftLastWriteTime), 0);
}

// A member of 4 GiB or more: its size does not fit the identifier's 32 bits, so the record
// takes it whole from the library (a size of 4 GiB - 1 would make the copy refuse the
// longer stream).
TEST_F(DataObjectTest, ASizeOf4GiBOrMoreIsGivenWhole) {
  // The member really holds one byte. Only the size recorded in the central directory claims 5
  // GiB, which is enough because the test reads descriptors and never asks for the contents.
  zt::Member big = File("big.bin", "x");
  big.zip64 = true;
  big.centralSize = 5ull << 30;
  CComPtr<CShellExt> folder(OpenArchiveFolder(WriteArchive(dir_, "big.zip", {big, File("small.txt", "abc")})));
  ASSERT_TRUE(folder);
  CComPtr<CArchiveItemDataObject> pData(DataObjectFor(folder.Get(), {"big.bin", "small.txt"}));
  ASSERT_TRUE(pData);
  std::vector<FILEDESCRIPTORA> records = Descriptor(pData.Get());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].dwFlags & FD_FILESIZE, static_cast<DWORD>(FD_FILESIZE));
  // 5 GiB is 0x140000000, so the high half must be 1 and the low half 0x40000000. A size cut to 32
  // bits would come out as 1 GiB.
  EXPECT_EQ((ULONGLONG(records[0].nFileSizeHigh) << 32) | records[0].nFileSizeLow, 5ull << 30);
  EXPECT_EQ(records[1].dwFlags & FD_FILESIZE, static_cast<DWORD>(FD_FILESIZE));
  // An ordinary member next to the big one keeps its own size.
  EXPECT_EQ(records[1].nFileSizeLow, 3u);
}

TEST_F(DataObjectTest, NamesInAFolderLevelLoseTheLevelsPath) {
  CComPtr<IShellFolder> pDocs;
  std::vector<CIdList> root = LevelItems(folder_->AsShellFolder());
  ASSERT_EQ(folder_->BindToObject(FindItem(root, "docs"), nullptr, IID_IShellFolder, pDocs.OutVoid()), S_OK);
  // A plain pointer to the object behind pDocs, so pDocs has to stay in scope while it is used.
  CShellExt *pLevel = CShellExt::FromShellFolder(pDocs.Get());
  EXPECT_STREQ(pLevel->FolderPath(), "docs/");
  CComPtr<CArchiveItemDataObject> pData(DataObjectFor(pLevel, {"a.txt", "sub"}));
  ASSERT_TRUE(pData);
  std::vector<std::string> names;
  for (const FILEDESCRIPTORA &r : Descriptor(pData.Get())) names.push_back(r.cFileName);
  // The level's path "docs/" is cut from the front of each name: "docs/sub/b.txt" becomes
  // "sub\\b.txt", with the separators turned round as in the descriptor of the root.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub", "sub\\b.txt"}));
}

TEST_F(DataObjectTest, EmptyFolderLastGivesSFalseAndStaysUsable) {
  std::vector<CIdList> items = LevelItems(folder_->AsShellFolder());
  // The array borrows pointers into the lists held by items, which must therefore outlive both
  // calls to SetSelection.
  LPCITEMIDLIST apidl[] = {FindItem(items, "top.txt"), FindItem(items, "empty")};
  ASSERT_TRUE(apidl[0] && apidl[1]);
  // Built step by step instead of through DataObjectFor, because the return value of SetSelection
  // is what is being tested. The working directory is prepared before the selection is set.
  CComPtr<CArchiveItemDataObject> pData(new CArchiveItemDataObject(folder_.Get()));
  ASSERT_EQ(pData->PrepareTempDir(), S_OK);
  EXPECT_EQ(pData->SetSelection(folder_->FolderIdList(), 2, apidl), S_FALSE);
  // S_FALSE is a success code: both entries are in the list, the empty folder included.
  EXPECT_EQ(Descriptor(pData.Get()).size(), 2u);
  apidl[0] = apidl[1];
  // Looked up again because the line above has overwritten the slot that held it.
  apidl[1] = FindItem(items, "top.txt");
  CComPtr<CArchiveItemDataObject> pOther(new CArchiveItemDataObject(folder_.Get()));
  ASSERT_EQ(pOther->PrepareTempDir(), S_OK);
  EXPECT_EQ(pOther->SetSelection(folder_->FolderIdList(), 2, apidl), S_OK) << "only the last item decides";
}

// A member that fails ends the extraction: the entries before it are still handed out, so a
// copy takes them and stops at the one that failed (naming it), not at the first entry.
TEST_F(DataObjectTest, EntriesBeforeAFailedMemberAreHandedOut) {
  zt::Member bad = File("b-bad.txt", "damaged data");
  // The data itself is stored as given; the wrong checksum is what makes its extraction fail.
  bad.crc = 0x12345678;
  CComPtr<CShellExt> folder(OpenArchiveFolder(
      WriteArchive(dir_, "bad.zip", {File("a-good.txt", "good"), bad, File("c-after.txt", "after")})));
  ASSERT_TRUE(folder);
  CComPtr<CArchiveItemDataObject> pData(DataObjectFor(folder.Get(), {"a-good.txt", "b-bad.txt", "c-after.txt"}));
  ASSERT_TRUE(pData);
  // Has to be scripted before the first request, since that request runs the extraction and so
  // meets the bad member even though it asks for the good one.
  desk_.ExpectMessageBox("BundleScope", IDOK);  // the library's own report of the CRC
  for (LONG i = 0; i < 3; ++i) {
    FORMATETC fmt = Format(g_cfFileContents, i, TYMED_ISTREAM);
    STGMEDIUM medium;
    HRESULT hr = pData->GetData(&fmt, &medium);
    if (i == 0) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(ReadStream(medium.pstm), "good");
      ReleaseStgMedium(&medium);
    } else {
      // Covers the damaged member at 1 and also the one at 2, whose data is fine but which comes
      // after the point where the extraction ended.
      EXPECT_EQ(hr, E_FAIL) << i;
    }
  }
  EXPECT_TRUE(desk_.Saw("b-bad.txt")) << desk_.TranscriptText();
}

TEST_F(DataObjectTest, StreamRequestsExtractOnceAndGiveTheCaptionOnce) {
  CComPtr<CArchiveItemDataObject> pData(DataObjectFor(folder_.Get(), {"docs"}));
  ASSERT_TRUE(pData);
  // Switched on before the first request so that the transcript keeps captions that are later
  // replaced; the check for "Decompressing..." below depends on it.
  desk_.RecordModelessChanges(true);
  // The list is docs, docs\\a.txt, docs\\sub and docs\\sub\\b.txt, so index 1 is the small text
  // file and 3 is the last entry.
  FORMATETC fmt = Format(g_cfFileContents, 1, TYMED_ISTREAM);
  STGMEDIUM medium;
  ASSERT_EQ(pData->GetData(&fmt, &medium), S_OK);
  EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_ISTREAM));
  EXPECT_EQ(medium.pUnkForRelease, nullptr);
  EXPECT_EQ(ReadStream(medium.pstm), "alpha text");
  EXPECT_TRUE(pData->IsExtracted());
  ASSERT_TRUE(pData->Progress());
  // Kept as a plain handle because Progress() turns null once the window closes, and the test
  // still has to ask whether the window exists.
  HWND hwnd = pData->Progress()->m_hwnd;
  CHAR sz[MAX_PATH];
  GetWindowTextA(hwnd, sz, sizeof(sz));
  EXPECT_STREQ(sz, "Copy To Filesystem...");
  GetDlgItemTextA(hwnd, IDC_PROGRESS_ALLTEXT, sz, sizeof(sz));
  // The number shown equals the requested index, which counts from zero, while the total is the
  // count of entries, folders included.
  EXPECT_STREQ(sz, "1  Of  4");
  EXPECT_TRUE(desk_.Saw("Decompressing...")) << "the extraction came first";

  // The last entry's stream closes the window, while the first is still held.
  FORMATETC last = Format(g_cfFileContents, 3, TYMED_ISTREAM);
  STGMEDIUM lastMedium;
  ASSERT_EQ(pData->GetData(&last, &lastMedium), S_OK);
  EXPECT_EQ(ReadStream(lastMedium.pstm), std::string(70000, 'b'));
  ReleaseStgMedium(&lastMedium);
  EXPECT_EQ(pData->Progress(), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));

  // A folder entry has no file; an index past the list is refused.
  FORMATETC folderEntry = Format(g_cfFileContents, 2, TYMED_ISTREAM);
  STGMEDIUM none;
  // The code is the HRESULT form of ERROR_FILE_NOT_FOUND. The index itself is valid, which is why
  // the answer differs from the E_INVALIDARG given for an index outside the list.
  EXPECT_EQ(pData->GetData(&folderEntry, &none), static_cast<HRESULT>(0x80070002));
  EXPECT_EQ(none.pstm, nullptr);
  FORMATETC past = Format(g_cfFileContents, 4, TYMED_ISTREAM);
  EXPECT_EQ(pData->GetData(&past, &none), E_INVALIDARG);
  past.lindex = -1;
  // The -1 that means the whole object for other formats is no entry, so a stream request has to
  // name one.
  EXPECT_EQ(pData->GetData(&past, &none), E_INVALIDARG);

  // A second paste: nothing extracted again, a new window whose caption is not given again.
  ASSERT_TRUE(pData->Progress());
  // The last entry's stream had closed the earlier window, so this one was opened by the requests
  // made since. It keeps the extraction's caption.
  GetWindowTextA(pData->Progress()->m_hwnd, sz, sizeof(sz));
  EXPECT_STREQ(sz, "Decompressing...");
  ReleaseStgMedium(&medium);
}

TEST_F(DataObjectTest, AbortDuringTheExtractionFailsTheRequestAndTheNextOneExtractsAgain) {
  CComPtr<CArchiveItemDataObject> pData(DataObjectFor(folder_.Get(), {"docs"}));
  ASSERT_TRUE(pData);
  // Abort while the second of the four entries is on the window.
  desk_.ExpectModeless(IDD_PROGRESS)
      .When([](bsplatform::DeskWindow &w) {
        // The condition is tested against the live window, where the control may not be found,
        // hence the null check. The text counts from zero, so "1" is docs\\a.txt.
        auto text = w.Control(IDC_PROGRESS_ALLTEXT);
        return text && text->text == "1  Of  4";
      })
      .Click(IDC_PROGRESS_ABORT);
  // Even a request for entry 0, the folder, starts the full extraction, so the abort at entry 1
  // makes this request fail.
  FORMATETC fmt = Format(g_cfFileContents, 0, TYMED_ISTREAM);
  STGMEDIUM medium;
  EXPECT_EQ(pData->GetData(&fmt, &medium), E_FAIL);
  // Staying unextracted is what makes the next request start over instead of handing out a partial
  // result.
  EXPECT_FALSE(pData->IsExtracted());
  ASSERT_TRUE(pData->Progress()) << "the window stays";
  HWND hwndAborted = pData->Progress()->m_hwnd;
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwndAborted, IDC_PROGRESS_ABORT)));
  String strTemp;
  ASSERT_EQ(pData->GetTempDirPath(&strTemp), S_OK);
  EXPECT_EQ(GetFileAttributesA((std::string(strTemp) + "docs/a.txt").c_str()) != INVALID_FILE_ATTRIBUTES, true)
      << "the member being extracted is finished";
  EXPECT_EQ(GetFileAttributesA((std::string(strTemp) + "docs/sub/b.txt").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the next is not started";

  // The retry closes the aborted window before its own: never two for one data object.
  fmt.lindex = 3;
  // Entry 3 is the file the abort left unwritten, so getting its full contents proves that a
  // complete extraction ran.
  ASSERT_EQ(pData->GetData(&fmt, &medium), S_OK);
  EXPECT_FALSE(IsWindow(hwndAborted));
  EXPECT_EQ(ReadStream(medium.pstm), std::string(70000, 'b'));
  ReleaseStgMedium(&medium);
}

TEST_F(DataObjectTest, FileNameListNamesExtractedFilesBelowTemp) {
  CComPtr<CArchiveItemDataObject> pData(DataObjectFor(folder_.Get(), {"top.txt", "docs", "empty"}));
  ASSERT_TRUE(pData);
  FORMATETC fmt = Format(kCfHdrop);
  STGMEDIUM medium;
  ASSERT_EQ(pData->GetData(&fmt, &medium), S_OK);
  std::string block = Text(medium.hGlobal);
  EXPECT_EQ(medium.pUnkForRelease, nullptr);
  GlobalFree(medium.hGlobal);
  String strTemp;
  ASSERT_EQ(pData->GetTempDirPath(&strTemp), S_OK);
  std::string temp(strTemp);
  std::vector<std::string> want = {temp + "top.txt", temp + "docs", temp + "empty"};
  // The fixed part is a 20-byte DROPFILES header plus the extra NUL that ends the list; each name
  // then adds its length and its own NUL.
  size_t cb = 21;
  for (const std::string &name : want) cb += name.size() + 1;
  ASSERT_EQ(block.size(), cb);
  const DWORD *pdw = reinterpret_cast<const DWORD *>(block.data());
  // The first field is the offset of the names, right behind the header. The remaining fields are
  // zero, and the zero in the last one marks the names as ANSI.
  EXPECT_EQ(pdw[0], 20u);
  EXPECT_EQ(pdw[1] | pdw[2] | pdw[3] | pdw[4], 0u);
  std::vector<std::string> names;
  // An empty name ends the list. Only the selected items are named: the contents of docs come
  // along with the folder and are not listed.
  for (size_t at = 20; block[at]; at += names.back().size() + 1) names.emplace_back(block.data() + at);
  EXPECT_EQ(names, want);
  CHAR szTempPath[MAX_PATH];
  GetTempPathA(MAX_PATH, szTempPath);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(names[0].rfind(szTempPath, 0), 0u) << "below TEMP";
  // The names are files that exist: the selection was extracted for them, and the window
  // closed since no stream follows.
  for (const std::string &name : names) EXPECT_NE(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << name;
  EXPECT_EQ(pData->Progress(), nullptr);
  std::string posix;
  ASSERT_TRUE(bsplatform::Win32ToPosixPath(temp + "docs\\sub\\b.txt", posix));
  // Reads the file straight from disk, showing that the contents of a listed folder were extracted
  // although they have no name in the list.
  EXPECT_EQ(zt::ReadFileBytes(posix), std::string(70000, 'b'));
}

// Levels spelled in several cases show as one folder; the extraction writes each member as
// it is spelled, so the file name list names every spelling's folder, the item's own first.
TEST_F(DataObjectTest, FileNameListNamesEveryCaseSpellingOfAFolder) {
  CComPtr<CShellExt> folder(OpenArchiveFolder(WriteArchive(
      dir_, "case.zip",
      {File("Docs/a.txt", "a"), File("docs/b.txt", "b"), File("DOCS/sub/c.txt", "c"), File("docs/SUB/d.txt", "d")})));
  ASSERT_TRUE(folder);
  auto hdropNames = [](CArchiveItemDataObject *pData) {
    FORMATETC fmt = Format(kCfHdrop);
    STGMEDIUM medium;
    EXPECT_EQ(pData->GetData(&fmt, &medium), S_OK);
    std::string block = Text(medium.hGlobal);
    GlobalFree(medium.hGlobal);
    std::vector<std::string> names;
    // The bound on the block's size keeps a list without its final NUL from running past the end.
    for (size_t at = 20; at < block.size() && block[at]; at += names.back().size() + 1)
      names.emplace_back(block.data() + at);
    return names;
  };
  auto files = [](const std::string &winPath) {
    std::string posix;
    EXPECT_TRUE(bsplatform::Win32ToPosixPath(winPath, posix));
    std::vector<std::string> found;
    for (auto &e : std::filesystem::recursive_directory_iterator(posix))
      if (e.is_regular_file()) found.push_back(e.path().filename().string());
    return found;
  };

  // The level shows one folder for the three spellings, under the name taken from "Docs/a.txt".
  CComPtr<CArchiveItemDataObject> pData(DataObjectFor(folder.Get(), {"Docs"}));
  ASSERT_TRUE(pData);
  std::vector<std::string> names = hdropNames(pData.Get());
  String strTemp;
  ASSERT_EQ(pData->GetTempDirPath(&strTemp), S_OK);
  std::string temp(strTemp);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], temp + "Docs");
  // Only the first place is fixed, by the item's own spelling. The others are sorted to make the
  // comparison independent of their order; capitals sort before small letters.
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names[1], temp + "DOCS");
  EXPECT_EQ(names[2], temp + "docs");
  std::vector<std::string> all;
  for (const std::string &name : names)
    for (std::string &f : files(name)) all.push_back(f);
  std::sort(all.begin(), all.end());
  // Each file turns up exactly once across the three folders, so no spelling is left out and no
  // folder is named twice.
  EXPECT_EQ(all, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));

  // A folder inside the level: its own spelling and the levels above it vary alike.
  CComPtr<IShellFolder> pDocs;
  // The lists returned by LevelItems are a temporary that lives until the end of this full
  // expression, long enough for the call to use the pointer found in it.
  ASSERT_EQ(folder->BindToObject(FindItem(LevelItems(folder->AsShellFolder()), "Docs"), nullptr, IID_IShellFolder,
                                 pDocs.OutVoid()),
            S_OK);
  CComPtr<CArchiveItemDataObject> pSub(DataObjectFor(CShellExt::FromShellFolder(pDocs.Get()), {"sub"}));
  ASSERT_TRUE(pSub);
  names = hdropNames(pSub.Get());
  ASSERT_EQ(pSub->GetTempDirPath(&strTemp), S_OK);
  temp = std::string(strTemp);
  // Two spellings of the whole path exist, and each is named as its member spells it. "Docs" has
  // no such folder inside and adds no name. The one matching the item's own "sub" comes first.
  EXPECT_EQ(names, (std::vector<std::string>{temp + "DOCS\\sub", temp + "docs\\SUB"}));

  // A folder whose path in the working directory takes all of MAX_PATH but its NUL is named.
  CHAR szTemp[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, szTemp), 0u);
  // The directory name here serves for its length alone, 12 characters with the backslash.
  const size_t cchWorking = strlen(szTemp) + strlen("TD_0000.DIR\\");
  // Keeps the unsigned subtraction below from wrapping and leaves a name of at least two
  // characters.
  ASSERT_LT(cchWorking, size_t(MAX_PATH - 2));
  // With a TEMP path of 5 characters the working directory takes 17, so the name gets 260 - 1 - 17
  // = 242 and the full path 259, leaving exactly one place for the NUL.
  const std::string longName(MAX_PATH - 1 - cchWorking, 'L');
  CComPtr<CShellExt> longFolder(OpenArchiveFolder(WriteArchive(dir_, "long.zip", {Folder(longName + "/")})));
  ASSERT_TRUE(longFolder);
  CComPtr<CArchiveItemDataObject> pLong(DataObjectFor(longFolder.Get(), {longName}));
  ASSERT_TRUE(pLong);
  names = hdropNames(pLong.Get());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].size(), size_t(MAX_PATH - 1));
}

TEST_F(DataObjectTest, LastReleaseRemovesTheWorkingDirectory) {
  // A plain pointer instead of a CComPtr, because the test gives up its reference by hand and
  // checks the count that Release returns.
  CArchiveItemDataObject *pData = DataObjectFor(folder_.Get(), {"docs"});
  ASSERT_TRUE(pData);
  String strTemp;
  ASSERT_EQ(pData->GetTempDirPath(&strTemp), S_OK);
  FORMATETC fmt = Format(g_cfFileContents, 1, TYMED_ISTREAM);
  STGMEDIUM medium;
  ASSERT_EQ(pData->GetData(&fmt, &medium), S_OK);
  // From here on the stream in the medium holds the only reference, so pData must not be used
  // again.
  EXPECT_EQ(pData->Release(), 1u) << "the stream holds the data object";
  std::string file = std::string(strTemp) + "docs/a.txt";
  EXPECT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << "the files outlive the stream's owner's callers";
  // Releasing the medium releases the stream and with it the last reference to the data object,
  // which is the moment the directory is removed. The path in strTemp was fetched earlier, while
  // the object could still be asked.
  ReleaseStgMedium(&medium);
  EXPECT_EQ(GetFileAttributesA(strTemp), INVALID_FILE_ATTRIBUTES) << "removed with everything in it";
}

}  // namespace
}  // namespace bstest
