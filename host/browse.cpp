// Opening an archive as the shell does (desktop folder, parsing, binding), making its
// view, and printing the view's rows.
#include "host/host.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>

#include "bsplatform/convert.h"
#include "bsplatform/shell.h"
#include "engine/dzcodes.h"

namespace host {

std::string HresultHex(HRESULT hr) {
  char text[16];
  snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
  return text;
}

namespace {

// Why an archive could not be opened, in words.
std::string DescribeOpenFailure(HRESULT hr) {
  char text[160];
  if ((static_cast<DWORD>(hr) & DZ_STATUS_CUSTOMER_BIT) != 0) {
    // A library code: its text from the library's code table.
    const int code = static_cast<int>(static_cast<DWORD>(hr) & DZ_STATUS_CODE_MASK);
    if (const DZCODEINFO *row = DzCodeRow(code)) return row->text;
    snprintf(text, sizeof(text), "the archive cannot be read (engine code %d)", code);
    return text;
  }
  if (hr == E_OUTOFMEMORY) return "out of memory";
  if (hr == REGDB_E_CLASSNOTREG || hr == E_NOINTERFACE) return "no handler is registered for this file type";
  return "cannot be opened (error " + HresultHex(hr) + ")";
}

}  // namespace

std::string DisplayName(IShellFolder *folder, LPCITEMIDLIST pidl, SHGDNF flags) {
  STRRET str;
  memset(&str, 0, sizeof(str));
  if (FAILED(folder->GetDisplayNameOf(pidl, flags, &str))) return std::string();
  switch (str.uType) {
    case STRRET_CSTR:
      return std::string(str.cStr);
    case STRRET_OFFSET:
      return std::string(reinterpret_cast<const char *>(pidl) + str.uOffset);
    case STRRET_WSTR: {
      std::string text = bsplatform::Utf16ToUtf8(str.pOleStr ? std::u16string_view(str.pOleStr) : u"");
      CoTaskMemFree(str.pOleStr);
      return text;
    }
  }
  return std::string();
}

bool IsFolderItem(IShellFolder *folder, LPCITEMIDLIST pidl) {
  SFGAOF attributes = SFGAO_FOLDER;
  return SUCCEEDED(folder->GetAttributesOf(1, &pidl, &attributes)) && (attributes & SFGAO_FOLDER);
}

// The child folder whose name matches (without regard to case), bound through the folder.
bool BindToNamedChild(IShellFolder *folder, const std::string &name, Ref<IShellFolder> &child) {
  Ref<IEnumIDList> items;
  if (FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS, items.out())) || !items) return false;
  for (;;) {
    IdList pidl;
    ULONG fetched = 0;
    if (items->Next(1, pidl.out(), &fetched) != S_OK || fetched != 1) return false;
    if (bsplatform::EqualNoCase(DisplayName(folder, pidl.get(), SHGDN_INFOLDER), name))
      return SUCCEEDED(folder->BindToObject(pidl.get(), nullptr, IID_IShellFolder, child.outVoid()));
  }
}

