/* Extracting members into a destination directory, or testing them.
 *
 * Nothing is written outside the destination: member paths are split into levels (".."
 * levels, absolute paths and drive letters refused), and every level is opened relative to
 * its parent with O_NOFOLLOW, so a link that already sits in the destination is never
 * followed. A new file is written under its own name and removed again if its data fails
 * a check; a file that replaces an existing one is written to a temporary name beside it
 * and renamed over it only when its data checked out, so a failed member never destroys
 * the file it would have replaced. Link members are refused. */
#include "engine/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/inflate.h"
#include "engine/messages.h"
#include "engine/names.h"

namespace dz {

namespace {

/* ---- file system below the destination ---- */

class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd &operator=(Fd &&o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { Reset(); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Get() const { return fd_; }
  bool Ok() const { return fd_ >= 0; }
  /* Gives up the descriptor without closing it. */
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_ = -1;
};

std::string ErrnoText(int err) { return std::strerror(err); }

/* Creates the destination itself as needed (its own path is the caller's and is
 * followed as given). */
bool MakeDestination(const std::string &path, std::string &why) {
  std::string cur;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    cur = "/";
    i = 1;
  }
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) {
      if (!cur.empty() && cur.back() != '/') cur += '/';
      cur.append(path, i, j - i);
      if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) {
        why = "cannot create the destination " + cur + ": " + ErrnoText(errno);
        return false;
      }
    }
    i = j + 1;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "the destination " + path + " is not a folder";
    return false;
  }
  return true;
}

/* Opens (and with create, makes) the folder levels below base without following any
 * link. Returns the innermost folder; on failure a message saying which level. */
