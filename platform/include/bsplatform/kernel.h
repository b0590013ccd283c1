// Services of the kernel area for the other platform areas (registry, shell, resources,
// OLE) and the platform's own tests: the state folder, Win32 errors from errno, kernel
// handles, process start, module records and test hooks. Platform code and its tests only;
// the public conversions (paths, UTF-8) are in bsplatform/convert.h, which this includes.
#pragma once

// Platform code uses the C++ library's std::min/std::max, not the Win32 macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "bsplatform/convert.h"

#include <string>
#include <string_view>
#include <vector>

namespace bsplatform {

// The state folder of the platform: $BUNDLESCOPE_HOME, else $XDG_CONFIG_HOME/bundlescope,
// else ~/.config/bundlescope (POSIX path, not created here).
std::string StateFolder();

// ---- Errors ----
// How a failed call reports "exists": CreateFile(CREATE_NEW) and CopyFile give
// ERROR_FILE_EXISTS, CreateDirectory and MoveFile give ERROR_ALREADY_EXISTS.
enum class ExistsError { AlreadyExists, FileExists };

// The Win32 error for an errno. For ENOENT with a POSIX path, Win32 distinguishes a missing
// last component (ERROR_FILE_NOT_FOUND) from a missing directory on the way
// (ERROR_PATH_NOT_FOUND); without a path ENOENT gives ERROR_FILE_NOT_FOUND.
DWORD Win32ErrorFromErrno(int err, const char *posixPath = nullptr,
                          ExistsError exists = ExistsError::AlreadyExists);
// SetLastError(Win32ErrorFromErrno(...)); returns the code set.
DWORD SetLastErrorFromErrno(int err, const char *posixPath = nullptr,
                            ExistsError exists = ExistsError::AlreadyExists);

// ---- Kernel handles ----
// A kernel object reached through a HANDLE: CloseHandle deletes it, WaitForSingleObject
// asks Wait. Other areas may register objects of their own.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (with the last error set).
  virtual DWORD Wait(DWORD milliseconds);
};
// Takes ownership; the HANDLE stays valid until CloseHandle.
HANDLE InsertHandle(KernelObject *object);
// The object behind a handle, or nullptr (the caller sets ERROR_INVALID_HANDLE).
KernelObject *LookupHandle(HANDLE h);
template <class T>
T *LookupHandleAs(HANDLE h) {
  return dynamic_cast<T *>(LookupHandle(h));
}
// A process handle for a child started elsewhere (for example by shell execution): waitable,
// with GetExitCodeProcess; closing it does not stop the process.
HANDLE ProcessHandleFromPid(int pid);
// Starts a program without a shell: argv[0] is searched like CreateProcessA does. Returns
// the child's pid, or -1 with the last error set.
int SpawnProcess(const std::string &commandLine, const char *win32CurrentDirectory);
// Splits a command line by the Win32 rules (CommandLineToArgvW): its first word by the
// program name's (up to the next quote, no escapes), the rest as SplitArguments does.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// Splits arguments alone (a ShellExecute parameter text) by the Win32 rules: quotes group,
// a backslash escapes a quote, "" inside quotes is a quote.
std::vector<std::string> SplitArguments(std::string_view arguments);
// An argument for a POSIX program: a Win32 path on drive C: ("C:\..." or "C:/...") in its
// POSIX form, anything else unchanged. CreateProcessA passes every argument through this.
std::string PosixArgument(const std::string &argument);

// ---- Modules ----
// The platform library's own module (answers "shell32.dll", "kernel32.dll", ...).
HMODULE PlatformModule();
// The dlopen handle behind a module handle; NULL means the main program.
void *DlHandleOfModule(HMODULE h);
// The module whose code or data holds an address (main program, platform or a loaded
// module), or NULL.
HMODULE ModuleFromAddress(const void *address);
// Symbol of a module's own image only (not of its dependencies); NULL is the main program.
void *FindModuleSymbol(HMODULE h, const char *name);

// ---- Files a write has not finished ----
// A file a long write is making (a new archive's temporary file), noted so that it is
// removed should the process end on an interrupt that found no turn to abort the work in:
// a temporary file of gigabytes is not left behind. Up to a few at a time; more are not
// noted. Removed on that path alone: whoever made the file removes it otherwise.
void NoteUnfinishedFile(const std::string &posixPath);
void ForgetUnfinishedFile(const std::string &posixPath);
// Removes every file still noted (async-signal-safe: the interrupt's last step).
void RemoveUnfinishedFiles();

// ---- Test hooks ----
// After `bytes` more bytes have been written through WriteFile (by the whole process),
// writes fail with ERROR_DISK_FULL as on a full disk; a negative value turns this off.
void SimulateDiskFull(long long bytes);

// ---- Memory ----
// Live GlobalAlloc/LocalAlloc blocks of the process (for leak checks in tests).
long GlobalLiveBlocks();

}  // namespace bsplatform
