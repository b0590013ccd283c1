// The drop target of a file-system folder, which plays the shell's copy engine: a drop (or
// a paste) of "FileGroupDescriptor" with "FileContents" writes each described file and
// makes each described folder below the target folder; a drop of CF_HDROP copies (or, with
// Shift, moves) the named files with SHFileOperationA. A drop with the right button asks
// first: "Copy Here", "Move Here" or "Cancel".
//
// Safety of the written tree: a described name must stay inside the target folder (no
// "..", no root, no drive, no invalid character or device name), and no folder on its way
// may be a link. Each file is written to a temporary name in its own folder and renamed
// over its final name only once its stream has ended with the described size, so neither
// a failure nor an abort leaves a partial file.
//
// The folders of a copy are opened once, below the target folder's own descriptor and
// without following any link (a link made meanwhile is refused, never followed); each file
// is then made, written, timed and renamed through its folder's descriptor, which keeps a
// copy of thousands of small files to a handful of calls per file.
#include "platform/shell/shellint.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define BS_HAVE_OPENAT2 1
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <commctrl.h>

#include "bsplatform/desk.h"
#include "bsplatform/kernel.h"
#include "bsplatform/shell.h"
#include "platform/shell/dlgtemplate.h"

namespace bsshell {
namespace {

// More items than this get a progress window.
const size_t kFewItems = 3;
// Bytes copied between two turns of the progress window within one file.
const ULONGLONG kTurnBytes = 1 << 20;
// The largest block read from a stream at once.
const size_t kBlockBytes = 1 << 20;
const WORD kIdText = 100;
const WORD kIdBar = 101;

CLIPFORMAT GroupFormat() { return (CLIPFORMAT)RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORA); }
CLIPFORMAT ContentsFormat() { return (CLIPFORMAT)RegisterClipboardFormatA(CFSTR_FILECONTENTS); }

std::string Join(const std::string &folder, const std::string &name) {
  return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

bool ValidUtf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if (((unsigned char)s[i + k] >> 6) != 2) return false;
    i += n;
  }
  return true;
}

