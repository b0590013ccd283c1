// libFuzzer target: the central directory reader and the extractor (test mode, every
// member decoded and checked, with and without a password) over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dzcodes.h"
#include "engine/extract.h"
#include "engine/io.h"
#include "engine/names.h"
#include "engine/pattern.h"
#include "engine/reader.h"

namespace {

int CALLBACK Quiet(UINT kind, UINT, UINT, UINT, LPSTR, LPSTR, UINT) {
  return kind == DZ_MSG_OVERWRITE ? DZ_ANSWER_NO : DZ_MSG_HANDLED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dz::MemorySource src(data, size);
  dz::Directory dir;
  std::string message;
  if (dz::ReadDirectory(src, dir, message) != DZ_OK) return 0;
  std::vector<uint32_t> members;
  for (uint32_t i = 0; i < dir.entries.size() && i < 512; i++) {
    const dz::Entry &e = dir.entries[i];
    char date[16];
    dz::FormatDateText(e.mtime, date);
    std::vector<std::string> levels;
    dz::SplitMemberPath(dir.Name(e), levels);
    dz::PatternSelects("*.t?t", dir.Name(e), (i & 1) != 0);
    members.push_back(i);
  }
  for (int pass = 0; pass < 2; pass++) {
    dz::ExtractOptions o;
    o.test = true;
    o.threads = 1;
    o.messages = Quiet;
    o.hasPassword = pass == 1;
    o.password = "pw";
    dz::ExtractMembers(src, dir, members, o);
  }
  return 0;
}
