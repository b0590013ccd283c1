// Taking members out through the bundlescope program, as a shell does: copy-out drags items
// out of the archive's folder onto a file-system folder (the folder's data object, the
// drag loop, the folder's drop target), open-temp extracts one member into the folder's
// working directory. The archives are made by Python's zipfile and Info-ZIP zip; what lands
// in the folder is compared with what Info-ZIP unzip extracts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/hostprogram.h"
#include "support/scratch.h"

namespace bstest {
namespace {

ScratchRoot *const g_root = AddScratchRoot("transfer-host");
std::string Root() { return g_root->Path(); }

// What a folder holds: relative path -> "d" for a folder, "l" for a link, else the file's
// bytes; and each file's modification time.
struct Tree {
  std::map<std::string, std::string> entries;
  std::map<std::string, long long> mtimes;
};

Tree ReadTree(const std::string &dir) {
  Tree tree;
  std::string list = Root() + "/tree.txt";
  RunShell("cd " + ShellQuote(dir) + " && find . -mindepth 1 -printf '%y %T@ %P\\n' > " + ShellQuote(list));
  std::istringstream in(ReadWholeFile(list));
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find(' '), b = line.find(' ', a + 1);
    std::string kind = line.substr(0, a), path = line.substr(b + 1);
    long long mtime = std::stoll(line.substr(a + 1, b - a - 1));
    if (kind == "d") {
      tree.entries[path] = "d";
    } else if (kind == "l") {
      tree.entries[path] = "l";
    } else {
      tree.entries[path] = ReadWholeFile(dir + "/" + path);
      tree.mtimes[path] = mtime;
    }
  }
  return tree;
}

class TransferHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    std::string n = std::to_string(++counter);
    home = Root() + "/home-" + n;
    temp = Root() + "/temp-" + n;
    work = Root() + "/work-" + n;
    RunShell("mkdir -p " + ShellQuote(home) + " " + ShellQuote(temp) + " " + ShellQuote(work));
  }
  std::string Env() const { return "BUNDLESCOPE_HOME=" + ShellQuote(home) + " TMPDIR=" + ShellQuote(temp) + " "; }
  HostResult Host(const std::string &args, const std::string &env = "") {
    return RunHost(Env() + env + " ", args, work);
  }

 public:
  // Runs a Python script with the arguments (paths) given.
  void Python(const std::string &script, const std::string &args) {
    std::string file = work + "/make.py";
    std::ofstream(file) << script;
    ASSERT_EQ(RunShell("python3 " + ShellQuote(file) + " " + args), 0);
  }
 protected:
  // No working directory of the system is left in TEMP.
  void ExpectNoWorkingDirectories() {
    Tree left = ReadTree(temp);
    for (const auto &[path, what] : left.entries) {
      EXPECT_NE(path.rfind("TD_", 0), 0u) << "left behind: " << path;
    }
  }
  std::string home, temp, work;
};

// Nested folders, an empty file, a non-ASCII name, a directory entry with nothing in it, a
// binary member, members with their own times, and one encrypted member (Info-ZIP zip -P).
std::string MakeTreeArchiveIn(TransferHostTest &t, const std::string &work) {
  std::string src = work + "/src";
  std::string archive = work + "/tree.zip";
  t.Python(R"(
import os, sys, random
src = sys.argv[1]
files = {
    'top.txt': b'top level\n',
    'docs/readme.txt': b'read me\n' * 100,
    'docs/empty.txt': b'',
    'docs/caf\u00e9 cr\u00e8me.txt': 'non-ASCII name \u00e9\n'.encode(),
    'docs/a/b/c/deep.bin': bytes(random.Random(5).getrandbits(8) for _ in range(300000)),
    'secret/locked.txt': b'locked text\n',
}
for i, (path, data) in enumerate(sorted(files.items())):
    full = os.path.join(src, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)
    t = 1700000000 + i * 3600 + i * 7
    os.utime(full, (t, t))
os.makedirs(os.path.join(src, 'docs', 'nothing'), exist_ok=True)
)",
           ShellQuote(src));
  EXPECT_EQ(RunShell("cd " + ShellQuote(src) + " && zip -q -r -X " + ShellQuote(archive) +
                     " top.txt docs && zip -q -X -P pw123 " + ShellQuote(archive) + " secret/locked.txt"),
            0);
  return archive;
}

