// The zipengine front end's reading commands as scripts use them: listing columns, exit
// status = the library's code, the password from the environment.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/zipbuilder.h"
#include "support/peers.h"
#include "support/shell.h"
#include "support/zipengine.h"

namespace {

using Result = bstest::ShellOutput;

// env goes in front of the quoted program path, so "ZIPENGINE_PASSWORD=pw" becomes a shell
// assignment for that one process and does not leak into later runs. Standard error is dropped, so
// the result's out holds standard output alone.
Result Zipengine(const std::string &args, const std::string &env = "") {
  return bstest::RunShellOutput(env + " '" + bstest::ZipenginePath() + "' " + args + " 2>/dev/null");
}

// Gives each test a fresh two-member archive. The order passed to Build matters: the tests address
// the encrypted d/secret.txt as index 1 and expect a.txt at index 0.
class ZipengineCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bstest::PeerMissing(bstest::ZipenginePath())) GTEST_SKIP() << bstest::ZipenginePath() << " is not built";
    zt::Member a;
    a.name = "a.txt";
    a.data = "alpha";
    a.centralExtra = zt::TimestampExtra(1800000000);
    zt::Member s;
    s.name = "d/secret.txt";
    s.data = "secret";
    s.password = "pw";
    // Method 0 is stored, which the listing test expects to see as "stored" for this member.
    s.method = 0;
    tmp.Write("a.zip", zt::Build({a, s}).bytes);
    // Already quoted for the shell, so the tests paste it into a command line as it stands.
    archive = "'" + tmp.PathOf("a.zip") + "'";
  }
  zt::TempDir tmp;
  std::string archive;
};

TEST_F(ZipengineCli, ListPrintsOneLinePerMember) {
  Result r = Zipengine("list " + archive);
  ASSERT_EQ(r.status, 0);
  std::istringstream in(r.out);
  // Reading with >> splits at white space, which works here because neither member name contains a
  // blank.
  std::string index, size, packed, method, crc, attributes, day, time, path;
  in >> index >> size >> packed >> method >> crc >> attributes >> day >> time >> path;
  EXPECT_EQ(index, "0");
  EXPECT_EQ(size, "5");
  EXPECT_EQ(method, "deflated");
  EXPECT_EQ(crc.size(), 8u);
  EXPECT_EQ(attributes, "00000000");
  // Nine characters of date, one blank and five of time make 15.
  EXPECT_EQ(day.size() + 1 + time.size(), 15u);  // "DD-Mon-YY HH:MM"
  EXPECT_EQ(path, "a.txt");
  in >> index >> size >> packed >> method >> crc >> attributes >> day >> time >> path;
  EXPECT_EQ(index, "1");
  EXPECT_EQ(method, "stored");
  // 0x8000 marks the encrypted member; a.txt, which has no password, lists zeros.
  EXPECT_EQ(attributes, "00008000");
  EXPECT_EQ(path, "d/secret.txt");
}

// A DOS date out of range (month 13) stands for the earliest DOS time, 1980-01-01 00:00, a
// wall time: it reads so in any time zone, never as a date before 1980.
TEST_F(ZipengineCli, AnInvalidDosDateIsTheDosEpochInEveryZone) {
  zt::Member bad;
  bad.name = "bad.txt";
  bad.data = "x";
  bad.dosDate = uint16_t((41 << 9) | (13 << 5) | 10);
  tmp.Write("bad.zip", zt::Build({bad}).bytes);
  for (const char *zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "IST-5:30"}) {
    SCOPED_TRACE(zone);
    Result r = Zipengine("list '" + tmp.PathOf("bad.zip") + "'", std::string("TZ='") + zone + "'");
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("01-Jan-80 00:00 bad.txt"), std::string::npos) << r.out;
  }
}

// A name with a line break, a tab, an escape sequence or a C1 control cannot forge a
// second listing line or drive the terminal: each member is one line, its controls escaped.
TEST_F(ZipengineCli, ListEscapesControlCharactersOfNames) {
  struct Case {
    std::string stored, shown;
  } cases[] = {
      {"a\n     9           1 stored   00000000 00000000 18-Dec-26 11:05 forged.txt",
       "a\\n     9           1 stored   00000000 00000000 18-Dec-26 11:05 forged.txt"},
      {"tab\there\r", "tab\\there\\r"},
      {"esc\x1b" "[2Jbell\x07" "del\x7f", "esc\\x1B[2Jbell\\x07del\\x7F"},
      {"c1\xC2\x9Bx", "c1\\u009Bx"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},  // printable UTF-8 stays as it is
  };
  std::vector<zt::Member> members;
  for (const Case &c : cases) {
    zt::Member m;
    m.name = c.stored;
    m.data = "x";
    m.flags = 0x800;  // UTF-8
    members.push_back(m);
  }
  tmp.Write("c.zip", zt::Build(members).bytes);
  Result r = Zipengine("list '" + tmp.PathOf("c.zip") + "'");
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A line break printed raw would split its member over two lines, so the count would exceed the
  // number of cases.
  ASSERT_EQ(lines.size(), std::size(cases)) << r.out;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string &want = cases[i].shown;
    // Must come before the subtraction below, which would wrap around for a line shorter than the
    // expected name.
    ASSERT_GE(lines[i].size(), want.size());
    // The name is the last column, so comparing the end of the line leaves the size, CRC and date
    // columns out of it.
    EXPECT_EQ(lines[i].substr(lines[i].size() - want.size()), want) << lines[i];
  }
}

