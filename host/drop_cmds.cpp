// Taking files in and an archive apart from outside, as a shell does it: dragging files from
// their file-system folder onto an archive (its file, a folder window of it, or a folder item
// in one), the archive file's own context menu in its folder ("Extract To Path...",
// "Extract Here..."), and "Properties..." of a member's context menu.
//
//   bundlescope drop FILE... --on ARCHIVE[:FOLDER] [--button left|right]
//                    [--menu add|update|freshen|cancel]
//   bundlescope extract ARCHIVE [--here]
//   bundlescope properties ARCHIVE MEMBER
//
// --on ARCHIVE drops on the archive file in its folder; ARCHIVE: (or ARCHIVE:/) into the
// window of the archive's root; ARCHIVE:a/b/ into the window of the folder a/b; ARCHIVE:a/b
// on the folder item b in the window of a. Every command also takes the desk flags of the
// dialog commands: --desk console|answers, --yes, --no, --ok, --cancel, --set ID=TEXT,
// --check ID=0|1, --answer FORM.
#include "host/host.h"

#include <ole2.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "bsplatform/combase.h"
#include "bsplatform/convert.h"
#include "bsplatform/desk.h"
#include "bsplatform/shell.h"

namespace host {
namespace {

// The drop menu's commands as the module numbers them.
const UINT kDropAdd = 40007;
const UINT kDropCancel = 40008;
const UINT kDropUpdate = 40009;
const UINT kDropFreshen = 40010;

// The command ids a context menu is given, from 1 (0 means "nothing chosen").
const UINT kFirstCommand = 1;
const UINT kLastCommand = 0x7FFF;

// The titles of the extract run's result messages: the run succeeded when one was shown.
const char kExtractedTitle[] = "Operation Complete";
const char kTestedTitle[] = "BundleScope Archive Test Results";

std::string HresultText(HRESULT hr) { return "error " + HresultHex(hr); }

// "C:\a\b.zip" -> "C:\a" and "b.zip"; "C:\b.zip" -> "C:\" and "b.zip".
void SplitParent(const std::string &full, std::string &parent, std::string &name) {
  size_t sep = full.find_last_of('\\');
  parent = full.substr(0, sep == 2 ? 3 : sep);
  name = full.substr(sep + 1);
}

// The file-system folder of a directory, through the desktop as the shell binds it.
bool OpenFileSystemFolder(const std::string &directory, Ref<IShellFolder> &folder) {
  Ref<IShellFolder> desktop;
  HRESULT hr = SHGetDesktopFolder(desktop.out());
  if (SUCCEEDED(hr)) {
    std::u16string wide = bsplatform::Utf8ToUtf16(directory);
    IdList pidl;
    ULONG eaten = 0;
    hr = desktop->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPWSTR>(wide.data()), &eaten, pidl.out(),
                                   nullptr);
    if (SUCCEEDED(hr)) hr = desktop->BindToObject(pidl.get(), nullptr, IID_IShellFolder, folder.outVoid());
  }
  if (FAILED(hr)) fprintf(stderr, "bundlescope: %s: cannot open the folder (%s)\n", directory.c_str(), HresultText(hr).c_str());
  return SUCCEEDED(hr);
}

// The relative identifier list of a name in a folder.
bool ParseItem(IShellFolder *folder, const std::string &name, IdList &item) {
  std::u16string wide = bsplatform::Utf8ToUtf16(name);
  ULONG eaten = 0;
  HRESULT hr = folder->ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPWSTR>(wide.data()), &eaten, item.out(),
                                        nullptr);
  if (FAILED(hr)) {
    // A name the shell cannot parse may hold what a Windows name cannot: a wildcard, or
    // bytes that are not UTF-8 (which do not come back from their UTF-16 form).
    if (name.find_first_of("*?") != std::string::npos || bsplatform::Utf16ToUtf8(wide) != name)
      fprintf(stderr, "bundlescope: %s: the shell cannot name this file by itself (a * or ? in its name, or bytes "
              "that are not UTF-8); drop its folder instead\n", name.c_str());
    else
      fprintf(stderr, "bundlescope: %s: no such file (%s)\n", name.c_str(), HresultText(hr).c_str());
  }
  return SUCCEEDED(hr);
}

