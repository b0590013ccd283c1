// Dialogs, menus, icons and bitmaps from the compiled resource tables (the module's own
// bundlescope.rc, linked into this program), driven through the scripted desk.
#include "ui_test.h"

#include "resources/resource.h"

#include <string>

namespace {

using uitest::DeskTest;

// Makes real dialog, menu, picture and property sheet calls on the linked resource tables while a
// scripted desk plays the user. A test queues what the desk should expect and do, makes the call
// that shows the window, then checks the return value and often the transcript. Dialog procedures
// that give something back get a pointer as the init parameter and keep it in the window's data.
// Expectations left over fail in DeskTest's teardown; the missing-template test uses no fixture
// and installs no desk.
class ResourceUiTest : public DeskTest {};

// The init parameter is the address of the caller's bool, so that bool must outlive the dialog.
// The command test compares the whole wp, which matches a click because BN_CLICKED puts 0 in the
// high word.
INT_PTR CALLBACK AbortProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, GWLP_USERDATA, lp);
    return TRUE;
  }
  if (msg == WM_COMMAND && wp == IDC_PROGRESS_ABORT) {
    *reinterpret_cast<bool *>(GetWindowLongPtrA(dlg, GWLP_USERDATA)) = true;
    EnableWindow(GetDlgItem(dlg, IDC_PROGRESS_ABORT), FALSE);
    return TRUE;
  }
  return FALSE;
}

