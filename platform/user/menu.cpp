// Menus: menu objects and their items, extended menus from the compiled resources, and
// popup menus tracked through the desk.
#include "platform/user/user.h"

#include <bsplatform/desk.h>
#include <bsplatform/resources.h>

#include <algorithm>
#include <cstring>
#include <map>

#pragma weak BsFindMenu

namespace bsuser {
namespace {

// Owns the menus by handle value. Each Menu sits behind a unique_ptr, so its address stays the
// same while other menus are added or removed.
std::map<uintptr_t, std::unique_ptr<Menu>> &Menus() {
  static auto *m = new std::map<uintptr_t, std::unique_ptr<Menu>>;
  return *m;
}

// Handles are counter values, not addresses: 0x20010, then 0x20014 and so on. Values are not
// handed out again after a menu is destroyed, so an old handle fails the lookup instead of
// reaching a newer menu.
HMENU NewMenu(bool popup) {
  static uintptr_t next = 0x20010;
  Guard g(Lock());
  auto m = std::make_unique<Menu>();
  HMENU h = reinterpret_cast<HMENU>(next);
  next += 4;
  m->handle = h;
  m->popup = popup;
  Menus()[reinterpret_cast<uintptr_t>(h)] = std::move(m);
  return h;
}

Menu *MenuOrError(HMENU h) {
  Menu *m = FindMenu(h);
  if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return m;
}

// The item an operation names: by position, or by command id anywhere in the menu tree.
bool Locate(HMENU h, UINT item, bool byPosition, Menu *&menu, size_t &index) {
  // The menu and index are set only on success. They are valid while the caller holds the lock and
  // until the item list changes.
  Menu *m = FindMenu(h);
  if (!m) return false;
  if (byPosition) {
    if (item >= m->items.size()) return false;
    menu = m;
    index = item;
    return true;
  }
  // By command, plain items of this menu come first. Popup items are passed over here so that a
  // real command with the same id wins, and separators do not match at all.
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (!m->items[i].subMenu && m->items[i].id == item && !(m->items[i].type & MFT_SEPARATOR)) {
      menu = m;
      index = i;
      return true;
    }
  }
  // Next come the submenus, depth first, so the result may belong to a menu other than the one
  // passed in. Callers must therefore use the returned menu, not h.
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].subMenu && Locate(m->items[i].subMenu, item, false, menu, index)) return true;
  // Last, the popup items of this menu. If a popup has id 5 and a command inside it also has id 5,
  // the command has already been returned.
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (m->items[i].subMenu && m->items[i].id == item) {
      menu = m;
      index = i;
      return true;
    }
  }
  return false;
}

