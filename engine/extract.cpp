// Extracting members into a destination directory, or testing them.
//
// Nothing is written outside the destination: member paths are split into levels (".."
// levels, absolute paths and drive letters refused), and every level is opened relative to
// its parent without following links (destfs.h), so a link that already sits in the
// destination is never followed. A new file is written under its own name and removed
// again if its data fails a check; a file that replaces an existing one is written to a
// temporary name beside it and renamed over it only when its data checked out, so a failed
// member never destroys the file it would have replaced. Link members are refused.
//
// The steps of ExtractMembers: plan the members' paths (refusals reported in directory
// order), open the destination, order the work (large members first), run it on the
// engine's worker pool with every callback on the calling thread, finish the folders'
// times, and pick the result code.
#include "engine/extract.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <unordered_map>

#include "engine/destfs.h"
#include "engine/dzcodes.h"
#include "engine/format.h"
#include "engine/messages.h"
#include "engine/names.h"
#include "engine/pattern.h"
#include "engine/workers.h"

namespace dz {

namespace {

// One member to extract or test.
struct Task {
  uint32_t index;                   // position in the directory
  std::vector<std::string> levels;  // where it goes, below the destination
  bool directory;
  // Later members (positions in the task list) that land on the same path: run after this
  // one, in directory order, by the same worker, so that the run's overwrite rule and not
  // the scheduler decides which one stays.
  std::vector<size_t> followers;
  bool follows = false;  // run as another task's follower
  bool existed = false;  // a folder that was in the destination before the run
};

// What a worker needs from the calling thread.
class Channel {
 public:
  virtual ~Channel() = default;
  // Overwrite question for an existing file: true = overwrite.
  virtual bool AskOverwrite(const Task &t) = 0;
  // Progress of one member; false = stop everything.
  virtual bool Progress(const Task &t, uint64_t done) = 0;
};

struct Outcome {
  int code = DZ_OK;
  std::string message;
};

// The failures of a run by directory position, and the code they make.
class CFailures {
 public:
  void Note(uint32_t index, int code) { m_failures.emplace_back(index, code); }
  void Skipped() { m_skipped = true; }
  // DZ_OK, or DZ_WARN_SKIPPED when members were skipped; DZ_ERR_PASSWORD when any member
  // failed for its password; else the code of the first failed member in directory order.
  int Result() const {
    if (m_failures.empty()) return m_skipped ? DZ_WARN_SKIPPED : DZ_OK;
    for (const auto &f : m_failures)
      if (f.second == DZ_ERR_PASSWORD) return DZ_ERR_PASSWORD;
    return std::min_element(m_failures.begin(), m_failures.end())->second;
  }

 private:
  std::vector<std::pair<uint32_t, int>> m_failures;
  bool m_skipped = false;
};

// ---- one member ----

// The folder a worker wrote into last: members of one folder follow each other, so its
// levels are opened once. The descriptor stays valid for the folder it was opened on,
// whatever is renamed or replaced later.
struct FolderCache {
  std::vector<std::string> levels;
  CFd fd;
  void Clear() {
    levels.clear();
    fd.Reset();
  }
};

// What happens to a member's file: for freshen and update decided before anything is
// decoded (the existing file's time decides); otherwise when its data is about to be
// written, by trying to create it (Undecided), which costs no look-up for a new file.
enum class Plan { Skip, New, Replace, Undecided };

// Members from this size on are written unnamed and named when they checked out: their
// writing takes long enough for a stop on the way (Ctrl+C, a killed process) to matter,
// and one more call costs nothing beside their data.
constexpr uint64_t kUnnamedFrom = 1u << 20;

// Begin's answer for a file kept by choice (the overwrite question answered no).
constexpr int kKeptByChoice = -2;

class CMemberExtractor {
 public:
  CMemberExtractor(const Directory &dir, const ExtractOptions &o) : m_dir(dir), m_o(o) {}

  FsHandle m_destFd = kNoFsHandle;
  // A run of few files sets their exact permissions outright: one call per file costs less
  // than reading the creation mask, which a larger run reads once, when a member needs it.
  bool m_fewFiles = false;
  std::atomic<bool> m_stop{false};

