// Shell_MergeMenus: copies the items of one menu into another at a position, moving
// their command ids up by an offset and leaving out items whose id would pass the
// highest id allowed. Popups are copied with everything below them, so the source menu
// may be destroyed afterwards.
#include <shlobj.h>

#include <cstring>
#include <vector>

namespace {

struct Merge {
  UINT adjust;
  UINT adjustMax;
  ULONG flags;
  UINT maxId = 0;
  bool any = false;
};

// Copies hmSrc's items into hmDst at *pos (advanced past what was inserted).
bool CopyItems(HMENU hmDst, HMENU hmSrc, UINT *pos, Merge &m, bool topLevel) {
  int count = GetMenuItemCount(hmSrc);
  if (count < 0) return false;
  bool insertedSomething = false;
  for (int i = 0; i < count; ++i) {
    char text[256] = "";
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_STATE | MIIM_DATA;
    mii.dwTypeData = text;
    mii.cch = sizeof text;
    if (!GetMenuItemInfoA(hmSrc, (UINT)i, TRUE, &mii)) continue;
    if (!mii.hSubMenu) mii.hSubMenu = GetSubMenu(hmSrc, i);
    bool separator = mii.fType & MFT_SEPARATOR;
    if (separator) {
      // Separators are kept between items; leading ones go unless asked to stay.
      if (!insertedSomething && !(m.flags & MM_DONTREMOVESEPS)) continue;
    } else {
      bool hasId = !mii.hSubMenu || (m.flags & MM_SUBMENUSHAVEIDS);
      if (hasId) {
        UINT id = mii.wID + m.adjust;
        if (id > m.adjustMax) continue;
        mii.wID = id;
        if (id > m.maxId) m.maxId = id;
      }
      if (mii.hSubMenu) {
        HMENU copy = CreatePopupMenu();
        if (!copy) continue;
        UINT subPos = 0;
        CopyItems(copy, mii.hSubMenu, &subPos, m, false);
        mii.hSubMenu = copy;
      }
    }
    if (!(mii.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW))) mii.cch = (UINT)strlen(text);
    if (!InsertMenuItemA(hmDst, *pos, TRUE, &mii)) {
      if (mii.hSubMenu) DestroyMenu(mii.hSubMenu);
      continue;
    }
    ++*pos;
    insertedSomething = true;
    if (topLevel) m.any = true;
  }
  return insertedSomething;
}

}  // namespace

SHSTDAPI_(UINT) Shell_MergeMenus(HMENU hmDst, HMENU hmSrc, UINT uInsert, UINT uIDAdjust, UINT uIDAdjustMax,
                                 ULONG uFlags) {
  if (!hmDst || !hmSrc) return uIDAdjust;
  int dstCount = GetMenuItemCount(hmDst);
  if (dstCount < 0) return uIDAdjust;
  UINT pos = uInsert > (UINT)dstCount ? (UINT)dstCount : uInsert;
  Merge m{uIDAdjust, uIDAdjustMax, uFlags};
  if ((uFlags & MM_ADDSEPARATOR) && pos > 0) {
    MENUITEMINFOA sep{};
    sep.cbSize = sizeof sep;
    sep.fMask = MIIM_TYPE;
    sep.fType = MFT_SEPARATOR;
    if (InsertMenuItemA(hmDst, pos, TRUE, &sep)) ++pos;
  }
  CopyItems(hmDst, hmSrc, &pos, m, true);
  return m.any ? m.maxId + 1 : uIDAdjust;
}
