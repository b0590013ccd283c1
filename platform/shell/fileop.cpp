// SHFileOperationA: moving and renaming, copying (wildcard sources, folders with everything below them,
// collisions confirmed, replaced or renamed to "Copy of ...") and deleting (recursively),
// with confirmations, errors and progress through the desk. The progress window appears
// only when an operation lasts longer than a moment, as on Win32.
#include "platform/shell/shellint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>

#include "bsplatform/desk.h"
#include "bsplatform/kernel.h"
#include "bsplatform/shell.h"
#include "platform/shell/dlgtemplate.h"

#include <commctrl.h>

namespace bsshell {

std::string SystemErrorText(DWORD error) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
  return n ? std::string(text, n) : "Error " + std::to_string(error) + ".";
}

namespace {

// The Win32 results of the operation that have no ERROR_* name.
const int kSameFile = 0x71;     // DE_SAMEFILE
const int kDestSubtree = 0x76;  // DE_DESTSUBTREE

std::atomic<DWORD> g_progressDelay{1000};

const WORD kIdText = 100;
const WORD kIdBar = 101;

std::vector<std::string> ParseList(LPCSTR list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (LPCSTR p = list; *p; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

std::string Join(const std::string &folder, const std::string &name) {
  return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}
std::string NameOf(const std::string &path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string ParentOf(const std::string &path) {
  size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) return std::string();
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}
DWORD Attributes(const std::string &path) { return GetFileAttributesA(path.c_str()); }

// The entries of an open folder as its own listing gives them, each with whether it is a
// folder (a link never is: it is removed as the link), in name order. False when the
// folder cannot be read.
struct FolderEntry {
  std::string name;
  bool folder;
};
bool ListOpenFolder(int fd, std::vector<FolderEntry> &out) {
  out.clear();
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR *dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return false;
  }
  while (struct dirent *de = readdir(dir)) {
    if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, "..")) continue;
    bool folder = de->d_type == DT_DIR;
    if (de->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(FolderEntry{de->d_name, folder});
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
  return true;
}

// A folder below an open one, never through a link.
int OpenSubfolder(int parent, const char *name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The items below an open folder, at any depth.
size_t CountBelow(int fd) {
  std::vector<FolderEntry> entries;
  if (!ListOpenFolder(fd, entries)) return 0;
  size_t n = entries.size();
  for (const FolderEntry &e : entries) {
    if (!e.folder) continue;
    int sub = OpenSubfolder(fd, e.name.c_str());
    if (sub < 0) continue;
    n += CountBelow(sub);
    close(sub);
  }
  return n;
}
bool IsFolder(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY); }
// A link to a folder: deleting removes the link itself and never reaches what it names.
bool IsFolderLink(DWORD a) { return IsFolder(a) && (a & FILE_ATTRIBUTE_REPARSE_POINT); }

std::string ErrorText(DWORD e) {
  switch (e) {
    case ERROR_HANDLE_DISK_FULL: return "There is not enough space on the disk.";
    case kSameFile: return "The source and destination file names are the same.";
    case kDestSubtree: return "The destination folder is a subfolder of the source folder.";
    default: return SystemErrorText(e);
  }
}

// Moves an item into the freedesktop Trash of the user's home (files/ and an info/
// record saying where it came from and when). 0, or the Win32 error; ERROR_NOT_SAME_DEVICE
// when the item lives on another file system.
DWORD MoveToTrash(const std::string &win32) {
  std::string posix;
  if (!bsplatform::Win32ToPosixPath(win32, posix)) return ERROR_PATH_NOT_FOUND;
  const char *data = getenv("XDG_DATA_HOME");
  const char *home = getenv("HOME");
  std::string trash = data && *data ? std::string(data) + "/Trash" : std::string(home ? home : "") + "/.local/share/Trash";
  for (const std::string &d : {trash, trash + "/files", trash + "/info"})
    if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return bsplatform::Win32ErrorFromErrno(errno);
  std::string base = posix.substr(posix.find_last_of('/') + 1);
  for (int i = 1; i < 10000; ++i) {
    std::string name = i == 1 ? base : base + "." + std::to_string(i);
    std::string info = trash + "/info/" + name + ".trashinfo";
    int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return bsplatform::Win32ErrorFromErrno(errno);
    }
    // The original path, percent-encoded as a URL path.
    std::string encoded;
    for (unsigned char c : posix) {
      if (isalnum(c) || strchr("/-_.~", c)) {
        encoded += (char)c;
      } else {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += hex;
      }
    }
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    std::string record = "[Trash Info]\nPath=" + encoded + "\nDeletionDate=" + when + "\n";
    bool written = write(fd, record.data(), record.size()) == (ssize_t)record.size();
    close(fd);
    if (written && rename(posix.c_str(), (trash + "/files/" + name).c_str()) == 0) return 0;
    int err = written ? errno : EIO;
    unlink(info.c_str());
    return err == EXDEV ? ERROR_NOT_SAME_DEVICE : bsplatform::Win32ErrorFromErrno(err, posix.c_str());
  }
  return ERROR_ALREADY_EXISTS;
}

// The progress window: created when the operation has lasted longer than the delay, then
// given a turn (messages pumped) after every item.
class Progress {
 public:
  Progress(HWND owner, const SHFILEOPSTRUCTA &op, const char *verb)
      : owner_(owner), simple_(op.fFlags & FOF_SIMPLEPROGRESS), silent_(op.fFlags & FOF_SILENT),
        start_(std::chrono::steady_clock::now()) {
    title_ = simple_ && op.lpszProgressTitle ? op.lpszProgressTitle : verb;
  }
  ~Progress() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  void SetTotal(size_t total) { total_ = total ? total : 1; }
  // After or before each item; false when the person cancelled.
  bool Step(const std::string &item, bool done) {
    if (done) ++done_;
    if (silent_) return !cancelled_;
    if (!hwnd_) {
      auto elapsed = std::chrono::steady_clock::now() - start_;
      if (elapsed < std::chrono::milliseconds(g_progressDelay.load())) return true;
      Create();
      if (!hwnd_) return true;
    }
    if (!simple_) SetDlgItemTextA(hwnd_, kIdText, item.c_str());
    SendDlgItemMessageA(hwnd_, kIdBar, PBM_SETPOS, (WPARAM)(done_ * 100 / total_), 0);
    Pump();
    return !cancelled_;
  }
  HWND Window() const { return hwnd_ ? hwnd_ : owner_; }

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
      SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
      return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
      auto *self = reinterpret_cast<Progress *>(GetWindowLongPtrA(hwnd, DWLP_USER));
      if (self) self->cancelled_ = true;
      return TRUE;
    }
    if (msg == WM_CLOSE) {
      auto *self = reinterpret_cast<Progress *>(GetWindowLongPtrA(hwnd, DWLP_USER));
      if (self) self->cancelled_ = true;
      return TRUE;
    }
    return FALSE;
  }
  void Create() {
    DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME, 260, 70, title_);
    t.Add(SS_LEFT, 7, 7, 246, 10, kIdText, 0x0082, "");
    t.Add(0, 7, 24, 246, 10, kIdBar, PROGRESS_CLASSA, "");
    t.Add(BS_PUSHBUTTON | WS_TABSTOP, 203, 48, 50, 14, IDCANCEL, 0x0080, "Cancel");
    hwnd_ = CreateDialogIndirectParamA(nullptr, t.get(), owner_, Proc, reinterpret_cast<LPARAM>(this));
    if (hwnd_) SendDlgItemMessageA(hwnd_, kIdBar, PBM_SETRANGE32, 0, 100);
  }
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (hwnd_ && IsDialogMessageA(hwnd_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  HWND owner_;
  bool simple_, silent_;
  std::chrono::steady_clock::time_point start_;
  std::string title_;
  HWND hwnd_ = nullptr;
  size_t total_ = 1, done_ = 0;
  bool cancelled_ = false;
};

class Operation {
 public:
  explicit Operation(SHFILEOPSTRUCTA &op)
      : op_(op), progress_(op.hwnd, op, op.wFunc == FO_DELETE ? "Deleting..." : op.wFunc == FO_MOVE ? "Moving..." : "Copying...") {}

  int Run();

 private:
  bool Confirm() const { return !(op_.fFlags & FOF_NOCONFIRMATION); }
  // A question through the desk: IDYES, IDNO or IDCANCEL.
  int Ask(const std::string &title, const std::string &text, UINT type = MB_YESNOCANCEL | MB_ICONWARNING) {
    return MessageBoxA(progress_.Window(), text.c_str(), title.c_str(), type);
  }
  // A replace question (Yes, Yes to All, No, Cancel): IDYES, IDNO or IDCANCEL; Yes to All
  // answers IDYES and replaces without asking for the rest of the operation.
  int AskReplace(const std::string &title, const std::string &text) {
    bsplatform::DeskMessageBox box;
    box.owner = progress_.Window();
    box.title = title;
    box.text = text;
    box.style = MB_ICONWARNING;
    box.icon = "exclamation";
    box.buttons = {{IDYES, "&Yes"}, {bsplatform::kIdYesToAll, "Yes to &All"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    box.defaultButton = IDYES;
    box.cancelButton = IDCANCEL;
    int answer = bsplatform::AskDesk(box);
    if (answer == bsplatform::kIdYesToAll) {
      replaceAll_ = true;
      return IDYES;
    }
    return answer ? answer : IDCANCEL;
  }
  int Fail(const char *title, const std::string &what, DWORD error) {
    if (!(op_.fFlags & FOF_NOERRORUI))
      MessageBoxA(progress_.Window(), ("Cannot " + std::string(op_.wFunc == FO_DELETE ? "delete " : op_.wFunc == FO_MOVE ? "move " : op_.wFunc == FO_RENAME ? "rename " : "copy ") + what +
                                       ": " + ErrorText(error)).c_str(),
                  title, MB_OK | MB_ICONERROR);
    return (int)error;
  }
  int Cancelled() {
    op_.fAnyOperationsAborted = TRUE;
    return ERROR_CANCELLED;
  }
  // The sources with their wildcards expanded; an error code for one that names nothing.
  int Expand(std::vector<std::string> &out);
  // An item's attributes when the caller has them already (from its folder's listing).
  static constexpr DWORD kUnknown = INVALID_FILE_ATTRIBUTES - 1;
  struct Child {
    std::string name;
    DWORD attrs;
  };
  size_t CountFiles(const std::string &path, DWORD attrs = kUnknown);
  // One folder of a walk (links followed, as a copy follows them), held while its items are
  // walked: `entered` is false when it is one of the folders the walk is inside already (a
  // link leading back up), which would make the walk endless. A folder whose identity
  // cannot be had is entered and never matched.
  class WalkStep {
   public:
    WalkStep(Operation &op, const std::string &path);
    ~WalkStep() {
      if (pushed_) op_.walk_.pop_back();
    }
    WalkStep(const WalkStep &) = delete;
    WalkStep &operator=(const WalkStep &) = delete;
    bool entered = true;

   private:
    Operation &op_;
    bool pushed_ = false;
  };
  std::vector<std::pair<dev_t, ino_t>> walk_;  // the folders the walk is inside
  int CopyItem(const std::string &from, const std::string &to, bool top);
  int MoveItem(const std::string &from, const std::string &to, bool top);
  // The items of a folder, as one listing gives them (with their attributes). A folder that
  // cannot be listed (closed to this user) sets `error` and gives none.
  std::vector<std::string> Children(const std::string &folder, DWORD *error = nullptr);
  std::vector<Child> ChildItems(const std::string &folder, DWORD *error = nullptr);
  int DeleteItem(const std::string &path, DWORD attrs = kUnknown);
  // Deletes everything below an open folder (whose Win32 path is `path`): each item by its
  // name in its open folder, each level entered without following a link.
  int DeleteBelow(int fd, const std::string &path);
  std::string CollisionName(const std::string &folder, const std::string &name);

  SHFILEOPSTRUCTA &op_;
  Progress progress_;
  bool replaceAll_ = false;
};

int Operation::Expand(std::vector<std::string> &out) {
  for (const std::string &raw : ParseList(op_.pFrom)) {
    std::string source;
    if (!bsplatform::FullWin32Path(raw, source)) return ERROR_INVALID_NAME;
    while (source.size() > 3 && source.back() == '\\') source.pop_back();
    std::string name = NameOf(source);
    if (name.find_first_of("*?") == std::string::npos) {
      if (Attributes(source) == INVALID_FILE_ATTRIBUTES) return (int)GetLastError();
      out.push_back(source);
      continue;
    }
    std::string folder = ParentOf(source);
    WIN32_FIND_DATAA find;
    HANDLE h = FindFirstFileA(source.c_str(), &find);
    if (h == INVALID_HANDLE_VALUE) continue;  // a pattern that matches nothing copies nothing
    do {
      if (!std::strcmp(find.cFileName, ".") || !std::strcmp(find.cFileName, "..")) continue;
      if ((op_.fFlags & FOF_FILESONLY) && (find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      out.push_back(Join(folder, find.cFileName));
    } while (FindNextFileA(h, &find));
    FindClose(h);
  }
  return 0;
}

size_t Operation::CountFiles(const std::string &path, DWORD attrs) {
  if (attrs == kUnknown) attrs = Attributes(path);
  if (!IsFolder(attrs) || (op_.wFunc == FO_DELETE && IsFolderLink(attrs))) return 1;
  if (op_.wFunc == FO_DELETE) {
    // What a deletion will meet: counted through the folder's descriptor, as it is deleted.
    std::string posix;
    int fd = bsplatform::Win32ToPosixPath(path, posix) ? open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd >= 0) {
      size_t n = 1 + CountBelow(fd);
      close(fd);
      return n;
    }
  }
  size_t n = 1;
  WalkStep step(*this, path);
  if (!step.entered) return n;  // the copy stops there with its error
  for (const Child &child : ChildItems(path)) n += CountFiles(Join(path, child.name), child.attrs);
  return n;
}

Operation::WalkStep::WalkStep(Operation &op, const std::string &path) : op_(op) {
  std::string posix;
  struct stat st;
  if (!bsplatform::Win32ToPosixPath(path, posix) || stat(posix.c_str(), &st) != 0) return;
  const std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
  entered = std::find(op_.walk_.begin(), op_.walk_.end(), id) == op_.walk_.end();
  if (!entered) return;
  op_.walk_.push_back(id);
  pushed_ = true;
}

// "Copy of X", then "Copy (2) of X", ... : the first that is free in the folder.
std::string Operation::CollisionName(const std::string &folder, const std::string &name) {
  for (int i = 1;; ++i) {
    std::string candidate = i == 1 ? "Copy of " + name : "Copy (" + std::to_string(i) + ") of " + name;
    if (Attributes(Join(folder, candidate)) == INVALID_FILE_ATTRIBUTES) return Join(folder, candidate);
  }
}

int Operation::CopyItem(const std::string &from, const std::string &toIn, bool top) {
  std::string to = toIn;
  DWORD fromAttrs = Attributes(from);
  bool folder = IsFolder(fromAttrs);
  if (!progress_.Step(NameOf(from), false)) return Cancelled();
  if (folder && (bsplatform::EqualNoCase(to.substr(0, from.size() + 1), from + "\\"))) {
    return Fail("Error Copying File or Folder", NameOf(from), kDestSubtree);
  }
  DWORD toAttrs = Attributes(to);
  if (toAttrs != INVALID_FILE_ATTRIBUTES) {
    bool same = bsplatform::EqualNoCase(from, to);
    if (op_.fFlags & FOF_RENAMEONCOLLISION) {
      to = CollisionName(ParentOf(to), NameOf(to));
      toAttrs = INVALID_FILE_ATTRIBUTES;
    } else if (same) {
      return Fail("Error Copying File or Folder", NameOf(from), kSameFile);
    } else if (folder && IsFolderLink(toAttrs)) {
      // A link to a folder where a folder goes: merging into it would write wherever it
      // points, outside the destination. Refused, as a drop of file contents refuses it.
      return Fail("Error Copying File or Folder", NameOf(from), ERROR_ACCESS_DENIED);
    } else if (folder && IsFolder(toAttrs)) {
      if (top && Confirm() && !replaceAll_) {
        int answer = AskReplace("Confirm Folder Replace",
                                "This folder already contains a folder named '" + NameOf(to) +
                                    "'.\n\nIf the files in the existing folder have the same name as files in the "
                                    "folder you are moving or copying, they will be replaced. Do you still want to "
                                    "move or copy the folder?");
        if (answer == IDCANCEL) return Cancelled();
        if (answer != IDYES) {
          op_.fAnyOperationsAborted = TRUE;
          return 0;
        }
      }
    } else if (!folder && !IsFolder(toAttrs)) {
      if (Confirm() && !replaceAll_) {
        int answer = AskReplace("Confirm File Replace", "This folder already contains a file named '" + NameOf(to) +
                                                            "'.\n\nWould you like to replace the existing file?");
        if (answer == IDCANCEL) return Cancelled();
        if (answer != IDYES) {
          op_.fAnyOperationsAborted = TRUE;
          progress_.Step(NameOf(from), true);
          return 0;
        }
      }
    } else {
      // A file where a folder is, or the other way round: nothing can be replaced.
      return Fail("Error Copying File or Folder", NameOf(from), ERROR_ALREADY_EXISTS);
    }
  }
  if (!folder) {
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return Fail("Error Copying File or Folder", NameOf(from), GetLastError());
    if (top) SHChangeNotify(SHCNE_CREATE, SHCNF_PATHA, to.c_str(), nullptr);
    progress_.Step(NameOf(from), true);
    return 0;
  }
  if (!IsFolder(Attributes(to))) {
    if (!CreateDirectoryA(to.c_str(), nullptr)) return Fail("Error Copying File or Folder", NameOf(from), GetLastError());
    if (top) SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, to.c_str(), nullptr);
  }
  progress_.Step(NameOf(from), true);
  WalkStep step(*this, from);
  if (!step.entered) return Fail("Error Copying File or Folder", NameOf(from), ERROR_CANT_RESOLVE_FILENAME);
  // A folder whose items cannot be listed is not copied as an empty one.
  DWORD error = 0;
  std::vector<std::string> children = Children(from, &error);
  if (error) return Fail("Error Copying File or Folder", NameOf(from), error);
  for (const std::string &child : children) {
    int rc = CopyItem(Join(from, child), Join(to, child), false);
    if (rc) return rc;
  }
  return 0;
}

std::vector<std::string> Operation::Children(const std::string &folder, DWORD *error) {
  std::vector<std::string> children;
  for (Child &child : ChildItems(folder, error)) children.push_back(std::move(child.name));
  return children;
}

std::vector<Operation::Child> Operation::ChildItems(const std::string &folder, DWORD *error) {
  std::vector<Child> children;
  WIN32_FIND_DATAA find;
  HANDLE h = FindFirstFileA(Join(folder, "*").c_str(), &find);
  if (h == INVALID_HANDLE_VALUE && error) {
    DWORD why = GetLastError();
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_NO_MORE_FILES) *error = why;  // else: empty
  }
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (std::strcmp(find.cFileName, ".") && std::strcmp(find.cFileName, ".."))
        children.push_back(Child{find.cFileName, find.dwFileAttributes});
    } while (FindNextFileA(h, &find));
    FindClose(h);
  }
  return children;
}