  // Extracts (or tests) one member.
  Outcome Run(Source &src, const Task &t, Channel &ch, FolderCache &cache) {
    Outcome out;
    const Entry &e = m_dir.entries[t.index];
    auto progress = [&](uint64_t done) { return !m_stop.load() && ch.Progress(t, done); };
    if (m_o.test) {
      NullSink sink;
      out.code = DecodeMember(src, m_dir, e, Password(), sink, progress, out.message);
      return out;
    }
    if (t.directory) {
      size_t made = 0;
      std::string why;
      // A member that failed on another worker may have taken back the levels this one was
      // making (they were empty and its own): made again once.
      if (!OpenMemberFolder(t, cache, out.code, why, &made)) {
        cache.Clear();
        why.clear();
        out.code = DZ_OK;
        if (!OpenMemberFolder(t, cache, out.code, why, &made)) out.message = Named(e, why);
      }
      return out;
    }
    const Plan plan = (m_o.freshen || m_o.update) ? Decide(t, cache, out) : Plan::Undecided;
    if (plan == Plan::Skip) return out;
    CMemberFile file(*this, t, cache, plan, ch);
    out.code = DecodeMember(src, m_dir, e, Password(), file, progress, out.message);
    if (out.code == kKeptByChoice) {
      out.code = DZ_OK;
      out.message.clear();
      return out;
    }
    file.Finish(out);
    return out;
  }

  // Times and permissions of the directory entries the run made, once their contents are in
  // place. A folder the archive lists is made again where a member that failed took it back
  // (it was empty then, and that member had made it first).
  void FinishDirectories(const std::vector<Task> &tasks, const std::vector<Outcome> &outcomes) {
    for (size_t i = 0; i < tasks.size(); ++i) {
      const Task &t = tasks[i];
      if (!t.directory || t.existed || outcomes[i].code != DZ_OK) continue;
      const Entry &e = m_dir.entries[t.index];
      int code;
      std::string why;
      CFd d = OpenLevels(m_destFd, t.levels, t.levels.size(), true, code, why);
      if (d.Ok()) FinishFolder(d.Get(), e.mtime, mode_t(e.unixMode & kUnixPermMask));
    }
  }

 private:
  struct Permissions {
    mode_t wanted;  // the bits the file gets
    bool exact;     // from a Unix host, exactly as stored
    bool fix;       // the creation mask took some away: set them again at the end
  };

  // The member's file, made only when its data is about to be written (the local header
  // and the password have checked out), and taken back with the folders it made when the
  // member fails.
  class CMemberFile final : public Sink {
   public:
    CMemberFile(CMemberExtractor &ex, const Task &t, FolderCache &cache, Plan plan, Channel &ch)
        : m_ex(ex), m_task(t), m_cache(cache), m_plan(plan), m_channel(ch),
          m_perm(ex.PermissionsOf(ex.m_dir.entries[t.index])) {}

    int Begin(std::string &why) override {
      int code = DZ_OK;
      if (!m_ex.OpenMemberFolder(m_task, m_cache, code, why, &m_madeLevels)) return code;
      code = Create(why);
      if (code == DZ_ERR_CREATE && m_createErrno == ENOENT) {
        // Another member took back the folder this worker had open: open it anew.
        m_cache.Clear();
        if (!m_ex.OpenMemberFolder(m_task, m_cache, code, why, &m_madeLevels)) return code;
        code = Create(why);
      }
      return code;
    }

    bool Write(const uint8_t *data, size_t len) override { return m_sink && m_sink->Write(data, len); }
    std::string Error() const override { return m_sink ? m_sink->Error() : "writing the file failed"; }

