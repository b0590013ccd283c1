// One pane of the explorer: a folder opened as the shell opens it (the desktop parses the
// path and binds to it, then child folders are bound level by level), shown in its own view.
#include "host/explore.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "bsplatform/kernel.h"

namespace host {
namespace {

std::string FullPath(const std::string &path) {
  std::string out = FullArgumentPath(path);
  if (out.empty()) return ArgumentPath(path);
  // "C:\a\b\" names the same folder as "C:\a\b"; the root keeps its backslash.
  while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
  return out;
}

// The STRRET_OFFSET text lies inside `pidl`, so pass the very list the name was asked for. The
// STRRET_WSTR string is freed here, so a STRRET can be converted only once.
std::string StrRetText(STRRET &str, LPCITEMIDLIST pidl) {
  switch (str.uType) {
    case STRRET_CSTR: return std::string(str.cStr);
    case STRRET_OFFSET: return std::string(reinterpret_cast<const char *>(pidl) + str.uOffset);
    case STRRET_WSTR: {
      std::string text = bsplatform::Utf16ToUtf8(str.pOleStr ? std::u16string_view(str.pOleStr) : u"");
      CoTaskMemFree(str.pOleStr);
      return text;
    }
  }
  return std::string();
}

// The first test is the customer bit of an HRESULT, which system codes such as E_OUTOFMEMORY
// (0x8007000E) leave clear, so codes the module defines itself get the archive message.
std::string OpenFailure(HRESULT hr) {
  if ((hr & 0x20000000) != 0) return "not a ZIP archive that can be read, or its directory is damaged";
  if (hr == REGDB_E_CLASSNOTREG || hr == E_NOINTERFACE) return "no handler is registered for this file type";
  if (hr == E_OUTOFMEMORY) return "out of memory";
  return "cannot be opened (error " + HresultHex(hr) + ")";
}

// The folder holding a path: "C:\a\b" gives "C:\a", "C:\a" gives "C:\"; "" at the root.
std::string ParentOf(const std::string &path, std::string &last) {
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos || path.size() <= 3) return std::string();
  last = path.substr(cut + 1);
  std::string parent = path.substr(0, cut);
  // "C:" alone would mean the drive's current directory, so the root gets its backslash back.
  if (parent.size() == 2 && parent[1] == ':') parent += '\\';
  return parent;
}

}  // namespace

Pane::~Pane() { CloseView(); }

// The drop target is revoked while the window still exists, since deleting the view destroys it.
// `drop_` is set only when registration succeeded, so it also tells whether there is anything to
// revoke.
void Pane::CloseView() {
  if (!view_) return;
  if (drop_ && view_->hwnd) RevokeDragDrop(view_->hwnd);
  drop_.Reset();
  delete view_;
  view_ = nullptr;
}

// `levels_` and `names_` change only after Show succeeds, so a failure at any step leaves the pane
// on the folder it had.
bool Pane::Open(const std::string &path, std::string &error) {
  std::string full = FullPath(path);
  DWORD attributes = GetFileAttributesA(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = path + ": no such file or folder";
    return false;
  }
  Ref<IShellFolder> desktop;
  HRESULT hr = SHGetDesktopFolder(desktop.out());
  if (FAILED(hr)) {
    error = "the desktop folder is not available";
    return false;
  }
  std::u16string wide = bsplatform::Utf8ToUtf16(full);
  IdList pidl;
  ULONG eaten = 0;
  hr = desktop->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPWSTR>(wide.data()), &eaten, pidl.out(), nullptr);
  Ref<IShellFolder> folder;
  if (SUCCEEDED(hr)) hr = desktop->BindToObject(pidl.get(), nullptr, IID_IShellFolder, folder.outVoid());
  if (FAILED(hr) || !folder) {
    error = path + ": " + OpenFailure(hr);
    return false;
  }
  if (!Show(folder.get(), !(attributes & FILE_ATTRIBUTE_DIRECTORY), error)) return false;
  levels_.clear();
  levels_.push_back(std::move(folder));
  names_.assign(1, full);
  return true;
}

// Runs before the caller updates `levels_` and `names_`: until it returns, Folder() and Title()
// still describe the folder being left, so nothing here may rely on them.
bool Pane::Show(IShellFolder *folder, bool archive, std::string &error) {
  auto fv = std::make_unique<FolderView>();
  if (!CreateFolderView(folder, *fv)) {
    error = "the folder gave no view";
    return false;
  }
  // The old view goes only once the new one exists, which keeps the pane usable when creation
  // fails.
  CloseView();
  view_ = fv.release();
  // The folder's own drop target stands for the view's background.
  IDropTarget *target = nullptr;
  if (SUCCEEDED(folder->CreateViewObject(view_->hwnd, IID_IDropTarget, reinterpret_cast<void **>(&target))) && target) {
    drop_.Reset(target);
    if (FAILED(RegisterDragDrop(view_->hwnd, target))) drop_.Reset();
  }
  archive_ = archive;
  // A zero time makes the next RefreshIfFolderChanged record the folder's time without refreshing.
  written_ = FILETIME{};
  sortColumn_ = 0;
  descending_ = false;
  // Taken before the rows are read, so an enumeration that comes later still shows up as a
  // difference in ReloadIfChanged.
  enumerations_ = bsplatform::ShellViewEnumerations(View());
  // Emptied before Reload, which would otherwise carry marks and cursor over to equal names in the
  // new folder.
  rows_ = {};
  items_.clear();
  marked.clear();
  cursor = top = 0;
  firstColumn = 1;
  Reload();
  return true;
}

