// Shell execution: "open" starts the freedesktop default application of the file's type
// (mimeapps.list and the desktop entries, see mimeapps.cpp, with the entry's Exec line), or
// runs the file itself when it is a program. Processes start without a shell, from argument vectors, so a file
// name can never change what runs.
#include "platform/shell/shellint.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "bsplatform/kernel.h"
#include "bsplatform/shell.h"
#include "platform/shell/mimeapps.h"

extern char **environ;

namespace bsshell {
namespace {

// The default application's argument vector for a POSIX file; false when there is none.
bool DefaultCommand(const std::string &posixFile, bool folder, std::vector<std::string> &argv) {
  std::string type = folder ? "inode/directory" : bsplatform::MimeTypeOfName(posixFile);
  std::string desktop = DefaultDesktopFile(type);
  DesktopEntry entry;
  return !desktop.empty() && ReadDesktopEntry(desktop, entry) && ExpandExec(entry, posixFile, argv);
}

// Starts argv; a value above 32 or an SE_ERR_* code.
int Start(const std::vector<std::string> &argv, const std::string &posixDir, HANDLE *process) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!posixDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, posixDir.c_str());
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = argv[0].find('/') != std::string::npos
               ? posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ)
               : posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc == ENOENT ? SE_ERR_FNF : rc == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_OOM;
  if (process) {
    *process = bsplatform::ProcessHandleFromPid(pid);
  } else {
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return 42;
}

// Whether a POSIX path lies below TEMP, where the system's own working folders are.
bool BelowTemp(const std::string &posix) {
  char temp[MAX_PATH];
  const DWORD n = GetTempPathA(sizeof temp, temp);
  std::string posixTemp;
  if (n == 0 || n >= sizeof temp || !bsplatform::Win32ToPosixPath(temp, posixTemp)) return false;
  if (posixTemp.empty() || posixTemp.back() != '/') posixTemp += '/';
  return posix.compare(0, posixTemp.size(), posixTemp) == 0;
}

// Whether "open" runs the file itself. As Win32 decides by the extension, the name decides
// here: an executable file runs when its name gives a program's type, or no type at all
// (as POSIX programs are named); a "notes.txt" that happens to carry the execute bit (say,
// from an archive) is opened with its viewer, never run. Below TEMP, where members are
// extracted to be opened, a name without a type is a document too: a member "README" with
// the execute bit is shown, as Win32 would show it, not run.
bool IsProgram(const std::string &posix, const struct stat &st) {
  if (!(st.st_mode & S_IXUSR) || access(posix.c_str(), X_OK) != 0) return false;
  std::string type = bsplatform::MimeTypeOfName(posix);
  if (type.empty()) return !BelowTemp(posix);
  return type == "application/x-executable" || type == "application/x-pie-executable" ||
         type == "application/x-sharedlib" || type == "application/x-shellscript";
}

int Execute(const char *verb, const char *file, const char *params, const char *directory, HANDLE *process) {
  if (process) *process = nullptr;
  if (!file || !*file) return SE_ERR_FNF;
  std::string v = verb ? verb : "";
  std::string win32, posix;
  if (!bsplatform::FullWin32Path(file, win32) || !bsplatform::Win32ToPosixPath(win32, posix)) return SE_ERR_PNF;
  std::string posixDir;
  if (directory && *directory && !bsplatform::Win32ToPosixPath(directory, posixDir)) return SE_ERR_PNF;
  struct stat st;
  if (stat(posix.c_str(), &st) != 0) {
    // A program name without a path is looked for as CreateProcess would.
    if (!strpbrk(file, "\\/") && (v.empty() || v == "open")) {
      std::vector<std::string> argv{file};
      if (params) for (std::string &a : bsplatform::SplitArguments(params)) argv.push_back(bsplatform::PosixArgument(a));
      return Start(argv, posixDir, process);
    }
    return errno == ENOENT ? SE_ERR_FNF : SE_ERR_PNF;
  }
  bool folder = S_ISDIR(st.st_mode);
  if (!v.empty() && v != "open" && !(folder && v == "explore")) return SE_ERR_NOASSOC;
  std::vector<std::string> argv;
  if (!folder && IsProgram(posix, st)) {
    argv.push_back(posix);  // a program: run it with the parameters, split by the Win32 rules
    if (params) for (std::string &a : bsplatform::SplitArguments(params)) argv.push_back(bsplatform::PosixArgument(a));
  } else if (!DefaultCommand(posix, folder, argv)) {
    return SE_ERR_NOASSOC;
  }
  return Start(argv, posixDir, process);
}

}  // namespace
}  // namespace bsshell

