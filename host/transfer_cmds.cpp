// Taking members out of an archive as a shell does:
//
//   bundlescope copy-out ARCHIVE ITEM... --to DIR [--via hdrop]
//     drags the items (paths inside the archive, folders included; one folder level, as a
//     selection in a folder window) out of the archive's folder and drops them on the
//     file-system folder DIR: the folder's data object from GetUIObjectOf, DoDragDrop with
//     a drop source of ours, and DIR's own drop target, which copies the file group
//     ("FileGroupDescriptor" with "FileContents" streams). With --via hdrop the drop offers
//     only the plain file-name list (CF_HDROP), so the target copies files instead.
//
//   bundlescope open-temp ARCHIVE MEMBER [-- PROGRAM [ARG...]]
//     extracts one member into the archive folder's working directory and prints its path;
//     with a program, runs it on that path and waits (the working directory goes when the
//     folder does, at the end of the command).
//
// Both take --desk KIND (console, answers, terminal, picture) and the answers (--yes, --no, --ok, --cancel,
// --set ID=TEXT, --check ID=0|1, --answer FORM, e.g. "textenv:1040=VARIABLE" for a
// decryption password that should not stand on the command line).
#include "host/host.h"

#include <ole2.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "bsplatform/combase.h"
#include "bsplatform/convert.h"
#include "bsplatform/dataobject.h"
#include "bsplatform/desk.h"
#include "bsplatform/shell.h"
#include "transfer/memberextract.h"

extern char **environ;

namespace host {
namespace {

struct TransferCommand {
  std::string command;
  std::string archive;
  std::vector<std::string> items;
  std::string to;
  bool viaHdrop = false;
  std::vector<std::string> program;  // open-temp: what runs on the extracted file
  DeskChoice desk;
};

// The drop source of the drag: it goes on while a button is held, drops when they are all
// let go, and gives up on Escape.
class DropSource : public bsplatform::ComObject<IDropSource> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropSource)) {
      *ppv = static_cast<IDropSource *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) override {
    if (fEscapePressed) return DRAGDROP_S_CANCEL;
    if (!(grfKeyState & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) return DRAGDROP_S_DROP;
    return S_OK;
  }
  STDMETHODIMP GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// The data object as a source that offers only its plain file-name list, so the target
// takes the files instead of the file group.
class FileListOnly : public bsplatform::GetOnlyDataObject {
 public:
  explicit FileListOnly(IDataObject *inner) : inner_(inner) { inner_->AddRef(); }
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
      *ppv = static_cast<IDataObject *>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP GetData(FORMATETC *format, STGMEDIUM *medium) override {
    if (!format || format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    return inner_->GetData(format, medium);
  }
  STDMETHODIMP QueryGetData(FORMATETC *format) override {
    return format && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC **out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  ~FileListOnly() override { inner_->Release(); }
  IDataObject *inner_;
};

// The file-system folder of a directory, bound as the shell binds it.
bool BindDirectory(const std::string &directory, std::string &full, Ref<IShellFolder> &folder) {
  if (!ExistingFolder(directory, full)) return false;
  Ref<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.out()))) return false;
  std::u16string wide = bsplatform::Utf8ToUtf16(full);
  IdList pidl;
  ULONG eaten = 0;
  HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPWSTR>(wide.data()), &eaten, pidl.out(),
                                         nullptr);
  if (SUCCEEDED(hr)) hr = desktop->BindToObject(pidl.get(), nullptr, IID_IShellFolder, folder.outVoid());
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: %s: the folder cannot be opened (%s)\n", directory.c_str(), HresultHex(hr).c_str());
    return false;
  }
  return true;
}

