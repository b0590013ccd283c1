// Shell execution with the freedesktop default application (the tests' own, see
// shelltest.cpp), programs run directly, and the failures Win32 reports.
#include "shelltest.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "bsplatform/desk.h"
#include "bsplatform/convert.h"
#include "bsplatform/shell.h"

using namespace shelltest;

namespace {

class Execute : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    setenv("BS_EXEC_OUT", Posix("args.out").c_str(), 1);
  }
  // Runs and waits, in the scratch folder; the arguments the started program received,
  // one a line.
  std::string RunAndWait(const std::string &file, const char *params = nullptr) {
    const std::string dir = Win();
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = file.c_str();
    info.lpParameters = params;
    info.lpDirectory = dir.c_str();  // where a shell, had one seen the name, would have made its files
    EXPECT_TRUE(ShellExecuteExA(&info)) << file;
    EXPECT_GT((INT_PTR)info.hInstApp, 32);
    if (!info.hProcess) return "(not started)";
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), (DWORD)WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    return Read("args.out");
  }
};

TEST_F(Execute, OpensWithTheDefaultApplicationOfTheType) {
  MakeFile("notes.txt");
  // The Exec line's quoting and field codes: "quoted arg" stays one argument, %i gives
  // nothing, %% is a percent sign, %f the file.
  EXPECT_EQ(RunAndWait(Win("notes.txt")), "--view\nquoted arg\n100%\n" + Posix("notes.txt") + "\n");
  // Names are handed over as they are: no shell sees them.
  const std::string odd = "a b;$(touch pwned) `x`.txt";
  MakeFile(odd);
  EXPECT_EQ(RunAndWait(Win(odd)), "--view\nquoted arg\n100%\n" + Posix(odd) + "\n");
  EXPECT_FALSE(Exists("pwned"));
  EXPECT_FALSE(Exists("x"));
  // A document with the execute bit is still a document: it is viewed, not run.
  MakeFile("trap.txt", "#!/bin/sh\ntouch " + Posix("ran") + "\n");
  chmod(Posix("trap.txt").c_str(), 0755);
  EXPECT_EQ(RunAndWait(Win("trap.txt")), "--view\nquoted arg\n100%\n" + Posix("trap.txt") + "\n");
  EXPECT_FALSE(Exists("ran"));
}

TEST_F(Execute, RunsProgramsWithTheirParameters) {
  std::string program = bsplatform::PosixToWin32Path(ViewerScript());
  EXPECT_EQ(RunAndWait(program, "one \"two three\" four\\\"five"), "one\ntwo three\nfour\"five\n");
}

TEST_F(Execute, FailuresGiveTheWin32Codes) {
  MakeFile("data.xyz");
  struct Case {
    const char *verb;
    std::string file;
    INT_PTR code;
  } cases[] = {
      {"open", Win("data.xyz"), SE_ERR_NOASSOC},
      {nullptr, Win("data.xyz"), SE_ERR_NOASSOC},
      {"print", Win("data.xyz"), SE_ERR_NOASSOC},
      {"open", Win("missing.txt"), SE_ERR_FNF},
      {"open", "D:\\elsewhere.txt", SE_ERR_PNF},
  };
  for (const Case &c : cases)
    EXPECT_EQ((INT_PTR)ShellExecuteA(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, SW_SHOWNORMAL), c.code)
        << c.file;
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  std::string file = Win("data.xyz");
  info.lpFile = file.c_str();
  EXPECT_FALSE(ShellExecuteExA(&info));
  EXPECT_EQ((INT_PTR)info.hInstApp, SE_ERR_NOASSOC);
  EXPECT_EQ(GetLastError(), 1155u);  // ERROR_NO_ASSOCIATION
  EXPECT_EQ(bsplatform::OpenWithDefaultApplication(file), SE_ERR_NOASSOC);
}

TEST_F(Execute, HelpFilesOpenWithTheirApplicationOrTheDeskIsTold) {
  bsplatform::ScriptedDesk desk;
  desk.OnError([](const std::string &e) { ADD_FAILURE() << "desk: " << e; });
  bsplatform::Desk *before = bsplatform::InstallDesk(&desk);
  MakeFile("guide.hlp");
  desk.ExpectMessageBox("Help", IDOK);
  EXPECT_FALSE(bsplatform::OpenHelpFile(nullptr, Win("guide.hlp").c_str(), HELP_CONTENTS));
  EXPECT_TRUE(desk.Saw("There is no application to open the help file '" + Win("guide.hlp") + "'."));
  desk.ExpectMessageBox("Help", IDOK);
  EXPECT_FALSE(bsplatform::OpenHelpFile(nullptr, Win("missing.hlp").c_str(), HELP_CONTENTS));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(bsplatform::OpenHelpFile(nullptr, Win("missing.hlp").c_str(), HELP_QUIT));
  // A help file of a type with an application opens.
  MakeFile("guide.txt");
  EXPECT_TRUE(bsplatform::OpenHelpFile(nullptr, Win("guide.txt").c_str(), HELP_CONTENTS));
  EXPECT_TRUE(desk.Finish()) << desk.TranscriptText();
  bsplatform::InstallDesk(before);
}

}  // namespace