TEST_F(ZipengineCli, ExitStatusIsTheLibraryCode) {
  std::string out = "'" + tmp.PathOf("out") + "'";
  // A missing password and a wrong one give the same code, 44. Both are tried before the run that
  // succeeds.
  EXPECT_EQ(Zipengine("extract " + archive + " " + out + " --index 1").status, 44);
  EXPECT_EQ(Zipengine("extract " + archive + " " + out + " --index 1 --password nope").status, 44);
  EXPECT_EQ(Zipengine("extract " + archive + " " + out + " --index 1", "ZIPENGINE_PASSWORD=pw").status, 0);
  EXPECT_EQ(zt::ReadFileBytes(tmp.PathOf("out/d/secret.txt")), "secret");
  EXPECT_EQ(Zipengine("extract " + archive + " " + out + " --test --password pw").status, 0);
  // The quotes keep the shell from expanding the pattern. Neither a.txt nor d/secret.txt matches
  // it, hence 11.
  EXPECT_EQ(Zipengine("extract " + archive + " " + out + " '*.doc'").status, 11);
  EXPECT_EQ(Zipengine("list '" + tmp.PathOf("missing.zip") + "'").status, 4);
  // The destination is left out here, which counts as a bad command line: 12.
  EXPECT_EQ(Zipengine("extract " + archive).status, 12);
  Result help = Zipengine("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("ZIPENGINE_PASSWORD"), std::string::npos);
}

// Ctrl+C while a member is being written: the library stops, the member's file goes, and
// the program ends by the signal, as it would have without a handler. Killed outright, it
// leaves no half-written file under the member's name either: a large member is named only
// once it is complete.
TEST_F(ZipengineCli, NoHalfWrittenMemberIsLeftWhenStopped) {
  zt::Member big;
  big.name = "big.bin";
  big.data = std::string(256u << 20, '\0');
  tmp.Write("big.zip", zt::Build({big}).bytes);
  big.data.clear();
  const std::string out = tmp.PathOf("out"), file = out + "/big.bin", err = tmp.PathOf("err.txt");
  const std::string ze = bstest::ZipenginePath(), archivePath = tmp.PathOf("big.zip");
  for (int sig : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!freopen(err.c_str(), "w", stderr)) _exit(126);
      signal(SIGINT, SIG_DFL);
      setenv("BSENGINE_THREADS", "1", 1);
      execl(ze.c_str(), ze.c_str(), "extract", archivePath.c_str(), out.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    // Once the destination is there, the member's data is on the way.
    for (int i = 0; i < 20000 && access(out.c_str(), F_OK) != 0; i++) usleep(500);
    usleep(20000);
    ASSERT_EQ(kill(child, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "no half-written member is left";
    EXPECT_EQ(bstest::RunShellOutput("ls -A '" + out + "'").out, "") << "nothing else either";
    if (sig == SIGINT) {
      EXPECT_NE(zt::ReadFileBytes(err).find("zipengine: stopped"), std::string::npos) << zt::ReadFileBytes(err);
    }
  }
}

// Under a small limit on open files the workers are fewer, and every member still comes out
// (an archive of folders, as Info-ZIP writes it, each member's folders opened as it goes;
// the program starts with files of its caller's open, as a shell's or a tool's can be).
TEST_F(ZipengineCli, ASmallOpenFileLimitStillExtractsEverything) {
  const std::string src = tmp.PathOf("src"), zip = tmp.PathOf("many.zip");
  ASSERT_EQ(bstest::RunShellOutput("mkdir -p '" + src + "' && cd '" + src + "' && for d in 0 1 2 3; do mkdir d$d; " +
                                   "for i in 0 1 2 3 4 5 6 7 8 9; do echo \"m $d $i\" > d$d/m$i.txt; done; done && " +
                                   "zip -q -r '" + zip + "' .")
                .status,
            0);
  for (int limit : {16, 24}) {
    SCOPED_TRACE(limit);
    const std::string out = tmp.PathOf("out" + std::to_string(limit));
    Result r = bstest::RunShellOutput("ulimit -n " + std::to_string(limit) +
                                      " && exec 3</dev/null 4</dev/null 5</dev/null 6</dev/null 7</dev/null 8</dev/null"
                                      " && BSENGINE_THREADS=12 '" +
                                      bstest::ZipenginePath() + "' extract '" + zip + "' '" + out + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(bstest::RunShellOutput("diff -r '" + src + "' '" + out + "'").status, 0);
  }
}

}  // namespace