// Moves one item: a rename where the file system allows it, else a copy and a delete of
// exactly what was copied, so that an item skipped at a collision stays where it was.
int Operation::MoveItem(const std::string &from, const std::string &toIn, bool top) {
  const char *kTitle = "Error Moving File or Folder";
  std::string to = toIn;
  bool folder = IsFolder(Attributes(from));
  if (!progress_.Step(NameOf(from), false)) return Cancelled();
  if (folder && bsplatform::EqualNoCase(to.substr(0, from.size() + 1), from + "\\"))
    return Fail(kTitle, NameOf(from), kDestSubtree);
  DWORD toAttrs = Attributes(to);
  bool merge = false;
  if (toAttrs != INVALID_FILE_ATTRIBUTES) {
    if (bsplatform::EqualNoCase(from, to)) return Fail(kTitle, NameOf(from), kSameFile);
    if (op_.fFlags & FOF_RENAMEONCOLLISION) {
      to = CollisionName(ParentOf(to), NameOf(to));
    } else if (folder != IsFolder(toAttrs)) {
      return Fail(kTitle, NameOf(from), ERROR_ALREADY_EXISTS);
    } else if (folder && IsFolderLink(toAttrs)) {
      return Fail(kTitle, NameOf(from), ERROR_ACCESS_DENIED);  // as the copy: never merged through
    } else {
      if (Confirm() && !replaceAll_ && (!folder || top)) {
        int answer = folder ? AskReplace("Confirm Folder Replace",
                                  "This folder already contains a folder named '" + NameOf(to) +
                                      "'.\n\nIf the files in the existing folder have the same name as files in the "
                                      "folder you are moving or copying, they will be replaced. Do you still want to "
                                      "move or copy the folder?")
                            : AskReplace("Confirm File Replace", "This folder already contains a file named '" + NameOf(to) +
                                                              "'.\n\nWould you like to replace the existing file?");
        if (answer == IDCANCEL) return Cancelled();
        if (answer != IDYES) {
          op_.fAnyOperationsAborted = TRUE;
          return 0;
        }
      }
      merge = folder;
    }
  }
  if (!merge) {
    DWORD flags = folder ? 0 : MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING;
    if (MoveFileExA(from.c_str(), to.c_str(), flags)) {
      if (top) {
        SHChangeNotify(folder ? SHCNE_RMDIR : SHCNE_DELETE, SHCNF_PATHA, from.c_str(), nullptr);
        SHChangeNotify(folder ? SHCNE_MKDIR : SHCNE_CREATE, SHCNF_PATHA, to.c_str(), nullptr);
      }
      progress_.Step(NameOf(from), true);
      return 0;
    }
    DWORD error = GetLastError();
    if (!folder || error != ERROR_NOT_SAME_DEVICE) return Fail(kTitle, NameOf(from), error);
    if (!CreateDirectoryA(to.c_str(), nullptr)) return Fail(kTitle, NameOf(from), GetLastError());
  }
  // A folder that cannot be renamed there: its items move one by one.
  DWORD listError = 0;
  std::vector<std::string> children = Children(from, &listError);
  if (listError) return Fail(kTitle, NameOf(from), listError);
  for (const std::string &child : children) {
    int rc = MoveItem(Join(from, child), Join(to, child), false);
    if (rc) return rc;
  }
  RemoveDirectoryA(from.c_str());  // stays when something in it was kept
  if (top) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, ParentOf(to).c_str(), nullptr);
  progress_.Step(NameOf(from), true);
  return 0;
}

