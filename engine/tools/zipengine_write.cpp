// The writing commands of zipengine (add, update, freshen, delete) over dzip.
#include "engine/tools/zipengine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "engine/dynazip.h"

namespace {

// Turns one command line into one ZIPREQUEST and one dzip call. The first argument selects the
// function, a loop sorts the rest into options and positional arguments, and the positionals then
// become the archive path and the item list. The result is -1 when the command is not one of the
// four, 0 after help, DZ_ERR_PARAM for bad arguments, and otherwise whatever dzip returns. Both
// callbacks write to standard error, leaving standard output to the help text.
int CALLBACK PrintMessage(UINT, UINT, UINT, UINT, LPSTR text, LPSTR, UINT) {
  std::fprintf(stderr, "zipengine: %s\n", text);
  return DZ_MSG_HANDLED;
}


const char kWriteUsage[] =
    "       zipengine add|update|freshen ARCHIVE DIR [--level N] [--password P |\n"
    "                 --password-stdin] [--no-recurse] [--progress]\n"
    "       zipengine delete ARCHIVE NAME...\n"
    "\n"
    "add      compresses everything below DIR into ARCHIVE (created when missing), paths\n"
    "         relative to DIR, folders included; replaces members of the same name\n"
    "update   adds files that are new or newer than their members\n"
    "freshen  replaces members whose files are newer; adds nothing\n"
    "delete   removes the members matching each NAME (\"a\\b.txt\", \"a\\b\\*\" for a folder\n"
    "         and everything in it; * and ? are wildcards across levels, case ignored,\n"
    "         except in a NAME that is a member's own path, which takes that member\n"
    "         alone; a NAME holding a blank is a member's path)\n"
    "  --level N          0 (stored) to 9, default 5\n"
    "  --password P       encrypt (traditional PKWARE); --password-stdin reads it from\n"
    "                     the first line of standard input, out of the process list\n"
    "  --no-recurse       only the files directly in DIR\n"
    "  --progress         print the progress callbacks on standard error\n"
    "The archive is replaced only when the new one is complete; on any error it is\n"
    "left as it was.\n";

void Usage() { std::fputs(kWriteUsage, stderr); }

int CALLBACK Quietly(UINT, UINT, UINT, UINT, LPSTR, LPSTR, UINT) { return DZ_MSG_HANDLED; }

// The member paths of the archive as the engine lists them ("/" between levels); empty when
// it cannot be read (the delete itself then says why, once). Those of files go to *files
// as well.
std::set<std::string> MemberPaths(std::string archive, std::set<std::string> *files) {
  std::set<std::string> paths;
  MEMBERINFO info;
  UNZIPREQUEST r;
  std::memset(&r, 0, sizeof r);
  r.structSize = DZ_UNZIPREQUEST_SIZE;
  r.function = DUNZIP_NEXT_INFO;
  r.lpszZIPFile = archive.data();
  r.lpMemberInfo = &info;
  r.index = 0xFFFFFFFFu;
  r.lpMessageDisplay = Quietly;
  while (dunzip(&r) == DZ_OK) {
    info.szFileName[sizeof info.szFileName - 1] = '\0';
    std::string path = info.szFileName;
    for (char &c : path)
      if (c == '\\') c = '/';
    paths.insert(path);
    if (!(info.dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) files->insert(path);
  }
  return paths;
}

// One NAME as an item of the engine's list: a member's own path (with \ or / between
// levels, and a folder's trailing \* or /*) is quoted, so that it takes that member alone
// even when its name holds * or ?; anything else with * or ? is a pattern, unless it holds a
// blank (only a quoted item can, and a quoted item is never a pattern).
// *exact tells whether it is a file member's own path, spelt as the archive spells it: it
// can then take that member alone, never one whose name differs in case only.
std::string DeleteItem(std::string name, const std::set<std::string> &members, const std::set<std::string> &files,
                       bool *exact) {
  std::string path = name;
  for (char &c : path)
    if (c == '\\') c = '/';
  std::string folder = path;
  if (folder.size() > 2 && folder.compare(folder.size() - 2, 2, "/*") == 0) folder.resize(folder.size() - 1);
  const bool own = members.count(path) || members.count(folder);
  *exact = files.count(path) != 0;  // a folder's "\*" takes its contents in any case
  if (name.find_first_of("*?") == std::string::npos || name.find_first_of(" \t") != std::string::npos || own)
    return "\"" + name + "\"";
  return name;
}

}  // namespace

const char *ZipEngineWriteUsage() { return kWriteUsage; }

int ZipEngineWriteCommand(int argc, char **argv) {
  if (argc < 2) return -1;
  const std::string cmd = argv[1];
  DWORD function;
  if (cmd == "add") function = DZIP_ADD;
  else if (cmd == "update") function = DZIP_UPDATE;
  else if (cmd == "freshen") function = DZIP_FRESHEN;
  else if (cmd == "delete") function = DZIP_DELETE;
  else return -1;

  ZIPREQUEST req;
  std::memset(&req, 0, sizeof req);
  req.structSize = DZ_ZIPREQUEST_SIZE;
  req.function = function;
  req.compFactor = 5;
  req.dwOption7C = 1;
  req.lpMessageDisplay = PrintMessage;
  std::vector<std::string> positional;
  std::string password;
  bool encrypt = false, recurse = true;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kWriteUsage, stdout);
      return 0;
    } else if (a == "--level" && i + 1 < argc) {
      char *end;
      const long lv = std::strtol(argv[++i], &end, 10);
      if (*end || lv < 0 || lv > 9) {
        std::fprintf(stderr, "zipengine: the level is a number from 0 to 9\n");
        return DZ_ERR_PARAM;
      }
      req.compFactor = static_cast<DWORD>(lv);
    } else if (a == "--password" && i + 1 < argc) {
      password = argv[++i];
      encrypt = true;
    } else if (a == "--password-stdin") {
      if (!std::getline(std::cin, password)) password.clear();
      if (!password.empty() && password.back() == '\r') password.pop_back();
      encrypt = true;
    } else if (a == "--no-recurse") {
      recurse = false;
    } else if (a == "--progress") {
      req.pOverallContext = req.pPerFileContext = &req;  // print them
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "zipengine: unknown option %s\n", a.c_str());
      Usage();
      return DZ_ERR_PARAM;
    } else {
      positional.push_back(a);
    }
  }
  if (encrypt && password.empty()) {
    std::fprintf(stderr, "zipengine: the password is empty\n");
    return DZ_ERR_PARAM;
  }
  std::string archive, items;
  if (function == DZIP_DELETE) {
    if (positional.size() < 2) {
      Usage();
      return DZ_ERR_PARAM;
    }
    archive = positional[0];
    std::set<std::string> files;
    const std::set<std::string> members = MemberPaths(archive, &files);
    // When every NAME is a file member's own path, the delete takes those members alone;
    // otherwise (a pattern, a name spelt in another case, a folder) every NAME matches
    // without regard to case. One call either way, so that an error leaves the archive as
    // it was.
    bool allExact = true;
    for (size_t i = 1; i < positional.size(); ++i) {
      const std::string &name = positional[i];
      if (name.find('"') != std::string::npos) {
        std::fprintf(stderr, "zipengine: a member pattern cannot hold a double quote\n");
        return DZ_ERR_PARAM;
      }
      bool exact = false;
      items += (items.empty() ? "" : " ") + DeleteItem(name, members, files, &exact);
      allExact = allExact && exact;
    }
    req.dwDeleteExact = allExact ? 1 : 0;
  } else {
    if (positional.size() != 2) {
      Usage();
      return DZ_ERR_PARAM;
    }
    archive = positional[0];
    items = positional[1];
    while (items.size() > 1 && (items.back() == '/' || items.back() == '\\')) items.pop_back();
    items += "\\*.*";
    req.recurseFlag = recurse ? 1 : 0;
    req.wPathStorage = DZ_PATHS_RELATIVE;
  }
  req.lpszZIPFile = archive.data();
  req.lpszItemList = items.data();
  if (encrypt) {
    req.encryptFlag = 1;
    req.lpszEncryptCode = password.data();
  }
  req.lpOverallProgress = InterruptCallback;
  req.lpPerFileProgress = InterruptCallback;
  StopOnInterrupt();
  const int code = dzip(&req);
  EndIfInterrupted(code);
  return code;
}