Fd OpenLevels(int base, const std::vector<std::string> &levels, size_t count, bool create, int &code,
              std::string &why) {
  Fd cur(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!cur.Ok()) {
    code = DZ_ERR_CREATE;
    why = ErrnoText(errno);
    return Fd();
  }
  for (size_t i = 0; i < count; i++) {
    const std::string &lvl = levels[i];
    if (create && ::mkdirat(cur.Get(), lvl.c_str(), 0777) != 0 && errno != EEXIST) {
      code = DZ_ERR_CREATE;
      why = "cannot create the folder \"" + lvl + "\": " + ErrnoText(errno);
      return Fd();
    }
    int fd = ::openat(cur.Get(), lvl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      struct stat st;
      if (::fstatat(cur.Get(), lvl.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        code = DZ_ERR_UNSAFE_NAME;
        why = "\"" + lvl + "\" in the destination is a link; it is not followed";
      } else if (err == ENOENT && !create) {
        code = DZ_OK;
        why.clear();
      } else {
        code = DZ_ERR_CREATE;
        why = "cannot open the folder \"" + lvl + "\": " + ErrnoText(err);
      }
      return Fd();
    }
    cur = Fd(fd);
  }
  code = DZ_OK;
  return cur;
}

/* The process's file-creation mask, read without changing it (umask() would, for a
 * moment, for every thread); -1 when it cannot be known. */
int CreationMask() {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int found = -1;
  while (std::fgets(line, sizeof line, f)) {
    unsigned v;
    if (std::sscanf(line, "Umask: %o", &v) == 1) {
      found = int(v & 0777);
      break;
    }
  }
  std::fclose(f);
  return found;
}

class FdSink final : public Sink {
public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool Write(const uint8_t *data, size_t len) override {
    while (len) {
      ssize_t n = ::write(fd_, data, len);
      if (n < 0) {
        if (errno == EINTR) continue;
        err_ = errno;
        return false;
      }
      data += n;
      len -= size_t(n);
    }
    return true;
  }
  std::string Error() const override { return "writing the file failed: " + ErrnoText(err_); }

private:
  int fd_;
  int err_ = 0;
};

/* ---- the work ---- */

struct Task {
  uint32_t index;                  /* position in the directory */
  std::vector<std::string> levels; /* where it goes, below the destination */
  bool directory;
};

/* What a worker needs from the calling thread. */
class Channel {
public:
  virtual ~Channel() = default;
  /* Overwrite question for an existing file: true = overwrite. */
  virtual bool AskOverwrite(const Task &t) = 0;
  /* Progress of one member; false = stop everything. */
  virtual bool Progress(const Task &t, uint64_t done) = 0;
};

struct Outcome {
  int code = DZ_OK;
  std::string message;
};

class Extractor {
public:
  Extractor(const Directory &dir, const ExtractOptions &o) : dir_(dir), o_(o) {}

  int destFd = -1;
  int creationMask = -1;
  std::atomic<bool> stop{false};

  /* The folder a worker wrote into last: members of one folder follow each other, so
   * its levels are opened once. The descriptor stays valid for the folder it was opened
   * on, whatever is renamed or replaced later. */
  struct FolderCache {
    std::vector<std::string> levels;
    Fd fd;
  };

  Outcome Run(Source &src, const Task &t, Channel &ch, FolderCache &cache) {
    Outcome out;
    const Entry &e = dir_.entries[t.index];
    auto progress = [&](uint64_t done) { return !stop.load() && ch.Progress(t, done); };
    const char *password = o_.hasPassword ? o_.password.c_str() : nullptr;
    if (o_.test) {
      NullSink sink;
      out.code = DecodeMember(src, dir_, e, password, sink, progress, out.message);
      return out;
    }
    size_t dirLevels = t.directory ? t.levels.size() : t.levels.size() - 1;
    bool cached = cache.fd.Ok() && cache.levels.size() == dirLevels &&
                  std::equal(cache.levels.begin(), cache.levels.end(), t.levels.begin());
    if (!cached) {
      std::string why;
      cache.fd = OpenLevels(destFd, t.levels, dirLevels, true, out.code, why);
      if (!cache.fd.Ok()) {
        cache.levels.clear();
        out.message = std::string(dir_.Name(e)) + ": " + why;
        return out;
      }
      cache.levels.assign(t.levels.begin(), t.levels.begin() + ptrdiff_t(dirLevels));
    }
    int parent = cache.fd.Get();
    if (t.directory) return out;

    const std::string &leaf = t.levels.back();
    const int createFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    /* The permissions: a Unix host's bits exactly (never set-user-ID, set-group-ID or
     * sticky), else the usual ones, without write permission for a read-only member. The
     * file is created with them; only what the creation mask took away is put back. */
    int mask = creationMask;
    mode_t wanted;
    bool exact = (e.unixMode & kUnixPermMask) != 0;
    if (exact) wanted = e.unixMode & kUnixPermMask;
    else wanted = mode_t(0666 & ~(mask < 0 ? 022 : mask));
    if (e.attributes & FILE_ATTRIBUTE_READONLY) wanted &= ~mode_t(0222);
    bool fix = mask < 0 || (wanted & mode_t(mask)) != 0;
    /* A file that does not exist yet is written under its own name: nothing can be lost
     * by a failure, which removes it again. */
    Fd file;
    bool direct = false;
    if (!o_.freshen) {
      int fd = ::openat(parent, leaf.c_str(), createFlags, wanted);
      if (fd >= 0) {
        file = Fd(fd);
        direct = true;
      } else if (errno != EEXIST) {
        out.code = DZ_ERR_CREATE;
        out.message = std::string(dir_.Name(e)) + ": cannot create the file: " + ErrnoText(errno);
        return out;
      }
    }
    std::string tmp;
    if (!direct) {
      struct stat st;
      bool exists = ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (exists && S_ISDIR(st.st_mode)) {
        out.code = DZ_ERR_CREATE;
        out.message = std::string(dir_.Name(e)) + ": a folder of that name exists in the destination";
        return out;
      }
      if (o_.freshen || o_.update) {
        if (!exists && o_.freshen) return out;
        if (exists) {
          int64_t slack = e.hasExtendedTime ? 0 : kDosTimeSlack;
          if (!(int64_t(st.st_mtime) + slack <= e.mtime && int64_t(st.st_mtime) < e.mtime)) return out;
        }
      } else if (exists && !o_.overwrite) {
        if (!ch.AskOverwrite(t)) return out;
      }
      /* An existing file is replaced only once the new data checked out: written under a
       * temporary name beside it, then renamed over it. */
      static std::atomic<unsigned> counter{0};
      for (int attempt = 0; attempt < 100 && !file.Ok(); attempt++) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".dz%x.%x.tmp", unsigned(::getpid()), counter.fetch_add(1));
        tmp = "." + leaf.substr(0, 200) + suffix;
        int fd = ::openat(parent, tmp.c_str(), createFlags, wanted);
        if (fd >= 0) file = Fd(fd);
        else if (errno != EEXIST) break;
      }
      if (!file.Ok()) {
        out.code = DZ_ERR_CREATE;
        out.message = std::string(dir_.Name(e)) + ": cannot create the file: " + ErrnoText(errno);
        return out;
      }
    }
    const std::string &written = direct ? leaf : tmp;
    FdSink sink(file.Get());
    out.code = DecodeMember(src, dir_, e, password, sink, progress, out.message);
    if (out.code == DZ_OK) {
      if (fix && exact) (void)::fchmod(file.Get(), wanted);
      struct timespec times[2];
      times[0].tv_sec = time_t(e.mtime);
      times[0].tv_nsec = 0;
      times[1] = times[0];
      (void)::futimens(file.Get(), times);
      if (::close(file.Release()) != 0) {
        out.code = DZ_ERR_WRITE;
        out.message = std::string(dir_.Name(e)) + ": writing the file failed: " + ErrnoText(errno);
      }
    }
    if (out.code == DZ_OK && !direct && ::renameat(parent, tmp.c_str(), parent, leaf.c_str()) != 0) {
      out.code = DZ_ERR_CREATE;
      out.message = std::string(dir_.Name(e)) + ": cannot create the file: " + ErrnoText(errno);
    }
    if (out.code != DZ_OK) {
      file.Reset();
      ::unlinkat(parent, written.c_str(), 0);
    }
    return out;
  }

  /* Times and permissions of the directory entries, once their contents are in place. */
  void FinishDirectories(const std::vector<Task> &tasks) {
    for (const Task &t : tasks) {
      if (!t.directory) continue;
      const Entry &e = dir_.entries[t.index];
      int code;
      std::string why;
      Fd d = OpenLevels(destFd, t.levels, t.levels.size(), false, code, why);
      if (!d.Ok()) continue;
      struct timespec times[2];
      times[0].tv_sec = time_t(e.mtime);
      times[0].tv_nsec = 0;
      times[1] = times[0];
      (void)::futimens(d.Get(), times);
      if (e.unixMode & kUnixPermMask) (void)::fchmod(d.Get(), (e.unixMode & kUnixPermMask) | 0700);
    }
  }

