// The drag loop (a path of pointer stops across windows, keys, Escape, the source's
// answers and the desk's turn), streams over global memory and the flushed clipboard.
#include "shelltest.h"

#include <cstring>

#include "bsplatform/desk.h"
#include "bsplatform/kernel.h"
#include "bsplatform/shell.h"
#include "testdata.h"

using namespace shelltest;

namespace {

// A target that logs every call with the keys it was given and answers `accept`.
struct LogTarget : IDropTarget {
  std::string name;
  std::vector<std::string> *log;
  // A mask over the effects the caller offers: DragEnter, DragOver and Drop each AND it into
  // *effect. An offer of copy and move (3) against copy (1) leaves 1, and no common bit leaves 0,
  // a refusal.
  DWORD accept = DROPEFFECT_COPY;
  HRESULT enterResult = S_OK;
  // Starts at 1 for the fixture's own hold. Release only counts down and deletes nothing, since
  // the target is a member of the fixture; TearDown checks that the count is back at 1.
  ULONG refs = 1;
  LogTarget(std::string n, std::vector<std::string> *l) : name(std::move(n)), log(l) {}
  STDMETHODIMP QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP DragEnter(IDataObject *, DWORD keys, POINTL pt, DWORD *effect) override {
    // Only x goes into the log, so expected entries read like "A enter 1 @5". The line is written
    // before enterResult is returned, so a refused enter is logged too.
    log->push_back(name + " enter " + std::to_string(keys) + " @" + std::to_string(pt.x));
    *effect &= accept;
    return enterResult;
  }
  STDMETHODIMP DragOver(DWORD keys, POINTL, DWORD *effect) override {
    log->push_back(name + " over " + std::to_string(keys));
    *effect &= accept;
    return S_OK;
  }
  STDMETHODIMP DragLeave() override {
    log->push_back(name + " leave");
    return S_OK;
  }
  STDMETHODIMP Drop(IDataObject *, DWORD keys, POINTL, DWORD *effect) override {
    log->push_back(name + " drop " + std::to_string(keys));
    *effect &= accept;
    return S_OK;
  }
};

// A source that logs its questions; it answers `cancelAt` (from that question on) with
// DRAGDROP_S_CANCEL, Escape with a cancel, and a release with a drop.
struct LogSource : IDropSource {
  std::vector<std::string> *log;
  // Counts only while cancelAt is 0 or more, because the test in QueryContinueDrag stops before
  // the increment otherwise. Drags made before cancelAt is set therefore don't shift the count.
  int questions = 0;
  int cancelAt = -1;
  explicit LogSource(std::vector<std::string> *l) : log(l) {}
  STDMETHODIMP QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed answers: the source is a fixture member, and its lifetime does not depend on the count.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP QueryContinueDrag(BOOL escape, DWORD keys) override {
    log->push_back("ask " + std::string(escape ? "esc " : "") + std::to_string(keys));
    // The count is compared before it is raised, so cancelAt = 1 lets question 0 pass and cancels
    // from question 1 on. This comes before the Escape and button tests and so overrides a release
    // as well.
    if (cancelAt >= 0 && questions++ >= cancelAt) return DRAGDROP_S_CANCEL;
    if (escape) return DRAGDROP_S_CANCEL;
    // Either button still down continues the drag; keys such as 8 (Ctrl alone) mean the button is
    // up and ask for the drop.
    return keys & (MK_LBUTTON | MK_RBUTTON) ? S_OK : DRAGDROP_S_DROP;
  }
  STDMETHODIMP GiveFeedback(DWORD effect) override {
    log->push_back("feedback " + std::to_string(effect));
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }
};

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Gives each test two windows with a target registered on each, one source and a scripted desk.
// Targets and source write to the same log, so an expected list checks the order of calls across
// all of them, not just within one object.
class DragLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "BsDragLoopWindow";
    // The result is not checked: TearDown leaves the class registered, so the next test's SetUp
    // registers the same name again.
    RegisterClassA(&wc);
    a_ = CreateWindowExA(0, wc.lpszClassName, "folder A", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    b_ = CreateWindowExA(0, wc.lpszClassName, "folder B", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(RegisterDragDrop(a_, &ta_), S_OK);
    ASSERT_EQ(RegisterDragDrop(b_, &tb_), S_OK);
    // InstallDesk hands back the desk that was in place, which TearDown needs to restore it before
    // desk_ is destroyed.
    previous_ = bsplatform::InstallDesk(&desk_);
  }
  void TearDown() override {
    bsplatform::InstallDesk(previous_);
    // The path is set outside the fixture, so it is emptied here to keep it from reaching a later
    // test.
    bsplatform::SetDragPath({});
    // Revoking must come before the reference checks below, as a registration holds a reference to
    // its target.
    RevokeDragDrop(a_);
    RevokeDragDrop(b_);
    DestroyWindow(a_);
    DestroyWindow(b_);
    EXPECT_EQ(ta_.refs, 1u);
    EXPECT_EQ(tb_.refs, 1u);
  }
  static bsplatform::DeskDragStop Stop(HWND w, DWORD keys, LONG x = 0) {
    bsplatform::DeskDragStop s;
    s.window = w;
    s.keys = keys;
    s.pt = POINT{x, 0};
    return s;
  }
  // Declared ahead of the targets and the source, which are built with its address.
  std::vector<std::string> log_;
  LogTarget ta_{"A", &log_}, tb_{"B", &log_};
  LogSource source_{&log_};
  TestData *data_ = new TestData;
  HWND a_ = nullptr, b_ = nullptr;
  bsplatform::ScriptedDesk desk_;
  bsplatform::Desk *previous_ = nullptr;

 public:
  // Gives up the reference that came with new; the data object is counted, not deleted directly.
  ~DragLoop() override { data_->Release(); }
};

TEST_F(DragLoop, PointerCrossesWindowsAndDropsWithTheKeysOfTheLastStop) {
  bsplatform::SetDragPath({Stop(a_, MK_LBUTTON, 5), Stop(b_, MK_LBUTTON, 7), Stop(b_, MK_LBUTTON | MK_CONTROL, 9)});
  // A value no drop effect here produces, so the check below shows that the call wrote the result.
  DWORD effect = 99;
  EXPECT_EQ(DoDragDrop(data_, &source_, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
  // The source offers 1 | 2 = 3 and B's mask keeps 3 & 1 = 1, hence copy and "feedback 1"
  // throughout.
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_COPY);
  // Enter and feedback at each stop; leaving A when B is reached; the drop gets the keys of
  // the release (the button already up, Ctrl still held).
  EXPECT_EQ(log_, (std::vector<std::string>{"A enter 1 @5", "feedback 1", "ask 1", "A leave", "B enter 1 @7",
                                            "feedback 1", "ask 1", "B over 9", "feedback 1", "ask 9", "ask 8",
                                            "B drop 8"}));
  EXPECT_TRUE(desk_.Saw("drag: onto \"folder A\" with the left button, then onto \"folder B\" with the left button, then "
                        "onto \"folder B\" with the left button, Ctrl, released (copy, move allowed)"))
      << desk_.TranscriptText();
}

TEST_F(DragLoop, RightButtonEscapeAndTheSourcesCancel) {
  // The right button: the target sees it until the release.
  bsplatform::SetDragDropTarget(b_, MK_RBUTTON | MK_SHIFT);
  DWORD effect = 0;
  EXPECT_EQ(DoDragDrop(data_, &source_, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
  // Right button and Shift are 2 | 4 = 6; the release takes away the button's 2 and leaves 4 for
  // the last question and the drop.
  EXPECT_EQ(log_, (std::vector<std::string>{"B enter 6 @0", "feedback 1", "ask 6", "ask 4", "B drop 4"}));

  // Escape at the end: cancelled, the target hears DragLeave.
  log_.clear();
  // The last argument ends the path with Escape in place of a release, so the final question
  // carries the escape flag with the button still down (keys 1).
  bsplatform::SetDragPath({Stop(a_, MK_LBUTTON)}, true);
  EXPECT_EQ(DoDragDrop(data_, &source_, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_NONE);
  EXPECT_EQ(log_, (std::vector<std::string>{"A enter 1 @0", "feedback 1", "ask 1", "ask esc 1", "A leave"}));

  // The source ends the drag at the second stop: B hears DragLeave, never Drop.
  log_.clear();
  // No question has been counted so far, so the first stop's question is number 0 and passes, and
  // the second stop's is number 1 and cancels.
  source_.cancelAt = 1;
  bsplatform::SetDragPath({Stop(a_, MK_LBUTTON), Stop(b_, MK_LBUTTON)});
  EXPECT_EQ(DoDragDrop(data_, &source_, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(log_, (std::vector<std::string>{"A enter 1 @0", "feedback 1", "ask 1", "A leave", "B enter 1 @0",
                                            "feedback 1", "ask 1", "B leave"}));
}

TEST_F(DragLoop, RefusingTargetsAndWindowsWithoutOne) {
  // A target that refuses in DragEnter hears nothing more; a drop there is no drop.
  ta_.enterResult = E_FAIL;
  // Two stops on the same window show that the refusal lasts: the second brings neither another
  // enter nor an over, only feedback 0. The source answers the release with a drop, yet the call
  // reports a cancel.
  bsplatform::SetDragPath({Stop(a_, MK_LBUTTON), Stop(a_, MK_LBUTTON)});
  DWORD effect = 0;
  EXPECT_EQ(DoDragDrop(data_, &source_, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(log_, (std::vector<std::string>{"A enter 1 @0", "feedback 0", "ask 1", "feedback 0", "ask 1", "ask 0"}));

  // A target whose effect does not meet what the source allows gets DragLeave, not Drop.
  log_.clear();
  // Move (2) against the offered copy (1) leaves 0. Unlike the E_FAIL case, DragEnter succeeded
  // here, so the target is owed a DragLeave.
  tb_.accept = DROPEFFECT_MOVE;
  // With keys of 0 the drag still runs with the left button: B is entered with 1 and the release
  // asks with 0.
  bsplatform::SetDragDropTarget(b_, 0);
  EXPECT_EQ(DoDragDrop(data_, &source_, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(log_, (std::vector<std::string>{"B enter 1 @0", "feedback 0", "ask 1", "ask 0", "B leave"}));

  // No window under the pointer at all.
  log_.clear();
  bsplatform::SetDragPath({});
  EXPECT_EQ(DoDragDrop(data_, &source_, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  // With no stops there is no feedback either; the source is only asked about the release.
  EXPECT_EQ(log_, (std::vector<std::string>{"ask 0"}));
  EXPECT_TRUE(desk_.Saw("drag: nowhere, released (copy allowed)"));
  EXPECT_EQ(DoDragDrop(nullptr, &source_, DROPEFFECT_COPY, &effect), E_INVALIDARG);
}

// A desk that moves the drop to another window and cancels every second drag.
struct SteeringDesk : bsplatform::ScriptedDesk {
  HWND to = nullptr;
  int drags = 0;
  void TrackDrag(bsplatform::DeskDrag &drag) override {
    // Replaces the stops the loop was going to walk, so the path set for window A has no effect
    // and A logs nothing.
    drag.stops = {bsplatform::DeskDragStop{to, MK_LBUTTON, POINT{}}};
    // The count is raised first: drag 1 gives 1 % 2 = 1 and is released, drag 2 gives 0 and ends
    // with Escape.
    drag.escape = ++drags % 2 == 0;
  }
};

TEST_F(DragLoop, TheDeskDecidesWhereTheDropLands) {
  SteeringDesk steering;
  steering.to = b_;
  bsplatform::Desk *before = bsplatform::InstallDesk(&steering);
  bsplatform::SetDragDropTarget(a_, MK_LBUTTON);
  DWORD effect = 0;
  EXPECT_EQ(DoDragDrop(data_, &source_, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
  EXPECT_EQ(DoDragDrop(data_, &source_, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  // Must happen before steering goes out of scope, or the installed pointer would outlive the
  // desk.
  bsplatform::InstallDesk(before);
  EXPECT_EQ(log_, (std::vector<std::string>{"B enter 1 @0", "feedback 1", "ask 1", "ask 0", "B drop 0",
                                            "B enter 1 @0", "feedback 1", "ask 1", "ask esc 1", "B leave"}));
}

TEST(GlobalStreams, GrowSeekCloneAndFreeTheirBlock) {
  // A baseline, not an assumed zero: the checks at the end compare against it, so blocks that were
  // already live don't matter.
  long before = bsplatform::GlobalLiveBlocks();
  IStream *s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  std::string text(40000, 'x');
  // A repeating alphabet makes each position recognisable from the letter read there.
  for (size_t i = 0; i < text.size(); ++i) text[i] = (char)('a' + i % 26);
  ULONG n = 0;
  for (size_t at = 0; at < text.size(); at += 1000) ASSERT_EQ(s->Write(text.data() + at, 1000, &n), S_OK);
  STATSTG st{};
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, text.size());

  LARGE_INTEGER to;
  // Position 80, and 80 % 26 = 2, so the next letters are c, d, e.
  to.QuadPart = 26 * 3 + 2;
  ULARGE_INTEGER pos;
  ASSERT_EQ(s->Seek(to, STREAM_SEEK_SET, &pos), S_OK);
  IStream *clone = nullptr;
  ASSERT_EQ(s->Clone(&clone), S_OK);
  char buf[4] = {};
  ASSERT_EQ(s->Read(buf, 3, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "cde");
  ASSERT_EQ(clone->Read(buf, 2, &n), S_OK);  // its own position, copied from the original
  EXPECT_EQ(std::string(buf, n), "cd");
  // Two bytes before the end of 40000, that is 39998; asking for 4 there still returns S_OK, and
  // only the count tells that 2 came.
  to.QuadPart = -2;
  ASSERT_EQ(s->Seek(to, STREAM_SEEK_END, &pos), S_OK);
  ASSERT_EQ(s->Read(buf, 4, &n), S_OK);
  EXPECT_EQ(n, 2u);  // short at the end
  to.QuadPart = -1;
  EXPECT_EQ(s->Seek(to, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);

  // The block under the stream holds what was written.
  HGLOBAL block = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(s, &block), S_OK);
  ASSERT_GE(GlobalSize(block), text.size());
  EXPECT_EQ(std::memcmp(GlobalLock(block), text.data(), text.size()), 0);
  GlobalUnlock(block);
  // The stream was created to free its block on release, but the clone shares that block, so it
  // goes only with the last of the two.
  s->Release();
  EXPECT_GT(bsplatform::GlobalLiveBlocks(), before);  // the clone keeps it
  clone->Release();
  EXPECT_EQ(bsplatform::GlobalLiveBlocks(), before);

  // Over a block of the caller's that stays.
  HGLOBAL mine = BlockOf("hello");
  // FALSE leaves the block with the caller: it must still be there after the stream's release, and
  // the test frees it itself.
  ASSERT_EQ(CreateStreamOnHGlobal(mine, FALSE, &s), S_OK);
  ASSERT_EQ(s->Read(buf, 4, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "hell");
  s->Release();
  EXPECT_EQ(GlobalSize(mine), 5u);
  GlobalFree(mine);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

TEST(StorageMedia, StreamsAndFilesAreReleased) {
  IStream *s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  // A second reference, one for the medium and one for the test, so that the stream outlives
  // ReleaseStgMedium and its count can be checked.
  s->AddRef();
  STGMEDIUM m{};
  m.tymed = TYMED_ISTREAM;
  m.pstm = s;
  ReleaseStgMedium(&m);
  EXPECT_EQ(s->Release(), 0u);  // the medium's reference went with it

  // A file medium owns its file.
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  std::string path = std::string(temp) + "bs-medium-file.txt";
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  std::u16string wide = bsplatform::Utf8ToUtf16(path);
  m.tymed = TYMED_FILE;
  // ReleaseStgMedium frees the name along with the file, so it has to come from the COM task
  // allocator. The extra unit is for the terminator, which size() leaves out.
  m.lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  std::memcpy(m.lpszFileName, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  ReleaseStgMedium(&m);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Clipboard, FlushingKeepsASnapshotAndLetsTheObjectGo) {
  CLIPFORMAT text = (CLIPFORMAT)RegisterClipboardFormatA("BsTest Text");
  CLIPFORMAT streamed = (CLIPFORMAT)RegisterClipboardFormatA("BsTest Streamed");
  auto *data = new TestData;
  data->Offer(text, "some text");
  data->Offer(streamed, "bytes of a stream", true);
  data->Contents(0, "item zero");  // per-item contents are not rendered
  ASSERT_EQ(OleSetClipboard(data), S_OK);
  // One reference is the test's, the other the clipboard's; the flush gives the latter back, so
  // the release below drops the last one and later reads can only come from the snapshot.
  EXPECT_EQ(data->Refs(), 2u);
  ASSERT_EQ(OleFlushClipboard(), S_OK);
  EXPECT_EQ(data->Refs(), 1u);
  EXPECT_EQ(OleIsCurrentClipboard(data), S_FALSE);
  data->Release();

  IDataObject *got = nullptr;
  ASSERT_EQ(OleGetClipboard(&got), S_OK);
  // Fetches one format and returns its bytes as text, with a "stream:" prefix that shows which
  // medium came back. The medium is the caller's after GetData, so it is released on each
  // successful read.
  auto read = [got](CLIPFORMAT cf, DWORD tymed) -> std::string {
    FORMATETC f{cf, nullptr, DVASPECT_CONTENT, -1, tymed};
    STGMEDIUM m{};
    if (FAILED(got->GetData(&f, &m))) return "(none)";
    std::string out;
    if (m.tymed == TYMED_HGLOBAL) {
      // The length comes from the block's size, not from a terminator, so surplus bytes would show
      // up in the comparison.
      out.assign(static_cast<char *>(GlobalLock(m.hGlobal)), GlobalSize(m.hGlobal));
      GlobalUnlock(m.hGlobal);
    } else {
      char buf[64];
      ULONG n = 0;
      m.pstm->Read(buf, sizeof buf, &n);
      out = "stream:" + std::string(buf, n);
    }
    ReleaseStgMedium(&m);
    return out;
  };
  EXPECT_EQ(read(text, TYMED_HGLOBAL), "some text");
  EXPECT_EQ(read(streamed, TYMED_HGLOBAL), "bytes of a stream");
  // The same format is served on either medium, whichever the request names.
  EXPECT_EQ(read(text, TYMED_ISTREAM), "stream:some text");
  EXPECT_EQ(read(TestData::Contents(), TYMED_ISTREAM | TYMED_HGLOBAL), "(none)");
  FORMATETC q{text, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(got->QueryGetData(&q), S_OK);
  IEnumFORMATETC *formats = nullptr;
  ASSERT_EQ(got->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  FORMATETC rec[4];
  ULONG fetched = 0;
  // Four records asked for and two there: S_FALSE reports the shortfall, and the per-item contents
  // are not among them.
  EXPECT_EQ(formats->Next(4, rec, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  formats->Release();
  got->Release();
  // Empties the clipboard, both for the flush below and so that the snapshot does not reach other
  // tests.
  OleSetClipboard(nullptr);
  EXPECT_EQ(OleFlushClipboard(), S_OK);  // nothing there: nothing to do
}

TEST(FormatEnumerators, CopyTheRecordsAndStepThroughThem) {
  FORMATETC list[3] = {{1, nullptr, 1, -1, 1}, {15, nullptr, 1, -1, 1}, {0xC001, nullptr, 1, -1, 4}};
  IEnumFORMATETC *e = nullptr;
  ASSERT_EQ(SHCreateStdEnumFmtEtc(3, list, &e), S_OK);
  list[1].cfFormat = 99;  // the enumerator holds its own copy
  FORMATETC out[3];
  ULONG n = 0;
  ASSERT_EQ(e->Next(1, out, &n), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  IEnumFORMATETC *clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  // Next and Skip moved the original to index 2, and the clone starts from there: of three records
  // asked for only the last is left. The clone's reading does not move the original.
  ASSERT_EQ(clone->Next(3, out, &n), S_FALSE);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(out[0].cfFormat, 0xC001);
  EXPECT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Next(2, out, &n), S_OK);
  // Still 15 and not the 99 written into the caller's array after creation.
  EXPECT_EQ(out[1].cfFormat, 15);
  // Two of three records are used up, so skipping five runs past the end.
  EXPECT_EQ(e->Skip(5), S_FALSE);
  // The count may be left out only when a single record is asked for; otherwise the caller could
  // not tell how many arrived.
  EXPECT_EQ(e->Next(2, out, nullptr), E_INVALIDARG);
  clone->Release();
  e->Release();
}

}  // namespace

namespace {

// The records of the shell's transfer formats have their documented byte layouts.
TEST(TransferRecords, HaveTheDocumentedLayout) {
  // These records travel between programs as raw bytes, so padding or a wider field would break
  // the exchange. The name starts at 72 and holds 260 bytes, which gives 332 with nothing after
  // it.
  EXPECT_EQ(sizeof(FILEDESCRIPTORA), 332u);
  EXPECT_EQ(offsetof(FILEDESCRIPTORA, dwFileAttributes), 36u);
  EXPECT_EQ(offsetof(FILEDESCRIPTORA, ftLastWriteTime), 56u);
  EXPECT_EQ(offsetof(FILEDESCRIPTORA, nFileSizeHigh), 64u);
  EXPECT_EQ(offsetof(FILEDESCRIPTORA, cFileName), 72u);
  EXPECT_EQ(offsetof(FILEGROUPDESCRIPTORA, fgd), 4u);
  EXPECT_EQ(sizeof(DROPFILES), 20u);
  EXPECT_EQ(offsetof(CIDA, aoffset), 4u);
  EXPECT_EQ(CF_HDROP, 15);
}

}  // namespace
