// The file-system calls of extraction (see destfs.h), over Win32.
//
// Every folder level is opened as a directory handle with FILE_FLAG_OPEN_REPARSE_POINT and
// refused when it is a reparse point (a symbolic link or a junction), which is what POSIX
// gets from O_NOFOLLOW. Names below a level are formed from the path of the open handle
// (GetFinalPathNameByHandleW), so a level renamed or replaced while it is open is still the
// folder that was checked.
#include "engine/destfs.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/dzcodes.h"
#include "engine/winpath.h"

namespace dz {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                                SYNCHRONIZE;
constexpr DWORD kMaxIo = 1u << 30;

void SetErrnoFromLastError() { errno = ErrnoFromWin32(GetLastError()); }

FILETIME FileTimeFromUnix(int64_t t) {
  const uint64_t v = uint64_t(t + 11644473600ll) * 10000000ull;
  FILETIME ft;
  ft.dwLowDateTime = DWORD(v);
  ft.dwHighDateTime = DWORD(v >> 32);
  return ft;
}

int64_t UnixFromFileTime(const FILETIME &ft) {
  const uint64_t v = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return int64_t(v / 10000000ull) - 11644473600ll;
}

// The path of an open file or folder ("\\?\C:\..."), empty with errno set when it cannot be had.
std::wstring PathOf(FsHandle h) {
  DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0) {
    SetErrnoFromLastError();
    return std::wstring();
  }
  std::wstring path(n, L'\0');
  n = GetFinalPathNameByHandleW(h, &path[0], n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= path.size()) {
    SetErrnoFromLastError();
    return std::wstring();
  }
  path.resize(n);
  return path;
}

std::wstring Child(FsHandle parent, const std::string &name) {
  std::wstring path = PathOf(parent);
  if (path.empty()) return path;
  if (path.back() != L'\\') path += L'\\';
  return path + Utf8ToWide(name);
}

// Opens a folder without following a reparse point at its last component. *isLink tells a
// refused link from another failure.
CFd OpenFolderNoFollow(const std::wstring &path, bool *isLink) {
  *isLink = false;
  HANDLE h = CreateFileW(path.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return CFd();
  }
  CFd folder(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    SetErrnoFromLastError();
    return CFd();
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *isLink = true;
    errno = ELOOP;
    return CFd();
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return CFd();
  }
  return folder;
}

CFd CreateExclusive(FsHandle parent, const std::string &name) {
  const std::wstring path = Child(parent, name);
  if (path.empty()) return CFd();
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return CFd();
  }
  return CFd(h);
}

}  // namespace

void CFd::Reset() {
  if (m_fd != kNoFsHandle) CloseHandle(m_fd);
  m_fd = kNoFsHandle;
}

std::string ErrnoText(int err) { return std::strerror(err); }

void NativeLevelName(std::string &) {}

std::string LevelNameProblem(const std::string &level) {
  for (unsigned char c : level)
    if (c < 0x20 || std::strchr("<>:\"|?*", c)) return "its name holds a character Windows file names cannot";
  if (!level.empty() && (level.back() == '.' || level.back() == ' ') && level != "." && level != "..")
    return "its name ends with a dot or a blank, which Windows names cannot";
  // The device names, also with an extension ("nul.txt" is the device too).
  std::string stem = level.substr(0, level.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char &c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  bool device = std::find_if(std::begin(kDevices), std::end(kDevices), [&](const char *d) { return stem == d; }) !=
                std::end(kDevices);
  // COM1 to COM9 and LPT1 to LPT9, the digit also as a superscript one, two or three.
  if (stem.size() >= 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
    const std::string digit = stem.substr(3);
    device = device || (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
             digit == "\xC2\xB2" || digit == "\xC2\xB3";
  }
  return device ? "its name is a device's on Windows" : std::string();
}

// The length of a path's root, which no level of it can be made above: "C:\", a share's
// "\\server\share\", and the same behind a "\\?\" or "\\.\" prefix ("\\?\C:\",
// "\\?\UNC\server\share\", "\\?\Volume{...}\").
static size_t RootLength(const std::wstring &p) {
  auto sep = [&](size_t i) { return i < p.size() && (p[i] == L'\\' || p[i] == L'/'); };
  auto pastPart = [&](size_t i) {  // past one level and the separator after it
    while (i < p.size() && !sep(i)) ++i;
    return i < p.size() ? i + 1 : i;
  };
  if (sep(0) && sep(1)) {
    if (p.size() >= 4 && (p[2] == L'?' || p[2] == L'.') && sep(3)) {
      const bool unc = p.size() >= 8 && _wcsnicmp(p.c_str() + 4, L"UNC", 3) == 0 && sep(7);
      return unc ? pastPart(pastPart(8)) : pastPart(4);
    }
    return pastPart(pastPart(2));
  }
  if (p.size() >= 2 && p[1] == L':') return sep(2) ? 3 : 2;
  return sep(0) ? 1 : 0;
}

CFd OpenDestination(const std::string &path, std::string &why) {
  const std::wstring wide = Utf8ToWide(path);
  const size_t root = RootLength(wide);
  // Every missing level of the destination below its root, as given (links in it are
  // followed).
  for (size_t i = root; i <= wide.size(); ++i) {
    if (i < wide.size() && wide[i] != L'\\' && wide[i] != L'/') continue;
    const std::wstring prefix = wide.substr(0, i);
    if (prefix.size() <= root || prefix.back() == L'\\' || prefix.back() == L'/') continue;
    if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
        GetLastError() != ERROR_ACCESS_DENIED) {
      SetErrnoFromLastError();
      why = "cannot create the destination " + WideToUtf8(prefix) + ": " + ErrnoText(errno);
      return CFd();
    }
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    why = "the destination " + path + " is not a folder";
    return CFd();
  }
  HANDLE h = CreateFileW(wide.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    why = "cannot open the destination " + path + ": " + ErrnoText(errno);
    return CFd();
  }
  return CFd(h);
}

CFd OpenLevels(FsHandle base, const std::vector<std::string> &levels, size_t count, bool create, int &code,
               std::string &why, size_t *made) {
  if (made) *made = 0;
  HANDLE dup = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), base, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    SetErrnoFromLastError();
    code = DZ_ERR_CREATE;
    why = ErrnoText(errno);
    return CFd();
  }
  CFd cur(dup);
  for (size_t i = 0; i < count; i++) {
    const std::string &lvl = levels[i];
    const std::wstring path = Child(cur.Get(), lvl);
    if (path.empty()) {
      code = DZ_ERR_CREATE;
      why = "cannot open the folder \"" + lvl + "\": " + ErrnoText(errno);
      return CFd();
    }
    if (create) {
      if (CreateDirectoryW(path.c_str(), nullptr)) {
        if (made) ++*made;
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        SetErrnoFromLastError();
        code = DZ_ERR_CREATE;
        why = "cannot create the folder \"" + lvl + "\": " + ErrnoText(errno);
        return CFd();
      }
    }
    bool isLink = false;
    CFd next = OpenFolderNoFollow(path, &isLink);
    if (!next.Ok()) {
      const int err = errno;
      if (isLink) {
        code = DZ_ERR_UNSAFE_NAME;
        why = "\"" + lvl + "\" in the destination is a link; it is not followed";
      } else if (err == ENOENT && !create) {
        code = DZ_OK;
        why.clear();
      } else {
        code = DZ_ERR_CREATE;
        why = "cannot open the folder \"" + lvl + "\": " + ErrnoText(err);
      }
      return CFd();
    }
    cur = std::move(next);
  }
  code = DZ_OK;
  return cur;
}