// `error` stays untouched when the row is simply not enterable, and is filled when a folder row
// fails to bind or the new folder gives no view.
bool Pane::Enter(size_t row, std::string &error) {
  if (row >= items_.size()) return false;
  LPCITEMIDLIST pidl = items_[row].get();
  bool folderRow = IsFolderRow(row);
  // Inside an archive only folders are entered; a member is opened instead.
  if (archive_ && !folderRow) return false;
  Ref<IShellFolder> child;
  HRESULT hr = Folder()->BindToObject(pidl, nullptr, IID_IShellFolder, child.outVoid());
  if (FAILED(hr) || !child) {
    if (folderRow) error = NameAt(row) + ": " + OpenFailure(hr);
    return false;
  }
  // Read before Show, which replaces the rows and items that `row` and `pidl` refer to.
  std::string name = NameAt(row), path = ParsingNameOf(row);
  bool wasArchive = archive_;
  // Inside an archive every folder is the archive's; in the file system a file that binds
  // as a folder (shown as one or not) is an archive.
  DWORD attributes = wasArchive ? 0 : GetFileAttributesA(path.c_str());
  bool file = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (!Show(child.get(), wasArchive || file, error)) return false;
  if (archive_ && wasArchive) {
    // A folder inside the archive: one level more.
    levels_.push_back(std::move(child));
    // Entering "docs" in C:\a\x.zip turns `names_` from {"C:\a\x.zip"} into {"C:\a\x.zip",
    // "docs"}, with one entry in `levels_` for each name.
    names_.push_back(name);
  } else {
    // A file-system folder, or an archive file opened as a folder: a new root, named by
    // its full path.
    levels_.clear();
    levels_.push_back(std::move(child));
    names_.assign(1, path);
  }
  return true;
}

// With {"C:\a\x.zip", "docs"} the last level is dropped and "docs" sought; from {"C:\a\x.zip"} the
// pane opens "C:\a" and seeks "x.zip". At the top it returns false without setting `error`.
bool Pane::Up(std::string &error) {
  std::string back;
  if (levels_.size() > 1) {
    if (!Show(levels_[levels_.size() - 2].get(), true, error)) return false;
    back = names_.back();
    names_.pop_back();
    levels_.pop_back();
  } else {
    std::string parent = ParentOf(names_.empty() ? std::string() : names_[0], back);
    if (parent.empty()) return false;
    if (!Open(parent, error)) return false;
  }
  // The cursor on the folder that was left: its own row (a folder of that very name) before
  // a row whose name differs from it in case only, and never a file of its name ("x" beside
  // the folder "x").
  size_t best = Count();
  int bestRank = 0;
  for (size_t i = 0; i < Count(); ++i) {
    if (!IsFolderRow(i)) continue;
    const int rank = NameAt(i) == back ? 2 : bsplatform::EqualNoCase(NameAt(i), back) ? 1 : 0;
    // The strict comparison keeps the first row of equal rank. With no match the cursor stays
    // where Show left it, on the first row.
    if (rank > bestRank) best = i, bestRank = rank;
  }
  if (best < Count()) cursor = best;
  return true;
}

void Pane::Reload() {
  if (!View()) return;
  // Names are collected before `rows_` is overwritten, because row numbers mean nothing after a
  // new enumeration or sort. Rows sharing a name are all marked if one was.
  std::set<std::string> keep;
  for (size_t i = 0; i < marked.size() && i < Count(); ++i)
    if (marked[i]) keep.insert(NameAt(i));
  std::string at = cursor < Count() ? NameAt(cursor) : std::string();
  bsplatform::ReadShellViewRows(View(), rows_);
  items_.clear();
  // `items_`, `marked` and `rows_.rows` run in parallel: index i is the same row in each.
  for (size_t i = 0; i < rows_.rows.size(); ++i) items_.emplace_back(bsplatform::ShellViewItem(View(), i));
  marked.assign(rows_.rows.size(), 0);
  for (size_t i = 0; i < Count(); ++i) {
    if (keep.count(NameAt(i))) marked[i] = 1;
    if (!at.empty() && NameAt(i) == at) cursor = i;
  }
  // When the cursor's name is gone its number is kept but clamped: 7 in a list of 5 becomes 4, and
  // an empty list gives 0.
  if (cursor >= Count()) cursor = Count() ? Count() - 1 : 0;
}

bool Pane::ReloadIfChanged() {
  if (!View()) return false;
  unsigned n = bsplatform::ShellViewEnumerations(View());
  if (n == enumerations_) return false;
  enumerations_ = n;
  Reload();
  return true;
}

// The rows held here stay as they are until ReloadIfChanged sees the view's enumeration count
// move.
void Pane::Refresh() {
  if (View()) View()->Refresh();
}

