// Shell execution with the freedesktop default application (the tests' own, see
// shelltest.cpp), programs run directly, and the failures Win32 reports.
#include "shelltest.h"

#include <stdlib.h>
#include <fstream>
#include <sys/stat.h>

#include "bsplatform/desk.h"
#include "bsplatform/convert.h"
#include "bsplatform/shell.h"
#include "support/patience.h"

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
    EXPECT_EQ(WaitForSingleObject(info.hProcess, bstest::kPatienceMs), (DWORD)WAIT_OBJECT_0);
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
  // The parameters hold no program name: their first argument is split by the arguments'
  // rules too, so a quoted text with escaped quotes stays one argument.
  EXPECT_EQ(RunAndWait(program, "\"x\\\" --injected=evil \\\".txt\" two"), "x\" --injected=evil \".txt\ntwo\n");
}

// Below TEMP, where members are extracted to be opened, a program named without a type is
// a document: a member "instructions" that carries the execute bit is never run.
TEST_F(Execute, AnUntypedProgramBelowTempIsADocument) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  const std::string win = std::string(temp) + "instructions";
  std::string posix;
  ASSERT_TRUE(bsplatform::Win32ToPosixPath(win, posix));
  const std::string ran = Posix("ran");
  {
    std::ofstream out(posix);
    out << "#!/bin/sh\ntouch " << ran << "\n";
  }
  ASSERT_EQ(chmod(posix.c_str(), 0755), 0);
  // As Win32 answers for a name without a type: no program is associated with it (the
  // member's open then turns to the viewer of the settings).
  EXPECT_EQ((INT_PTR)ShellExecuteA(nullptr, "open", win.c_str(), nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
  unlink(posix.c_str());
  EXPECT_FALSE(Exists("ran"));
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

namespace {

// Default applications chosen by the freedesktop rules from lists and entries the test
// writes: the system's list under XDG_CONFIG_DIRS, a desktop-specific user list, hidden
// and missing entries, added and removed associations, and the entries' own MimeType.
class DefaultApps : public Execute {
 protected:
  void SetUp() override {
    Execute::SetUp();
    data_ = getenv("XDG_DATA_HOME");
    config_ = getenv("XDG_CONFIG_HOME");
    MakeDir("sysconfig");
    setenv("XDG_CONFIG_DIRS", Posix("sysconfig").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "BsTest:Other", 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("XDG_CURRENT_DESKTOP");
    for (const std::string &f : written_) remove(f.c_str());
    Execute::TearDown();
  }
  void Write(const std::string &posix, const std::string &text) {
    WriteFile(posix, text);
    written_.push_back(posix);
  }
  void Entry(const std::string &id, const std::string &body) {
    Write(data_ + "/applications/" + id, "[Desktop Entry]\nType=Application\nName=Test App\n" + body);
  }
  std::string data_, config_;
  std::vector<std::string> written_;
};

TEST_F(DefaultApps, TheFirstInstalledDefaultOpensTheFileAsOneArgument) {
  const std::string script = ViewerScript();
  Entry("bstest-png.desktop", "Exec=" + script + " --png %U\n");
  Entry("bstest-png-hidden.desktop", "Exec=" + script + " --hidden %f\nHidden=true\n");
  Entry("bstest-png-tryexec.desktop", "Exec=" + script + " --tryexec %f\nTryExec=/nonexistent/program\n");
  // The system's list: a missing entry, a hidden one and one whose program is missing come
  // first and are passed over.
  Write(Posix("sysconfig/mimeapps.list"),
        "[Default Applications]\nimage/png=bstest-missing.desktop;bstest-png-hidden.desktop;"
        "bstest-png-tryexec.desktop;bstest-png.desktop;\n");
  MakeFile("my holiday pic.png");
  EXPECT_EQ(RunAndWait(Win("my holiday pic.png")), "--png\n" + Posix("my holiday pic.png") + "\n");

  // The desktop's own user list comes before the system's.
  Entry("bstest-png-desk.desktop",
        "Exec=" + script + " \"two\\swords\" \"say \\\\\"hi\\\\\" \\\\\\\\x\" --name=%c %k 50%% %F\nIcon=pic\n");
  Write(config_ + "/bstest-mimeapps.list", "[Default Applications]\nimage/png=bstest-png-desk.desktop\n");
  EXPECT_EQ(RunAndWait(Win("my holiday pic.png")), "two words\nsay \"hi\" \\x\n--name=Test App\n" + data_ +
                                                       "/applications/bstest-png-desk.desktop\n50%\n" +
                                                       Posix("my holiday pic.png") + "\n");
}

TEST_F(DefaultApps, AddedAssociationsThenTheEntriesThatListTheType) {
  const std::string script = ViewerScript();
  Entry("bstest-gz-added.desktop", "Exec=" + script + " --added %f\n");
  Entry("bstest-gz-listed.desktop", "Exec=" + script + " --listed %i %f\nMimeType=application/x-other;application/gzip;\n");
  MakeFile("a b.gz");
  // No default: the entry that lists the type.
  EXPECT_EQ(RunAndWait(Win("a b.gz")), "--listed\n" + Posix("a b.gz") + "\n");
  // An added association comes before it...
  Write(Posix("sysconfig/mimeapps.list"), "[Added Associations]\napplication/gzip=bstest-gz-added.desktop;\n");
  EXPECT_EQ(RunAndWait(Win("a b.gz")), "--added\n" + Posix("a b.gz") + "\n");
  // ...unless a list of more weight removes it.
  Write(config_ + "/bstest-mimeapps.list",
        "[Removed Associations]\napplication/gzip=bstest-gz-added.desktop;bstest-gz-listed.desktop;\n");
  EXPECT_EQ(ShellExecuteA(nullptr, "open", Win("a b.gz").c_str(), nullptr, nullptr, SW_SHOWNORMAL),
            (HINSTANCE)(INT_PTR)SE_ERR_NOASSOC);
}

TEST_F(DefaultApps, ParentTypesAliasesAndPlainTextStandIn) {
  const std::string script = ViewerScript();
  Entry("bstest-parent.desktop", "Exec=" + script + " --parent %f\n");
  Write(data_ + "/mime/subclasses", "application/gzip application/x-bstest-parent\n");
  Write(Posix("sysconfig/mimeapps.list"), "[Default Applications]\napplication/x-bstest-parent=bstest-parent.desktop\n");
  MakeFile("c.gz");
  EXPECT_EQ(RunAndWait(Win("c.gz")), "--parent\n" + Posix("c.gz") + "\n");
  // A list that names the type by an alias still counts.
  Entry("bstest-alias.desktop", "Exec=" + script + " --alias %f\n");
  Write(data_ + "/mime/aliases", "image/x-bstest-old-png image/png\n");
  Write(config_ + "/bstest-mimeapps.list", "[Default Applications]\nimage/x-bstest-old-png=bstest-alias.desktop\n");
  MakeFile("d.png");
  EXPECT_EQ(RunAndWait(Win("d.png")), "--alias\n" + Posix("d.png") + "\n");
  // A text type without an application of its own opens as plain text.
  MakeFile("README");
  EXPECT_EQ(RunAndWait(Win("README")), "--view\nquoted arg\n100%\n" + Posix("README") + "\n");
}

}  // namespace

namespace {

// A program started through ShellExecuteExA runs in the directory asked for and can be
// waited for through its process handle, as the virus scan starts its scanner.
TEST_F(Execute, ProgramsStartInTheirDirectoryAndCanBeWaitedFor) {
  MakeDir("work dir");
  MakeFile("where", "#!/bin/sh\npwd > \"$BS_EXEC_OUT\"\nsleep 0.2\nexit 3\n");
  chmod(Posix("where").c_str(), 0755);
  const std::string program = Win("where"), dir = Win("work dir");
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "open";
  info.lpFile = program.c_str();
  info.lpDirectory = dir.c_str();
  ASSERT_TRUE(ShellExecuteExA(&info));
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), (DWORD)WAIT_TIMEOUT);  // still running
  EXPECT_EQ(WaitForSingleObject(info.hProcess, bstest::kPatienceMs), (DWORD)WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(info.hProcess);
  EXPECT_EQ(Read("args.out"), Posix("work dir") + "\n");
}

}  // namespace
