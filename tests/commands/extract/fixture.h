// Shared helpers of the extract, archive-menu and property-page tests: a scripted desk per
// test, fresh folders below the program's private root, archives made by Info-ZIP zip, and
// the extract dialog's stored settings cleared before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archive/settings.h"
#include "bsplatform/convert.h"
#include "bsplatform/desk.h"
#include "common/globals.h"
#include "support/shell.h"

namespace bstest {

std::string PartsRoot();

inline void WriteFile(const std::string &path, const std::string &content) {
  std::string dir = path.substr(0, path.rfind('/'));
  std::string command = "mkdir -p " + ShellQuote(dir);
  if (system(command.c_str()) != 0) ADD_FAILURE() << command;
  std::ofstream(path, std::ios::binary) << content;
}

inline bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A new empty folder below the private root (POSIX path).
inline std::string NewFolder(const std::string &name) {
  static int counter = 0;
  std::string dir = PartsRoot() + "/" + name + "-" + std::to_string(++counter);
  std::string command = "rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir);
  if (system(command.c_str()) != 0) ADD_FAILURE() << command;
  return dir;
}

// An archive made by Info-ZIP zip from files (path, content) written into a source folder;
// returns the archive's POSIX path.
inline std::string MakeZip(const std::string &name, const std::vector<std::pair<std::string, std::string>> &files) {
  std::string src = NewFolder(name + "-src");
  for (const auto &f : files) WriteFile(src + "/" + f.first, f.second);
  std::string archive = NewFolder(name + "-zip") + "/" + name + ".zip";
  std::string command = "cd " + ShellQuote(src) + " && zip -q -r " + ShellQuote(archive) + " .";
  if (system(command.c_str()) != 0) ADD_FAILURE() << command;
  return archive;
}

inline std::string Win32(const std::string &posix) { return bsplatform::PosixToWin32Path(posix); }

inline void ClearExtractSettings() {
  for (const char *name : {SETTING_OVERWRITE, SETTING_RECURSE, SETTING_IGNOREPATH, SETTING_NODIRECTORIES,
                           SETTING_ALLFILES, SETTING_CRITERIA, SETTING_ICONDESTDIR, SETTING_EXTRACTTYPE})
    RegDeleteValueA(g_hkeySettings, name);
}

class DeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk.OnError([](const std::string &error) { ADD_FAILURE() << "desk: " << error; });
    previous = bsplatform::InstallDesk(&desk);
    ClearExtractSettings();
  }
  void TearDown() override {
    EXPECT_TRUE(desk.Finish()) << desk.TranscriptText();
    bsplatform::InstallDesk(previous);
    ClearExtractSettings();
  }
  bsplatform::ScriptedDesk desk;
  bsplatform::Desk *previous = nullptr;
};

}  // namespace bstest
