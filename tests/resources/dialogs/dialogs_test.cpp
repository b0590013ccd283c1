// Every dialog of the module's resources, opened with a trivial procedure, shows the
// person exactly its controls: id, kind, text and rectangle in dialog units.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bsplatform/desk.h"
#include "support/deskfixture.h"
#include "bsplatform/resources.h"
#include "resources/resource.h"

namespace {

// Styles the table asks of a control beyond its kind: bordered, masked, tab stop, the
// alignment of a text (left unless given), the picture an icon or bitmap shows.
struct Expected {
  // Compared as a signed number, so -1 stands for the controls that carry no id of their own;
  // several rows of one dialog may share it, because rows are matched by position and not by id.
  int id;
  const char *kind;
  const char *text;
  // Position and size, as a resource script writes them. The desk reports edges instead, so
  // ExpectControls adds them up: the Abort button at 152, 106 with size 50 by 14 must end at right
  // 202 and bottom 120.
  int x, y, cx, cy;
  // Zero asks for nothing beyond what ExpectControls demands of the kind by itself.
  DWORD style = 0;
  // This is compared for every control, so the empty default also requires that a control without
  // a picture reports none.
  const char *image = "";
};

// One row of the table: the dialog's own properties, followed by its controls. Both tests hand
// such a row to ExpectControls.
struct DialogCase {
  int dialogId;
  const char *caption;
  int cx, cy;
  DWORD style;       // the dialog's styles: every one of these is set
  DWORD notStyle;    // and none of these
  // These must stand in the order in which the desk lists the controls, since entry i is compared
  // with control i. A control inserted in the middle of a dialog needs its row at the same place.
  std::vector<Expected> controls;
};

const DWORD kFramed = DS_MODALFRAME | WS_POPUP;
// ExpectControls adds these flags for every edit, so the rows name only what goes beyond them,
// such as ES_PASSWORD.
const DWORD kEditStyle = WS_BORDER | ES_AUTOHSCROLL;

// These words must match what the desk reports as a control's kind. Those for texts, edits, check
// boxes and radio buttons also select the extra style checks in ExpectControls; kinds without such
// a check and used rarely, such as "icon" or "track bar", are spelled out in their rows.
const char *kBtn = "push button";
const char *kDef = "default push button";
const char *kGrp = "group box";
const char *kTxt = "text";
const char *kEdit = "edit";
const char *kChk = "check box";
const char *kRad = "radio button";
const char *kBar = "progress bar";

// The table is built on the first call and lives until the program ends, so the reference stays
// valid and nothing depends on the order in which static objects are constructed.
const std::vector<DialogCase> &Cases() {
  static const std::vector<DialogCase> cases = {
      {IDD_PROGRESS, "Decompressing...", 211, 126,
       kFramed | WS_CAPTION | WS_SYSMENU | DS_3DLOOK | DS_SYSMODAL | DS_SETFOREGROUND | WS_VISIBLE, 0,
       {{-1, kGrp, "Current File", 7, 7, 196, 45},
        {1013, kTxt, "[ ... Please Wait ... ]", 13, 18, 184, 9, SS_CENTER},
        {1011, kBar, "", 14, 31, 183, 10, WS_BORDER},
        {-1, kGrp, "All Files", 7, 55, 196, 45},
        {1015, kTxt, "[ ... Please Wait ... ]", 12, 70, 184, 9, SS_CENTER},
        {1014, kBar, "", 13, 82, 183, 10, WS_BORDER},
        {1017, kBtn, "&Abort", 152, 106, 50, 14, WS_TABSTOP}}},
      {IDD_ABOUT, "", 349, 234, kFramed | DS_CENTER, WS_CAPTION,
       {{-1, "frame", "", 5, 2, 339, 228},
        {-1, "bitmap", "", 17, 12, 317, 154, SS_SUNKEN, "bitmap 109 (469 x 244)"},
        {1, kDef, "Return to BundleScope", 177, 209, 137, 14}}},
      {IDD_EXTRACT, "Extract From ZIP", 319, 247, kFramed | WS_CAPTION | DS_CENTER, 0,
       {{1, kDef, "OK", 262, 203, 50, 14},
        {2, kBtn, "Cancel", 262, 222, 50, 14},
        {-1, kGrp, "Extract To", 7, 53, 305, 31},
        {1020, kEdit, "", 13, 64, 237, 15},
        {1021, kBtn, "Browse...", 255, 64, 50, 14},
        {-1, kGrp, "Filespec Criteria (space-delimited list)", 7, 87, 305, 31},
        {1022, kEdit, "", 13, 98, 237, 15},
        {1015, kChk, "&All Files", 255, 101, 50, 10},
        {-1, kGrp, "Extraction Type", 7, 125, 305, 31},
        {1026, kRad, "&Normal", 15, 138, 38, 10},
        {1027, kRad, "&Freshen Only", 85, 138, 57, 10},
        {1028, kRad, "&Update Only", 176, 138, 55, 10},
        {1029, kRad, "&Test Only", 243, 138, 46, 10},
        {-1, kGrp, "Extraction Options", 7, 163, 305, 31},
        {1030, kChk, "&Overwrite", 15, 175, 46, 10},
        {1031, kChk, "&Ignore Path Info", 85, 175, 67, 10},
        {1032, kChk, "&Recurse", 176, 176, 43, 10},
        {1034, kChk, "No &Directories", 243, 176, 61, 10},
        {-1, "icon", "", 7, 7, 21, 20, 0, "icon 122"},
        {-1, "icon", "", 115, 20, 21, 20, 0, "icon 119"},
        {1036, kGrp, "Progress", 7, 200, 248, 38},
        {-1, kTxt, "This File", 14, 212, 27, 8, SS_RIGHT},
        {-1, kTxt, "All Files", 17, 223, 24, 8, SS_RIGHT},
        {1033, kBar, "", 46, 211, 203, 9},
        {1035, kBar, "", 46, 223, 203, 9}}},
      {IDD_OPTIONS, "BundleScope Options", 267, 249, kFramed | WS_CAPTION | DS_CENTERMOUSE, 0,
       {{-1, kGrp, "Default Viewer", 7, 7, 253, 60},
        {-1, kTxt, "This is the name of the application that BundleScope will use to view files that", 13, 16, 238, 8},
        {-1, kTxt, "do not have an association set up for their file type.", 13, 24, 161, 8},
        {1037, kEdit, "", 13, 36, 241, 14},
        {1038, kChk, "Do not use a default viewer; simply fail to view files without associations", 13, 53, 240, 10},
        {-1, kGrp, "Virus Scanner", 8, 72, 253, 82},
        {-1, kTxt, "This is the name of the application that BundleScope will use to scan files for", 13, 82, 238, 8},
        {-1, kTxt, "viruses.  The files to scan will be added at the end of the \"options\" text.", 13, 89, 238, 8},
        {-1, kTxt, "Path to Virus Scanner Executable", 13, 101, 107, 8},
        {1039, kEdit, "", 13, 110, 241, 14},
        {-1, kTxt, "Options to pass to Virus Scanner (filenames to scan will be appended to this)", 13, 126, 240, 8},
        {1040, kEdit, "", 13, 135, 241, 14},
        {-1, kGrp, "Compression Level", 7, 160, 253, 63},
        {-1, kTxt, "This setting controls the amount of compression used to add new files to this", 13, 171, 243, 8},
        {-1, kTxt, "archive.  Higher compression levels save space, but take longer to achieve.", 13, 179, 241, 8},
        {1041, "track bar", "", 14, 188, 237, 17, TBS_AUTOTICKS},
        {-1, kTxt, "None", 18, 208, 18, 8},
        {-1, kTxt, "Normal", 114, 208, 23, 8, SS_CENTER},
        {-1, kTxt, "Maximum", 215, 208, 30, 8, SS_RIGHT},
        {2, kBtn, "Cancel", 155, 228, 50, 14},
        {1, kDef, "OK", 210, 228, 50, 14}}},
      {IDD_PASSWORDS, "BundleScope Encryption and Decryption Passwords", 286, 135,
       kFramed | WS_CAPTION | DS_SYSMODAL | DS_CENTERMOUSE, 0,
       {{-1, kTxt, "The passwords you set on this page will take effect for this folder and all of its children.", 7, 7, 272, 8},
        {-1, kTxt, "The encryption password will be used to encrypt any items you drop into this folder and", 7, 15, 272, 8},
        {-1, kTxt, "any subfolders you might open subsequently.  The decryption password will be used", 7, 23, 272, 8},
        {-1, kTxt, "when dragging or extracting items.  ", 7, 31, 272, 8},
        {-1, kGrp, "Encrypt Password", 7, 45, 272, 28},
        {1039, kEdit, "", 13, 54, 259, 14, ES_PASSWORD},
        {-1, kGrp, "Decrypt Password", 7, 78, 272, 28},
        {1040, kEdit, "", 13, 87, 259, 14, ES_PASSWORD},
        {2, kBtn, "Cancel", 175, 114, 50, 14},
        {1, kDef, "OK", 229, 114, 50, 14}}},
      {IDD_DESTINATION, "Select a Destination Path", 279, 63,
       kFramed | WS_CAPTION | DS_CENTERMOUSE | DS_SETFOREGROUND, 0,
       {{-1, kTxt, "Extract To:", 2, 11, 39, 8},
        {1020, kEdit, "", 43, 10, 170, 12},
        {1021, kBtn, "Browse...", 219, 9, 50, 14},
        {1, kDef, "OK", 219, 25, 50, 14},
        {1018, kChk, "Ask Before Overwriting Existing Files", 43, 26, 163, 10},
        {1019, kChk, "Rename Duplicates to \"Copy #X of...\"", 43, 39, 163, 10},
        {2, kBtn, "Cancel", 219, 41, 50, 14}}},
  };
  return cases;
}

// The property page is shown inside a sheet; its controls carry the page's index.
const DialogCase kPropertyPage = {
    IDD_PROPERTIES, "General", 220, 178, 0, 0,
    {{-1, kGrp, "Details", 6, 7, 206, 66},       {-1, kTxt, "Name:", 12, 19, 29, 9},
     {1008, kTxt, "---", 58, 19, 150, 8},        {-1, kTxt, "Type:", 12, 29, 29, 9},
     {1014, kTxt, "---", 58, 29, 150, 8},        {-1, kTxt, "Location:", 12, 39, 29, 9},
     {1007, kTxt, "---", 58, 39, 150, 8},        {-1, kTxt, "Original Size:", 12, 49, 45, 9},
     {1006, kTxt, "---", 58, 49, 150, 8},        {-1, kTxt, "Date:", 12, 59, 45, 9},
     {1011, kTxt, "---", 58, 59, 150, 8},        {-1, kGrp, "Attributes", 6, 78, 206, 28},
     {1009, kChk, "Read-only", 11, 89, 44, 10},  {1010, kChk, "Hidden", 86, 89, 44, 10},
     {1012, kChk, "System", 162, 89, 43, 10},    {-1, kGrp, "ZIP Information", 6, 112, 206, 56},
     {-1, kTxt, "CRC32:", 12, 124, 29, 9},       {1017, kTxt, "---", 58, 124, 150, 8},
     {-1, kTxt, "Index:", 12, 134, 29, 9},       {1020, kTxt, "---", 58, 134, 150, 8},
     {-1, kTxt, "Compression:", 12, 144, 42, 9}, {1021, kTxt, "---", 58, 144, 150, 8},
     {-1, kTxt, "Packed Size:", 12, 154, 44, 9}, {1022, kTxt, "---", 58, 154, 150, 8}}};

// It changes no control, so what the desk sees comes from the template alone. Returning TRUE for
// WM_INITDIALOG leaves the initial focus to the system. The same procedure serves the modal
// dialogs and the property page.
INT_PTR CALLBACK TrivialProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  // The low word holds the control's id; the high word can carry a notification code and must not
  // take part in the comparison.
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // The id given here becomes the return value of DialogBoxParamA, which is how the test can
    // tell a cancelled dialog from one that failed to open.
    EndDialog(hwnd, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// Compares position by position. Styles are checked in two ways: ordinary flags must be present
// but may have company, while fields that hold a number or an alignment must match exactly.
void ExpectControls(const DialogCase &dc, const std::vector<bsplatform::DeskControl> &seen) {
  // The counts must agree before the loop indexes both lists with the same i. A failure leaves
  // only this function, and the calling test carries on after it.
  ASSERT_EQ(dc.controls.size(), seen.size()) << "dialog " << dc.dialogId;
  for (size_t i = 0; i < seen.size(); ++i) {
    const Expected &e = dc.controls[i];
    const bsplatform::DeskControl &c = seen[i];
    // Adds the dialog and the control's position to each failure below, which would otherwise show
    // only two differing values.
    SCOPED_TRACE("dialog " + std::to_string(dc.dialogId) + " control " + std::to_string(i));
    EXPECT_EQ(e.id, c.id);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.x, c.rect.left);
    EXPECT_EQ(e.y, c.rect.top);
    EXPECT_EQ(e.x + e.cx, c.rect.right);
    EXPECT_EQ(e.y + e.cy, c.rect.bottom);
    EXPECT_EQ(e.image, c.image);
    // The flags of the row, and those every control of its kind has in these dialogs:
    // automatic check boxes and radio buttons, bordered edits that scroll, texts aligned
    // as the row says (left unless given), masked input only where the row asks for it.
    const DWORD kAlign = SS_LEFT | SS_CENTER | SS_RIGHT;
    // SS_LEFT is 0, SS_CENTER 1 and SS_RIGHT 2, so a test for present bits could not notice a text
    // that is centred when it should be left. For texts the alignment is therefore taken out here
    // and compared exactly further down: a row with SS_CENTER gives a want of 0.
    DWORD want = c.kind == kTxt ? e.style & ~kAlign : e.style;
    if (c.kind == kEdit) want |= kEditStyle;
    // Only the wanted bits are looked at, so styles the row does not mention, such as child and
    // visible, do not fail it. The whole style is printed in hexadecimal to help find the missing
    // bit.
    EXPECT_EQ(want, c.style & want) << std::hex << c.style;
    if (c.kind == kChk) {
      // The button type is a number in the low bits and not a set of flags, so the field is cut
      // out and compared whole. BS_AUTOCHECKBOX is 3, and a group box, type 7, contains both of
      // its bits.
      EXPECT_EQ((DWORD)BS_AUTOCHECKBOX, c.style & BS_TYPEMASK);
    }
    if (c.kind == kRad) {
      EXPECT_EQ((DWORD)BS_AUTORADIOBUTTON, c.style & BS_TYPEMASK);
    }
    if (c.kind == kTxt) {
      // The mask is wider than the three alignments, so another static type, for example one that
      // does not wrap, fails here even if its text is right.
      EXPECT_EQ(e.style & kAlign, c.style & SS_TYPEMASK);
    }
    if (c.kind == kEdit) {
      // Works in both directions: a password field must be masked, and an edit whose row does not
      // ask for it must not be.
      EXPECT_EQ(e.style & ES_PASSWORD, c.style & ES_PASSWORD);
    }
  }
}

using DialogsTest = ScriptedDeskTest;

TEST_F(DialogsTest, EveryDialogShowsItsControls) {
  HINSTANCE hInstance = GetModuleHandleA(NULL);
  for (const DialogCase &dc : Cases()) {
    // Declared inside the loop so that each dialog starts from empty values and cannot pass with
    // what the previous one left behind.
    std::vector<bsplatform::DeskControl> seen;
    std::string title, font;
    RECT rect{};
    DWORD style = 0;
    // The script has to be in place before the dialog opens, because DialogBoxParamA is modal and
    // returns only after the dialog has ended. The step copies everything into the locals above,
    // so that the checks can run once the window is gone.
    desk_.ExpectDialog(dc.dialogId)
        .Do([&](bsplatform::DeskWindow &w) {
          seen = w.Controls();
          title = w.Title();
          rect = w.Rect();
          style = w.Style();
          font = w.Font();
        })
        .Close();
    INT_PTR result = DialogBoxParamA(hInstance, MAKEINTRESOURCEA(dc.dialogId), NULL, TrivialProc, 0);
    // The scripted close must arrive as a cancel. A dialog that could not be created would return
    // something else and be caught here as well.
    EXPECT_EQ(IDCANCEL, result) << "dialog " << dc.dialogId;
    EXPECT_EQ(dc.caption, title);
    EXPECT_EQ(dc.cx, rect.right - rect.left);
    EXPECT_EQ(dc.cy, rect.bottom - rect.top);
    // Every listed style must be set, while further ones are tolerated; what must be absent goes
    // into notStyle.
    EXPECT_EQ(dc.style, style & dc.style) << "dialog " << dc.dialogId << std::hex << " style " << style;
    // WS_CAPTION consists of two bits, and comparing with zero rejects either of them. The about
    // dialog relies on this to prove that it has no title bar.
    EXPECT_EQ(0u, style & dc.notStyle) << "dialog " << dc.dialogId;
    EXPECT_EQ("MS Sans Serif 8", font) << "dialog " << dc.dialogId;
    ExpectControls(dc, seen);
    // The transcript shows what the person saw: every text of the table.
    for (const Expected &e : dc.controls) {
      // Progress bars, edits and pictures have empty texts in the table and leave nothing to look
      // for.
      if (*e.text) {
        // A text may appear with or without its ampersand marker, so either form is accepted.
        EXPECT_TRUE(desk_.Saw(bsplatform::StripMnemonic(e.text)) || desk_.Saw(e.text)) << e.text;
      }
    }
  }
}

TEST_F(DialogsTest, PropertyPageShowsItsControlsAsATab) {
  std::vector<bsplatform::DeskControl> seen;
  std::vector<std::string> pages;
  // This is the same text as header.pszCaption below; the two have to be changed together.
  desk_.ExpectDialog("Properties")
      .Do([&](bsplatform::DeskWindow &w) {
        pages = w.Pages();
        // The sheet has controls of its own around the page. Keeping only those of page 0 leaves
        // the list that kPropertyPage describes.
        for (const auto &c : w.Controls())
          if (c.page == 0) seen.push_back(c);
      })
      .Close();
  // With dwFlags left at zero the page is taken from the template named by pszTemplate, and its
  // tab gets the template's caption, since no title flag is set. That is where the expected
  // "General" comes from.
  PROPSHEETPAGEA page{};
  page.dwSize = sizeof(page);
  page.hInstance = GetModuleHandleA(NULL);
  page.pszTemplate = MAKEINTRESOURCEA(IDD_PROPERTIES);
  page.pfnDlgProc = TrivialProc;
  PROPSHEETHEADERA header{};
  header.dwSize = sizeof(header);
  // PSH_PROPSHEETPAGE makes the sheet read ppsp as an array of page structures; without it the
  // same union member would be taken for page handles. PSH_NOAPPLYNOW removes the Apply button.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.pszCaption = "Properties";
  header.nPages = 1;
  header.ppsp = &page;
  // The sheet is modal, so page and header can live on the stack, and the script above has run by
  // the time the call returns.
  PropertySheetA(&header);
  ASSERT_EQ(1u, pages.size());
  EXPECT_EQ("General", pages[0]);
  ExpectControls(kPropertyPage, seen);
  // The value fields are disabled check boxes and "---" texts until the page fills them.
  for (const auto &c : seen) {
    if (c.kind == kChk) {
      EXPECT_FALSE(c.enabled) << c.id;
    }
  }
}

TEST(ResourcesTest, ViewMenuHoldsItsPopupAndItems) {
  HMENU hmenu = LoadMenuA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDR_VIEWMENU));
  ASSERT_NE(nullptr, hmenu);
  ASSERT_EQ(1, GetMenuItemCount(hmenu));
  char text[64];
  GetMenuStringA(hmenu, 0, text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ("BundleScope", text);
  // The size must be set before the call, and fMask names the only fields that are filled in.
  MENUITEMINFOA info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_ID | MIIM_SUBMENU;
  // TRUE selects the item by position. GetMenuItemID would not do here, because it returns -1 for
  // an item that opens a submenu, while this popup is expected to have the id 100.
  ASSERT_TRUE(GetMenuItemInfoA(hmenu, 0, TRUE, &info));
  EXPECT_EQ(100u, info.wID);
  HMENU popup = info.hSubMenu;
  ASSERT_NE(nullptr, popup);
  // Listed in menu order, which is not the order of the ids: 103 comes last.
  const struct {
    UINT id;
    const char *text;
  } items[] = {{101, "&Help Topics"}, {104, "&Options..."}, {106, "Set &Passwords..."}, {103, "&About BundleScope"}};
  ASSERT_EQ(4, GetMenuItemCount(popup));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].id, GetMenuItemID(popup, i));
    GetMenuStringA(popup, i, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ(items[i].text, text);
  }
  // The menu belongs to no window, so nothing else would release it. Its popup is destroyed with
  // it.
  DestroyMenu(hmenu);
}

