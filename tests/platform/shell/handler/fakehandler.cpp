// A small namespace handler for the shell's binding tests: a folder with the items "one"
// and "two" (each again such a folder), which remembers the list it was initialised with.
#include <shlobj.h>

#include <cstring>
#include <string>

#include "bsplatform/combase.h"

// {5D2A7C11-8E3B-4F0A-9C55-1B2F3E4D5A60}
static const CLSID kClsid = {0x5D2A7C11, 0x8E3B, 0x4F0A, {0x9C, 0x55, 0x1B, 0x2F, 0x3E, 0x4D, 0x5A, 0x60}};
// Number of Folder objects alive. The constructor and destructor change it through interlocked
// calls, so it stays right when folders come and go on different threads, and DllCanUnloadNow
// reads it.
static LONG g_objects = 0;

// One identifier: cb, 'H', the name and its NUL.
static LPITEMIDLIST MakeItem(const std::string &name) {
  // cb counts its own two bytes, the tag, the name and the NUL: "one" gives 2 + 1 + 3 + 1 = 7. Two
  // bytes more are allocated, 9 here, for the zero cb that ends the list, so a single item is
  // already a complete list.
  USHORT cb = (USHORT)(2 + 1 + name.size() + 1);
  BYTE *p = static_cast<BYTE *>(CoTaskMemAlloc(cb + 2));
  if (!p) return nullptr;
  std::memcpy(p, &cb, 2);
  p[2] = 'H';
  std::memcpy(p + 3, name.c_str(), name.size() + 1);
  p[cb] = p[cb + 1] = 0;
  return reinterpret_cast<LPITEMIDLIST>(p);
}
// Reads the first identifier only. A null list, a foreign tag or an identifier below 4 bytes (cb,
// tag and NUL with no name) gives an empty string, which BindToObject and GetDisplayNameOf take as
// "not ours".
static std::string NameOf(LPCITEMIDLIST pidl) {
  if (!pidl || pidl->mkid.cb < 4 || pidl->mkid.abID[0] != 'H') return {};
  return reinterpret_cast<const char *>(pidl->mkid.abID + 1);
}

// Walks the two fixed items with pos_ as the cursor; it needs nothing from the folder that made
// it.
class Enum final : public bsplatform::ComObject<IEnumIDList> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IEnumIDList) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  // Hands out "two" at position 0 and "one" at position 1, so the order is not alphabetical. Each
  // list belongs to the caller. Asking for 3 from the start stores 2, sets fetched to 2 and
  // returns S_FALSE.
  STDMETHODIMP Next(ULONG celt, LPITEMIDLIST *rgelt, ULONG *fetched) override {
    ULONG got = 0;
    while (got < celt && pos_ < 2) rgelt[got++] = MakeItem(pos_++ == 0 ? "two" : "one");
    if (fetched) *fetched = got;
    return got == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    pos_ += celt;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumIDList **ppenum) override {
    *ppenum = nullptr;
    return E_NOTIMPL;
  }

 private:
  int pos_ = 0;
};

