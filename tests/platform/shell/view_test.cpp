// The default folder view over a small fake folder: its rows (names from the folder,
// other columns from the callback), ordering, background enumeration, the menu merge and
// commands, the column state kept in the callback's stream, and enumeration again when a
// change notification names the view's list.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "bsplatform/shell.h"
#include "shelltest.h"

#include "bsplatform/combase.h"
#include "support/patience.h"

using namespace shelltest;

namespace {

// One identifier: cb, 'V', size (4 bytes), name and NUL.
LPITEMIDLIST MakeItem(const std::string &name, DWORD size) {
  USHORT cb = (USHORT)(2 + 1 + 4 + name.size() + 1);
  auto *p = static_cast<BYTE *>(CoTaskMemAlloc(cb + 2u));
  std::memcpy(p, &cb, 2);
  p[2] = 'V';
  std::memcpy(p + 3, &size, 4);
  std::memcpy(p + 7, name.c_str(), name.size() + 1);
  p[cb] = p[cb + 1] = 0;
  return reinterpret_cast<LPITEMIDLIST>(p);
}
std::string NameOf(LPCITEMIDLIST pidl) { return reinterpret_cast<const char *>(pidl) + 7; }
DWORD SizeOf(LPCITEMIDLIST pidl) {
  DWORD size;
  std::memcpy(&size, reinterpret_cast<const BYTE *>(pidl) + 3, 4);
  return size;
}

class FakeFolder final : public IShellFolder {
 public:
  std::vector<std::pair<std::string, DWORD>> items;
  std::mutex mutex;
  std::thread::id enumeratedOn;
  ULONG refs = 1;
  // While held, an enumeration that has taken its items waits before it answers.
  std::condition_variable gate;
  bool hold = false, waiting = false;

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IShellFolder) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack
  STDMETHODIMP ParseDisplayName(HWND, LPBC, LPOLESTR, ULONG *, LPITEMIDLIST *, ULONG *) override { return E_NOTIMPL; }
  STDMETHODIMP EnumObjects(HWND, SHCONTF, IEnumIDList **ppenum) override;
  STDMETHODIMP BindToObject(LPCITEMIDLIST, LPBC, REFIID, void **) override { return E_NOTIMPL; }
  STDMETHODIMP BindToStorage(LPCITEMIDLIST, LPBC, REFIID, void **) override { return E_NOTIMPL; }
  STDMETHODIMP CompareIDs(LPARAM column, LPCITEMIDLIST a, LPCITEMIDLIST b) override {
    int r = column == 1 ? (SizeOf(a) < SizeOf(b) ? -1 : SizeOf(a) > SizeOf(b)) : NameOf(a).compare(NameOf(b));
    return MAKE_HRESULT(0, 0, (USHORT)(short)(r < 0 ? -1 : r > 0 ? 1 : 0));
  }
  STDMETHODIMP CreateViewObject(HWND, REFIID, void **) override { return E_NOTIMPL; }
  STDMETHODIMP GetAttributesOf(UINT, LPCITEMIDLIST *, ULONG *) override { return E_NOTIMPL; }
  std::vector<DWORD> asked;  // the sizes of the items the last GetUIObjectOf was asked for
  STDMETHODIMP GetUIObjectOf(HWND, UINT cidl, LPCITEMIDLIST *apidl, REFIID, UINT *, void **) override {
    asked.clear();
    for (UINT i = 0; i < cidl; ++i) asked.push_back(SizeOf(apidl[i]));
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDisplayNameOf(LPCITEMIDLIST pidl, DWORD flags, LPSTRRET str) override {
    if (flags != SHGDN_INFOLDER) return E_INVALIDARG;
    str->uType = STRRET_OFFSET;
    str->uOffset = 7;
    return pidl ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP SetNameOf(HWND, LPCITEMIDLIST, LPCOLESTR, DWORD, LPITEMIDLIST *) override { return E_NOTIMPL; }
};

class FakeEnum final : public bsplatform::ComObject<IEnumIDList> {
 public:
  explicit FakeEnum(std::vector<std::pair<std::string, DWORD>> items) : items_(std::move(items)) {}
  STDMETHODIMP QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP Next(ULONG celt, LPITEMIDLIST *rgelt, ULONG *fetched) override {
    ULONG got = 0;
    for (; got < celt && pos_ < items_.size(); ++pos_) rgelt[got++] = MakeItem(items_[pos_].first, items_[pos_].second);
    if (fetched) *fetched = got;
    return got == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP Reset() override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IEnumIDList **) override { return E_NOTIMPL; }

 private:
  std::vector<std::pair<std::string, DWORD>> items_;
  size_t pos_ = 0;
};

STDMETHODIMP FakeFolder::EnumObjects(HWND, SHCONTF, IEnumIDList **ppenum) {
  std::unique_lock<std::mutex> lock(mutex);
  enumeratedOn = std::this_thread::get_id();
  *ppenum = new FakeEnum(items);
  waiting = hold;
  gate.notify_all();
  gate.wait(lock, [&] { return !hold; });
  waiting = false;
  return S_OK;
}

// The callback: two columns, an optional background enumeration, a one-item menu and a
// column-state stream in the registry.
struct CallbackLog {
  bool background = false;
  std::vector<UINT> messages;
  std::vector<WPARAM> commands;
  std::vector<WPARAM> streamModes;
} g_log;

HRESULT CALLBACK Callback(IShellView *, IShellFolder *, HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  g_log.messages.push_back(msg);
  switch (msg) {
    case 1: {
      auto *qcm = reinterpret_cast<QCMINFO *>(lParam);
      HMENU popup = CreatePopupMenu();
      AppendMenuA(popup, MF_STRING, 101, "&Help Topics");
      // As an extended menu resource holds it: the popup has an id of its own.
      HMENU source = CreateMenu();
      MENUITEMINFOA mii{};
      mii.cbSize = sizeof mii;
      mii.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
      mii.wID = 100;
      mii.hSubMenu = popup;
      mii.dwTypeData = const_cast<LPSTR>("Fake");
      InsertMenuItemA(source, 0, TRUE, &mii);
      Shell_MergeMenus(qcm->hmenu, source, qcm->indexMenu, qcm->idCmdFirst, qcm->idCmdLast, MM_SUBMENUSHAVEIDS);
      DestroyMenu(source);
      return S_OK;
    }
    case 2:
      g_log.commands.push_back(wParam);
      return wParam == 101 ? S_OK : E_UNEXPECTED;
    case 23: {
      auto *di = reinterpret_cast<DETAILSINFO *>(lParam);
      if (wParam >= 2) return E_INVALIDARG;
      di->str.uType = STRRET_CSTR;
      if (!di->pidl) {
        std::strcpy(di->str.cStr, wParam == 0 ? "Name" : "Size");
        di->cxChar = wParam == 0 ? 20 : 8;
      } else if (wParam == 0) {
        std::strcpy(di->str.cStr, "(Error!)");  // never shown: the folder names items
      } else {
        std::snprintf(di->str.cStr, MAX_PATH, "%u", (unsigned)SizeOf(di->pidl));
      }
      return S_OK;
    }
    case 32:
      return g_log.background ? S_OK : E_FAIL;
    case 34:
      g_log.streamModes.push_back(wParam);
      *reinterpret_cast<IStream **>(lParam) =
          SHOpenRegStreamA(HKEY_CURRENT_USER, "Software\\BsShellTest", "Columns", (DWORD)wParam);
      return *reinterpret_cast<IStream **>(lParam) ? S_OK : E_FAIL;
    default:
      return E_FAIL;
  }
}

class View : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    g_log = CallbackLog{};
    folder_.items = {{"beta", 30}, {"alpha", 200}, {"gamma", 1}};
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\BsShellTest");
  }
  // A view over the fake folder that follows `watched` for update events.
  IShellView *MakeView(LPCITEMIDLIST watched = nullptr) {
    CSFV create{};
    create.cbSize = 28;  // the size callers built for 32-bit layouts pass
    create.pshf = &folder_;
    create.pidl = watched;
    create.lEvents = SHCNE_UPDATEITEM;
    create.pfnCallback = Callback;
    IShellView *view = nullptr;
    EXPECT_EQ(SHCreateShellFolderViewEx(&create, &view), S_OK);
    return view;
  }
  static std::vector<std::string> Column(IShellView *view, size_t column) {
    bsplatform::ShellViewRows rows;
    EXPECT_TRUE(bsplatform::ReadShellViewRows(view, rows));
    std::vector<std::string> cells;
    for (auto &row : rows.rows) cells.push_back(row.at(column));
    return cells;
  }
  FakeFolder folder_;
};

