// The writing commands of zipengine (add, update, freshen, delete) over dzip.
#include "engine/tools/zipengine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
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

int CALLBACK PrintProgress(LPCSTR text, int position, void *) {
  std::fprintf(stderr, "%3d%% %s\n", position, text);
  return 0;
}

const char kWriteUsage[] =
    "       zipengine add|update|freshen ARCHIVE DIR [--level N] [--password P |\n"
    "                 --password-stdin] [--no-recurse] [--progress]\n"
    "       zipengine delete ARCHIVE SPEC...\n"
    "\n"
    "add      compresses everything below DIR into ARCHIVE (created when missing), paths\n"
    "         relative to DIR, folders included; replaces members of the same name\n"
    "update   adds files that are new or newer than their members\n"
    "freshen  replaces members whose files are newer; adds nothing\n"
    "delete   removes the members matching each SPEC (\"a\\b.txt\", \"a\\b\\*\" for a folder\n"
    "         and everything in it; * and ? are wildcards across levels, case ignored)\n"
    "  --level N          0 (stored) to 9, default 5\n"
    "  --password P       encrypt (traditional PKWARE); --password-stdin reads it from\n"
    "                     the first line of standard input, out of the process list\n"
    "  --no-recurse       only the files directly in DIR\n"
    "  --progress         print the progress callbacks on standard error\n"
    "The archive is replaced only when the new one is complete; on any error it is\n"
    "left as it was.\n";

void Usage() { std::fputs(kWriteUsage, stderr); }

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
  // Zeroing comes first, so each callback and flag not set below reaches dzip as null or 0.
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
      // Help ends the run as soon as it is met; later arguments are not looked at.
      return 0;
    } else if (a == "--level" && i + 1 < argc) {
      char *end;
      const long lv = std::strtol(argv[++i], &end, 10);
      // *end is nonzero when text follows the number, so "5x" is refused; a value too big for long
      // is clamped by strtol and fails the range test.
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
      // getline removes only the line feed, so a line ending in CR LF would otherwise leave a CR
      // in the password.
      if (!password.empty() && password.back() == '\r') password.pop_back();
      encrypt = true;
    } else if (a == "--no-recurse") {
      recurse = false;
    } else if (a == "--progress") {
      req.lpOverallProgress = PrintProgress;
      req.lpPerFileProgress = PrintProgress;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      // An option that needs a value but comes last also lands here, because its i + 1 < argc test
      // failed.
      std::fprintf(stderr, "zipengine: unknown option %s\n", a.c_str());
      Usage();
      return DZ_ERR_PARAM;
    } else {
      positional.push_back(a);
    }
  }
  // Tested after the loop so that it covers both password sources, including a failed read of
  // standard input.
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
    for (size_t i = 1; i < positional.size(); ++i) {
      // Quotes delimit the items in the list, so one inside a pattern would end its item early.
      if (positional[i].find('"') != std::string::npos) {
        std::fprintf(stderr, "zipengine: a member pattern cannot hold a double quote\n");
        return DZ_ERR_PARAM;
      }
      // The arguments a.txt and b\* become "a.txt" "b\*", each quoted and separated by one space.
      items += (items.empty() ? "\"" : " \"") + positional[i] + "\"";
    }
  } else {
    if (positional.size() != 2) {
      Usage();
      return DZ_ERR_PARAM;
    }
    archive = positional[0];
    items = positional[1];
    while (items.size() > 1 && (items.back() == '/' || items.back() == '\\')) items.pop_back();
    // With trailing separators gone, "src/" gives "src\*.*"; a lone "/" is kept and gives "/\*.*".
    items += "\\*.*";
    req.recurseFlag = recurse ? 1 : 0;
    req.wPathStorage = DZ_PATHS_RELATIVE;
  }
  // The request holds pointers into these local strings, so they must not be changed or destroyed
  // before dzip returns.
  req.lpszZIPFile = archive.data();
  req.lpszItemList = items.data();
  if (encrypt) {
    req.encryptFlag = 1;
    req.lpszEncryptCode = password.data();
  }
  return dzip(&req);
}
