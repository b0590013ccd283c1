// The per-user state folder: named from the environment on every call, created on demand.
#include "bsplatform/state.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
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

std::string NonEmptyEnv(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

}  // namespace

std::string BsStateFolder() {
  std::string folder = NonEmptyEnv("BUNDLESCOPE_HOME");
  if (folder.empty()) {
    std::string config = NonEmptyEnv("XDG_CONFIG_HOME");
    if (config.empty()) {
      std::string home = NonEmptyEnv("HOME");
      if (home.empty()) {
        if (const struct passwd *pw = getpwuid(getuid())) home = pw->pw_dir ? pw->pw_dir : "";
      }
      if (home.empty()) {
        errno = ENOENT;
        return std::string();
      }
      config = home + "/.config";
    }
    folder = config + "/bundlescope";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!MakeFolders(folder)) return std::string();
  return folder;
}
