// The bundlescope program: plays the desktop shell for the module. It reaches the module
// only as a shell does: through the registry, the module's exported entry points and COM.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include "bsplatform/comref.h"

#include <memory>
#include <string>
#include <vector>

namespace bsplatform {
class Desk;
class AnswersDesk;
}

namespace host {

// The module's class, as the setup registers it.
extern const CLSID kModuleClsid;
extern const char kModuleClsidText[];
extern const char kProgId[];

using bsplatform::IdList;
using bsplatform::Ref;

// An HRESULT as the eight hex digits of its 32 bits: "0x80070005".
std::string HresultHex(HRESULT hr);

// ---- setup ----
// The module's Win32 path: lib/bundlescope.so beside the program's bin/ folder.
std::string ModulePath();
// Whether the registration is present and names an existing module.
bool IsSetUp();
// Registers the module for .zip in the user's HKEY_CLASSES_ROOT; false with a message on
// stderr when a key cannot be written.
bool Setup(const std::string &modulePath);
// The setup command: Setup, then settings that work on this system in place of built-in
// defaults that cannot (the default viewer, the virus scanner), each said on standard
// output. Settings the person set, or setup set before, are kept.
bool SetupCommand(const std::string &modulePath);
// What every other command does first: when the module is not registered, the setup
// command's work without a word on standard output (which may be a listing's).
bool SetUpOnFirstUse(const std::string &modulePath);
// Removes exactly what Setup and SetupCommand wrote; settings changed since stay. False,
// with a message on stderr, when the registration is still there afterwards.
bool Uninstall();

// ---- browsing ----
// One folder level of an archive opened through the shell's binding, with its view.
struct FolderView {
  FolderView() = default;
  FolderView(const FolderView &) = delete;
  FolderView &operator=(const FolderView &) = delete;
  ~FolderView() {
    if (view && hwnd) view->DestroyViewWindow();
  }
  Ref<IShellView> view;
  HWND hwnd = nullptr;
};

// Opens ARCHIVE (and FOLDER inside it, "a/b" or empty) as the shell does: desktop
// folder, ParseDisplayName, BindToObject, then the folder levels by name. On failure
// writes one line to stderr and returns false.
bool OpenArchiveFolder(const std::string &archive, const std::string &folderInside, Ref<IShellFolder> &folder);
// Creates the folder's view through CreateViewObject and shows it in a browser window.
bool CreateFolderView(IShellFolder *folder, FolderView &out);

// A folder's name for an item (GetDisplayNameOf with the flags), as text.
std::string DisplayName(IShellFolder *folder, LPCITEMIDLIST pidl, SHGDNF flags);
// Whether the folder calls the item a folder.
bool IsFolderItem(IShellFolder *folder, LPCITEMIDLIST pidl);
// The child folder whose name matches (without regard to case), bound through the folder.
bool BindToNamedChild(IShellFolder *folder, const std::string &name, Ref<IShellFolder> &child);
// "a/b\\c/" -> {"a", "b", "c"}.
std::vector<std::string> SplitFolderPath(const std::string &path);

struct ListOptions {
  bool recursive = false;
  bool tsv = false;
};
// Prints the view's rows of one folder level (all levels with recursive).
int ListArchive(const std::string &archive, const std::string &folderInside, const ListOptions &options);

// Runs a command of the folder's view menu (104 options, 103 About) through the view.
int RunViewCommand(const std::string &archive, UINT idCommand);

// ---- the desk of a command (host/deskchoice.cpp) ----
// The desk chosen on the command line; it answers for the person at the screen.
struct DeskChoice {
  std::string kind;  // "console", "answers", "terminal" or "picture"; empty: console on a terminal
  std::string pictureDir;  // the picture desk's folder
  std::vector<std::string> answers;
};
// "--desk KIND" (and the picture desk's folder) at argv[i]; false when it is not.
bool TakeDesk(int argc, char **argv, int &i, DeskChoice &desk);
// Installs the chosen desk for the rest of the run (held by `holder`); false with a message
// for bad answers. echoNotices: the answers desk also writes notices to standard error.
bool InstallChosenDesk(const DeskChoice &choice, bool echoNotices, std::unique_ptr<bsplatform::Desk> &holder);
// Whether the answers desk had to cancel or refuse something for want of an answer, or was
// given answers for controls no dialog of the run had (each said on standard error).
bool AnswersFailed(const bsplatform::AnswersDesk &answers);
bool DeskFailed(const bsplatform::Desk *desk);

// ---- what the commands' command lines share (host/cmdline.cpp) ----
// One answer flag for the answers desk at argv[i] (--yes, --no, --ok, --cancel, --set
// ID=TEXT, --check ID=0|1, --answer FORM), added to `answers`; false when it is none.
bool TakeAnswer(int argc, char **argv, int &i, std::vector<std::string> &answers);
// The folder level that holds every item ("" at the root) and the items' names in it (with
// a trailing "/" for an item named as a folder); false with a message when the items lie in
// different levels.
bool SplitItems(const std::vector<std::string> &items, std::string &level, std::vector<std::string> &names);
// The relative identifier lists of the named items of one folder level, in the order named;
// false with a message when the folder cannot be listed or an item is missing.
bool FindItems(IShellFolder *folder, const std::vector<std::string> &names, const std::string &level,
               std::vector<IdList> &found);
// Waits until every program this process started has ended.
void WaitForStartedPrograms();
// The Win32 form of a path given on the command line. A Linux program's arguments are POSIX
// paths, where "\\" is an ordinary character: so every argument is, except one already in a
// Win32 drive's form ("C:\\..." or "C:/..."). A relative one stays relative (to the current
// directory).
std::string ArgumentPath(const std::string &argument);
// The full Win32 path of a path given on the command line (ArgumentPath, then made absolute
// and normalised); empty when it does not fit MAX_PATH.
std::string FullArgumentPath(const std::string &argument);
// The full Win32 path of an existing folder named on the command line; false with a message
// saying why not (no such folder, or a path longer than the shell takes).
bool ExistingFolder(const std::string &directory, std::string &full);

// ---- member commands (host/member_cmds.cpp) ----
// Whether argv[1] is one of menu, open, scan, delete, extract-to, copy.
bool IsMemberCommand(const std::string &command);
// Runs it; the exit status, or -1 for a wrong command line (the caller shows the usage).
// ensureSetUp registers the module when it is missing.
int RunMemberCommand(int argc, char **argv, bool (*ensureSetUp)());

// ---- drop, extract and properties (host/drop_cmds.cpp) ----
// Whether argv[1] is one of drop, extract, properties.
bool IsDropCommand(const std::string &command);
// Runs it; the exit status, or -1 for a wrong command line (the caller shows the usage).
// ensureSetUp registers the module when it is missing.
int RunDropCommand(int argc, char **argv, bool (*ensureSetUp)());

// ---- the drawn part: the explorer and the drawn desks (libbsdrawn.so) ----
// They draw with curses and cairo, whose libraries cost every start more than a millisecond
// to load, so they are a library of their own that the program loads the first time a
// command draws (host/drawnload.cpp). The library calls back into the program's own
// functions (the program exports them).
struct DrawnCalls {
  // bundlescope explore [PATH] [PATH2]: the two-pane terminal explorer.
  int (*explore)(int argc, char **argv);
  // Whether standard input and output are a terminal the terminal desk can draw on.
  bool (*terminalAvailable)();
  std::unique_ptr<bsplatform::Desk> (*makeTerminalDesk)();
  // The picture desk drawing into `folder` (made when missing), answering with `answers`.
  bool (*makePictureDesk)(const std::string &folder, std::unique_ptr<bsplatform::Desk> answers,
                          std::unique_ptr<bsplatform::Desk> &holder);
  // The desk that answers for a picture desk (the desk itself for the others).
  const bsplatform::Desk *(*answersBehind)(const bsplatform::Desk *desk);
};
// The library's calls, loaded on the first call; null (with a line on standard error) when
// it cannot be loaded.
const DrawnCalls *Drawn();
// The desk that answers for the desk installed: a picture desk's answers desk, else the
// desk itself (no picture desk exists before the library is loaded).
const bsplatform::Desk *AnswersBehind(const bsplatform::Desk *desk);

// ---- taking members out (host/transfer_cmds.cpp) ----
// Whether argv[1] is copy-out or open-temp.
bool IsTransferCommand(const std::string &command);
// Runs it; the exit status, or -1 for a wrong command line (the caller shows the usage).
int RunTransferCommand(int argc, char **argv, bool (*ensureSetUp)());

}  // namespace host
