// OLE pieces: releasing storage media, the process clipboard, dropped-file lists and drag
// and drop onto registered targets.
#include <cstring>

#include "bsplatform/kernel.h"
#include "bsplatform/shell.h"
#include "shelltest.h"

using namespace shelltest;

namespace {

// An object that only counts its references.
struct Counted : IDataObject {
  // Starts at 1 for the local variable itself. Release never deletes, so objects can live on the
  // stack, and a count back at 1 means every other holder has let go.
  ULONG refs = 1;
  STDMETHODIMP QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP GetData(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
  STDMETHODIMP GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC *) override { return E_NOTIMPL; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *, FORMATETC *) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC **) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override { return E_NOTIMPL; }
  STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA **) override { return E_NOTIMPL; }
};

TEST(StorageMedia, ReleaseFreesOrHandsBackWhatTheyHold) {
  // Live blocks are compared with this baseline rather than with zero, so blocks held elsewhere
  // don't disturb the check.
  long before = bsplatform::GlobalLiveBlocks();
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_EQ(bsplatform::GlobalLiveBlocks(), before + 1);
  ReleaseStgMedium(&m);
  EXPECT_EQ(bsplatform::GlobalLiveBlocks(), before);
  EXPECT_EQ(m.tymed, (DWORD)TYMED_NULL);

  // With an owner, the owner is released instead and the memory is left to it.
  Counted owner;
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 16);
  // The handle is copied first because the medium can't be relied on to keep it after the release,
  // and the test still has to free the block.
  HGLOBAL kept = m.hGlobal;
  m.pUnkForRelease = &owner;
  // Gives the medium a reference of its own to consume: the count goes 1, 2, then back to 1 in
  // ReleaseStgMedium.
  owner.AddRef();
  ReleaseStgMedium(&m);
  EXPECT_EQ(owner.refs, 1u);
  EXPECT_EQ(bsplatform::GlobalLiveBlocks(), before + 1);
  GlobalFree(kept);

  // Taken before the name is allocated, so an equal count afterwards proves that the name string
  // is freed even when an owner is set. Only the file it names is left alone.
  SIZE_T blocks = BsTaskAllocatorLiveBlocks();
  m = STGMEDIUM{};
  m.tymed = TYMED_FILE;
  m.lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(4 * sizeof(OLECHAR)));
  std::memcpy(m.lpszFileName, u"C:\\", 4 * sizeof(OLECHAR));
  m.pUnkForRelease = &owner;  // someone else answers for the file: it stays
  owner.AddRef();
  ReleaseStgMedium(&m);
  EXPECT_EQ(BsTaskAllocatorLiveBlocks(), blocks);
  EXPECT_EQ(owner.refs, 1u);
  // A null medium must be tolerated; getting past this call is the whole check.
  ReleaseStgMedium(nullptr);
}

TEST(Clipboard, HoldsOneObjectAtATime) {
  Counted a, b;
  ASSERT_EQ(OleSetClipboard(&a), S_OK);
  EXPECT_EQ(a.refs, 2u);
  EXPECT_EQ(OleIsCurrentClipboard(&a), S_OK);
  IDataObject *got = nullptr;
  ASSERT_EQ(OleGetClipboard(&got), S_OK);
  EXPECT_EQ(got, &a);
  // OleGetClipboard handed out a reference. Unless it is returned here, a.refs would be 2 instead
  // of 1 once b replaces a.
  got->Release();
  ASSERT_EQ(OleSetClipboard(&b), S_OK);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(OleIsCurrentClipboard(&a), S_FALSE);
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
  EXPECT_EQ(b.refs, 1u);
  // got still points to a from the earlier call, so the null check that follows shows that a
  // failed call clears the out pointer.
  EXPECT_EQ(OleGetClipboard(&got), E_FAIL);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  // The last OleUninitialize lets go of an object left on the clipboard, the one before
  // it does not.
  ASSERT_EQ(OleSetClipboard(&a), S_OK);
  OleUninitialize();
  EXPECT_EQ(a.refs, 2u);
  OleUninitialize();
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(OleGetClipboard(&got), E_FAIL);
}

// Builds a dropped-file block: a DROPFILES header, then each name with its terminator, then one
// more terminator to end the list. For "a" and "bc" the names take 6 bytes in narrow form and 12
// in wide form. The caller owns the block and gives it up through DragFinish.
HDROP MakeDrop(const std::vector<std::string> &names, bool wide) {
  std::string ansi;
  std::u16string w;
  for (const std::string &n : names) {
    ansi += n + '\0';
    w += bsplatform::Utf8ToUtf16(n) + u'\0';
  }
  ansi += '\0';
  w += u'\0';
  size_t bytes = wide ? w.size() * sizeof(char16_t) : ansi.size();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof(DROPFILES) + bytes);
  auto *df = static_cast<DROPFILES *>(GlobalLock(h));
  // Offset from the start of the block to the first name, which directly follows the header.
  df->pFiles = sizeof(DROPFILES);
  df->pt = POINT{12, 34};
  df->fNC = FALSE;
  df->fWide = wide;
  std::memcpy(reinterpret_cast<BYTE *>(df) + sizeof(DROPFILES), wide ? (const void *)w.data() : ansi.data(), bytes);
  GlobalUnlock(h);
  return reinterpret_cast<HDROP>(h);
}