// The item of a folder level whose in-folder name is `name`: spelt alike if there is one,
// else the first whose name differs in case alone, as the shell's names compare.
bool FindLevelItem(IShellFolder *folder, const std::string &name, IdList &found) {
  Ref<IEnumIDList> items;
  if (FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items.out())) || !items) return false;
  IdList caseBlind;
  for (;;) {
    IdList pidl;
    ULONG fetched = 0;
    if (items->Next(1, pidl.out(), &fetched) != S_OK || fetched != 1) break;
    STRRET str;
    memset(&str, 0, sizeof(str));
    if (FAILED(folder->GetDisplayNameOf(pidl.get(), SHGDN_INFOLDER, &str)) || str.uType != STRRET_CSTR) continue;
    if (name == str.cStr) {
      found.Reset(pidl.release());
      return true;
    }
    if (!caseBlind.get() && bsplatform::EqualNoCase(name, str.cStr)) caseBlind.Reset(pidl.release());
  }
  if (!caseBlind.get()) return false;
  found.Reset(caseBlind.release());
  return true;
}

// "a/b/c" -> "a/b/" and "c".
void SplitInside(const std::string &path, std::string &level, std::string &name) {
  std::string trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  size_t sep = trimmed.find_last_of("/\\");
  level = sep == std::string::npos ? std::string() : trimmed.substr(0, sep + 1);
  name = sep == std::string::npos ? trimmed : trimmed.substr(sep + 1);
}

UINT FindMenuItem(HMENU menu, const std::string &text) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; i++) {
    char itemText[256];
    int cch = GetMenuStringA(menu, static_cast<UINT>(i), itemText, sizeof(itemText), MF_BYPOSITION);
    if (cch > 0 && bsplatform::StripMnemonic(std::string(itemText, static_cast<size_t>(cch))) == text)
      return GetMenuItemID(menu, i);
  }
  return 0;
}

// A window of the host's own, standing for the shell window the command happens in.
class HostWindow {
 public:
  explicit HostWindow(const std::string &title) {
    hwnd_ = CreateWindowExA(0, "Static", title.c_str(), WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  }
  ~HostWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HostWindow(const HostWindow &) = delete;
  HostWindow &operator=(const HostWindow &) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// The drag's source: the buttons are released at the end of the pointer's path, which
// drops; Escape cancels.
class HostDropSource : public bsplatform::ComObject<IDropSource> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDropSource)) return E_NOINTERFACE;
    *ppv = static_cast<IDropSource *>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) override {
    if (fEscapePressed) return DRAGDROP_S_CANCEL;
    if (!(grfKeyState & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) return DRAGDROP_S_DROP;
    return S_OK;
  }
  STDMETHODIMP GiveFeedback(DWORD dwEffect) override {
    lastEffect = dwEffect;
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }
  DWORD lastEffect = DROPEFFECT_NONE;
};

// ---- The desk of these commands ----

struct DeskOptions {
  std::string kind;  // "console" or "answers"; empty: console on a terminal
  std::vector<std::string> answers;
  bool showDialogs = false;  // answers desk: every dialog's form on standard output
};

// The answers desk of these commands: notices go to standard error (they say why something
// did not happen), and the run's result messages are remembered; with showDialogs every
// dialog's form is printed once before it is answered.
class DropCommandDesk : public bsplatform::AnswersDesk {
 public:
  explicit DropCommandDesk(bool showDialogs) : showDialogs_(showDialogs) {}
  int AnswerMessageBox(const bsplatform::DeskMessageBox &box) override {
    titles.push_back(box.title);
    if (box.buttons.size() == 1) {
      // Names from the archive stand in these texts: nothing in them acts on the terminal.
      std::string title = box.title, text = box.text;
      bsplatform::BlankControls(title);
      bsplatform::BlankControls(text);
      fprintf(stderr, "bundlescope: %s: %s\n", title.c_str(), text.c_str());
    }
    return AnswersDesk::AnswerMessageBox(box);
  }
  bool RunDialog(bsplatform::DeskWindow &window) override {
    if (showDialogs_ && std::find(shown_.begin(), shown_.end(), window.hwnd()) == shown_.end()) {
      shown_.push_back(window.hwnd());
      std::string form = window.Form();
      bsplatform::BlankControls(form, "\n");
      fputs(form.c_str(), stdout);
      fflush(stdout);
    }
    return AnswersDesk::RunDialog(window);
  }
  std::vector<std::string> titles;