private:
  const Directory &dir_;
  const ExtractOptions &o_;
};

/* ---- callbacks on the calling thread ---- */

class Reporter {
public:
  Reporter(const Directory &dir, const ExtractOptions &o, const std::vector<Task> &tasks)
      : dir_(dir), o_(o) {
    for (const Task &t : tasks) total_ += dir.entries[t.index].size + 1;
  }

  bool AskOverwrite(const Task &t) {
    std::string text = "Replace the existing file " + std::string(dir_.Name(dir_.entries[t.index])) + "?";
    return ReportMessage(o_.messages, DZ_MSG_OVERWRITE, text.c_str(), kMessageTitle) == DZ_ANSWER_YES;
  }

  /* A member's progress; false when a callback asked to stop. */
  bool Progress(const Task &t, uint64_t done, bool finished) {
    const Entry &e = dir_.entries[t.index];
    std::string name(dir_.Name(e));
    /* 100 is said once per member, when it is complete and checked. */
    int percent = finished ? 100 : int(e.size ? std::min<uint64_t>(done * 100 / e.size, 99) : 0);
    bool keepGoing = true;
    if (o_.perFile) {
      int &last = lastPercent_[t.index];
      if (finished || percent >= last + 5 || done == 0) {
        last = percent;
        if (o_.perFile(name.c_str(), percent, o_.perFileContext) != 0) keepGoing = false;
      }
    }
    uint64_t &counted = counted_[t.index];
    uint64_t now = finished ? e.size + 1 : std::min(done, e.size);
    if (now > counted) {
      doneBytes_ += now - counted;
      counted = now;
    }
    if (o_.overall) {
      int overall = total_ ? int(doneBytes_ * 100 / total_) : 100;
      if (overall != lastOverall_ || finished) {
        lastOverall_ = overall;
        if (o_.overall(o_.test ? "Testing" : "Extracting", overall, o_.overallContext) != 0) keepGoing = false;
      }
    }
    return keepGoing;
  }