using namespace bsshell;

SHSTDAPI_(HINSTANCE) ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                   LPCSTR lpDirectory, INT) {
  int rc;
  try {
    rc = Execute(lpOperation, lpFile, lpParameters, lpDirectory, nullptr);
  } catch (const std::bad_alloc &) {
    rc = SE_ERR_OOM;
  }
  return reinterpret_cast<HINSTANCE>((INT_PTR)rc);
}

namespace bsshell {
namespace {

// The folder windows opened by shell execution: each the folder's own view in a window of
// its own, as an explorer window holds it, oldest first.
struct FolderWindow {
  IdList pidl;
  ComPtr<IShellView> view;
  HWND hwnd = nullptr;
};
std::mutex g_folderWindowsLock;
std::vector<std::unique_ptr<FolderWindow>> g_folderWindows;

// Opens a folder window on an absolute list; a value above 32 or an SE_ERR_* code.
int OpenFolderWindow(LPCITEMIDLIST pidl, HWND owner) {
  ComPtr<IShellFolder> desktop, folder;
  if (FAILED(SHGetDesktopFolder(desktop.out()))) return SE_ERR_OOM;
  if (!pidl || pidl->mkid.cb == 0) {
    folder = std::move(desktop);
  } else if (FAILED(desktop->BindToObject(pidl, nullptr, IID_IShellFolder, folder.outVoid())) || !folder) {
    return SE_ERR_PNF;
  }
  auto window = std::make_unique<FolderWindow>();
  window->pidl = IdList(ILClone(pidl));
  if (FAILED(folder->CreateViewObject(owner, IID_IShellView, window->view.outVoid())) || !window->view)
    return SE_ERR_NOASSOC;
  FOLDERSETTINGS settings = {FVM_DETAILS, 0};
  RECT rc = {0, 0, 800, 600};
  if (FAILED(window->view->CreateViewWindow(nullptr, &settings, nullptr, &rc, &window->hwnd))) return SE_ERR_OOM;
  std::lock_guard<std::mutex> g(g_folderWindowsLock);
  g_folderWindows.push_back(std::move(window));
  return 42;
}

}  // namespace
}  // namespace bsshell

namespace bsplatform {

size_t FolderWindowCount() {
  std::lock_guard<std::mutex> g(bsshell::g_folderWindowsLock);
  return bsshell::g_folderWindows.size();
}

IShellView *FolderWindowView(size_t index) {
  std::lock_guard<std::mutex> g(bsshell::g_folderWindowsLock);
  if (index >= bsshell::g_folderWindows.size()) return nullptr;
  IShellView *view = bsshell::g_folderWindows[index]->view.get();
  view->AddRef();
  return view;
}

LPITEMIDLIST FolderWindowIdList(size_t index) {
  std::lock_guard<std::mutex> g(bsshell::g_folderWindowsLock);
  if (index >= bsshell::g_folderWindows.size()) return nullptr;
  return ILClone(bsshell::g_folderWindows[index]->pidl.get());
}

void CloseFolderWindows() {
  std::vector<std::unique_ptr<bsshell::FolderWindow>> windows;
  {
    std::lock_guard<std::mutex> g(bsshell::g_folderWindowsLock);
    windows.swap(bsshell::g_folderWindows);
  }
  for (auto &w : windows)
    if (w->view && w->hwnd) w->view->DestroyViewWindow();
}

}  // namespace bsplatform