std::vector<std::string> SplitFolderPath(const std::string &path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

namespace {

// Cells are written as they are; tabs and line breaks inside a cell would break the table,
// and other control characters would act on the terminal, so they all become blanks.
void CleanCell(std::string &cell) { bsplatform::BlankControls(cell); }

// Tab-separated rows go out as they come; aligned columns need every row first.
class Printer {
 public:
  explicit Printer(bool tsv) : tsv_(tsv) {}
  void Add(std::vector<std::string> &&row) {
    for (std::string &cell : row) CleanCell(cell);
    if (tsv_) {
      line_.clear();
      for (size_t i = 0; i < row.size(); i++) {
        if (i) line_ += '\t';
        line_ += row[i];
      }
      line_ += '\n';
      fwrite(line_.data(), 1, line_.size(), stdout);
      return;
    }
    rows_.push_back(std::move(row));
  }
  void Print() const {
    if (tsv_) return;
    std::vector<size_t> widths;
    for (const auto &row : rows_)
      for (size_t i = 0; i < row.size(); i++) {
        if (widths.size() <= i) widths.push_back(0);
        widths[i] = std::max(widths[i], Width(row[i]));
      }
    for (const auto &row : rows_) {
      std::string line;
      for (size_t i = 0; i < row.size(); i++) {
        if (i) line += "  ";
        line += row[i];
        if (i + 1 < row.size()) line.append(widths[i] - Width(row[i]), ' ');
      }
      fputs(line.c_str(), stdout);
      fputc('\n', stdout);
    }
  }

 private:
  // Characters on screen: UTF-8 continuation bytes take no column.
  static size_t Width(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s)
      if ((c & 0xC0) != 0x80) n++;
    return n;
  }
  bool tsv_;
  std::string line_;
  std::vector<std::vector<std::string>> rows_;
};

// A child level opened before its turn: bound and its view made, so that its enumeration
// runs in the background while the level before it is printed.
struct OpenedLevel {
  Ref<IShellFolder> folder;
  std::unique_ptr<FolderView> fv;
};

// Opens the child level of pidl without a word on failure (the level is then opened again
// at its turn, which reports what failed).
bool OpenAhead(IShellFolder *parent, LPCITEMIDLIST pidl, OpenedLevel &out) {
  out = OpenedLevel{};
  if (FAILED(parent->BindToObject(pidl, nullptr, IID_IShellFolder, out.folder.outVoid())) || !out.folder) return false;
  auto fv = std::make_unique<FolderView>();
  if (FAILED(out.folder->CreateViewObject(nullptr, IID_IShellView, fv->view.outVoid())) || !fv->view) return false;
  FOLDERSETTINGS settings = {FVM_DETAILS, 0};
  RECT rc = {0, 0, 800, 600};
  if (FAILED(fv->view->CreateViewWindow(nullptr, &settings, nullptr, &rc, &fv->hwnd))) return false;
  out.fv = std::move(fv);
  return true;
}

// The rows of one level (its view made here unless one is given); with recursion, each
// folder row is followed by its own level, the Name cell then holding the whole path
// inside the archive. The next folder row's level is opened while a folder's level is
// listed, so that its enumeration overlaps the printing.
bool ListLevel(IShellFolder *folder, FolderView *opened, const std::string &prefix, const std::string &archivePrefix,
               const ListOptions &options, Printer &printer, bool withHeaders) {
  FolderView own;
  FolderView &fv = opened ? *opened : own;
  if (!opened && !CreateFolderView(folder, fv)) return false;
  bsplatform::ShellViewRows rows;
  if (!bsplatform::ReadShellViewRows(fv.view.get(), rows)) {
    fprintf(stderr, "bundlescope: the folder view gave no rows\n");
    return false;
  }
  if (withHeaders) printer.Add(std::move(rows.headers));
  if (!options.recursive) {
    for (std::vector<std::string> &row : rows.rows) printer.Add(std::move(row));
    return true;
  }
  // Each row's item, read from the view without a copy: whether it is a folder and its
  // path inside the archive (the item's full name without the archive's own path). Only a
  // folder's item is kept, to open its level; a folder's turn looks ahead to the next one.
  const size_t n = rows.rows.size();
  std::vector<IdList> folderItems(n);
  std::vector<bool> folders(n, false);
  std::vector<std::string> insides(n);
  size_t known = 0;  // rows whose item the view gave
  bsplatform::ForEachShellViewItem(fv.view.get(), [&](size_t i, LPCITEMIDLIST pidl) {
    if (i != known || i >= n) return;
    const std::vector<std::string> &row = rows.rows[i];
    bool isFolder = IsFolderItem(folder, pidl);
    std::string inside = DisplayName(folder, pidl, SHGDN_NORMAL);
    // A full name of MAX_PATH - 1 characters may have been cut to fit its record: the path
    // is then made from the level's path and the item's own name.
    if (inside.size() >= MAX_PATH - 1) inside.clear();
    if (!inside.empty() && inside.compare(0, archivePrefix.size(), archivePrefix) == 0) {
      inside.erase(0, archivePrefix.size());
    } else {
      inside = prefix + (row.empty() ? std::string() : row[0]);
    }
    if (isFolder) {
      folderItems[i].Reset(ILClone(pidl));
      if (!folderItems[i].get()) return;
      inside += "/";
    }
    folders[i] = isFolder;
    insides[i] = std::move(inside);
    known = i + 1;
  });
  OpenedLevel next;
  size_t nextRow = n;  // the row `next` belongs to, when it is open
  for (size_t i = 0; i < n; i++) {
    if (i >= known) return false;  // the view could not give this row's item
    std::vector<std::string> &row = rows.rows[i];
    if (!folders[i]) {
      if (!row.empty()) row[0] = std::move(insides[i]);
      printer.Add(std::move(row));
      continue;
    }
    const std::string &inside = insides[i];
    LPCITEMIDLIST pidl = folderItems[i].get();
    if (!row.empty()) row[0] = inside;
    printer.Add(std::move(row));
    OpenedLevel child;
    if (nextRow == i) {
      child = std::move(next);
      nextRow = n;
    } else if (FAILED(folder->BindToObject(pidl, nullptr, IID_IShellFolder, child.folder.outVoid()))) {
      fprintf(stderr, "bundlescope: %s: cannot open this folder\n", inside.c_str());
      return false;
    }
    size_t j = i + 1;
    while (j < known && !folders[j]) j++;
    if (j < known && OpenAhead(folder, folderItems[j].get(), next)) nextRow = j;
    if (!ListLevel(child.folder.get(), child.fv.get(), inside, archivePrefix, options, printer, false)) return false;
  }
  return true;
}

std::string FullWin32Path(const std::string &path) {
  const std::string full = FullArgumentPath(path);
  return full.empty() ? ArgumentPath(path) : full;
}

}  // namespace