// Locate for an API call: when the item is not found, the last error says whether the menu
// or only the item was missing.
bool LocateOrFail(HMENU h, UINT item, bool byPosition, Menu *&menu, size_t &index) {
  if (Locate(h, item, byPosition, menu, index)) return true;
  SetLastError(FindMenu(h) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
  return false;
}

// A MENUITEMINFOA the calls can read: present and at least as large as before hbmpItem.
bool CheckItemInfo(const MENUITEMINFOA *mii) {
  if (mii && mii->cbSize >= offsetof(MENUITEMINFOA, hbmpItem)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// The meaning of text depends on the flags: application data for owner-drawn items, a bitmap
// handle for bitmaps, and otherwise a string that is copied. Owner draw is tested first, so it
// wins when both flags are set.
MenuItem ItemFromFlags(UINT flags, UINT_PTR idNew, LPCSTR text) {
  MenuItem it;
  if (flags & MF_SEPARATOR) it.type |= MFT_SEPARATOR;
  if (flags & MF_MENUBREAK) it.type |= MFT_MENUBREAK;
  if (flags & MF_MENUBARBREAK) it.type |= MFT_MENUBARBREAK;
  if (flags & MF_RIGHTJUSTIFY) it.type |= MFT_RIGHTJUSTIFY;
  if (flags & MF_OWNERDRAW) {
    it.type |= MFT_OWNERDRAW;
    it.data = reinterpret_cast<ULONG_PTR>(text);
  } else if (flags & MF_BITMAP) {
    it.type |= MFT_BITMAP;
    it.bitmap = reinterpret_cast<HBITMAP>(const_cast<char *>(text));
  } else if (!(flags & MF_SEPARATOR) && text) {
    it.text = text;
  }
  it.state |= flags & (MF_GRAYED | MF_DISABLED);
  if (flags & MF_CHECKED) it.state |= MFS_CHECKED;
  if (flags & MF_DEFAULT) it.state |= MFS_DEFAULT;
  if (flags & MF_HILITE) it.state |= MFS_HILITE;
  if (flags & MF_POPUP) {
    // For a popup, idNew is the submenu handle. It also becomes the item's id, so the popup item
    // can be found by that value: submenu 0x20010 gives id 0x20010.
    it.subMenu = reinterpret_cast<HMENU>(idNew);
    it.id = static_cast<UINT>(idNew);
  } else {
    it.id = static_cast<UINT>(idNew);
  }
  return it;
}

// The common path of the insert and append calls. It checks the menu and any submenu handle before
// changing anything, so a failure leaves the menu as it was.
bool Insert(HMENU h, UINT pos, bool byPosition, MenuItem item) {
  Guard g(Lock());
  Menu *m = MenuOrError(h);
  if (!m) return false;
  if (item.subMenu && !FindMenu(item.subMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return false;
  }
  if (byPosition) {
    // A position past the end is clamped: with 3 items, position 9 inserts at index 3, which
    // appends.
    size_t at = std::min<size_t>(pos, m->items.size());
    m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), std::move(item));
    return true;
  }
  // By command, -1 means append and is not looked up as an id.
  if (pos == static_cast<UINT>(-1)) {
    m->items.push_back(std::move(item));
    return true;
  }
  Menu *owner;
  size_t index;
  if (!Locate(h, pos, false, owner, index)) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return false;
  }
  // The new item goes before the one found, in the menu that holds it, which can be a nested
  // submenu of h.
  owner->items.insert(owner->items.begin() + static_cast<ptrdiff_t>(index), std::move(item));
  return true;
}

// Destroys a menu and the submenus below it. Callers hold the lock. An unknown handle is ignored,
// so a submenu referenced twice is destroyed once.
void DestroyTree(HMENU h) {
  Menu *m = FindMenu(h);
  if (!m) return;
  // The submenu handles are copied first because erasing the menu frees its item list. Erasing
  // before the recursion also ends it if a submenu leads back to this menu.
  std::vector<HMENU> subs;
  for (auto &it : m->items)
    if (it.subMenu) subs.push_back(it.subMenu);
  Menus().erase(reinterpret_cast<uintptr_t>(h));
  for (HMENU s : subs) DestroyTree(s);
}

// Builds the menu from the compiled template, creating each submenu completely before the item
// that refers to it is added.
HMENU FromTemplate(const BsMenuItem *items, DWORD count, bool popup) {
  HMENU h = popup ? CreatePopupMenu() : CreateMenu();
  for (DWORD i = 0; i < count; ++i) {
    const BsMenuItem &s = items[i];
    MenuItem it;
    it.type = s.type;
    it.state = s.state;
    it.id = s.id;
    it.text = s.text ? s.text : "";
    if (s.popup) it.subMenu = FromTemplate(s.children, s.childCount, true);
    // Taken after the recursive call and for one item at a time. The menu is looked up by handle
    // again rather than through a pointer kept across the recursion.
    Guard g(Lock());
    FindMenu(h)->items.push_back(std::move(it));
  }
  return h;
}

// Copies the menu tree into plain desk items, so the desk can show it without holding the lock or
// touching Menu objects.
std::vector<bsplatform::DeskMenuItem> DeskItems(HMENU h, int depth) {
  std::vector<bsplatform::DeskMenuItem> out;
  Guard g(Lock());
  Menu *m = FindMenu(h);
  // The top menu is depth 0, so levels 0 to 16 are filled and anything deeper comes out empty.
  // This also stops the recursion for a menu that contains itself.
  if (!m || depth > 16) return out;
  for (const MenuItem &it : m->items) {
    bsplatform::DeskMenuItem d;
    d.id = it.id;
    d.text = it.text;
    d.separator = (it.type & MFT_SEPARATOR) != 0;
    // MFS_GRAYED covers both the grayed and the disabled bit, so an item with either one is shown
    // grayed.
    d.grayed = (it.state & MFS_GRAYED) != 0;
    d.checked = (it.state & MFS_CHECKED) != 0;
    d.isDefault = (it.state & MFS_DEFAULT) != 0;
    if (it.subMenu) {
      d.popup = true;
      d.items = DeskItems(it.subMenu, depth + 1);
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Copies what fits and terminates it, returning the characters copied: "Open" with max 3 stores
// "Op" and returns 2. Without a buffer, or with no room, it returns the full length.
int CopyText(const std::string &s, LPSTR buf, int max) {
  if (!buf || max <= 0) return static_cast<int>(s.size());
  size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
  memcpy(buf, s.data(), n);
  buf[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

// Takes no lock. Callers hold it while they use the result, since another thread could otherwise
// destroy the menu under them.
Menu *FindMenu(HMENU h) {
  auto &m = Menus();
  auto it = m.find(reinterpret_cast<uintptr_t>(h));
  return it == m.end() ? nullptr : it->second.get();
}

}  // namespace bsuser

using namespace bsuser;

HMENU WINAPI CreateMenu(void) { return NewMenu(false); }
HMENU WINAPI CreatePopupMenu(void) { return NewMenu(true); }

BOOL WINAPI DestroyMenu(HMENU h) {
  Guard g(Lock());
  if (!MenuOrError(h)) return FALSE;
  // Submenus still attached go too. One that must survive has to be detached first with
  // RemoveMenu.
  DestroyTree(h);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU h) {
  Guard g(Lock());
  return FindMenu(h) != nullptr;
}

BOOL WINAPI InsertMenuA(HMENU h, UINT pos, UINT flags, UINT_PTR idNew, LPCSTR text) {
  return Insert(h, pos, (flags & MF_BYPOSITION) != 0, ItemFromFlags(flags, idNew, text));
}

BOOL WINAPI AppendMenuA(HMENU h, UINT flags, UINT_PTR idNew, LPCSTR text) {
  // Position -1 becomes the largest UINT, which Insert clamps to the end of the list.
  return Insert(h, static_cast<UINT>(-1), true, ItemFromFlags(flags, idNew, text));
}

BOOL WINAPI ModifyMenuA(HMENU h, UINT pos, UINT flags, UINT_PTR idNew, LPCSTR text) {
  Guard g(Lock());
  Menu *m;
  size_t i;
  if (!LocateOrFail(h, pos, (flags & MF_BYPOSITION) != 0, m, i)) return FALSE;
  // The replacement is built from the arguments alone, so old state such as a check mark is lost
  // unless the flags repeat it.
  MenuItem it = ItemFromFlags(flags, idNew, text);
  // A submenu that is being replaced is destroyed with its tree. Passing the same handle again
  // keeps it.
  if (m->items[i].subMenu && m->items[i].subMenu != it.subMenu) DestroyTree(m->items[i].subMenu);
  m->items[i] = std::move(it);
  return TRUE;
}

static BOOL RemoveItem(HMENU h, UINT pos, UINT flags, bool destroy) {
  Guard g(Lock());
  Menu *m;
  size_t i;
  if (!LocateOrFail(h, pos, (flags & MF_BYPOSITION) != 0, m, i)) return FALSE;
  // Read before the erase, which invalidates the item. Without destroy the submenu stays in the
  // table, and its handle remains usable by the caller.
  HMENU sub = m->items[i].subMenu;
  m->items.erase(m->items.begin() + static_cast<ptrdiff_t>(i));
  if (destroy && sub) DestroyTree(sub);
  return TRUE;
}

BOOL WINAPI DeleteMenu(HMENU h, UINT pos, UINT flags) { return RemoveItem(h, pos, flags, true); }
BOOL WINAPI RemoveMenu(HMENU h, UINT pos, UINT flags) { return RemoveItem(h, pos, flags, false); }

int WINAPI GetMenuItemCount(HMENU h) {
  Guard g(Lock());
  Menu *m = MenuOrError(h);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU h, int pos) {
  Guard g(Lock());
  Menu *m = FindMenu(h);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return static_cast<UINT>(-1);
  const MenuItem &it = m->items[static_cast<size_t>(pos)];
  // A popup item reports -1, the same value as a bad menu or position, so this result alone does
  // not tell them apart.
  return it.subMenu ? static_cast<UINT>(-1) : it.id;
}

// A missing item gives an empty string and 0, without setting the last error. With a null buffer
// the result is the length of the text without its terminator.
int WINAPI GetMenuStringA(HMENU h, UINT item, LPSTR buf, int max, UINT flags) {
  Guard g(Lock());
  Menu *m;
  size_t i;
  if (!Locate(h, item, (flags & MF_BYPOSITION) != 0, m, i)) {
    if (buf && max > 0) buf[0] = 0;
    return 0;
  }
  return CopyText(m->items[i].text, buf, max);
}

// Fills just the fields selected by fMask and leaves the others as the caller set them.
BOOL WINAPI GetMenuItemInfoA(HMENU h, UINT item, BOOL byPosition, LPMENUITEMINFOA mii) {
  if (!CheckItemInfo(mii)) return FALSE;
  Guard g(Lock());
  Menu *m;
  size_t i;
  if (!LocateOrFail(h, item, byPosition != FALSE, m, i)) return FALSE;
  const MenuItem &it = m->items[i];
  if (mii->fMask & (MIIM_TYPE | MIIM_FTYPE)) mii->fType = it.type;
  if (mii->fMask & MIIM_STATE) mii->fState = it.state;
  if (mii->fMask & MIIM_ID) mii->wID = it.id;
  if (mii->fMask & MIIM_SUBMENU) mii->hSubMenu = it.subMenu;
  if (mii->fMask & MIIM_DATA) mii->dwItemData = it.data;
  if (mii->fMask & MIIM_CHECKMARKS) mii->hbmpChecked = mii->hbmpUnchecked = nullptr;
  // hbmpItem is the last member, and CheckItemInfo also accepts the shorter structure without it.
  // Writing it there would go past the caller's memory.
  if (mii->fMask & MIIM_BITMAP && mii->cbSize >= sizeof(MENUITEMINFOA)) mii->hbmpItem = it.bitmap;
  if ((mii->fMask & (MIIM_TYPE | MIIM_STRING))) {
    // Under MIIM_TYPE, dwTypeData carries the bitmap handle for a bitmap item and is a text buffer
    // otherwise.
    if ((mii->fMask & MIIM_TYPE) && (it.type & MFT_BITMAP)) {
      mii->dwTypeData = reinterpret_cast<LPSTR>(it.bitmap);
    } else if (!(it.type & MFT_SEPARATOR)) {
      // The usual two-step call: the first, without a buffer, yields the length; the second passes
      // a buffer with cch one larger to make room for the terminator.
      if (!mii->dwTypeData || mii->cch == 0) {
        mii->cch = static_cast<UINT>(it.text.size());
      } else {
        mii->cch = static_cast<UINT>(CopyText(it.text, mii->dwTypeData, static_cast<int>(mii->cch)));
      }
    } else {
      mii->cch = 0;
    }
  }
  return TRUE;
}

// Changes just the fields selected by fMask, so it serves both a fresh item and an existing one
// whose other fields must stay.
static void ApplyInfo(MenuItem &it, LPCMENUITEMINFOA mii) {
  if (mii->fMask & MIIM_TYPE) {
    it.type = mii->fType;
    if (mii->fType & MFT_BITMAP)
      it.bitmap = reinterpret_cast<HBITMAP>(mii->dwTypeData);
    else if (!(mii->fType & (MFT_SEPARATOR | MFT_OWNERDRAW)))
      it.text = mii->dwTypeData ? mii->dwTypeData : "";
  }
  if (mii->fMask & MIIM_FTYPE) it.type = mii->fType;
  if (mii->fMask & MIIM_STRING) it.text = mii->dwTypeData ? mii->dwTypeData : "";
  if (mii->fMask & MIIM_STATE) it.state = mii->fState;
  if (mii->fMask & MIIM_ID) it.id = mii->wID;
  if (mii->fMask & MIIM_SUBMENU) it.subMenu = mii->hSubMenu;
  if (mii->fMask & MIIM_DATA) it.data = mii->dwItemData;
  if ((mii->fMask & MIIM_BITMAP) && mii->cbSize >= sizeof(MENUITEMINFOA)) it.bitmap = mii->hbmpItem;
}

BOOL WINAPI InsertMenuItemA(HMENU h, UINT item, BOOL byPosition, LPCMENUITEMINFOA mii) {
  if (!CheckItemInfo(mii)) return FALSE;
  MenuItem it;
  ApplyInfo(it, mii);
  // Insert takes the lock and checks the submenu handle, so the item can be prepared without it.
  return Insert(h, item, byPosition != FALSE, std::move(it));
}

BOOL WINAPI SetMenuItemInfoA(HMENU h, UINT item, BOOL byPosition, LPCMENUITEMINFOA mii) {
  if (!CheckItemInfo(mii)) return FALSE;
  Guard g(Lock());
  Menu *m;
  size_t i;
  if (!LocateOrFail(h, item, byPosition != FALSE, m, i)) return FALSE;
  ApplyInfo(m->items[i], mii);
  return TRUE;
}

UINT WINAPI GetMenuState(HMENU h, UINT item, UINT flags) {
  Guard g(Lock());
  Menu *m;
  size_t i;
  if (!Locate(h, item, (flags & MF_BYPOSITION) != 0, m, i)) return static_cast<UINT>(-1);
  const MenuItem &it = m->items[i];
  // State and type share one result value for plain items.
  UINT state = it.state | it.type;
  if (it.subMenu) {
    Menu *sub = FindMenu(it.subMenu);
    // A popup reports its item count above the low byte: a submenu with 3 items and no state bits
    // gives 0x300 | 0x10 = 0x310. A submenu that no longer exists counts as 0.
    state = (static_cast<UINT>(sub ? sub->items.size() : 0) << 8) | MF_POPUP | (it.state & 0xFF);
  }
  return state;
}

HMENU WINAPI GetSubMenu(HMENU h, int pos) {
  Guard g(Lock());
  Menu *m = FindMenu(h);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(pos)].subMenu;
}

// Searches this menu alone, not its submenus, so it does not use Locate. Item -1 clears the
// default.
BOOL WINAPI SetMenuDefaultItem(HMENU h, UINT item, UINT byPos) {
  Guard g(Lock());
  Menu *m = MenuOrError(h);
  if (!m) return FALSE;
  if (item == static_cast<UINT>(-1)) {
    for (auto &it : m->items) it.state &= ~static_cast<UINT>(MFS_DEFAULT);
    return TRUE;
  }
  // The size serves as the not-found value. The search ends before any flag is cleared, so a
  // failed call keeps the old default.
  size_t index = m->items.size();
  for (size_t i = 0; i < m->items.size(); ++i)
    if (byPos ? i == item : (m->items[i].id == item && !(m->items[i].type & MFT_SEPARATOR))) {
      index = i;
      break;
    }
  if (index == m->items.size()) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // Clearing the flag everywhere first leaves exactly one default item in this menu.
  for (auto &it : m->items) it.state &= ~static_cast<UINT>(MFS_DEFAULT);
  m->items[index].state |= MFS_DEFAULT;
  return TRUE;
}

UINT WINAPI GetMenuDefaultItem(HMENU h, UINT byPos, UINT flags) {
  Guard g(Lock());
  Menu *m = MenuOrError(h);
  if (!m) return static_cast<UINT>(-1);
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem &it = m->items[i];
    if (!(it.state & MFS_DEFAULT)) continue;
    // A grayed default counts as no default unless GMDI_USEDISABLED is given; the search does not
    // go on to later items.
    if ((it.state & MFS_GRAYED) && !(flags & GMDI_USEDISABLED)) return static_cast<UINT>(-1);
    // A default inside the popup wins, and by position the result is then an index in that
    // submenu. If the popup has none, the popup item itself is returned.
    if (it.subMenu && (flags & GMDI_GOINTOPOPUPS)) {
      UINT inner = GetMenuDefaultItem(it.subMenu, byPos, flags);
      if (inner != static_cast<UINT>(-1)) return inner;
    }
    return byPos ? static_cast<UINT>(i) : it.id;
  }
  return static_cast<UINT>(-1);
}

// Returns the previous grayed and disabled bits, or -1 if there is no such item, so 0 means it was
// enabled and is not a failure.
BOOL WINAPI EnableMenuItem(HMENU h, UINT item, UINT enable) {
  Guard g(Lock());
  Menu *m;
  size_t i;
  if (!Locate(h, item, (enable & MF_BYPOSITION) != 0, m, i)) return -1;
  UINT old = m->items[i].state & (MF_GRAYED | MF_DISABLED);
  m->items[i].state &= ~static_cast<UINT>(MF_GRAYED | MF_DISABLED);
  // MF_ENABLED is 0, so passing it just leaves both bits cleared.
  m->items[i].state |= enable & (MF_GRAYED | MF_DISABLED);
  return static_cast<BOOL>(old);
}

// Returns the previous check bit, MF_CHECKED or 0, and -1 when the item is missing.
DWORD WINAPI CheckMenuItem(HMENU h, UINT item, UINT check) {
  Guard g(Lock());
  Menu *m;
  size_t i;
  if (!Locate(h, item, (check & MF_BYPOSITION) != 0, m, i)) return static_cast<DWORD>(-1);
  DWORD old = m->items[i].state & MF_CHECKED;
  m->items[i].state = (m->items[i].state & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
  return old;
}

HMENU WINAPI LoadMenuA(HINSTANCE instance, LPCSTR name) {
  // A weak symbol like the image lookups: its address is null when the program has no menu
  // resources linked in.
  if (!&BsFindMenu) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const BsMenuTemplate *t = BsFindMenu(instance, name);
  if (!t) return nullptr;
  // The top level is created as a menu bar and nested levels as popups. Each load builds a
  // separate tree.
  return FromTemplate(t->items, t->itemCount, false);
}

HMENU WINAPI GetMenu(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = FindOrSetError(hwnd);
  return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

// Null takes the menu off the window. The previous menu is not destroyed, so whoever holds its
// handle still has to do that.
BOOL WINAPI SetMenu(HWND hwnd, HMENU menu) {
  Guard g(Lock());
  Wnd *w = FindOrSetError(hwnd);
  if (!w || (w->style & WS_CHILD)) return FALSE;
  if (menu && !MenuOrError(menu)) return FALSE;
  w->menu = menu;
  return TRUE;
}

BOOL WINAPI TrackPopupMenuEx(HMENU h, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
  {
    // The lock covers just this check. It must not be held while messages are sent or the menu is
    // tracked, since those can wait on code that calls menu functions from another thread.
    Guard g(Lock());
    if (!MenuOrError(h)) return FALSE;
  }
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The owner can still change the menu while handling these messages. The items are copied
  // afterwards, so such changes are shown.
  if (!(flags & TPM_NONOTIFY)) {
    SendMessageA(owner, WM_INITMENU, reinterpret_cast<WPARAM>(h), 0);
    SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(h), 0);
  }
  bsplatform::DeskMenu menu;
  menu.menu = h;
  menu.owner = owner;
  menu.flags = flags;
  menu.pt = {x, y};
  menu.items = DeskItems(h, 0);
  UINT pick = bsplatform::CurrentDesk().TrackMenu(menu);
  // An id that the shown menu does not offer is treated as no choice.
  if (pick && !bsplatform::MenuHasCommand(menu, pick)) pick = 0;
  // Here the return value is the chosen command id, with 0 for no choice, and nothing is posted to
  // the owner.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(pick);
  // Without TPM_RETURNCMD the choice reaches the owner as WM_COMMAND through its queue.
  if (pick && !(flags & TPM_NONOTIFY)) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(pick, 0), 0);
  return TRUE;
}

// The reserved argument and the rectangle are ignored.
BOOL WINAPI TrackPopupMenu(HMENU h, UINT flags, int x, int y, int, HWND owner, const RECT *) {
  return TrackPopupMenuEx(h, flags, x, y, owner, nullptr);
}
