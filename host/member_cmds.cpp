// The member commands of an archive folder, as a shell reaches them: the items' context
// menu from the folder's GetUIObjectOf, shown through the desk or with one command chosen,
// invoked with the folder's view as owner. The short forms (open, scan, delete,
// extract-to, copy) choose one command of that same menu; copy then pastes the clipboard
// into a file-system folder, as the shell's Paste does.
//
//   bundlescope menu ARCHIVE ITEM... [--choose TEXT|VERB]
//   bundlescope open ARCHIVE MEMBER
//   bundlescope scan ARCHIVE ITEM...
//   bundlescope delete ARCHIVE ITEM... [--yes]
//   bundlescope extract-to ARCHIVE ITEM... [DIR]
//   bundlescope copy ARCHIVE ITEM... --paste-to DIR
//
// ITEM is a path inside the archive ("docs/read me.txt", "docs/sub"); the items of one
// command lie in one folder level, as a selection in a folder window does.
#include "host/host.h"

#include <ole2.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "bsplatform/convert.h"
#include "bsplatform/desk.h"
#include "bsplatform/shell.h"

namespace host {
namespace {

// The command ids the menu is given, from 1 (0 means "nothing chosen").
const UINT kFirstCommand = 1;
const UINT kLastCommand = 0x7FFF;

struct MemberCommand {
  std::string command;
  std::string archive;
  std::vector<std::string> items;
  std::string choose;   // the menu's text or a verb; empty: show the menu
  std::string pasteTo;  // copy: the folder to paste into
  DeskChoice desk;
};

// The menu's items as "text" -> id, mnemonics taken out.
std::string MenuText(HMENU menu, int position) {
  char text[256];
  int cch = GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof(text), MF_BYPOSITION);
  return bsplatform::StripMnemonic(std::string(text, cch > 0 ? static_cast<size_t>(cch) : 0));
}

UINT FindMenuCommand(HMENU menu, const std::string &text) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; i++) {
    UINT id = GetMenuItemID(menu, i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    std::string itemText = MenuText(menu, i);
    // "Extract To Path..." is also found as "Extract To Path".
    std::string bare = itemText;
    while (!bare.empty() && bare.back() == '.') bare.pop_back();
    if (bsplatform::EqualNoCase(itemText, text) || bsplatform::EqualNoCase(bare, text)) return id;
  }
  return 0;
}

std::string DescribeResult(HRESULT hr) { return "error " + HresultHex(hr); }

// A paste of the clipboard into a file-system folder, as the shell's Paste does it.
bool PasteClipboardInto(HWND owner, const std::string &directory) {
  std::string full;
  if (!ExistingFolder(directory, full)) return false;
  HRESULT hr = bsplatform::PasteIntoFolder(owner, full.c_str());
  if (hr == S_FALSE) fprintf(stderr, "bundlescope: %s: some items were not pasted\n", directory.c_str());
  if (FAILED(hr)) {
    fprintf(stderr, "bundlescope: %s: the paste failed (%s)\n", directory.c_str(), DescribeResult(hr).c_str());
    return false;
  }
  return true;
}

// The rows of a folder window that a command opened, one line each, cells tab-separated.
void PrintFolderWindow(size_t index) {
  Ref<IShellView> view(bsplatform::FolderWindowView(index));
  bsplatform::ShellViewRows rows;
  if (!view || !bsplatform::ReadShellViewRows(view.get(), rows)) return;
  auto print = [](const std::vector<std::string> &cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); i++) {
      std::string cell = cells[i];
      bsplatform::BlankControls(cell);  // a name from the archive: nothing in it acts on the terminal
      line += (i ? "\t" : "") + cell;
    }
    puts(line.c_str());
  };
  print(rows.headers);
  for (const auto &row : rows.rows) print(row);
}

