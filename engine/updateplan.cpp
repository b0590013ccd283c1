// Planning a writing operation (see updateplan.h).
#include "engine/updateplan.h"

#include <algorithm>
#include <unordered_map>

#include <sys/stat.h>

#include "bsplatform/convert.h"
#include "engine/format.h"
#include "engine/pattern.h"
#include "engine/writer_io.h"

namespace dz {

namespace {

// "Newer": later than the member's extended timestamp when it has one, else at least 2
// seconds later than its DOS time.
bool IsNewer(const ScanItem &src, const OldMember &m) {
  if (m.hasUnixTime) return src.mtime > m.unixTime;
  return src.mtime - UnixFromDos(m.entry.dosDate, m.entry.dosTime) >= kDosTimeSlack;
}

}  // namespace

void LeaveOutArchive(const WriteJob &job, bool exists, std::vector<ScanItem> &items) {
  std::string posix;
  struct stat st {};
  const bool known = exists && bsplatform::Win32ToPosixPath(job.archive, posix) && ::stat(posix.c_str(), &st) == 0;
  const size_t sep = job.archive.find_last_of("/\\");
  const std::string tempPrefix = TempPrefixFor(sep == std::string::npos ? job.archive : job.archive.substr(sep + 1));
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const ScanItem &it) {
                               if (it.isDir) return false;
                               if (known && it.device == st.st_dev && it.inode == st.st_ino) return true;
                               const size_t s = it.name.find_last_of('/');
                               const std::string base = s == std::string::npos ? it.name : it.name.substr(s + 1);
                               return base.compare(0, tempPrefix.size(), tempPrefix) == 0;
                             }),
              items.end());
}

bool PlanAdd(const WriteJob &job, const OldArchive &old, const std::vector<ScanItem> &items,
             std::vector<PlanItem> &plan) {
  plan.reserve(old.members.size() + items.size());
  // Files are matched to members by exact name, else ignoring case.
  std::unordered_map<std::string, size_t> exact, folded;
  for (size_t i = 0; i < old.members.size(); ++i) {
    PlanItem p;
    p.old = &old.members[i];
    plan.push_back(p);
    exact.emplace(old.members[i].path, i);
    folded.emplace(FoldName(old.members[i].path), i);
  }
  bool changed = false;
  for (const ScanItem &it : items) {
    size_t at = SIZE_MAX;
    if (auto e = exact.find(it.name); e != exact.end()) {
      at = e->second;
    } else if (auto c = folded.find(FoldName(it.name)); c != folded.end()) {
      at = c->second;
    }
    if (at != SIZE_MAX) {
      if (it.isDir) continue;  // the folder is there already
      PlanItem &p = plan[at];
      if (p.src) continue;  // already replaced by a file of the same name
      if (job.function == DZIP_ADD || IsNewer(it, *p.old)) {
        p.src = &it;
        changed = true;
      }
      continue;
    }
    if (job.function == DZIP_FRESHEN) continue;
    PlanItem p;
    p.src = &it;
    plan.push_back(p);
    changed = true;
  }
  return changed;
}

size_t PlanDelete(const OldArchive &old, const std::vector<std::string> &patterns, std::vector<PlanItem> &plan) {
  size_t deleted = 0;
  for (const OldMember &m : old.members) {
    // Wildcards cross levels, so "a/b/*" is the folder a/b/ with everything below it; a
    // directory entry is also matched by its path without the trailing "/".
    const std::string &n = m.path;
    const std::string bare = (!n.empty() && n.back() == '/') ? n.substr(0, n.size() - 1) : n;
    bool hit = false;
    for (const std::string &p : patterns)
      if (WildcardMatch(p, n, true) || (bare.size() != n.size() && WildcardMatch(p, bare, true))) {
        hit = true;
        break;
      }
    if (hit) {
      ++deleted;
    } else {
      PlanItem item;
      item.old = &m;
      plan.push_back(item);
    }
  }
  return deleted;
}

}  // namespace dz