 private:
  bool showDialogs_;
  std::vector<HWND> shown_;
};

// A console desk that remembers the titles of the boxes it showed.
class RecordingConsoleDesk : public bsplatform::ConsoleDesk {
 public:
  RecordingConsoleDesk() : ConsoleDesk(0, 1) {}
  int AnswerMessageBox(const bsplatform::DeskMessageBox &box) override {
    titles.push_back(box.title);
    return ConsoleDesk::AnswerMessageBox(box);
  }
  std::vector<std::string> titles;
};

class InstalledDesk {
 public:
  ~InstalledDesk() {
    if (desk_) bsplatform::InstallDesk(nullptr);
  }
  bool Install(const DeskOptions &options) {
    std::string kind = options.kind;
    if (kind.empty()) kind = isatty(0) ? "console" : "answers";
    if (kind == "console") {
      if (!options.answers.empty()) {
        fputs("bundlescope: answers are given to the answers desk only (--desk answers)\n", stderr);
        return false;
      }
      auto desk = std::make_unique<RecordingConsoleDesk>();
      console_ = desk.get();
      desk_ = std::move(desk);
    } else if (kind == "answers") {
      auto desk = std::make_unique<DropCommandDesk>(options.showDialogs);
      for (const std::string &answer : options.answers) {
        std::string error;
        if (!desk->Parse(answer, &error)) {
          fprintf(stderr, "bundlescope: %s: %s\n", answer.c_str(), error.empty() ? "not an answer" : error.c_str());
          return false;
        }
      }
      answers_ = desk.get();
      desk_ = std::move(desk);
    } else {
      fprintf(stderr, "bundlescope: unknown desk %s (console or answers)\n", kind.c_str());
      return false;
    }
    bsplatform::InstallDesk(desk_.get());
    return true;
  }
  // Whether the answers desk had to refuse or cancel something, or had answers no dialog took.
  bool Failed() const { return answers_ && AnswersFailed(*answers_); }
  bool Saw(const std::string &title) const {
    const std::vector<std::string> &titles = answers_ ? answers_->titles : console_->titles;
    return std::find(titles.begin(), titles.end(), title) != titles.end();
  }

 private:
  std::unique_ptr<bsplatform::Desk> desk_;
  DropCommandDesk *answers_ = nullptr;
  RecordingConsoleDesk *console_ = nullptr;
};

// Takes one desk flag at argv[i]; false when it is none.
bool TakeDeskFlag(int argc, char **argv, int &i, DeskOptions &desk) {
  if (strcmp(argv[i], "--desk") == 0 && i + 1 < argc) {
    desk.kind = argv[++i];
    // The picture desk's folder goes with it, so that the run says which desks it takes
    // rather than read the folder as an archive.
    if (desk.kind == "picture" && i + 1 < argc) ++i;
    return true;
  }
  return TakeAnswer(argc, argv, i, desk.answers);
}

// ---- drop ----

struct DropTargetChoice {
  std::string archive;
  bool onFile = true;        // the archive file in its folder
  std::string inside;        // the folder level or folder item inside the archive
  bool window = false;       // the window of `inside` (empty: the root) rather than an item
};

bool ParseOn(const std::string &on, DropTargetChoice &choice) {
  // The archive ends at the first ':' that is not a drive's colon, so "C:\z\a.zip:docs" and
  // "/z/a.zip:docs" both work.
  size_t colon = std::string::npos;
  for (size_t i = 0; i < on.size(); i++) {
    if (on[i] != ':' || i == 1) continue;
    colon = i;
    break;
  }
  if (colon == std::string::npos) {
    choice.archive = on;
    choice.onFile = true;
    return !on.empty();
  }
  choice.archive = on.substr(0, colon);
  choice.onFile = false;
  choice.inside = on.substr(colon + 1);
  choice.window = choice.inside.empty() || choice.inside.back() == '/' || choice.inside.back() == '\\';
  return !choice.archive.empty();
}