using Strings = std::vector<std::string>;

TEST_F(View, RowsSortedWithNamesFromTheFolder) {
  IShellView *view = MakeView();
  EXPECT_EQ(folder_.refs, 2u);  // the view holds the folder
  bsplatform::ShellViewRows rows;
  ASSERT_TRUE(bsplatform::ReadShellViewRows(view, rows));
  EXPECT_EQ(rows.headers, (Strings{"Name", "Size"}));
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.rows[0], (Strings{"alpha", "200"}));
  EXPECT_EQ(rows.rows[1], (Strings{"beta", "30"}));
  EXPECT_EQ(rows.rows[2], (Strings{"gamma", "1"}));
  EXPECT_EQ(folder_.enumeratedOn, std::this_thread::get_id());  // no consent to a thread

  ASSERT_TRUE(bsplatform::ShellViewSortByColumn(view, 1));
  EXPECT_EQ(Column(view, 0), (Strings{"gamma", "beta", "alpha"}));
  ASSERT_TRUE(bsplatform::ShellViewSortByColumn(view, 1));  // again: the other way
  EXPECT_EQ(Column(view, 0), (Strings{"alpha", "beta", "gamma"}));
  EXPECT_FALSE(bsplatform::ShellViewSortByColumn(view, 2));

  EXPECT_EQ(bsplatform::ShellViewItemCount(view), 3u);
  Pidl first(bsplatform::ShellViewItem(view, 0));
  EXPECT_EQ(NameOf(first.p), "alpha");
  EXPECT_EQ(bsplatform::ShellViewItem(view, 3), nullptr);
  EXPECT_EQ(bsplatform::ShellViewEnumerations(view), 1u);
  view->Release();
  EXPECT_EQ(folder_.refs, 1u);
}

