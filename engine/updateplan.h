// Planning a writing operation: what stays, what is replaced, what is new, what goes.
//
// Planning a writing operation: which members of the old archive stay, which are replaced
// by files of the source directory, which files become new members, which members a
// delete removes.
#pragma once

#include <string>
#include <vector>

#include "engine/archivebuilder.h"
#include "engine/pattern.h"
#include "engine/scan.h"
#include "engine/updatedir.h"

namespace dz {

// Leaves out of items the archive itself (when it lies in the source folder) and the
// temporary files of writers of it.
void LeaveOutArchive(const WriteJob &job, bool exists, std::vector<ScanItem> &items);

// The plan of add, update or freshen: the old members in their order, each replaced by its
// file when the function says so, then the new files. Returns whether anything changes.
bool PlanAdd(const WriteJob &job, const OldArchive &old, const std::vector<ScanItem> &items,
             std::vector<PlanItem> &plan);

// The plan of a delete: every old member the pattern list's items do not remove (see
// ItemDeletes; with exactNames, a quoted file name removes only the members whose path is
// that name byte for byte). Returns the number of members deleted.
size_t PlanDelete(const OldArchive &old, const std::vector<SpecItem> &items, bool exactNames,
                  std::vector<PlanItem> &plan);

// Whether the item removes any old member (as PlanDelete takes them).
bool DeletesAny(const OldArchive &old, const SpecItem &item, bool exactNames);

}  // namespace dz
