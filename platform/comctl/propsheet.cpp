// Property sheets: a modal sheet window with OK, Cancel and (unless PSH_NOAPPLYNOW) Apply,
// whose pages are child dialogs made from templates on first activation, with the page
// notifications PSN_SETACTIVE, PSN_KILLACTIVE, PSN_APPLY, PSN_QUERYCANCEL and PSN_RESET.
#include "platform/user/user.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace bsuser {
namespace {

// The Apply button gets this id in SheetTemplate, and SheetProc uses it both to recognise the
// click and to find the button again.
constexpr int kApplyId = 0x3021;
// In dialog units. The page sits at (4, 16) in the sheet, so a largest page of 200 by 120 makes a
// sheet of 208 by 160.
constexpr int kMarginX = 4, kMarginTop = 16, kButtonsHeight = 24;

// The record of one sheet. It lives on PropertySheetA's stack while the sheet runs and is reached
// from the window through Wnd::sheet. The vectors pages, templates, instances, info.captions and
// info.pages are parallel: index i means the same page in each. info.pages[i] stays null until
// CreatePage makes the window, and a negative info.active means that no page is showing.
struct SheetRec {
  SheetInfo info;
  // The PSPCB_CREATE callback and the page's dialog are given a pointer into these bytes. Moving a
  // vector keeps its buffer, so the address holds, but the bytes must not be resized once loaded.
  std::vector<std::vector<BYTE>> pages;  // each page's PROPSHEETPAGEA copy with its extra bytes
  std::vector<DialogTemplate> templates;
  std::vector<HINSTANCE> instances;
  DWORD flags = 0;
  HWND hwnd = nullptr;
};

// The addresses of the page copies that are live handles. A handle is looked up here before it is
// dereferenced, so an unknown or already destroyed one is turned down. Callers hold Lock(). The
// set is not destroyed at exit, so it outlasts static objects.
std::set<void *> &PageHandles() {
  static auto *s = new std::set<void *>;
  return *s;
}

// The cast holds because LoadPages makes each copy at least sizeof(PROPSHEETPAGEA) bytes long.
PROPSHEETPAGEA *Psp(SheetRec &s, size_t i) { return reinterpret_cast<PROPSHEETPAGEA *>(s.pages[i].data()); }

// Null for an unknown window, and also for a sheet whose WM_INITDIALOG has not yet stored its
// record.
SheetRec *RecOf(HWND sheet) {
  Guard g(Lock());
  Wnd *w = Find(sheet);
  return w ? static_cast<SheetRec *>(w->sheet) : nullptr;
}

// Win32 passes either a string pointer or a resource id in the low word. A null pointer or a
// string that cannot be loaded gives an empty text; a loaded one is cut at 511 characters by the
// buffer.
std::string TextOrId(HINSTANCE instance, LPCSTR s) {
  if (!s) return std::string();
  if (!IS_INTRESOURCE(s)) return s;
  char buf[512];
  int n = LoadStringA(instance, LOWORD(reinterpret_cast<ULONG_PTR>(s)), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// SendMessageA returns only after the page has handled the message, so the structure can live on
// this stack. The result is the page's answer, which Select, ApplyAll and Cancel interpret by
// code.
LRESULT Notify(HWND sheet, HWND page, UINT code, LPARAM lParam) {
  PSHNOTIFY n{};
  n.hdr.hwndFrom = sheet;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  return SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Makes the page's window on first use and returns the same one afterwards. A failure stores null,
// so the next selection tries again.
HWND CreatePage(SheetRec &s, size_t i) {
  if (s.info.pages[i]) return s.info.pages[i];
  // A copy is changed, so the stored template keeps its own style and position.
  DialogTemplate tpl = s.templates[i];
  // A page template may be written as a popup with a caption; inside the sheet it has to be a
  // plain child. WS_VISIBLE goes too, so the page stays hidden until Select shows it.
  tpl.style = (tpl.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_DISABLED | WS_THICKFRAME | DS_MODALFRAME | DS_CENTER |
                             DS_CENTERMOUSE | DS_SYSMODAL | DS_SETFOREGROUND)) |
              WS_CHILD | DS_CONTROL;
  tpl.x = kMarginX;
  tpl.y = kMarginTop;
  PROPSHEETPAGEA *psp = Psp(s, i);
  HWND page = CreateDialogFromTemplate(s.instances[i], tpl, s.hwnd, psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp),
                                       false, 0);
  if (page) {
    Guard g(Lock());
    Wnd *w = Find(page);
    // With PSP_DLGINDIRECT the same union member holds a pointer to a template in memory, so there
    // is no resource id to record.
    if (w && w->dialog && !(psp->dwFlags & PSP_DLGINDIRECT) && IS_INTRESOURCE(psp->pszTemplate))
      w->dialog->resourceId = LOWORD(reinterpret_cast<ULONG_PTR>(psp->pszTemplate));
  }
  s.info.pages[i] = page;
  return page;
}

// Changes the page in a fixed order: ask the old page, create the new one, hide the old, record
// the new index, show, notify. Choosing the page already showing succeeds without any
// notification.
bool Select(SheetRec &s, int index) {
  if (index < 0 || static_cast<size_t>(index) >= s.info.pages.size()) return false;
  int cur = s.info.active;
  if (cur == index) return true;
  if (cur >= 0 && s.info.pages[static_cast<size_t>(cur)]) {
    HWND old = s.info.pages[static_cast<size_t>(cur)];
    if (Notify(s.hwnd, old, PSN_KILLACTIVE, 0)) return false;  // the page keeps the focus
  }
  // Created before the old page is hidden, so a failure here leaves the old page on screen.
  HWND page = CreatePage(s, static_cast<size_t>(index));
  if (!page) return false;
  if (cur >= 0 && s.info.pages[static_cast<size_t>(cur)]) ShowWindow(s.info.pages[static_cast<size_t>(cur)], SW_HIDE);
  {
    // The index changes before PSN_SETACTIVE is sent, so a page that asks for
    // PSM_GETCURRENTPAGEHWND while handling it gets itself.
    Guard g(Lock());
    s.info.active = index;
  }
  ShowWindow(page, SW_SHOW);
  LRESULT r = Notify(s.hwnd, page, PSN_SETACTIVE, 0);
  // Only -1 is a refusal. The first page has none to go back to (cur is negative), so it stays
  // shown whatever it answers.
  if (r == -1 && cur >= 0) {  // the page refuses to be shown: back to the one before
    ShowWindow(page, SW_HIDE);
    {
      Guard g(Lock());
      s.info.active = cur;
    }
    ShowWindow(s.info.pages[static_cast<size_t>(cur)], SW_SHOW);
    return false;
  }
  return true;
}

// Apply on every page that was created; false when a page refuses its values.
bool ApplyAll(SheetRec &s, bool closing) {
  // The showing page is asked to validate first, through PSN_KILLACTIVE; if it objects, no page
  // receives PSN_APPLY.
  int cur = s.info.active;
  if (cur >= 0 && Notify(s.hwnd, s.info.pages[static_cast<size_t>(cur)], PSN_KILLACTIVE, 0)) return false;
  for (size_t i = 0; i < s.info.pages.size(); ++i) {
    // A page that was not opened has no window, so it has no edits to apply.
    if (!s.info.pages[i]) continue;
    // lParam is 1 when OK is closing the sheet and 0 for Apply.
    LRESULT r = Notify(s.hwnd, s.info.pages[i], PSN_APPLY, closing);
    // Pages before the refusing one have already applied and are not rolled back. PSNRET_INVALID
    // also brings the refusing page to the front; PSNRET_INVALID_NOCHANGEPAGE leaves the selection
    // alone.
    if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
      if (r == PSNRET_INVALID) Select(s, static_cast<int>(i));
      return false;
    }
  }
  return true;
}

// Only the showing page can veto, by a nonzero answer. After that each created page gets PSN_RESET
// while its window still exists, and the sheet ends with 0.
void Cancel(SheetRec &s) {
  int cur = s.info.active;
  if (cur >= 0 && Notify(s.hwnd, s.info.pages[static_cast<size_t>(cur)], PSN_QUERYCANCEL, 0)) return;
  for (HWND p : s.info.pages)
    if (p) Notify(s.hwnd, p, PSN_RESET, 0);
  EndDialog(s.hwnd, 0);
}

// Returns TRUE for what it handles; a message with a result of its own leaves it in
// DWLP_MSGRESULT, as dialog procedures must.
INT_PTR CALLBACK SheetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  SheetRec *s = RecOf(hwnd);
  switch (msg) {
    case WM_INITDIALOG: {
      // RecOf finds nothing yet at this point, so the record comes from lParam, where RunSheet put
      // it. The hwnd has to be set before Select runs, because CreatePage uses it as the pages'
      // parent.
      s = reinterpret_cast<SheetRec *>(lp);
      s->hwnd = hwnd;
      {
        Guard g(Lock());
        Find(hwnd)->sheet = s;
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (!s) return FALSE;
      switch (LOWORD(wp)) {
        case IDOK:
          // A refused apply leaves the sheet open; otherwise it ends with 1, as against 0 for
          // Cancel.
          if (ApplyAll(*s, true)) EndDialog(hwnd, 1);
          return TRUE;
        case IDCANCEL: Cancel(*s); return TRUE;
        case kApplyId:
          // Greyed again until a page reports a new edit with PSM_CHANGED.
          if (ApplyAll(*s, false)) EnableWindow(GetDlgItem(hwnd, kApplyId), FALSE);
          return TRUE;
        default: return FALSE;
      }
    case PSM_CHANGED:
      // With PSH_NOAPPLYNOW there is no such button, hence the test.
      if (HWND a = GetDlgItem(hwnd, kApplyId)) EnableWindow(a, TRUE);
      return TRUE;
    case PSM_UNCHANGED:
      if (HWND a = GetDlgItem(hwnd, kApplyId)) EnableWindow(a, FALSE);
      return TRUE;
    case PSM_SETCURSEL:
      if (!s) return FALSE;
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, Select(*s, static_cast<int>(wp)));
      return TRUE;
    case PSM_GETCURRENTPAGEHWND: {
      if (!s) return FALSE;
      Guard g(Lock());
      HWND page = s->info.active >= 0 ? s->info.pages[static_cast<size_t>(s->info.active)] : nullptr;
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(page));
      return TRUE;
    }
    case PSM_PRESSBUTTON: {
      // Buttons pressed by message take the same WM_COMMAND path as clicks. Other codes map to 0
      // and are ignored.
      int id = wp == PSBTN_OK ? IDOK : wp == PSBTN_CANCEL ? IDCANCEL : wp == PSBTN_APPLYNOW ? kApplyId : 0;
      if (id) SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, id)));
      return TRUE;
    }
    case PSM_SETTITLEA: SetWindowTextA(hwnd, reinterpret_cast<LPCSTR>(lp)); return TRUE;
    case PSM_CANCELTOCLOSE:
      SetDlgItemTextA(hwnd, IDCANCEL, "Close");
      if (HWND ok = GetDlgItem(hwnd, IDOK)) EnableWindow(ok, FALSE);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