TEST_F(View, EnumeratesOnItsOwnThreadWhenTheCallbackAgrees) {
  g_log.background = true;
  IShellView *view = MakeView();
  EXPECT_EQ(Column(view, 0), (Strings{"alpha", "beta", "gamma"}));
  EXPECT_NE(folder_.enumeratedOn, std::this_thread::get_id());
  view->Release();
}

TEST_F(View, EnumeratesAgainWhenItsListIsUpdated) {
  g_log.background = true;
  MakeFile("a.zip");
  Pidl watched(Parse(Win("a.zip")));
  IShellView *view = MakeView(watched.p);
  EXPECT_EQ(Column(view, 0).size(), 3u);
  {
    std::lock_guard<std::mutex> lock(folder_.mutex);
    folder_.items.push_back({"delta", 5});
  }
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, Win("other.zip").c_str(), nullptr);  // not its list
  EXPECT_EQ(Column(view, 0).size(), 3u);
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, Win("a.zip").c_str(), nullptr);
  EXPECT_EQ(Column(view, 0), (Strings{"alpha", "beta", "delta", "gamma"}));
  EXPECT_EQ(bsplatform::ShellViewEnumerations(view), 2u);
  view->Release();
}

// A view that enumerates on its caller's thread notes announced changes and enumerates once
// when it is next looked at: a copy announces each of thousands of files, on its thread.
TEST_F(View, ChangesToAViewWithoutABackgroundAreEnumeratedOnceWhenLookedAt) {
  g_log.background = false;
  MakeFile("a.zip");
  Pidl watched(Parse(Win("a.zip")));
  IShellView *view = MakeView(watched.p);
  EXPECT_EQ(Column(view, 0).size(), 3u);
  for (int i = 0; i < 500; i++) {
    {
      std::lock_guard<std::mutex> lock(folder_.mutex);
      folder_.items.push_back({"new" + std::to_string(1000 + i), 5});
    }
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, Win("a.zip").c_str(), nullptr);
  }
  EXPECT_EQ(bsplatform::ShellViewEnumerations(view), 1u) << "nothing enumerated on the announcing thread";
  EXPECT_EQ(Column(view, 0).size(), 503u);
  EXPECT_EQ(bsplatform::ShellViewEnumerations(view), 2u);
  EXPECT_EQ(Column(view, 0).size(), 503u);
  EXPECT_EQ(bsplatform::ShellViewEnumerations(view), 2u) << "once for all of them";
  view->Release();
}

