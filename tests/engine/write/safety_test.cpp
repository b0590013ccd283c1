// The old archive survives every failed, aborted or killed write byte for byte, and no
// temporary file stays behind: progress-callback aborts at every call, a write failing at
// every I/O point (BS_ENGINE_FAIL_AT), a process killed at every write, flush and rename
// (BS_ENGINE_KILL_AT), and a really full disk.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>
#include <cstdlib>
#include <thread>

#include "engine/dzcodes.h"
#include "engine/writer_io.h"
#include "bsplatform/kernel.h"
#include "helpers.h"

namespace wt {
namespace {

constexpr int64_t kT0 = 1700000000;

// The three operations, each starting from the same old archive.
enum class Op { Add, Update, Delete };
const char *OpName(Op op) { return op == Op::Add ? "add" : op == Op::Update ? "update" : "delete"; }

class SafetyTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    // Larger than the writer's 2 MiB buffer, so an operation has several write points.
    WriteFileBytes(P("v1/a.txt"), Text(300000, 1));
    WriteFileBytes(P("v1/d/big.bin"), Noise(2500000, 2));
    WriteFileBytes(P("v1/d/c.txt"), Text(100000, 3));
    for (const char *f : {"v1/a.txt", "v1/d/big.bin", "v1/d/c.txt"}) SetMtime(P(f), kT0);
    WriteFileBytes(P("v2/a.txt"), Text(400000, 4));
    WriteFileBytes(P("v2/n/new.bin"), Noise(3000000, 5));
    SetMtime(P("v2/a.txt"), kT0 + 60);
    ASSERT_EQ(Add(P("orig.zip"), P("v1")), DZ_OK);
    m_orig = ReadFileBytes(P("orig.zip"));
  }
  void TearDown() override {
    ::unsetenv("BS_ENGINE_FAIL_AT");
    ::unsetenv("BS_ENGINE_KILL_AT");
    WriterTest::TearDown();
  }
  void Reset() { WriteFileBytes(P("a.zip"), m_orig); }
  int Run(Op op, const Call &base = Call()) {
    Call c = base;
    switch (op) {
    case Op::Add: c.function = DZIP_ADD; return Zip(P("a.zip"), P("v2") + "\\*.*", c);
    case Op::Update: c.function = DZIP_UPDATE; return Zip(P("a.zip"), P("v2") + "\\*.*", c);
    case Op::Delete: c.function = DZIP_DELETE; return Zip(P("a.zip"), "\"d\\big.bin\"", c);
    }
    return -1;
  }
  std::string m_orig;
};

struct Progress {
  std::thread::id caller;
  int calls = 0, abortAt = 0;
  bool wrongThread = false, outOfRange = false;
  int last = -1;
  std::set<std::string> texts;
};

int CALLBACK OnProgress(LPCSTR text, int pos, void *ctx) {
  auto *p = static_cast<Progress *>(ctx);
  p->texts.insert(text ? text : "");
  if (std::this_thread::get_id() != p->caller) p->wrongThread = true;
  if (pos < 0 || pos > 100) p->outOfRange = true;
  p->last = pos;
  return ++p->calls == p->abortAt ? 1 : 0;
}

// Another program's write while this one runs (here: from the first progress call, the
// archive replaced by a rename, as another writer commits) is never overwritten: this write
// fails, naming why, and the archive stays as the other program left it.
struct Intruder {
  std::string archive, replacement;
  bool done = false;
};

int CALLBACK ReplaceArchiveOnce(LPCSTR, int, void *ctx) {
  auto *in = static_cast<Intruder *>(ctx);
  if (!in->done) {
    in->done = true;
    WriteFileBytes(in->archive + ".other", in->replacement);
    ::rename((in->archive + ".other").c_str(), in->archive.c_str());
  }
  return 0;
}