// Takes no lock itself, unlike RecOf. The pointer leads into PropertySheetA's local record, so it
// must not be kept beyond the sheet's run.
SheetInfo *SheetOf(HWND hwnd) {
  Wnd *w = Find(hwnd);
  return w && w->sheet ? &static_cast<SheetRec *>(w->sheet)->info : nullptr;
}

// Follows the same rules as PSM_SETCURSEL; false for a window that is not a sheet.
bool SheetSelectPage(HWND sheet, int index) {
  SheetRec *s = RecOf(sheet);
  return s && Select(*s, index);
}

}  // namespace bsuser

using namespace bsuser;

HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA psp) {
  if (!psp || psp->dwSize < offsetof(PROPSHEETPAGEA, pcRefParent)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A larger dwSize keeps the caller's extra bytes behind the structure; a smaller one leaves the
  // missing fields zero.
  size_t size = std::max<size_t>(psp->dwSize, sizeof(PROPSHEETPAGEA));
  auto *copy = new std::vector<BYTE>(size);
  memcpy(copy->data(), psp, psp->dwSize);
  Guard g(Lock());
  PageHandles().insert(copy);
  return reinterpret_cast<HPROPSHEETPAGE>(copy);
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  Guard g(Lock());
  auto *copy = reinterpret_cast<std::vector<BYTE> *>(page);
  // Erasing doubles as the validity test: a second destroy of the same handle stops here, before
  // the pointer is used.
  if (!PageHandles().erase(copy)) return FALSE;
  PROPSHEETPAGEA *psp = reinterpret_cast<PROPSHEETPAGEA *>(copy->data());
  // The callback runs before the delete because psp points into the copy.
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_RELEASE, psp);
  delete copy;
  return TRUE;
}

