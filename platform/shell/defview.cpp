// The default folder view (SHCreateShellFolderViewEx): a headless IShellView over any
// IShellFolder. It enumerates the folder (on a thread of its own when the callback allows
// background enumeration), sorts with CompareIDs, names items with GetDisplayNameOf
// (SHGDN_INFOLDER) and asks the callback for the other columns, merges the folder's menu,
// keeps its column state in the callback's stream and enumerates again when a change
// notification names its list.
#include "platform/shell/shellint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "bsplatform/shell.h"

namespace bsshell {
namespace {

// Messages of the view callback.
const UINT kMsgMergeMenu = 1;
const UINT kMsgInvokeCommand = 2;
const UINT kMsgColumnDetails = 23;
const UINT kMsgBackgroundEnum = 32;
const UINT kMsgColumnStream = 34;
const int kMaxColumns = 64;

// The column state kept in the callback's stream: "BSCV", version, sort column, order,
// then the widths of the columns.
const BYTE kStateMagic[4] = {'B', 'S', 'C', 'V'};
const BYTE kStateVersion = 1;

const char kViewClass[] = "SHELLDLL_DefView";

struct Column {
  std::string header;
  int fmt = 0;
  int width = 0;
};

class DefView;

// The state shared with the enumeration thread and the change listener, which may
// outlive a call into the view.
struct Core {
  std::mutex mutex;
  std::condition_variable changed;
  IShellFolder *folder = nullptr;  // one reference
  LPFNVIEWCALLBACK callback = nullptr;
  IShellView *outer = nullptr;
  std::vector<IdList> items;         // in view order
  std::vector<IdList> incoming;      // the last enumeration's result, not yet taken over
  bool haveIncoming = false;
  bool enumerating = false;
  // Mirrors enumerating (written under the mutex), for a waiter to watch without it.
  std::atomic<bool> busy{false};
  bool again = false;  // a change arrived while enumerating: enumerate once more
  bool filled = false;
  bool stale = false;  // a change arrived for a view that enumerates when it is looked at
  bool closing = false;
  // The view's order, for an enumeration to hand its items over sorted.
  int sortColumn = 0;
  bool ascending = true;
  // The order `incoming` was sorted by.
  int incomingColumn = 0;
  bool incomingAscending = true;
  unsigned enumerations = 0;
  ~Core() {
    if (folder) folder->Release();
  }
};

// Waits for a flag to clear by watching it for at most a short while (about as long as a
// round trip through the kernel to sleep and be woken would cost, several times over);
// whether it cleared.
template <typename Clear>
bool WatchBriefly(Clear clear) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
  for (unsigned i = 1; !clear(); ++i) {
    if (i % 256 == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    } else {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  return true;
}

// The threads that enumerate views in the background. A view's enumeration gets a thread
// of its own (a waiting one when there is one, else a new one), so one enumeration never
// waits for another; a thread that has finished watches for the next job for a short
// while (a person or a program opening one folder after another asks again within it, and
// is then served without waking a sleeping thread), then waits a few seconds for the next
// one before it ends, so that opening one folder after another does not make a thread for
// each. Made once and never destroyed: its threads may still be waiting when the process
// ends.
class EnumerationThreads {
 public:
  static EnumerationThreads &Get() {
    static auto *threads = new EnumerationThreads;
    return *threads;
  }
  // False when no thread could be had (the job is then not run).
  bool Run(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    pending_.store(jobs_.size(), std::memory_order_release);
    if (jobs_.size() <= watching_ + waiting_) {
      // The watching threads take jobs without being told; a sleeping one is woken for
      // what they cannot take.
      if (jobs_.size() > watching_) ready_.notify_one();
      return true;
    }
    try {
      std::thread([this] { Work(); }).detach();
    } catch (const std::system_error &) {
      jobs_.pop_back();
      pending_.store(jobs_.size(), std::memory_order_release);
      return false;
    }
    return true;
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        ++watching_;
        lock.unlock();
        WatchBriefly([this] { return pending_.load(std::memory_order_acquire) != 0; });
        lock.lock();
        --watching_;
      }
      if (jobs_.empty()) {
        ++waiting_;
        bool got = ready_.wait_for(lock, std::chrono::seconds(5), [this] { return !jobs_.empty(); });
        --waiting_;
        if (!got) return;
      }
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      pending_.store(jobs_.size(), std::memory_order_release);
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<size_t> pending_{0};  // jobs_.size(), for watching threads
  size_t watching_ = 0;
  size_t waiting_ = 0;
};

// Sorts items with the folder's CompareIDs by a column, either way; a stable sort, after
// one pass that finds items already in order (folders mostly list them so).
void SortItems(IShellFolder *folder, std::vector<IdList> &items, int column, bool asc) {
  auto before = [&](const IdList &a, const IdList &b) {
    HRESULT hr = folder->CompareIDs((LPARAM)column, a.get(), b.get());
    if (FAILED(hr)) return false;
    short r = (short)HRESULT_CODE(hr);
    return asc ? r < 0 : r > 0;
  };
  if (std::is_sorted(items.begin(), items.end(), before)) return;
  std::stable_sort(items.begin(), items.end(), before);
}

// What the folder holds now.
void EnumerateOnce(Core &core, std::vector<IdList> &found) {
  IEnumIDList *e = nullptr;
  HWND owner = nullptr;
  if (SUCCEEDED(core.folder->EnumObjects(owner, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &e)) && e) {
    LPITEMIDLIST pidl = nullptr;
    ULONG got = 0;
    while (e->Next(1, &pidl, &got) == S_OK && got == 1) {
      try {
        found.emplace_back(pidl);
      } catch (const std::bad_alloc &) {
        ILFree(pidl);
        break;
      }
      pidl = nullptr;
    }
    e->Release();
  }
}

// One enumeration of the folder; fills core.incoming. A change announced meanwhile may
// not be in what was found, so the folder is enumerated again until none came.
void Enumerate(Core &core) {
  for (;;) {
    int column;
    bool asc;
    {
      std::lock_guard<std::mutex> lock(core.mutex);
      column = core.sortColumn;
      asc = core.ascending;
    }
    std::vector<IdList> found;
    EnumerateOnce(core, found);
    // Sorted where it was found (on the enumeration's thread, while the view's thread does
    // other work); the view sorts again only when its order changed meanwhile.
    SortItems(core.folder, found, column, asc);
    std::lock_guard<std::mutex> lock(core.mutex);
    ++core.enumerations;
    if (core.again && !core.closing) {
      core.again = false;
      continue;
    }
    core.again = false;
    core.incoming = std::move(found);
    core.incomingColumn = column;
    core.incomingAscending = asc;
    core.haveIncoming = true;
    core.enumerating = false;
    core.busy.store(false, std::memory_order_release);
    core.changed.notify_all();
    return;
  }
}

// The core's lock, taken once its running enumeration (if any) looks finished. A folder
// level enumerates in tens of microseconds: a waiter that watches the enumeration's flag
// for a short while, and then the lock that the enumeration lets go right after it,
// spares going to sleep in the kernel and being woken again. Past that while it sleeps
// as before; the caller still waits on the condition under the lock, so the watching
// decides nothing.
std::unique_lock<std::mutex> LockAfterEnumeration(Core &core) {
  WatchBriefly([&] { return !core.busy.load(std::memory_order_acquire); });
  std::unique_lock<std::mutex> lock(core.mutex, std::try_to_lock);
  for (int i = 0; i < 200 && !lock.owns_lock(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    lock.try_lock();
  }
  if (!lock.owns_lock()) lock.lock();
  return lock;
}

class DefView final : public ComObject<IShellView> {
 public:
  explicit DefView(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  ~DefView() override {
    if (listener_) UnregisterChangeListener(listener_);
    JoinWorker();
    if (hwnd_) DestroyWindow(hwnd_);
    if (menu_) DestroyMenu(menu_);
  }

  HRESULT Init(const CSFV &create) {
    if (create.pidl && create.lEvents) {
      std::weak_ptr<Core> weak = core_;
      listener_ = RegisterChangeListener(create.pidl, create.lEvents, [weak](LONG, LPCITEMIDLIST, LPCITEMIDLIST) {
        if (auto core = weak.lock()) Changed(core);
      });
      if (!listener_) return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IOleWindow || riid == IID_IShellView) {
      *ppv = static_cast<IShellView *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  // IOleWindow
  STDMETHODIMP GetWindow(HWND *phwnd) override {
    if (!phwnd) return E_POINTER;
    *phwnd = hwnd_;
    return hwnd_ ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IShellView
  STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  STDMETHODIMP UIActivate(UINT) override { return S_OK; }
  STDMETHODIMP Refresh() override {
    StartEnumeration(core_);
    return S_OK;
  }
  STDMETHODIMP CreateViewWindow(IShellView *, LPCFOLDERSETTINGS pfs, IShellBrowser *psb, RECT *prcView,
                                HWND *phWnd) override;
  STDMETHODIMP DestroyViewWindow() override {
    if (!hwnd_) return S_OK;
    SaveViewState();
    if (browser_ && menu_) {
      browser_->SetMenuSB(nullptr, nullptr, nullptr);
      browser_->RemoveMenusSB(menu_);
    }
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    if (menu_) DestroyMenu(menu_);
    menu_ = nullptr;
    browser_.Reset();
    return S_OK;
  }
  STDMETHODIMP GetCurrentInfo(LPFOLDERSETTINGS pfs) override {
    if (!pfs) return E_POINTER;
    *pfs = settings_;
    return S_OK;
  }
  STDMETHODIMP AddPropertySheetPages(DWORD, LPFNSVADDPROPSHEETPAGE, LPARAM) override { return S_OK; }
  STDMETHODIMP SaveViewState() override;
  STDMETHODIMP SelectItem(LPCITEMIDLIST pidlItem, SVSIF uFlags) override;
  STDMETHODIMP GetItemObject(UINT uItem, REFIID riid, void **ppv) override;

  // For the host and tests.
  void StartFirst();
  void Fill();
  bool Rows(bsplatform::ShellViewRows &out);
  size_t Count() {
    Fill();
    return core_->items.size();
  }
  LPITEMIDLIST Item(size_t i) {
    Fill();
    return i < core_->items.size() ? ILClone(core_->items[i].get()) : nullptr;
  }
  void ForEachItem(const std::function<void(size_t, LPCITEMIDLIST)> &visit) {
    Fill();
    for (size_t i = 0; i < core_->items.size(); ++i) visit(i, core_->items[i].get());
  }
  // Counted once a running enumeration has finished.
  unsigned Enumerations() {
    std::unique_lock<std::mutex> lock(core_->mutex);
    core_->changed.wait(lock, [&] { return !core_->enumerating; });
    return core_->enumerations;
  }
  bool SortBy(int column) {
    Fill();
    if (column < 0 || column >= (int)Columns().size()) return false;
    if (column == sortColumn_) {
      ascending_ = !ascending_;
    } else {
      sortColumn_ = column;
      ascending_ = true;
    }
    Sort();
    return true;
  }
  HMENU Menu() const { return menu_; }
  bool Choose(UINT id) {
    if (!menu_ || id < bsplatform::kShellViewFirstCommand || id > bsplatform::kShellViewLastCommand) return false;
    if (!MenuHolds(menu_, id)) return false;
    Call(kMsgInvokeCommand, id - bsplatform::kShellViewFirstCommand, 0);
    return true;
  }
  HRESULT Call(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!core_->callback) return E_NOTIMPL;
    return core_->callback(core_->outer ? core_->outer : this, core_->folder, owner_, msg, wParam, lParam);
  }

  static DefView *FromWindow(HWND hwnd) { return reinterpret_cast<DefView *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

  static void StartEnumeration(const std::shared_ptr<Core> &core);
  static void Changed(const std::shared_ptr<Core> &core);

 private:
  static bool MenuHolds(HMENU menu, UINT id) {
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
      HMENU sub = GetSubMenu(menu, i);
      if (sub ? MenuHolds(sub, id) : GetMenuItemID(menu, i) == id) return true;
    }
    return false;
  }
  // Waits for a background enumeration to end: the thread that runs it holds the core
  // only through this view, which keeps it alive meanwhile.
  void JoinWorker() {
    std::unique_lock<std::mutex> lock(core_->mutex);
    core_->closing = true;
    core_->changed.wait(lock, [&] { return !core_->enumerating; });
  }
  const std::vector<Column> &Columns();
  void Adopt();
  void Sort();
  void LoadViewState();
  std::string CellText(LPCITEMIDLIST pidl, int column);

  std::shared_ptr<Core> core_;
  ULONG listener_ = 0;
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  HMENU menu_ = nullptr;
  FOLDERSETTINGS settings_{FVM_DETAILS, 0};
  std::vector<Column> columns_;
  bool haveColumns_ = false;
  ComPtr<IShellDetails> details_;
  ComPtr<IShellBrowser> browser_;
  // The stream of the column state: the callback's, else the browser's.
  IStream *StateStream(DWORD mode) {
    IStream *stream = nullptr;
    if (Call(kMsgColumnStream, mode, (LPARAM)&stream) == S_OK && stream) return stream;
    stream = nullptr;
    if (browser_ && SUCCEEDED(browser_->GetViewStateStream(mode, &stream))) return stream;
    return nullptr;
  }  // the folder's own columns, when the callback has none
  // The column state as the stream last held it (loaded or saved): saving an unchanged
  // state writes nothing, so closing a view that was only looked at costs no write.
  std::vector<BYTE> storedState_;
  bool haveStoredState_ = false;
  std::vector<BYTE> StateBytes();
  int sortColumn_ = 0;
  bool ascending_ = true;
  std::vector<LPCITEMIDLIST> selected_;  // pointers into core_->items
};

void DefView::StartEnumeration(const std::shared_ptr<Core> &core) {
  // Background enumeration needs the callback's consent (message 32).
  bool background = core->callback &&
                    core->callback(core->outer, core->folder, nullptr, kMsgBackgroundEnum, 0, 0) == S_OK;
  {
    // A change that arrives during an enumeration does not wait for it (the caller may
    // hold what the folder needs to finish): the running enumeration goes once more.
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->closing) return;
    if (core->enumerating) {
      core->again = true;
      return;
    }
    core->enumerating = true;
    core->busy.store(true, std::memory_order_relaxed);
  }
  if (background) {
    // The thread sees the core through a plain pointer: a view that closes waits for the
    // enumeration to end (JoinWorker) before the core can go, and the core must go with
    // the view, on the view's thread.
    Core *raw = core.get();
    if (EnumerationThreads::Get().Run([raw] { Enumerate(*raw); })) return;
  }
  Enumerate(*core);  // no consent, or no thread to be had: enumerate here
}

// A change announced for the view's folder. A view that enumerates in the background
// starts at once, on its thread; one that enumerates on the caller's thread only notes it
// and enumerates once when it is next looked at: a copy of thousands of files into a folder
// announces every file, on the copying thread.
void DefView::Changed(const std::shared_ptr<Core> &core) {
  if (core->callback && core->callback(core->outer, core->folder, nullptr, kMsgBackgroundEnum, 0, 0) == S_OK) {
    StartEnumeration(core);
    return;
  }
  std::lock_guard<std::mutex> lock(core->mutex);
  core->stale = true;
}

// Starts the first enumeration, or one for changes noted since, unless one runs or its
// result waits to be taken over.
void DefView::StartFirst() {
  bool start;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    start = (!core_->filled || core_->stale) && !core_->enumerating && !core_->haveIncoming;
    core_->filled = true;
    if (start) core_->stale = false;
  }
  if (start) StartEnumeration(core_);
}

void DefView::Fill() {
  StartFirst();
  Adopt();
}

// Takes over the result of the last enumeration on the view's own thread and sorts it.
void DefView::Adopt() {
  std::vector<IdList> fresh;
  bool sorted;
  {
    std::unique_lock<std::mutex> lock = LockAfterEnumeration(*core_);
    core_->changed.wait(lock, [&] { return !core_->enumerating; });
    if (!core_->haveIncoming) return;
    fresh = std::move(core_->incoming);
    core_->incoming.clear();
    core_->haveIncoming = false;
    sorted = core_->incomingColumn == sortColumn_ && core_->incomingAscending == ascending_;
  }
  selected_.clear();
  core_->items = std::move(fresh);
  if (!sorted) Sort();  // the order changed while the enumeration ran
}

void DefView::Sort() {
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->sortColumn = sortColumn_;
    core_->ascending = ascending_;
  }
  SortItems(core_->folder, core_->items, sortColumn_, ascending_);
}

const std::vector<Column> &DefView::Columns() {
  if (haveColumns_) return columns_;
  haveColumns_ = true;
  for (int i = 0; i < kMaxColumns; ++i) {
    DETAILSINFO di{};
    if (Call(kMsgColumnDetails, (WPARAM)i, (LPARAM)&di) != S_OK) break;
    Column c;
    c.header = StrRetText(&di.str, nullptr);
    c.fmt = di.fmt;
    c.width = di.cxChar;
    columns_.push_back(std::move(c));
  }
  // Without columns from the callback, the folder's own details give them.
  if (columns_.empty() && SUCCEEDED(core_->folder->QueryInterface(IID_IShellDetails, details_.outVoid()))) {
    for (UINT i = 0; i < (UINT)kMaxColumns; ++i) {
      SHELLDETAILS sd{};
      if (details_->GetDetailsOf(nullptr, i, &sd) != S_OK) break;
      Column c;
      c.header = StrRetText(&sd.str, nullptr);
      c.fmt = sd.fmt;
      c.width = sd.cxChar;
      columns_.push_back(std::move(c));
    }
  }
  if (columns_.empty()) columns_.push_back(Column{"Name", 0, 20});
  return columns_;
}

std::string DefView::CellText(LPCITEMIDLIST pidl, int column) {
  if (column == 0) {
    STRRET name{};
    if (FAILED(core_->folder->GetDisplayNameOf(pidl, SHGDN_INFOLDER, &name))) return {};
    return StrRetText(&name, pidl);
  }
  if (details_) {
    SHELLDETAILS sd{};
    if (details_->GetDetailsOf(pidl, (UINT)column, &sd) != S_OK) return {};
    return StrRetText(&sd.str, pidl);
  }
  // Every field cleared but the tail of the text room (260 bytes per cell, which the
  // callback fills as far as its text goes): the room begins empty, as before.
  DETAILSINFO di;
  di.pidl = pidl;
  di.fmt = 0;
  di.cxChar = 0;
  di.iImage = 0;
  di.str.uType = 0;
  di.str.pOleStr = nullptr;
  if (Call(kMsgColumnDetails, (WPARAM)column, (LPARAM)&di) != S_OK) return {};
  return StrRetText(&di.str, pidl);
}

bool DefView::Rows(bsplatform::ShellViewRows &out) {
  Fill();
  out.headers.clear();
  out.rows.clear();
  const std::vector<Column> &cols = Columns();
  for (const Column &c : cols) out.headers.push_back(c.header);
  out.rows.reserve(core_->items.size());
  for (const IdList &item : core_->items) {
    std::vector<std::string> row;
    row.reserve(cols.size());
    for (int i = 0; i < (int)cols.size(); ++i) row.push_back(CellText(item.get(), i));
    out.rows.push_back(std::move(row));
  }
  return true;
}

LRESULT CALLBACK ViewWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    if (DefView *view = DefView::FromWindow(hwnd)) {
      if (view->Choose(LOWORD(wParam))) return 0;
    }
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool RegisterViewClass() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ViewWindowProc;
    wc.lpszClassName = kViewClass;
    ok = RegisterClassA(&wc) != 0;
  });
  return ok;
}

STDMETHODIMP DefView::CreateViewWindow(IShellView *, LPCFOLDERSETTINGS pfs, IShellBrowser *psb, RECT *prcView,
                                       HWND *phWnd) {
  if (!phWnd) return E_POINTER;
  *phWnd = nullptr;
  if (hwnd_) return E_UNEXPECTED;
  if (pfs) settings_ = *pfs;
  if (psb) {
    psb->AddRef();
    browser_.Reset(psb);
    psb->GetWindow(&owner_);
  }
  if (!RegisterViewClass()) return HRESULT_FROM_WIN32(GetLastError());
  RECT rc = prcView ? *prcView : RECT{0, 0, 640, 480};
  hwnd_ = CreateWindowExA(0, kViewClass, "", owner_ ? WS_CHILD : 0, rc.left, rc.top, rc.right - rc.left,
                          rc.bottom - rc.top, owner_, nullptr, nullptr, nullptr);
  if (!hwnd_) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY);
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (!owner_) owner_ = hwnd_;