  void Failed(const Outcome &out) {
    if (out.code == DZ_ERR_ABORTED) return;
    ReportMessage(o_.messages, DZ_MSG_WARNING, out.message.c_str(), kMessageTitle);
  }

private:
  const Directory &dir_;
  const ExtractOptions &o_;
  uint64_t total_ = 0, doneBytes_ = 0;
  int lastOverall_ = -1;
  std::unordered_map<uint32_t, int> lastPercent_;
  std::unordered_map<uint32_t, uint64_t> counted_;
};

/* Runs a task on the calling thread: callbacks are called directly. */
class DirectChannel final : public Channel {
public:
  DirectChannel(Reporter &r, std::atomic<bool> &stop) : r_(r), stop_(stop) {}
  bool AskOverwrite(const Task &t) override { return r_.AskOverwrite(t); }
  bool Progress(const Task &t, uint64_t done) override {
    if (!r_.Progress(t, done, false)) stop_ = true;
    return !stop_;
  }

private:
  Reporter &r_;
  std::atomic<bool> &stop_;
};

/* Workers hand their callbacks to the calling thread through one queue. */
struct Event {
  enum Kind { Ask, Progress, Done };
  Event(Kind k, const Task *t) : kind(k), task(t) {}
  Kind kind;
  const Task *task;
  uint64_t done = 0;
  Outcome outcome;
  std::promise<bool> *answer = nullptr;
};

class Queue {
public:
  void Push(Event ev) {
    {
      std::lock_guard<std::mutex> lock(m_);
      q_.push_back(std::move(ev));
    }
    cv_.notify_one();
  }
  Event Pop() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !q_.empty(); });
    Event ev = std::move(q_.front());
    q_.pop_front();
    return ev;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Event> q_;
};

class QueueChannel final : public Channel {
public:
  QueueChannel(Queue &q, std::atomic<bool> &stop) : q_(q), stop_(stop) {}
  bool AskOverwrite(const Task &t) override {
    std::promise<bool> p;
    std::future<bool> f = p.get_future();
    Event ev(Event::Ask, &t);
    ev.answer = &p;
    q_.Push(std::move(ev));
    return f.get();
  }
  bool Progress(const Task &t, uint64_t done) override {
    const uint64_t step = 4u << 20; /* a progress event every 4 MiB of output */
    if (done == 0 || done / step != lastStep_) {
      lastStep_ = done / step;
      Event ev(Event::Progress, &t);
      ev.done = done;
      q_.Push(std::move(ev));
    }
    return !stop_;
  }
  void Reset() { lastStep_ = UINT64_MAX; }

private:
  Queue &q_;
  std::atomic<bool> &stop_;
  uint64_t lastStep_ = UINT64_MAX;
};

