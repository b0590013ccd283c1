// Walking the source directory of an add, update or freshen (see scan.h).
#include "engine/scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <dirent.h>
#include <sys/stat.h>

#include "engine/messages.h"
#include "engine/pattern.h"

namespace dz {

namespace {

bool MatchesAll(const std::string &pattern) { return pattern == "*.*" || pattern == "*"; }

struct Walker {
  std::string pattern;
  bool recurse;
  DZMESSAGEPROC msg;
  std::vector<ScanItem> &out;
  int status = DZ_OK;

  void Skip(const std::string &path, const char *why) {
    ReportMessagef(msg, DZ_MSG_WARNING, "Skipped %s: %s", path.c_str(), why);
    status = DZ_WARN_SKIPPED;
  }

  bool Walk(const std::string &dir, const std::string &prefix, int depth) {
    DIR *d = ::opendir(dir.c_str());
    if (!d) return false;
    std::vector<std::string> names;
    while (dirent *de = ::readdir(d)) {
      if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, "..")) continue;
      names.emplace_back(de->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
      const std::string path = dir + "/" + n;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        Skip(path, std::strerror(errno));
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        // A link to a file is stored as the file's contents; links to directories are not
        // followed (they could loop).
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0) {
          Skip(path, "the link's target does not exist");
          continue;
        }
        if (S_ISDIR(target.st_mode)) {
          Skip(path, "links to directories are not followed");
          continue;
        }
        st = target;
      }
      if (S_ISDIR(st.st_mode)) {
        if (!recurse) continue;
        ScanItem it;
        it.name = prefix + n + "/";
        it.path = path;
        it.isDir = true;
        it.mtime = st.st_mtime;
        it.mode = st.st_mode;
        const bool all = MatchesAll(pattern);
        const size_t at = out.size();
        if (all) out.push_back(it);
        if (depth > 256) {
          Skip(path, "directories nested too deeply");
          continue;
        }
        if (!Walk(path, it.name, depth + 1)) Skip(path, "the directory cannot be read");
        (void)at;
        continue;
      }
      if (!S_ISREG(st.st_mode)) {
        Skip(path, "not a regular file");
        continue;
      }
      if (!MatchesAll(pattern) && !WildcardMatch(pattern, n, false)) continue;
      ScanItem it;
      it.name = prefix + n;
      it.path = path;
      it.size = static_cast<uint64_t>(st.st_size);
      it.mtime = st.st_mtime;
      it.mode = st.st_mode;
      out.push_back(std::move(it));
    }
    return true;
  }
};

}  // namespace

void SplitSourceSpec(const std::string &specIn, std::string *dir, std::string *pattern) {
  std::string spec = specIn;
  while (!spec.empty() && spec.back() == ' ') spec.pop_back();
  if (spec.size() >= 2 && spec.front() == '"' && spec.back() == '"') spec = spec.substr(1, spec.size() - 2);
  const size_t s = spec.find_last_of("/\\");
  const std::string last = s == std::string::npos ? spec : spec.substr(s + 1);
  if (last.find_first_of("*?") != std::string::npos) {
    *pattern = last;
    *dir = s == std::string::npos ? std::string(".") : spec.substr(0, s);
  } else {
    *pattern = "*.*";
    *dir = spec;
  }
  if (dir->empty()) *dir = "/";
  while (dir->size() > 1 && (dir->back() == '/' || dir->back() == '\\')) dir->pop_back();
}

int ScanSource(const std::string &dir, const std::string &pattern, bool recurse,
               DZMESSAGEPROC msg, std::vector<ScanItem> &out) try {
  Walker w{pattern, recurse, msg, out};
  if (!w.Walk(dir, "", 0)) return DZ_ERR_OPEN;
  return w.status;
} catch (const std::bad_alloc &) {
  return DZ_ERR_MEMORY;
}

}  // namespace dz