  // The menu bar: the browser's shared menu when there is a browser (its popups put in
  // by InsertMenusSB), else one of the view's own; the folder's menu is merged in before
  // "Help".
  menu_ = CreateMenu();
  if (menu_) {
    OLEMENUGROUPWIDTHS widths{};
    bool shared = browser_ && SUCCEEDED(browser_->InsertMenusSB(menu_, &widths)) && GetMenuItemCount(menu_) > 0;
    if (!shared) {
      const struct {
        const char *name;
        UINT id;
      } popups[] = {{"&File", FCIDM_MENU_FILE}, {"&Edit", FCIDM_MENU_EDIT}, {"&View", FCIDM_MENU_VIEW},
                    {"&Help", FCIDM_MENU_HELP}};
      for (const auto &p : popups) {
        MENUITEMINFOA mii{};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
        mii.wID = p.id;
        mii.hSubMenu = CreatePopupMenu();
        mii.dwTypeData = const_cast<LPSTR>(p.name);
        if (mii.hSubMenu && !InsertMenuItemA(menu_, (UINT)GetMenuItemCount(menu_), TRUE, &mii)) DestroyMenu(mii.hSubMenu);
      }
    }
    UINT help = (UINT)GetMenuItemCount(menu_);
    for (int i = 0; i < GetMenuItemCount(menu_); ++i) {
      MENUITEMINFOA mii{};
      mii.cbSize = sizeof mii;
      mii.fMask = MIIM_ID;
      if (GetMenuItemInfoA(menu_, (UINT)i, TRUE, &mii) && mii.wID == FCIDM_MENU_HELP) help = (UINT)i;
    }
    QCMINFO qcm{};
    qcm.hmenu = menu_;
    qcm.indexMenu = help;
    qcm.idCmdFirst = bsplatform::kShellViewFirstCommand;
    qcm.idCmdLast = bsplatform::kShellViewLastCommand;
    Call(kMsgMergeMenu, 0, (LPARAM)&qcm);
    if (shared) browser_->SetMenuSB(menu_, nullptr, hwnd_);
  }
  LoadViewState();
  // The window is there before its items, as a view fills in the background: the
  // enumeration starts now, and the first look at the items waits for it.
  StartFirst();
  *phWnd = hwnd_;
  return S_OK;
}