// The drop target of the choice, as the shell finds it: the archive file's handler from its
// folder; the folder window's target from the archive folder's CreateViewObject; a folder
// item's from GetUIObjectOf in its level's window.
bool FindDropTarget(const DropTargetChoice &choice, HWND owner, Ref<IDropTarget> &target) {
  HRESULT hr;
  if (choice.onFile) {
    std::string full = FullArgumentPath(choice.archive);
    std::string parent, name;
    SplitParent(full, parent, name);
    Ref<IShellFolder> folder;
    if (!OpenFileSystemFolder(parent, folder)) return false;
    IdList item;
    if (!ParseItem(folder.get(), name, item)) return false;
    LPCITEMIDLIST apidl[] = {item.get()};
    hr = folder->GetUIObjectOf(owner, 1, apidl, IID_IDropTarget, nullptr, target.outVoid());
    if (FAILED(hr)) {
      // A shell without drop handlers for files: the handler registered for the type,
      // bound to the file, gives its drop target.
      Ref<IPersistFile> file;
      hr = CoCreateInstance(kModuleClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile, file.outVoid());
      if (SUCCEEDED(hr)) {
        std::u16string wide = bsplatform::Utf8ToUtf16(full);
        hr = file->Load(reinterpret_cast<LPCOLESTR>(wide.c_str()), STGM_READ);
      }
      if (SUCCEEDED(hr)) hr = file->QueryInterface(IID_IDropTarget, target.outVoid());
    }
  } else {
    std::string level, name;
    if (choice.window) {
      level = choice.inside;
    } else {
      SplitInside(choice.inside, level, name);
    }
    Ref<IShellFolder> folder;
    if (!OpenArchiveFolder(choice.archive, level, folder)) return false;
    if (choice.window) {
      hr = folder->CreateViewObject(owner, IID_IDropTarget, target.outVoid());
    } else {
      IdList item;
      if (!FindLevelItem(folder.get(), name, item)) {
        fprintf(stderr, "bundlescope: %s: no item %s in the archive\n", choice.archive.c_str(), choice.inside.c_str());
        return false;
      }
      LPCITEMIDLIST apidl[] = {item.get()};
      hr = folder->GetUIObjectOf(owner, 1, apidl, IID_IDropTarget, nullptr, target.outVoid());
    }
  }
  if (FAILED(hr) || !target) {
    fprintf(stderr, "bundlescope: %s: no drop target (%s)\n", choice.archive.c_str(), HresultText(hr).c_str());
    return false;
  }
  return true;
}

