// Services of the kernel area for the other platform areas (registry, shell, resources,
// OLE): Win32 <-> POSIX path conversion, Win32 errors from errno, UTF-8 text helpers,
// kernel handles and module records. Platform code only; the system never includes this.
#pragma once

// Platform code uses the C++ library's std::min/std::max, not the Win32 macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace bsplatform {

// ---- Paths ----
// The Win32 form of a path, made absolute against the current directory and normalised the
// way GetFullPathNameA does it ("\" separators, "." and ".." resolved, a trailing
// separator kept). Works lexically: any drive and UNC roots are kept as they are.
// Returns false (last error ERROR_INVALID_NAME) for an empty path.
bool FullWin32Path(std::string_view win32, std::string &out);

// The POSIX path of a Win32 path: drive C: is the POSIX root, a path without a drive is
// relative to the current directory, "\" and "/" both separate. Other drives, UNC and
// device paths fail with ERROR_PATH_NOT_FOUND set as the last error (the error a missing
// drive gives). The result is absolute; a trailing separator is kept.
bool Win32ToPosixPath(std::string_view win32, std::string &posix);

// The Win32 form (C:\...) of a POSIX path; a relative POSIX path is taken against the
// process's POSIX working directory.
std::string PosixToWin32Path(std::string_view posix);

// The current directory as a Win32 path (no trailing separator except at the root "C:\").
std::string CurrentDirectory();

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

// ---- UTF-8 text ----
// Decodes one UTF-8 sequence at s (n bytes available). Returns its length (>= 1) and the
// code point, or 0 for an invalid or truncated sequence (cp is then the byte's value).
size_t DecodeUtf8(const char *s, size_t n, char32_t &cp);
void AppendUtf8(std::string &out, char32_t cp);
// Simple Unicode case mapping (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic).
char32_t ToLowerCp(char32_t cp);
char32_t ToUpperCp(char32_t cp);
// Case-insensitive ordinal comparison of UTF-8 texts, folding Unicode case: <0, 0, >0.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }
// Lower-cased copy (for keys of case-insensitive maps).
std::string FoldCase(std::string_view s);
// Win32 file-name wildcard match ("*", "?", "*.*" matches every name), case-insensitive.
bool MatchWildcard(std::string_view pattern, std::string_view name);

// UTF-8 <-> UTF-16 (invalid input becomes U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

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
// Splits a command line by the Win32 rules (CommandLineToArgvW).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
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

// ---- Test hooks ----
// After `bytes` more bytes have been written through WriteFile (by the whole process),
// writes fail with ERROR_DISK_FULL as on a full disk; a negative value turns this off.
void SimulateDiskFull(long long bytes);

// ---- Memory ----
// Live GlobalAlloc/LocalAlloc blocks of the process (for leak checks in tests).
long GlobalLiveBlocks();

}  // namespace bsplatform
