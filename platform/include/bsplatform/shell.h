// Services of the shell area for tests, the host and other platform areas: reading the
// rows of a headless folder view, driving its menu, following change notifications and
// opening a file with its default application. The system never includes this header.
#pragma once
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

namespace bsplatform {

// ---- The default folder view (SHCreateShellFolderViewEx) ----
// What a person would see in the view's details mode: the column headers, then one row
// per item in the view's order, each with its cells in column order.
struct ShellViewRows {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};
// Waits for an enumeration in progress (background or not), then reads the rows. False
// when the view is not one of the platform's default views.
bool ReadShellViewRows(IShellView *view, ShellViewRows &out);
// The number of items shown, and a copy of the relative item identifier list of item i
// in view order (free it with ILFree); none when out of range.
size_t ShellViewItemCount(IShellView *view);
LPITEMIDLIST ShellViewItem(IShellView *view, size_t index);
// Calls visit(i, item) for each item in view order with the view's own relative item
// identifier list, lent for the call (no copy is made; clone what must outlive it); visit
// must not call the view. Waits for an enumeration in progress first, as the calls above
// do. False when the view is not one of the platform's default views.
bool ForEachShellViewItem(IShellView *view, const std::function<void(size_t, LPCITEMIDLIST)> &visit);
// How many times the view has enumerated its folder (its first fill included).
unsigned ShellViewEnumerations(IShellView *view);
// Sorts by a column as a click on its header would (a second click on the same column
// reverses the order).
bool ShellViewSortByColumn(IShellView *view, int column);
// The view's menu bar with the folder's menu merged in by the callback (none before
// CreateViewWindow), and a command chosen from it as the browser would send it: ids of
// the merged items reach the callback with the merge offset taken off. False when the id
// is not one of the merged items.
HMENU ShellViewMenu(IShellView *view);
bool ShellViewChooseCommand(IShellView *view, UINT id);
// The first id the view gives merged items (the offset the callback's ids are shifted by).
const UINT kShellViewFirstCommand = 0x7000;
const UINT kShellViewLastCommand = 0x7FFF;
// The names under which the platform's shell library ("shell32.dll") exports the four
// view services, for GetProcAddress.
inline constexpr const char kMenuMergeService[] = "Shell_MergeMenus";
inline constexpr const char kRegistryStreamService[] = "SHOpenRegStreamA";
inline constexpr const char kViewCreatedService[] = "SHFolderViewCreated";
inline constexpr const char kDefaultViewService[] = "SHCreateShellFolderViewEx";

// ---- Folder windows ----
// The folder windows that ShellExecuteExA opened for an item identifier list
// (SEE_MASK_IDLIST with the "Folder" class, verb "open" or "explore"), oldest first: each
// the folder's own view (CreateViewObject) shown in a window. The view comes with a
// reference for the caller, the list as a copy (free it with ILFree).
size_t FolderWindowCount();
IShellView *FolderWindowView(size_t index);
LPITEMIDLIST FolderWindowIdList(size_t index);
// Closes every folder window opened so far (before the modules that serve them go).
void CloseFolderWindows();

// ---- Change notification ----
using ShellChangeCallback = std::function<void(LONG event, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2)>;
// Calls back for every SHChangeNotify event in `events` about the list (or an item in
// it; none: every event), on the thread that sent it. Returns an id for stopping; 0 when
// out of memory.
ULONG WatchShellChanges(LPCITEMIDLIST pidl, LONG events, ShellChangeCallback callback);
void StopWatchingShellChanges(ULONG id);
// How often the view-created service was called, and with which value last.
unsigned ViewCreatedCalls();
DWORD ViewCreatedLastValue();

// ---- Drag and drop ----
// The window under the pointer for the next DoDragDrop, with the keys held (MK_*); the
// drag goes to the drop target registered for it. Returns the window set before.
HWND SetDragDropTarget(HWND hwnd, DWORD keyState = 0);
// The drop target registered for a window (a reference for the caller), or none.
IDropTarget *DropTargetOf(HWND hwnd);

// ---- Pasting ----
// What a paste into a file-system folder does (the folder's drop target does the same on a
// drop): the data object (none: the clipboard's) is copied into the folder, its file group
// ("FileGroupDescriptor" with "FileContents") written file by file, or its dropped-file
// list copied. S_OK; S_FALSE when some of it was skipped (by the person, or names that
// are not valid here); HRESULT_FROM_WIN32(ERROR_CANCELLED) when the person cancelled;
// DV_E_FORMATETC when the data offers neither; another failure after telling the person.
HRESULT PasteIntoFolder(HWND owner, const std::string &win32Folder, IDataObject *data = nullptr);

// ---- File operations ----
// How long SHFileOperationA works before its progress window appears (1000 ms unless
// set; 0 shows it at once). Returns the delay that was in force.
DWORD SetFileOperationProgressDelay(DWORD milliseconds);

// ---- File information ----
// The system icon list that SHGetFileInfoA(SHGFI_SYSICONINDEX) answers, its size and the
// freedesktop icon name of an entry ("folder" at 3, "folder-open" at 4; "" out of range).
HIMAGELIST SystemImageList();
size_t SystemIconCount();
std::string SystemIconName(int index);

// ---- Default applications ----
// Starts the freedesktop default application of a file's type (the mimeapps.list files of
// the user and the system, then the desktop entries that list the type; the entry's Exec
// line expanded into arguments, without a shell; TryExec and Hidden honoured). Returns a value above 32 on
// success, SE_ERR_NOASSOC when the type has no default application, SE_ERR_FNF when the
// file does not exist, or another SE_ERR_* code.
int OpenWithDefaultApplication(const std::string &win32Path, HANDLE *process = nullptr);
// What WinHelpA does with a help file: HELP_QUIT and the other closing commands do
// nothing; any other command opens the file with its default application. A missing file,
// or a type without a default application, is told to the person through the desk
// (a message box owned by `owner`) and answers FALSE with the last error set.
BOOL OpenHelpFile(HWND owner, LPCSTR helpFile, UINT command);
// The freedesktop MIME type of a file name ("" when the database knows none).
std::string MimeTypeOfName(const std::string &name);

}  // namespace bsplatform

BS_EXTERN_C_BEGIN
// The registry-stream service: a stream over a registry value (REG_BINARY). Read modes
// (STGM_READ) answer none when the value does not exist; write modes (STGM_WRITE,
// STGM_READWRITE) create the key and store the stream's bytes when it is released.
DECLSPEC_EXPORT IStream *WINAPI SHOpenRegStreamA(HKEY hkey, LPCSTR pszSubkey, LPCSTR pszValue, DWORD grfMode);
// The view-created service: takes note of a new view (counted for tests); answers S_OK.
DECLSPEC_EXPORT HRESULT WINAPI SHFolderViewCreated(DWORD value);
BS_EXTERN_C_END