    // The member's file checked out (out.code DZ_OK) or failed: finished and put in place,
    // or removed with the folders it made.
    void Finish(Outcome &out) {
      const Entry &e = m_ex.m_dir.entries[m_task.index];
      const std::string &leaf = m_task.levels.back();
      const FsHandle parent = m_cache.fd.Get();
      if (m_unnamed) {
        if (out.code == DZ_OK && !FinishUnnamedFile(m_file, m_perm.fix, m_perm.wanted, e.mtime, parent, leaf)) {
          const int err = errno;
          out.code = err == EEXIST ? DZ_ERR_CREATE : DZ_ERR_WRITE;
          out.message = m_ex.Named(e, err == EEXIST ? "the file appeared in the destination meanwhile"
                                                    : "writing the file failed: " + ErrnoText(err));
        }
        m_file.Reset();  // a file never named goes with its descriptor
      } else if (m_file.Ok()) {
        if (out.code == DZ_OK && !FinishFile(m_file, m_perm.fix, m_perm.wanted, e.mtime)) {
          out.code = DZ_ERR_WRITE;
          out.message = m_ex.Named(e, "writing the file failed: " + ErrnoText(errno));
        }
        if (out.code == DZ_OK && m_plan == Plan::Replace && !RenameInFolder(parent, m_tmp, leaf)) {
          out.code = DZ_ERR_CREATE;
          out.message = m_ex.Named(e, "cannot create the file: " + ErrnoText(errno));
        }
        if (out.code != DZ_OK) {
          m_file.Reset();
          RemoveFile(parent, m_plan == Plan::Replace ? m_tmp : leaf);
        }
      }
      if (out.code != DZ_OK && m_madeLevels) {
        m_cache.Clear();
        RemoveEmptyLevels(m_ex.m_destFd, m_task.levels, m_task.levels.size() - 1, m_madeLevels);
      }
    }

   private:
    int Create(std::string &why) {
      const FsHandle parent = m_cache.fd.Get();
      const std::string &leaf = m_task.levels.back();
      // A large new member is written unnamed and named once it checked out (see
      // CreateUnnamedFile); where that cannot be, as a small one is.
      if ((m_plan == Plan::New || m_plan == Plan::Undecided) &&
          m_ex.m_dir.entries[m_task.index].size >= kUnnamedFrom && !LookAt(parent, leaf).exists) {
        m_file = CreateUnnamedFile(parent, m_perm.wanted);
        if (m_file.Ok()) {
          m_plan = Plan::New;
          m_unnamed = true;
          m_sink = std::make_unique<CFdSink>(m_file.Get());
          return DZ_OK;
        }
      }
      if (m_plan == Plan::Undecided) {
        m_file = CreateNewFile(parent, leaf, m_perm.wanted);
        if (m_file.Ok()) {
          m_plan = Plan::New;
          m_sink = std::make_unique<CFdSink>(m_file.Get());
          return DZ_OK;
        }
        if (errno != EEXIST) {
          m_createErrno = errno;
          why = "cannot create the file: " + ErrnoText(errno);
          return DZ_ERR_CREATE;
        }
        if (LookAt(parent, leaf).isFolder) {
          why = "a folder of that name exists in the destination";
          return DZ_ERR_CREATE;
        }
        if (!m_ex.m_o.overwrite && !m_channel.AskOverwrite(m_task)) {
          why = "kept";
          return kKeptByChoice;
        }
        m_plan = Plan::Replace;
      }
      // A new file is written under its own name: nothing can be lost by a failure, which
      // removes it again. An existing file is replaced only once the new data checked out:
      // written under a temporary name beside it, then renamed over it.
      m_file = m_plan == Plan::New ? CreateNewFile(parent, leaf, m_perm.wanted)
                                   : CreateTempFile(parent, leaf, m_perm.wanted, &m_tmp);
      if (!m_file.Ok()) {
        m_createErrno = errno;
        why = errno == EEXIST ? "the file appeared in the destination meanwhile"
                              : "cannot create the file: " + ErrnoText(errno);
        return DZ_ERR_CREATE;
      }
      m_sink = std::make_unique<CFdSink>(m_file.Get());
      return DZ_OK;
    }

    CMemberExtractor &m_ex;
    const Task &m_task;
    FolderCache &m_cache;
    Plan m_plan;
    Channel &m_channel;
    Permissions m_perm;
    CFd m_file;
    std::string m_tmp;
    std::unique_ptr<CFdSink> m_sink;
    size_t m_madeLevels = 0;
    int m_createErrno = 0;
    bool m_unnamed = false;  // m_file has no name until Finish gives it
  };

  const char *Password() const { return m_o.hasPassword ? m_o.password.c_str() : nullptr; }
  std::string Named(const Entry &e, const std::string &what) const { return std::string(m_dir.Name(e)) + ": " + what; }

