// Menus built item by item and tracked through the desk.
#include "ui_test.h"

#include <string>

namespace {

using uitest::DeskTest;

// The drop menu of an archive folder: five entries, Add the default.
HMENU DropMenu() {
  // The caller owns the returned menu and has to destroy it. Positions count from 0 and include
  // the separator: Add 0, Update 1, Freshen 2, separator 3, Cancel 4.
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING, 40007, "&Add");
  AppendMenuA(m, MF_STRING, 40009, "&Update");
  AppendMenuA(m, MF_STRING, 40010, "&Freshen");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, 2, "Cancel");
  // FALSE makes 40007 a command id; TRUE would make it a position.
  SetMenuDefaultItem(m, 40007, FALSE);
  return m;
}

// The edits below build on one another, so every position depends on the steps before it. After
// the two insertions the order is First, Add, Move, Update, Freshen, separator, Cancel, which puts
// the popups appended later at 7 and 8.
TEST(Menus, ItemsCanBeInsertedReadChangedAndRemoved) {
  HMENU m = DropMenu();
  EXPECT_EQ(GetMenuItemCount(m), 5);
  EXPECT_EQ(GetMenuItemID(m, 1), 40009u);
  EXPECT_EQ(GetMenuItemID(m, 3), 0u);  // the separator
  EXPECT_EQ(GetMenuDefaultItem(m, FALSE, 0), 40007u);
  // With TRUE the answer is the default item's position, here 0, so 0 does not mean that there is
  // no default.
  EXPECT_EQ(GetMenuDefaultItem(m, TRUE, 0), 0u);
  char buf[16];
  // The result counts the ampersand but not the terminator: "&Freshen" is 8.
  EXPECT_EQ(GetMenuStringA(m, 40010, buf, sizeof buf, MF_BYCOMMAND), 8);
  EXPECT_STREQ(buf, "&Freshen");
  EXPECT_EQ(GetMenuStringA(m, 4, buf, 4, MF_BYPOSITION), 3);  // cut to the buffer
  EXPECT_STREQ(buf, "Can");

  // Insert before an item named by command, and by position.
  EXPECT_TRUE(InsertMenuA(m, 40009, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 40008, "&Move"));
  EXPECT_EQ(GetMenuItemID(m, 1), 40008u);
  MENUITEMINFOA mii{};
  // The size must be set before the call, and the mask names the fields that are read; a field
  // left out of it would be ignored.
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
  mii.fType = MFT_STRING;
  mii.fState = MFS_CHECKED;
  mii.wID = 40001;
  mii.dwTypeData = const_cast<char *>("&First");
  EXPECT_TRUE(InsertMenuItemA(m, 0, TRUE, &mii));
  EXPECT_EQ(GetMenuItemID(m, 0), 40001u);
  MENUITEMINFOA got{};
  got.cbSize = sizeof got;
  got.fMask = MIIM_STRING | MIIM_STATE | MIIM_ID;
  // The text pointer is still null from the zeroed structure, so this call only asks for the
  // length.
  EXPECT_TRUE(GetMenuItemInfoA(m, 40001, FALSE, &got));
  EXPECT_EQ(got.cch, 6u);  // no buffer: the length
  char text[8];
  got.dwTypeData = text;
  // The call above left the length 6 here. It must become the buffer's size again, or the six
  // characters would have no room for their terminator.
  got.cch = sizeof text;
  EXPECT_TRUE(GetMenuItemInfoA(m, 0, TRUE, &got));
  EXPECT_STREQ(text, "&First");
  EXPECT_EQ(got.fState, static_cast<UINT>(MFS_CHECKED));

  // The item was inserted grayed, so the first call reports that and the second reports the
  // enabled state just set. An unknown id gives -1, which differs from both.
  EXPECT_EQ(EnableMenuItem(m, 40008, MF_ENABLED), MF_GRAYED);  // returns the state before
  EXPECT_EQ(EnableMenuItem(m, 40008, MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(m, 12345, MF_GRAYED), -1);
  EXPECT_EQ(CheckMenuItem(m, 40001, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));

  // A popup: DeleteMenu destroys it, RemoveMenu hands it back.
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 50, "Inner");
  HMENU sub2 = CreatePopupMenu();
  // For a popup the id argument carries the submenu's handle, and the parent menu then owns that
  // submenu.
  AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More");
  AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub2), "&Other");
  EXPECT_EQ(GetSubMenu(m, 7), sub);
  EXPECT_EQ(GetMenuItemID(m, 7), static_cast<UINT>(-1));
  // For a popup the state holds the number of its entries above the low eight bits: one entry,
  // "Inner", gives 1 << 8.
  EXPECT_EQ(GetMenuState(m, 7, MF_BYPOSITION), static_cast<UINT>((1 << 8) | MF_POPUP));
  // The higher position goes first. Taking out 7 before 8 would move "Other" down to 7.
  EXPECT_TRUE(RemoveMenu(m, 8, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(sub2));
  EXPECT_TRUE(DeleteMenu(m, 7, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_TRUE(DeleteMenu(m, 40001, MF_BYCOMMAND));
  // The command is already gone, so a second deletion fails and sets the error read next.
  EXPECT_FALSE(DeleteMenu(m, 40001, MF_BYCOMMAND));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MENU_ITEM_NOT_FOUND));
  // Five at first, two inserted and two popups make 9; three taken out leave 6.
  EXPECT_EQ(GetMenuItemCount(m), 6);
  EXPECT_TRUE(DestroyMenu(m));
  // This one was detached by RemoveMenu, so destroying the parent did not reach it and it needs
  // its own call.
  EXPECT_TRUE(DestroyMenu(sub2));
  EXPECT_EQ(GetMenuItemCount(m), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

// Keeps the last command in the window's user data, where a test can read it. A menu command has a
// zero high word, so the whole parameter equals the id.
LRESULT CALLBACK CommandProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wp));
  return DefWindowProcA(hwnd, msg, wp, lp);
}

class MenuTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    WNDCLASSA wc{};
    wc.lpfnWndProc = CommandProc;
    wc.lpszClassName = "BsTestMenuOwner";
    // The result is not checked: the class is not unregistered between tests, and creating the
    // window only needs the name to exist.
    RegisterClassA(&wc);
    owner = CreateWindowExA(0, "BsTestMenuOwner", "stub", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner);
    DeskTest::TearDown();
  }
  HWND owner = nullptr;
};

TEST_F(MenuTest, TrackedPopupReturnsThePickWithReturnCmd) {
  HMENU m = DropMenu();
  // The picks are queued before tracking and used in this order, one for each menu; 0 stands for a
  // dismissal.
  desk.ExpectMenu(40009);
  desk.ExpectMenu(0);
  EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD | TPM_RIGHTBUTTON, 100, 200, owner, nullptr), 40009);
  EXPECT_EQ(TrackPopupMenu(m, 0x102, 100, 200, 0, owner, nullptr), 0);  // dismissed
  EXPECT_TRUE(desk.Saw("  item 40007 \"&Add\" (default)"));
  EXPECT_TRUE(desk.Saw("  -----"));
  EXPECT_TRUE(desk.Saw("  pick 40009"));
  EXPECT_TRUE(desk.Saw("  dismiss"));
  DestroyMenu(m);
}

TEST_F(MenuTest, WithoutReturnCmdThePickReachesTheOwnerAsWmCommand) {
  HMENU m = DropMenu();
  desk.ExpectMenu(40010);
  // Without TPM_RETURNCMD the result only tells success, so the id has to be read from the owner
  // window.
  EXPECT_TRUE(TrackPopupMenuEx(m, TPM_RIGHTBUTTON, 0, 0, owner, nullptr));
  EXPECT_EQ(GetWindowLongPtrA(owner, GWLP_USERDATA), 0);  // queued, not yet sent
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_EQ(GetWindowLongPtrA(owner, GWLP_USERDATA), 40010);
  DestroyMenu(m);
}

TEST(MenuErrors, AGrayedItemCannotBePicked) {
  bsplatform::ScriptedDesk desk;
  std::vector<std::string> errors;
  // Errors are collected here because a refused pick returns 0, just as a dismissal does; only the
  // error text tells them apart.
  desk.OnError([&](const std::string &e) { errors.push_back(e); });
  bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
  HMENU m = DropMenu();
  EnableMenuItem(m, 40009, MF_GRAYED);
  HWND owner = CreateWindowExA(0, "Static", "stub", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  desk.ExpectMenu(40009);
  EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 0, 0, owner, nullptr), 0);
  // This call fails before the desk is asked, which is why only one error is expected below.
  EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 0, 0, nullptr, nullptr), 0);  // no owner window
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  bsplatform::InstallDesk(old);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no enabled command 40009"), std::string::npos);
  DestroyWindow(owner);
  DestroyMenu(m);
}

// The drop's popup menu under the answers desk: the command given is picked; a menu nobody
// answered, or one without the command given, is dismissed with a clear error.
TEST(AnswersDeskMenus, TheGivenCommandOrAClearDismissal) {
  // A grayed command and one that is not in the menu give the same error, since only enabled items
  // can be picked.
  const struct {
    const char *answer;  // "" for none
    UINT result;
    const char *error;   // "" for none
  } cases[] = {
      {"menu=2", 2, ""},
      {"", 0, "no answer was given for a popup menu"},
      {"menu=3", 0, "the popup menu has no enabled command 3"},  // grayed
      {"menu=9", 0, "the popup menu has no enabled command 9"},
  };
  HWND owner = CreateWindowExA(0, "Static", "stub", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 1, "&Add");
  AppendMenuA(menu, MF_STRING, 2, "&Update");
  AppendMenuA(menu, MF_STRING | MF_GRAYED, 3, "&Freshen");
  for (const auto &c : cases) {
    // A fresh desk for each case keeps answers and errors from carrying over to the next.
    bsplatform::AnswersDesk desk;
    std::vector<std::string> errors;
    desk.OnError([&](const std::string &e) { errors.push_back(e); });
    if (*c.answer) {
      ASSERT_TRUE(desk.Parse(c.answer));
    }
    bsplatform::Desk *old = bsplatform::InstallDesk(&desk);
    EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 0, 0, 0, owner, nullptr)),
              c.result)
        << c.answer;
    bsplatform::InstallDesk(old);
    if (*c.error) {
      ASSERT_EQ(errors.size(), 1u) << c.answer;
      EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    } else {
      EXPECT_TRUE(errors.empty()) << c.answer;
    }
  }
  std::string why;
  // An id that is not a number is refused while parsing, before any menu is shown.
  EXPECT_FALSE(bsplatform::AnswersDesk().Parse("menu=add", &why));
  EXPECT_NE(why.find("menu=ID needs a command id"), std::string::npos);
  DestroyMenu(menu);
  DestroyWindow(owner);
}

}  // namespace