int Operation::DeleteItem(const std::string &path, DWORD attrs) {
  if (!progress_.Step(NameOf(path), false)) return Cancelled();
  if (attrs == kUnknown) attrs = Attributes(path);
  if (IsFolderLink(attrs)) {
    if (!RemoveDirectoryA(path.c_str())) return Fail("Error Deleting File or Folder", NameOf(path), GetLastError());
  } else if (IsFolder(attrs)) {
    std::string posix;
    int fd = bsplatform::Win32ToPosixPath(path, posix) ? open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd >= 0) {
      int rc = DeleteBelow(fd, path);
      close(fd);
      if (rc) return rc;
    } else {
      for (const Child &child : ChildItems(path)) {
        int rc = DeleteItem(Join(path, child.name), child.attrs);
        if (rc) return rc;
      }
    }
    if (!RemoveDirectoryA(path.c_str())) return Fail("Error Deleting File or Folder", NameOf(path), GetLastError());
  } else {
    // A read-only file loses the attribute first; a link is removed as it is, leaving the
    // file it names untouched.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
      SetFileAttributesA(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    if (!DeleteFileA(path.c_str())) return Fail("Error Deleting File or Folder", NameOf(path), GetLastError());
  }
  progress_.Step(NameOf(path), true);
  return 0;
}

