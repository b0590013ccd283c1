// The explorer's panes: each is a folder (a file-system folder, or an archive at any level)
// with its real view, made the way the shell makes them, and the selection a person made in
// it. Only shell interfaces are used: IShellFolder to parse, bind and name, IShellView for
// the rows, sorting, menu and selection, IContextMenu, IDataObject and IDropTarget from
// GetUIObjectOf / GetItemObject / CreateViewObject, DoDragDrop between panes.
#pragma once

#include "host/drawn.h"

#include <oleidl.h>

#include <string>
#include <vector>

#include "bsplatform/shell.h"

namespace host {

class Pane {
 public:
  Pane() = default;
  Pane(const Pane &) = delete;
  Pane &operator=(const Pane &) = delete;
  ~Pane();

  // Opens a folder or an archive by its path; false with the reason in `error`.
  bool Open(const std::string &path, std::string &error);
  // Enters the folder item at `row` (binding to it); false when it is no folder.
  bool Enter(size_t row, std::string &error);
  // Goes up a level (to the folder holding an archive from its root); false at the top.
  bool Up(std::string &error);
  // Reads the view's rows again, keeping the cursor and marks on the same names.
  void Reload();
  // Reloads when the view enumerated its folder again since the last reading.
  bool ReloadIfChanged();
  void Refresh();  // asks the view to enumerate again
  // A file-system pane asks its view to enumerate again when its folder was written since
  // it was last looked at (programs that change the folder tell the shell nothing).
  void RefreshIfFolderChanged();

  // What a person sees.
  std::string Title() const;
  bool IsArchive() const { return archive_; }
  const bsplatform::ShellViewRows &Rows() const { return rows_; }
  size_t Count() const { return rows_.rows.size(); }
  bool IsFolderRow(size_t row) const;
  std::string NameAt(size_t row) const;
  int SortColumn() const { return sortColumn_; }
  bool Descending() const { return descending_; }
  void SortBy(int column);  // the same column again reverses

  // The cursor and the marks.
  size_t cursor = 0, top = 0;
  int firstColumn = 1;  // the first detail column shown after the name
  std::vector<char> marked;
  size_t MarkedCount() const;
  // The rows a command acts on: the marked ones, else the one under the cursor.
  std::vector<size_t> Selection() const;
  // Sizes of the rows (the original size: an archive's "Size" column, a file's size on disk).
  unsigned long long SizeOf(size_t row) const;

  // The shell objects.
  IShellFolder *Folder() const { return levels_.empty() ? nullptr : levels_.back().get(); }
  IShellView *View() const { return view_ ? view_->view.get() : nullptr; }
  HWND ViewWindow() const { return view_ ? view_->hwnd : nullptr; }
  HMENU Menu() const;
  // Tells the view which rows are selected; false when none is.
  bool SelectInView(const std::vector<size_t> &rows);
  // The view's data object / context menu for the selection (GetItemObject).
  HRESULT SelectionObject(REFIID riid, void **ppv);
  // The folder background's drop target (registered for the view's window).
  IDropTarget *DropTarget() const { return drop_.get(); }
  // The absolute identifier list of the folder shown, and of a row's item.
  LPITEMIDLIST FolderIdList() const;
  std::string ParsingNameOf(size_t row) const;

 private:
  bool Show(IShellFolder *folder, bool archive, std::string &error);
  void CloseView();
  std::vector<Ref<IShellFolder>> levels_;
  std::vector<std::string> names_;  // names_[0]: the root's full path; then folder names inside
  FolderView *view_ = nullptr;
  Ref<IDropTarget> drop_;
  bsplatform::ShellViewRows rows_;
  std::vector<IdList> items_;
  unsigned enumerations_ = 0;
  bool archive_ = false;
  FILETIME written_{};
  int sortColumn_ = 0;
  bool descending_ = false;
};

}  // namespace host
