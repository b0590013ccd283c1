// The Win32 registry calls over one REGEDIT4 hive file per user.
//
// Mapping: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are two roots kept in the same hive
// file (the user's own view of the machine keys, writable like the user's keys, since
// there is no administrator here); HKEY_CLASSES_ROOT is HKEY_CURRENT_USER\Software\Classes.
// Other predefined keys answer ERROR_INVALID_HANDLE.
//
// The file is "user.reg" in the state folder. Every change takes an flock on
// "user.reg.lock", re-reads the file when another process replaced it, applies the one
// change and writes the whole hive to a temporary file that is flushed and renamed over the
// old one; so two processes that write different values both keep theirs. Reads re-read
// the file when its identity (inode, size, times) changed. A file that does not parse is
// renamed to "user.reg.damaged-N" and the registry starts empty. Volatile keys live only in
// this process's memory and survive re-reads of the file.
//
// An opened key handle names its key by path, so a key deleted behind its back (by this
// or another process) answers ERROR_KEY_DELETED.
#include <windows.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "bsplatform/kernel.h"
#include "bsplatform/state.h"
#include "platform/registry/hive.h"

using bsreg::Hive;
using bsreg::Key;
using bsreg::Root;
using bsreg::Value;

namespace {

constexpr DWORD kMaxKeyNameLength = 255;
constexpr DWORD kMaxValueNameLength = 16383;
constexpr REGSAM kAccessBits = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |
                               KEY_NOTIFY | KEY_CREATE_LINK;

struct Handle {
  Root root = bsreg::kCurrentUser;
  std::vector<std::string> path;  // below the root, as given
  REGSAM access = 0;
  bool predefined = false;
};

struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};

  bool operator==(const FileIdentity &o) const {
    if (exists != o.exists) return false;
    if (!exists) return true;
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileIdentity IdentityOf(const struct stat &st) {
  FileIdentity id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

FILETIME FileTimeOf(const struct timespec &ts) {
  ULONGLONG t = (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ull) * 10000000ull + ts.tv_nsec / 100;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

FILETIME Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeOf(ts);
}

LONG ErrorFromErrno(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_WRITE_FAULT;
  }
}

// Exclusive flock on the hive's lock file for the life of the object.
class FileLock {
 public:
  explicit FileLock(const std::string &path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = ErrorFromErrno(errno);
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = ErrorFromErrno(errno);
        break;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  LONG error() const { return error_; }

 private:
  int fd_ = -1;
  LONG error_ = ERROR_SUCCESS;
};

class Registry {
 public:
  std::mutex mutex;

  // Brings the in-memory hive up to date with the file of the current state folder.
  // With |lock| (a change is about to be made) the file lock must already be held.
  // Returns ERROR_SUCCESS, or the error that keeps a change from being stored.
  LONG Sync(bool forWrite, std::unique_ptr<FileLock> *lock) {
    // A read of a loaded hive whose file still has the identity it was read with, in the
    // same state folder: nothing to do, at the price of one stat of the file (another
    // process's write renames a new file over it, which changes the identity). Anything
    // else goes the whole way: naming and making the folder, locking, re-reading.
    if (!forWrite && loaded_ && !folder_.empty() && SameFolderName()) {
      FileIdentity now = CurrentIdentity();
      if (now.exists && now == known_) return ERROR_SUCCESS;
    }
    std::string folder = BsStateFolder();
    if (folder != folder_) {
      folder_ = folder;
      for (Key &root : hive_.roots) {
        root.children.clear();
        root.values.clear();
      }
      known_ = FileIdentity();
      loaded_ = false;
      hivePath_ = folder.empty() ? std::string() : folder + "/user.reg";
    }
    if (folder_.empty()) return forWrite ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    if (forWrite) {
      *lock = std::make_unique<FileLock>(hivePath_ + ".lock");
      if (LONG err = (*lock)->error()) return err;
    }
    FileIdentity now = CurrentIdentity();
    if (loaded_ && now == known_) return ERROR_SUCCESS;
    if (forWrite) return Reload();
    // Re-reading may have to set a damaged file aside: do it under the lock.
    FileLock readLock(hivePath_ + ".lock");
    Reload();
    return ERROR_SUCCESS;
  }

  // Writes the hive's non-volatile part to the file (the file lock is held).
  LONG Save() {
    std::string text = bsreg::FormatHive(hive_);
    std::string temp = hivePath_ + ".tmp-" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Failed(errno, temp, -1);
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Failed(errno, temp, fd);
      }
      done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return Failed(errno, temp, fd);
    if (close(fd) != 0) return Failed(errno, temp, -1);
    if (rename(temp.c_str(), hivePath_.c_str()) != 0) return Failed(errno, temp, -1);
    int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    known_ = CurrentIdentity();
    return ERROR_SUCCESS;
  }

  // The key a handle names, or null. |create| makes the missing keys of a predefined
  // handle's own path (HKEY_CLASSES_ROOT's Software\Classes).
  Key *Resolve(const Handle &h, bool create, bool *made = nullptr) {
    Key *key = &hive_.roots[h.root];
    for (const std::string &part : h.path) {
      Key *child = key->Child(part);
      if (!child) {
        if (!create || !h.predefined) return nullptr;
        child = &key->AddChild(part, false);
        child->lastWrite = Now();
        if (made) *made = true;
      }
      key = child;
    }
    return key;
  }

  std::unordered_map<uintptr_t, Handle> handles;
  uintptr_t nextHandle = 0x1000;

 private:
  // Whether the environment still names the folder the hive was read from (without
  // making it: the file's own stat tells whether it is still there).
  bool SameFolderName() const {
    std::string name = bsplatform::StateFolder();
    size_t n = name.size();
    while (n > 1 && name[n - 1] == '/') --n;
    return name.compare(0, n, folder_) == 0 && n == folder_.size();
  }

  FileIdentity CurrentIdentity() const {
    struct stat st;
    if (stat(hivePath_.c_str(), &st) != 0) return FileIdentity();
    return IdentityOf(st);
  }

  LONG Failed(int e, const std::string &temp, int fd) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    // The change is in memory only: the next access reads the file again.
    loaded_ = false;
    known_ = FileIdentity();
    return ErrorFromErrno(e);
  }

  // Reads the file anew, keeping this process's volatile keys.
  LONG Reload() {
    std::vector<std::pair<std::vector<std::string>, std::unique_ptr<Key>>> kept[bsreg::kRootCount];
    for (int r = 0; r < bsreg::kRootCount; ++r) {
      std::vector<std::string> path;
      TakeVolatile(hive_.roots[r], path, kept[r]);
    }
    FileIdentity id = CurrentIdentity();
    std::string text;
    int readError = 0;
    bool readable = id.exists && ReadAll(text, readError);
    Hive fresh;
    std::string error;
    FILETIME loadTime = id.exists ? FileTimeOf(id.mtime) : Now();
    LONG result = ERROR_SUCCESS;
    if (id.exists && !readable) {
      // A hive that exists but cannot be read is never overwritten: reads see an empty
      // registry and changes fail until the file can be read again.
      result = ErrorFromErrno(readError);
    } else if (readable && !bsreg::ParseHive(text, loadTime, fresh, error)) {
      SetAside(error);
      fresh = Hive();
      id = CurrentIdentity();
    }
    for (int r = 0; r < bsreg::kRootCount; ++r) {
      hive_.roots[r].children = std::move(fresh.roots[r].children);
      hive_.roots[r].values = std::move(fresh.roots[r].values);
      hive_.roots[r].lastWrite = loadTime;
      for (auto &entry : kept[r]) Graft(hive_.roots[r], entry.first, std::move(entry.second));
    }
    known_ = id;
    loaded_ = result == ERROR_SUCCESS;
    return result;
  }

  bool ReadAll(std::string &text, int &readError) {
    int fd = open(hivePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      readError = errno;
      return false;
    }
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        readError = errno;
        close(fd);
        return false;
      }
      if (n == 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
  }

  void SetAside(const std::string &error) {
    for (int n = 1; n < 100000; ++n) {
      std::string target = hivePath_ + ".damaged-" + std::to_string(n);
      if (access(target.c_str(), F_OK) == 0) continue;
      if (rename(hivePath_.c_str(), target.c_str()) == 0)
        std::fprintf(stderr, "bundlescope: the registry file %s is damaged (%s); it was set aside as %s\n",
                     hivePath_.c_str(), error.c_str(), target.c_str());
      return;
    }
  }

  static void TakeVolatile(Key &key, std::vector<std::string> &path,
                           std::vector<std::pair<std::vector<std::string>, std::unique_ptr<Key>>> &out) {
    for (auto it = key.children.begin(); it != key.children.end();) {
      if (it->second->isVolatile) {
        std::vector<std::string> at = path;
        out.emplace_back(std::move(at), std::move(it->second));
        it = key.children.erase(it);
        continue;
      }
      path.push_back(it->second->name);
      TakeVolatile(*it->second, path, out);
      path.pop_back();
      ++it;
    }
  }

  static void Graft(Key &root, const std::vector<std::string> &parentPath, std::unique_ptr<Key> key) {
    Key *parent = &root;
    for (const std::string &part : parentPath) {
      parent = parent->Child(part);
      if (!parent) return;  // the parent is gone from the file: its volatile keys go with it
    }
    std::string folded = bsreg::FoldName(key->name);
    if (parent->children.count(folded)) return;
    parent->children[folded] = std::move(key);
  }

  Hive hive_;
  std::string folder_ = "\x01";  // never a real folder: the first Sync names it
  std::string hivePath_;
  FileIdentity known_;
  bool loaded_ = false;
};