int Operation::DeleteBelow(int fd, const std::string &path) {
  const char *kTitle = "Error Deleting File or Folder";
  std::vector<FolderEntry> entries;
  if (!ListOpenFolder(fd, entries)) return Fail(kTitle, NameOf(path), bsplatform::Win32ErrorFromErrno(errno));
  for (const FolderEntry &e : entries) {
    if (!progress_.Step(e.name, false)) return Cancelled();
    const char *name = e.name.c_str();
    if (e.folder) {
      int sub = OpenSubfolder(fd, name);
      if (sub < 0) return Fail(kTitle, e.name, bsplatform::Win32ErrorFromErrno(errno));
      int rc = DeleteBelow(sub, Join(path, e.name));
      close(sub);
      if (rc) return rc;
      if (unlinkat(fd, name, AT_REMOVEDIR) != 0)
        return Fail(kTitle, e.name, errno == EEXIST ? (DWORD)ERROR_DIR_NOT_EMPTY : bsplatform::Win32ErrorFromErrno(errno));
    } else if (unlinkat(fd, name, 0) != 0) {
      // A read-only file goes as well, as it loses the attribute first on Win32; a link goes
      // as the link, the file it names untouched.
      return Fail(kTitle, e.name, bsplatform::Win32ErrorFromErrno(errno));
    }
    progress_.Step(e.name, true);
  }
  return 0;
}

