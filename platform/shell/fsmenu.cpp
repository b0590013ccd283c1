// The context menu of items selected in a file-system folder: the platform's own "Open"
// first (the default), then the commands of every context-menu handler registered for the
// type of the first item (HKCR\<ProgID>\shellex\ContextMenuHandlers\<name>, and those of
// every file under HKCR\*), each created through its module, initialised with the folder,
// a data object of the selection and the ProgID's key, and merged in after the others, as
// a Win32 shell does. Commands are routed to their handler by offset or by verb.
#include "platform/shell/shellint.h"

#include <cstring>
#include <new>

#include "bsplatform/kernel.h"

namespace bsshell {
namespace {

// Builds one menu out of "Open" and the handlers' menus, and sends each chosen command back to
// whoever added it. CreateFsContextMenu makes the object and has LoadHandlers fill handlers_
// before anyone sees it. QueryContextMenu then gives each handler a range of offsets, which
// InvokeCommand and GetCommandString look up through HandlerOf, so a command can be routed by
// offset only after the menu was queried. Offset 0 is reserved for "Open".
const char kOpenVerb[] = "open";
const char kOpenHelp[] = "Opens the selected items.";

std::string DefaultOf(HKEY root, const std::string &subkey) {
  HKEY key;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
  char buf[512];
  // Holds back one byte so that a terminator can be added below, as registry strings may be stored
  // without one. A value too long for the buffer fails the query and reads as empty.
  DWORD size = sizeof buf - 1, type = 0;
  LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::string();
  buf[size] = 0;
  return buf;
}

// The handler classes registered below HKCR\<classKey>\shellex\ContextMenuHandlers: each
// subkey's default value, or the subkey's own name when that is a CLSID.
void HandlersOf(const std::string &classKey, std::vector<CLSID> &out) {
  std::string base = classKey + "\\shellex\\ContextMenuHandlers";
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, base.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // Reset on each pass, because the call overwrites it with the length of the name it returned.
    DWORD len = sizeof name;
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::string text = DefaultOf(HKEY_CLASSES_ROOT, base + "\\" + name);
    if (text.empty()) text = name;
    CLSID clsid;
    std::u16string wide = bsplatform::Utf8ToUtf16(text);
    if (FAILED(CLSIDFromString(wide.c_str(), &clsid))) continue;
    bool known = false;
    // The list is shared between calls, so a class registered under both the ProgID and "*" is
    // loaded once, at its earlier place.
    for (const CLSID &c : out) known |= c == clsid;
    if (!known) out.push_back(clsid);
  }
  RegCloseKey(key);
}

class FsContextMenu final : public ComObject<IContextMenu> {
 public:
  FsContextMenu(HWND owner, std::vector<std::string> paths) : owner_(owner), paths_(std::move(paths)) {}