void Pane::RefreshIfFolderChanged() {
  if (archive_ || names_.empty() || !View()) return;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(names_[0].c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  FindClose(find);
  // Any difference counts, even an earlier time. The new time is stored before refreshing, so one
  // write causes one refresh.
  bool changed = CompareFileTime(&data.ftLastWriteTime, &written_) != 0;
  bool first = written_.dwLowDateTime == 0 && written_.dwHighDateTime == 0;
  written_ = data.ftLastWriteTime;
  if (changed && !first) Refresh();
}

std::string Pane::Title() const {
  if (names_.empty()) return std::string();
  std::string t = names_[0];
  for (size_t i = 1; i < names_.size(); ++i) t += "\\" + names_[i];
  return t;
}

bool Pane::IsFolderRow(size_t row) const {
  if (row >= items_.size() || !Folder()) return false;
  LPCITEMIDLIST pidl = items_[row].get();
  // GetAttributesOf takes the wanted bits in and hands the answer back in the same variable, so
  // the bit is tested again after the call.
  SFGAOF attributes = SFGAO_FOLDER;
  return SUCCEEDED(Folder()->GetAttributesOf(1, &pidl, &attributes)) && (attributes & SFGAO_FOLDER);
}

std::string Pane::NameAt(size_t row) const {
  if (row >= rows_.rows.size() || rows_.rows[row].empty()) return std::string();
  return rows_.rows[row][0];
}

// The view does the sorting and these fields only mirror it, so a column it refuses leaves them
// alone. Since a new view starts at column 0 ascending, a first SortBy(0) already gives
// descending.
void Pane::SortBy(int column) {
  if (!View() || !bsplatform::ShellViewSortByColumn(View(), column)) return;
  if (column == sortColumn_) {
    descending_ = !descending_;
  } else {
    sortColumn_ = column;
    descending_ = false;
  }
  Reload();
}

// Counts entries equal to 1, so code setting `marked` must store exactly 1; Selection takes any
// nonzero value.
size_t Pane::MarkedCount() const { return static_cast<size_t>(std::count(marked.begin(), marked.end(), 1)); }

std::vector<size_t> Pane::Selection() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < marked.size(); ++i)
    if (marked[i]) out.push_back(i);
  if (out.empty() && cursor < Count()) out.push_back(cursor);
  return out;
}

// Folders, rows out of range and files that cannot be found give 0.
unsigned long long Pane::SizeOf(size_t row) const {
  if (row >= Count() || IsFolderRow(row)) return 0;
  if (archive_) {
    for (size_t c = 0; c < rows_.headers.size(); ++c)
      if (rows_.headers[c] == "Size" && c < rows_.rows[row].size()) return strtoull(rows_.rows[row][c].c_str(), nullptr, 10);
    return 0;
  }
  WIN32_FIND_DATAA data;
  std::string path = ParsingNameOf(row);
  HANDLE find = path.empty() ? INVALID_HANDLE_VALUE : FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
  // and low 5 give 4294967301.
  return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

HMENU Pane::Menu() const { return View() ? bsplatform::ShellViewMenu(View()) : nullptr; }

bool Pane::SelectInView(const std::vector<size_t> &rows) {
  if (!View()) return false;
  // Clears the view's earlier selection, so that only the given rows end up selected.
  View()->SelectItem(nullptr, SVSI_DESELECTOTHERS);
  bool any = false;
  for (size_t r : rows)
    if (r < items_.size()) any = SUCCEEDED(View()->SelectItem(items_[r].get(), SVSI_SELECT)) || any;
  return any;
}

// Works on the view's own selection, not on `marked` or `cursor`, so SelectInView has to come
// first.
HRESULT Pane::SelectionObject(REFIID riid, void **ppv) {
  *ppv = nullptr;
  if (!View()) return E_FAIL;
  return View()->GetItemObject(SVGIO_SELECTION, riid, ppv);
}

// The caller owns the returned list and frees it with CoTaskMemFree; it is null when the folder
// cannot tell its place.
LPITEMIDLIST Pane::FolderIdList() const {
  Ref<IPersistFolder2> persist;
  LPITEMIDLIST pidl = nullptr;
  if (Folder() && SUCCEEDED(Folder()->QueryInterface(IID_IPersistFolder2, persist.outVoid())) && persist)
    persist->GetCurFolder(&pidl);
  return pidl;
}

std::string Pane::ParsingNameOf(size_t row) const {
  if (row >= items_.size() || !Folder()) return std::string();
  STRRET str{};
  if (SUCCEEDED(Folder()->GetDisplayNameOf(items_[row].get(), SHGDN_FORPARSING, &str))) {
    std::string name = StrRetText(str, items_[row].get());
    // Only a name with a backslash is taken as a full path. Otherwise the path is joined from the
    // title: "C:\" and "a" give "C:\a", "C:\a" and "b" give "C:\a\b".
    if (!name.empty() && name.find('\\') != std::string::npos) return name;
  }
  std::string base = Title();
  return base + (base.empty() || base.back() == '\\' ? "" : "\\") + NameAt(row);
}

}  // namespace host