bool OpenArchiveFolder(const std::string &archive, const std::string &folderInside, Ref<IShellFolder> &folder) {
  std::string path = FullWin32Path(archive);
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    fprintf(stderr, "bundlescope: %s: no such file\n", archive.c_str());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    fprintf(stderr, "bundlescope: %s: is a directory, not a ZIP archive\n", archive.c_str());
    return false;
  }
  Ref<IShellFolder> desktop;
  HRESULT hr = SHGetDesktopFolder(desktop.out());
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: the desktop folder is not available (error %s)\n", HresultHex(hr).c_str());
    return false;
  }
  std::u16string wide = bsplatform::Utf8ToUtf16(path);
  IdList pidl;
  ULONG eaten = 0;
  hr = desktop->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPWSTR>(wide.data()), &eaten, pidl.out(),
                                 nullptr);
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: %s: %s\n", archive.c_str(), DescribeOpenFailure(hr).c_str());
    return false;
  }
  hr = desktop->BindToObject(pidl.get(), nullptr, IID_IShellFolder, folder.outVoid());
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: %s: %s\n", archive.c_str(), DescribeOpenFailure(hr).c_str());
    return false;
  }
  for (const std::string &name : SplitFolderPath(folderInside)) {
    Ref<IShellFolder> child;
    if (!BindToNamedChild(folder.get(), name, child)) {
      fprintf(stderr, "bundlescope: %s: no folder %s in the archive\n", archive.c_str(), folderInside.c_str());
      return false;
    }
    folder.Reset();
    *folder.out() = child.get();
    child.get()->AddRef();
  }
  return true;
}

int ListArchive(const std::string &archive, const std::string &folderInside, const ListOptions &options) {
  Ref<IShellFolder> folder;
  if (!OpenArchiveFolder(archive, folderInside, folder)) return 1;
  std::string archivePrefix = FullWin32Path(archive) + "\\";
  std::string prefix;
  for (const std::string &name : SplitFolderPath(folderInside)) prefix += name + "/";
  Printer printer(options.tsv);
  if (!ListLevel(folder.get(), nullptr, prefix, archivePrefix, options, printer, true)) return 1;
  printer.Print();
  return 0;
}

}  // namespace host