bool RemoveEmptyFolder(FsHandle parent, const std::string &name) {
  const std::wstring path = Child(parent, name);
  return !path.empty() && RemoveDirectoryW(path.c_str());
}

// Windows has no creation mask: new files get the default permissions of their folder.
int CreationMask() { return -1; }

ExistingEntry LookAt(FsHandle parent, const std::string &name) {
  ExistingEntry e;
  const std::wstring path = Child(parent, name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  // The attributes of a link itself: its target is not looked at.
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return e;
  e.exists = true;
  e.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  e.mtime = UnixFromFileTime(data.ftLastWriteTime);
  return e;
}

CFd CreateNewFile(FsHandle parent, const std::string &name, mode_t) { return CreateExclusive(parent, name); }

CFd CreateTempFile(FsHandle parent, const std::string &name, mode_t, std::string *tmp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; attempt++) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".dz%lx.%x.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                  counter.fetch_add(1));
    *tmp = "." + name.substr(0, 200) + suffix;
    CFd fd = CreateExclusive(parent, *tmp);
    if (fd.Ok() || errno != EEXIST) return fd;
  }
  return CFd();
}

// Windows has no unnamed files of this kind: members are created under their names.
CFd CreateUnnamedFile(FsHandle, mode_t) { return CFd(); }

bool FinishUnnamedFile(CFd &, bool, mode_t, int64_t, FsHandle, const std::string &) {
  errno = ENOSYS;
  return false;
}

bool FinishFile(CFd &file, bool fixMode, mode_t mode, int64_t mtime) {
  const FILETIME ft = FileTimeFromUnix(mtime);
  (void)SetFileTime(file.Get(), nullptr, &ft, &ft);
  std::wstring path;
  if (fixMode && !(mode & 0200)) path = PathOf(file.Get());
  if (!CloseHandle(file.Release())) {
    SetErrnoFromLastError();
    return false;
  }
  if (!path.empty()) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
  }
  return true;
}

bool RenameInFolder(FsHandle parent, const std::string &from, const std::string &to) {
  const std::wstring source = Child(parent, from), target = Child(parent, to);
  if (source.empty() || target.empty()) return false;
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetErrnoFromLastError();
    return false;
  }
  return true;
}

void RemoveFile(FsHandle parent, const std::string &name) {
  const std::wstring path = Child(parent, name);
  if (!path.empty()) DeleteFileW(path.c_str());
}

void FinishFolder(FsHandle folder, int64_t mtime, mode_t) {
  const FILETIME ft = FileTimeFromUnix(mtime);
  (void)SetFileTime(folder, nullptr, &ft, &ft);
}

bool CFdSink::Write(const uint8_t *data, size_t len) {
  while (len) {
    const DWORD want = len > kMaxIo ? kMaxIo : DWORD(len);
    DWORD put = 0;
    if (!WriteFile(m_fd, data, want, &put, nullptr) || put == 0) {
      m_err = put == 0 && GetLastError() == 0 ? ENOSPC : ErrnoFromWin32(GetLastError());
      return false;
    }
    data += put;
    len -= put;
  }
  return true;
}

}  // namespace dz