unsigned WorkerCount(const ExtractOptions &o, size_t tasks) {
  unsigned n = o.threads;
  if (const char *env = std::getenv("BSENGINE_THREADS")) {
    int v = std::atoi(env);
    if (v > 0) n = unsigned(v);
  }
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  n = std::min(n, 16u);
  return unsigned(std::min<size_t>(n, tasks));
}

} // namespace

int ExtractMembers(const Source &archive, const Directory &dir, const std::vector<uint32_t> &members,
                   const ExtractOptions &o) try {
  /* Failure codes by directory position, to pick the first one at the end. */
  std::vector<std::pair<uint32_t, int>> failures;
  auto note = [&](uint32_t index, int code) { failures.emplace_back(index, code); };
  auto result = [&]() {
    if (failures.empty()) return int(DZ_OK);
    for (const auto &f : failures)
      if (f.second == DZ_ERR_PASSWORD) return int(DZ_ERR_PASSWORD);
    return std::min_element(failures.begin(), failures.end())->second;
  };

  /* Which members become which paths: refusals are reported here, in directory order. */
  std::vector<Task> tasks;
  tasks.reserve(members.size());
  for (uint32_t idx : members) {
    const Entry &e = dir.entries[idx];
    std::string name(dir.Name(e));
    Task t{idx, {}, e.isDirectory};
    if (!o.test) {
      std::string why;
      if (e.nameProblem != NameProblem::None) {
        why = NameProblemText(e.nameProblem);
      } else if (e.isLink) {
        why = "it is a link; links are not extracted";
      } else {
        PathProblem p = SplitMemberPath(name, t.levels);
        if (p == PathProblem::Empty && e.isDirectory) continue; /* "./" and the like: nothing to make */
        if (p != PathProblem::None) why = PathProblemText(p);
      }
      if (!why.empty()) {
        std::string text = name + ": refused (" + why + ")";
        ReportMessage(o.messages, DZ_MSG_WARNING, text.c_str(), kMessageTitle);
        note(idx, DZ_ERR_UNSAFE_NAME);
        continue;
      }
      if (t.directory && (o.noDirectories || o.junkPaths)) continue;
      if (o.junkPaths) t.levels.erase(t.levels.begin(), t.levels.end() - 1);
    } else if (t.directory) {
      continue; /* nothing to check */
    }
    tasks.push_back(std::move(t));
  }

  Extractor ex(dir, o);
  Fd dest;
  if (!o.test && !tasks.empty()) {
    std::string why;
    if (!MakeDestination(o.destination, why)) {
      ReportMessage(o.messages, DZ_MSG_ERROR, why.c_str(), kMessageTitle);
      return DZ_ERR_CREATE;
    }
    dest = Fd(::open(o.destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dest.Ok()) {
      std::string text = "cannot open the destination " + o.destination + ": " + ErrnoText(errno);
      ReportMessage(o.messages, DZ_MSG_ERROR, text.c_str(), kMessageTitle);
      return DZ_ERR_CREATE;
    }
    ex.destFd = dest.Get();
    ex.creationMask = CreationMask();
  }

  /* Large members first, largest first, so that one big member does not start last;
   * the small ones after them in directory order, which keeps each folder's members
   * together for the workers' folder cache. */
  constexpr uint64_t kLarge = 1u << 20;
  std::vector<const Task *> order;
  order.reserve(tasks.size());
  for (const Task &t : tasks) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [&](const Task *a, const Task *b) {
    uint64_t sa = dir.entries[a->index].compSize, sb = dir.entries[b->index].compSize;
    if (sa >= kLarge || sb >= kLarge) return sa > sb;
    return false;
  });

  Reporter reporter(dir, o, tasks);
  std::vector<Outcome> outcomes(tasks.size());
  auto slot = [&](const Task *t) { return size_t(t - tasks.data()); };

  if (tasks.empty()) return result();
  unsigned workers = WorkerCount(o, tasks.size());
  std::vector<std::unique_ptr<Source>> sources;
  for (unsigned i = 0; i < workers; i++) {
    std::unique_ptr<Source> s = archive.Reopen();
    if (!s) break;
    sources.push_back(std::move(s));
  }
  if (sources.empty()) {
    ReportMessage(o.messages, DZ_MSG_ERROR, "The archive cannot be opened again for reading", kMessageTitle);
    return DZ_ERR_OPEN;
  }
  workers = unsigned(sources.size());

  /* Everything on the calling thread: one worker, or no thread to be had. */
  auto runHere = [&]() {
    DirectChannel ch(reporter, ex.stop);
    Extractor::FolderCache cache;
    for (const Task *t : order) {
      if (ex.stop) break;
      reporter.Progress(*t, 0, false);
      Outcome out = ex.Run(*sources[0], *t, ch, cache);
      if (out.code == DZ_OK) {
        if (!reporter.Progress(*t, dir.entries[t->index].size, true)) ex.stop = true;
      } else {
        reporter.Failed(out);
      }
      outcomes[slot(t)] = std::move(out);
    }
  };

  if (workers <= 1) {
    runHere();
  } else {
    Queue queue;
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; w++) {
      auto body = [&, w] {
        QueueChannel ch(queue, ex.stop);
        Extractor::FolderCache cache;
        while (true) {
          size_t i = next.fetch_add(1);
          if (i >= order.size()) break;
          const Task *t = order[i];
          Event done(Event::Done, t);
          if (ex.stop) {
            done.outcome.code = DZ_ERR_ABORTED;
          } else {
            try {
              ch.Reset();
              ch.Progress(*t, 0);
              done.outcome = ex.Run(*sources[w], *t, ch, cache);
            } catch (const std::bad_alloc &) {
              done.outcome.code = DZ_ERR_MEMORY;
              done.outcome.message = std::string(dir.Name(dir.entries[t->index])) + ": out of memory";
            } catch (...) {
              done.outcome.code = DZ_ERR_INTERNAL;
              done.outcome.message = std::string(dir.Name(dir.entries[t->index])) + ": unexpected failure";
            }
          }
          queue.Push(std::move(done));
        }
      };
      try {
        pool.emplace_back(body);
      } catch (const std::system_error &) {
        break; /* fewer workers; with none at all this thread does the work */
      }
    }
    if (pool.empty()) {
      runHere();
    } else {
      size_t done = 0;
      while (done < order.size()) {
        Event ev = queue.Pop();
        switch (ev.kind) {
        case Event::Ask:
          ev.answer->set_value(reporter.AskOverwrite(*ev.task));
          break;
        case Event::Progress:
          if (!ex.stop && !reporter.Progress(*ev.task, ev.done, false)) ex.stop = true;
          break;
        case Event::Done:
          done++;
          if (ev.outcome.code == DZ_OK) {
            if (!ex.stop && !reporter.Progress(*ev.task, dir.entries[ev.task->index].size, true)) ex.stop = true;
          } else {
            reporter.Failed(ev.outcome);
          }
          outcomes[slot(ev.task)] = std::move(ev.outcome);
          break;
        }
      }
      for (std::thread &th : pool) th.join();
    }
  }

  if (!o.test && !o.noDirectories) ex.FinishDirectories(tasks);
  if (ex.stop) return DZ_ERR_ABORTED;
  for (size_t i = 0; i < tasks.size(); i++)
    if (outcomes[i].code != DZ_OK) note(tasks[i].index, outcomes[i].code);
  return result();
} catch (const std::bad_alloc &) {
  ReportMessage(o.messages, DZ_MSG_ERROR, "Out of memory", kMessageTitle);
  return DZ_ERR_MEMORY;
}

} // namespace dz
