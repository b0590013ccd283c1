// bundlescope: registers the module for .zip files and browses archives through it the way
// the desktop shell does.
//
//   bundlescope setup [--uninstall]
//   bundlescope list [-r] [--tsv] ARCHIVE [FOLDER]
//   bundlescope options|about [ARCHIVE] [--desk console|answers|terminal|picture DIR] [answers...]
//   bundlescope explore [PATH] [PATH2]
//
// Answers for the answers desk: --yes, --no (message boxes), --ok, --cancel (dialogs),
// --set ID=TEXT (typed into control ID, or a track bar's position), --check ID=0|1, --answer FORM (any form the desk
// reads: "dialogs=ok", "text:ID=VALUE", "menu=ID", ...). Notices are written to standard
// error; when the answers leave a dialog or question unanswered (a dialog that does not
// accept them is cancelled), the run ends with status 1.
#include "host/host.h"

#include <ole2.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "bsplatform/desk.h"

namespace {

// The folder menu's commands, as the module's view menu numbers them.
const UINT kAboutCommand = 103;
const UINT kOptionsCommand = 104;

// The usage text: on standard output with status 0 when asked for (--help), on standard
// error with status 2 after a wrong command line.
int Usage(FILE *out = stderr) {
  fputs("usage: bundlescope setup [--uninstall]\n"
        "       bundlescope list [-r] [--tsv] ARCHIVE [FOLDER]\n"
        "       bundlescope options|about [ARCHIVE] [--desk console|answers|terminal|picture DIR]\n"
        "                                 [--yes|--no|--ok|--cancel] [--set ID=TEXT] [--check ID=0|1] [--answer FORM]\n"
        "       bundlescope menu ARCHIVE ITEM... [--choose TEXT|VERB]\n"
        "       bundlescope open ARCHIVE MEMBER | scan ARCHIVE ITEM... | delete ARCHIVE ITEM... [--yes]\n"
        "       bundlescope extract-to ARCHIVE ITEM... [DIR] | copy ARCHIVE ITEM... --paste-to DIR\n"
        "       bundlescope drop FILE... --on ARCHIVE[:FOLDER] [--button left|right] [--menu add|update|freshen|cancel]\n"
        "       bundlescope extract ARCHIVE [--here] | properties ARCHIVE MEMBER   (--desk console|answers, answers above)\n"
        "       bundlescope copy-out ARCHIVE ITEM... --to DIR [--via hdrop]\n"
        "       bundlescope open-temp ARCHIVE MEMBER [-- PROGRAM [ARG...]]\n"
        "       bundlescope explore [PATH] [PATH2]\n",
        out);
  return out == stdout ? 0 : 2;
}

bool EnsureSetUp() { return host::SetUpOnFirstUse(host::ModulePath()); }

using host::DeskChoice;
using host::DeskFailed;
using host::InstallChosenDesk;
using host::TakeAnswer;
using host::TakeDesk;

// The empty archive a menu command runs in when no archive was named: a zero-length file
// is an empty ZIP folder.
std::string MakeEmptyArchive() {
  char dir[MAX_PATH];
  DWORD cch = GetTempPathA(sizeof(dir), dir);
  if (cch == 0 || cch >= sizeof(dir)) return std::string();
  std::string name = std::string(dir, cch) + "bundlescope-" + std::to_string(GetCurrentProcessId()) + ".zip";
  HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  CloseHandle(h);
  return name;
}

int RunCommand(int argc, char **argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") return Usage(stdout);
  if (command == "setup") {
    bool uninstall = false;
    for (int i = 2; i < argc; i++) {
      if (strcmp(argv[i], "--uninstall") == 0) {
        uninstall = true;
      } else {
        return Usage();
      }
    }
    if (uninstall) return host::Uninstall() ? 0 : 1;
    return host::SetupCommand(host::ModulePath()) ? 0 : 1;
  }

  if (command == "list") {
    host::ListOptions options;
    std::vector<std::string> positional;
    DeskChoice desk;
    for (int i = 2; i < argc; i++) {
      std::string arg = argv[i];
      if (arg == "-r" || arg == "--recursive") {
        options.recursive = true;
      } else if (arg == "--tsv") {
        options.tsv = true;
      } else if (TakeDesk(argc, argv, i, desk)) {
      } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
        return Usage();
      } else {
        positional.push_back(arg);
      }
    }
    if (positional.empty() || positional.size() > 2) return Usage();
    std::unique_ptr<bsplatform::Desk> holder;
    if (!InstallChosenDesk(desk, false, holder)) return 2;
    if (!EnsureSetUp()) return 1;
    int rc = host::ListArchive(positional[0], positional.size() > 1 ? positional[1] : std::string(), options);
    bsplatform::InstallDesk(nullptr);
    if (rc == 0 && DeskFailed(holder.get())) rc = 1;
    return rc;
  }

  if (command == "options" || command == "about") {
    std::vector<std::string> positional;
    DeskChoice desk;
    for (int i = 2; i < argc; i++) {
      std::string arg = argv[i];
      if (TakeDesk(argc, argv, i, desk)) {
      } else if (TakeAnswer(argc, argv, i, desk.answers)) {
      } else if (!arg.empty() && arg[0] == '-') {
        return Usage();
      } else {
        positional.push_back(arg);
      }
    }
    if (positional.size() > 1) return Usage();
    std::unique_ptr<bsplatform::Desk> holder;
    if (!InstallChosenDesk(desk, true, holder)) return 2;
    if (!EnsureSetUp()) return 1;
    std::string archive = positional.empty() ? MakeEmptyArchive() : positional[0];
    if (archive.empty()) {
      fputs("bundlescope: cannot make a working archive in the temporary directory\n", stderr);
      return 1;
    }
    int rc = host::RunViewCommand(archive, command == "options" ? kOptionsCommand : kAboutCommand);
    if (positional.empty()) DeleteFileA(archive.c_str());
    bsplatform::InstallDesk(nullptr);
    // A dialog that the answers could not complete was cancelled: not what was asked for.
    if (rc == 0 && DeskFailed(holder.get())) rc = 1;
    return rc;
  }
  if (host::IsTransferCommand(command)) {
    int rc = host::RunTransferCommand(argc, argv, EnsureSetUp);
    return rc < 0 ? Usage() : rc;
  }
  if (host::IsMemberCommand(command)) {
    int rc = host::RunMemberCommand(argc, argv, EnsureSetUp);
    return rc < 0 ? Usage() : rc;
  }
  if (host::IsDropCommand(command)) {
    int rc = host::RunDropCommand(argc, argv, EnsureSetUp);
    return rc < 0 ? Usage() : rc;
  }
  if (command == "explore") {
    const host::DrawnCalls *drawn = host::Drawn();
    return drawn ? drawn->explore(argc - 2, argv + 2) : 1;
  }
  return Usage();
}

}  // namespace

int main(int argc, char **argv) {
  if (FAILED(OleInitialize(nullptr))) {
    fputs("bundlescope: OLE cannot be initialised\n", stderr);
    return 1;
  }
  // Ctrl+C while a progress window is up is the person's Abort: the work stops through its
  // own path, and what it made on the way (working folders, a half-written archive) goes.
  bsplatform::SetInterruptAborts(true);
  int rc = RunCommand(argc, argv);
  bsplatform::SetInterruptAborts(false);
  OleUninitialize();
  fflush(stdout);
  return rc;
}
