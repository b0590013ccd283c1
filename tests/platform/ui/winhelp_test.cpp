// WinHelpA opens a help file with its default application; a missing file is told to the
// person and the call fails.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/deskfixture.h"

namespace {

using WinHelpTest = ScriptedDeskTest;

TEST_F(WinHelpTest, MissingHelpFileIsToldAndFails) {
  desk_.ExpectMessageBox("Help", IDOK);
  SetLastError(0);
  EXPECT_FALSE(WinHelpA(NULL, "C:\\nonexistent-folder\\bundlescope.hlp", HELP_CONTENTS, 0));
  EXPECT_NE(0u, GetLastError());
  EXPECT_TRUE(desk_.Saw("bundlescope.hlp"));
}

TEST_F(WinHelpTest, ClosingCommandsDoNothing) {
  // HELP_QUIT shows nothing, whatever the file (the desk fails on any window).
  WinHelpA(NULL, "C:\\nonexistent-folder\\bundlescope.hlp", HELP_QUIT, 0);
  EXPECT_TRUE(desk_.Transcript().empty());
}

}  // namespace
