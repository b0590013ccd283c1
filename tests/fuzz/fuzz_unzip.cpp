// libFuzzer target: the central directory reader and the extractor over arbitrary bytes.
// Every input is read and every member decoded and checked (test mode, with and without
// a password); one input in eight is also extracted for real into a box, after which
// nothing may exist in the box beside the destination.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

int RemoveOne(const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }

void RemoveTree(const std::string &path) { ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

const std::string &Box() {
  static const std::string box = [] {
    const char *base = std::getenv("FUZZ_SCRATCH");
    std::string b = std::string(base && *base ? base : "/tmp") + "/bs-fuzz-" + std::to_string(::getpid());
    ::mkdir(b.c_str(), 0700);
    return b;
  }();
  return box;
}

void ExtractIntoBox(dz::Source &src, const dz::Directory &dir, const std::vector<uint32_t> &members) {
  const std::string &box = Box();
  std::string dest = box + "/dest";
  dz::ExtractOptions o;
  o.destination = dest;
  o.overwrite = true;
  o.threads = 1;
  o.messages = Quiet;
  o.hasPassword = true;
  o.password = "pw";
  dz::ExtractMembers(src, dir, members, o);
  DIR *d = ::opendir(box.c_str());
  if (d) {
    while (dirent *ent = ::readdir(d)) {
      std::string n = ent->d_name;
      if (n != "." && n != ".." && n != "dest") {
        std::fprintf(stderr, "fuzz: extraction wrote %s outside its destination\n", n.c_str());
        std::abort();
      }
    }
    ::closedir(d);
  }
  RemoveTree(dest);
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
  if (size > 0 && (data[size - 1] & 7) == 0) ExtractIntoBox(src, dir, members);
  return 0;
}
