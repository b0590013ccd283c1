// The desktop folder and the file-system folders below it, with their enumerator:
// IShellFolder over the platform's own item identifiers, binding into files whose type
// has a namespace handler.
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "bsplatform/kernel.h"
#include "platform/shell/shellint.h"

namespace bsshell {
namespace {

// {F3364BA0-65B9-11CE-A9BA-00AA004AE837}
const CLSID kClsidFsFolder = {0xF3364BA0, 0x65B9, 0x11CE, {0xA9, 0xBA, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};

// HRESULT_FROM_WIN32(0) is S_OK, so a failed call that left no last error would read as success;
// the fallback code keeps the result a failure.
HRESULT ErrorFromLastError(DWORD fallback) {
  DWORD e = GetLastError();
  return HRESULT_FROM_WIN32(e ? e : fallback);
}

// Adds a separator only where one is missing: "C:\" and "a" give "C:\a", and "C:\a" and "b" give
// "C:\a\b".
std::string JoinPath(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;  // the desktop's child is the drive itself
  if (folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

// The item's name is "C:" alone, which Win32 reads as the current directory of that drive; the
// added backslash makes it the root.
std::string DrivePath(const FsItem &item) { return item.name + "\\"; }

// The desktop's one child. Enumeration and parsing both take it from here, so the two routes yield
// the same drive identifier.
FsItem DriveItem() {
  FsItem drive;
  drive.kind = FsKind::Drive;
  drive.attributes = FILE_ATTRIBUTE_DIRECTORY;
  drive.name = "C:";
  return drive;
}

// The find record of one path; false with the last error set when it does not exist.
bool FindOne(const std::string &path, WIN32_FIND_DATAA &find) {
  // FindFirstFileA would expand a wildcard and return the first match, so such a name is refused
  // before it can resolve to some other file.
  if (path.find_first_of("*?") != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  HANDLE h = FindFirstFileA(path.c_str(), &find);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

// Answers from the fields of the item it is given, without looking the file up on disk again.
SFGAOF AttributesOf(const FsItem &item) {
  SFGAOF a = 0;
  // A drive returns early and so never gets the copy, move, rename or delete bits that files and
  // folders share.
  if (item.kind == FsKind::Drive) return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR |
                                         SFGAO_STORAGEANCESTOR | SFGAO_DROPTARGET | SFGAO_HASPROPSHEET;
  a |= SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK | SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_HASPROPSHEET |
       SFGAO_FILESYSTEM;
  if (item.attributes & FILE_ATTRIBUTE_READONLY) a |= SFGAO_READONLY;
  if (item.attributes & FILE_ATTRIBUTE_HIDDEN) a |= SFGAO_HIDDEN;
  // SFGAO_HASSUBFOLDER is set without looking inside, so a folder that holds no subfolders carries
  // it too.
  if (item.kind == FsKind::Folder) {
    a |= SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_STORAGEANCESTOR | SFGAO_DROPTARGET |
         SFGAO_STORAGE;
  } else {
    // A file whose type has a handler is a stream and a folder at once, which tells clients they
    // may bind into it; BindToObject then goes to that handler.
    a |= SFGAO_STREAM;
    CLSID handler;
    if (HandlerClassOf(item.name, &handler)) a |= SFGAO_FOLDER | SFGAO_BROWSABLE | SFGAO_DROPTARGET;
  }
  return a;
}

// The dot is part of the result: "a.tar.gz" gives ".gz", ".profile" gives the whole name, and a
// name without a dot gives an empty string, which sorts first.
std::string Extension(const std::string &name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// <0, 0, >0 as a CompareIDs answer: the code is the signed 16-bit result.
HRESULT CompareResult(int r) { return MAKE_HRESULT(SEVERITY_SUCCESS, 0, (USHORT)(short)(r < 0 ? -1 : r > 0 ? 1 : 0)); }

// Walks a list of items fixed at construction, so changes in the directory afterwards do not
// disturb an enumeration under way. Identifiers are built only when Next hands them out.
class FsEnum final : public ComObject<IEnumIDList> {
 public:
  explicit FsEnum(std::vector<FsItem> items) : items_(std::move(items)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IEnumIDList) {
      *ppv = static_cast<IEnumIDList *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP Next(ULONG celt, LPITEMIDLIST *rgelt, ULONG *pceltFetched) override {
    // A caller asking for more than one item must pass pceltFetched, since S_FALSE alone does not
    // say how many entries of rgelt were filled.
    if (!rgelt || (celt > 1 && !pceltFetched)) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < celt && pos_ < items_.size()) {
      LPITEMIDLIST pidl = MakeFsItem(items_[pos_]);
      if (!pidl) {
        // Failure is all or nothing for the caller: identifiers already stored in this call are
        // freed and their slots cleared, so no half-filled array has to be cleaned up.
        for (ULONG i = 0; i < fetched; ++i) {
          ILFree(rgelt[i]);
          rgelt[i] = nullptr;
        }
        if (pceltFetched) *pceltFetched = 0;
        return E_OUTOFMEMORY;
      }
      rgelt[fetched++] = pidl;
      ++pos_;
    }
    if (pceltFetched) *pceltFetched = fetched;
    // S_FALSE marks a short answer: asking for 5 with 3 left stores 3 and returns S_FALSE. Asking
    // for 0 returns S_OK.
    return fetched == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    // The step is clamped to what is left, so pos_ cannot pass the end and this subtraction cannot
    // wrap. With 10 items at position 8, Skip(5) moves to 10 and returns S_FALSE.
    size_t left = items_.size() - pos_;
    pos_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumIDList **ppenum) override {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    try {
      // The constructor takes its vector by value, so the clone owns its own items and advances
      // independently from the current position.
      auto *copy = new FsEnum(items_);
      copy->pos_ = pos_;
      *ppenum = copy;
      return S_OK;
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  std::vector<FsItem> items_;
  // Index of the next item to return, from 0 to items_.size(); the upper end means the enumeration
  // is exhausted.
  size_t pos_ = 0;
};

// One folder, held both as an absolute identifier list and as a path. The two must describe the
// same place: paths for file calls come from path_, while lists for binding, drops and
// notifications are built on absolute_.
class FsFolder final : public ComObject<IShellFolder, IPersistFolder2, IShellDetails> {
 public:
  // `absolute` is copied; `path` is "" for the desktop.
  FsFolder(IdList absolute, std::string path) : absolute_(std::move(absolute)), path_(std::move(path)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // COM identity needs one fixed IUnknown pointer per object, and each base interface has its
    // own, so IUnknown is always answered through IShellFolder. IPersist and IPersistFolder are
    // bases of IPersistFolder2 and share its pointer.
    if (riid == IID_IUnknown || riid == IID_IShellFolder) {
      *ppv = static_cast<IShellFolder *>(this);
    } else if (riid == IID_IPersist || riid == IID_IPersistFolder || riid == IID_IPersistFolder2) {
      *ppv = static_cast<IPersistFolder2 *>(this);
    } else if (riid == IID_IShellDetails) {
      *ppv = static_cast<IShellDetails *>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  // IShellFolder
  STDMETHODIMP ParseDisplayName(HWND hwnd, IBindCtx *pbc, LPWSTR pszDisplayName, ULONG *pchEaten,
                                LPITEMIDLIST *ppidl, ULONG *pdwAttributes) override;
  STDMETHODIMP EnumObjects(HWND hwnd, SHCONTF grfFlags, IEnumIDList **ppenumIDList) override;
  STDMETHODIMP BindToObject(LPCITEMIDLIST pidl, IBindCtx *pbc, REFIID riid, void **ppv) override;
  STDMETHODIMP BindToStorage(LPCITEMIDLIST, IBindCtx *, REFIID, void **ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CompareIDs(LPARAM lParam, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) override;
  STDMETHODIMP CreateViewObject(HWND hwndOwner, REFIID riid, void **ppv) override;
  STDMETHODIMP GetAttributesOf(UINT cidl, LPCITEMIDLIST *apidl, SFGAOF *rgfInOut) override;
  STDMETHODIMP GetUIObjectOf(HWND hwndOwner, UINT cidl, LPCITEMIDLIST *apidl, REFIID riid, UINT *rgfReserved,
                             void **ppv) override;
  STDMETHODIMP GetDisplayNameOf(LPCITEMIDLIST pidl, SHGDNF uFlags, STRRET *pName) override;
  STDMETHODIMP SetNameOf(HWND hwnd, LPCITEMIDLIST pidl, LPCWSTR pszName, SHGDNF uFlags,
                         LPITEMIDLIST *ppidlOut) override;

  // IPersistFolder2
  STDMETHODIMP GetClassID(CLSID *pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = path_.empty() ? CLSID_ShellDesktop : kClsidFsFolder;
    return S_OK;
  }
  STDMETHODIMP Initialize(LPCITEMIDLIST pidl) override {
    std::string path;
    LPCITEMIDLIST rest = nullptr;
    bool ours = FsPathOfList(pidl, path, &rest);
    // Identifiers left over after the file-system part mean the list leads on into a file, which
    // this class cannot represent.
    if (rest && rest->mkid.cb) return E_INVALIDARG;
    // The clone is made before any member changes, so running out of memory leaves the folder as
    // it was.
    IdList copy(ILClone(pidl));
    if (pidl && !copy) return E_OUTOFMEMORY;
    absolute_ = std::move(copy);
    path_ = ours ? path : std::string();
    return S_OK;
  }
  STDMETHODIMP GetCurFolder(LPITEMIDLIST *ppidl) override {
    if (!ppidl) return E_POINTER;
    *ppidl = ILClone(absolute_.get());
    // A null list is a valid state after Initialize(nullptr) and gives a null result with S_OK;
    // only a failed clone of a real list counts as out of memory.
    return *ppidl || !absolute_ ? S_OK : E_OUTOFMEMORY;
  }

  // IShellDetails: the columns of a file-system folder in a view.
  STDMETHODIMP GetDetailsOf(LPCITEMIDLIST pidl, UINT iColumn, SHELLDETAILS *pDetails) override;
  STDMETHODIMP ColumnClick(UINT) override { return S_FALSE; }  // the view sorts by itself

 private:
  // The empty path is the sole mark of the desktop; several methods branch on it.
  bool IsDesktop() const { return path_.empty(); }
  // The path of a child identifier of this folder.
  std::string ChildPath(const FsItem &item) const {
    // A drive does not go through JoinPath, because the desktop's empty path would yield "C:"
    // without the root backslash.
    return item.kind == FsKind::Drive ? DrivePath(item) : JoinPath(path_, item.name);
  }
  HRESULT ParsePath(const std::string &text, ULONG *eaten, LPITEMIDLIST *ppidl);

  IdList absolute_;
  std::string path_;
};

// Turns text into a list relative to this folder: first splits it into parts, then looks up each
// part on disk and appends its identifier. The output is written only at the end, so a failure on
// the way leaves *ppidl untouched.
HRESULT FsFolder::ParsePath(const std::string &text, ULONG *eaten, LPITEMIDLIST *ppidl) {
  std::string path;
  std::vector<std::string> parts;
  if (IsDesktop()) {
    if (!bsplatform::FullWin32Path(text, path)) return ErrorFromLastError(ERROR_INVALID_NAME);
    std::string posix;
    // The converted path itself is not used; the call matters for its failure, which ends the
    // parse before any identifier is built.
    if (!bsplatform::Win32ToPosixPath(path, posix)) return ErrorFromLastError(ERROR_PATH_NOT_FOUND);
    size_t start = path.find('\\');
    if (start == std::string::npos) start = path.size();
    // Splits what follows the drive. For "C:\a\b" i starts at 2, then takes "a" up to 4 and "b" up
    // to the end at 6. "C:\" yields no parts, leaving just the drive identifier.
    for (size_t i = start; i < path.size();) {
      size_t j = path.find('\\', i + 1);
      if (j == std::string::npos) j = path.size();
      if (j > i + 1) parts.push_back(path.substr(i + 1, j - i - 1));
      i = j;
    }
  } else {
    // Here i may equal the text's size, for instance after a trailing separator; that last round
    // gives an empty part, which is dropped. "sub/./a.txt" becomes "sub" and "a.txt".
    for (size_t i = 0; i <= text.size();) {
      size_t j = text.find_first_of("\\/", i);
      if (j == std::string::npos) j = text.size();
      std::string part = text.substr(i, j - i);
      // The result is a list of descendants of this folder, and going up cannot be expressed in
      // it.
      if (part == "..") return E_INVALIDARG;
      if (!part.empty() && part != ".") parts.push_back(part);
      i = j + 1;
    }
    // Text such as "." names no child, and an empty relative list would stand for the folder
    // itself.
    if (parts.empty()) return E_INVALIDARG;
  }

  // An empty list is just its two-byte terminator. It has to be valid before the first append,
  // because ILCombine walks it to find its end.
  IdList relative(static_cast<LPITEMIDLIST>(CoTaskMemAlloc(sizeof(USHORT))));
  if (!relative) return E_OUTOFMEMORY;
  relative.get()->mkid.cb = 0;
  std::string current = path_;
  // ILCombine allocates a new list, so relative is replaced only once the longer one exists; the
  // move then gives up the old one.
  auto append = [&relative](const FsItem &item) -> HRESULT {
    IdList one(MakeFsItem(item));
    if (!one) return E_OUTOFMEMORY;
    IdList joined(ILCombine(relative.get(), one.get()));
    if (!joined) return E_OUTOFMEMORY;
    relative = std::move(joined);
    return S_OK;
  };
  if (IsDesktop()) {
    HRESULT hr = append(DriveItem());
    if (FAILED(hr)) return hr;
    // The desktop's own path is empty, so the walk on disk has to start from the drive's root.
    current = "C:\\";
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string next = JoinPath(current, parts[i]);
    WIN32_FIND_DATAA find;
    if (!FindOne(next, find)) {
      // As in Win32, a missing last part is a missing file, while a missing earlier part is a
      // missing path.
      return HRESULT_FROM_WIN32(i + 1 < parts.size() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    }
    // The identifier is made from the find record rather than from the text given, so it describes
    // what is on disk.
    FsItem item = FsItemFromFind(find);
    HRESULT hr = append(item);
    if (FAILED(hr)) return hr;
    current = next;
    // For "C:\a.zip\docs\x.txt" the walk stops at "a.zip", binds its handler and passes it
    // "docs\x.txt". A file as the last part needs no handler.
    if (item.kind == FsKind::File && i + 1 < parts.size()) {
      // The rest of the path lies inside the file: its handler parses it.
      IdList absolute(ILCombine(absolute_.get(), relative.get()));
      if (!absolute) return E_OUTOFMEMORY;
      ComPtr<IShellFolder> handler;
      hr = BindToHandler(current, absolute.get(), IID_IShellFolder, handler.outVoid());
      // Whatever the reason for the failed bind, the caller sees a missing path, since parts
      // remain below something that cannot be entered.
      if (FAILED(hr)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
      std::string rest;
      for (size_t k = i + 1; k < parts.size(); ++k) rest += (k > i + 1 ? "\\" : "") + parts[k];
      std::u16string wide = bsplatform::Utf8ToUtf16(rest);
      IdList inside;
      ULONG innerEaten = 0;
      // ParseDisplayName takes a writable string, hence the local copy. Attributes are not
      // requested here, because the outer ParseDisplayName works them out from the finished list.
      hr = handler->ParseDisplayName(nullptr, nullptr, wide.data(), &innerEaten, inside.out(), nullptr);
      if (FAILED(hr)) return hr;
      IdList joined(ILCombine(relative.get(), inside.get()));
      if (!joined) return E_OUTOFMEMORY;
      relative = std::move(joined);
      // The handler has consumed all the remaining parts, so the disk walk must not go on with
      // them.
      break;
    }
  }
  // Parsing succeeds for the whole text or not at all, so the count is its full length, measured
  // in UTF-16 units because the caller's string is wide.
  if (eaten) *eaten = (ULONG)bsplatform::Utf8ToUtf16(text).size();
  *ppidl = relative.release();
  return S_OK;
}

STDMETHODIMP FsFolder::ParseDisplayName(HWND, IBindCtx *, LPWSTR pszDisplayName, ULONG *pchEaten,
                                        LPITEMIDLIST *ppidl, ULONG *pdwAttributes) {
  if (!ppidl) return E_POINTER;
  *ppidl = nullptr;
  if (pchEaten) *pchEaten = 0;
  if (!pszDisplayName || !*pszDisplayName) return E_INVALIDARG;
  try {
    HRESULT hr = ParsePath(Narrow(pszDisplayName), pchEaten, ppidl);
    if (FAILED(hr)) return hr;
    // On entry the mask names the attributes wanted, and on return it keeps those the item has; a
    // zero mask asks for nothing and skips the work.
    if (pdwAttributes && *pdwAttributes) {
      // The attributes of the last identifier, as its own folder gives them.
      FsItem item;
      LPCITEMIDLIST last = ILFindLastID(*ppidl);
      *pdwAttributes &= ReadFsItem(last, &item) ? AttributesOf(item) : 0;
    }
    return S_OK;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP FsFolder::EnumObjects(HWND, SHCONTF grfFlags, IEnumIDList **ppenumIDList) {
  if (!ppenumIDList) return E_POINTER;
  *ppenumIDList = nullptr;
  try {
    std::vector<FsItem> items;
    if (IsDesktop()) {
      // The drive counts as a folder, so a request for non-folders alone gets an empty enumerator,
      // not an error.
      if (grfFlags & SHCONTF_FOLDERS) items.push_back(DriveItem());
    } else {
      WIN32_FIND_DATAA find;
      HANDLE h = FindFirstFileA(JoinPath(path_, "*").c_str(), &find);
      if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        // These two codes mean that nothing matched, so the caller gets an empty enumerator; any
        // other code is a real failure.
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_NO_MORE_FILES) return HRESULT_FROM_WIN32(e);
      } else {
        do {
          // In a do-while loop, continue jumps to the condition, so FindNextFileA still runs and a
          // skipped entry cannot stall the loop.
          if (!std::strcmp(find.cFileName, ".") || !std::strcmp(find.cFileName, "..")) continue;
          bool folder = find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
          // Only the directory bit counts here: a file whose type has a handler is still listed as
          // a non-folder, even though AttributesOf marks it as a folder.
          if (!(grfFlags & (folder ? SHCONTF_FOLDERS : SHCONTF_NONFOLDERS))) continue;
          if ((find.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !(grfFlags & SHCONTF_INCLUDEHIDDEN)) continue;
          items.push_back(FsItemFromFind(find));
        } while (FindNextFileA(h, &find));
        FindClose(h);
      }
    }
    *ppenumIDList = new FsEnum(std::move(items));
    return S_OK;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

// Resolves only the first identifier and leaves the rest to the child. From the desktop, a list of
// C:, a, b binds C: here, which receives a, b and binds a, which in turn binds b.
STDMETHODIMP FsFolder::BindToObject(LPCITEMIDLIST pidl, IBindCtx *pbc, REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  FsItem item;
  if (!pidl || !pidl->mkid.cb || !ReadFsItem(pidl, &item)) return E_INVALIDARG;
  try {
    IdList first(ILCloneFirst(pidl));
    IdList absolute(ILCombine(absolute_.get(), first.get()));
    // Both are tested because ILCombine accepts a null list and clones the other one, so a failed
    // first clone would not show in the combined result.
    if (!first || !absolute) return E_OUTOFMEMORY;
    LPCITEMIDLIST rest = ILGetNext(pidl);
    bool deeper = rest && rest->mkid.cb;
    ComPtr<IShellFolder> child;
    HRESULT hr;
    if (item.kind == FsKind::File) {
      hr = BindToHandler(ChildPath(item), absolute.get(), IID_IShellFolder, child.outVoid());
    } else {
      hr = CreateFsFolder(absolute.get(), IID_IShellFolder, child.outVoid());
    }
    if (FAILED(hr)) return hr;
    if (deeper) return child->BindToObject(rest, pbc, riid, ppv);
    // The end of the list is reached, so the child is asked for the requested interface; the
    // caller owns that reference, while the local one is released on return.
    return child->QueryInterface(riid, ppv);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP FsFolder::CompareIDs(LPARAM lParam, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) {
  FsItem a, b;
  if (!ReadFsItem(pidl1, &a) || !ReadFsItem(pidl2, &b)) return E_INVALIDARG;
  // Folders come before files in every column, as in a Win32 view.
  bool fa = a.kind != FsKind::File, fb = b.kind != FsKind::File;
  // CompareResult(-1) is 0x0000FFFF, a success code; callers must read its low word as a signed
  // 16-bit number, not test the HRESULT's sign.
  if (fa != fb) return CompareResult(fa ? -1 : 1);
  int r = 0;
  // The low word selects the column, numbered as in GetDetailsOf; column 0 and unknown columns
  // fall through to the name order below.
  switch (LOWORD(lParam)) {
    case 1:
      // Compared rather than subtracted, since the difference of two sizes need not fit an int.
      r = a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
      break;
    case 2:
      r = bsplatform::CompareNoCase(Extension(a.name), Extension(b.name));
      break;
    case 3:
      r = CompareFileTime(&a.mtime, &b.mtime);
      break;
    default:
      break;
  }
  // Ties fall back to the name, first without case and then with it, so "A.txt" and "a.txt" sort
  // together yet never count as the same item.
  if (r == 0) r = bsplatform::CompareNoCase(a.name, b.name);
  if (r == 0) r = a.name.compare(b.name);
  if (r != 0) return CompareResult(r);
  // Same first identifier: the rest of the lists decides, the shorter first.
  LPCITEMIDLIST n1 = ILGetNext(pidl1), n2 = ILGetNext(pidl2);
  bool e1 = !n1 || !n1->mkid.cb, e2 = !n2 || !n2->mkid.cb;
  // When both lists end here they are equal; when only the first does, it is the parent of the
  // second and sorts before it.
  if (e1 || e2) return CompareResult(e1 == e2 ? 0 : e1 ? -1 : 1);
  ComPtr<IShellFolder> child;
  IdList first(ILCloneFirst(pidl1));
  if (!first) return E_OUTOFMEMORY;
  // The first identifiers have the same name at this point, so one child folder can compare the
  // remainder of both lists.
  HRESULT hr = BindToObject(first.get(), nullptr, IID_IShellFolder, child.outVoid());
  if (FAILED(hr)) return hr;
  return child->CompareIDs(lParam, n1, n2);
}

STDMETHODIMP FsFolder::CreateViewObject(HWND hwndOwner, REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IDropTarget) {
    // The desktop has no path of its own to drop into; its subfolders do.
    if (IsDesktop()) return E_NOINTERFACE;
    try {
      return CreateFsDropTarget(hwndOwner, path_, absolute_.get(), riid, ppv);
    } catch (const std::bad_alloc &) {
      return E_OUTOFMEMORY;
    }
  }
  if (riid != IID_IShellView) return E_NOINTERFACE;
  CSFV create{};
  create.cbSize = sizeof create;
  create.pshf = this;
  create.pidl = absolute_.get();
  // The changes the view is to listen for; they include both rename events that SetNameOf sends.
  create.lEvents = SHCNE_UPDATEDIR | SHCNE_UPDATEITEM | SHCNE_CREATE | SHCNE_DELETE | SHCNE_MKDIR | SHCNE_RMDIR |
                   SHCNE_RENAMEITEM | SHCNE_RENAMEFOLDER | SHCNE_ATTRIBUTES;
  return SHCreateShellFolderViewEx(&create, reinterpret_cast<IShellView **>(ppv));
}

// The objects for selected items: their data object (any selection), the drop target of
// one folder (or of a file whose type has a namespace handler: the handler's) and their
// context menu.
STDMETHODIMP FsFolder::GetUIObjectOf(HWND hwndOwner, UINT cidl, LPCITEMIDLIST *apidl, REFIID riid, UINT *,
                                     void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!cidl || !apidl) return E_INVALIDARG;
  try {
    std::vector<FsItem> items;
    std::vector<std::string> paths;
    for (UINT i = 0; i < cidl; ++i) {
      FsItem item;
      LPCITEMIDLIST next = apidl[i] ? ILGetNext(apidl[i]) : nullptr;
      // A deeper list would get a wrong path, since ChildPath joins the item straight onto this
      // folder. One bad entry rejects the whole selection.
      if (!ReadFsItem(apidl[i], &item) || (next && next->mkid.cb)) return E_INVALIDARG;  // children only
      // The path is taken before the item is moved into the vector. Both vectors keep the order of
      // apidl, so index 0 means the same item in all three.
      paths.push_back(ChildPath(item));
      items.push_back(std::move(item));
    }
    if (riid == IID_IDataObject) return CreateFsDataObject(absolute_.get(), paths, cidl, apidl, riid, ppv);
    if (riid == IID_IContextMenu)
      return CreateFsContextMenu(hwndOwner, this, absolute_.get(), paths, cidl, apidl, riid, ppv);
    if (riid == IID_IDropTarget) {
      if (cidl != 1) return E_INVALIDARG;
      IdList absolute(ILCombine(absolute_.get(), apidl[0]));
      if (!absolute) return E_OUTOFMEMORY;
      // A file has no drop target of its own; only its type's handler can supply one.
      if (items[0].kind == FsKind::File) return BindToHandler(paths[0], absolute.get(), riid, ppv);
      return CreateFsDropTarget(hwndOwner, paths[0], absolute.get(), riid, ppv);
    }
    return E_NOINTERFACE;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP FsFolder::GetAttributesOf(UINT cidl, LPCITEMIDLIST *apidl, SFGAOF *rgfInOut) {
  if (!rgfInOut) return E_POINTER;
  if (cidl && !apidl) return E_INVALIDARG;
  // Starting with all bits set makes the loop an intersection: a read-only file selected with a
  // writable one loses SFGAO_READONLY. With no items the caller's mask stays unchanged.
  SFGAOF all = ~(SFGAOF)0;
  for (UINT i = 0; i < cidl; ++i) {
    FsItem item;
    if (!ReadFsItem(apidl[i], &item)) return E_INVALIDARG;
    all &= AttributesOf(item);
  }
  *rgfInOut &= all;
  return S_OK;
}

STDMETHODIMP FsFolder::GetDisplayNameOf(LPCITEMIDLIST pidl, SHGDNF uFlags, STRRET *pName) {
  if (!pName) return E_POINTER;
  FsItem item;
  if (!ReadFsItem(pidl, &item)) return E_INVALIDARG;
  LPCITEMIDLIST rest = ILGetNext(pidl);
  if (rest && rest->mkid.cb) {
    // A deeper list: its own folder names its last identifier.
    ComPtr<IShellFolder> child;
    IdList first(ILCloneFirst(pidl));
    if (!first) return E_OUTOFMEMORY;
    HRESULT hr = BindToObject(first.get(), nullptr, IID_IShellFolder, child.outVoid());
    if (FAILED(hr)) return hr;
    return child->GetDisplayNameOf(rest, uFlags, pName);
  }
  try {
    std::string text;
    // Drive C: shows as "Local Disk (C:)" and parses as "C:\" in either form. Other items give
    // their full path only for parsing outside the folder, a form the desktop's ParseDisplayName
    // accepts back.
    bool parsing = uFlags & SHGDN_FORPARSING;
    bool inFolder = uFlags & SHGDN_INFOLDER;
    if (parsing && !inFolder) {
      text = ChildPath(item);
    } else if (item.kind == FsKind::Drive) {
      text = parsing ? item.name + "\\" : "Local Disk (" + item.name + ")";
    } else {
      text = item.name;
    }
    return SetStrRet(pName, text);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP FsFolder::GetDetailsOf(LPCITEMIDLIST pidl, UINT iColumn, SHELLDETAILS *pDetails) {
  struct Column {
    const char *header;
    int fmt, width;
  };
  // The order must match the column numbers in CompareIDs, or a click on one header would sort by
  // another column.
  static const Column kColumns[] = {{"Name", 0, 25}, {"Size", 1, 10}, {"Type", 0, 20}, {"Modified", 0, 18}};
  if (!pDetails) return E_POINTER;
  if (iColumn >= sizeof kColumns / sizeof kColumns[0]) return E_INVALIDARG;
  try {
    // A null identifier asks for the column's header and layout instead of an item's text.
    if (!pidl) {
      pDetails->fmt = kColumns[iColumn].fmt;
      pDetails->cxChar = kColumns[iColumn].width;
      return SetStrRet(&pDetails->str, kColumns[iColumn].header);
    }
    FsItem item;
    if (!ReadFsItem(pidl, &item)) return E_INVALIDARG;
    std::string text;
    switch (iColumn) {
      case 0:
        text = item.kind == FsKind::Drive ? "Local Disk (" + item.name + ")" : item.name;
        break;
      // Adding 1023 before the division rounds up: 1 byte gives 1 KB, 1025 bytes give 2 KB, and an
      // empty file gives 0 KB.
      case 1:
        // Files in kilobytes, rounded up as a Win32 view shows them; folders show nothing.
        if (item.kind == FsKind::File) text = std::to_string((item.size + 1023) / 1024) + " KB";
        break;
      case 2:
        text = TypeNameOf(item.name, item.attributes);
        break;
      default: {
        FILETIME local;
        SYSTEMTIME st;
        // A drive carries no meaningful time, and a time that cannot be converted leaves the cell
        // blank instead of failing the call.
        if (item.kind != FsKind::Drive && FileTimeToLocalFileTime(&item.mtime, &local) &&
            FileTimeToSystemTime(&local, &st)) {
          char buf[32];
          snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
          text = buf;
        }
        break;
      }
    }
    return SetStrRet(&pDetails->str, text);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP FsFolder::SetNameOf(HWND, LPCITEMIDLIST pidl, LPCWSTR pszName, SHGDNF, LPITEMIDLIST *ppidlOut) {
  if (ppidlOut) *ppidlOut = nullptr;
  FsItem item;
  if (!ReadFsItem(pidl, &item) || item.kind == FsKind::Drive || !pszName || !*pszName) return E_INVALIDARG;
  try {
    std::string name = Narrow(pszName);
    // Both separators are in the set, so a new name cannot move the item into another folder.
    if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    std::string from = ChildPath(item), to = JoinPath(path_, name);
    // With no flags the move fails if the target exists, so a rename does not overwrite another
    // file.
    if (!MoveFileExA(from.c_str(), to.c_str(), 0)) return ErrorFromLastError(ERROR_ACCESS_DENIED);
    WIN32_FIND_DATAA find;
    // The new identifier is read back from disk. If that lookup fails, the rename still stands and
    // the caller gets S_OK with a null list.
    if (ppidlOut && FindOne(to, find)) *ppidlOut = MakeFsItem(FsItemFromFind(find));
    // Notifications carry absolute lists, because their receivers do not know which folder a
    // relative one belongs to.
    IdList oldAbs(ILCombine(absolute_.get(), pidl));
    IdList newAbs(ppidlOut && *ppidlOut ? ILCombine(absolute_.get(), *ppidlOut) : nullptr);
    SHChangeNotify(item.kind == FsKind::Folder ? SHCNE_RENAMEFOLDER : SHCNE_RENAMEITEM, SHCNF_IDLIST, oldAbs.get(),
                   newAbs.get());
    return S_OK;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

// Makes the folder for an absolute list, with null standing for the desktop. BindToObject uses it
// for each level and SHGetDesktopFolder for the root.
HRESULT CreateFsFolder(LPCITEMIDLIST absolute, REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::string path;
  LPCITEMIDLIST rest = nullptr;
  bool ours = FsPathOfList(absolute, path, &rest);
  if (rest && rest->mkid.cb) return E_INVALIDARG;
  try {
    IdList copy(absolute ? ILClone(absolute) : static_cast<LPITEMIDLIST>(CoTaskMemAlloc(sizeof(USHORT))));
    if (!copy) return E_OUTOFMEMORY;
    // CoTaskMemAlloc does not clear its memory, so the terminator must be written before the list
    // can be walked.
    if (!absolute) copy.get()->mkid.cb = 0;
    // The local pointer keeps the folder alive across QueryInterface; if that fails, the folder is
    // released along with it.
    ComPtr<IShellFolder> folder(new FsFolder(std::move(copy), ours ? path : std::string()));
    return folder->QueryInterface(riid, ppv);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace bsshell

using namespace bsshell;

// Each call creates a new desktop object that the caller must release; none is shared between
// calls.
SHSTDAPI SHGetDesktopFolder(IShellFolder **ppshf) {
  if (!ppshf) return E_INVALIDARG;
  return CreateFsFolder(nullptr, IID_IShellFolder, reinterpret_cast<void **>(ppshf));
}

SHSTDAPI_(BOOL) SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath) {
  if (!pszPath) return FALSE;
  // Cleared first, so later failures leave an empty string and not the buffer's old contents.
  pszPath[0] = 0;
  if (!pidl) return FALSE;
  std::string path;
  LPCITEMIDLIST rest = nullptr;
  if (!FsPathOfList(pidl, path, &rest)) {
    // Only an empty list stands for the desktop; a non-empty one that is not a file-system list
    // has no path.
    if (pidl->mkid.cb) return FALSE;
    // The desktop itself: the user's desktop directory.
    const char *home = getenv("HOME");
    path = bsplatform::PosixToWin32Path(std::string(home ? home : "/") + "/Desktop");
  } else if (rest && rest->mkid.cb) {
    return FALSE;  // the list goes on inside a file: not a file-system path
  }
  // The terminator needs a place too, so the longest path that fits has MAX_PATH - 1 characters.
  if (path.size() >= MAX_PATH) return FALSE;
  std::memcpy(pszPath, path.c_str(), path.size() + 1);
  return TRUE;
}

// Parses through the desktop folder, so the path has to exist on disk; a failed parse gives null.
// The caller owns the list and frees it.
SHSTDAPI_(LPITEMIDLIST) ILCreateFromPathA(LPCSTR pszPath) {
  if (!pszPath) return nullptr;
  ComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.out()))) return nullptr;
  std::u16string wide = bsplatform::Utf8ToUtf16(pszPath);
  LPITEMIDLIST pidl = nullptr;
  if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &pidl, nullptr))) return nullptr;
  return pidl;
}

SHSTDAPI SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST *ppidl) {
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  // The desktop is the root of the namespace and gets an empty list, unlike
  // SHGetSpecialFolderPathA, which answers the same identifier with a directory.
  if (csidl == CSIDL_DESKTOP) {
    *ppidl = static_cast<LPITEMIDLIST>(CoTaskMemAlloc(sizeof(USHORT)));
    if (!*ppidl) return E_OUTOFMEMORY;
    (*ppidl)->mkid.cb = 0;
    return S_OK;
  }
  char path[MAX_PATH];
  // The directory is not created here, so one that does not exist fails in ILCreateFromPathA and
  // ends as E_FAIL.
  if (!SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE)) return E_INVALIDARG;
  *ppidl = ILCreateFromPathA(path);
  return *ppidl ? S_OK : E_FAIL;
}

SHSTDAPI_(BOOL) SHGetSpecialFolderPathA(HWND, LPSTR pszPath, int csidl, BOOL fCreate) {
  if (!pszPath) return FALSE;
  const char *home = getenv("HOME");
  // An empty HOME is treated like an unset one.
  std::string base = home && *home ? home : "/";
  std::string posix;
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      posix = base + "/Desktop";
      break;
    case CSIDL_PERSONAL:
      posix = base;
      break;
    case CSIDL_APPDATA: {
      // The XDG variable wins when it is set and not empty; otherwise a HOME of /home/u gives
      // /home/u/.config.
      const char *config = getenv("XDG_CONFIG_HOME");
      posix = config && *config ? config : base + "/.config";
      break;
    }
    case CSIDL_LOCAL_APPDATA: {
      const char *data = getenv("XDG_DATA_HOME");
      posix = data && *data ? data : base + "/.local/share";
      break;
    }
    default:
      return FALSE;
  }
  std::string path = bsplatform::PosixToWin32Path(posix);
  if (path.size() >= MAX_PATH) return FALSE;
  // The result is ignored because the directory often exists already; TRUE therefore means that a
  // path was produced, not that the directory is there.
  if (fCreate) CreateDirectoryA(path.c_str(), nullptr);
  std::memcpy(pszPath, path.c_str(), path.size() + 1);
  return TRUE;
}