class Folder final : public bsplatform::ComObject<IShellFolder, IPersistFolder2> {
 public:
  Folder() { InterlockedIncrement(&g_objects); }
  ~Folder() override {
    ILFree(pidl_);
    InterlockedDecrement(&g_objects);
  }
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    // The casts select the base whose method table the caller will use through the void pointer.
    // IUnknown is answered through IShellFolder every time, as COM tells objects apart by
    // comparing that pointer.
    if (riid == IID_IUnknown || riid == IID_IShellFolder) *ppv = static_cast<IShellFolder *>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistFolder || riid == IID_IPersistFolder2)
      *ppv = static_cast<IPersistFolder2 *>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // Splits at the first backslash: "one\two" gives first = "one" and rest = "two", and the result
  // is a list of two identifiers. A trailing backslash leaves rest empty and yields a single item.
  STDMETHODIMP ParseDisplayName(HWND, LPBC, LPOLESTR name, ULONG *eaten, LPITEMIDLIST *ppidl, ULONG *) override {
    std::string first, rest;
    for (LPOLESTR p = name; *p; ++p) {
      if (*p == u'\\') {
        for (LPOLESTR q = p + 1; *q; ++q) rest += (char)*q;
        break;
      }
      first += (char)*p;
    }
    if (first != "one" && first != "two") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (eaten) *eaten = 0;
    LPITEMIDLIST item = MakeItem(first);
    if (rest.empty()) {
      *ppidl = item;
      return S_OK;
    }
    LPITEMIDLIST tail = MakeItem(rest);
    *ppidl = ILCombine(item, tail);
    ILFree(item);
    ILFree(tail);
    return S_OK;
  }
  STDMETHODIMP EnumObjects(HWND, SHCONTF, IEnumIDList **ppenum) override {
    *ppenum = new Enum;
    return S_OK;
  }
  // The child's list is this folder's own list with the whole of pidl appended. A list of several
  // items therefore binds in one step, and GetCurFolder on the child returns its full place.
  STDMETHODIMP BindToObject(LPCITEMIDLIST pidl, LPBC, REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (NameOf(pidl).empty()) return E_INVALIDARG;
    Folder *child = new Folder;
    child->pidl_ = ILCombine(pidl_, pidl);
    HRESULT hr = child->QueryInterface(riid, ppv);
    // Drops the reference held since creation. After a successful QueryInterface the caller's
    // reference keeps the child alive; after a failed one this call destroys it.
    child->Release();
    return hr;
  }
  STDMETHODIMP BindToStorage(LPCITEMIDLIST, LPBC, REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOTIMPL;
  }
  // The order travels in the low word of a success code: -1 becomes 0xFFFF, giving the HRESULT
  // 0x0000FFFF. Callers must read that word back as a signed short.
  STDMETHODIMP CompareIDs(LPARAM, LPCITEMIDLIST a, LPCITEMIDLIST b) override {
    int r = NameOf(a).compare(NameOf(b));
    return MAKE_HRESULT(0, 0, (USHORT)(short)(r < 0 ? -1 : r > 0));
  }
  STDMETHODIMP CreateViewObject(HWND, REFIID, void **ppv) override {
    *ppv = nullptr;
    return E_NOTIMPL;
  }
  // The mask is in and out: bits the caller asked for are cleared unless they are SFGAO_FOLDER,
  // since each item here is a folder.
  STDMETHODIMP GetAttributesOf(UINT, LPCITEMIDLIST *, ULONG *rgf) override {
    *rgf &= SFGAO_FOLDER;
    return S_OK;
  }
  STDMETHODIMP GetUIObjectOf(HWND, UINT, LPCITEMIDLIST *, REFIID, UINT *, void **ppv) override {
    *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDisplayNameOf(LPCITEMIDLIST pidl, DWORD, LPSTRRET str) override {
    str->uType = STRRET_OFFSET;
    // The name starts 3 bytes into the identifier, after the two bytes of cb and the tag, as
    // MakeItem lays it out. The caller reads the text from its own list, so that list must outlive
    // the STRRET.
    str->uOffset = 3;
    return NameOf(pidl).empty() ? E_INVALIDARG : S_OK;
  }
  STDMETHODIMP SetNameOf(HWND, LPCITEMIDLIST, LPCOLESTR, DWORD, LPITEMIDLIST *) override { return E_NOTIMPL; }
  STDMETHODIMP GetClassID(CLSID *clsid) override {
    *clsid = kClsid;
    return S_OK;
  }
  STDMETHODIMP Initialize(LPCITEMIDLIST pidl) override {
    ILFree(pidl_);
    // Keeps a copy, because the caller remains the owner of the list it passed.
    pidl_ = ILClone(pidl);
    return S_OK;
  }
  STDMETHODIMP GetCurFolder(LPITEMIDLIST *ppidl) override {
    *ppidl = ILClone(pidl_);
    return S_OK;
  }

 private:
  // Absolute list of this folder, owned here. It is null until Initialize or the parent's
  // BindToObject sets it.
  LPITEMIDLIST pidl_ = nullptr;
};

// {5D2A7C12-8E3B-4F0A-9C55-1B2F3E4D5A60}: a context-menu handler with two commands, which
// writes what it was asked to do into "<first file>.invoked".
static const CLSID kMenuClsid = {0x5D2A7C12, 0x8E3B, 0x4F0A, {0x9C, 0x55, 0x1B, 0x2F, 0x3E, 0x4D, 0x5A, 0x60}};

