// Dialogs: templates (compiled resource tables and binary DLGTEMPLATE/DLGTEMPLATEEX), modal
// and modeless creation, the modal loop with the desk's turns, the dialog manager's default
// procedure, and the dialog item helpers.
#include "platform/user/user.h"

#include <bsplatform/desk.h>
#include <bsplatform/kernel.h>
#include <bsplatform/resources.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The resource lookups live in the resources area; reached weakly so that this area also
// works in a build that has none.
#pragma weak BsFindDialog

namespace bsuser {
namespace {

// ---- binary templates ----
struct Reader {
  const BYTE *p;
  // Cleared when a string is too long; it stops the item loop and becomes the result of
  // ParseDialogTemplate.
  bool ok = true;
  // Copied with memcpy because template fields need not be aligned for their type.
  WORD Word() {
    WORD v;
    memcpy(&v, p, 2);
    p += 2;
    return v;
  }
  DWORD Dword() {
    DWORD v;
    memcpy(&v, p, 4);
    p += 4;
    return v;
  }
  short Short() { return static_cast<short>(Word()); }
  // Takes UTF-16 units up to and including the zero, so an empty string still uses two bytes. More
  // than 4096 units count as a damaged template.
  std::string String() {
    std::u16string s;
    for (WORD c; (c = Word()) != 0;) {
      s += static_cast<char16_t>(c);
      if (s.size() > 4096) {
        ok = false;
        break;
      }
    }
    return bsplatform::Utf16ToUtf8(s);
  }
  // A name or an ordinal (0xFFFF followed by the value).
  std::string NameOrOrdinal(WORD &ordinal) {
    ordinal = 0;
    WORD first;
    // Only peeks: unless it is 0xFFFF, this word is already the first character of the string and
    // String must read it again.
    memcpy(&first, p, 2);
    if (first == 0xFFFF) {
      p += 2;
      ordinal = Word();
      return std::string();
    }
    return String();
  }
  // Alignment counts from the template's start, not from the memory address. Offset 18 moves to
  // 20; offset 20 stays, thanks to the outer % 4.
  void AlignDword(const BYTE *base) {
    size_t off = static_cast<size_t>(p - base);
    p += (4 - off % 4) % 4;
  }
};

// Templates may name the standard classes by these ordinals; an unknown one gives an empty name.
const char *AtomClass(WORD atom) {
  switch (atom) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return "";
  }
}

// Plain templates carry 16-bit ids and extended ones 32-bit ids, so "no id" arrives in two forms.
// Both become -1 here.
int ControlIdOf(DWORD raw) { return (raw == 0xFFFF || raw == 0xFFFFFFFF) ? -1 : static_cast<int>(raw); }

thread_local int t_modalDepth = 0;

// The area may be a single point, as for DS_CENTERMOUSE. A width of 200 around x = 50 gives -50,
// clamped to 0; a window larger than the screen also starts at 0.
void CenterIn(RECT &r, RECT area) {
  LONG w = r.right - r.left, h = r.bottom - r.top;
  LONG x = area.left + (area.right - area.left - w) / 2;
  LONG y = area.top + (area.bottom - area.top - h) / 2;
  x = std::clamp<LONG>(x, 0, std::max<LONG>(0, kScreenWidth - w));
  y = std::clamp<LONG>(y, 0, std::max<LONG>(0, kScreenHeight - h));
  r = {x, y, x + w, y + h};
}

// Replaces a container by its own controls at the container's place, recursively, so tabbing runs
// through nested dialogs. An invisible container drops out with everything in it.
std::vector<HWND> TabOrder(HWND dlg) {
  std::vector<HWND> out;
  for (HWND c : Children(dlg)) {
    DWORD ex = static_cast<DWORD>(GetWindowLongPtrA(c, GWL_EXSTYLE));
    DWORD st = static_cast<DWORD>(GetWindowLongPtrA(c, GWL_STYLE));
    if ((ex & WS_EX_CONTROLPARENT) || ((st & DS_CONTROL) && Find(c) && Find(c)->dialog)) {
      if (IsWindowVisible(c))
        for (HWND g : TabOrder(c)) out.push_back(g);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

bool ParseDialogTemplate(const void *data, DialogTemplate &out) {
  if (!data) return false;
  const BYTE *base = static_cast<const BYTE *>(data);
  Reader r{base};
  WORD ver = r.Word(), sig = r.Word();
  // Only an extended template starts with 1 and 0xFFFF. In a plain one these four bytes are the
  // style, which is why the position is set back before the real reading.
  bool ex = ver == 1 && sig == 0xFFFF;
  r.p = base;
  WORD count;
  out = DialogTemplate{};
  if (ex) {
    r.Word();
    r.Word();
    r.Dword();  // help id
    out.exStyle = r.Dword();
    out.style = r.Dword();
  } else {
    // The plain form has style before extended style, the extended form the reverse; the items
    // below differ in the same way.
    out.style = r.Dword();
    out.exStyle = r.Dword();
  }
  count = r.Word();
  out.x = r.Short();
  out.y = r.Short();
  out.cx = r.Short();
  out.cy = r.Short();
  WORD ord;
  out.menuName = r.NameOrOrdinal(ord);
  out.menuId = ord;
  out.className = r.NameOrOrdinal(ord);
  if (ord) out.className = AtomClass(ord);
  out.caption = r.String();
  // The font fields exist only with DS_SETFONT. Reading them without it, or skipping them with it,
  // would shift every item.
  if (out.style & DS_SETFONT) {
    out.pointSize = r.Word();
    if (ex) {
      r.Word();  // weight
      r.p += 2;  // italic, charset
    }
    out.fontName = r.String();
  }
  for (WORD i = 0; i < count && r.ok; ++i) {
    // Each item starts on a DWORD boundary, while the strings before it may end between two.
    r.AlignDword(base);
    ItemTemplate it;
    DWORD id;
    if (ex) {
      it.helpId = r.Dword();
      it.exStyle = r.Dword();
      it.style = r.Dword();
    } else {
      it.style = r.Dword();
      it.exStyle = r.Dword();
    }
    it.x = r.Short();
    it.y = r.Short();
    it.cx = r.Short();
    it.cy = r.Short();
    id = ex ? r.Dword() : r.Word();
    it.id = ControlIdOf(id);
    it.className = r.NameOrOrdinal(ord);
    if (ord) it.className = AtomClass(ord);
    it.text = r.NameOrOrdinal(ord);
    it.textId = ord;
    WORD extra = r.Word();
    if (extra) {
      // Copied, so the parsed template keeps no pointer into the caller's memory.
      it.creationData.assign(r.p, r.p + extra);
      r.p += extra;
    }
    out.items.push_back(std::move(it));
  }
  return r.ok;
}

// Fills the same structure as ParseDialogTemplate, so both sources share one creation path. On
// failure the last error is set for the caller.
bool FindDialogTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate &out, int &resourceId) {
  resourceId = 0;
  if (!name) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  // A weak symbol has a null address when nothing defines it, so this test has to come before the
  // call.
  if (!&BsFindDialog) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  const BsDialogTemplate *t = BsFindDialog(instance, name);
  if (!t) return false;  // the lookup set the error
  // Both MAKEINTRESOURCE(101) and "#101" give 101; a textual name leaves the id at 0.
  if (IS_INTRESOURCE(name))
    resourceId = LOWORD(reinterpret_cast<ULONG_PTR>(name));
  else if (name[0] == '#')
    resourceId = atoi(name + 1);
  out = DialogTemplate{};
  out.style = t->style;
  out.exStyle = t->exStyle;
  out.x = t->x;
  out.y = t->y;
  out.cx = t->cx;
  out.cy = t->cy;
  out.caption = t->caption ? t->caption : "";
  out.className = t->className ? t->className : "";
  out.menuName = t->menuName ? t->menuName : "";
  out.menuId = t->menuId;
  out.fontName = t->fontName ? t->fontName : "";
  out.pointSize = t->pointSize;
  for (DWORD i = 0; i < t->itemCount; ++i) {
    const BsDialogItem &s = t->items[i];
    ItemTemplate it;
    it.style = s.style;
    it.exStyle = s.exStyle;
    it.helpId = s.helpId;
    it.x = s.x;
    it.y = s.y;
    it.cx = s.cx;
    it.cy = s.cy;
    it.id = ControlIdOf(s.id);
    it.className = s.className ? s.className : "";
    it.text = s.text ? s.text : "";
    // Text wins over an id. CreateDialogFromTemplate drops the text of any item with a nonzero
    // textId, so the two must not both be set.
    it.textId = s.text ? 0 : s.textId;
    out.items.push_back(std::move(it));
  }
  return true;
}

HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate &tpl, HWND parent, DLGPROC proc,
                              LPARAM param, bool modal, int resourceId) {
  EnsureSystemClasses();
  bool child = (tpl.style & WS_CHILD) != 0;
  int bx = tpl.fontName.empty() ? 8 : 6, by = tpl.fontName.empty() ? 16 : 13;
  RECT r = {tpl.x * bx / 4, tpl.y * by / 8, (tpl.x + tpl.cx) * bx / 4, (tpl.y + tpl.cy) * by / 8};
  HWND owner = parent == GetDesktopWindow() ? nullptr : parent;
  if (!child) {
    if (tpl.style & DS_CENTERMOUSE) {
      POINT c = CursorPos();
      CenterIn(r, RECT{c.x, c.y, c.x, c.y});
    } else if (tpl.style & DS_CENTER) {
      CenterIn(r, RECT{0, 0, kScreenWidth, kScreenHeight});
    } else if (owner && !(tpl.style & DS_ABSALIGN)) {
      POINT o{0, 0};
      ClientToScreen(owner, &o);
      r = {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
    }
  }
  DWORD exStyle = tpl.exStyle;
  if (tpl.style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (tpl.style & DS_SYSMODAL) exStyle |= WS_EX_TOPMOST;
  if (tpl.style & DS_CONTROL) exStyle |= WS_EX_CONTROLPARENT;
  const char *cls = tpl.className.empty() ? "#32770" : tpl.className.c_str();
  HWND dlg = CreateWindowExA(exStyle, cls, tpl.caption.c_str(), tpl.style & ~WS_VISIBLE, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, parent, nullptr, instance, nullptr);
  if (!dlg) return nullptr;
  {
    Guard g(Lock());
    Wnd *w = Find(dlg);
    w->dialog = std::make_unique<DialogState>();
    w->dialog->proc = proc;
    w->dialog->modal = modal;
    w->dialog->resourceId = resourceId;
    w->dialog->templateStyle = tpl.style;
    w->dialog->baseX = bx;
    w->dialog->baseY = by;
    w->dialog->fontName = tpl.fontName;
    w->dialog->pointSize = tpl.pointSize;
    w->duRect = {tpl.x, tpl.y, tpl.x + tpl.cx, tpl.y + tpl.cy};
    w->fromTemplate = true;
  }
  bool defSeen = false;
  for (const ItemTemplate &it : tpl.items) {
    std::string text = it.textId ? std::string() : it.text;
    HWND c = CreateWindowExA(it.exStyle, it.className.c_str(), text.c_str(), it.style | WS_CHILD, it.x * bx / 4,
                             it.y * by / 8, it.cx * bx / 4, it.cy * by / 8, dlg,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(it.id == -1 ? 0xFFFF : it.id)),
                             instance, it.creationData.empty() ? nullptr : const_cast<BYTE *>(it.creationData.data()));
    if (!c) {
      if (tpl.style & DS_NOFAILCREATE) continue;
      DWORD err = GetLastError();
      DestroyWindow(dlg);
      SetLastError(err ? err : ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    {
      Guard g(Lock());
      Wnd *cw = Find(c);
      cw->duRect = {it.x, it.y, it.x + it.cx, it.y + it.cy};
      cw->fromTemplate = true;
    }
    if (IsClass(c, "Button") && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !defSeen) {
      defSeen = true;
      Guard g(Lock());
      Find(dlg)->dialog->defId = it.id;
    }
    if (IsClass(c, "Static")) {
      DWORD type = it.style & SS_TYPEMASK;
      LPCSTR ref = it.textId ? MAKEINTRESOURCEA(it.textId) : (it.text.empty() ? nullptr : it.text.c_str());
      if (type == SS_ICON && ref) {
        if (HICON icon = LoadIconA(instance, ref)) SendMessageA(c, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      } else if (type == SS_BITMAP && ref) {
        // Shared, as the template's pictures are: opening a dialog again loads nothing new.
        if (HBITMAP bmp = static_cast<HBITMAP>(LoadImageA(instance, ref, IMAGE_BITMAP, 0, 0, LR_SHARED)))
          SendMessageA(c, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
      }
    }
  }
  HWND focus = nullptr;
  for (HWND c : TabOrder(dlg)) {
    DWORD st = static_cast<DWORD>(GetWindowLongPtrA(c, GWL_STYLE));
    if ((st & WS_TABSTOP) && !(st & WS_DISABLED) && (st & WS_VISIBLE)) {
      focus = c;
      break;
    }
  }
  LRESULT init = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
  if (!IsWindow(dlg)) return nullptr;
  if (init && focus && IsWindow(focus)) {
    // As the dialog manager gives the first control the focus: an edit has its text selected.
    SetFocus(focus);
    if (SendMessageA(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(focus, EM_SETSEL, 0, -1);
  }
  if ((tpl.style & WS_VISIBLE) && !modal) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    if (!child) SetForegroundWindow(dlg);
  }
  if (!modal) ArmForModelessWindow();
  if ((tpl.style & DS_SETFOREGROUND) && !child) SetForegroundWindow(dlg);
  return dlg;
}

// Runs the dialog until EndDialog or its destruction: queued messages go first, then the desk gets
// a turn, and then the queue is looked at again. Returns EndDialog's value, or 0 if the window was
// destroyed and its state is gone.
INT_PTR RunModal(HWND dlg, HWND owner) {
  bool disabled = false;
  if (owner && IsWindow(owner) && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    disabled = true;
  }
  ShowWindow(dlg, SW_SHOWNORMAL);
  SetForegroundWindow(dlg);
  ++t_modalDepth;
  // A destroyed window counts as ended too, since any handler may destroy it. The lock covers just
  // this look, never the handlers.
  auto ended = [dlg] {
    Guard g(Lock());
    Wnd *w = Find(dlg);
    return !w || !w->dialog || w->dialog->ended || w->destroying;
  };
  while (!ended()) {
    MSG m;
    bool quit = false;
    // Checked before each message, so that messages following the one that ended the dialog stay
    // queued for the outer loop.
    while (!ended() && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // Posted again so that the outer message loop also learns of the quit; this dialog ends
        // with 0.
        PostQuitMessage(static_cast<int>(m.wParam));
        quit = true;
        break;
      }
      // Dialog keys are tried first; only what the dialog manager does not use is translated and
      // dispatched.
      if (!IsDialogMessageA(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    }
    if (quit) {
      EndDialog(dlg, 0);
      break;
    }
    if (ended()) break;
    bsplatform::DeskWindow view(dlg);
    bool acted = bsplatform::CurrentDesk().RunDialog(view);
    if (ended()) break;
    // With no messages and no action from the desk nothing would ever end the dialog. It is asked
    // to close, its queued messages are handled, and if it still stays open it is ended with
    // IDCANCEL.
    if (!acted) {
      SendMessageA(dlg, WM_CLOSE, 0, 0);
      while (!ended() && PeekMessageA(&m, dlg, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      if (!ended()) EndDialog(dlg, IDCANCEL);
    }
  }
  --t_modalDepth;
  INT_PTR result = 0;
  {
    // Read before DestroyWindow, because the result lives in the window's state.
    Guard g(Lock());
    Wnd *w = Find(dlg);
    if (w && w->dialog) result = w->dialog->result;
  }
  // Covers endings without EndDialog, which enables the owner itself. It comes before the
  // destruction so that the owner can take activation back.
  if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  if (owner && IsWindow(owner)) SetForegroundWindow(owner);
  return result;
}

LRESULT CALLBACK DialogProcOfClass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefDlgProcA(hwnd, msg, wp, lp);
}

}  // namespace bsuser

using namespace bsuser;

// Offers each message to the dialog procedure first and applies the defaults only when that
// returns FALSE. The procedure is called without the lock, so it may freely use other window
// functions.
LRESULT WINAPI DefDlgProcA(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  DLGPROC proc = nullptr;
  {
    Guard g(Lock());
    Wnd *w = Find(dlg);
    if (!w) return 0;
    // No state yet, or not a dialog: default handling applies, except that WM_CLOSE is swallowed.
    if (!w->dialog) return msg == WM_CLOSE ? 0 : DefWindowProcA(dlg, msg, wp, lp);
    proc = w->dialog->proc;
    // Prevents an older result from being returned. A message sent to the same dialog from inside
    // the procedure clears it as well, so a procedure should set its result last.
    w->dialog->msgResult = 0;
  }
  INT_PTR handled = proc ? proc(dlg, msg, wp, lp) : FALSE;
  if (handled) {
    switch (msg) {
      // For these messages the procedure's return value is itself the answer; for others it only
      // means "handled" and the answer is msgResult.
      case WM_INITDIALOG:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSTATIC:
      case WM_GETDLGCODE: return handled;
      default: {
        Guard g(Lock());
        Wnd *w = Find(dlg);
        return w && w->dialog ? w->dialog->msgResult : 0;
      }
    }
  }
  // The procedure may have destroyed the dialog even though it returned FALSE.
  if (!IsWindow(dlg)) return 0;
  switch (msg) {
    // Closing becomes a press of Cancel, even without such a button, and the procedure decides
    // what follows. A disabled Cancel button blocks it with a beep.
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dlg, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID: {
      Guard g(Lock());
      Wnd *w = Find(dlg);
      return w->dialog->defId ? MAKELRESULT(w->dialog->defId, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      int old;
      {
        Guard g(Lock());
        Wnd *w = Find(dlg);
        old = w->dialog->defId;
        w->dialog->defId = static_cast<int>(wp);
      }
      // The styles follow after the lock is released, as they are changed by messages. Only plain
      // and default push buttons are switched; a check box with the default id keeps its type.
      HWND ob = old ? GetDlgItem(dlg, old) : nullptr;
      HWND nb = wp ? GetDlgItem(dlg, static_cast<int>(wp)) : nullptr;
      if (ob && ob != nb && IsClass(ob, "Button") &&
          (GetWindowLongPtrA(ob, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        SendMessageA(ob, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (nb && IsClass(nb, "Button") && (GetWindowLongPtrA(nb, GWL_STYLE) & BS_TYPEMASK) == BS_PUSHBUTTON)
        SendMessageA(nb, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      // With lp set, wp is the window to focus; otherwise wp is the direction, nonzero meaning
      // backwards.
      HWND next = lp ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(dlg, GetFocus(), wp != 0);
      if (next) SetFocus(next);
      return 0;
    }
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SYSCOMMAND: return DefWindowProcA(dlg, msg, wp, lp);
    default: return 0;
  }
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tplData, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  DialogTemplate tpl;
  if (!ParseDialogTemplate(tplData, tpl)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Lifted to the top-level window, so that RunModal disables the whole window and not just a
  // child in it.
  HWND owner = parent && parent != GetDesktopWindow() ? TopLevelOf(parent) : nullptr;
  if (parent && parent != GetDesktopWindow() && !owner) {
    // An owner that is no window gives 0, not -1, as on Win32.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HWND dlg = CreateDialogFromTemplate(instance, tpl, owner, proc, param, true, 0);
  if (!dlg) return -1;
  return RunModal(dlg, owner);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  DialogTemplate tpl;
  int id = 0;
  if (!FindDialogTemplate(instance, name, tpl, id)) return -1;
  HWND owner = parent && parent != GetDesktopWindow() ? TopLevelOf(parent) : nullptr;
  if (parent && parent != GetDesktopWindow() && !owner) {
    // An owner that is no window gives 0, not -1, as on Win32.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HWND dlg = CreateDialogFromTemplate(instance, tpl, owner, proc, param, true, id);
  // Here -1 means that the template or the window failed; any other value comes from EndDialog or
  // from the owner check above.
  if (!dlg) return -1;
  return RunModal(dlg, owner);
}

HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tplData, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  DialogTemplate tpl;
  if (!ParseDialogTemplate(tplData, tpl)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Modeless: returns at once, without disabling the parent, and the caller's own message loop
  // serves the dialog.
  return CreateDialogFromTemplate(instance, tpl, parent, proc, param, false, 0);
}

HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  DialogTemplate tpl;
  int id = 0;
  if (!FindDialogTemplate(instance, name, tpl, id)) return nullptr;
  return CreateDialogFromTemplate(instance, tpl, parent, proc, param, false, id);
}

// Only marks the dialog as ended and hides it. RunModal notices the mark and destroys the window;
// a modeless dialog remains until its owner destroys it.
BOOL WINAPI EndDialog(HWND dlg, INT_PTR result) {
  HWND owner = nullptr;
  bool modal;
  {
    Guard g(Lock());
    Wnd *w = FindOrSetError(dlg);
    if (!w) return FALSE;
    if (!w->dialog) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    w->dialog->ended = true;
    w->dialog->result = result;
    modal = w->dialog->modal;
    owner = w->owner;
  }
  // Enabled before the dialog is hidden, so that activation can return to the owner.
  if (modal && owner && IsWindow(owner)) EnableWindow(owner, TRUE);
  ShowWindow(dlg, SW_HIDE);
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND dlg, int id) {
  Guard g(Lock());
  Wnd *w = FindOrSetError(dlg);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    Wnd *cw = Find(c);
    if (!cw) continue;
    int cid = static_cast<int>(cw->id);
    // Searches direct children and returns the first match. Controls without an id are stored as
    // 0xFFFF, so asking for -1 finds the first of them.
    if (cid == id || (id == -1 && cw->id == 0xFFFF)) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = FindOrSetError(hwnd);
  if (!w || !(w->style & WS_CHILD)) return 0;
  return static_cast<int>(w->id);
}

BOOL WINAPI SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dlg, int id, LPSTR buf, int max) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) {
    // Leaves the caller with an empty string rather than old buffer contents when the control is
    // missing.
    if (buf && max > 0) buf[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, buf, max));
}

BOOL WINAPI SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  // Enough for the longest text, "-2147483648", at 11 characters and the NUL.
  char buf[16];
  if (isSigned)
    snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  else
    snprintf(buf, sizeof buf, "%u", value);
  return SetDlgItemTextA(dlg, id, buf);
}

// Accepts blanks, an optional minus if signed, digits and blanks again; other text fails. Since 0
// is also a valid value, `translated` is what tells failure from success.
UINT WINAPI GetDlgItemInt(HWND dlg, int id, BOOL *translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  char buf[64];
  HWND c = GetDlgItem(dlg, id);
  if (!c) return 0;
  GetWindowTextA(c, buf, sizeof buf);
  const char *p = buf;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (isSigned && *p == '-') neg = true, ++p;
  if (*p < '0' || *p > '9') return 0;
  unsigned long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    // Checked after each digit, so v cannot overflow its 64 bits. Signed input may reach
    // 2147483648 here because "-2147483648" needs it; without the minus it is refused below.
    if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return 0;
  if (isSigned && !neg && v > 0x7FFFFFFFull) return 0;
  if (translated) *translated = TRUE;
  // Negated in 64 bits, where even 2147483648 has a counterpart; "-5" returns 0xFFFFFFFB.
  return neg ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

LRESULT WINAPI SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageA(c, msg, wp, lp) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  // Success means that the control exists, even if it is of a type that ignores BM_SETCHECK.
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND dlg, int first, int last, int check) {
  if (!IsWindow(dlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (HWND c : Children(dlg)) {
    int id = GetDlgCtrlID(c);
    // Goes by id range, not by WS_GROUP. If `check` lies outside the range, the whole range is
    // cleared.
    if (id >= first && id <= last) SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> order = TabOrder(dlg);
  std::vector<HWND> stops;
  for (HWND c : order) {
    DWORD st = static_cast<DWORD>(GetWindowLongPtrA(c, GWL_STYLE));
    if ((st & WS_TABSTOP) && !(st & WS_DISABLED) && IsWindowVisible(c)) stops.push_back(c);
  }
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), ctl);
  // A control that is no tab stop, or null, starts from the first stop, or from the last when
  // going backwards.
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  size_t i = static_cast<size_t>(it - stops.begin());
  // Wraps at both ends. With three stops, next from index 2 is (2 + 1) % 3 = 0 and previous from 0
  // is (0 + 2) % 3 = 2.
  return previous ? stops[(i + stops.size() - 1) % stops.size()] : stops[(i + 1) % stops.size()];
}

HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> all = Children(dlg);
  auto it = std::find(all.begin(), all.end(), ctl);
  if (it == all.end()) return nullptr;
  auto starts = [](HWND h) { return (GetWindowLongPtrA(h, GWL_STYLE) & WS_GROUP) != 0; };
  // The group runs from the nearest WS_GROUP control at or before ctl up to the next one, among
  // direct children only.
  auto first = it;
  while (first != all.begin() && !starts(*first)) --first;
  auto end = it + 1;
  while (end != all.end() && !starts(*end)) ++end;
  std::vector<HWND> group(first, end);
  size_t i = static_cast<size_t>(it - first);
  // Disabled and hidden members are passed over. The last step comes back to ctl itself, so a
  // group with no other candidate returns it.
  for (size_t k = 1; k <= group.size(); ++k) {
    HWND h = previous ? group[(i + group.size() - k) % group.size()] : group[(i + k) % group.size()];
    if (IsWindowEnabled(h) && IsWindowVisible(h)) return h;
  }
  return ctl;
}

BOOL WINAPI MapDialogRect(HWND dlg, LPRECT r) {
  Guard g(Lock());
  Wnd *w = FindOrSetError(dlg);
  if (!w || !w->dialog || !r) {
    if (w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Uses the units this dialog was created with, so results match its controls: at 6 by 13, left
  // 40 becomes 60 and bottom 16 becomes 26.
  int bx = w->dialog->baseX, by = w->dialog->baseY;
  r->left = r->left * bx / 4;
  r->right = r->right * bx / 4;
  r->top = r->top * by / 8;
  r->bottom = r->bottom * by / 8;
  return TRUE;
}

// The units of dialogs without a named font; for one that names a font, MapDialogRect gives the
// right measure.
LONG WINAPI GetDialogBaseUnits(void) { return MAKELONG(8, 16); }
