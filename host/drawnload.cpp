// Loading the drawn part (the explorer and the drawn desks) the first time a command draws.
#include "host/host.h"

#include <stdio.h>

#include "bsplatform/desk.h"

namespace host {
namespace {

const DrawnCalls *g_drawn = nullptr;

}  // namespace

const DrawnCalls *Drawn() {
  if (g_drawn) return g_drawn;
  // Beside the module: the program's folder's "..\lib", by its full path. Without one (a
  // program path too long to name) nothing is loaded: a relative name would be looked up in
  // the current directory, where anybody may have put a library of that name.
  std::string module = ModulePath();
  size_t sep = module.find_last_of("\\/");
  if (module.size() < 3 || module[1] != ':' || sep == std::string::npos) {
    fputs("bundlescope: the program's own folder cannot be named, so the explorer and the drawn desks are not loaded\n",
          stderr);
    return nullptr;
  }
  std::string path = module.substr(0, sep) + "\\libbsdrawn.so";
  HMODULE library = LoadLibraryA(path.c_str());
  using Table = const DrawnCalls *(*)();
  Table table = library ? reinterpret_cast<Table>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, "BsDrawnCalls"))) : nullptr;
  if (!table) {
    fprintf(stderr, "bundlescope: %s: cannot load the explorer and the drawn desks (error %lu)\n", path.c_str(),
            static_cast<unsigned long>(GetLastError()));
    return nullptr;
  }
  g_drawn = table();
  return g_drawn;
}

const bsplatform::Desk *AnswersBehind(const bsplatform::Desk *desk) {
  return g_drawn ? g_drawn->answersBehind(desk) : desk;
}

}  // namespace host