void DefView::LoadViewState() {
  IStream *stream = StateStream(STGM_READ);
  if (!stream) return;
  BYTE head[8];
  ULONG got = 0;
  if (stream->Read(head, sizeof head, &got) == S_OK && got == sizeof head && !std::memcmp(head, kStateMagic, 4) &&
      head[4] == kStateVersion) {
    sortColumn_ = head[5];
    ascending_ = head[6] != 0;
    BYTE count = head[7];
    std::vector<int> widths(count);
    bool haveWidths = false;
    if (count && stream->Read(widths.data(), count * sizeof(int), &got) == S_OK && got == count * sizeof(int)) {
      haveWidths = true;
      const std::vector<Column> &cols = Columns();
      for (size_t i = 0; i < cols.size() && i < widths.size(); ++i)
        if (widths[i] > 0) columns_[i].width = widths[i];
    }
    if (sortColumn_ >= (int)Columns().size()) sortColumn_ = 0;
    {
      std::lock_guard<std::mutex> lock(core_->mutex);  // the order the enumeration sorts by
      core_->sortColumn = sortColumn_;
      core_->ascending = ascending_;
    }
    if (haveWidths || !count) {
      storedState_.assign(head, head + sizeof head);
      const BYTE *w = reinterpret_cast<const BYTE *>(widths.data());
      storedState_.insert(storedState_.end(), w, w + count * sizeof(int));
      haveStoredState_ = true;
    }
  }
  stream->Release();
}