TEST(ResourcesTest, IconsAndBitmapHaveTheirSizesAndColours) {
  HINSTANCE hInstance = GetModuleHandleA(NULL);
  const struct {
    int id, cx, cy;
  } icons[] = {{101, 32, 32}, {106, 32, 32}, {117, 185, 244}, {118, 130, 28}, {119, 253, 23}, {122, 136, 64}};
  for (const auto &i : icons) {
    EXPECT_NE(nullptr, LoadIconA(hInstance, MAKEINTRESOURCEA(i.id))) << i.id;
    // A loaded icon is only a handle, so the stored sizes and depth are read from the resource
    // itself.
    const BsIconGroup *group = BsFindIconGroup(hInstance, MAKEINTRESOURCEA(i.id));
    ASSERT_NE(nullptr, group) << i.id;
    // Guards images[0] below. The expected 16 colours and 4 bits belong together, as 4 bits per
    // pixel can tell 16 colours apart.
    ASSERT_EQ(1u, group->imageCount) << i.id;
    EXPECT_EQ(i.cx, group->images[0].width) << i.id;
    EXPECT_EQ(i.cy, group->images[0].height) << i.id;
    EXPECT_EQ(16, group->images[0].colorCount) << i.id;
    EXPECT_EQ(4, group->images[0].bitCount) << i.id;
  }
  // The archive file's icon is the module's first icon.
  EXPECT_EQ(BsFindIconGroup(hInstance, MAKEINTRESOURCEA(IDI_ARCHIVE)), BsIconGroupAt(hInstance, 0));
  HBITMAP hbm = LoadBitmapA(hInstance, MAKEINTRESOURCEA(IDB_ABOUT));
  ASSERT_NE(nullptr, hbm);
  BITMAP bm{};
  ASSERT_NE(0, GetObjectA(hbm, sizeof(bm), &bm));
  EXPECT_EQ(469, bm.bmWidth);
  EXPECT_EQ(244, bm.bmHeight);
  DeleteObject(hbm);
  // The depth is read from the resource, since LoadBitmapA may convert the picture to the
  // display's format and its handle would then report another one.
  const BsBitmap *about = BsFindBitmap(hInstance, MAKEINTRESOURCEA(IDB_ABOUT));
  ASSERT_NE(nullptr, about);
  EXPECT_EQ(4, about->bitCount);
}

}  // namespace
