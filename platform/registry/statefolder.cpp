// The per-user state folder: named from the environment on every call, created on demand.
#include "bsplatform/state.h"

#include "bsplatform/kernel.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool MakeFolders(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  return false;
}

}  // namespace

std::string BsStateFolder() {
  // The kernel names the folder from the environment; here it is made to exist.
  std::string folder = bsplatform::StateFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) {
    errno = ENOENT;
    return std::string();
  }
  if (!MakeFolders(folder)) return std::string();
  return folder;
}