TEST_F(SafetyTest, AnArchiveAnotherProgramChangedMeanwhileIsLeftAsItMadeIt) {
  WriteFileBytes(P("v3/other.txt"), "the other program's member");
  ASSERT_EQ(Add(P("other.zip"), P("v3")), DZ_OK);
  const std::string other = ReadFileBytes(P("other.zip"));
  for (Op op : {Op::Add, Op::Update, Op::Delete}) {
    SCOPED_TRACE(OpName(op));
    Reset();
    Intruder in{P("a.zip"), other};
    Call c;
    c.overall = ReplaceArchiveOnce;
    c.context = &in;
    EXPECT_EQ(Run(op, c), DZ_ERR_WRITE);
    EXPECT_TRUE(in.done);
    EXPECT_EQ(ReadFileBytes(P("a.zip")), other);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// Whether another writer could take the folder's lock now.
bool FolderIsFree(const std::string &dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

// The look whether the archive is unchanged and the rename over it are made under the
// folder's lock, so a second writer's look and rename cannot fall between them (both would
// find the archive unchanged, and one write would be lost with both reporting success).
TEST_F(SafetyTest, TheLookAndTheRenameAreMadeUnderTheFoldersLock) {
  dz::CArchiveOut out;
  ASSERT_TRUE(out.Create(P("a.zip")));
  ASSERT_TRUE(out.Write("new", 3));
  bool lockedWhileLooking = false;
  ASSERT_TRUE(out.Commit([&] {
    lockedWhileLooking = !FolderIsFree(m_dir);
    return true;
  }));
  EXPECT_TRUE(lockedWhileLooking);
  EXPECT_TRUE(FolderIsFree(m_dir));
  EXPECT_EQ(ReadFileBytes(P("a.zip")), "new");

  // Anyone who may read the folder can lock it: a lock held on past any writer's moment
  // fails the write (after a few seconds) instead of holding it for ever.
  const int held = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  dz::CArchiveOut blocked;
  ASSERT_TRUE(blocked.Create(P("a.zip")));
  ASSERT_TRUE(blocked.Write("newer", 5));
  EXPECT_FALSE(blocked.Commit());
  EXPECT_EQ(blocked.Error(), DWORD(ERROR_LOCK_VIOLATION));
  blocked.Discard();
  ::close(held);
  EXPECT_EQ(ReadFileBytes(P("a.zip")), "new");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Should an interrupt end the process in the middle of a write (no turn came to abort it
// in), its last step removes the new archive's temporary file: noted while the write runs,
// forgotten once it is renamed or removed.
struct LastStep {
  std::vector<std::string> before, after;
  std::function<std::vector<std::string>()> leftovers;
};

int CALLBACK EndLikeAnInterrupt(LPCSTR, int, void *ctx) {
  auto *s = static_cast<LastStep *>(ctx);
  if (s->before.empty()) {
    s->before = s->leftovers();
    bsplatform::RemoveUnfinishedFiles();
    s->after = s->leftovers();
  }
  return 0;
}

TEST_F(SafetyTest, TheInterruptsLastStepRemovesTheUnfinishedArchive) {
  for (Op op : {Op::Add, Op::Delete}) {
    SCOPED_TRACE(OpName(op));
    Reset();
    LastStep step;
    step.leftovers = [&] { return Leftovers(); };
    Call c;
    c.overall = EndLikeAnInterrupt;
    c.context = &step;
    EXPECT_NE(Run(op, c), DZ_OK);  // its file is gone: it cannot be renamed
    EXPECT_EQ(step.before.size(), 1u);
    EXPECT_EQ(step.after, std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytes(P("a.zip")), m_orig);
  }
  // A finished write is forgotten: the last step of a later interrupt leaves its archive.
  Reset();
  ASSERT_EQ(Run(Op::Add), DZ_OK);
  const std::string written = ReadFileBytes(P("a.zip"));
  bsplatform::RemoveUnfinishedFiles();
  EXPECT_EQ(ReadFileBytes(P("a.zip")), written);
}

TEST_F(SafetyTest, ProgressRunsOnCallerAndAbortChangesNothing) {
  for (Op op : {Op::Add, Op::Update, Op::Delete}) {
    SCOPED_TRACE(OpName(op));
    Reset();
    Progress p;
    p.caller = std::this_thread::get_id();
    Call c;
    c.overall = c.perFile = OnProgress;
    c.context = &p;
    ASSERT_EQ(Run(op, c), DZ_OK);
    EXPECT_FALSE(p.wrongThread);
    EXPECT_FALSE(p.outOfRange);
    EXPECT_EQ(p.last, 100);
    // Per-file texts name the files compressed; the overall text is the archive.
    if (op == Op::Add) {
      EXPECT_EQ(p.texts, (std::set<std::string>{P("a.zip"), P("v2") + "\\a.txt", P("v2") + "\\n\\new.bin"}));
    }
    const int total = p.calls;
    ASSERT_GT(total, 2);
    const std::string done = ReadFileBytes(P("a.zip"));
    // An abort at any call leaves the old archive; the run without abort is repeatable.
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE(n);
      Reset();
      Progress q;
      q.caller = std::this_thread::get_id();
      q.abortAt = n;
      c.context = &q;
      ASSERT_EQ(Run(op, c), DZ_ERR_ABORTED);
      ASSERT_EQ(ReadFileBytes(P("a.zip")), m_orig);
      ASSERT_TRUE(Leftovers().empty());
    }
    Reset();
    c.overall = c.perFile = nullptr;
    ASSERT_EQ(Run(op, c), DZ_OK);
    EXPECT_EQ(ReadFileBytes(P("a.zip")), done);
  }
}

TEST_F(SafetyTest, FailureAtEveryIoPointKeepsOriginal) {
  for (Op op : {Op::Add, Op::Update, Op::Delete}) {
    SCOPED_TRACE(OpName(op));
    int n = 1;
    for (;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 200);
      Reset();
      ::setenv("BS_ENGINE_FAIL_AT", std::to_string(n).c_str(), 1);
      const int rc = Run(op);
      if (rc == DZ_OK) break;
      ASSERT_EQ(rc, DZ_ERR_WRITE);
      ASSERT_EQ(ReadFileBytes(P("a.zip")), m_orig);
      ASSERT_TRUE(Leftovers().empty());
    }
    EXPECT_GE(n, 4) << "several writes, a flush and a rename";
    ::unsetenv("BS_ENGINE_FAIL_AT");
  }
}

TEST_F(SafetyTest, KilledAtEveryIoPointKeepsOriginal) {
  for (Op op : {Op::Add, Op::Update, Op::Delete}) {
    SCOPED_TRACE(OpName(op));
    Reset();
    ASSERT_EQ(Run(op), DZ_OK);
    const std::string finished = ReadFileBytes(P("a.zip"));
    int n = 1, killed = 0;
    for (;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 200);
      Reset();
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::setenv("BS_ENGINE_KILL_AT", std::to_string(n).c_str(), 1);
        ::_exit(Run(op));
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), DZ_OK);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      ++killed;
      const std::string now = ReadFileBytes(P("a.zip"));
      // Killed before the rename: the old archive; at no point anything in between.
      ASSERT_TRUE(now == m_orig || now == finished);
      // The next write cleans what the killed one left.
      if (!Leftovers().empty()) {
        Reset();
        ASSERT_EQ(Run(op), DZ_OK);
        ASSERT_TRUE(Leftovers().empty());
      }
    }
    EXPECT_GE(killed, 3);
    EXPECT_EQ(ReadFileBytes(P("a.zip")), finished);
  }
}

TEST_F(SafetyTest, FullDiskKeepsOriginal) {
  const std::string mnt = P("small");
  ::mkdir(mnt.c_str(), 0755);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  // The old archive fits; the new one (about 3 MiB more) does not.
  const std::string small = mnt + "/a.zip";
  WriteFileBytes(P("tiny/t.txt"), "tiny");
  ASSERT_EQ(Add(small, P("tiny")), DZ_OK);
  const std::string before = ReadFileBytes(small);
  EXPECT_EQ(Add(small, P("v2")), DZ_ERR_WRITE);
  EXPECT_EQ(ReadFileBytes(small), before);
  bool stray = false;
  for (const std::string &n : ListDir(mnt)) stray |= n != "a.zip";
  EXPECT_FALSE(stray);
}

}  // namespace
}  // namespace wt
