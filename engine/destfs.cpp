// The file-system steps of extraction that are the same on every system (see destfs.h),
// built on the calls each system implements in destfs_posix.cpp or destfs_win32.cpp.
#include "engine/destfs.h"

namespace dz {

void RemoveEmptyLevels(FsHandle base, const std::vector<std::string> &levels, size_t depth, size_t count) {
  for (size_t k = 0; k < count && k < depth; ++k) {
    const size_t level = depth - 1 - k;
    int code;
    std::string why;
    CFd parent = OpenLevels(base, levels, level, false, code, why);
    if (!parent.Ok()) return;
    if (!RemoveEmptyFolder(parent.Get(), levels[level])) return;  // not empty: another member's
  }
}

}  // namespace dz
