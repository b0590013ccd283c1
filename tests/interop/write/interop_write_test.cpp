// What the writer produces is read by the other ZIP tools: Info-ZIP unzip, Python's zipfile
// and 7-Zip test every archive and extract it to the tree it came from (names, contents,
// empty folders, permissions, times); archives made by those tools (data descriptors,
// ZIP64, more than 65,535 members) are updated and pruned without damage.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/dynazip.h"
#include "support/scratch.h"
#include "support/peers.h"

namespace {

// Modification time given to the files made by Write. It is even, so the two-second steps of a DOS
// time can hold it without rounding.
constexpr int64_t kT0 = 1700000000;

// Reports each message as handled and prints nothing, so dzip runs without a dialogue.
int CALLBACK Quiet(UINT, UINT, UINT, UINT, LPSTR, LPSTR, UINT) { return DZ_MSG_HANDLED; }

// Unlike a raw system() result, this is the exit code itself, so it can be compared with the DZ_
// codes; a command ended by a signal gives -1. In a pipeline it is the code of the last command,
// which is how the grep checks below work.
int Sh(const std::string &cmd) {
  const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Q(const std::string &s) { return "'" + s + "'"; }

void Write(const std::string &path, const std::string &data, mode_t mode = 0644) {
  // Makes the parent folders from the top down: for "/t/a/b.txt" first "/t", then "/t/a". The
  // search starts at 1 to pass over the leading slash, and the error for a folder that already
  // exists is ignored.
  for (size_t s = path.find('/', 1); s != std::string::npos; s = path.find('/', s + 1))
    ::mkdir(path.substr(0, s).c_str(), 0755);
  // The temporary stream is closed at the end of this statement. Mode and time must be set after
  // that, since writing would change the time again.
  std::ofstream(path, std::ios::binary) << data;
  ::chmod(path.c_str(), mode);
  struct timespec ts[2] = {{kT0, 0}, {kT0, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every entry below root: relative path -> "type mode mtime contents".
void Snapshot(const std::string &root, const std::string &rel, std::map<std::string, std::string> &out) {
  // rel begins empty and grows by "/name", so the keys look like "/a/b/" for a folder and
  // "/a/b/c/deep.txt" for a file. A root that cannot be opened leaves the map unchanged.
  DIR *d = ::opendir((root + rel).c_str());
  if (!d) return;
  while (dirent *de = ::readdir(d)) {
    // Following these two entries would make the recursion endless.
    if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, "..")) continue;
    const std::string r = rel + "/" + de->d_name;
    struct stat st {};
    ::lstat((root + r).c_str(), &st);
    char head[64];
    std::snprintf(head, sizeof head, "%o ", st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
      // Folders are recorded without a time, because it changes whenever an entry is created
      // inside them.
      out[r + "/"] = std::string("dir ") + head;
      Snapshot(root, r, out);
    } else {
      out[r] = std::string("file ") + head + std::to_string(st.st_mtime) + " " + Read(root + r);
    }
  }
  ::closedir(d);
}

// Works in a scratch folder of its own, made before the skip check so that TearDown has a valid
// path to remove even when the test is skipped.
class InteropWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = bstest::MakeScratchFolder("interop-write");
    if (bstest::PeerMissing("unzip") || bstest::PeerMissing("python3")) GTEST_SKIP() << "unzip and python3 are needed";
  }
  void TearDown() override { Sh("rm -rf " + Q(m_dir)); }
  std::string P(const std::string &r) const { return m_dir + "/" + r; }

  void MakeTree(const std::string &root) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of the text file\n";
    std::string noise(300000, '\0');
    uint32_t x = 7;
    // The top byte of a wrapping 32-bit generator with a fixed seed: data that hardly compresses,
    // yet is the same on every run.
    for (char &c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    Write(root + "/text.txt", text);
    Write(root + "/noise.bin", noise);
    Write(root + "/big/large.txt", text + text + text + text + text + text + text);  // > 4 MiB
    Write(root + "/run.sh", "#!/bin/sh\necho hi\n", 0755);
    Write(root + "/ro.txt", "read only\n", 0444);
    Write(root + "/empty.txt", "");
    Write(root + "/ünïcödé/naïve café.txt", "utf-8 names\n");
    ::mkdir((root + "/empty-dir").c_str(), 0755);
    ::mkdir((root + "/a/b/c").c_str(), 0755);
    ::mkdir((root + "/a/b").c_str(), 0755);
    Write(root + "/a/b/c/deep.txt", "deep\n");
  }

  // Fills one request and returns the code of dzip. Zeroing the structure first leaves the options
  // not set here at 0.
  int Zip(DWORD fn, const std::string &archive, const std::string &items, int level = 6,
          const char *password = nullptr) {
    ZIPREQUEST r;
    std::memset(&r, 0, sizeof r);
    r.structSize = DZ_ZIPREQUEST_SIZE;
    r.function = fn;
    // The request takes pointers to writable characters, so the arguments are copied. The copies
    // live until the function returns and thus outlast the call.
    std::string a = archive, i = items, pw = password ? password : "";
    r.lpszZIPFile = a.data();
    r.lpszItemList = i.data();
    r.compFactor = static_cast<DWORD>(level);
    r.lpMessageDisplay = Quiet;
    // Recursion and path storage concern files being read from disk; a delete names members inside
    // the archive.
    if (fn != DZIP_DELETE) {
      r.recurseFlag = 1;
      r.wPathStorage = DZ_PATHS_RELATIVE;
    }
    if (password) {
      r.encryptFlag = 1;
      r.lpszEncryptCode = pw.data();
    }
    return dzip(&r);
  }

  // Every tool tests the archive; unzip extracts it to the tree it came from.
  void ExpectReadable(const std::string &archive, const std::string &tree, const char *pw) {
    const std::string p = pw ? std::string(" -P ") + Q(pw) : "";
    EXPECT_EQ(Sh("unzip -tq" + p + " " + Q(archive)), 0) << "unzip -t";
    if (!pw) {
      EXPECT_EQ(Sh("python3 -m zipfile -t " + Q(archive)), 0) << "python3 -m zipfile -t";
    } else {
      // testzip returns None when no member is bad. The comparison is then False, which sys.exit
      // turns into 0.
      EXPECT_EQ(Sh("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                   "z.setpassword(sys.argv[2].encode()); sys.exit(z.testzip() is not None)\" " +
                   Q(archive) + " " + Q(pw)),
                0)
          << "python zipfile with the password";
    }
    if (!bstest::PeerMissing("7zz")) {
      // A password argument is passed for plain archives as well, so that 7zz does not stop to ask
      // for one.
      EXPECT_EQ(Sh("7zz t -y" + (pw ? std::string(" -p") + Q(pw) : std::string(" -p-")) + " " + Q(archive)), 0)
          << "7zz t";
    }
    const std::string out = P("out");
    // Files left from an earlier archive would hide members missing from this one.
    Sh("rm -rf " + Q(out));
    ASSERT_EQ(Sh("unzip -q -o" + p + " " + Q(archive) + " -d " + Q(out)), 0);
    std::map<std::string, std::string> want, got;
    Snapshot(tree, "", want);
    Snapshot(out, "", got);
    // Equal counts, together with finding each wanted name below, mean that there are no extra
    // entries either.
    EXPECT_EQ(got.size(), want.size());
    for (const auto &kv : want) {
      auto it = got.find(kv.first);
      ASSERT_NE(it, got.end()) << kv.first << " missing after extraction";
      if (kv.first.back() == '/') continue;  // unzip may set folder modes and times later
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both values, and these hold
      // whole file contents.
      EXPECT_TRUE(it->second == kv.second) << kv.first << " differs after extraction";
    }
  }

  std::string m_dir;
};

TEST_F(InteropWrite, ArchivesPassEveryToolAndExtractIdentically) {
  MakeTree(P("tree"));
  struct {
    int level;
    const char *password;
  } cases[] = {{0, nullptr}, {1, nullptr}, {6, nullptr}, {9, nullptr}, {6, "pässwörd"}, {0, "s3cret"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + (c.password ? " encrypted" : ""));
    // Levels 0 and 6 occur both with and without a password. The "e" keeps l6.zip and l6e.zip
    // apart, so each case starts a new archive instead of adding to an old one.
    const std::string a = P("l" + std::to_string(c.level) + (c.password ? "e" : "") + ".zip");
    ASSERT_EQ(Zip(DZIP_ADD, a, P("tree") + "\\*.*", c.level, c.password), DZ_OK);
    ExpectReadable(a, P("tree"), c.password);
  }
}

TEST_F(InteropWrite, UpdateAndDeleteOnForeignArchives) {
  if (bstest::PeerMissing("zip")) GTEST_SKIP() << "Info-ZIP zip is needed";
  MakeTree(P("tree"));
  // Info-ZIP zip, plus a member streamed through a pipe (with a data descriptor).
  ASSERT_EQ(Sh("cd " + Q(P("tree")) + " && zip -qr " + Q(P("info.zip")) + " ."), 0);
  // The name "-" makes zip read standard input and store it as a member called "-", which is read
  // back under that name at the end.
  ASSERT_EQ(Sh("printf 'streamed member\\n' | zip -q " + Q(P("info.zip")) + " -"), 0);
  // Python's zipfile with ZIP64 fields forced on every member.
  ASSERT_EQ(Sh("python3 -c \"import zipfile; z=zipfile.ZipFile('" + P("py64.zip") +
               "','w',zipfile.ZIP_DEFLATED)\nfor i in range(5):\n"
               "  with z.open('f%d.txt'%i,'w',force_zip64=True) as f: f.write(b'x'*1000*i)\nz.close()\""),
            0);
  // An added file, then one member deleted: the rest stays readable by the tools.
  Write(P("more/added.txt"), "added later\n");
  for (const char *name : {"info.zip", "py64.zip"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Zip(DZIP_UPDATE, P(name), P("more") + "\\*.*"), DZ_OK);
    // Deletes a member that the other tool wrote: text.txt from info.zip, f2.txt from py64.zip.
    ASSERT_EQ(Zip(DZIP_DELETE, P(name), std::string("\"") + (name[0] == 'i' ? "text.txt" : "f2.txt") + "\""), DZ_OK);
    EXPECT_EQ(Sh("unzip -tq " + Q(P(name))), 0);
    EXPECT_EQ(Sh("python3 -m zipfile -t " + Q(P(name))), 0);
    EXPECT_EQ(Sh("unzip -p " + Q(P(name)) + " added.txt | grep -q 'added later'"), 0);
  }
  EXPECT_EQ(Sh("unzip -p " + Q(P("info.zip")) + " - | grep -q 'streamed member'"), 0);
  // grep fails when it finds nothing, so a non-zero code means that the member is gone. The blank
  // in front of the name ties the match to the start of the name column.
  EXPECT_NE(Sh("unzip -l " + Q(P("info.zip")) + " | grep -q ' text.txt$'"), 0);
}

TEST_F(InteropWrite, MoreThan65535MembersUseZip64End) {
  // Python writes the archive; adding one member makes 70,001, past the 16-bit count.
  ASSERT_EQ(Sh("python3 -c \"import zipfile; z=zipfile.ZipFile('" + P("many.zip") +
               "','w')\nfor i in range(70000): z.writestr('m/%05d'%i, b'')\nz.close()\""),
            0);
  Write(P("one/extra.txt"), "one more\n");
  ASSERT_EQ(Zip(DZIP_ADD, P("many.zip"), P("one") + "\\*.*"), DZ_OK);
  EXPECT_EQ(Sh("python3 -c \"import zipfile,sys; z=zipfile.ZipFile('" + P("many.zip") +
               "'); sys.exit(len(z.infolist()) != 70001 or z.testzip() is not None)\""),
            0);
  EXPECT_EQ(Sh("unzip -tq " + Q(P("many.zip"))), 0);
  if (!bstest::PeerMissing("7zz")) {
    EXPECT_EQ(Sh("7zz t " + Q(P("many.zip"))), 0);
  }
  // Removes the 70,000 members under m/ and leaves one, so the archive goes from above the 16-bit
  // limit to far below it.
  ASSERT_EQ(Zip(DZIP_DELETE, P("many.zip"), "\"m\\*\""), DZ_OK);
  EXPECT_EQ(Sh("python3 -c \"import zipfile,sys; z=zipfile.ZipFile('" + P("many.zip") +
               "'); sys.exit(z.namelist() != ['extra.txt'])\""),
            0);
}

TEST_F(InteropWrite, ZipengineWriteCommands) {
  // zipengine is built next to this test program.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string ze(self, static_cast<size_t>(n));
  ze = ze.substr(0, ze.rfind('/')) + "/zipengine";
  if (bstest::PeerMissing(ze)) GTEST_SKIP() << "no " << ze;
  Write(P("src/a.txt"), "alpha\n");
  Write(P("src/d/b.txt"), "beta\n");
  const std::string a = Q(P("a.zip"));
  // The password comes from standard input, not from the command line.
  EXPECT_EQ(Sh("echo 'p w' | " + Q(ze) + " add " + a + " " + Q(P("src")) + " --level 9 --password-stdin"), 0);
  EXPECT_EQ(Sh("unzip -tq -P 'p w' " + a), 0);
  EXPECT_EQ(Sh("unzip -p -P 'p w' " + a + " d/b.txt | grep -q beta"), 0);
  EXPECT_EQ(Sh(Q(ze) + " delete " + a + " 'D\\B.TXT'"), 0);
  EXPECT_NE(Sh("unzip -l " + a + " | grep -q d/b.txt"), 0);
  EXPECT_EQ(Sh(Q(ze) + " delete " + a + " nothing"), DZ_ERR_NO_MATCH);
  EXPECT_EQ(Sh(Q(ze) + " add " + a + " " + Q(P("src")) + " --level 10"), DZ_ERR_PARAM);
  EXPECT_EQ(Sh(Q(ze) + " freshen " + a + " " + Q(P("src"))), 0);
  EXPECT_EQ(Sh(Q(ze) + " add --help"), 0);

  // The cause in words, also where the system has no words of its own for it.
  ASSERT_EQ(Sh("ln -s loop.zip " + Q(P("loop.zip"))), 0);
  EXPECT_EQ(Sh(Q(ze) + " add " + Q(P("loop.zip")) + " " + Q(P("src")) + " 2>&1 | grep -q 'loop of links'"), 0);

  // A pattern on a file that is no archive: the delete says why, once, and nothing waits for
  // a person to answer a box.
  Write(P("not.zip"), "this is no archive, only some text that is long enough to look like one\n");
  EXPECT_EQ(Sh("(" + Q(ze) + " delete " + Q(P("not.zip")) + " '*.txt' > " + Q(P("err.txt")) + " 2>&1)"),
            DZ_ERR_FORMAT);
  EXPECT_EQ(Sh("test $(grep -c . " + Q(P("err.txt")) + ") -eq 1 && ! grep -q messagebox " + Q(P("err.txt"))), 0)
      << Read(P("err.txt"));

  // A NAME with * or ? is a pattern, unless it is a member's own path.
  struct Case {
    const char *name;
    const char *left;  // unzip -Z1, one line each
  } cases[] = {
      {"'*.txt'", "xyz/\n"},
      {"'x?.txt'", "xy.txt\nx*.txt\nxyz/\nxyz/in.txt\nXY.TXT\n"},
      {"'x*.txt'", "x?.txt\nxy.txt\nxyz/\nxyz/in.txt\nXY.TXT\n"},
      {"'x?z\\*'", "x?.txt\nxy.txt\nx*.txt\nXY.TXT\n"},
      {"'x?.txt' 'xyz/in.t?t'", "xy.txt\nx*.txt\nxyz/\nXY.TXT\n"},
      // A member's own path takes it alone, never one spelt in another case; a name that is
      // no member's own spelling still matches without regard to case.
      {"xy.txt", "x?.txt\nx*.txt\nxyz/\nxyz/in.txt\nXY.TXT\n"},
      {"Xy.txt", "x?.txt\nx*.txt\nxyz/\nxyz/in.txt\n"},
      {"XY.TXT 'x?.txt'", "xy.txt\nx*.txt\nxyz/\nxyz/in.txt\n"},
      // With a NAME that is no member's own spelling, every NAME matches without regard to
      // case, in one call: never half a delete.
      {"xy.txt Xy.txt", "x?.txt\nx*.txt\nxyz/\nxyz/in.txt\n"},
      {"xyz", "x?.txt\nxy.txt\nx*.txt\nxyz/in.txt\nXY.TXT\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Sh("cd " + Q(P("")) + " && rm -f w.zip && python3 -c \"import zipfile\n"
                 "z = zipfile.ZipFile('w.zip', 'w')\n"
                 "for n in ['x?.txt', 'xy.txt', 'x*.txt', 'xyz/', 'xyz/in.txt', 'XY.TXT']: z.writestr(n, n)\""),
              0);
    EXPECT_EQ(Sh(Q(ze) + " delete " + Q(P("w.zip")) + " " + c.name), 0);
    EXPECT_EQ(Sh("test \"$(unzip -Z1 " + Q(P("w.zip")) + " | tr '\\n' '|')\" = \"$(printf '" + c.left +
                 "' | tr '\\n' '|')\""),
              0)
        << Sh("unzip -Z1 " + Q(P("w.zip")) + " >&2");
  }
}

}  // namespace
