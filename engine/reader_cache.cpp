// The directory cache: a few recent archives, bounded in entries and bytes.
#include "engine/reader_cache.h"

#include <windows.h>

#include <list>
#include <mutex>

#include "engine/dzcodes.h"

namespace dz {

namespace {

constexpr size_t kMaxArchives = 4;
constexpr size_t kMaxBytes = 48u << 20;

struct Cached {
  std::string fullPath;
  std::string givenPath;
  uint64_t size;
  uint64_t writeTime;
  uint32_t snapshot;
  std::shared_ptr<const Directory> dir;
};

// An archive version whose directory could not be read.
struct Failure {
  std::string fullPath;
  uint64_t size;
  uint64_t writeTime;
  int code;
  std::string message;
};
constexpr size_t kMaxFailures = 8;

std::mutex g_lock;
std::list<Cached> g_cache; // most recently used first
std::list<Failure> g_failures; // most recent first
uint32_t g_nextSnapshot = 1;

std::string FullPath(const char *path) {
  char buf[4096];
  DWORD n = GetFullPathNameA(path, sizeof buf, buf, nullptr);
  if (n == 0 || n >= sizeof buf) return path;
  return std::string(buf, n);
}

void Trim() {
  size_t bytes = 0, count = 0;
  for (auto it = g_cache.begin(); it != g_cache.end();) {
    bytes += it->dir->Footprint();
    count++;
    if (count > kMaxArchives || (count > 1 && bytes > kMaxBytes)) it = g_cache.erase(it);
    else ++it;
  }
}

} // namespace

int OpenArchiveCached(const char *win32Path, OpenArchive &out, std::string &message) {
  DWORD err = 0;
  out = OpenArchive();
  out.file = FileSource::Open(win32Path, err);
  if (!out.file) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "cannot be opened (system error %lu)", (unsigned long)err);
    message = buf;
    return DZ_ERR_OPEN;
  }
  std::string full = FullPath(win32Path);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
      if (it->fullPath == full && it->size == out.file->Size() && it->writeTime == out.file->WriteTime()) {
        g_cache.splice(g_cache.begin(), g_cache, it);
        out.dir = g_cache.front().dir;
        out.snapshot = g_cache.front().snapshot;
        g_cache.front().givenPath = win32Path;
        return DZ_OK;
      }
    }
    for (const Failure &f : g_failures) {
      if (f.fullPath == full && f.size == out.file->Size() && f.writeTime == out.file->WriteTime()) {
        message = f.message;
        out.failureKnown = true;
        return f.code;
      }
    }
  }
  auto dir = std::make_shared<Directory>();
  int code = ReadDirectory(*out.file, *dir, message);
  std::lock_guard<std::mutex> lock(g_lock);
  if (code != DZ_OK) {
    // Remembered per version: the same damaged file is neither parsed nor reported again.
    g_failures.remove_if([&](const Failure &f) { return f.fullPath == full; });
    if (code != DZ_ERR_MEMORY && code != DZ_ERR_READ)
      g_failures.push_front(Failure{full, out.file->Size(), out.file->WriteTime(), code, message});
    if (g_failures.size() > kMaxFailures) g_failures.pop_back();
    return code;
  }
  g_failures.remove_if([&](const Failure &f) { return f.fullPath == full; });
  // A changed archive replaces what was cached for its path.
  g_cache.remove_if([&](const Cached &c) { return c.fullPath == full; });
  uint32_t id = g_nextSnapshot++;
  if (g_nextSnapshot == 0) g_nextSnapshot = 1;
  g_cache.push_front(Cached{full, win32Path, out.file->Size(), out.file->WriteTime(), id, dir});
  Trim();
  out.dir = dir;
  out.snapshot = id;
  return DZ_OK;
}

std::shared_ptr<const Directory> FindSnapshot(uint32_t snapshot, const char *win32Path) {
  if (!snapshot || !win32Path) return nullptr;
  std::lock_guard<std::mutex> lock(g_lock);
  for (const Cached &c : g_cache)
    if (c.snapshot == snapshot && c.givenPath == win32Path) return c.dir;
  return nullptr;
}

void ForgetDirectories() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_cache.clear();
  g_failures.clear();
}

} // namespace dz