  // A Unix host's bits exactly (never set-user-ID, set-group-ID or sticky), else the usual
  // ones, without write permission for a read-only member. The file is created with them;
  // only what the creation mask took away is put back.
  // The usual bits are left to the creation mask, as any new file's are.
  Permissions PermissionsOf(const Entry &e) {
    Permissions p;
    p.exact = (e.unixMode & kUnixPermMask) != 0;
    p.wanted = p.exact ? mode_t(e.unixMode & kUnixPermMask) : mode_t(0666);
    if (e.attributes & FILE_ATTRIBUTE_READONLY) p.wanted &= ~mode_t(0222);
    if (!p.exact) {
      p.fix = false;
      return p;
    }
    const int mask = Mask();
    p.fix = mask < 0 || (p.wanted & mode_t(mask)) != 0;
    return p;
  }

  // The creation mask, read once per run (-1: unknown, or not worth reading); two workers
  // that ask at once may both read it, and find the same.
  int Mask() {
    int mask = m_creationMask.load(std::memory_order_relaxed);
    if (mask == kMaskUnread) {
      mask = m_fewFiles ? -1 : CreationMask();
      m_creationMask.store(mask, std::memory_order_relaxed);
    }
    return mask;
  }

  // Opens (making them as needed) the folder levels the member goes into; *made gets how
  // many of them this call created.
  bool OpenMemberFolder(const Task &t, FolderCache &cache, int &code, std::string &why, size_t *made) {
    *made = 0;
    const size_t dirLevels = t.directory ? t.levels.size() : t.levels.size() - 1;
    const bool cached = cache.fd.Ok() && cache.levels.size() == dirLevels &&
                        std::equal(cache.levels.begin(), cache.levels.end(), t.levels.begin());
    if (cached) return true;
    cache.fd = OpenLevels(m_destFd, t.levels, dirLevels, true, code, why, made);
    if (!cache.fd.Ok()) {
      cache.levels.clear();
      return false;
    }
    cache.levels.assign(t.levels.begin(), t.levels.begin() + ptrdiff_t(dirLevels));
    return true;
  }

  // Freshen and update: decides, without making anything, whether the member's file is
  // written new, replaces an existing one that is older, or is left alone.
  Plan Decide(const Task &t, FolderCache &cache, Outcome &out) {
    const Entry &e = m_dir.entries[t.index];
    const size_t dirLevels = t.levels.size() - 1;
    ExistingEntry existing;
    const bool cached = cache.fd.Ok() && cache.levels.size() == dirLevels &&
                        std::equal(cache.levels.begin(), cache.levels.end(), t.levels.begin());
    if (cached) {
      existing = LookAt(cache.fd.Get(), t.levels.back());
    } else {
      std::string why;
      CFd parent = OpenLevels(m_destFd, t.levels, dirLevels, false, out.code, why);
      if (out.code != DZ_OK) {
        out.message = Named(e, why);
        return Plan::Skip;
      }
      if (parent.Ok()) existing = LookAt(parent.Get(), t.levels.back());
    }
    if (existing.exists && existing.isFolder) {
      out.code = DZ_ERR_CREATE;
      out.message = Named(e, "a folder of that name exists in the destination");
      return Plan::Skip;
    }
    if (!existing.exists) return m_o.freshen ? Plan::Skip : Plan::New;
    // The member's own time in seconds where it has one; a DOS time alone is a wall time and
    // is compared with the file's as one (see WallSecondsAfterDos).
    const bool newer = e.hasExtendedTime ? existing.mtime < e.mtime
                                         : -WallSecondsAfterDos(existing.mtime, e.dosDate, e.dosTime) >= kDosTimeSlack;
    return newer ? Plan::Replace : Plan::Skip;
  }

  const Directory &m_dir;
  const ExtractOptions &m_o;
  static constexpr int kMaskUnread = -2;
  std::atomic<int> m_creationMask{kMaskUnread};
};

// ---- callbacks on the calling thread ----

class CReporter {
 public:
  CReporter(const Directory &dir, const ExtractOptions &o, const std::vector<Task> &tasks) : m_dir(dir), m_o(o) {
    for (const Task &t : tasks) m_total += dir.entries[t.index].size + 1;
  }

  bool AskOverwrite(const Task &t) {
    const std::string text = "Replace the existing file " + std::string(m_dir.Name(m_dir.entries[t.index])) + "?";
    return ReportMessage(m_o.messages, DZ_MSG_OVERWRITE, text.c_str(), kMessageTitle) == DZ_ANSWER_YES;
  }