// Initialize stores what was selected, and InvokeCommand later writes it out, so Initialize has to
// come first for the record to mean anything.
class Menu final : public bsplatform::ComObject<IShellExtInit, IContextMenu> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IShellExtInit)
      *ppv = static_cast<IShellExtInit *>(this);
    else if (riid == IID_IContextMenu)
      *ppv = static_cast<IContextMenu *>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // Takes the first file of the selection's dropped-file list and the ProgID key's value.
  STDMETHODIMP Initialize(LPCITEMIDLIST folder, IDataObject *data, HKEY progId) override {
    if (!folder || !data) return E_INVALIDARG;
    FORMATETC f = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (FAILED(data->GetData(&f, &m))) return E_FAIL;
    char name[MAX_PATH] = "";
    // Index 0xFFFFFFFF asks for the number of files instead of a name.
    count_ = DragQueryFileA(reinterpret_cast<HDROP>(m.hGlobal), 0xFFFFFFFF, nullptr, 0);
    DragQueryFileA(reinterpret_cast<HDROP>(m.hGlobal), 0, name, sizeof name);
    // The dropped-file list lives in the medium's memory, so it can be released only after both
    // queries have copied what they need.
    ReleaseStgMedium(&m);
    file_ = name;
    char value[64] = "";
    // One byte is held back so that the zeroed buffer still ends in a NUL when the registry data
    // carries none. With a null progId the value stays empty.
    DWORD size = sizeof value - 1, type = 0;
    if (progId) RegQueryValueExA(progId, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
    progIdValue_ = value;
    return S_OK;
  }
  STDMETHODIMP QueryContextMenu(HMENU menu, UINT index, UINT first, UINT, UINT) override {
    InsertMenuA(menu, index, MF_BYPOSITION | MF_STRING, first, "Extract &Here");
    InsertMenuA(menu, index + 1, MF_BYPOSITION | MF_STRING, first + 1, "Extract &To...");
    // The code part is the highest command offset used plus one: offsets 0 and 1 give 2. The shell
    // uses it to number the commands of the next handler.
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2);
  }
  STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO *ici) override {
    int which = -1;
    // lpVerb is either a command offset packed into the pointer or a real string. This test has to
    // precede strcmp, which would otherwise read from an address such as 1.
    if (IS_INTRESOURCE(ici->lpVerb))
      which = LOWORD((UINT_PTR)ici->lpVerb);
    else if (!std::strcmp(ici->lpVerb, "here"))
      which = 0;
    else if (!std::strcmp(ici->lpVerb, "to"))
      which = 1;
    if (which < 0 || which > 1) return E_INVALIDARG;
    // The command, the file count and the ProgID value, parted by spaces: "to" on 2 files with the
    // value "v" gives "to 2 v". CREATE_ALWAYS then replaces the record of an earlier command.
    std::string record = std::string(which ? "to" : "here") + " " + std::to_string(count_) + " " + progIdValue_;
    HANDLE h = CreateFileA((file_ + ".invoked").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return E_FAIL;
    DWORD done = 0;
    WriteFile(h, record.data(), (DWORD)record.size(), &done, nullptr);
    CloseHandle(h);
    return S_OK;
  }
  // The verbs returned here must stay equal to the strings InvokeCommand compares with. Types
  // other than the ANSI verb and help text get E_INVALIDARG.
  STDMETHODIMP GetCommandString(UINT_PTR id, UINT type, UINT *, CHAR *name, UINT cch) override {
    if (id > 1) return E_INVALIDARG;
    const char *text = type == GCS_VERBA ? (id ? "to" : "here") : type == GCS_HELPTEXTA ? (id ? "Extracts to a path." : "Extracts here.") : nullptr;
    if (!text) return E_INVALIDARG;
    lstrcpynA(name, text, (int)cch);
    return S_OK;
  }

 private:
  std::string file_, progIdValue_;
  UINT count_ = 0;
};

// A class object that lives as long as the module and makes T objects.
template <class T>
class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  // Fixed counts, since the factories are static objects that no Release may delete.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T *object = new T;
    HRESULT hr = object->QueryInterface(riid, ppv);
    // Same handover as in Folder::BindToObject: a refused interface destroys the new object, an
    // accepted one leaves it with one reference, the caller's.
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};
static Factory<Menu> g_menuFactory;
static Factory<Folder> g_factory;

// Picks the factory by class, then lets its QueryInterface judge the interface asked for. An
// unknown class leaves the output null.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *ppv) {
  *ppv = nullptr;
  if (clsid == kMenuClsid) return g_menuFactory.QueryInterface(riid, ppv);
  if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow(void) { return g_objects == 0 ? S_OK : S_FALSE; }