  // Creates and initialises the handlers registered for the first item's type.
  void LoadHandlers(LPCITEMIDLIST folder, IDataObject *selection, bool firstIsFile) {
    std::vector<CLSID> classes;
    std::string progId;
    // Needs at least one path, which CreateFsContextMenu checks. The first item alone decides
    // which handlers are loaded for the whole selection.
    const std::string &first = paths_[0];
    size_t slash = first.find_last_of('\\'), dot = first.rfind('.');
    if (firstIsFile) {
      // A dot before the last backslash belongs to a folder: in "C:\a.b\readme" the dot is at 4
      // and the backslash at 6, so there is no extension.
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = first.substr(dot);
        progId = DefaultOf(HKEY_CLASSES_ROOT, ext);
        // Without a ProgID, the handlers registered directly under the extension's key are used.
        HandlersOf(progId.empty() ? ext : progId, classes);
      }
      HandlersOf("*", classes);
    } else {
      HandlersOf("Directory", classes);
      HandlersOf("Folder", classes);
    }
    HKEY progKey = nullptr;
    if (!progId.empty()) RegOpenKeyExA(HKEY_CLASSES_ROOT, progId.c_str(), 0, KEY_READ, &progKey);
    // A handler that fails at any step is left out, and the rest still load.
    for (const CLSID &clsid : classes) {
      ComPtr<IShellExtInit> init;
      if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.outVoid()))) continue;
      if (FAILED(init->Initialize(folder, selection, progKey))) continue;  // the handler declines this selection
      Handler h;
      if (FAILED(init->QueryInterface(IID_IContextMenu, h.menu.outVoid()))) continue;
      handlers_.push_back(std::move(h));
    }
    // The key is closed once the loop ends, so a handler can use the handle it was given only
    // during Initialize.
    if (progKey) RegCloseKey(progKey);
  }

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IContextMenu) {
      *ppv = static_cast<IContextMenu *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  // Returns the number of offsets used, counting "Open". With idCmdFirst 100, "Open" is 100; a
  // first handler reporting 3 gets 101 to 103 and first = 1, the next one starts at 104 with first
  // = 4, and if that adds nothing the result is 4.
  STDMETHODIMP QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT uFlags) override {
    if (!hmenu || idCmdFirst > idCmdLast) return E_INVALIDARG;
    if (!InsertMenuA(hmenu, indexMenu, MF_BYPOSITION | MF_STRING, idCmdFirst, "&Open")) return E_FAIL;
    if (!(uFlags & CMF_NODEFAULT)) SetMenuDefaultItem(hmenu, idCmdFirst, FALSE);
    UINT next = idCmdFirst + 1;
    // An index of -1 means append, so it stays as it is instead of being counted up.
    UINT at = indexMenu == (UINT)-1 ? indexMenu : indexMenu + 1;  // after everything placed so far
    for (Handler &h : handlers_) {
      // The range is rewritten on every query, and a zero count keeps a skipped or failed handler
      // from being matched by HandlerOf.
      h.first = next - idCmdFirst;
      h.count = 0;
      if ((uFlags & CMF_DEFAULTONLY) || next > idCmdLast) continue;
      int before = GetMenuItemCount(hmenu);
      HRESULT hr = h.menu->QueryContextMenu(hmenu, at, next, idCmdLast, uFlags);
      if (FAILED(hr)) continue;
      // By the IContextMenu contract the code part of the result is the handler's highest offset
      // plus one.
      h.count = HRESULT_CODE(hr);
      next += h.count;
      // Positions move by items really inserted, not by ids used: a popup with five commands
      // raises next by 5 but at by 1.
      if (at != (UINT)-1) at += (UINT)(GetMenuItemCount(hmenu) - before);
    }
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, (USHORT)(next - idCmdFirst));
  }

  STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO *pici) override {
    if (!pici || pici->cbSize < sizeof(CMINVOKECOMMANDINFO)) return E_INVALIDARG;
    // A verb whose high bits are zero is an offset; anything else points to a string.
    if (!IS_INTRESOURCE(pici->lpVerb)) {
      if (!std::strcmp(pici->lpVerb, kOpenVerb)) return Open(*pici);
      // A string verb carries no range, so the handlers are tried in order until one succeeds.
      for (Handler &h : handlers_)
        if (SUCCEEDED(h.menu->InvokeCommand(pici))) return S_OK;
      return E_INVALIDARG;
    }
    UINT offset = LOWORD(reinterpret_cast<UINT_PTR>(pici->lpVerb));
    if (offset == 0) return Open(*pici);
    Handler *h = HandlerOf(offset);
    if (!h) return E_INVALIDARG;
    CMINVOKECOMMANDINFO copy = *pici;
    copy.lpVerb = MAKEINTRESOURCEA(offset - h->first);
    return h->menu->InvokeCommand(&copy);
  }

  STDMETHODIMP GetCommandString(UINT_PTR idCmd, UINT uType, UINT *pReserved, CHAR *pszName, UINT cchMax) override {
    if (idCmd == 0) {
      const char *text = nullptr;
      switch (uType) {
        case GCS_VERBA: text = kOpenVerb; break;
        case GCS_HELPTEXTA: text = kOpenHelp; break;
        // Validation needs no buffer, so it returns before the buffer is checked.
        case GCS_VALIDATEA: return S_OK;
        default: return E_INVALIDARG;
      }
      if (!pszName || !cchMax) return E_INVALIDARG;
      lstrcpynA(pszName, text, (int)cchMax);
      return S_OK;
    }
    Handler *h = HandlerOf((UINT)idCmd);
    if (!h) return E_INVALIDARG;
    // Handlers count from their own zero: offset 5 reaches a handler with first = 4 as 1.
    return h->menu->GetCommandString(idCmd - h->first, uType, pReserved, pszName, cchMax);
  }

 private:
  struct Handler {
    ComPtr<IContextMenu> menu;
    UINT first = 0;  // its first offset in this menu
    // Offsets from first up to, but not including, first + count belong to this handler.
    UINT count = 0;
  };
  Handler *HandlerOf(UINT offset) {
    for (Handler &h : handlers_)
      if (h.count && offset >= h.first && offset < h.first + h.count) return &h;
    return nullptr;
  }
  // Launches the paths one at a time and stops at the first failure; items already opened stay
  // open.
  HRESULT Open(const CMINVOKECOMMANDINFO &pici) {
    for (const std::string &path : paths_) {
      SHELLEXECUTEINFOA sei{};
      sei.cbSize = sizeof sei;
      sei.hwnd = pici.hwnd ? pici.hwnd : owner_;
      sei.lpVerb = kOpenVerb;
      sei.lpFile = path.c_str();
      // Zero is SW_HIDE, so a request left at zero or asking for a hidden window is shown
      // normally.
      sei.nShow = pici.nShow ? pici.nShow : SW_SHOWNORMAL;
      // The substitute code matters because a last error of 0 would convert to S_OK and hide the
      // failure.
      if (!ShellExecuteExA(&sei)) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_FILE_NOT_FOUND);
    }
    return S_OK;
  }

  HWND owner_;
  std::vector<std::string> paths_;
  std::vector<Handler> handlers_;
};

}  // namespace

// The paths must be in the same order as apidl, since the kind is read from the first item and the
// extension from the first path. Drives and folders both take the folder handlers. An interface
// the menu does not support leaves *ppv null.
HRESULT CreateFsContextMenu(HWND owner, IShellFolder *, LPCITEMIDLIST absolute, const std::vector<std::string> &paths,
                            UINT cidl, LPCITEMIDLIST *apidl, REFIID riid, void **ppv) {
  *ppv = nullptr;
  if (paths.empty()) return E_INVALIDARG;
  try {
    FsItem first;
    if (!ReadFsItem(apidl[0], &first)) return E_INVALIDARG;
    ComPtr<IDataObject> selection;
    HRESULT hr = CreateFsDataObject(absolute, paths, cidl, apidl, IID_IDataObject, selection.outVoid());
    if (FAILED(hr)) return hr;
    ComPtr<FsContextMenu> menu(new FsContextMenu(owner, paths));
    menu->LoadHandlers(absolute, selection.get(), first.kind == FsKind::File);
    return menu->QueryInterface(riid, ppv);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace bsshell