// The column state as SaveViewState writes it.
std::vector<BYTE> DefView::StateBytes() {
  const std::vector<Column> &cols = Columns();
  BYTE head[8] = {kStateMagic[0], kStateMagic[1], kStateMagic[2], kStateMagic[3], kStateVersion,
                  (BYTE)sortColumn_, (BYTE)(ascending_ ? 1 : 0), (BYTE)cols.size()};
  std::vector<BYTE> bytes(head, head + sizeof head);
  for (const Column &c : cols) {
    const BYTE *w = reinterpret_cast<const BYTE *>(&c.width);
    bytes.insert(bytes.end(), w, w + sizeof(int));
  }
  return bytes;
}

STDMETHODIMP DefView::SaveViewState() {
  std::vector<BYTE> bytes = StateBytes();
  if (haveStoredState_ && bytes == storedState_) return S_OK;  // the stream holds it already
  IStream *stream = StateStream(STGM_WRITE);
  if (!stream) return S_OK;
  HRESULT hr = stream->Write(bytes.data(), (ULONG)bytes.size(), nullptr);
  stream->Release();
  if (SUCCEEDED(hr)) {
    storedState_ = std::move(bytes);
    haveStoredState_ = true;
  }
  return hr;
}

STDMETHODIMP DefView::SelectItem(LPCITEMIDLIST pidlItem, SVSIF uFlags) {
  Fill();
  if (uFlags & SVSI_DESELECTOTHERS) selected_.clear();
  if (!pidlItem) return S_OK;
  // The item whose identifier is the one given, byte for byte, before any the folder finds
  // equal to it: two items may compare equal (a folder's names only), and the one asked for
  // is then the one selected.
  const UINT cbGiven = ILGetSize(pidlItem);
  const IdList *match = nullptr;
  for (const IdList &item : core_->items) {
    if (ILGetSize(item.get()) == cbGiven && memcmp(item.get(), pidlItem, cbGiven) == 0) {
      match = &item;
      break;
    }
    if (!match && core_->folder->CompareIDs(0, item.get(), pidlItem) == S_OK) match = &item;
  }
  if (!match) return E_INVALIDARG;
  auto it = std::find(selected_.begin(), selected_.end(), match->get());
  if (uFlags & SVSI_SELECT) {
    if (it == selected_.end()) selected_.push_back(match->get());
  } else if (it != selected_.end()) {
    selected_.erase(it);
  }
  return S_OK;
}