// A window standing for DIR's folder window, with DIR's drop target registered for it.
class DropWindow {
 public:
  ~DropWindow() {
    if (hwnd_) {
      RevokeDragDrop(hwnd_);
      DestroyWindow(hwnd_);
    }
  }
  bool Create(IShellFolder *folder, const std::string &title) {
    hwnd_ = CreateWindowExA(0, "Static", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    if (!hwnd_) return false;
    Ref<IDropTarget> target;
    HRESULT hr = folder->CreateViewObject(hwnd_, IID_IDropTarget, target.outVoid());
    if (SUCCEEDED(hr)) hr = RegisterDragDrop(hwnd_, target.get());
    if (FAILED(hr)) {
      fprintf(stderr, "bundlescope: %s: the folder takes no drop (%s)\n", title.c_str(), HresultHex(hr).c_str());
      return false;
    }
    return true;
  }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

int CopyOut(const TransferCommand &tc) {
  std::string level;
  std::vector<std::string> names;
  if (!SplitItems(tc.items, level, names)) return 1;
  Ref<IShellFolder> folder;
  if (!OpenArchiveFolder(tc.archive, level, folder)) return 1;
  // The archive's folder window, as the drag starts from it.
  FolderView view;
  if (!CreateFolderView(folder.get(), view)) return 1;
  std::vector<IdList> found;
  if (!FindItems(folder.get(), names, level, found)) return 1;
  std::vector<LPCITEMIDLIST> selection;
  for (const IdList &pidl : found) selection.push_back(pidl.get());

  std::string destination;
  Ref<IShellFolder> target;
  if (!BindDirectory(tc.to, destination, target)) return 1;
  DropWindow window;
  if (!window.Create(target.get(), destination)) return 1;

  Ref<IDataObject> data;
  HRESULT hr = folder->GetUIObjectOf(view.hwnd, static_cast<UINT>(selection.size()), selection.data(),
                                     IID_IDataObject, nullptr, data.outVoid());
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: the items cannot be taken out (%s)\n", HresultHex(hr).c_str());
    return 1;
  }
  if (tc.viaHdrop) {
    Ref<IDataObject> inner(data.release());
    data.Reset(new FileListOnly(inner.get()));
  }
  Ref<DropSource> source(new DropSource());
  HWND previous = bsplatform::SetDragDropTarget(window.hwnd(), MK_LBUTTON);
  DWORD effect = DROPEFFECT_NONE;
  hr = DoDragDrop(data.get(), source.get(), DROPEFFECT_COPY, &effect);
  bsplatform::SetDragDropTarget(previous, MK_LBUTTON);
  // The data object's working directory goes with its last reference.
  data.Reset();
  if (hr == DRAGDROP_S_DROP && (effect & DROPEFFECT_COPY)) return 0;
  if (hr == DRAGDROP_S_CANCEL || hr == DRAGDROP_S_DROP) {
    // The target says only that the copy did not happen as a whole: the items it finished
    // before it stopped stay where they are.
    fprintf(stderr, "bundlescope: the copy to %s did not complete\n", destination.c_str());
    return 1;
  }
  fprintf(stderr, "bundlescope: the drag failed (%s)\n", HresultHex(hr).c_str());
  return 1;
}

// Runs the program with the path appended and waits; its exit status.
int RunOn(const std::vector<std::string> &program, const std::string &posixPath) {
  std::vector<std::string> args = program;
  args.push_back(posixPath);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fflush(stdout);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    fprintf(stderr, "bundlescope: %s: cannot be started\n", program[0].c_str());
    return 127;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int OpenTemp(const TransferCommand &tc) {
  std::string level;
  std::vector<std::string> names;
  if (tc.items.size() != 1 || !SplitItems(tc.items, level, names)) return 1;
  Ref<IShellFolder> folder;
  if (!OpenArchiveFolder(tc.archive, level, folder)) return 1;
  std::vector<IdList> found;
  if (!FindItems(folder.get(), names, level, found)) return 1;
  if (IsFolderItem(folder.get(), found[0].get())) {
    fprintf(stderr, "bundlescope: %s: is a folder, not a member\n", tc.items[0].c_str());
    return 1;
  }
  Ref<IArchiveMemberExtract> extract;
  HRESULT hr = folder->QueryInterface(IID_IArchiveMemberExtract, extract.outVoid());
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: the folder cannot extract members (%s)\n", HresultHex(hr).c_str());
    return 1;
  }
  char path[MAX_PATH];
  hr = extract->ExtractToTemp(found[0].get(), path, sizeof(path));
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: %s: the member could not be extracted (%s)\n", tc.items[0].c_str(),
            HresultHex(hr).c_str());
    return 1;
  }
  std::string posix;
  if (!bsplatform::Win32ToPosixPath(path, posix)) posix = path;
  // The path exactly for a script that reads it; on a terminal, nothing in the member's name
  // may act on it.
  std::string shown = posix;
  if (isatty(STDOUT_FILENO)) bsplatform::BlankControls(shown);
  printf("%s\n", shown.c_str());
  if (tc.program.empty()) return 0;
  return RunOn(tc.program, posix);
}

}  // namespace

bool IsTransferCommand(const std::string &command) { return command == "copy-out" || command == "open-temp"; }

int RunTransferCommand(int argc, char **argv, bool (*ensureSetUp)()) {
  TransferCommand tc;
  tc.command = argv[1];
  std::vector<std::string> positional;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--" && tc.command == "open-temp") {
      for (i++; i < argc; i++) tc.program.push_back(argv[i]);
      if (tc.program.empty()) return -1;
      break;
    }
    if (arg == "--to" && i + 1 < argc && tc.command == "copy-out") {
      tc.to = argv[++i];
    } else if (arg == "--via" && i + 1 < argc && tc.command == "copy-out") {
      std::string via = argv[++i];
      if (via == "hdrop") {
        tc.viaHdrop = true;
      } else if (via != "streams") {
        return -1;
      }
    } else if (TakeDesk(argc, argv, i, tc.desk)) {
    } else if (TakeAnswer(argc, argv, i, tc.desk.answers)) {
    } else if (!arg.empty() && arg[0] == '-') {
      return -1;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2) return -1;
  if (tc.command == "copy-out" && tc.to.empty()) return -1;
  if (tc.command == "open-temp" && positional.size() != 2) return -1;
  tc.archive = positional[0];
  tc.items.assign(positional.begin() + 1, positional.end());

  std::unique_ptr<bsplatform::Desk> holder;
  if (!InstallChosenDesk(tc.desk, true, holder)) return 2;
  if (!ensureSetUp()) {
    bsplatform::InstallDesk(nullptr);
    return 1;
  }
  int rc = tc.command == "copy-out" ? CopyOut(tc) : OpenTemp(tc);
  bsplatform::InstallDesk(nullptr);
  if (rc == 0 && DeskFailed(holder.get())) rc = 1;
  return rc;
}

}  // namespace host
