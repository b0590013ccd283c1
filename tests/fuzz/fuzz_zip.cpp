// libFuzzer target: dzip changing an archive of arbitrary bytes. Each input is written to a
// scratch file and has members deleted from it, or a file added to it (every member that
// stays is copied). Whatever the bytes, a call that fails must leave the file exactly as it
// was, and no temporary file may stay behind.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bsplatform/convert.h"
#include "engine/dynazip.h"

namespace {

int CALLBACK Quiet(UINT, UINT, UINT, UINT, LPSTR, LPSTR, UINT) { return DZ_MSG_HANDLED; }

struct Scratch {
  std::string dir, archive, source;
  Scratch() {
    const char *base = std::getenv("FUZZ_SCRATCH");
    dir = std::string(base && *base ? base : "/tmp") + "/bs-fuzzzip-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    archive = dir + "/a.zip";
    source = dir + "/src";
    ::mkdir(source.c_str(), 0700);
    std::ofstream(source + "/new.txt") << "a file added to the archive\n";
  }
};

const Scratch &Box() {
  static const Scratch s;
  return s;
}

std::string ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Scratch &box = Box();
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  {
    std::ofstream f(box.archive, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::string archive = bsplatform::PosixToWin32Path(box.archive);
  std::string items = (size && (data[0] & 1)) ? bsplatform::PosixToWin32Path(box.source) + "\\*.*" : "\"*b*\"";
  ZIPREQUEST r{};
  r.structSize = DZ_ZIPREQUEST_SIZE;
  r.function = (size && (data[0] & 1)) ? DZIP_ADD : DZIP_DELETE;
  r.lpszZIPFile = archive.data();
  r.lpszItemList = items.data();
  r.recurseFlag = 1;
  r.compFactor = 1;
  r.wPathStorage = DZ_PATHS_RELATIVE;
  r.lpMessageDisplay = Quiet;
  int rc = dzip(&r);
  if (rc != DZ_OK && rc != DZ_WARN_SKIPPED && ReadAll(box.archive) != bytes) {
    std::fprintf(stderr, "fuzz: dzip failed with %d and changed the archive\n", rc);
    std::abort();
  }
  if (DIR *d = ::opendir(box.dir.c_str())) {
    while (dirent *ent = ::readdir(d)) {
      std::string n = ent->d_name;
      if (n != "." && n != ".." && n != "a.zip" && n != "src") {
        std::fprintf(stderr, "fuzz: dzip left %s behind\n", n.c_str());
        std::abort();
      }
    }
    ::closedir(d);
  }
  return 0;
}