// A change announced while the view's thread enumerates neither waits for that
// enumeration (its sender may hold what the folder needs) nor gets lost: the view
// enumerates once more and shows it.
TEST_F(View, ChangesDuringAnEnumerationAreNotWaitedForNorLost) {
  g_log.background = true;
  MakeFile("a.zip");
  Pidl watched(Parse(Win("a.zip")));
  IShellView *view = MakeView(watched.p);
  EXPECT_EQ(Column(view, 0).size(), 3u);
  const std::string path = Win("a.zip");
  {
    std::unique_lock<std::mutex> lock(folder_.mutex);
    folder_.hold = true;
  }
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, path.c_str(), nullptr);
  {
    // The enumeration has taken the three items and waits at the gate.
    std::unique_lock<std::mutex> lock(folder_.mutex);
    ASSERT_TRUE(folder_.gate.wait_for(lock, std::chrono::milliseconds(bstest::kPatienceMs), [&] { return folder_.waiting; }));
    folder_.items.push_back({"delta", 5});
  }
  auto second = std::async(std::launch::async,
                           [&] { SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHA, path.c_str(), nullptr); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(bstest::kPatienceMs)), std::future_status::ready) << "the notification waited";
  {
    std::lock_guard<std::mutex> lock(folder_.mutex);
    folder_.hold = false;
  }
  folder_.gate.notify_all();
  second.get();
  EXPECT_EQ(Column(view, 0), (Strings{"alpha", "beta", "delta", "gamma"}));
  view->Release();
}

// The items lent one by one are the view's, in its order, the same as the copies it
// hands out; a view that is not the platform's is refused.
// Two items the folder compares equal (its names only): the one selected is the one whose
// identifier was given, byte for byte.
TEST_F(View, SelectsTheItemItWasGivenAmongEqualOnes) {
  folder_.items = {{"twin", 10}, {"twin", 20}, {"other", 30}};
  IShellView *view = MakeView();
  for (DWORD size : {20u, 10u}) {
    Pidl given(MakeItem("twin", size));
    ASSERT_EQ(view->SelectItem(given.p, SVSI_SELECT | SVSI_DESELECTOTHERS), S_OK);
    void *object = nullptr;
    view->GetItemObject(SVGIO_SELECTION, IID_IDataObject, &object);
    EXPECT_EQ(folder_.asked, std::vector<DWORD>{size});
  }
  view->Release();
}