// The data object of the dragged files, from their folder as the shell's selection.
bool DraggedFiles(const std::vector<std::string> &files, Ref<IDataObject> &data) {
  std::string parent;
  std::vector<std::string> names;
  for (const std::string &file : files) {
    std::string full = FullArgumentPath(file);
    if (full.empty() && !file.empty() && GetFileAttributesA(ArgumentPath(file).c_str()) != INVALID_FILE_ATTRIBUTES) {
      fprintf(stderr, "bundlescope: %s: its path is longer than the shell takes (%d characters); drop a folder "
              "nearer to it instead\n", file.c_str(), MAX_PATH - 1);
      return false;
    }
    if (full.empty() || GetFileAttributesA(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
      fprintf(stderr, "bundlescope: %s: no such file or folder\n", file.c_str());
      return false;
    }
    while (full.size() > 3 && full.back() == '\\') full.pop_back();
    std::string itemParent, name;
    SplitParent(full, itemParent, name);
    if (parent.empty()) {
      parent = itemParent;
    } else if (parent != itemParent) {  // names that differ in case are other folders here
      fprintf(stderr, "bundlescope: %s: the files of one drag lie in one folder (%s)\n", file.c_str(), parent.c_str());
      return false;
    }
    names.push_back(name);
  }
  Ref<IShellFolder> folder;
  if (!OpenFileSystemFolder(parent, folder)) return false;
  std::vector<IdList> items(names.size());
  std::vector<LPCITEMIDLIST> apidl;
  for (size_t i = 0; i < names.size(); i++) {
    if (!ParseItem(folder.get(), names[i], items[i])) return false;
    apidl.push_back(items[i].get());
  }
  HRESULT hr = folder->GetUIObjectOf(nullptr, static_cast<UINT>(apidl.size()), apidl.data(), IID_IDataObject, nullptr,
                                     data.outVoid());
  if (FAILED(hr) || !data) {
    fprintf(stderr, "bundlescope: %s: the folder gives no data object for its files (%s)\n", parent.c_str(),
            HresultText(hr).c_str());
    return false;
  }
  return true;
}

int DropCommand(int argc, char **argv, bool (*ensureSetUp)()) {
  std::vector<std::string> files;
  std::string on, button = "left", menu;
  DeskOptions deskOptions;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--on" && i + 1 < argc) {
      on = argv[++i];
    } else if (arg == "--button" && i + 1 < argc) {
      button = argv[++i];
    } else if (arg == "--menu" && i + 1 < argc) {
      menu = argv[++i];
    } else if (TakeDeskFlag(argc, argv, i, deskOptions)) {
    } else if (!arg.empty() && arg[0] == '-') {
      return -1;
    } else {
      files.push_back(arg);
    }
  }
  DropTargetChoice choice;
  if (files.empty() || !ParseOn(on, choice) || (button != "left" && button != "right")) return -1;
  if (!menu.empty()) {
    UINT pick = menu == "add" ? kDropAdd : menu == "update" ? kDropUpdate : menu == "freshen" ? kDropFreshen
                                                                 : menu == "cancel" ? kDropCancel : 0;
    if (!pick) return -1;
    deskOptions.answers.push_back("menu=" + std::to_string(pick));
    if (deskOptions.kind.empty()) deskOptions.kind = "answers";
  }
  InstalledDesk desk;
  if (!desk.Install(deskOptions)) return 2;
  if (!ensureSetUp()) return 1;

  Ref<IDataObject> data;
  if (!DraggedFiles(files, data)) return 1;
  HostWindow owner("BundleScope - " + choice.archive);
  if (!owner.get()) {
    fputs("bundlescope: cannot make the folder window\n", stderr);
    return 1;
  }
  Ref<IDropTarget> target;
  if (!FindDropTarget(choice, owner.get(), target)) return 1;
  HRESULT hr = RegisterDragDrop(owner.get(), target.get());
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: cannot register the drop target (%s)\n", HresultText(hr).c_str());
    return 1;
  }
  DWORD keys = button == "right" ? MK_RBUTTON : MK_LBUTTON;
  HWND before = bsplatform::SetDragDropTarget(owner.get(), keys);
  Ref<HostDropSource> source(new HostDropSource());
  DWORD effect = DROPEFFECT_NONE;
  hr = DoDragDrop(data.get(), source.get(), DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
  bsplatform::SetDragDropTarget(before, 0);
  RevokeDragDrop(owner.get());
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: the drag failed (%s)\n", HresultText(hr).c_str());
    return 1;
  }
  if (desk.Failed()) return 1;
  if (effect & DROPEFFECT_COPY) return 0;
  if (menu == "cancel") return 0;  // nothing was to be added
  fputs("bundlescope: nothing was added to the archive\n", stderr);
  return 1;
}

// ---- extract ----

int ExtractCommand(int argc, char **argv, bool (*ensureSetUp)()) {
  std::string archive;
  bool here = false;
  DeskOptions deskOptions;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--here") {
      here = true;
    } else if (TakeDeskFlag(argc, argv, i, deskOptions)) {
    } else if (!arg.empty() && arg[0] == '-') {
      return -1;
    } else if (archive.empty()) {
      archive = arg;
    } else {
      return -1;
    }
  }
  if (archive.empty()) return -1;
  InstalledDesk desk;
  if (!desk.Install(deskOptions)) return 2;
  if (!ensureSetUp()) return 1;

  std::string full = FullArgumentPath(archive);
  if (full.empty() || GetFileAttributesA(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
    fprintf(stderr, "bundlescope: %s: no such file\n", archive.c_str());
    return 1;
  }
  std::string parent, name;
  SplitParent(full, parent, name);
  Ref<IShellFolder> folder;
  if (!OpenFileSystemFolder(parent, folder)) return 1;
  IdList item;
  if (!ParseItem(folder.get(), name, item)) return 1;
  HostWindow owner("BundleScope - " + parent);
  LPCITEMIDLIST apidl[] = {item.get()};
  Ref<IContextMenu> menu;
  HRESULT hr = folder->GetUIObjectOf(owner.get(), 1, apidl, IID_IContextMenu, nullptr, menu.outVoid());
  if (FAILED(hr) || !menu) {
    fprintf(stderr, "bundlescope: %s: the folder gives no context menu for the file (%s)\n", archive.c_str(),
            HresultText(hr).c_str());
    return 1;
  }
  HMENU hmenu = CreatePopupMenu();
  hr = menu->QueryContextMenu(hmenu, 0, kFirstCommand, kLastCommand, CMF_NORMAL);
  const char *text = here ? "Extract Here..." : "Extract To Path...";
  UINT id = SUCCEEDED(hr) ? FindMenuItem(hmenu, text) : 0;
  DestroyMenu(hmenu);
  if (id < kFirstCommand) {
    fprintf(stderr, "bundlescope: %s: the file's context menu has no \"%s\" (is the setup done?)\n", archive.c_str(),
            text);
    return 1;
  }
  CMINVOKECOMMANDINFO ici;
  memset(&ici, 0, sizeof(ici));
  ici.cbSize = sizeof(ici);
  ici.hwnd = owner.get();
  ici.lpVerb = MAKEINTRESOURCEA(id - kFirstCommand);
  ici.nShow = SW_SHOWNORMAL;
  hr = menu->InvokeCommand(&ici);
  if (hr == S_FALSE) {
    fputs("bundlescope: the extraction was cancelled\n", stderr);
    return 1;
  }
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: %s: \"%s\" failed (%s)\n", archive.c_str(), text, HresultText(hr).c_str());
    return 1;
  }
  // The run tells its outcome only through its message: a result message means success.
  if (desk.Failed() || !(desk.Saw(kExtractedTitle) || desk.Saw(kTestedTitle))) return 1;
  return 0;
}