TEST_F(ResourceUiTest, TheProgressDialogComesUpModelessVisibleAndInFront) {
  bool aborted = false;
  // The script waits until the bar reads 50 or more, checks the window as the template built it,
  // and then clicks Abort. It must be queued before the dialog is created.
  desk.ExpectModeless(IDD_PROGRESS)
      .When([](bsplatform::DeskWindow &w) { return w.Control(IDC_PROGRESS_ALLBAR)->pos >= 50; })
      .Do([](bsplatform::DeskWindow &w) {
        EXPECT_EQ(w.Title(), "Decompressing...");
        EXPECT_EQ(w.Font(), "MS Sans Serif 8");
        EXPECT_EQ(w.Rect().right, 50 + 211);
        EXPECT_EQ(w.Style() & (DS_SYSMODAL | DS_SETFOREGROUND | DS_MODALFRAME),
                  static_cast<DWORD>(DS_SYSMODAL | DS_SETFOREGROUND | DS_MODALFRAME));
        auto text = w.Control(IDC_PROGRESS_FILETEXT);
        EXPECT_EQ(text->text, "[ ... Please Wait ... ]");
        EXPECT_EQ(text->rect.left, 13);
        EXPECT_EQ(text->rect.right, 13 + 184);
        EXPECT_EQ(w.Control(IDC_PROGRESS_FILEBAR)->kind, "progress bar");
        EXPECT_EQ(w.Control(IDC_PROGRESS_FILEBAR)->high, 100);
        EXPECT_EQ(w.Control(IDC_PROGRESS_ABORT)->kind, "push button");  // not the default button
      })
      .Click(IDC_PROGRESS_ABORT);
  HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_PROGRESS), GetDesktopWindow(), AbortProc,
                                reinterpret_cast<LPARAM>(&aborted));
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(IsWindowVisible(dlg));
  EXPECT_EQ(GetForegroundWindow(), dlg);
  EXPECT_TRUE(GetWindowLongPtrA(dlg, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // A modeless dialog has no loop of its own, so messages are pumped after each step. The bar goes
  // 0, 10 and so on to 50, where the desk's click sets aborted; the loop then stops before 60,
  // which is why PBM_GETPOS must give 50.
  for (int pct = 0; pct <= 100 && !aborted; pct += 10) {
    SendDlgItemMessageA(dlg, IDC_PROGRESS_ALLBAR, PBM_SETPOS, static_cast<WPARAM>(pct), 0);
    MSG m;
    // IsDialogMessageA dispatches what it handles, so the rest alone is translated and dispatched
    // here; doing both would deliver a message twice.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessageA(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
  }
  EXPECT_TRUE(aborted);
  EXPECT_EQ(SendDlgItemMessageA(dlg, IDC_PROGRESS_ALLBAR, PBM_GETPOS, 0, 0), 50);
  EXPECT_TRUE(DestroyWindow(dlg));
  EXPECT_TRUE(desk.Saw("modeless 105 \"Decompressing...\""));
  EXPECT_TRUE(desk.Saw("  group \"Current File\""));
  EXPECT_TRUE(desk.Saw("  button 1017 \"&Abort\""));
}

// Joins the two fields with a slash into the caller's string, whose address came with
// WM_INITDIALOG. It does so for OK and Cancel alike, and the command id becomes the dialog's
// result.
INT_PTR CALLBACK PasswordsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    // 127 characters plus the terminating null just fill the 128-byte buffer used when the texts
    // are read back.
    SendDlgItemMessageA(dlg, 1039, EM_LIMITTEXT, 127, 0);
    SendDlgItemMessageA(dlg, 1040, EM_LIMITTEXT, 127, 0);
    SetDlgItemTextA(dlg, 1039, "stored-key");
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    auto *out = reinterpret_cast<std::string *>(GetWindowLongPtrA(dlg, DWLP_USER));
    char buf[128];
    GetDlgItemTextA(dlg, 1039, buf, sizeof buf);
    *out = buf;
    GetDlgItemTextA(dlg, 1040, buf, sizeof buf);
    *out += "/" + std::string(buf);
    EndDialog(dlg, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

TEST_F(ResourceUiTest, ThePasswordsDialogMasksBothFieldsFromTheTranscript) {
  std::string got;
  // Enter works through the default button, hence the check that IDOK is one. Typing replaces the
  // stored text of field 1039, so the result holds no trace of it.
  desk.ExpectDialog(IDD_PASSWORDS)
      .Do([](bsplatform::DeskWindow &w) {
        EXPECT_TRUE(w.Style() & DS_CENTERMOUSE);
        EXPECT_TRUE(w.Control(1039)->masked);
        EXPECT_TRUE(w.Control(1040)->masked);
        EXPECT_EQ(w.Control(IDOK)->kind, "default push button");
      })
      .Type(1039, "zebra-crossing")
      .Type(1040, "lion-tamer")
      .Key(VK_RETURN);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_PASSWORDS), nullptr, PasswordsProc,
                            reinterpret_cast<LPARAM>(&got)),
            IDOK);
  EXPECT_EQ(got, "zebra-crossing/lion-tamer");
  std::string t = desk.TranscriptText();
  // Fragments are searched for instead of the full passwords, so a partly shown text is caught
  // too; stored-key covers the text set before the typing.
  for (const char *secret : {"stored-key", "zebra", "lion"}) EXPECT_EQ(t.find(secret), std::string::npos) << t;
  EXPECT_TRUE(desk.Saw("dialog 129 \"BundleScope Encryption and Decryption Passwords\""));
  EXPECT_TRUE(desk.Saw("  text \"when dragging or extracting items.  \""));
}

// Ends the dialog with the id of the pressed button, which DialogBoxParamA then returns. It keeps
// no state, so the calls here pass 0 as the init parameter.
INT_PTR CALLBACK TrivialProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

TEST_F(ResourceUiTest, IconsAndBitmapsOfTemplatesReachTheDesk) {
  // Both scripts are queued first and used up in the order of the two calls below: closing the
  // first gives IDCANCEL, the button of the second gives IDOK.
  desk.ExpectDialog(IDD_EXTRACT).Do([](bsplatform::DeskWindow &w) {
    int icons = 0;
    for (const auto &c : w.Controls())
      if (c.kind == "icon") {
        ++icons;
        EXPECT_TRUE(c.image == "icon 122" || c.image == "icon 119") << c.image;
      }
    EXPECT_EQ(icons, 2);
    EXPECT_EQ(w.Control(IDC_EXTRACT_ALLFILES)->kind, "check box");
    EXPECT_EQ(w.Control(IDC_EXTRACT_NORMAL)->kind, "radio button");
  }).Close();
  desk.ExpectDialog(IDD_ABOUT).Click(IDOK);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_EXTRACT), nullptr, TrivialProc, 0), IDCANCEL);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, TrivialProc, 0), IDOK);
  EXPECT_TRUE(desk.Saw("  bitmap bitmap 109 (469 x 244)"));
  EXPECT_TRUE(desk.Saw("  default button 1 \"Return to BundleScope\""));

  HBITMAP bmp = LoadBitmapA(nullptr, MAKEINTRESOURCEA(IDB_ABOUT));
  ASSERT_NE(bmp, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 469);
  EXPECT_EQ(bm.bmHeight, 244);
  EXPECT_EQ(bm.bmBitsPixel, 4);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_FALSE(DeleteObject(bmp));
  HICON small = static_cast<HICON>(LoadImageA(nullptr, MAKEINTRESOURCEA(IDI_ARCHIVE), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(DestroyIcon(small));
  EXPECT_FALSE(DestroyIcon(small));
  EXPECT_NE(LoadIconA(nullptr, IDI_QUESTION), nullptr);
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(4242)), nullptr);
}