TEST_F(View, LendsItsItemsInViewOrder) {
  g_log.background = true;
  IShellView *view = MakeView();
  std::vector<std::string> lent;
  std::vector<size_t> positions;
  ASSERT_TRUE(bsplatform::ForEachShellViewItem(view, [&](size_t i, LPCITEMIDLIST pidl) {
    positions.push_back(i);
    lent.push_back(NameOf(pidl));
  }));
  EXPECT_EQ(lent, (Strings{"alpha", "beta", "gamma"}));
  EXPECT_EQ(positions, (std::vector<size_t>{0, 1, 2}));
  for (size_t i = 0; i < lent.size(); ++i) {
    Pidl copy(bsplatform::ShellViewItem(view, i));
    EXPECT_EQ(NameOf(copy.p), lent[i]);
  }
  ASSERT_TRUE(bsplatform::ShellViewSortByColumn(view, 1));  // by size: 1, 30, 200
  lent.clear();
  bsplatform::ForEachShellViewItem(view, [&](size_t, LPCITEMIDLIST pidl) { lent.push_back(NameOf(pidl)); });
  EXPECT_EQ(lent, (Strings{"gamma", "beta", "alpha"}));
  view->Release();
  bool called = false;
  EXPECT_FALSE(bsplatform::ForEachShellViewItem(nullptr, [&](size_t, LPCITEMIDLIST) { called = true; }));
  EXPECT_FALSE(called);
}

// A view that enumerates in the background hands its items over in the saved order, and
// a change of order afterwards sorts them again, either way.
TEST_F(View, BackgroundEnumerationKeepsTheViewsOrder) {
  g_log.background = true;
  FOLDERSETTINGS fs{FVM_DETAILS, 0};
  HWND hwnd = nullptr;
  IShellView *first = MakeView();
  ASSERT_EQ(first->CreateViewWindow(nullptr, &fs, nullptr, nullptr, &hwnd), S_OK);
  ASSERT_TRUE(bsplatform::ShellViewSortByColumn(first, 1));  // by size, saved on closing
  ASSERT_EQ(first->DestroyViewWindow(), S_OK);
  first->Release();

  IShellView *view = MakeView();
  ASSERT_EQ(view->CreateViewWindow(nullptr, &fs, nullptr, nullptr, &hwnd), S_OK);
  EXPECT_EQ(Column(view, 0), (Strings{"gamma", "beta", "alpha"}));
  ASSERT_TRUE(bsplatform::ShellViewSortByColumn(view, 0));
  EXPECT_EQ(Column(view, 0), (Strings{"alpha", "beta", "gamma"}));
  // Enumerated again in the background: by names now, not by the sizes it began with.
  view->Refresh();
  EXPECT_EQ(Column(view, 0), (Strings{"alpha", "beta", "gamma"}));
  EXPECT_EQ(bsplatform::ShellViewEnumerations(view), 2u);
  view->DestroyViewWindow();
  view->Release();
}

// With a background enumeration the window comes before the items: CreateViewWindow
// returns while the folder is still enumerating, and the first look at the items waits
// for them, sorted. Without consent the window comes with its items.
TEST_F(View, WindowComesBeforeItsItemsWhenTheyAreEnumeratedInTheBackground) {
  g_log.background = true;
  {
    std::lock_guard<std::mutex> lock(folder_.mutex);
    folder_.hold = true;
  }
  IShellView *view = MakeView();
  FOLDERSETTINGS fs{FVM_DETAILS, 0};
  RECT rc{0, 0, 400, 300};
  HWND hwnd = nullptr;
  ASSERT_EQ(view->CreateViewWindow(nullptr, &fs, nullptr, &rc, &hwnd), S_OK);
  {
    std::unique_lock<std::mutex> lock(folder_.mutex);
    ASSERT_TRUE(folder_.gate.wait_for(lock, std::chrono::milliseconds(bstest::kPatienceMs), [&] { return folder_.waiting; }))
        << "the window waited for the enumeration";
    folder_.hold = false;
  }
  folder_.gate.notify_all();
  EXPECT_EQ(Column(view, 0), (Strings{"alpha", "beta", "gamma"}));
  EXPECT_EQ(bsplatform::ShellViewEnumerations(view), 1u);
  view->DestroyViewWindow();
  view->Release();
}