  // A member's progress; false when a callback asked to stop.
  bool Progress(const Task &t, uint64_t done, bool finished) {
    const Entry &e = m_dir.entries[t.index];
    // 100 is said once per member, when it is complete and checked.
    const int percent = finished ? 100 : int(e.size ? std::min<uint64_t>(done * 100 / e.size, 99) : 0);
    bool keepGoing = true;
    if (m_o.perFile) {
      int &last = m_lastPercent[t.index];
      if (finished || percent >= last + 5 || done == 0) {
        last = percent;
        const std::string name(m_dir.Name(e));
        if (m_o.perFile(name.c_str(), percent, m_o.perFileContext) != 0) keepGoing = false;
      }
    }
    uint64_t &counted = m_counted[t.index];
    const uint64_t now = finished ? e.size + 1 : std::min(done, e.size);
    if (now > counted) {
      m_doneBytes += now - counted;
      counted = now;
    }
    if (m_o.overall) {
      const int overall = m_total ? int(m_doneBytes * 100 / m_total) : 100;
      if (overall != m_lastOverall || finished) {
        m_lastOverall = overall;
        if (m_o.overall(m_o.test ? "Testing" : "Extracting", overall, m_o.overallContext) != 0) keepGoing = false;
      }
    }
    return keepGoing;
  }

  // A failed member's message. A password failure has none: the caller's question for a
  // new password is the message, and two prompts for one mistake help nobody.
  void Failed(const Outcome &out) {
    if (out.code == DZ_ERR_ABORTED || out.code == DZ_ERR_PASSWORD) return;
    ReportMessage(m_o.messages, DZ_MSG_WARNING, out.message.c_str(), kMessageTitle);
  }

 private:
  const Directory &m_dir;
  const ExtractOptions &m_o;
  uint64_t m_total = 0, m_doneBytes = 0;
  int m_lastOverall = -1;
  std::unordered_map<uint32_t, int> m_lastPercent;
  std::unordered_map<uint32_t, uint64_t> m_counted;
};

// Runs a task on the calling thread: callbacks are called directly.
class CDirectChannel final : public Channel {
 public:
  CDirectChannel(CReporter &r, std::atomic<bool> &stop) : m_reporter(r), m_stop(stop) {}
  bool AskOverwrite(const Task &t) override { return m_reporter.AskOverwrite(t); }
  bool Progress(const Task &t, uint64_t done) override {
    if (!m_reporter.Progress(t, done, false)) m_stop = true;
    return !m_stop;
  }

 private:
  CReporter &m_reporter;
  std::atomic<bool> &m_stop;
};

// Workers hand their callbacks to the calling thread through one queue.
struct Event {
  enum Kind { Ask, Progress, Done };
  Event(Kind k, const Task *t) : kind(k), task(t) {}
  Kind kind;
  const Task *task;
  uint64_t done = 0;
  Outcome outcome;
  std::promise<bool> *answer = nullptr;
};

class CEventQueue {
 public:
  void Push(Event ev) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(std::move(ev));
    }
    m_cv.notify_one();
  }
  Event Pop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_events.empty(); });
    Event ev = std::move(m_events.front());
    m_events.pop_front();
    return ev;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Event> m_events;
};

class CQueueChannel final : public Channel {
 public:
  CQueueChannel(CEventQueue &q, std::atomic<bool> &stop) : m_queue(q), m_stop(stop) {}
  bool AskOverwrite(const Task &t) override {
    std::promise<bool> p;
    std::future<bool> f = p.get_future();
    Event ev(Event::Ask, &t);
    ev.answer = &p;
    m_queue.Push(std::move(ev));
    return f.get();
  }
  bool Progress(const Task &t, uint64_t done) override {
    const uint64_t step = 4u << 20;  // a progress event every 4 MiB of output
    if (done == 0 || done / step != m_lastStep) {
      m_lastStep = done / step;
      Event ev(Event::Progress, &t);
      ev.done = done;
      m_queue.Push(std::move(ev));
    }
    return !m_stop;
  }
  void Reset() { m_lastStep = UINT64_MAX; }

 private:
  CEventQueue &m_queue;
  std::atomic<bool> &m_stop;
  uint64_t m_lastStep = UINT64_MAX;
};

// ---- the steps of ExtractMembers ----

// Whether the member's path below the destination stays within the run's bounds.
bool FitsTheDestination(const Task &t, const ExtractOptions &o) {
  if (t.levels.size() > kMaxMemberLevels) return false;
  size_t bytes = o.destinationLength;
  for (const std::string &level : t.levels) bytes += 1 + level.size();
  return bytes <= o.pathLimit;
}

