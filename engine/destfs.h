// The file-system calls of extraction, kept together.
//
// The file-system calls of extraction, kept together: the destination folder, the member
// folders below it opened level by level without following any link, and member files
// created, finished, renamed into place or removed. One implementation per system, chosen at
// build time: destfs_posix.cpp (openat with O_NOFOLLOW), destfs_win32.cpp (directory
// handles opened without following reparse points). Failures set errno.
#pragma once

#include <sys/types.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "engine/member.h"

namespace dz {

// A native handle of an open file or folder.
#ifdef _WIN32
typedef HANDLE FsHandle;
const FsHandle kNoFsHandle = INVALID_HANDLE_VALUE;
#else
typedef int FsHandle;
constexpr FsHandle kNoFsHandle = -1;
#endif

// An owned file or folder handle.
class CFd {
 public:
  CFd() = default;
  explicit CFd(FsHandle fd) : m_fd(fd) {}
  CFd(CFd &&o) noexcept : m_fd(o.m_fd) { o.m_fd = kNoFsHandle; }
  CFd &operator=(CFd &&o) noexcept {
    if (this != &o) {
      Reset();
      m_fd = o.m_fd;
      o.m_fd = kNoFsHandle;
    }
    return *this;
  }
  CFd(const CFd &) = delete;
  CFd &operator=(const CFd &) = delete;
  ~CFd() { Reset(); }
  void Reset();
  FsHandle Get() const { return m_fd; }
  bool Ok() const { return m_fd != kNoFsHandle; }
  // Gives up the handle without closing it.
  FsHandle Release() {
    const FsHandle fd = m_fd;
    m_fd = kNoFsHandle;
    return fd;
  }

 private:
  FsHandle m_fd = kNoFsHandle;
};

// The text of an errno value.
std::string ErrnoText(int err);

// Creates the destination itself as needed (its own path is the caller's and is followed as
// given) and opens it. On failure a message saying why.
CFd OpenDestination(const std::string &path, std::string &why);

// A level of a member's path (split already: it holds no separator) as this system names
// it: on POSIX, where "\" is an ordinary character, the private-use stand-in the platform
// gives Win32 callers for a "\" in a POSIX name becomes that "\" again, as the
// platform's own paths map it (bsplatform::AppendPosixChar). Nothing changes on Windows.
void NativeLevelName(std::string &level);

// Why this system cannot take a level of a member's path as a file name (empty when it can):
// on Windows a reserved device name ("CON", "nul.txt"), a ":" (another stream of a file), a
// character names cannot hold, or a trailing dot or blank (which Windows drops, so that the
// level would name another file). Nothing is refused on POSIX.
std::string LevelNameProblem(const std::string &level);

// Opens (and with create, makes) the first `count` folder levels below base without
// following any link. Returns the innermost folder; on failure code and a message saying
// which level (code DZ_OK with no folder: a level does not exist and create is off).
// *made, when given, gets the number of levels this call created, outermost first.
CFd OpenLevels(FsHandle base, const std::vector<std::string> &levels, size_t count, bool create, int &code,
               std::string &why, size_t *made = nullptr);

// Removes the innermost `count` empty folders of levels[0..depth) below base, innermost
// first (a member that failed takes back the folders it made).
// Shared by both systems (destfs.cpp), over RemoveEmptyFolder.
void RemoveEmptyLevels(FsHandle base, const std::vector<std::string> &levels, size_t depth, size_t count);

// Removes a folder below parent when it is empty; false otherwise (it holds something).
bool RemoveEmptyFolder(FsHandle parent, const std::string &name);

// The process's file-creation mask, read without changing it; -1 when it cannot be known.
int CreationMask();

// What is at a name in a folder, without following a link.
struct ExistingEntry {
  bool exists = false;
  bool isFolder = false;
  int64_t mtime = 0;
};
ExistingEntry LookAt(FsHandle parent, const std::string &name);

// Creates a new file that must not exist yet; -1 with errno set on failure.
CFd CreateNewFile(FsHandle parent, const std::string &name, mode_t mode);

// Creates a file under a fresh temporary name beside `name`; *tmp gets that name.
CFd CreateTempFile(FsHandle parent, const std::string &name, mode_t mode, std::string *tmp);

// Sets a finished file's permissions (when fixMode) and times, then closes it; false with
// errno when closing reported a write failure.
bool FinishFile(CFd &file, bool fixMode, mode_t mode, int64_t mtime);

// A file in the folder that has no name yet (Linux's O_TMPFILE), for a member whose data
// takes a while to write: it gets its name only once the data checked out, so no
// half-written file is ever seen under it, even when the process is killed on the way (the
// unnamed file then simply goes). Invalid where the system or the folder's file system has
// no such files; the caller then creates the file under its name.
CFd CreateUnnamedFile(FsHandle parent, mode_t mode);

// FinishFile for an unnamed file, which is given `name` before it is closed; false with
// errno (EEXIST: a file of that name appeared meanwhile, and stays as it is).
bool FinishUnnamedFile(CFd &file, bool fixMode, mode_t mode, int64_t mtime, FsHandle parent, const std::string &name);

// Renames `from` over `to` in one folder; false with errno.
bool RenameInFolder(FsHandle parent, const std::string &from, const std::string &to);

// Removes a file (a member that failed).
void RemoveFile(FsHandle parent, const std::string &name);

// Sets a folder's time and, when mode is not 0, its permissions (owner keeps full access).
void FinishFolder(FsHandle folder, int64_t mtime, mode_t mode);

// Writes a member's bytes to an open file.
class CFdSink final : public Sink {
 public:
  explicit CFdSink(FsHandle fd) : m_fd(fd) {}
  bool Write(const uint8_t *data, size_t len) override;
  std::string Error() const override { return "writing the file failed: " + ErrnoText(m_err); }

 private:
  FsHandle m_fd;
  int m_err = 0;
};

}  // namespace dz