Registry &Reg() {
  static Registry *registry = new Registry;  // lives to the end of the process
  return *registry;
}

REGSAM MapAccess(REGSAM sam) {
  REGSAM bits = sam & kAccessBits;
  if (sam & (GENERIC_ALL | 0x02000000u /* MAXIMUM_ALLOWED */)) bits |= kAccessBits;
  if (sam & GENERIC_READ) bits |= KEY_READ & kAccessBits;
  if (sam & GENERIC_WRITE) bits |= KEY_WRITE & kAccessBits;
  if (sam & GENERIC_EXECUTE) bits |= KEY_EXECUTE & kAccessBits;
  return bits;
}

// The handle behind an HKEY (predefined or opened); false for an unknown one.
bool Lookup(HKEY hKey, Handle &out) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hKey);
  if (hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CLASSES_ROOT) {
    out = Handle();
    out.predefined = true;
    out.access = kAccessBits;
    out.root = hKey == HKEY_LOCAL_MACHINE ? bsreg::kLocalMachine : bsreg::kCurrentUser;
    if (hKey == HKEY_CLASSES_ROOT) out.path = {"Software", "Classes"};
    return true;
  }
  auto it = Reg().handles.find(v);
  if (it == Reg().handles.end()) return false;
  out = it->second;
  return true;
}