bool ReservedDeviceName(const std::string &part) {
  std::string stem = part.substr(0, part.find('.'));
  for (char &c : stem) c = (char)toupper((unsigned char)c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

// The parts of a described name relative to the target folder, or false when the name is
// not a valid relative name that stays inside it.
bool SplitRelativeName(const std::string &name, std::vector<std::string> &parts) {
  parts.clear();
  if (name.empty() || name.size() >= MAX_PATH || !ValidUtf8(name)) return false;
  if (name[0] == '\\' || name[0] == '/') return false;  // a root
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    char c = i < name.size() ? name[i] : '\\';
    if (c == '\\' || c == '/') {
      if (part.empty() || part == "." || part == "..") return false;
      if (part.back() == ' ' || part.back() == '.') return false;  // Win32 would change the name
      if (part.size() > 255 || ReservedDeviceName(part)) return false;
      parts.push_back(part);
      part.clear();
      continue;
    }
    if ((unsigned char)c < 0x20 || std::strchr("<>:\"|?*", c)) return false;  // ':' also rules out drives
    part += c;
  }
  return !parts.empty();
}

namespace {

// The progress window of a copy of many items; Cancel (or closing it) aborts.
class CopyProgress {
 public:
  CopyProgress(HWND owner, size_t total) : owner_(owner), total_(total ? total : 1) {
    if (total <= kFewItems) return;
    DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME, 260, 70, "Copying...");
    t.Add(SS_LEFT, 7, 7, 246, 10, kIdText, 0x0082, "");
    t.Add(0, 7, 24, 246, 10, kIdBar, PROGRESS_CLASSA, "");
    t.Add(BS_PUSHBUTTON | WS_TABSTOP, 203, 48, 50, 14, IDCANCEL, 0x0080, "Cancel");
    hwnd_ = CreateDialogIndirectParamA(nullptr, t.get(), owner_, Proc, reinterpret_cast<LPARAM>(this));
    if (hwnd_) SendDlgItemMessageA(hwnd_, kIdBar, PBM_SETRANGE32, 0, 100);
  }
  ~CopyProgress() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  CopyProgress(const CopyProgress &) = delete;
  CopyProgress &operator=(const CopyProgress &) = delete;

  // Before item `index`; false once the person aborted.
  bool Item(size_t index, const std::string &name) {
    if (hwnd_) {
      SetDlgItemTextA(hwnd_, kIdText, name.c_str());
      SendDlgItemMessageA(hwnd_, kIdBar, PBM_SETPOS, (WPARAM)(index * 100 / total_), 0);
    }
    return Turn();
  }
  // A turn of the window while a file is copied; false once the person aborted.
  bool Turn() {
    MSG msg;
    while (hwnd_ && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (IsDialogMessageA(hwnd_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return !aborted_;
  }
  HWND Window() const { return hwnd_ ? hwnd_ : owner_; }

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
      SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
      return TRUE;
    }
    if ((msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) || msg == WM_CLOSE) {
      auto *self = reinterpret_cast<CopyProgress *>(GetWindowLongPtrA(hwnd, DWLP_USER));
      if (self) self->aborted_ = true;
      return TRUE;
    }
    return FALSE;
  }
  HWND owner_;
  size_t total_;
  HWND hwnd_ = nullptr;
  bool aborted_ = false;
};

// An owned POSIX descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd &operator=(Fd &&o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { Reset(); }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// What a name in a folder is, a link not followed (but a link to a folder counts as one
// in the way of a file, as its attributes say).
struct NameFacts {
  bool exists = false;
  bool isFolder = false;
  bool isLink = false;
};
NameFacts LookAt(int folder, const char *name) {
  NameFacts f;
  struct stat st;
  if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return f;
  f.exists = true;
  f.isLink = S_ISLNK(st.st_mode);
  if (f.isLink && fstatat(folder, name, &st, 0) != 0) return f;
  f.isFolder = S_ISDIR(st.st_mode);
  return f;
}

// The folders of one copy below its target folder: each opened without following a link,
// the few opened last kept for the files that follow them there (the members of a folder
// tree often come folder by folder in turn).
class CopyFolders {
 public:
  // Opens the target folder itself (its own path is followed as given).
  bool Open(const std::string &win32Folder, DWORD &error) {
    std::string posix;
    if (!bsplatform::Win32ToPosixPath(win32Folder, posix)) {
      error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    root_ = Fd(open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_.ok()) error = bsplatform::Win32ErrorFromErrno(errno, posix.c_str());
    return root_.ok();
  }

  // The folder of parts[0..count) below the target, made where missing (each one made is
  // told to the shell under its Win32 path, which `path` receives). -1 with the error when
  // one cannot be made or is not a real folder (a link, a file).
  int Folder(const std::string &win32Root, const std::vector<std::string> &parts, size_t count, std::string &path,
             DWORD &error) {
    path = win32Root;
    for (size_t i = 0; i < count; ++i) path = Join(path, parts[i]);
    if (count == 0) return root_.get();
    for (size_t i = 0; i < open_.size(); ++i) {
      const Opened &o = open_[i];
      if (o.parts.size() != count || !std::equal(o.parts.begin(), o.parts.end(), parts.begin())) continue;
      if (i) std::rotate(open_.begin(), open_.begin() + (std::ptrdiff_t)i, open_.begin() + (std::ptrdiff_t)i + 1);
      return open_.front().fd.get();
    }
    Fd folder = Beneath(parts, count);
    if (!folder.ok()) folder = Walk(win32Root, parts, count, error);
    if (!folder.ok()) return -1;
    if (open_.size() == kKeptFolders) open_.pop_back();
    open_.insert(open_.begin(), Opened{std::vector<std::string>(parts.begin(), parts.begin() + (std::ptrdiff_t)count),
                                       std::move(folder)});
    return open_.front().fd.get();
  }

 private:
  // Every level in one call where the kernel offers it, refusing any link on the way and any
  // step out of the target; anything but success is left to the walk.
  Fd Beneath(const std::vector<std::string> &parts, size_t count) {
#if defined(BS_HAVE_OPENAT2) && defined(SYS_openat2)
    if (noBeneath_) return Fd();
    std::string rel;
    for (size_t i = 0; i < count; ++i) rel += (i ? "/" : "") + parts[i];
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, root_.get(), rel.c_str(), &how, sizeof how);
    if (fd >= 0) return Fd((int)fd);
    if (errno == ENOSYS || errno == EPERM) noBeneath_ = true;
#else
    (void)parts;
    (void)count;
#endif
    return Fd();
  }

  // Level by level: each opened relative to its parent without following a link, made
  // when it is missing.
  Fd Walk(const std::string &win32Root, const std::vector<std::string> &parts, size_t count, DWORD &error) {
    Fd cur;
    std::string path = win32Root;
    for (size_t i = 0; i < count; ++i) {
      const int parent = i ? cur.get() : root_.get();
      const char *name = parts[i].c_str();
      path = Join(path, parts[i]);
      Fd next(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.ok() && errno == ENOENT) {
        if (mkdirat(parent, name, 0777) == 0) {
          SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, path.c_str(), nullptr);
        } else if (errno != EEXIST) {
          error = bsplatform::Win32ErrorFromErrno(errno);
          return Fd();
        }
        next = Fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      }
      if (!next.ok()) {
        const int err = errno;
        // A link on the way could lead the rest of the name anywhere.
        NameFacts f = LookAt(parent, name);
        if (f.exists && (f.isLink || !f.isFolder))
          error = f.isFolder ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS;
        else
          error = bsplatform::Win32ErrorFromErrno(err);
        return Fd();
      }
      cur = std::move(next);
    }
    return cur;
  }

  static constexpr size_t kKeptFolders = 32;
  struct Opened {
    std::vector<std::string> parts;
    Fd fd;
  };
  Fd root_;
  std::vector<Opened> open_;  // most recently used first
  bool noBeneath_ = false;
};

// One copy of a file group into a folder.
class GroupCopy {
 public:
  GroupCopy(HWND owner, std::string folder, IDataObject *data) : owner_(owner), folder_(std::move(folder)), data_(data) {}
  // S_OK when everything was written; S_FALSE when the person skipped some of it, or some
  // names were refused; ERROR_CANCELLED when the person cancelled or every name was
  // refused; a failure after telling the person.
  HRESULT Run();

 private:
  struct Entry {
    FILEDESCRIPTORA record;
    std::vector<std::string> parts;
    bool refused = false;
  };
  HRESULT ReadDescriptor(std::vector<Entry> &entries);
  // Writes one file into its folder (descriptor `folder`), under the Win32 path `target`.
  HRESULT CopyFile(LONG index, const Entry &e, int folder, const std::string &target);
  HRESULT WriteStream(LONG index, const Entry &e, int file, CopyProgress &progress);
  int Ask(const std::string &name);
  HRESULT Fail(const std::string &name, DWORD error);

  HWND owner_;
  std::string folder_;
  IDataObject *data_;
  CopyFolders folders_;
  std::unique_ptr<BYTE[]> block_;
  CopyProgress *progress_ = nullptr;
  bool yesToAll_ = false;
  bool skipped_ = false;
  bool aborted_ = false;
};

HRESULT GroupCopy::ReadDescriptor(std::vector<Entry> &entries) {
  FORMATETC f = {GroupFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  HRESULT hr = data_->GetData(&f, &m);
  if (FAILED(hr)) return hr;
  if (m.tymed != TYMED_HGLOBAL || !m.hGlobal) {
    ReleaseStgMedium(&m);
    return DV_E_TYMED;
  }
  SIZE_T size = GlobalSize(m.hGlobal);
  auto *group = static_cast<const FILEGROUPDESCRIPTORA *>(GlobalLock(m.hGlobal));
  hr = S_OK;
  if (!group || size < sizeof(UINT) || (size - sizeof(UINT)) / sizeof(FILEDESCRIPTORA) < group->cItems) {
    hr = E_INVALIDARG;  // the block cannot hold the records it announces
  } else {
    try {
      for (UINT i = 0; i < group->cItems; ++i) {
        Entry e;
        std::memcpy(&e.record, &group->fgd[i], sizeof e.record);
        size_t len = strnlen(e.record.cFileName, sizeof e.record.cFileName);
        e.refused = len == sizeof e.record.cFileName || !SplitRelativeName(std::string(e.record.cFileName, len), e.parts);
        entries.push_back(std::move(e));
      }
    } catch (const std::bad_alloc &) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (group) GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  return hr;
}

int GroupCopy::Ask(const std::string &name) {
  bsplatform::DeskMessageBox box;
  box.owner = progress_ ? progress_->Window() : owner_;
  box.title = "Confirm File Replace";
  box.text = "This folder already contains a file named '" + name + "'.\n\nWould you like to replace the existing file?";
  box.style = MB_ICONWARNING;
  box.icon = "exclamation";
  box.buttons = {{IDYES, "&Yes"}, {bsplatform::kIdYesToAll, "Yes to &All"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
  box.defaultButton = IDYES;
  box.cancelButton = IDCANCEL;
  int answer = bsplatform::AskDesk(box);
  return answer ? answer : IDCANCEL;
}

HRESULT GroupCopy::Fail(const std::string &name, DWORD error) {
  std::string reason;
  switch (error) {
    case ERROR_ALREADY_EXISTS: reason = "A file or folder of that name is in the way."; break;
    case ERROR_HANDLE_EOF: reason = "The data ended before the file's size was reached."; break;
    case ERROR_INVALID_DATA: reason = "The data is longer than the file's size."; break;
    case ERROR_INVALID_NAME: reason = "The name is not valid here."; break;
    default: reason = SystemErrorText(error);
  }
  MessageBoxA(progress_ ? progress_->Window() : owner_, ("Cannot copy " + name + ": " + reason).c_str(),
              "Error Copying File or Folder", MB_OK | MB_ICONERROR);
  return HRESULT_FROM_WIN32(error);
}

HRESULT GroupCopy::WriteStream(LONG index, const Entry &e, int file, CopyProgress &progress) {
  FORMATETC f = {ContentsFormat(), nullptr, DVASPECT_CONTENT, index, TYMED_ISTREAM | TYMED_HGLOBAL};
  STGMEDIUM m{};
  HRESULT hr = data_->GetData(&f, &m);
  if (FAILED(hr)) return hr;
  bool sized = e.record.dwFlags & FD_FILESIZE;
  ULONGLONG expected = ((ULONGLONG)e.record.nFileSizeHigh << 32) | e.record.nFileSizeLow;
  ULONGLONG written = 0, sinceTurn = 0;
  auto put = [&](const void *bytes, DWORD n) -> HRESULT {
    for (DWORD done = 0; done < n;) {
      ssize_t k = write(file, static_cast<const BYTE *>(bytes) + done, n - done);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return HRESULT_FROM_WIN32(k < 0 ? bsplatform::Win32ErrorFromErrno(errno) : ERROR_DISK_FULL);
      done += (DWORD)k;
    }
    written += n;
    sinceTurn += n;
    if (sinceTurn >= kTurnBytes) {
      sinceTurn = 0;
      if (!progress.Turn()) return E_ABORT;
    }
    return S_OK;
  };
  if (m.tymed == TYMED_ISTREAM && m.pstm) {
    // One read for a small file (a byte more than described is asked for, so that a stream
    // longer than its description shows), blocks of a mebibyte for a large one.
    if (!block_) block_.reset(new BYTE[kBlockBytes]);
    for (;;) {
      ULONGLONG want = sized ? expected - written + 1 : kBlockBytes;
      ULONG ask = (ULONG)(want < kBlockBytes ? want : kBlockBytes);
      ULONG got = 0;
      hr = m.pstm->Read(block_.get(), ask, &got);
      if (FAILED(hr) || got == 0) break;
      if (sized && written + got > expected) {
        hr = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        break;
      }
      HRESULT put_hr = put(block_.get(), got);
      if (FAILED(put_hr)) {
        hr = put_hr;
        break;
      }
      // A short read that completed the described size is the stream's end.
      if (hr == S_FALSE && sized && written == expected) break;
    }
    if (SUCCEEDED(hr)) hr = S_OK;
  } else if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    // A block may be larger than its data: the described size says how much is the file's.
    SIZE_T size = GlobalSize(m.hGlobal);
    if (sized && expected > size) {
      hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    } else {
      SIZE_T use = sized ? (SIZE_T)expected : size;
      const BYTE *bytes = static_cast<const BYTE *>(GlobalLock(m.hGlobal));
      hr = use && !bytes ? E_OUTOFMEMORY : S_OK;
      for (SIZE_T at = 0; SUCCEEDED(hr) && at < use;) {
        DWORD n = (DWORD)(use - at < (1u << 20) ? use - at : (1u << 20));
        hr = put(bytes + at, n);
        at += n;
      }
      if (bytes) GlobalUnlock(m.hGlobal);
    }
  } else {
    hr = DV_E_TYMED;
  }
  ReleaseStgMedium(&m);
  if (SUCCEEDED(hr) && sized && written != expected) hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  return hr;
}

namespace {

// A described time as the kernel takes it; the time is left as it is when none is given
// (or it is zero or all ones, as for SetFileTime).
struct timespec TimeOf(const FILETIME *ft) {
  struct timespec ts;
  ts.tv_sec = 0;
  ts.tv_nsec = UTIME_OMIT;
  if (!ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
      (ft->dwLowDateTime == 0xFFFFFFFF && ft->dwHighDateTime == 0xFFFFFFFF))
    return ts;
  const long long ticks = (long long)(((ULONGLONG)ft->dwHighDateTime << 32) | ft->dwLowDateTime) - 116444736000000000LL;
  ts.tv_sec = (time_t)(ticks / 10000000LL);
  ts.tv_nsec = (long)(ticks % 10000000LL) * 100;
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000L;
    ts.tv_sec -= 1;
  }
  return ts;
}

// Renames `from` to `to` in one folder without replacing anything; false with EEXIST when
// `to` exists. Where the file system cannot tell in the rename itself, it is looked at first.
bool RenameNew(int folder, const char *from, const char *to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  struct stat st;
  if (fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return renameat(folder, from, folder, to) == 0;
}

}  // namespace

HRESULT GroupCopy::CopyFile(LONG index, const Entry &e, int folder, const std::string &target) {
  const std::string &leaf = e.parts.back();
  // A temporary name beside the target, unique in its folder.
  char temp[32];
  Fd file;
  int err = 0;
  for (unsigned n = GetTickCount() & 0xFFFFFF, tries = 0; tries < 100; ++tries, n = (n * 2654435761u + 1) & 0xFFFFFF) {
    snprintf(temp, sizeof temp, "~bs%06X.tmp", n);
    file = Fd(openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.ok()) break;
    err = errno;
    if (err != EEXIST) break;
  }
  if (!file.ok()) return Fail(e.record.cFileName, err ? bsplatform::Win32ErrorFromErrno(err) : ERROR_ACCESS_DENIED);

  HRESULT hr = WriteStream(index, e, file.get(), *progress_);
  bool existed = false;
  if (SUCCEEDED(hr)) {
    const FILETIME *accessed = e.record.dwFlags & FD_ACCESSTIME ? &e.record.ftLastAccessTime : nullptr;
    const FILETIME *written = e.record.dwFlags & FD_WRITESTIME ? &e.record.ftLastWriteTime : nullptr;
    struct timespec times[2] = {TimeOf(accessed), TimeOf(written)};
    if ((accessed || written) && futimens(file.get(), times) != 0) hr = HRESULT_FROM_WIN32(bsplatform::Win32ErrorFromErrno(errno));
  }
  if (SUCCEEDED(hr)) {
    // A new file needs no flush (a crash loses only the copy); a file that replaces another
    // reaches the disk before the rename, so a crash leaves the old one or the new one whole.
    bool renamed = RenameNew(folder, temp, leaf.c_str());
    if (!renamed && errno == EEXIST) {
      existed = true;
      if (fsync(file.get()) != 0) hr = HRESULT_FROM_WIN32(bsplatform::Win32ErrorFromErrno(errno));
      else renamed = renameat(folder, temp, folder, leaf.c_str()) == 0;
    }
    if (SUCCEEDED(hr) && !renamed) hr = HRESULT_FROM_WIN32(bsplatform::Win32ErrorFromErrno(errno));
  }
  file.Reset();
  if (SUCCEEDED(hr)) {
    if ((e.record.dwFlags & FD_ATTRIBUTES) && (e.record.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
    SHChangeNotify(existed ? SHCNE_UPDATEITEM : SHCNE_CREATE, SHCNF_PATHA, target.c_str(), nullptr);
    return S_OK;
  }
  unlinkat(folder, temp, 0);  // nothing partial stays
  if (hr == E_ABORT) {
    aborted_ = true;
    return hr;
  }
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return Fail(e.record.cFileName, HRESULT_CODE(hr));
  MessageBoxA(progress_->Window(), ("Cannot copy " + std::string(e.record.cFileName) + ": the data could not be read.").c_str(),
              "Error Copying File or Folder", MB_OK | MB_ICONERROR);
  return hr;
}

HRESULT GroupCopy::Run() {
  std::vector<Entry> entries;
  HRESULT hr = ReadDescriptor(entries);
  if (FAILED(hr)) return hr;
  std::string refused;
  for (const Entry &e : entries)
    if (e.refused) refused += std::string(refused.empty() ? "" : "\n") + std::string(e.record.cFileName, strnlen(e.record.cFileName, MAX_PATH));
  if (!refused.empty()) {
    // Names that would land outside the folder, or that no file can have, are left out.
    MessageBoxA(owner_, ("These items were not copied, because their names are not valid here or lead outside the folder:\n" + refused).c_str(),
                "Error Copying File or Folder", MB_OK | MB_ICONERROR);
    skipped_ = true;
  }
  const bool refusedAll =
      !entries.empty() && std::all_of(entries.begin(), entries.end(), [](const Entry &e) { return e.refused; });
  CopyProgress progress(owner_, entries.size());
  progress_ = &progress;
  std::vector<std::pair<std::string, FILEDESCRIPTORA>> folders;
  bool rootOpen = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    if (e.refused) continue;
    if (!progress.Item(i, e.record.cFileName)) {
      aborted_ = true;
      break;
    }
    bool isFolder = (e.record.dwFlags & FD_ATTRIBUTES) && (e.record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    std::string path;
    DWORD error = 0;
    if (!rootOpen && !(rootOpen = folders_.Open(folder_, error))) return Fail(e.record.cFileName, error);
    int folder = folders_.Folder(folder_, e.parts, isFolder ? e.parts.size() : e.parts.size() - 1, path, error);
    if (folder < 0) return Fail(e.record.cFileName, error);
    if (isFolder) {
      folders.emplace_back(path, e.record);
      continue;
    }
    path = Join(path, e.parts.back());
    NameFacts there = LookAt(folder, e.parts.back().c_str());
    if (there.exists) {
      if (there.isFolder) return Fail(e.record.cFileName, ERROR_ALREADY_EXISTS);
      int answer = yesToAll_ ? IDYES : Ask(e.parts.back());
      if (answer == IDCANCEL) {
        aborted_ = true;
        break;
      }
      if (answer == IDNO) {
        skipped_ = true;
        continue;
      }
      if (answer == bsplatform::kIdYesToAll) yesToAll_ = true;
    }
    hr = CopyFile((LONG)i, e, folder, path);
    if (hr == E_ABORT) break;
    if (FAILED(hr)) return hr;
  }
  // Folder times last: writing into a folder changes its own.
  for (auto &[path, record] : folders) {
    if (!(record.dwFlags & FD_WRITESTIME)) continue;
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    SetFileTime(h, record.dwFlags & FD_CREATETIME ? &record.ftCreationTime : nullptr,
                record.dwFlags & FD_ACCESSTIME ? &record.ftLastAccessTime : nullptr, &record.ftLastWriteTime);
    CloseHandle(h);
  }
  if (aborted_) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  // Every item refused (names no file here can have, or that lead outside): the drop did
  // nothing, and its effect says so. Files the person chose not to replace stay a skip.
  if (refusedAll) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  return skipped_ ? S_FALSE : S_OK;
}

// Copies or moves the files of a dropped-file list into the folder.
HRESULT CopyDroppedFiles(HWND owner, const std::string &folder, IDataObject *data, bool move) {
  FORMATETC f = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  HRESULT hr = data->GetData(&f, &m);
  if (FAILED(hr)) return hr;
  if (m.tymed != TYMED_HGLOBAL || !m.hGlobal) {
    ReleaseStgMedium(&m);
    return DV_E_TYMED;
  }
  HDROP drop = reinterpret_cast<HDROP>(m.hGlobal);
  std::string from;
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  bool allHere = count > 0;
  for (UINT i = 0; i < count; ++i) {
    UINT len = DragQueryFileA(drop, i, nullptr, 0);
    std::string name(len + 1, '\0');
    DragQueryFileA(drop, i, name.data(), len + 1);
    name.resize(len);
    if (name.empty()) continue;
    from += name + '\0';
    size_t slash = name.find_last_of("\\/");
    std::string parent = slash == std::string::npos ? std::string() : name.substr(0, slash == 2 ? 3 : slash);
    allHere = allHere && bsplatform::EqualNoCase(parent, folder);
  }
  ReleaseStgMedium(&m);
  if (from.empty()) return S_FALSE;
  from += '\0';
  std::string to = folder + '\0' + '\0';
  SHFILEOPSTRUCTA op{};
  op.hwnd = owner;
  op.wFunc = move ? FO_MOVE : FO_COPY;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  // Copied into the folder they are in: "Copy of ..." beside them, as a shell does.
  op.fFlags = allHere && !move ? FOF_RENAMEONCOLLISION : 0;
  int rc = SHFileOperationA(&op);
  if (rc == ERROR_CANCELLED) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  if (rc) return HRESULT_FROM_WIN32(rc);
  return op.fAnyOperationsAborted ? S_FALSE : S_OK;
}

enum class Offer { None, Group, Files };

Offer OfferOf(IDataObject *data) {
  if (!data) return Offer::None;
  FORMATETC f = {GroupFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  if (data->QueryGetData(&f) == S_OK) return Offer::Group;
  // Some sources answer only through their format list: walk it too.
  bool files = false, group = false;
  ComPtr<IEnumFORMATETC> formats;
  if (SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, formats.out())) && formats) {
    FORMATETC rec;
    ULONG got = 0;
    while (formats->Next(1, &rec, &got) == S_OK && got == 1) {
      if (rec.ptd) CoTaskMemFree(rec.ptd);
      if (rec.cfFormat == GroupFormat() && (rec.tymed & TYMED_HGLOBAL)) group = true;
      if (rec.cfFormat == CF_HDROP && (rec.tymed & TYMED_HGLOBAL)) files = true;
    }
  }
  if (group) return Offer::Group;
  f.cfFormat = CF_HDROP;
  if (files || data->QueryGetData(&f) == S_OK) return Offer::Files;
  return Offer::None;
}

// The effect a drop would have: streams are always copied; files are copied unless Shift
// asks for a move or the source allows nothing else.
DWORD EffectOf(Offer offer, DWORD keys, DWORD allowed) {
  if (offer == Offer::None) return DROPEFFECT_NONE;
  if (offer == Offer::Group) return allowed & DROPEFFECT_COPY;
  if ((keys & MK_SHIFT) && !(keys & MK_CONTROL) && (allowed & DROPEFFECT_MOVE)) return DROPEFFECT_MOVE;
  if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
  return allowed & DROPEFFECT_MOVE;
}

// The right button: the person chooses from "Copy Here", "Move Here" (files only) and
// "Cancel", the default being what the left button would do. The effect chosen, or none.
DWORD ChooseEffect(HWND owner, POINTL pt, Offer offer, DWORD allowed, DWORD proposed) {
  const UINT kCopy = 1, kMove = 2, kCancel = 3;
  HMENU menu = CreatePopupMenu();
  if (!menu) return DROPEFFECT_NONE;
  if (allowed & DROPEFFECT_COPY) AppendMenuA(menu, MF_STRING, kCopy, "&Copy Here");
  if (offer == Offer::Files && (allowed & DROPEFFECT_MOVE)) AppendMenuA(menu, MF_STRING, kMove, "&Move Here");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, kCancel, "Cancel");
  SetMenuDefaultItem(menu, proposed == DROPEFFECT_MOVE ? kMove : kCopy, FALSE);
  // A menu needs a window to belong to: the owner, else a hidden one for the moment.
  HWND stub = owner && IsWindow(owner) ? nullptr : CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  HWND window = stub ? stub : owner;
  UINT pick = (UINT)TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, window, nullptr);
  DestroyMenu(menu);
  if (stub) DestroyWindow(stub);
  return pick == kCopy ? DROPEFFECT_COPY : pick == kMove ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
}

HRESULT Transfer(HWND owner, const std::string &folder, IDataObject *data, Offer offer, DWORD effect) {
  try {
    if (offer == Offer::Group) return GroupCopy(owner, folder, data).Run();
    if (offer == Offer::Files) return CopyDroppedFiles(owner, folder, data, effect == DROPEFFECT_MOVE);
    return DV_E_FORMATETC;
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

class FsDropTarget final : public ComObject<IDropTarget> {
 public:
  FsDropTarget(HWND owner, std::string path) : owner_(owner), path_(std::move(path)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      *ppv = static_cast<IDropTarget *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP DragEnter(IDataObject *data, DWORD keys, POINTL, DWORD *effect) override {
    if (data) data->AddRef();
    data_.Reset(data);
    offer_ = OfferOf(data);
    keys_ = keys;
    if (effect) *effect = EffectOf(offer_, keys, *effect);
    return S_OK;
  }
  STDMETHODIMP DragOver(DWORD keys, POINTL, DWORD *effect) override {
    keys_ = keys;
    if (effect) *effect = EffectOf(offer_, keys, *effect);
    return S_OK;
  }
  STDMETHODIMP DragLeave() override {
    data_.Reset();
    offer_ = Offer::None;
    return S_OK;
  }
  STDMETHODIMP Drop(IDataObject *data, DWORD keys, POINTL pt, DWORD *effect) override {
    if (!data || !effect) return E_INVALIDARG;
    data->AddRef();
    data_.Reset(data);
    offer_ = OfferOf(data);
    // The modifiers of the release, the buttons of the last move.
    DWORD allowed = *effect;
    DWORD chosen = EffectOf(offer_, keys | (keys_ & (MK_LBUTTON | MK_RBUTTON)), allowed);
    if (chosen != DROPEFFECT_NONE && (keys_ & MK_RBUTTON) && !(keys_ & MK_LBUTTON))
      chosen = ChooseEffect(owner_, pt, offer_, allowed, chosen);
    *effect = DROPEFFECT_NONE;
    HRESULT hr = S_OK;
    if (chosen != DROPEFFECT_NONE) {
      hr = Transfer(owner_, path_, data, offer_, chosen);
      if (hr == S_OK || hr == S_FALSE) *effect = chosen;
      if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) hr = S_OK;  // the person's own choice
    }
    DragLeave();
    return hr;
  }

 private:
  HWND owner_;
  std::string path_;
  ComPtr<IDataObject> data_;
  Offer offer_ = Offer::None;
  DWORD keys_ = 0;
};

}  // namespace

HRESULT CreateFsDropTarget(HWND owner, const std::string &path, LPCITEMIDLIST, REFIID riid, void **ppv) {
  *ppv = nullptr;
  try {
    ComPtr<IDropTarget> target(new FsDropTarget(owner, path));
    return target->QueryInterface(riid, ppv);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace bsshell

namespace bsplatform {

HRESULT PasteIntoFolder(HWND owner, const std::string &win32Folder, IDataObject *data) {
  bsshell::ComPtr<IDataObject> clip;
  if (!data) {
    HRESULT hr = OleGetClipboard(clip.out());
    if (FAILED(hr)) return hr;
    data = clip.get();
  }
  DWORD attrs = GetFileAttributesA(win32Folder.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  bsshell::Offer offer = bsshell::OfferOf(data);
  if (offer == bsshell::Offer::None) return DV_E_FORMATETC;
  return bsshell::Transfer(owner, win32Folder, data, offer, DROPEFFECT_COPY);
}

}  // namespace bsplatform