int Operation::Run() {
  std::vector<std::string> sources;
  int rc = Expand(sources);
  if (rc) return Fail(op_.wFunc == FO_DELETE   ? "Error Deleting File or Folder"
                      : op_.wFunc == FO_MOVE   ? "Error Moving File or Folder"
                      : op_.wFunc == FO_RENAME ? "Error Renaming File or Folder"
                                               : "Error Copying File or Folder",
                      NameOf(ParseList(op_.pFrom).empty() ? std::string() : ParseList(op_.pFrom)[0]), (DWORD)rc);
  size_t total = 0;
  for (const std::string &s : sources) total += CountFiles(s);
  progress_.SetTotal(total);

  if (op_.wFunc == FO_DELETE) {
    if (sources.empty()) return 0;
    bool toTrash = op_.fFlags & FOF_ALLOWUNDO;
    if (Confirm()) {
      std::string text = toTrash ? (sources.size() > 1 ? "Are you sure you want to move these " +
                                                             std::to_string(sources.size()) + " items to the Trash?"
                                                       : "Are you sure you want to move '" + NameOf(sources[0]) +
                                                             "' to the Trash?")
                         : sources.size() > 1
                             ? "Are you sure you want to delete these " + std::to_string(sources.size()) + " items?"
                         : IsFolder(Attributes(sources[0]))
                             ? "Are you sure you want to remove the folder '" + NameOf(sources[0]) + "' and all its contents?"
                             : "Are you sure you want to delete '" + NameOf(sources[0]) + "'?";
      std::string title = sources.size() > 1 ? "Confirm Multiple File Delete"
                          : IsFolder(Attributes(sources[0])) ? "Confirm Folder Delete"
                                                             : "Confirm File Delete";
      if (Ask(title, text, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        op_.fAnyOperationsAborted = TRUE;
        return 0;
      }
    }
    for (const std::string &s : sources) {
      bool folder = IsFolder(Attributes(s));
      if (toTrash) {
        if (!progress_.Step(NameOf(s), false)) return Cancelled();
        DWORD error = MoveToTrash(s);
        if (error == 0) {
          progress_.Step(NameOf(s), true);
          SHChangeNotify(folder ? SHCNE_RMDIR : SHCNE_DELETE, SHCNF_PATHA, s.c_str(), nullptr);
          continue;
        }
        // No trash can take it (another file system): deleting for good needs a yes.
        if (Ask("Confirm File Delete", "'" + NameOf(s) + "' cannot be moved to the Trash.\n\nDo you want to delete it permanently?",
                MB_YESNO | MB_ICONWARNING) != IDYES) {
          op_.fAnyOperationsAborted = TRUE;
          continue;
        }
      }
      rc = DeleteItem(s);
      if (rc) return rc;
      SHChangeNotify(folder ? SHCNE_RMDIR : SHCNE_DELETE, SHCNF_PATHA, s.c_str(), nullptr);
    }
    return 0;
  }

  if (op_.wFunc == FO_RENAME) {
    std::vector<std::string> targets = ParseList(op_.pTo);
    std::string to;
    if (sources.size() != 1 || targets.empty()) return ERROR_INVALID_PARAMETER;
    // A bare name renames in place; a path names the new place.
    std::string target = targets[0].find_first_of("\\/:") == std::string::npos ? Join(ParentOf(sources[0]), targets[0])
                                                                                : targets[0];
    if (!bsplatform::FullWin32Path(target, to)) return Fail("Error Renaming File or Folder", targets[0], ERROR_INVALID_NAME);
    if (bsplatform::EqualNoCase(to, sources[0]) && to == sources[0]) return 0;
    if (Attributes(to) != INVALID_FILE_ATTRIBUTES && !bsplatform::EqualNoCase(to, sources[0]))
      return Fail("Error Renaming File or Folder", NameOf(sources[0]), ERROR_ALREADY_EXISTS);
    bool folder = IsFolder(Attributes(sources[0]));
    if (!MoveFileExA(sources[0].c_str(), to.c_str(), 0))
      return Fail("Error Renaming File or Folder", NameOf(sources[0]), GetLastError());
    SHChangeNotify(folder ? SHCNE_RENAMEFOLDER : SHCNE_RENAMEITEM, SHCNF_PATHA, sources[0].c_str(), to.c_str());
    return 0;
  }

  // Copy and move. The destination is a folder when it is one, or when several items go there;
  // a single item copied to a name that does not exist takes that name.
  std::vector<std::string> targets = ParseList(op_.pTo);
  std::string dest;
  if (targets.empty() || !bsplatform::FullWin32Path(targets[0], dest)) return Fail("Error Copying File or Folder", "", ERROR_INVALID_NAME);
  while (dest.size() > 3 && dest.back() == '\\') dest.pop_back();
  bool wildcard = false;
  for (const std::string &raw : ParseList(op_.pFrom)) wildcard |= raw.find_first_of("*?") != std::string::npos;
  bool intoFolder = IsFolder(Attributes(dest)) || sources.size() > 1 || wildcard;
  if (intoFolder && !IsFolder(Attributes(dest))) {
    if (!(op_.fFlags & (FOF_NOCONFIRMMKDIR | FOF_NOCONFIRMATION))) {
      int answer = Ask("Confirm Folder Create", "The folder '" + dest + "' does not exist.\n\nDo you want to create it?",
                       MB_YESNO | MB_ICONQUESTION);
      if (answer != IDYES) return Cancelled();
    }
    // Every missing folder on the way is made.
    std::string partial;
    for (size_t i = 0; i <= dest.size(); ++i) {
      if (i == dest.size() || (dest[i] == '\\' && i > 2)) {
        partial = dest.substr(0, i);
        if (!IsFolder(Attributes(partial)) && !CreateDirectoryA(partial.c_str(), nullptr))
          return Fail("Error Copying File or Folder", NameOf(dest), GetLastError());
      }
    }
  }
  for (const std::string &s : sources) {
    std::string to = intoFolder ? Join(dest, NameOf(s)) : dest;
    rc = op_.wFunc == FO_MOVE ? MoveItem(s, to, true) : CopyItem(s, to, true);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace
}  // namespace bsshell

using namespace bsshell;

SHSTDAPI_(int) SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp) {
  if (!lpFileOp) return ERROR_INVALID_PARAMETER;
  lpFileOp->fAnyOperationsAborted = FALSE;
  if (lpFileOp->wFunc < FO_MOVE || lpFileOp->wFunc > FO_RENAME) return ERROR_INVALID_FUNCTION;
  if (!lpFileOp->pFrom || !*lpFileOp->pFrom) return ERROR_INVALID_PARAMETER;
  try {
    Operation op(*lpFileOp);
    return op.Run();
  } catch (const std::bad_alloc &) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

namespace bsplatform {

DWORD SetFileOperationProgressDelay(DWORD milliseconds) { return bsshell::g_progressDelay.exchange(milliseconds); }

}  // namespace bsplatform
