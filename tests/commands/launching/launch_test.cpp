// The scanner's command line and the viewer's parameter as the programs receive them: each
// text built here is split again by the Win32 rules and must give back the intended
// arguments; and the path an opened member gets below the working directory.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "archive/itemid.h"
#include "bsplatform/kernel.h"
#include "commands/launch.h"
#include "common/comptr.h"

namespace {

using Args = std::vector<std::string>;

TEST(ScannerCommandLine, TheDefaultsAndPathsWithBlanks) {
  struct Case {
    const char *scanner, *options, *directory;
    const char *line;
    Args args;
  } cases[] = {
      // The built-in defaults: nothing is quoted.
      {"\\DOS\\msav.exe", "/P", "C:\\TEMP\\TD_0001.DIR\\", "\\DOS\\msav.exe /P C:\\TEMP\\TD_0001.DIR\\",
       {"\\DOS\\msav.exe", "/P", "C:\\TEMP\\TD_0001.DIR\\"}},
      // A directory with a blank stays one argument, its final backslash kept.
      {"C:\\usr\\bin\\clamscan", "-r", "C:\\My Temp\\TD_0002.DIR\\",
       "C:\\usr\\bin\\clamscan -r \"C:\\My Temp\\TD_0002.DIR\\\\\"",
       {"C:\\usr\\bin\\clamscan", "-r", "C:\\My Temp\\TD_0002.DIR\\"}},
      // A program with a blank is quoted too.
      {"C:\\Program Files\\Scan\\scan.exe", "/A /B", "C:\\TEMP\\TD_0003.DIR\\",
       "\"C:\\Program Files\\Scan\\scan.exe\" /A /B C:\\TEMP\\TD_0003.DIR\\",
       {"C:\\Program Files\\Scan\\scan.exe", "/A", "/B", "C:\\TEMP\\TD_0003.DIR\\"}},
      // A quote in the directory (a POSIX folder name may hold one) is escaped.
      {"scan", "-r", "C:\\tmp\\t\"q\\TD_0004.DIR\\", "scan -r \"C:\\tmp\\t\\\"q\\TD_0004.DIR\\\\\"",
       {"scan", "-r", "C:\\tmp\\t\"q\\TD_0004.DIR\\"}},
      // The options are the person's own text: their quoting is theirs.
      {"scan", "-d \"C:\\sig files\\x.ndb\"", "C:\\T\\", "scan -d \"C:\\sig files\\x.ndb\" C:\\T\\",
       {"scan", "-d", "C:\\sig files\\x.ndb", "C:\\T\\"}},
  };
  for (const Case &c : cases) {
    String line = BuildScannerCommandLine(c.scanner, c.options, c.directory);
    EXPECT_STREQ(line, c.line);
    EXPECT_EQ(bsplatform::SplitCommandLine(line.c_str()), c.args) << line.c_str();
  }
}

TEST(QuoteArgument, EveryTextComesBackAsOneArgument) {
  const char *texts[] = {"plain", "with blank", "C:\\dir with blank\\", "tab\there", "a\"quote", "back\\\\\"slash",
                         "", "C:\\a\\b.txt"};
  for (const char *text : texts) {
    String quoted = QuoteArgument(text);
    std::string line = std::string("prog ") + quoted.c_str();
    EXPECT_EQ(bsplatform::SplitCommandLine(line), (Args{"prog", text})) << line;
  }
  EXPECT_STREQ(QuoteArgument("plain"), "plain");
  EXPECT_STREQ(QuoteArgument("a b"), "\"a b\"");
}

TEST(OpenTargetPath, TheMembersPathBelowTheDirectory) {
  CIdList pidl(BuildArchiveItemId("read me.txt", "docs/sub/", 1, 1, 8, 0, 0, "01-Jan-26 10:00", 3));
  ASSERT_TRUE(pidl);
  CHAR szTarget[MAX_PATH];
  ASSERT_TRUE(BuildOpenTargetPath("C:\\TEMP\\TD_0001.DIR\\", AsArchiveItem(pidl.Get()), szTarget));
  EXPECT_STREQ(szTarget, "C:\\TEMP\\TD_0001.DIR\\docs\\sub\\read me.txt");
  // A path that would not fit is refused, never cut.
  std::string longDir = "C:\\" + std::string(240, 'd') + "\\";
  EXPECT_FALSE(BuildOpenTargetPath(longDir.c_str(), AsArchiveItem(pidl.Get()), szTarget));
  EXPECT_STREQ(szTarget, "");
}

}  // namespace