SHSTDAPI_(BOOL) ShellExecuteExA(SHELLEXECUTEINFOA *info) {
  if (!info || info->cbSize < sizeof(SHELLEXECUTEINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  int rc;
  // A list without a file names a folder to open (or explore) in a window of its own; the
  // "Folder" class, or no class, is the only one that means that.
  if ((info->fMask & SEE_MASK_IDLIST) && info->lpIDList && (!info->lpFile || !*info->lpFile)) {
    std::string verb = info->lpVerb ? info->lpVerb : "";
    bool folderClass = !(info->fMask & SEE_MASK_CLASSNAME) || (info->lpClass && strcasecmp(info->lpClass, "Folder") == 0);
    try {
      rc = folderClass && (verb.empty() || verb == "open" || verb == "explore")
               ? bsshell::OpenFolderWindow(static_cast<LPCITEMIDLIST>(info->lpIDList), info->hwnd)
               : SE_ERR_NOASSOC;
    } catch (const std::bad_alloc &) {
      rc = SE_ERR_OOM;
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>((INT_PTR)rc);
    if (rc > 32) return TRUE;
    SetLastError(rc == SE_ERR_PNF ? ERROR_PATH_NOT_FOUND : rc == SE_ERR_NOASSOC ? 1155 : ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  try {
    HANDLE process = nullptr;
    rc = Execute(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory,
                 (info->fMask & SEE_MASK_NOCLOSEPROCESS) ? &process : nullptr);
    info->hProcess = process;
  } catch (const std::bad_alloc &) {
    rc = SE_ERR_OOM;
  }
  info->hInstApp = reinterpret_cast<HINSTANCE>((INT_PTR)rc);
  if (rc > 32) return TRUE;
  DWORD error = rc == SE_ERR_FNF ? ERROR_FILE_NOT_FOUND
                : rc == SE_ERR_PNF ? ERROR_PATH_NOT_FOUND
                : rc == SE_ERR_ACCESSDENIED ? ERROR_ACCESS_DENIED
                : rc == SE_ERR_NOASSOC ? 1155  // ERROR_NO_ASSOCIATION
                                       : ERROR_NOT_ENOUGH_MEMORY;
  SetLastError(error);
  if (!(info->fMask & SEE_MASK_FLAG_NO_UI) && rc == SE_ERR_NOASSOC) {
    std::string name = info->lpFile ? info->lpFile : "";
    MessageBoxA(info->hwnd, ("There is no application associated with the file \"" + name + "\".").c_str(),
                "Open", MB_OK | MB_ICONERROR);
  }
  return FALSE;
}

namespace bsplatform {

int OpenWithDefaultApplication(const std::string &win32Path, HANDLE *process) {
  try {
    return bsshell::Execute("open", win32Path.c_str(), nullptr, nullptr, process);
  } catch (const std::bad_alloc &) {
    return SE_ERR_OOM;
  }
}

BOOL OpenHelpFile(HWND owner, LPCSTR helpFile, UINT command) {
  if (command == HELP_QUIT) return TRUE;
  std::string file = helpFile ? helpFile : "";
  if (file.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int rc = OpenWithDefaultApplication(file);
  if (rc > 32) return TRUE;
  std::string text = rc == SE_ERR_FNF || rc == SE_ERR_PNF
                         ? "Cannot find the help file '" + file + "'."
                         : "There is no application to open the help file '" + file + "'.";
  MessageBoxA(owner, text.c_str(), "Help", MB_OK | MB_ICONERROR);
  SetLastError(rc == SE_ERR_FNF ? ERROR_FILE_NOT_FOUND : rc == SE_ERR_PNF ? ERROR_PATH_NOT_FOUND : 1155);
  return FALSE;
}

}  // namespace bsplatform
