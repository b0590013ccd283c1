// Change notification inside the process: SHChangeNotify hands each event to every
// listener whose list it concerns (the list itself, or for events about items, their
// folder). Paths and lists name the same item when their file-system paths agree.
#include "platform/shell/shellint.h"

#include <memory>
#include <mutex>

#include "bsplatform/kernel.h"
#include "bsplatform/shell.h"

namespace bsshell {
namespace {

struct Listener {
  ULONG id;
  IdList pidl;  // none: every list
  LONG events;
  ChangeListener callback;
};

std::mutex g_mutex;
std::vector<std::shared_ptr<Listener>> g_listeners;
ULONG g_nextId = 1;

// An absolute list for a path that may no longer exist: the drive, then one identifier
// per name.
LPITEMIDLIST ListFromPathLexically(const std::string &path) {
  std::string full;
  if (!bsplatform::FullWin32Path(path, full) || full.size() < 2 || full[1] != ':') return nullptr;
  FsItem drive;
  drive.kind = FsKind::Drive;
  drive.attributes = FILE_ATTRIBUTE_DIRECTORY;
  drive.name = full.substr(0, 2);
  IdList list(MakeFsItem(drive));
  for (size_t i = 2; list && i < full.size();) {
    size_t j = full.find('\\', i + 1);
    if (j == std::string::npos) j = full.size();
    if (j > i + 1) {
      FsItem item;
      item.name = full.substr(i + 1, j - i - 1);
      IdList one(MakeFsItem(item));
      if (!one) return nullptr;
      list = IdList(ILCombine(list.get(), one.get()));
    }
    i = j;
  }
  return list.release();
}

bool IsParentOf(LPCITEMIDLIST parent, LPCITEMIDLIST child) {
  if (!child || !child->mkid.cb) return false;
  IdList copy(ILClone(child));
  if (!copy) return false;
  ILRemoveLastID(copy.get());
  return ILIsEqual(parent, copy.get());
}

const LONG kItemEvents = SHCNE_CREATE | SHCNE_DELETE | SHCNE_MKDIR | SHCNE_RMDIR | SHCNE_RENAMEITEM |
                         SHCNE_RENAMEFOLDER | SHCNE_UPDATEITEM | SHCNE_ATTRIBUTES;

}  // namespace

ULONG RegisterChangeListener(LPCITEMIDLIST pidl, LONG events, ChangeListener listener) {
  auto l = std::make_shared<Listener>();
  l->pidl = IdList(pidl ? ILClone(pidl) : nullptr);
  if (pidl && !l->pidl) return 0;
  l->events = events;
  l->callback = std::move(listener);
  std::lock_guard<std::mutex> lock(g_mutex);
  l->id = g_nextId++;
  g_listeners.push_back(l);
  return l->id;
}

void UnregisterChangeListener(ULONG id) {
  std::shared_ptr<Listener> gone;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto it = g_listeners.begin(); it != g_listeners.end(); ++it) {
    if ((*it)->id == id) {
      gone = *it;
      g_listeners.erase(it);
      break;
    }
  }
}

}  // namespace bsshell

using namespace bsshell;

SHSTDAPI_(void) SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2) {
  {
    // Nobody follows such events: no identifier lists are made for them (a copy of
    // thousands of files tells each one).
    std::lock_guard<std::mutex> lock(g_mutex);
    bool followed = false;
    for (const auto &l : g_listeners) followed = followed || (l->events & wEventId);
    if (!followed) return;
  }
  try {
    IdList made1, made2;
    LPCITEMIDLIST pidl1 = nullptr, pidl2 = nullptr;
    switch (uFlags & SHCNF_TYPE) {
      case SHCNF_IDLIST:
        pidl1 = static_cast<LPCITEMIDLIST>(dwItem1);
        pidl2 = static_cast<LPCITEMIDLIST>(dwItem2);
        break;
      case SHCNF_PATHA:
        if (dwItem1) made1.Reset(ListFromPathLexically(static_cast<const char *>(dwItem1)));
        if (dwItem2) made2.Reset(ListFromPathLexically(static_cast<const char *>(dwItem2)));
        pidl1 = made1.get();
        pidl2 = made2.get();
        break;
      case SHCNF_PATHW:
        if (dwItem1) made1.Reset(ListFromPathLexically(Narrow(static_cast<LPCWSTR>(dwItem1))));
        if (dwItem2) made2.Reset(ListFromPathLexically(Narrow(static_cast<LPCWSTR>(dwItem2))));
        pidl1 = made1.get();
        pidl2 = made2.get();
        break;
      default:
        return;  // printers and numbers name nothing a listener here follows
    }
    std::vector<std::shared_ptr<Listener>> listeners;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      listeners = g_listeners;
    }
    for (const auto &l : listeners) {
      if (!(l->events & wEventId)) continue;
      bool concerned = !l->pidl || (pidl1 && ILIsEqual(l->pidl.get(), pidl1)) ||
                       (pidl2 && ILIsEqual(l->pidl.get(), pidl2)) ||
                       ((wEventId & kItemEvents) &&
                        ((pidl1 && IsParentOf(l->pidl.get(), pidl1)) || (pidl2 && IsParentOf(l->pidl.get(), pidl2))));
      if (concerned) l->callback(wEventId, pidl1, pidl2);
    }
  } catch (const std::bad_alloc &) {
    // Nothing to report to: the event is dropped.
  }
}

namespace bsplatform {

ULONG WatchShellChanges(LPCITEMIDLIST pidl, LONG events, ShellChangeCallback callback) {
  return RegisterChangeListener(pidl, events, std::move(callback));
}

void StopWatchingShellChanges(ULONG id) { UnregisterChangeListener(id); }

}  // namespace bsplatform
