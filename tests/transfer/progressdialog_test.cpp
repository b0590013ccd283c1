// The modeless progress window and its abort protocol, driven through the scripted desk
// while the owner pumps its messages.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "bsplatform/desk.h"
#include "support/deskfixture.h"
#include "resources/resource.h"
#include "transfer/progressdialog.h"
#include "common/globals.h"


namespace {

std::string ItemText(HWND hwnd, int id) {
  char sz[260] = "";
  GetDlgItemTextA(hwnd, id, sz, sizeof(sz));
  return sz;
}

std::string Caption(HWND hwnd) {
  char sz[260] = "";
  GetWindowTextA(hwnd, sz, sizeof(sz));
  return sz;
}

class ProgressDialogTest : public ScriptedDeskTest {
 protected:
  void SetUp() override {
    g_hInstance = GetModuleHandleA(NULL);
    ScriptedDeskTest::SetUp();
  }
};

TEST_F(ProgressDialogTest, ShowsTheResourceAndTakesTextsAndPositions) {
  CProgressDialog dlg;
  ASSERT_EQ(S_OK, dlg.Create(GetDesktopWindow()));
  ASSERT_NE(nullptr, dlg.m_hwnd);
  EXPECT_TRUE(IsWindowVisible(dlg.m_hwnd));
  EXPECT_EQ("Decompressing...", Caption(dlg.m_hwnd));
  EXPECT_EQ("[ ... Please Wait ... ]", ItemText(dlg.m_hwnd, IDC_PROGRESS_FILETEXT));
  EXPECT_EQ("&Abort", ItemText(dlg.m_hwnd, IDC_PROGRESS_ABORT));

  EXPECT_EQ(S_OK, dlg.SetCurrentFileText("docs/readme.txt"));
  EXPECT_EQ(S_OK, dlg.SetAllFilesText("2 of 7"));
  EXPECT_EQ(S_OK, dlg.SetCurrentFilePos(100));
  EXPECT_EQ(S_OK, dlg.SetAllFilesPos(28));
  EXPECT_EQ("docs/readme.txt", ItemText(dlg.m_hwnd, IDC_PROGRESS_FILETEXT));
  EXPECT_EQ("2 of 7", ItemText(dlg.m_hwnd, IDC_PROGRESS_ALLTEXT));
  // Positions are percentages of the default range, never scaled.
  EXPECT_EQ(100, (int)SendDlgItemMessageA(dlg.m_hwnd, IDC_PROGRESS_FILEBAR, PBM_GETPOS, 0, 0));
  EXPECT_EQ(28, (int)SendDlgItemMessageA(dlg.m_hwnd, IDC_PROGRESS_ALLBAR, PBM_GETPOS, 0, 0));
  EXPECT_EQ(S_OK, dlg.Destroy());
  EXPECT_FALSE(IsWindow(dlg.m_hwnd));
}

TEST_F(ProgressDialogTest, TitleFromTextOrStringId) {
  CProgressDialog dlg;
  ASSERT_EQ(S_OK, dlg.Create(GetDesktopWindow()));
  EXPECT_EQ(S_OK, dlg.SetTitle(MAKEINTRESOURCEA(IDS_PROGRESS_COPYTOFS)));
  EXPECT_EQ("Copy To Filesystem...", Caption(dlg.m_hwnd));
  EXPECT_EQ(S_OK, dlg.SetTitle("Working on it"));
  EXPECT_EQ("Working on it", Caption(dlg.m_hwnd));
  EXPECT_EQ(S_OK, dlg.SetTitle(MAKEINTRESOURCEA(999)));  // an id that does not load
  EXPECT_EQ("", Caption(dlg.m_hwnd));
  dlg.Destroy();
}

TEST_F(ProgressDialogTest, AbortClickedWhileTheOwnerPumps) {
  CProgressDialog dlg;
  ASSERT_EQ(S_OK, dlg.Create(GetDesktopWindow()));
  desk_.ExpectModeless(IDD_PROGRESS).Click(IDC_PROGRESS_ABORT);
  EXPECT_FALSE(dlg.m_fAbort);
  EXPECT_EQ(S_OK, dlg.PumpMessages());
  EXPECT_TRUE(dlg.m_fAbort);
  HWND hwndAbort = GetDlgItem(dlg.m_hwnd, IDC_PROGRESS_ABORT);
  EXPECT_EQ("( Wait )", ItemText(dlg.m_hwnd, IDC_PROGRESS_ABORT));
  EXPECT_FALSE(IsWindowEnabled(hwndAbort));
  // The disabled button cannot be clicked again; the flag stays set.
  bsplatform::DeskWindow window(dlg.m_hwnd);
  EXPECT_FALSE(window.Click(IDC_PROGRESS_ABORT));
  EXPECT_EQ(S_OK, dlg.PumpMessages());
  EXPECT_TRUE(dlg.m_fAbort);
  dlg.Destroy();
}

// Escape, Enter and the close box do nothing: only the owner closes the window. (Enter
// sends the OK command while no push button has the focus; a focused Abort button takes
// Enter as a click, as every push button does.)
TEST_F(ProgressDialogTest, EscapeEnterAndCloseLeaveIt) {
  CProgressDialog dlg;
  ASSERT_EQ(S_OK, dlg.Create(GetDesktopWindow()));
  bsplatform::DeskWindow window(dlg.m_hwnd);
  window.PressKey(VK_ESCAPE);
  EXPECT_EQ(S_OK, dlg.PumpMessages());
  SetFocus(dlg.m_hwnd);
  window.PressKey(VK_RETURN);
  EXPECT_EQ(S_OK, dlg.PumpMessages());
  window.Close();
  EXPECT_EQ(S_OK, dlg.PumpMessages());
  SendMessageA(dlg.m_hwnd, WM_COMMAND, IDOK, 0);
  SendMessageA(dlg.m_hwnd, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(IsWindow(dlg.m_hwnd));
  EXPECT_FALSE(dlg.m_fAbort);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg.m_hwnd, IDC_PROGRESS_ABORT)));
  EXPECT_EQ("&Abort", ItemText(dlg.m_hwnd, IDC_PROGRESS_ABORT));
  dlg.Destroy();
}

TEST_F(ProgressDialogTest, PumpWithoutWindowIsInvalid) {
  CProgressDialog dlg;
  EXPECT_EQ(E_INVALIDARG, dlg.PumpMessages());
  EXPECT_FALSE(dlg.m_fAbort);
}

TEST_F(ProgressDialogTest, CreateFailsWithoutTheResource) {
  // A module without the dialog template: the platform's own library.
  HMODULE hPlatform = LoadLibraryA("shell32.dll");
  ASSERT_NE(nullptr, hPlatform);
  g_hInstance = hPlatform;
  CProgressDialog dlg;
  SetLastError(0);
  HRESULT hr = dlg.Create(GetDesktopWindow());
  // The platform's reason, as an HRESULT: not a bare E_FAIL.
  DWORD dwError = GetLastError();
  EXPECT_NE(0u, dwError);
  EXPECT_EQ((HRESULT)(0x80070000u | (dwError & 0xFFFFu)), hr);
  EXPECT_EQ(nullptr, dlg.m_hwnd);
  EXPECT_EQ(E_INVALIDARG, dlg.PumpMessages());
  FreeLibrary(hPlatform);
}

}  // namespace