// ---- properties ----

int PropertiesCommand(int argc, char **argv, bool (*ensureSetUp)()) {
  std::vector<std::string> positional;
  DeskOptions deskOptions;
  deskOptions.showDialogs = true;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    if (TakeDeskFlag(argc, argv, i, deskOptions)) {
    } else if (!arg.empty() && arg[0] == '-') {
      return -1;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return -1;
  // The sheet is read-only: closing it with OK is the one answer it needs.
  if (deskOptions.answers.empty() && (deskOptions.kind == "answers" || (deskOptions.kind.empty() && !isatty(0))))
    deskOptions.answers.push_back("ok");
  InstalledDesk desk;
  if (!desk.Install(deskOptions)) return 2;
  if (!ensureSetUp()) return 1;

  const std::string &archive = positional[0];
  std::string level, name;
  SplitInside(positional[1], level, name);
  Ref<IShellFolder> folder;
  if (!OpenArchiveFolder(archive, level, folder)) return 1;
  FolderView view;
  if (!CreateFolderView(folder.get(), view)) return 1;
  IdList item;
  if (name.empty() || !FindLevelItem(folder.get(), name, item)) {
    fprintf(stderr, "bundlescope: %s: no item %s in the archive\n", archive.c_str(), positional[1].c_str());
    return 1;
  }
  LPCITEMIDLIST apidl[] = {item.get()};
  Ref<IContextMenu> menu;
  HRESULT hr = folder->GetUIObjectOf(view.hwnd, 1, apidl, IID_IContextMenu, nullptr, menu.outVoid());
  if (SUCCEEDED(hr) && menu) {
    HMENU hmenu = CreatePopupMenu();
    hr = menu->QueryContextMenu(hmenu, 0, kFirstCommand, kLastCommand, CMF_NORMAL);
    DestroyMenu(hmenu);
    if (SUCCEEDED(hr)) {
      CMINVOKECOMMANDINFO ici;
      memset(&ici, 0, sizeof(ici));
      ici.cbSize = sizeof(ici);
      ici.hwnd = view.hwnd;
      ici.lpVerb = "properties";
      ici.nShow = SW_SHOWNORMAL;
      hr = menu->InvokeCommand(&ici);
    }
  }
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: %s: \"Properties...\" failed (%s)\n", positional[1].c_str(), HresultText(hr).c_str());
    return 1;
  }
  return desk.Failed() ? 1 : 0;
}

}  // namespace

bool IsDropCommand(const std::string &command) {
  return command == "drop" || command == "extract" || command == "properties";
}

int RunDropCommand(int argc, char **argv, bool (*ensureSetUp)()) {
  std::string command = argv[1];
  if (command == "drop") return DropCommand(argc, argv, ensureSetUp);
  if (command == "extract") return ExtractCommand(argc, argv, ensureSetUp);
  return PropertiesCommand(argc, argv, ensureSetUp);
}

}  // namespace host