TEST_F(TransferHostTest, CopyOutReproducesTheArchivesTree) {
  std::string archive = MakeTreeArchiveIn(*this, work);
  std::string reference = work + "/reference";
  ASSERT_EQ(RunShell("unzip -q -P pw123 " + ShellQuote(archive) + " -d " + ShellQuote(reference)), 0);
  Tree want = ReadTree(reference);
  ASSERT_GE(want.entries.size(), 10u);

  for (const char *via : {"", " --via hdrop"}) {
    SCOPED_TRACE(*via ? via : "streams");
    std::string dir = work + (*via ? "/out-hdrop" : "/out-streams");
    RunShell("mkdir -p " + ShellQuote(dir));
    // The decryption password comes from the environment, typed into the passwords dialog
    // after the question about the wrong (empty) one.
    HostResult r = Host("copy-out " + ShellQuote(archive) + " top.txt docs secret --to " + ShellQuote(dir) + via +
                            " --desk answers --yes --ok --answer textenv:1040=BS_PASSWORD",
                        "BS_PASSWORD=pw123");
    EXPECT_EQ(r.status, 0) << r.err;
    Tree got = ReadTree(dir);
    EXPECT_EQ(got.entries, want.entries);
    for (const auto &[path, mtime] : want.mtimes) {
      ASSERT_TRUE(got.mtimes.count(path)) << path;
      EXPECT_EQ(got.mtimes[path], mtime) << path << ": the member's time";
    }
    ExpectNoWorkingDirectories();
  }
}

TEST_F(TransferHostTest, WrongPasswordAnsweredNoCopiesNothingOfThatMember) {
  std::string archive = MakeTreeArchiveIn(*this, work);
  std::string dir = work + "/out";
  RunShell("mkdir -p " + ShellQuote(dir));
  HostResult r = Host("copy-out " + ShellQuote(archive) + " secret --to " + ShellQuote(dir) + " --desk answers --no");
  EXPECT_NE(r.status, 0);
  Tree got = ReadTree(dir);
  EXPECT_EQ(got.entries.count("secret/locked.txt"), 0u);
  for (const auto &[path, what] : got.entries) EXPECT_EQ(what, "d") << "no file at all: " << path;
  ExpectNoWorkingDirectories();
}

TEST_F(TransferHostTest, HostileArchiveWritesNothingOutsideTheFolder) {
  std::string archive = work + "/hostile.zip";
  Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('../x', b'climbs out\n')
    z.writestr('ok/../../y', b'climbs out too\n')
    link = zipfile.ZipInfo('ok/link')
    link.external_attr = 0o120777 << 16
    z.writestr(link, '/etc/passwd')
    z.writestr('ok/fine.txt', b'fine\n')
)",
         ShellQuote(archive));
  std::string outer = work + "/outer";
  std::string dir = outer + "/dir";
  RunShell("mkdir -p " + ShellQuote(dir));
  // Every item of the root level: the ".." folder the names imply, and "ok".
  for (const char *items : {"ok", "..", ".. ok"}) {
    SCOPED_TRACE(items);
    Host("copy-out " + ShellQuote(archive) + " " + items + " --to " + ShellQuote(dir) + " --desk answers --no");
    Tree outside = ReadTree(outer);
    for (const auto &[path, what] : outside.entries) {
      EXPECT_EQ(path.rfind("dir", 0), 0u) << "written outside the folder: " << path;
      EXPECT_NE(what, "l") << "a link was made: " << path;
    }
    EXPECT_EQ(access((work + "/x").c_str(), F_OK), -1);
    EXPECT_EQ(access((temp + "/x").c_str(), F_OK), -1) << "nothing beside the working directory either";
    EXPECT_EQ(access((temp + "/y").c_str(), F_OK), -1);
  }
  // The link member fails the extraction (it is refused, never made), which ends the
  // selection's extraction as any member's failure does; the refused names are never
  // written anywhere.
  Tree inside = ReadTree(dir);
  for (const auto &[path, what] : inside.entries) {
    EXPECT_NE(what, "l") << path;
    EXPECT_EQ(path.find(".."), std::string::npos) << path;
  }
  ExpectNoWorkingDirectories();
}