STDMETHODIMP DefView::GetItemObject(UINT uItem, REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  Fill();
  std::vector<LPCITEMIDLIST> items;
  if ((uItem & 0xF) == SVGIO_SELECTION) {
    items = selected_;
  } else if ((uItem & 0xF) == SVGIO_ALLVIEW) {
    for (const IdList &item : core_->items) items.push_back(item.get());
  } else {
    return QueryInterface(riid, ppv);  // the background: the view itself
  }
  if (items.empty()) return E_FAIL;
  return core_->folder->GetUIObjectOf(owner_, (UINT)items.size(), items.data(), riid, nullptr, ppv);
}

DefView *AsDefView(IShellView *view) { return dynamic_cast<DefView *>(view); }

unsigned g_viewCreatedCalls = 0;
DWORD g_viewCreatedLast = 0;
std::mutex g_viewCreatedMutex;

}  // namespace
}  // namespace bsshell

using namespace bsshell;

SHSTDAPI SHCreateShellFolderViewEx(CSFV *pcsfv, IShellView **ppsv) {
  if (!ppsv) return E_INVALIDARG;
  *ppsv = nullptr;
  // The record's size is not checked beyond being given: callers built for 32-bit
  // layouts pass 28, the native record is larger.
  if (!pcsfv || pcsfv->cbSize == 0 || !pcsfv->pshf) return E_INVALIDARG;
  try {
    auto core = std::make_shared<Core>();
    core->folder = pcsfv->pshf;
    core->folder->AddRef();
    core->callback = pcsfv->pfnCallback;
    core->outer = pcsfv->psvOuter;
    ComPtr<DefView> view(new DefView(core));
    HRESULT hr = view->Init(*pcsfv);
    if (FAILED(hr)) return hr;
    *ppsv = view.release();
    return S_OK;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

HRESULT WINAPI SHFolderViewCreated(DWORD value) {
  std::lock_guard<std::mutex> lock(g_viewCreatedMutex);
  ++g_viewCreatedCalls;
  g_viewCreatedLast = value;
  return S_OK;
}

namespace bsplatform {

bool ReadShellViewRows(IShellView *view, ShellViewRows &out) {
  DefView *v = AsDefView(view);
  return v && v->Rows(out);
}
size_t ShellViewItemCount(IShellView *view) {
  DefView *v = AsDefView(view);
  return v ? v->Count() : 0;
}
LPITEMIDLIST ShellViewItem(IShellView *view, size_t index) {
  DefView *v = AsDefView(view);
  return v ? v->Item(index) : nullptr;
}
bool ForEachShellViewItem(IShellView *view, const std::function<void(size_t, LPCITEMIDLIST)> &visit) {
  DefView *v = AsDefView(view);
  if (!v) return false;
  v->ForEachItem(visit);
  return true;
}
unsigned ShellViewEnumerations(IShellView *view) {
  DefView *v = AsDefView(view);
  return v ? v->Enumerations() : 0;
}
bool ShellViewSortByColumn(IShellView *view, int column) {
  DefView *v = AsDefView(view);
  return v && v->SortBy(column);
}
HMENU ShellViewMenu(IShellView *view) {
  DefView *v = AsDefView(view);
  return v ? v->Menu() : nullptr;
}
bool ShellViewChooseCommand(IShellView *view, UINT id) {
  DefView *v = AsDefView(view);
  return v && v->Choose(id);
}
unsigned ViewCreatedCalls() {
  std::lock_guard<std::mutex> lock(g_viewCreatedMutex);
  return g_viewCreatedCalls;
}
DWORD ViewCreatedLastValue() {
  std::lock_guard<std::mutex> lock(g_viewCreatedMutex);
  return g_viewCreatedLast;
}

}  // namespace bsplatform