// Members that land on one path ("a/b", "a//b", "./a/b"; on Windows also "A/B") are a
// collision, treated in directory order: with overwrite off the later ones are skipped, each with a message
// naming it; otherwise each runs after the one before it (see Task::followers).
void FindCollisions(const Directory &dir, const ExtractOptions &o, std::vector<Task> &tasks, CFailures &failures) {
  std::unordered_map<std::string, size_t> first;  // path -> the task that lands there first
  std::vector<bool> dropped(tasks.size(), false);
  for (size_t i = 0; i < tasks.size(); i++) {
    Task &t = tasks[i];
    if (t.directory) continue;
    std::string path;
    for (const std::string &level : t.levels) path += level + '/';
#ifdef _WIN32
    path = FoldName(path);  // the file system takes names without regard to case
#endif
    auto [it, fresh] = first.emplace(path, i);
    if (fresh) continue;
    const Task &head = tasks[it->second];
    if (!o.overwrite && !o.freshen && !o.update) {
      const std::string text = std::string(dir.Name(dir.entries[t.index])) + ": skipped: it lands on the same path as " +
                               std::string(dir.Name(dir.entries[head.index]));
      ReportMessage(o.messages, DZ_MSG_WARNING, text.c_str(), kMessageTitle);
      failures.Skipped();
      dropped[i] = true;
      continue;
    }
    tasks[it->second].followers.push_back(i);
    t.follows = true;
  }
  // Dropped tasks leave the list; follower positions are renumbered.
  std::vector<size_t> renumber(tasks.size());
  size_t kept = 0;
  for (size_t i = 0; i < tasks.size(); i++) renumber[i] = dropped[i] ? SIZE_MAX : kept++;
  if (kept == tasks.size()) return;
  std::vector<Task> left;
  left.reserve(kept);
  for (size_t i = 0; i < tasks.size(); i++) {
    if (dropped[i]) continue;
    for (size_t &f : tasks[i].followers) f = renumber[f];
    left.push_back(std::move(tasks[i]));
  }
  tasks.swap(left);
}

// Which members become which paths: refusals are reported here, in directory order.
std::vector<Task> PlanTasks(const Directory &dir, const std::vector<uint32_t> &members, const ExtractOptions &o,
                            CFailures &failures) {
  std::vector<Task> tasks;
  tasks.reserve(members.size());
  for (uint32_t idx : members) {
    const Entry &e = dir.entries[idx];
    Task t{idx, {}, e.isDirectory, {}, false};
    if (o.test) {
      if (!t.directory) tasks.push_back(std::move(t));  // a folder has nothing to check
      continue;
    }
    const std::string name(dir.Name(e));
    std::string why;
    if (e.nameProblem != NameProblem::None) {
      why = NameProblemText(e.nameProblem);
    } else if (e.isLink) {
      why = "it is a link; links are not extracted";
    } else {
      const PathProblem p = SplitMemberPath(name, t.levels);
      if (p == PathProblem::Empty && e.isDirectory) continue;  // "./" and the like: nothing to make
      if (p != PathProblem::None) why = PathProblemText(p);
    }
    auto refuse = [&](const std::string &reason) {
      const std::string text = name + ": refused (" + reason + ")";
      ReportMessage(o.messages, DZ_MSG_WARNING, text.c_str(), kMessageTitle);
      failures.Note(idx, DZ_ERR_UNSAFE_NAME);
    };
    if (!why.empty()) {
      refuse(why);
      continue;
    }
    // Freshen replaces files that are there and makes nothing new, folders included.
    if (t.directory && (o.noDirectories || o.junkPaths || o.freshen)) continue;
    if (o.junkPaths) t.levels.erase(t.levels.begin(), t.levels.end() - 1);
    // The levels the member makes, as this system names files (junked folders make none).
    for (size_t l = 0; why.empty() && l < t.levels.size(); ++l) why = LevelNameProblem(t.levels[l]);
    if (!why.empty()) {
      refuse(why);
      continue;
    }
    if (!FitsTheDestination(t, o)) {
      refuse("its path is too long or too deep for the destination");
      continue;
    }
    // Measured above as the Win32 path the callers build; written under the system's names.
    for (std::string &level : t.levels) NativeLevelName(level);
    tasks.push_back(std::move(t));
  }
  if (!o.test) FindCollisions(dir, o, tasks, failures);
  return tasks;
}

