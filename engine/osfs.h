// The engine's seam to the operating system beside extraction's (destfs.h): native paths,
// what a path names, processes, background write-back, permissions, randomness and local
// time. One implementation per system, chosen at build time: os_posix.cpp, os_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace dz {

// The native form of a Win32 path as the engine's callers give it: the POSIX path on this
// platform's Linux build, UTF-8 text on Windows. False when the path cannot be reached.
bool NativePath(const std::string &win32, std::string &native);

// What a path names, following links (a link to a file is that file).
struct FileFacts {
  bool exists = false;
  bool isRegular = false;
  bool isFolder = false;
  uint64_t size = 0;
  uint32_t mode = 0;  // Unix permission and type bits; a synthesised 0100644 or 040755 on Windows
  uint64_t device = 0, inode = 0;  // together, the file's identity
  int error = 0;                   // errno when !exists
};
FileFacts StatFollowing(const std::string &win32Path);

// Who a file is, to tell whether an archive kept open is still the file its path names:
// device, inode, size and the last-write and last-change times to the nanosecond (a file
// rewritten in place changes its change time even when its write time is put back), and
// the last-write time as a 64-bit file time, to compare with what an open handle reports.
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t writeNs = 0, changeNs = 0;
  uint64_t writeTime = 0;
  bool operator==(const FileIdentity &) const = default;
};
// The identity of the file a path names, links followed. False when the path names nothing
// or where the system cannot tell without opening the file (Windows, where an archive kept
// open would also keep other programs from replacing it: nothing is kept open there).
bool IdentityOf(const std::string &win32Path, FileIdentity &id);

// The file a path names once every symbolic link on the way is followed: the new archive
// is built beside that file and renamed over it, so a link to an archive stays a link and
// the archive it points to is the one that changes. A link to a file that does not exist
// yet names that file. Unresolvable paths are taken as they are.
std::string FollowLinks(const std::string &win32);

// ---- processes ----
unsigned long CurrentProcessId();
// True only when no process with this id runs any more (a temporary file it left is stale).
bool ProcessIsGone(unsigned long pid);
// Ends the process at once, without any clean-up (the crash tests' hook).
[[noreturn]] void KillThisProcess();

// Starts writing a file's data to disk in the background while more is written, so that the
// flush before the rename has little left to wait for. Does nothing where the system cannot.
class CWriteBack {
 public:
  CWriteBack() = default;
  ~CWriteBack() { Close(); }
  CWriteBack(const CWriteBack &) = delete;
  CWriteBack &operator=(const CWriteBack &) = delete;
  void Open(const std::string &win32Path);
  void Start(uint64_t offset, uint64_t length);
  void Close();

 private:
  int m_fd = -1;
};

// Held around the last step of a write, between processes: looking whether the archive is
// still the one the write started from, then renaming the new one over it. Without it two
// writers could both find the archive unchanged, and the second rename would throw away
// the first one's change with both reporting success. It is taken on the archive's folder
// (an archive that does not exist yet has no file to lock), so it is held only for that
// short step. Where the system or the file system offers no such lock, nothing is held.
// Anyone who may read the folder can lock it: a lock still held by another after a few
// seconds leaves this one Busy (the write then fails rather than wait for ever).
class CCommitLock {
 public:
  explicit CCommitLock(const std::string &win32Folder);
  ~CCommitLock();
  CCommitLock(const CCommitLock &) = delete;
  CCommitLock &operator=(const CCommitLock &) = delete;
  bool Busy() const { return m_busy; }

 private:
  int m_fd = -1;
  bool m_busy = false;
};

// Notes a temporary file a write is making (unfinished) or forgets it again: should the
// process be ended by an interrupt it could not stop the work for, the file is removed on
// the way out rather than left beside the archive. Nothing where the system has no such
// last step.
void NoteUnfinished(const std::string &win32Path, bool unfinished);

// Gives a new archive the permissions of the one it replaces, or a new file's default.
void CopyPermissions(const std::string &fromWin32, const std::string &toWin32);

// Asks the system to back a large buffer about to be filled with large pages where it can
// (far fewer page faults for a directory of 100,000 entries). Only a hint: nothing changes
// in what the buffer holds, and where the system offers nothing it does nothing.
void PreferLargePages(void *buffer, size_t length);

// How many more files the process may open now (its limit less those open); SIZE_MAX
// where the system sets no such limit or it cannot be told.
size_t FreeFileDescriptors();

// Cryptographic random bytes; false when the system has none to give.
bool RandomBytes(void *buffer, size_t length);

// The local wall time of a Unix time; false when it cannot be converted.
bool LocalTime(time_t t, struct tm *out);

}  // namespace dz