TEST_F(ResourceUiTest, ThePropertyPageTemplateGivesTheSheetItsTab) {
  PROPSHEETPAGEA psp{};
  psp.dwSize = sizeof psp;
  psp.pszTemplate = MAKEINTRESOURCEA(IDD_PROPERTIES);
  psp.pfnDlgProc = TrivialProc;
  PROPSHEETHEADERA psh{};
  psh.dwSize = sizeof psh;
  // PSH_PROPSHEETPAGE makes the sheet read ppsp as an array of nPages structures instead of page
  // handles, so psp must stay alive until the call returns.
  psh.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  psh.pszCaption = "ZIP Item Properties";
  psh.nPages = 1;
  psh.ppsp = &psp;
  desk.ExpectDialog("ZIP Item Properties").Do([](bsplatform::DeskWindow &w) {
    EXPECT_EQ(w.Pages(), std::vector<std::string>{"General"});
    EXPECT_EQ(w.Control(1008)->text, "---");
    EXPECT_TRUE(w.Control(1008)->enabled);  // the page's WS_DISABLED is the template's habit, not shown
    EXPECT_FALSE(w.Control(1009)->enabled);
  }).Click(IDOK);
  EXPECT_EQ(PropertySheetA(&psh), 1);
}

TEST_F(ResourceUiTest, TheViewMenuLoadsAsAnExtendedMenu) {
  HMENU bar = LoadMenuA(nullptr, MAKEINTRESOURCEA(107));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 1);
  char text[32];
  GetMenuStringA(bar, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "BundleScope");
  MENUITEMINFOA mii{};
  mii.cbSize = sizeof mii;
  // An extended menu can give a popup item an id of its own, so both the id and the submenu are
  // asked for; the mask selects which members are filled in.
  mii.fMask = MIIM_ID | MIIM_SUBMENU;
  ASSERT_TRUE(GetMenuItemInfoA(bar, 0, TRUE, &mii));
  EXPECT_EQ(mii.wID, static_cast<UINT>(IDM_BUNDLESCOPE));
  HMENU popup = GetSubMenu(bar, 0);
  ASSERT_EQ(GetMenuItemCount(popup), 4);
  const UINT ids[] = {IDM_HELPTOPICS, IDM_OPTIONS, IDM_PASSWORDS, IDM_ABOUT};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetMenuItemID(popup, i), ids[i]);
  GetMenuStringA(popup, IDM_PASSWORDS, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "Set &Passwords...");
  HWND owner = CreateWindowExA(0, "Static", "stub", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  desk.ExpectMenu(IDM_OPTIONS);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND to the owner.
  EXPECT_EQ(TrackPopupMenuEx(bar, TPM_RETURNCMD, 0, 0, owner, nullptr), IDM_OPTIONS);  // found inside the popup
  DestroyWindow(owner);
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(popup));
}

TEST(ResourceUiErrors, AMissingTemplateFailsWithTheResourceError) {
  // Cleared first, so the code read afterwards comes from this call.
  SetLastError(0);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4321), nullptr, TrivialProc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(4321), nullptr, TrivialProc, 0), nullptr);
  EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(4321)), nullptr);
  // An owner that is no window: 0 rather than -1, and nothing is shown.
  HWND gone = CreateWindowExA(0, "Static", "gone", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(DestroyWindow(gone));
  SetLastError(0);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), gone, TrivialProc, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