// Large members first, largest first, so that one big member does not start last; the
// small ones after them in directory order, which keeps each folder's members together
// for the workers' folder cache.
std::vector<const Task *> WorkOrder(const Directory &dir, const std::vector<Task> &tasks) {
  constexpr uint64_t kLarge = 1u << 20;
  std::vector<const Task *> order;
  order.reserve(tasks.size());
  for (const Task &t : tasks)
    if (!t.follows) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [&](const Task *a, const Task *b) {
    const uint64_t sa = dir.entries[a->index].compSize, sb = dir.entries[b->index].compSize;
    if (sa >= kLarge || sb >= kLarge) return sa > sb;
    return false;
  });
  return order;
}

// A worker holds its reader of the archive, the folder it writes into, the member's file and,
// while it makes a member's folders, a level or two on the way.
constexpr size_t kDescriptorsPerWorker = 5;
// Descriptors left to the process for what else it opens meanwhile (its callbacks, say).
constexpr size_t kDescriptorsSpared = 4;

// No more workers than the process's limit on open files lets work: past it every member
// would fail with "too many open files".
unsigned WithinDescriptors(unsigned workers) {
  if (workers <= 1) return workers;
  const size_t free = FreeFileDescriptors();
  if (free == SIZE_MAX) return workers;
  const size_t fit = free > kDescriptorsSpared ? (free - kDescriptorsSpared) / kDescriptorsPerWorker : 0;
  return unsigned(std::max<size_t>(1, std::min<size_t>(workers, fit)));
}

// One reader of the archive per worker: the archive's own for the first, a reopened one for
// each other (a reader keeps a position of its own).
class CReaders {
 public:
  CReaders(Source &archive, unsigned count) {
    m_all.push_back(&archive);
    for (unsigned i = 1; i < count; i++) {
      std::unique_ptr<Source> s = archive.Reopen();
      if (!s) break;
      m_all.push_back(s.get());
      m_owned.push_back(std::move(s));
    }
  }
  size_t size() const { return m_all.size(); }
  Source &operator[](size_t i) { return *m_all[i]; }

 private:
  std::vector<Source *> m_all;
  std::vector<std::unique_ptr<Source>> m_owned;
};

// Runs every task and collects the outcomes, indexed like tasks.
class CRun {
 public:
  CRun(const Directory &dir, const std::vector<Task> &tasks, const std::vector<const Task *> &order,
       CMemberExtractor &ex, CReporter &reporter)
      : m_dir(dir), m_tasks(tasks), m_order(order), m_ex(ex), m_reporter(reporter), m_outcomes(tasks.size()) {}

  // Everything on the calling thread: one worker, or no thread to be had.
  void OnCallingThread(Source &src) {
    CDirectChannel ch(m_reporter, m_ex.m_stop);
    FolderCache cache;
    for (const Task *head : m_order) {
      for (const Task *t : Group(*head)) {
        if (m_ex.m_stop) return;
        m_reporter.Progress(*t, 0, false);
        Finished(*t, m_ex.Run(src, *t, ch, cache));
      }
    }
  }

  // On the worker pool; the calling thread answers the workers' events.
  void OnWorkers(CReaders &sources) {
    CEventQueue queue;
    std::atomic<size_t> next{0};
    CWorkerPool pool;
    auto body = [&](unsigned w) {
      CQueueChannel ch(queue, m_ex.m_stop);
      FolderCache cache;
      for (size_t i; (i = next.fetch_add(1)) < m_order.size();) {
        for (const Task *t : Group(*m_order[i])) {
          Event done(Event::Done, t);
          if (m_ex.m_stop) {
            done.outcome.code = DZ_ERR_ABORTED;
          } else {
            ch.Reset();
            ch.Progress(*t, 0);
            done.outcome = RunGuarded(sources[w], *t, ch, cache);
          }
          queue.Push(std::move(done));
        }
      }
    };
    if (pool.Start(unsigned(sources.size()), body) == 0) return OnCallingThread(sources[0]);
    for (size_t done = 0; done < m_tasks.size();) {
      Event ev = queue.Pop();
      switch (ev.kind) {
      case Event::Ask:
        ev.answer->set_value(m_reporter.AskOverwrite(*ev.task));
        break;
      case Event::Progress:
        if (!m_ex.m_stop && !m_reporter.Progress(*ev.task, ev.done, false)) m_ex.m_stop = true;
        break;
      case Event::Done:
        done++;
        Finished(*ev.task, std::move(ev.outcome));
        break;
      }
    }
    pool.Join();
  }

