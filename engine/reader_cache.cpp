// The directory cache: a few recent archives, bounded in entries and bytes.
#include "engine/reader_cache.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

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
  bool hasIdentity;
  FileIdentity identity;
  uint32_t snapshot;
  std::shared_ptr<const Directory> dir;
  // The archive left open by the last call, while no call holds it; the next call whose
  // look at the path finds the same file takes it.
  std::unique_ptr<FileSource> kept;
  std::chrono::steady_clock::time_point keptSince;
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

using Clock = std::chrono::steady_clock;

std::mutex g_lock;
std::list<Cached> g_cache; // most recently used first
std::list<Failure> g_failures; // most recent first
uint32_t g_nextSnapshot = 1;

// A kept archive is closed once no call has used it for this long: an archive deleted or
// replaced meanwhile would otherwise hold its disk space for as long as the process runs.
std::chrono::milliseconds g_keptIdle{5000};

#if !defined(_WIN32)
// Closes the kept archives idle since before `now - g_keptIdle`; true while any stays
// kept. Called with g_lock held.
bool CloseIdleKept(Clock::time_point now) {
  bool any = false;
  for (Cached &c : g_cache) {
    if (!c.kept) continue;
    if (now - c.keptSince >= g_keptIdle) c.kept.reset();
    else any = true;
  }
  return any;
}

// The thread that closes idle kept archives: started when an archive is kept, it ends by
// itself once nothing is kept, and is stopped and joined when the library is unloaded or
// the process ends (it is declared after the cache, so it goes first). A plain POSIX thread
// on a small stack, with nothing of its own on the heap: a thread's first allocation makes
// it a heap arena of its own, which costs more than a short process spends here. Where
// nothing is kept open (Windows), there is none.
class KeptCloser {
 public:
  ~KeptCloser() {
    {
      std::lock_guard<std::mutex> lock(g_lock);
      stop_ = true;
      wake_.notify_all();
    }
    if (started_) pthread_join(thread_, nullptr);
  }
  // Called with g_lock held, after an archive was kept.
  void Ensure() {
    if (running_ || stop_) return;
    if (started_) {
      pthread_join(thread_, nullptr);  // one that ended by itself
      started_ = false;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, kStackBytes);
    // The thread takes no signal: one meant for the process (a timer, a child's end, a
    // resized terminal) must reach the threads that wait for it, not this one.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Without a thread the archive is closed when the cache next turns it away.
    if (pthread_create(&thread_, &attr, &KeptCloser::Main, this) == 0) started_ = running_ = true;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attr);
  }
  void Wake() { wake_.notify_all(); }

 private:
  static constexpr size_t kStackBytes = 256u << 10;
  static void *Main(void *self) {
    static_cast<KeptCloser *>(self)->Run();
    return nullptr;
  }
  void Run() {
    std::unique_lock<std::mutex> lock(g_lock);
    while (!stop_) {
      wake_.wait_for(lock, std::min<std::chrono::milliseconds>(g_keptIdle, std::chrono::milliseconds(1000)));
      if (!CloseIdleKept(Clock::now())) break;
    }
    running_ = false;
  }
  std::condition_variable wake_;
  pthread_t thread_{};
  bool started_ = false, running_ = false, stop_ = false;
};
#else
class KeptCloser {
 public:
  void Ensure() {}
  void Wake() {}
};
#endif
KeptCloser g_closer;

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

// Serves a call from a cached entry: moved to the front, its directory handed out.
// Called with g_lock held.
void Serve(std::list<Cached>::iterator it, OpenArchive &out, bool keepable, const FileIdentity &id,
           const char *win32Path) {
  g_cache.splice(g_cache.begin(), g_cache, it);
  Cached &c = g_cache.front();
  out.dir = c.dir;
  out.snapshot = c.snapshot;
  out.keepable = keepable;
  out.identity = id;
  c.givenPath = win32Path;
}

} // namespace

OpenArchive::~OpenArchive() {
  if (!file || !keepable) return;
  std::lock_guard<std::mutex> lock(g_lock);
  for (Cached &c : g_cache) {
    if (c.snapshot != snapshot) continue;
    // Kept only while the cache still speaks of the same file, and once.
    if (c.hasIdentity && c.identity == identity && !c.kept) {
      c.kept = std::move(file);
      c.keptSince = Clock::now();
      g_closer.Ensure();
    }
    return;
  }
}

int OpenArchiveCached(const char *win32Path, OpenArchive &out, std::string &message) {
  out.file.reset();
  out.dir.reset();
  out.snapshot = 0;
  out.failureKnown = false;
  out.keepable = false;
  std::string full = FullPath(win32Path);
  // Looked at before the file is opened: when the file changes between the two, the handle
  // is newer than the identity, and the next call's look tells them apart.
  FileIdentity id;
  bool known = IdentityOf(win32Path, id);
  if (known) {
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
      if (!it->kept || it->fullPath != full || !it->hasIdentity || !(it->identity == id)) continue;
      out.file = std::move(it->kept);
      Serve(it, out, true, id, win32Path);
      return DZ_OK;
    }
  }
  DWORD err = 0;
  out.file = FileSource::Open(win32Path, err);
  if (!out.file) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "cannot be opened (system error %lu)", (unsigned long)err);
    message = buf;
    return DZ_ERR_OPEN;
  }
  // The file changed between the look and the open: it is taken as it is now, and nothing
  // is kept for it.
  if (known && (out.file->Size() != id.size || out.file->WriteTime() != id.writeTime)) known = false;
  // The same version: the same size and time, and where both are known the same identity.
  auto sameVersion = [&](const std::string &path, uint64_t size, uint64_t writeTime, bool hasIdentity,
                         const FileIdentity &identity) {
    return path == full && size == out.file->Size() && writeTime == out.file->WriteTime() &&
           (!known || !hasIdentity || identity == id);
  };
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
      if (sameVersion(it->fullPath, it->size, it->writeTime, it->hasIdentity, it->identity)) {
        if (known && !it->hasIdentity) {
          it->hasIdentity = true;
          it->identity = id;
        }
        Serve(it, out, known, id, win32Path);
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
  // A changed archive replaces what was cached for its path (and closes what was kept).
  g_cache.remove_if([&](const Cached &c) { return c.fullPath == full; });
  uint32_t snapshotId = g_nextSnapshot++;
  if (g_nextSnapshot == 0) g_nextSnapshot = 1;
  g_cache.push_front(Cached{full, win32Path, out.file->Size(), out.file->WriteTime(), known, id, snapshotId, dir, nullptr, Clock::time_point()});
  Trim();
  out.dir = dir;
  out.snapshot = snapshotId;
  out.keepable = known;
  out.identity = id;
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

void SetKeptArchiveIdle(std::chrono::milliseconds idle) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_keptIdle = idle;
  g_closer.Wake();
}

} // namespace dz