bool ValidName(const std::string &name, size_t maxLength) {
  if (name.size() > maxLength) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;  // would break the hive's lines
  return true;
}

// Splits a subkey path; a leading or doubled backslash is a bad path, a trailing one is
// allowed as on Win32.
LONG SplitPath(LPCSTR subKey, std::vector<std::string> &parts) {
  parts.clear();
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  std::string s(subKey);
  if (s[0] == '\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  while (start < s.size()) {
    size_t slash = s.find('\\', start);
    std::string part = s.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (!ValidName(part, kMaxKeyNameLength)) return ERROR_INVALID_PARAMETER;
    parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return ERROR_SUCCESS;
}

HKEY NewHandle(const Handle &h) {
  Registry &reg = Reg();
  uintptr_t v = reg.nextHandle;
  reg.nextHandle += 4;
  reg.handles[v] = h;
  return reinterpret_cast<HKEY>(v);
}

// The key of a handle for reading; an opened handle whose key is gone answers
// ERROR_KEY_DELETED, a predefined key that has no keys yet reads as empty.
LONG KeyForRead(const Handle &h, Key *&key) {
  key = Reg().Resolve(h, false);
  if (key) return ERROR_SUCCESS;
  return h.predefined ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The key behind hKey for a call that reads it (the registry's lock held): the handle must be
// open with `right`, and the registry is brought up to date from its file first. key is null
// for a predefined root that holds nothing yet.
LONG OpenForRead(HKEY hKey, REGSAM right, Key *&key) {
  Handle h;
  if (!Lookup(hKey, h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & right)) return ERROR_ACCESS_DENIED;
  Reg().Sync(false, nullptr);
  return KeyForRead(h, key);
}

LONG CopyData(const Value &v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpType) *lpType = v.type;
  DWORD size = static_cast<DWORD>(v.data.size());
  if (!lpcbData) return ERROR_SUCCESS;
  if (!lpData) {
    *lpcbData = size;
    return ERROR_SUCCESS;
  }
  DWORD room = *lpcbData;
  *lpcbData = size;
  if (room < size) return ERROR_MORE_DATA;
  if (size) std::memcpy(lpData, v.data.data(), size);
  return ERROR_SUCCESS;
}

// A new handle for the key `parts` below `base`, with the access asked for.
HKEY NewSubkeyHandle(const Handle &base, const std::vector<std::string> &parts, REGSAM samDesired) {
  Handle h;
  h.root = base.root;
  h.path = base.path;
  h.path.insert(h.path.end(), parts.begin(), parts.end());
  h.access = MapAccess(samDesired);
  h.predefined = base.predefined && parts.empty();  // another handle of a root key
  return NewHandle(h);
}

}  // namespace

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, struct _SECURITY_ATTRIBUTES *lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  (void)lpClass;
  (void)lpSecurityAttributes;
  if (!phkResult || Reserved != 0) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::vector<std::string> parts;
  if (LONG err = SplitPath(lpSubKey, parts)) return err;
  bool isVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;

  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  Handle base;
  if (!Lookup(hKey, base)) return ERROR_INVALID_HANDLE;
  std::unique_ptr<FileLock> lock;
  if (LONG err = reg.Sync(true, &lock)) return err;
  bool persistent = false;
  Key *key = reg.Resolve(base, true, &persistent);
  if (!key) return ERROR_KEY_DELETED;
  bool created = false;
  for (const std::string &part : parts) {
    Key *child = key->Child(part);
    if (!child) {
      if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      if (key->isVolatile && !isVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
      child = &key->AddChild(part, isVolatile);
      child->lastWrite = key->lastWrite = Now();
      created = true;
      persistent = persistent || !isVolatile;
    }
    key = child;
  }
  // Resolve may have made HKEY_CLASSES_ROOT's own path: that is stored as well.
  if (persistent) {
    if (LONG err = reg.Save()) return err;
  }
  *phkResult = NewSubkeyHandle(base, parts, samDesired);
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  (void)ulOptions;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::vector<std::string> parts;
  if (LONG err = SplitPath(lpSubKey, parts)) return err == ERROR_INVALID_PARAMETER ? ERROR_FILE_NOT_FOUND : err;

  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  Handle base;
  if (!Lookup(hKey, base)) return ERROR_INVALID_HANDLE;
  reg.Sync(false, nullptr);
  Key *key = nullptr;
  if (LONG err = KeyForRead(base, key)) return err;
  for (const std::string &part : parts) {
    key = key ? key->Child(part) : nullptr;
    if (!key) return ERROR_FILE_NOT_FOUND;
  }
  *phkResult = NewSubkeyHandle(base, parts, samDesired);
  return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  return reg.handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  Key *key = nullptr;
  if (LONG err = OpenForRead(hKey, KEY_QUERY_VALUE, key)) return err;
  Value *v = key ? key->FindValue(lpValueName ? lpValueName : "") : nullptr;
  if (!v) return ERROR_FILE_NOT_FOUND;
  return CopyData(*v, lpType, lpData, lpcbData);
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData,
                           DWORD cbData) {
  if (Reserved != 0) return ERROR_INVALID_PARAMETER;
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::string name = lpValueName ? lpValueName : "";
  if (!ValidName(name, kMaxValueNameLength)) return ERROR_INVALID_PARAMETER;
  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  Handle h;
  if (!Lookup(hKey, h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::unique_ptr<FileLock> lock;
  if (LONG err = reg.Sync(true, &lock)) return err;
  Key *key = reg.Resolve(h, true);
  if (!key) return ERROR_KEY_DELETED;
  Value *v = key->FindValue(name);
  if (!v) {
    key->values.emplace_back();
    v = &key->values.back();
    v->name = name;
  }
  v->type = dwType;
  v->data.assign(lpData, lpData + cbData);
  key->lastWrite = Now();
  return key->isVolatile ? ERROR_SUCCESS : reg.Save();
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  std::string name = lpValueName ? lpValueName : "";
  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  Handle h;
  if (!Lookup(hKey, h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::unique_ptr<FileLock> lock;
  if (LONG err = reg.Sync(true, &lock)) return err;
  Key *key = nullptr;
  if (LONG err = KeyForRead(h, key)) return err;
  if (!key) return ERROR_FILE_NOT_FOUND;
  std::string folded = bsreg::FoldName(name);
  for (auto it = key->values.begin(); it != key->values.end(); ++it) {
    if (bsreg::FoldName(it->name) != folded) continue;
    key->values.erase(it);
    key->lastWrite = Now();
    return key->isVolatile ? ERROR_SUCCESS : reg.Save();
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> parts;
  if (LONG err = SplitPath(lpSubKey, parts)) return err == ERROR_INVALID_PARAMETER ? ERROR_FILE_NOT_FOUND : err;
  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  Handle h;
  if (!Lookup(hKey, h)) return ERROR_INVALID_HANDLE;
  std::unique_ptr<FileLock> lock;
  if (LONG err = reg.Sync(true, &lock)) return err;
  std::vector<std::string> full = h.path;
  full.insert(full.end(), parts.begin(), parts.end());
  if (full.empty() || (h.predefined && parts.empty())) return ERROR_ACCESS_DENIED;  // a root is not deleted
  Handle parentHandle = h;
  parentHandle.predefined = false;
  parentHandle.path.assign(full.begin(), full.end() - 1);
  Key *parent = reg.Resolve(parentHandle, false);
  if (!parent) return h.predefined || !parts.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  auto it = parent->children.find(bsreg::FoldName(full.back()));
  if (it == parent->children.end()) return parts.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
  if (!it->second->children.empty()) return ERROR_ACCESS_DENIED;
  bool wasVolatile = it->second->isVolatile;
  parent->children.erase(it);
  parent->lastWrite = Now();
  return wasVolatile ? ERROR_SUCCESS : reg.Save();
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  Key *key = nullptr;
  if (LONG err = OpenForRead(hKey, KEY_ENUMERATE_SUB_KEYS, key)) return err;
  if (!key || dwIndex >= key->children.size()) return ERROR_NO_MORE_ITEMS;
  auto it = key->children.begin();
  std::advance(it, dwIndex);
  const Key &child = *it->second;
  if (child.name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
  std::memcpy(lpName, child.name.c_str(), child.name.size() + 1);
  *lpcchName = static_cast<DWORD>(child.name.size());
  if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = child.lastWrite;
  return ERROR_SUCCESS;
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved) return ERROR_INVALID_PARAMETER;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  Key *key = nullptr;
  if (LONG err = OpenForRead(hKey, KEY_QUERY_VALUE, key)) return err;
  if (!key || dwIndex >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value &v = key->values[dwIndex];
  if (v.name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
  std::memcpy(lpValueName, v.name.c_str(), v.name.size() + 1);
  *lpcchValueName = static_cast<DWORD>(v.name.size());
  return CopyData(v, lpType, lpData, lpcbData);
}

LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                             LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                             LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  Registry &reg = Reg();
  std::lock_guard<std::mutex> guard(reg.mutex);
  Key *key = nullptr;
  if (LONG err = OpenForRead(hKey, KEY_QUERY_VALUE, key)) return err;
  Key empty;
  if (!key) key = &empty;
  DWORD maxKey = 0, maxName = 0, maxData = 0;
  for (const auto &entry : key->children) maxKey = std::max<DWORD>(maxKey, static_cast<DWORD>(entry.second->name.size()));
  for (const Value &v : key->values) {
    maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
    maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
  }
  if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(key->children.size());
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxKey;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = static_cast<DWORD>(key->values.size());
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = key->lastWrite;
  return ERROR_SUCCESS;
}
