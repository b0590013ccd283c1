// Planning a writing operation (see updateplan.h).
#include "engine/updateplan.h"

#include <algorithm>
#include <unordered_map>


#include "engine/format.h"
#include "engine/names.h"
#include "engine/osfs.h"
#include "engine/pattern.h"
#include "engine/writer_io.h"

namespace dz {

namespace {

// "Newer": later than the member's own time in seconds (an extended timestamp or an NTFS
// time) when it has one, else at least 2 seconds later than its DOS time, as wall times.
bool IsNewer(const ScanItem &src, const OldMember &m) {
  if (m.hasUnixTime) return src.mtime > m.unixTime;
  return WallSecondsAfterDos(src.mtime, m.entry.dosDate, m.entry.dosTime) >= kDosTimeSlack;
}

// A member's path without the "./" levels some writers begin every name with (bsdtar
// does): the file such a member came from has the same path without them.
std::string_view WithoutDotLevels(std::string_view path) {
  while (path.size() > 2 && path.compare(0, 2, "./") == 0) path.remove_prefix(2);
  return path;
}

}  // namespace

void LeaveOutArchive(const WriteJob &job, bool exists, std::vector<ScanItem> &items) {
  const FileFacts st = exists ? StatFollowing(job.archive) : FileFacts();
  const bool known = st.exists;
  const size_t sep = job.archive.find_last_of("/\\");
  const std::string tempPrefix = TempPrefixFor(sep == std::string::npos ? job.archive : job.archive.substr(sep + 1));
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const ScanItem &it) {
                               if (it.isDir) return false;
                               if (known && it.device == st.device && it.inode == st.inode) return true;
                               // Both in the callers' spelling: the file's own path and the archive's.
                               const size_t s = it.path.find_last_of("/\\");
                               const std::string base = s == std::string::npos ? it.path : it.path.substr(s + 1);
                               return IsWriterTempName(base, tempPrefix);
                             }),
              items.end());
}

bool PlanAdd(const WriteJob &job, const OldArchive &old, const std::vector<ScanItem> &items,
             std::vector<PlanItem> &plan) {
  plan.reserve(old.members.size() + items.size());
  // Files are matched to members by exact name (a member's leading "./" levels left out),
  // else ignoring case; an exact match comes first, so that of two files whose names differ
  // only in case each finds its own member, and a file whose member another file took is a
  // member of its own. A file name that is not UTF-8 (Latin-1 bytes, say) is written as its
  // bytes and read back through code page 437, so it is matched to the bytes a member
  // stores, as the writer stored it; so is a name in the callers' code page (Windows), as
  // older writers stored them.
  std::unordered_map<std::string, size_t> exact, folded, stored;
  for (size_t i = 0; i < old.members.size(); ++i) {
    PlanItem p;
    p.old = &old.members[i];
    plan.push_back(p);
    exact.emplace(old.members[i].path, i);
    if (old.members[i].entry.name != old.members[i].path) stored.emplace(old.members[i].entry.name, i);
  }
  for (size_t i = 0; i < old.members.size(); ++i) {
    const std::string_view bare = WithoutDotLevels(old.members[i].path);
    if (bare.size() != old.members[i].path.size()) exact.emplace(std::string(bare), i);
    folded.emplace(FoldName(bare), i);
  }
  std::vector<bool> taken(old.members.size(), false);
  std::vector<size_t> match(items.size(), SIZE_MAX);
  for (size_t k = 0; k < items.size(); ++k) {
    const ScanItem &it = items[k];
    if (auto e = exact.find(it.name); e != exact.end()) {
      match[k] = e->second;
    } else if (auto r = !it.rawName.empty()       ? stored.find(it.rawName)
                        : IsValidUtf8(it.name) ? stored.end()
                                               : stored.find(it.name);
               r != stored.end()) {
      match[k] = r->second;
    }
    if (match[k] != SIZE_MAX) taken[match[k]] = true;
  }
  for (size_t k = 0; k < items.size(); ++k) {
    if (match[k] != SIZE_MAX) continue;
    if (auto c = folded.find(FoldName(items[k].name)); c != folded.end() && !taken[c->second]) {
      match[k] = c->second;
      taken[c->second] = true;
    }
  }
  bool changed = false;
  for (size_t k = 0; k < items.size(); ++k) {
    const ScanItem &it = items[k];
    if (match[k] != SIZE_MAX) {
      if (it.isDir) continue;  // the folder is there already
      PlanItem &p = plan[match[k]];
      if (p.src) continue;  // two files of one name: the first one found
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

namespace {

// An old member's path as the items match it.
std::string_view DeletePath(const OldMember &m, std::string &scratch) {
  return MatchPath(m.path, HasFolderAttributes(static_cast<uint8_t>(m.entry.madeBy >> 8), m.entry.externalAttr), scratch);
}

}  // namespace

bool DeletesAny(const OldArchive &old, const SpecItem &item, bool exactNames) {
  std::string scratch;
  for (const OldMember &m : old.members)
    if (ItemDeletes(item, DeletePath(m, scratch), exactNames)) return true;
  return false;
}

size_t PlanDelete(const OldArchive &old, const std::vector<SpecItem> &items, bool exactNames,
                  std::vector<PlanItem> &plan) {
  size_t deleted = 0;
  std::string scratch;
  for (const OldMember &m : old.members) {
    const std::string_view path = DeletePath(m, scratch);
    bool hit = false;
    for (const SpecItem &item : items)
      if (ItemDeletes(item, path, exactNames)) {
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