TEST(DroppedFiles, CountsNamesAndCopiesWithTruncation) {
  // The narrow query functions must give the same answers for both encodings, so a wide list has
  // to come back as UTF-8.
  for (bool wide : {false, true}) {
    HDROP drop = MakeDrop({"C:\\one.txt", "C:\\d\xC3\xA9j\xC3\xA0\\two"}, wide);
    // The index 0xFFFFFFFF asks for the number of names instead of one name.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    // The two accented letters take two bytes each, so 11 characters make 13 bytes.
    EXPECT_EQ(DragQueryFileA(drop, 1, nullptr, 0), 13u);  // bytes of the name, no terminator
    char buf[MAX_PATH];
    EXPECT_EQ(DragQueryFileA(drop, 0, buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "C:\\one.txt");
    // A 5-byte buffer holds 4 bytes of the name and the terminator; the returned length leaves the
    // terminator out.
    EXPECT_EQ(DragQueryFileA(drop, 1, buf, 5), 4u);
    EXPECT_STREQ(buf, "C:\\d");
    EXPECT_EQ(DragQueryFileA(drop, 2, buf, sizeof buf), 0u);
    POINT pt{};
    EXPECT_TRUE(DragQueryPoint(drop, &pt));
    EXPECT_EQ(pt.x, 12);
    EXPECT_EQ(pt.y, 34);
    DragFinish(drop);
  }
}

// Logs the calls it gets so that a drag can be checked as a sequence. DragOver isn't logged, which
// keeps the expected list independent of how often it is called.
struct Target : IDropTarget {
  ULONG refs = 1;
  std::vector<std::string> calls;
  // Mask applied to the effects the source allows: copy or move offered against copy gives copy,
  // and DROPEFFECT_NONE refuses everything.
  DWORD accept = DROPEFFECT_COPY;
  STDMETHODIMP QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP DragEnter(IDataObject *, DWORD, POINTL, DWORD *effect) override {
    calls.push_back("enter");
    *effect &= accept;
    return S_OK;
  }
  STDMETHODIMP DragOver(DWORD, POINTL, DWORD *effect) override {
    *effect &= accept;
    return S_OK;
  }
  STDMETHODIMP DragLeave() override {
    calls.push_back("leave");
    return S_OK;
  }
  STDMETHODIMP Drop(IDataObject *, DWORD keys, POINTL, DWORD *effect) override {
    calls.push_back("drop" + std::string(keys & MK_CONTROL ? "+ctrl" : ""));
    *effect &= accept;
    return S_OK;
  }
};

struct Source : IDropSource {
  // Returned to every QueryContinueDrag, whatever the keys, so the test decides how a drag ends
  // without real mouse input.
  HRESULT answer = DRAGDROP_S_DROP;
  STDMETHODIMP QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed values are enough because the source lives on the stack and its count isn't checked.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP QueryContinueDrag(BOOL, DWORD) override { return answer; }
  STDMETHODIMP GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST(DragDrop, GoesToTheTargetOfTheWindowUnderThePointer) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "BsShellTestDropWindow";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "drop here", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  Target target;
  Source source;
  Counted data;
  ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
  EXPECT_EQ(RegisterDragDrop(hwnd, &target), DRAGDROP_E_ALREADYREGISTERED);
  // One reference for the successful registration; the rejected second one must not add another.
  EXPECT_EQ(target.refs, 2u);

  DWORD effect = 0;
  // Makes hwnd the window under the pointer with Ctrl held, which is where "+ctrl" in the log
  // comes from. The previous window is kept to be restored at the end.
  HWND before = bsplatform::SetDragDropTarget(hwnd, MK_CONTROL);
  EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_COPY);
  source.answer = DRAGDROP_S_CANCEL;
  EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(effect, (DWORD)DROPEFFECT_NONE);
  source.answer = DRAGDROP_S_DROP;
  target.accept = DROPEFFECT_NONE;  // a target that refuses: no drop happens
  // The source still answers drop, but with no effect left the target gets DragLeave and the
  // result is a cancel.
  EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  // Three drags in order: dropped, cancelled by the source, refused by the target.
  EXPECT_EQ(target.calls, (std::vector<std::string>{"enter", "drop+ctrl", "enter", "leave", "enter", "leave"}));

  // Gives back the registration's reference while the target, a local, is still alive.
  EXPECT_EQ(RevokeDragDrop(hwnd), S_OK);
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(RevokeDragDrop(hwnd), DRAGDROP_E_NOTREGISTERED);
  bsplatform::SetDragDropTarget(before);
  DestroyWindow(hwnd);
}

}  // namespace