TEST_F(View, MenuMergeAndCommands) {
  IShellView *view = MakeView();
  EXPECT_EQ(bsplatform::ShellViewMenu(view), nullptr);
  FOLDERSETTINGS fs{FVM_DETAILS, 0};
  RECT rc{0, 0, 400, 300};
  HWND hwnd = nullptr;
  ASSERT_EQ(view->CreateViewWindow(nullptr, &fs, nullptr, &rc, &hwnd), S_OK);
  EXPECT_NE(hwnd, nullptr);
  HMENU bar = bsplatform::ShellViewMenu(view);
  ASSERT_NE(bar, nullptr);
  // The folder's popup sits before "Help", its item moved up by the view's first id.
  ASSERT_EQ(GetMenuItemCount(bar), 5);
  char text[64];
  GetMenuStringA(bar, 3, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Fake");
  GetMenuStringA(bar, 4, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&Help");
  MENUITEMINFOA mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_ID;
  ASSERT_TRUE(GetMenuItemInfoA(bar, 3, TRUE, &mii));
  EXPECT_EQ(mii.wID, bsplatform::kShellViewFirstCommand + 100);
  HMENU fake = GetSubMenu(bar, 3);
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(GetMenuItemID(fake, 0), bsplatform::kShellViewFirstCommand + 101);

  // Chosen commands reach the callback with the offset taken off.
  EXPECT_TRUE(bsplatform::ShellViewChooseCommand(view, bsplatform::kShellViewFirstCommand + 101));
  EXPECT_FALSE(bsplatform::ShellViewChooseCommand(view, bsplatform::kShellViewFirstCommand + 105));
  SendMessageA(hwnd, WM_COMMAND, bsplatform::kShellViewFirstCommand + 101, 0);
  EXPECT_EQ(g_log.commands, (std::vector<WPARAM>{101, 101}));
  EXPECT_EQ(view->DestroyViewWindow(), S_OK);
  view->Release();
}

TEST_F(View, ColumnStateIsKeptInTheCallbacksStream) {
  IShellView *view = MakeView();
  FOLDERSETTINGS fs{FVM_DETAILS, 0};
  HWND hwnd = nullptr;
  ASSERT_EQ(view->CreateViewWindow(nullptr, &fs, nullptr, nullptr, &hwnd), S_OK);
  ASSERT_TRUE(bsplatform::ShellViewSortByColumn(view, 1));
  ASSERT_EQ(view->DestroyViewWindow(), S_OK);  // saves
  view->Release();
  EXPECT_EQ(g_log.streamModes, (std::vector<WPARAM>{STGM_READ, STGM_WRITE}));
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\BsShellTest", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Columns", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_BINARY);
  EXPECT_GT(size, 0u);
  RegCloseKey(key);

  // A new view starts with the saved order.
  IShellView *again = MakeView();
  ASSERT_EQ(again->CreateViewWindow(nullptr, &fs, nullptr, nullptr, &hwnd), S_OK);
  EXPECT_EQ(Column(again, 0), (Strings{"gamma", "beta", "alpha"}));
  again->Release();
}

// A browser that shares its menu bar and keeps view state in the registry.
struct Browser : IShellBrowser {
  HWND window = nullptr;
  std::vector<std::string> calls;
  STDMETHODIMP QueryInterface(REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetWindow(HWND *phwnd) override {
    *phwnd = window;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP InsertMenusSB(HMENU menu, LPOLEMENUGROUPWIDTHS) override {
    calls.push_back("insert");
    for (auto [name, id] : {std::pair<const char *, UINT>{"&File", FCIDM_MENU_FILE}, {"&Help", FCIDM_MENU_HELP}}) {
      MENUITEMINFOA mii{};
      mii.cbSize = sizeof mii;
      mii.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
      mii.wID = id;
      mii.hSubMenu = CreatePopupMenu();
      mii.dwTypeData = const_cast<LPSTR>(name);
      InsertMenuItemA(menu, (UINT)GetMenuItemCount(menu), TRUE, &mii);
    }
    return S_OK;
  }
  STDMETHODIMP SetMenuSB(HMENU menu, HOLEMENU, HWND) override {
    calls.push_back(menu ? "set" : "clear");
    return S_OK;
  }
  STDMETHODIMP RemoveMenusSB(HMENU) override {
    calls.push_back("remove");
    return S_OK;
  }
  STDMETHODIMP SetStatusTextSB(LPCWSTR) override { return S_OK; }
  STDMETHODIMP EnableModelessSB(BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAcceleratorSB(MSG *, WORD) override { return S_FALSE; }
  STDMETHODIMP BrowseObject(LPCITEMIDLIST, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetViewStateStream(DWORD mode, IStream **stream) override {
    calls.push_back(mode == STGM_READ ? "read state" : "write state");
    *stream = SHOpenRegStreamA(HKEY_CURRENT_USER, "Software\\BsShellTest", "Browser", mode);
    return *stream ? S_OK : E_FAIL;
  }
  STDMETHODIMP GetControlWindow(UINT, HWND *) override { return E_NOTIMPL; }
  STDMETHODIMP SendControlMsg(UINT, UINT, WPARAM, LPARAM, LRESULT *) override { return E_NOTIMPL; }
  STDMETHODIMP QueryActiveShellView(IShellView **) override { return E_NOTIMPL; }
  STDMETHODIMP OnViewWindowActive(IShellView *) override { return S_OK; }
  STDMETHODIMP SetToolbarItems(LPTBBUTTONSB, UINT, UINT) override { return S_OK; }
};

TEST_F(View, SharesTheBrowsersMenuBarAndState) {
  Browser browser;
  IShellView *view = MakeView();
  FOLDERSETTINGS fs{FVM_DETAILS, 0};
  HWND hwnd = nullptr;
  ASSERT_EQ(view->CreateViewWindow(nullptr, &fs, &browser, nullptr, &hwnd), S_OK);
  HMENU bar = bsplatform::ShellViewMenu(view);
  ASSERT_EQ(GetMenuItemCount(bar), 3);
  char text[32];
  GetMenuStringA(bar, 1, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Fake");  // before the browser's Help
  GetMenuStringA(bar, 2, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&Help");
  ASSERT_EQ(view->DestroyViewWindow(), S_OK);
  view->Release();
  // The callback had no saved state to read yet: the browser was asked instead.
  EXPECT_EQ(browser.calls, (std::vector<std::string>{"insert", "set", "read state", "clear", "remove"}));

  // Without a callback, the browser keeps the column state. A view that closes with the
  // state it was opened with writes nothing; a changed state is written.
  CSFV create{};
  create.cbSize = sizeof create;
  create.pshf = &folder_;
  const struct {
    Strings opened;  // the order the view opens with
    bool resort;     // sorts by the same column once more (the other direction)
    bool written;
  } rounds[] = {
      {{"alpha", "beta", "gamma"}, true, true},
      {{"gamma", "beta", "alpha"}, false, false},
      {{"gamma", "beta", "alpha"}, true, true},
      {{"alpha", "beta", "gamma"}, false, false},
  };
  for (size_t round = 0; round < std::size(rounds); ++round) {
    browser.calls.clear();
    IShellView *plain = nullptr;
    ASSERT_EQ(SHCreateShellFolderViewEx(&create, &plain), S_OK);
    ASSERT_EQ(plain->CreateViewWindow(nullptr, &fs, &browser, nullptr, &hwnd), S_OK);
    EXPECT_EQ(Column(plain, 0), rounds[round].opened) << round;
    if (rounds[round].resort) {
      ASSERT_TRUE(bsplatform::ShellViewSortByColumn(plain, 0));
    }
    ASSERT_EQ(plain->DestroyViewWindow(), S_OK);
    plain->Release();
    EXPECT_EQ(browser.calls.front(), "insert");
    EXPECT_NE(std::find(browser.calls.begin(), browser.calls.end(), "read state"), browser.calls.end()) << round;
    EXPECT_EQ(std::find(browser.calls.begin(), browser.calls.end(), "write state") != browser.calls.end(),
              rounds[round].written)
        << round;
  }
}

TEST(RegistryStream, ReadsWhatWasWrittenAndAnswersNoneForMissingValues) {
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\BsShellTest2");
  EXPECT_EQ(SHOpenRegStreamA(HKEY_CURRENT_USER, "Software\\BsShellTest2", "V", STGM_READ), nullptr);
  IStream *w = SHOpenRegStreamA(HKEY_CURRENT_USER, "Software\\BsShellTest2", "V", STGM_WRITE);
  ASSERT_NE(w, nullptr);
  ULONG n = 0;
  EXPECT_EQ(w->Write("abcdef", 6, &n), S_OK);
  EXPECT_EQ(n, 6u);
  w->Release();
  IStream *r = SHOpenRegStreamA(HKEY_CURRENT_USER, "Software\\BsShellTest2", "V", STGM_READ);
  ASSERT_NE(r, nullptr);
  char buf[8] = {};
  EXPECT_EQ(r->Read(buf, 8, &n), S_FALSE);  // fewer bytes than asked for
  EXPECT_EQ(n, 6u);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(r->Write("x", 1, &n), STG_E_ACCESSDENIED);
  r->Release();
  // Written again, shorter: the value holds only the new bytes.
  w = SHOpenRegStreamA(HKEY_CURRENT_USER, "Software\\BsShellTest2", "V", STGM_WRITE);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Write("xy", 2, &n), S_OK);
  w->Release();
  r = SHOpenRegStreamA(HKEY_CURRENT_USER, "Software\\BsShellTest2", "V", STGM_READ);
  ASSERT_NE(r, nullptr);
  STATSTG st;
  ASSERT_EQ(r->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 2u);
  r->Release();
  // Values of every size read back whole: empty, small, and larger than a first read's room.
  for (size_t size : {size_t(0), size_t(255), size_t(256), size_t(257), size_t(5000)}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = (char)('a' + i % 26);
    w = SHOpenRegStreamA(HKEY_CURRENT_USER, "Software\\BsShellTest2", "V", STGM_WRITE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Write(bytes.data(), (ULONG)size, &n), S_OK);
    w->Release();
    r = SHOpenRegStreamA(HKEY_CURRENT_USER, "Software\\BsShellTest2", "V", STGM_READ);
    ASSERT_NE(r, nullptr) << size;
    ASSERT_EQ(r->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, size);
    std::string back(size + 1, '\0');
    ULONG got = 0;
    r->Read(back.data(), (ULONG)(size + 1), &got);
    EXPECT_EQ(got, size);
    back.resize(got);
    EXPECT_EQ(back, bytes);
    r->Release();
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\BsShellTest2");
}

TEST(ViewServices, AreExportedUnderTheirNames) {
  HMODULE shell = LoadLibraryA("shell32.dll");
  ASSERT_NE(shell, nullptr);
  for (const char *name : {bsplatform::kMenuMergeService, bsplatform::kRegistryStreamService,
                           bsplatform::kViewCreatedService, bsplatform::kDefaultViewService})
    EXPECT_NE(GetProcAddress(shell, name), nullptr) << name;
  unsigned before = bsplatform::ViewCreatedCalls();
  auto created = reinterpret_cast<HRESULT(WINAPI *)(DWORD)>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(shell, bsplatform::kViewCreatedService)));
  EXPECT_EQ(created(2), S_OK);
  EXPECT_EQ(bsplatform::ViewCreatedCalls(), before + 1);
  EXPECT_EQ(bsplatform::ViewCreatedLastValue(), 2u);
  FreeLibrary(shell);
  IShellView *view = nullptr;
  EXPECT_EQ(SHCreateShellFolderViewEx(nullptr, &view), E_INVALIDARG);
  EXPECT_EQ(view, nullptr);
}

}  // namespace
