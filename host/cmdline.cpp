// What the host commands share in reading their command lines: the answers given to the
// answers desk as flags, and the items named inside an archive (one folder level, as a
// selection in a folder window), found through the folder as the shell finds them.
#include "host/host.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <sys/wait.h>

#include "bsplatform/convert.h"

namespace host {

// Turns arguments into answer strings and item paths into a folder level and names, then matches
// those names against the folder's items. TakeAnswer handles one flag per call and moves i onto
// the flag's value when it takes one, so the caller's own loop step passes both. FindItems needs
// the folder of the level SplitItems gave, and fills its result in the order of the names. Those
// two report failures on standard error; TakeAnswer just returns false, leaving the argument to
// its caller.
bool TakeAnswer(int argc, char **argv, int &i, std::vector<std::string> &answers) {
  std::string arg = argv[i];
  if (arg == "--yes" || arg == "--no" || arg == "--ok" || arg == "--cancel") {
    // Drops the two dashes: "--yes" is stored as "yes".
    answers.push_back(arg.substr(2));
  } else if (arg == "--set" && i + 1 < argc) {
    answers.push_back(std::string("text:") + argv[++i]);
  } else if (arg == "--check" && i + 1 < argc) {
    answers.push_back(std::string("check:") + argv[++i]);
  } else if (arg == "--answer" && i + 1 < argc) {
    answers.push_back(argv[++i]);
  } else {
    return false;
  }
  return true;
}

bool SplitItems(const std::vector<std::string> &items, std::string &level, std::vector<std::string> &names) {
  for (size_t i = 0; i < items.size(); i++) {
    std::vector<std::string> parts = SplitFolderPath(items[i]);
    if (parts.empty()) {
      fprintf(stderr, "bundlescope: %s: not an item inside the archive\n", items[i].c_str());
      return false;
    }
    std::string parent;
    for (size_t j = 0; j + 1 < parts.size(); j++) parent += parts[j] + "/";
    if (i == 0) {
      level = parent;
    } else if (!bsplatform::EqualNoCase(parent, level)) {
      fprintf(stderr, "bundlescope: %s: the items of one command lie in one folder (%s)\n", items[i].c_str(),
              level.empty() ? "the archive's root" : level.c_str());
      return false;
    }
    // A trailing "/" names the folder item alone (a file of the same name may stand beside it).
    bool folder = items[i].back() == '/' || items[i].back() == '\\';
    names.push_back(parts.back() + (folder ? "/" : ""));
  }
  return true;
}

bool FindItems(IShellFolder *folder, const std::vector<std::string> &names, const std::string &level,
               std::vector<IdList> &found) {
  found.clear();
  found.resize(names.size());
  Ref<IEnumIDList> items;
  if (FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, items.out())) || !items) {
    fputs("bundlescope: the folder cannot be listed\n", stderr);
    return false;
  }
  // Two items of one level may show the same name (members of folders whose names differ
  // in case alone, as "Docs/a.txt" and "docs/a.txt"): the one whose own path is spelt as
  // named is taken before the first of them.
  std::vector<bool> spelt(names.size(), false);
  for (;;) {
    IdList pidl;
    ULONG fetched = 0;
    if (items->Next(1, pidl.out(), &fetched) != S_OK || fetched != 1) break;
    std::string name = DisplayName(folder, pidl.get(), SHGDN_INFOLDER);
    bool isFolder = IsFolderItem(folder, pidl.get());
    for (size_t i = 0; i < names.size(); i++) {
      bool folderOnly = !names[i].empty() && names[i].back() == '/';
      if (folderOnly && !isFolder) continue;
      const std::string wanted = folderOnly ? names[i].substr(0, names[i].size() - 1) : names[i];
      if (spelt[i] || name != wanted) continue;
      const std::string path = DisplayName(folder, pidl.get(), SHGDN_FORPARSING);
      const std::string tail = "\\" + level + wanted;
      spelt[i] = path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
      if (!found[i] || spelt[i]) {
        found[i].Reset(pidl.release());
        break;
      }
    }
  }
  for (size_t i = 0; i < names.size(); i++) {
    if (!found[i]) {
      fprintf(stderr, "bundlescope: %s%s: no such item in the archive\n", level.c_str(), names[i].c_str());
      return false;
    }
  }
  return true;
}

void WaitForStartedPrograms() {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return;  // no children left (or they were collected elsewhere)
  }
}

std::string ArgumentPath(const std::string &argument) {
  const bool drive = argument.size() >= 3 && isalpha(static_cast<unsigned char>(argument[0])) && argument[1] == ':' &&
                     (argument[2] == '\\' || argument[2] == '/');
  return drive ? argument : bsplatform::PosixToWin32Path(argument);
}

std::string FullArgumentPath(const std::string &argument) {
  char full[MAX_PATH];
  DWORD cch = GetFullPathNameA(ArgumentPath(argument).c_str(), sizeof(full), full, nullptr);
  return cch == 0 || cch >= sizeof(full) ? std::string() : std::string(full, cch);
}

bool ExistingFolder(const std::string &directory, std::string &full) {
  full = FullArgumentPath(directory);
  if (full.empty() && !directory.empty()) {
    fprintf(stderr, "bundlescope: %s: its path is longer than the shell takes (%d characters)\n", directory.c_str(),
            MAX_PATH - 1);
    return false;
  }
  DWORD attributes = full.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    fprintf(stderr, "bundlescope: %s: no such folder\n", directory.c_str());
    return false;
  }
  return true;
}

}  // namespace host