namespace {

// The page record of page i of the header: in the header's own array, or behind a page
// handle (collected in `handles` to be destroyed after the sheet). None for a handle that
// is not one.
const PROPSHEETPAGEA *PageRecord(LPCPROPSHEETHEADERA psh, UINT i, const BYTE *&next,
                                 std::vector<HPROPSHEETPAGE> &handles) {
  if (psh->dwFlags & PSH_PROPSHEETPAGE) {
    auto *psp = reinterpret_cast<const PROPSHEETPAGEA *>(next);
    // Steps by the record's own size, not sizeof, since records may carry extra bytes: after one
    // of 60 bytes the next is read at byte 60.
    next += psp->dwSize;
    return psp;
  }
  // Collected before it is checked. That is harmless for an unknown or repeated handle, since
  // DestroyPropertySheetPage looks each one up again.
  handles.push_back(psh->phpage[i]);
  Guard g(Lock());
  auto *copy = reinterpret_cast<std::vector<BYTE> *>(psh->phpage[i]);
  if (!PageHandles().count(copy)) return nullptr;
  return reinterpret_cast<const PROPSHEETPAGEA *>(copy->data());
}

// Copies every page that agrees to be created into the sheet's record, with its template
// and caption. False (the last error set) for a page that is not valid.
bool LoadPages(LPCPROPSHEETHEADERA psh, SheetRec &s, std::vector<HPROPSHEETPAGE> &handles) {
  const BYTE *next = reinterpret_cast<const BYTE *>(psh->ppsp);
  for (UINT i = 0; i < psh->nPages; ++i) {
    const PROPSHEETPAGEA *psp = PageRecord(psh, i, next, handles);
    if (!psp || psp->dwSize < offsetof(PROPSHEETPAGEA, pcRefParent)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    std::vector<BYTE> copy(std::max<size_t>(psp->dwSize, sizeof(PROPSHEETPAGEA)));
    memcpy(copy.data(), psp, psp->dwSize);
    DialogTemplate tpl;
    int id = 0;
    bool ok = (psp->dwFlags & PSP_DLGINDIRECT) ? ParseDialogTemplate(psp->pResource, tpl)
                                               : FindDialogTemplate(psp->hInstance, psp->pszTemplate, tpl, id);
    if (!ok) return false;
    std::string caption = (psp->dwFlags & PSP_USETITLE) ? TextOrId(psp->hInstance, psp->pszTitle) : tpl.caption;
    // The callback sees the copy, so what it changes there is what the page's dialog later
    // receives. A declined page enters none of the vectors: if the second of three declines, the
    // third gets index 1.
    if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback &&
        !psp->pfnCallback(nullptr, PSPCB_CREATE, reinterpret_cast<PROPSHEETPAGEA *>(copy.data())))
      continue;  // the page declined to be created
    // These five go together to keep the indexes parallel; the null marks a window not yet made.
    s.pages.push_back(std::move(copy));
    s.templates.push_back(std::move(tpl));
    s.instances.push_back(psp->hInstance);
    s.info.captions.push_back(caption);
    s.info.pages.push_back(nullptr);
  }
  return true;
}

// The sheet's own template: room for the largest page, the caption, and the buttons OK,
// Cancel, Apply (unless PSH_NOAPPLYNOW) and Help (with PSH_HASHELP) along the bottom.
DialogTemplate SheetTemplate(LPCPROPSHEETHEADERA psh, const SheetRec &s) {
  DialogTemplate sheet;
  short w = 0, h = 0;
  for (auto &t : s.templates) w = std::max(w, t.cx), h = std::max(h, t.cy);
  sheet.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CENTER | DS_SETFONT;
  sheet.cx = static_cast<short>(w + 2 * kMarginX);
  sheet.cy = static_cast<short>(h + kMarginTop + kButtonsHeight);
  std::string caption = TextOrId(psh->hInstance, psh->pszCaption);
  sheet.caption = (psh->dwFlags & PSH_PROPTITLE) ? caption + " Properties" : caption;
  sheet.fontName = "MS Sans Serif";
  sheet.pointSize = 8;
  struct B {
    int id;
    const char *text;
    DWORD style;
  };
  std::vector<B> buttons = {{IDOK, "OK", BS_DEFPUSHBUTTON}, {IDCANCEL, "Cancel", BS_PUSHBUTTON}};
  // Apply starts disabled, and PSM_CHANGED enables it.
  if (!(psh->dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({kApplyId, "&Apply", BS_PUSHBUTTON | WS_DISABLED});
  if (psh->dwFlags & PSH_HASHELP) buttons.push_back({IDHELP, "Help", BS_PUSHBUTTON});
  // Right-aligned, 50 units for each button and 4 between them. Three buttons on a sheet 208 wide
  // start at 46, 100 and 154, and the last ends at 204, one margin from the edge.
  short x = static_cast<short>(sheet.cx - kMarginX - 50 * static_cast<short>(buttons.size()) -
                               4 * static_cast<short>(buttons.size() - 1));
  for (const B &b : buttons) {
    ItemTemplate it;
    it.className = "Button";
    it.text = b.text;
    it.id = b.id;
    it.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style;
    it.x = x;
    it.y = static_cast<short>(sheet.cy - 20);
    it.cx = 50;
    it.cy = 14;
    x = static_cast<short>(x + 54);
    sheet.items.push_back(it);
  }
  return sheet;
}

// The page the sheet opens on: the one named by PSH_USEPSTARTPAGE, or nStartPage.
int StartPage(LPCPROPSHEETHEADERA psh, const SheetRec &s) {
  int start = 0;
  // The page is matched by its caption text. Among equal captions the last wins, and with no match
  // the sheet opens on page 0.
  if (psh->dwFlags & PSH_USEPSTARTPAGE) {
    std::string want = TextOrId(psh->hInstance, psh->pStartPage);
    for (size_t i = 0; i < s.info.captions.size(); ++i)
      if (s.info.captions[i] == want) start = static_cast<int>(i);
  } else if (psh->nStartPage < s.pages.size()) {
    start = static_cast<int>(psh->nStartPage);
  }
  return start;
}

// Shows the sheet through the desk until it ends; -1 when it cannot be made.
INT_PTR RunSheet(LPCPROPSHEETHEADERA psh, SheetRec &s) {
  // Every page may have declined in its create callback.
  if (s.pages.empty()) return -1;
  DialogTemplate sheet = SheetTemplate(psh, s);
  // A child window given as parent is replaced by its top-level window; the desktop counts as no
  // owner.
  HWND owner = psh->hwndParent && psh->hwndParent != GetDesktopWindow() ? TopLevelOf(psh->hwndParent) : nullptr;
  HWND dlg = CreateDialogFromTemplate(psh->hInstance, sheet, owner, SheetProc, reinterpret_cast<LPARAM>(&s), true, 0);
  if (!dlg) return -1;
  // If the start page cannot be made, the first page is tried before giving up.
  if (!Select(s, StartPage(psh, s)) && !Select(s, 0)) {
    DestroyWindow(dlg);
    return -1;
  }
  return RunModal(dlg, owner);
}

// The pages' release callbacks, and the page handles destroyed.
void ReleasePages(LPCPROPSHEETHEADERA psh, SheetRec &s, const std::vector<HPROPSHEETPAGE> &handles) {
  for (size_t i = 0; i < s.pages.size(); ++i) {
    PROPSHEETPAGEA *psp = Psp(s, i);
    // Only pages from the header's own array are released here. Pages that came as handles get
    // their PSPCB_RELEASE from DestroyPropertySheetPage below, so doing both would release them
    // twice.
    if ((psh->dwFlags & PSH_PROPSHEETPAGE) && (psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback)
      psp->pfnCallback(nullptr, PSPCB_RELEASE, psp);
  }
  for (HPROPSHEETPAGE hp : handles) DestroyPropertySheetPage(hp);
}

}  // namespace

// The pages loaded, the sheet run, the pages released.
INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA psh) {
  if (!psh || psh->dwSize < offsetof(PROPSHEETHEADERA, pfnCallback) || psh->nPages == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A modeless sheet would outlive this call, while its record lives in this stack frame.
  if (psh->dwFlags & PSH_MODELESS) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  SheetRec s;
  s.flags = psh->dwFlags;
  std::vector<HPROPSHEETPAGE> handles;
  if (!LoadPages(psh, s, handles)) return -1;
  INT_PTR result = RunSheet(psh, s);
  // Runs even when RunSheet returned -1, since the pages were already loaded and their create
  // callbacks called.
  ReleasePages(psh, s, handles);
  return result;
}