  // A task and the tasks that land on its path after it, in directory order.
  std::vector<const Task *> Group(const Task &head) const {
    std::vector<const Task *> group{&head};
    for (size_t f : head.followers) group.push_back(&m_tasks[f]);
    return group;
  }

  const std::vector<Outcome> &Outcomes() const { return m_outcomes; }

  void NoteFailures(CFailures &failures) const {
    for (size_t i = 0; i < m_tasks.size(); i++)
      if (m_outcomes[i].code != DZ_OK) failures.Note(m_tasks[i].index, m_outcomes[i].code);
  }

 private:
  Outcome RunGuarded(Source &src, const Task &t, Channel &ch, FolderCache &cache) {
    Outcome out;
    try {
      return m_ex.Run(src, t, ch, cache);
    } catch (const std::bad_alloc &) {
      out.code = DZ_ERR_MEMORY;
      out.message = std::string(m_dir.Name(m_dir.entries[t.index])) + ": out of memory";
    } catch (...) {
      out.code = DZ_ERR_INTERNAL;
      out.message = std::string(m_dir.Name(m_dir.entries[t.index])) + ": unexpected failure";
    }
    return out;
  }

  // A member is done: its 100 % or its failure is reported, its outcome kept.
  void Finished(const Task &t, Outcome out) {
    if (out.code == DZ_OK) {
      if (!m_ex.m_stop && !m_reporter.Progress(t, m_dir.entries[t.index].size, true)) m_ex.m_stop = true;
    } else {
      m_reporter.Failed(out);
    }
    m_outcomes[size_t(&t - m_tasks.data())] = std::move(out);
  }

  const Directory &m_dir;
  const std::vector<Task> &m_tasks;
  const std::vector<const Task *> &m_order;
  CMemberExtractor &m_ex;
  CReporter &m_reporter;
  std::vector<Outcome> m_outcomes;
};

}  // namespace

int ExtractMembers(Source &archive, const Directory &dir, const std::vector<uint32_t> &members,
                   const ExtractOptions &o) try {
  CFailures failures;
  std::vector<Task> tasks = PlanTasks(dir, members, o, failures);
  if (tasks.empty()) return failures.Result();

  CMemberExtractor ex(dir, o);
  CFd dest;
  if (!o.test) {
    std::string why;
    dest = OpenDestination(o.destination, why);
    if (!dest.Ok()) {
      ReportMessage(o.messages, DZ_MSG_ERROR, why.c_str(), kMessageTitle);
      return DZ_ERR_CREATE;
    }
    ex.m_destFd = dest.Get();
    ex.m_fewFiles = std::count_if(tasks.begin(), tasks.end(), [](const Task &t) { return !t.directory; }) <= 2;
    // Folders the destination has already keep their own permissions and times (as unzip
    // leaves them): only those the run makes take the archive's.
    for (Task &t : tasks) {
      if (!t.directory) continue;
      int code = DZ_OK;
      std::string why;
      t.existed = OpenLevels(ex.m_destFd, t.levels, t.levels.size(), false, code, why).Ok();
    }
  }

  const std::vector<const Task *> order = WorkOrder(dir, tasks);
  CReaders sources(archive, WithinDescriptors(WorkerCount(order.size(), o.threads)));
  CReporter reporter(dir, o, tasks);
  CRun run(dir, tasks, order, ex, reporter);
  if (sources.size() == 1) run.OnCallingThread(sources[0]);
  else run.OnWorkers(sources);

  if (!o.test && !o.noDirectories && !ex.m_stop) ex.FinishDirectories(tasks, run.Outcomes());
  if (ex.m_stop) return DZ_ERR_ABORTED;
  run.NoteFailures(failures);
  return failures.Result();
} catch (const std::bad_alloc &) {
  ReportMessage(o.messages, DZ_MSG_ERROR, "Out of memory", kMessageTitle);
  return DZ_ERR_MEMORY;
}

}  // namespace dz