// Runs the host with its input and output on pipes; on every output the callback may write
// to its input or close it. The exit status.
int Interact(const std::vector<std::string> &args, const std::vector<std::string> &env,
             const std::function<void(const std::string &, int &)> &onOutput, std::string &out) {
  int in[2], outp[2];
  if (pipe(in) != 0 || pipe(outp) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(outp[1], 1);
    dup2(outp[1], 2);
    close(in[1]);
    close(outp[0]);
    for (const std::string &e : env) putenv(strdup(e.c_str()));
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(outp[1]);
  int input = in[1];
  for (;;) {
    pollfd p{outp[0], POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    ssize_t n = read(outp[0], buf, sizeof(buf));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    onOutput(out, input);
  }
  if (input >= 0) close(input);
  close(outp[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TransferHostTest, AbortDuringALargeDragLeavesNoPartialFile) {
  std::string archive = work + "/big.zip";
  Python(R"(
import sys, zipfile, random
block = bytes(random.Random(7).getrandbits(8) for _ in range(1 << 16))
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for i in range(8):
        z.writestr('big/part%d.bin' % i, block * 192)   # 12 MiB each
)",
         ShellQuote(archive));
  std::string dir = work + "/out";
  RunShell("mkdir -p " + ShellQuote(dir));
  bool aborted = false;
  int keys = 0;
  std::string out;
  // The console desk shows the progress window as a line and takes a key for its Abort
  // button; the abort is given while the first stream request extracts the selection.
  int status = Interact({HostPath(), "copy-out", archive, "big", "--to", dir, "--desk", "console"},
                        {"BUNDLESCOPE_HOME=" + home, "TMPDIR=" + temp},
                        [&](const std::string &text, int &input) {
                          // The Abort button took the key; its line may arrive in one read
                          // with the copy engine's notice that follows it.
                          if (text.find("( Wait )") != std::string::npos) aborted = true;
                          if (input < 0) return;
                          if (text.find("Error Copying") != std::string::npos) {
                            // Only an abort fails the stream requests of this archive: the
                            // key was taken even when the window had no turn to show it.
                            if (keys > 0) aborted = true;
                            close(input);  // the copy engine's notice: no more input
                            input = -1;
                          } else if (aborted) {
                            return;
                          } else if (text.find("Decompressing... | part1.bin") != std::string::npos) {
                            // While the selection is being extracted for its streams. A key
                            // reaches whichever window takes its turn first and the copy
                            // engine's own window has no use for it, so each new output
                            // brings another until the Abort button has taken one.
                            if (write(input, "a", 1) != 1) input = -1;
                            ++keys;
                          }
                        },
                        out);
  EXPECT_TRUE(aborted) << out;
  EXPECT_NE(status, 0) << out;
  Tree got = ReadTree(dir);
  size_t files = 0;
  for (const auto &[path, what] : got.entries) {
    if (what == "d") continue;
    ++files;
    EXPECT_EQ(what.size(), 12u << 20) << path << ": a partial file";
  }
  EXPECT_LT(files, 8u) << "the abort stopped the drag";
  ExpectNoWorkingDirectories();
}

TEST_F(TransferHostTest, OpenTempExtractsOneMemberIntoTheWorkingDirectory) {
  std::string archive = MakeTreeArchiveIn(*this, work);
  HostResult r = Host("open-temp " + ShellQuote(archive) + " 'docs/café crème.txt' -- cat");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string path = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(path.rfind(temp + "/bundlescope-" + std::to_string(geteuid()) + "/TD_", 0), 0u) << path;
  EXPECT_NE(path.find("/docs/café crème.txt"), std::string::npos) << path;
  EXPECT_EQ(r.out.substr(path.size() + 1), "non-ASCII name é\n") << "the program ran on the extracted file";
  EXPECT_EQ(access(path.c_str(), F_OK), -1) << "gone with the folder at the end";
  ExpectNoWorkingDirectories();

  // A decrypted member sits in the user's own folder, which nobody else may enter.
  r = Host("open-temp " + ShellQuote(archive) +
               " secret/locked.txt --desk answers --yes --ok --answer textenv:1040=PW -- sh -c "
               "'stat -c %a \"$(dirname \"$(dirname \"$(dirname \"$1\")\")\")\"; cat \"$1\"' x",
           "PW=pw123");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("/bundlescope-" + std::to_string(geteuid()) + "/TD_"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n700\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("locked text\n"), std::string::npos);
  r = Host("open-temp " + ShellQuote(archive) + " docs --desk answers");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
  r = Host("open-temp " + ShellQuote(archive) + " docs/none.txt --desk answers");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no such item"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace bstest