// Asks the folder for the items' menu and runs the chosen command; the exit status.
int RunMenu(const MemberCommand &mc) {
  std::string level;
  std::vector<std::string> names;
  if (!SplitItems(mc.items, level, names)) return 2;
  Ref<IShellFolder> folder;
  if (!OpenArchiveFolder(mc.archive, level, folder)) return 1;
  FolderView fv;
  if (!CreateFolderView(folder.get(), fv)) return 1;
  std::vector<IdList> found;
  if (!FindItems(folder.get(), names, level, found)) return 1;
  std::vector<LPCITEMIDLIST> apidl;
  for (const IdList &pidl : found) apidl.push_back(pidl.get());

  Ref<IContextMenu> menuObject;
  HRESULT hr = folder->GetUIObjectOf(fv.hwnd, static_cast<UINT>(apidl.size()), apidl.data(), IID_IContextMenu, nullptr,
                                     menuObject.outVoid());
  if (FAILED(hr) || !menuObject) {
    fprintf(stderr, "bundlescope: the folder gave no menu for the items (%s)\n", DescribeResult(hr).c_str());
    return 1;
  }
  HMENU menu = CreatePopupMenu();
  hr = menuObject->QueryContextMenu(menu, 0, kFirstCommand, kLastCommand, CMF_NORMAL);
  if (FAILED(hr)) {
    DestroyMenu(menu);
    fprintf(stderr, "bundlescope: the menu cannot be built (%s)\n", DescribeResult(hr).c_str());
    return 1;
  }

  CMINVOKECOMMANDINFO ici;
  memset(&ici, 0, sizeof(ici));
  ici.cbSize = sizeof(ici);
  ici.hwnd = fv.hwnd;
  ici.nShow = SW_SHOWNORMAL;
  std::string verb;
  UINT id = 0;
  if (mc.choose.empty()) {
    id = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 0, 0, 0, fv.hwnd, nullptr));
    if (id == 0) {
      DestroyMenu(menu);
      fputs("bundlescope: nothing chosen\n", stderr);
      return 1;
    }
  } else {
    id = FindMenuCommand(menu, mc.choose);
    if (id == 0) verb = mc.choose;  // not an item's text: the shell's way of naming a command
  }
  DestroyMenu(menu);
  ici.lpVerb = verb.empty() ? MAKEINTRESOURCEA(id - kFirstCommand) : verb.c_str();
  size_t windowsBefore = bsplatform::FolderWindowCount();
  hr = menuObject->InvokeCommand(&ici);
  // A folder opened in a window of its own: the person sees what it shows.
  for (size_t i = windowsBefore; i < bsplatform::FolderWindowCount(); i++) PrintFolderWindow(i);
  bsplatform::CloseFolderWindows();
  if (hr == S_FALSE) {
    fputs("bundlescope: cancelled\n", stderr);
    return 1;
  }
  if (FAILED(hr)) {
    if (hr == E_INVALIDARG && !verb.empty())
      fprintf(stderr, "bundlescope: the menu has no command %s\n", verb.c_str());
    else
      fprintf(stderr, "bundlescope: the command failed (%s)\n", DescribeResult(hr).c_str());
    return 1;
  }
  int rc = 0;
  // An opened member lives in the folder's working directory, which goes with the folder
  // when this program ends: a program a command started to show it (Open, as its own
  // command or the menu's choice) is waited for first.
  WaitForStartedPrograms();
  if (!mc.pasteTo.empty() && !PasteClipboardInto(fv.hwnd, mc.pasteTo)) rc = 1;
  // The clipboard lets the selection go while the module is still loaded (a Copy with no
  // paste to follow too: the clipboard ends with this program, and the selection's working
  // folder goes with its data object).
  OleSetClipboard(nullptr);
  return rc;
}

}  // namespace

bool IsMemberCommand(const std::string &command) {
  return command == "menu" || command == "open" || command == "scan" || command == "delete" ||
         command == "extract-to" || command == "copy";
}

int RunMemberCommand(int argc, char **argv, bool (*ensureSetUp)()) {
  MemberCommand mc;
  mc.command = argv[1];
  std::vector<std::string> positional;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--choose" && i + 1 < argc && mc.command == "menu") {
      mc.choose = argv[++i];
    } else if (arg == "--paste-to" && i + 1 < argc && mc.command == "copy") {
      mc.pasteTo = argv[++i];
    } else if (TakeDesk(argc, argv, i, mc.desk)) {
    } else if (TakeAnswer(argc, argv, i, mc.desk.answers)) {
    } else if (!arg.empty() && arg[0] == '-') {
      return -1;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2) return -1;
  mc.archive = positional[0];
  mc.items.assign(positional.begin() + 1, positional.end());
  if (mc.command == "open") {
    if (mc.items.size() != 1) return -1;
    mc.choose = "Open";
  } else if (mc.command == "scan") {
    mc.choose = "Scan for Viruses...";
  } else if (mc.command == "delete") {
    mc.choose = "delete";
  } else if (mc.command == "extract-to") {
    mc.choose = "Extract To Path...";
    // A last argument that names a directory on disk answers the destination dialog.
    if (mc.items.size() >= 2) {
      const std::string given = ArgumentPath(mc.items.back());
      DWORD attributes = GetFileAttributesA(given.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const std::string full = FullArgumentPath(mc.items.back());
        const std::string dir = full.empty() ? given : full;
        mc.desk.answers.push_back("text:1020=" + dir);
        // It answers that dialog; the questions keep the answer given for them (--no stays
        // No), and take OK when none was given.
        bool asked = false;
        for (const std::string &a : mc.desk.answers)
          asked = asked || a == "yes" || a == "no" || a == "ok" || a == "cancel";
        mc.desk.answers.push_back(asked ? "dialogs=ok" : "ok");
        mc.items.pop_back();
      } else if (const std::string &last = mc.items.back();
                 last[0] == '/' || last.rfind("./", 0) == 0 || last.rfind("../", 0) == 0) {
        // Written as a path on disk, not as an item inside the archive: a destination that
        // is not there.
        std::string full;
        ExistingFolder(last, full);
        return 1;
      }
    }
  } else if (mc.command == "copy") {
    if (mc.pasteTo.empty()) return -1;
    mc.choose = "copy";
  }
  // Answers given on the command line go to the answers desk unless another was named.
  if (mc.desk.kind.empty() && !mc.desk.answers.empty()) mc.desk.kind = "answers";
  std::unique_ptr<bsplatform::Desk> holder;
  if (!InstallChosenDesk(mc.desk, true, holder)) return 2;
  if (!ensureSetUp()) {
    bsplatform::InstallDesk(nullptr);
    return 1;
  }
  int rc = RunMenu(mc);
  bsplatform::InstallDesk(nullptr);
  if (rc == 0 && DeskFailed(holder.get())) rc = 1;
  return rc;
}

}  // namespace host
