// The platform's controls: buttons (push, default push, check boxes, radio buttons, group
// boxes), static texts and pictures, and single-line edits with limits and masked input.
#include "platform/user/user.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace bsuser {
namespace {

DWORD StyleOf(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  return w ? w->style : 0;
}

void Notify(HWND hwnd, WORD code) {
  HWND parent;
  UINT_PTR id;
  {
    Guard g(Lock());
    Wnd *w = Find(hwnd);
    if (!w || !(w->style & WS_CHILD)) return;
    parent = w->parent;
    id = w->id;
  }
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(hwnd));
}

bool IsCheckType(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE ||
         type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}

// The automatic radio buttons of the group that holds hwnd: from the control that starts the
// group (WS_GROUP) up to the next one that starts another.
std::vector<HWND> RadioGroup(HWND hwnd) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  std::vector<HWND> out;
  if (!w || !Find(w->parent)) return out;
  const std::vector<HWND> &all = Find(w->parent)->children;
  auto it = std::find(all.begin(), all.end(), hwnd);
  if (it == all.end()) return out;
  auto first = it;
  while (first != all.begin() && !(Find(*first)->style & WS_GROUP)) --first;
  for (auto p = first; p != all.end(); ++p) {
    if (p != first && (Find(*p)->style & WS_GROUP)) break;
    if ((Find(*p)->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && IsClass(*p, "Button")) out.push_back(*p);
  }
  return out;
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
  switch (msg) {
    case BM_GETCHECK: {
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      return w && IsCheckType(type) ? w->check : BST_UNCHECKED;
    }
    case BM_SETCHECK: {
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      if (!w || !IsCheckType(type)) return 0;
      int v = static_cast<int>(wp);
      if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
      w->check = v & 3;
      return 0;
    }
    case BM_GETSTATE: {
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      if (!w) return 0;
      return (IsCheckType(type) ? w->check : 0) | (w->pushed ? BST_PUSHED : 0) |
             (GetFocus() == hwnd ? BST_FOCUS : 0);
    }
    case BM_SETSTATE: {
      Guard g(Lock());
      if (Wnd *w = Find(hwnd)) w->pushed = wp != 0;
      return 0;
    }
    case BM_SETSTYLE: {
      Guard g(Lock());
      if (Wnd *w = Find(hwnd)) w->style = (w->style & ~0xFFFFu) | LOWORD(wp);
      return 0;
    }
    case BM_SETIMAGE: {
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      if (!w) return 0;
      HANDLE old = w->image;
      w->image = reinterpret_cast<HANDLE>(lp);
      w->imageType = static_cast<UINT>(wp);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: {
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->image) : 0;
    }
    case BM_CLICK: {
      // A click reaches only an enabled button in an enabled window, as with the mouse.
      HWND top = TopLevelOf(hwnd);
      if (!IsWindowEnabled(hwnd) || (top && !IsWindowEnabled(top)) || type == BS_GROUPBOX) return 0;
      HWND parent = GetParent(hwnd);
      if (parent && !IsWindowEnabled(parent)) return 0;
      if (type == BS_AUTOCHECKBOX) {
        int c = static_cast<int>(SendMessageA(hwnd, BM_GETCHECK, 0, 0));
        SendMessageA(hwnd, BM_SETCHECK, c == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      } else if (type == BS_AUTO3STATE) {
        int c = static_cast<int>(SendMessageA(hwnd, BM_GETCHECK, 0, 0));
        SendMessageA(hwnd, BM_SETCHECK, (c + 1) % 3, 0);
      } else if (type == BS_AUTORADIOBUTTON) {
        for (HWND other : RadioGroup(hwnd))
          if (other != hwnd) SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessageA(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      }
      Notify(hwnd, BN_CLICKED);
      return 0;
    }
    case WM_GETDLGCODE:
      switch (type) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case WM_CHAR:
      if (wp == ' ') SendMessageA(hwnd, BM_CLICK, 0, 0);
      return 0;
    default: return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case STM_SETICON:
    case STM_SETIMAGE: {
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      if (!w) return 0;
      HANDLE old = w->image;
      w->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wp : static_cast<WPARAM>(lp));
      w->imageType = msg == STM_SETICON ? IMAGE_ICON : static_cast<UINT>(wp);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE: {
      Guard g(Lock());
      Wnd *w = Find(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->image) : 0;
    }
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

namespace {

// Cuts a UTF-8 text to at most n bytes without splitting a character.
std::string CutUtf8(const std::string &s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

namespace {

// The edit's settings: its limit, password character, read-only state and modified flag.
LRESULT EditSetting(HWND hwnd, UINT msg, WPARAM wp) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  if (!w) return msg == EM_SETREADONLY ? TRUE : 0;
  switch (msg) {
    case EM_LIMITTEXT: w->limit = wp ? static_cast<UINT>(wp) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(w->limit);
    case EM_SETPASSWORDCHAR:
      w->passwordChar = static_cast<char>(wp);
      if (wp)
        w->style |= ES_PASSWORD;
      else
        w->style &= ~static_cast<DWORD>(ES_PASSWORD);
      return 0;
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(w->passwordChar);
    case EM_SETREADONLY:
      if (wp)
        w->style |= ES_READONLY;
      else
        w->style &= ~static_cast<DWORD>(ES_READONLY);
      return TRUE;
    case EM_GETMODIFY: return w->modified;
    case EM_SETMODIFY: w->modified = wp != 0; return 0;
    default: return 0;
  }
}

// EM_SETSEL and EM_GETSEL.
LRESULT EditSelection(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Guard g(Lock());
  Wnd *w = Find(hwnd);
  if (!w) return 0;
  if (msg == EM_GETSEL) {
    if (wp) *reinterpret_cast<DWORD *>(wp) = static_cast<DWORD>(w->selStart);
    if (lp) *reinterpret_cast<DWORD *>(lp) = static_cast<DWORD>(w->selEnd);
    return MAKELRESULT(w->selStart, w->selEnd);
  }
  int len = static_cast<int>(w->text.size());
  int a = static_cast<int>(wp), b = static_cast<int>(lp);
  if (a == -1) {
    w->selStart = w->selEnd = len;
    return 0;
  }
  if (b == -1) b = len;
  a = std::clamp(a, 0, len);
  b = std::clamp(b, 0, len);
  w->selStart = std::min(a, b);
  w->selEnd = std::max(a, b);
  return 0;
}

// What an input message brings: text to insert, or a backspace. False for a character
// the edit ignores.
bool InputOf(UINT msg, WPARAM wp, LPARAM lp, std::string &insert, bool &backspace) {
  backspace = false;
  if (msg != WM_CHAR) {
    if (lp) insert = reinterpret_cast<const char *>(lp);
    return true;
  }
  if (wp == VK_BACK) {
    backspace = true;
    return true;
  }
  if (wp < 0x20) return false;
  insert.assign(1, static_cast<char>(wp));
  return true;
}

// The inserted text as the edit's styles take it: digits only, case, no line breaks in a
// single-line edit. Text the program replaces is not held to ES_NUMBER.
std::string FilterTyped(const Wnd &w, const std::string &insert, bool byProgram) {
  std::string typed;
  for (char c : insert) {
    if ((w.style & ES_NUMBER) && !byProgram && !isdigit(static_cast<unsigned char>(c))) continue;
    if (w.style & ES_UPPERCASE) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (w.style & ES_LOWERCASE) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (!(w.style & ES_MULTILINE) && (c == '\r' || c == '\n')) continue;
    typed += c;
  }
  return typed;
}

// How many bytes still fit besides `kept`: the limit, and without horizontal scrolling the
// control's width too.
size_t RoomFor(const Wnd &w, size_t kept) {
  size_t limit = w.limit;
  if (!(w.style & (ES_AUTOHSCROLL | ES_MULTILINE))) {
    Wnd *p = Find(w.parent);
    int avg = p && p->dialog ? p->dialog->baseX : 8;
    limit = std::min<size_t>(limit, static_cast<size_t>(std::max<LONG>(0, (w.rect.right - w.rect.left) / avg)));
  }
  return limit > kept ? limit - kept : 0;
}

// Typing (WM_CHAR), replacing the selection (EM_REPLACESEL) and replacing the whole text as
// typed (the desk's typing message): the text changes in place of the selection, cut to
// what fits, with EN_MAXTEXT, EN_UPDATE and EN_CHANGE as on Win32.
LRESULT EditInput(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::string insert;
  bool backspace = false;
  if (!InputOf(msg, wp, lp, insert, backspace)) return 0;
  bool cut = false, changed = false;
  {
    Guard g(Lock());
    Wnd *w = Find(hwnd);
    if (!w) return 0;
    if (msg != EM_REPLACESEL && (w->style & ES_READONLY)) return 0;
    if (msg == kMsgTypeText) w->selStart = 0, w->selEnd = static_cast<int>(w->text.size());
    std::string typed = FilterTyped(*w, insert, msg == EM_REPLACESEL);
    std::string &t = w->text;
    size_t a = static_cast<size_t>(std::min<int>(w->selStart, static_cast<int>(t.size())));
    size_t b = static_cast<size_t>(std::min<int>(w->selEnd, static_cast<int>(t.size())));
    std::string before = t.substr(0, a), after = t.substr(b);
    if (backspace && a == b && !before.empty()) {
      size_t n = before.size() - 1;
      while (n > 0 && (static_cast<unsigned char>(before[n]) & 0xC0) == 0x80) --n;
      before.resize(n);
    }
    size_t room = RoomFor(*w, before.size() + after.size());
    if (typed.size() > room) {
      typed = CutUtf8(typed, room);
      cut = true;
    }
    std::string next = before + typed + after;
    changed = next != t;
    t = next;
    w->selStart = w->selEnd = static_cast<int>(before.size() + typed.size());
    if (changed) w->modified = true;
  }
  if (cut) Notify(hwnd, EN_MAXTEXT);
  if (changed) {
    Notify(hwnd, EN_UPDATE);
    Notify(hwnd, EN_CHANGE);
  }
  return msg == kMsgTypeText ? !cut : 0;
}

}  // namespace

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      Guard g(Lock());
      if (Wnd *w = Find(hwnd)) w->passwordChar = (w->style & ES_PASSWORD) ? '*' : 0;
      return 0;
    }
    case WM_SETTEXT: {
      // Text set by the program is not cut to the limit, as on Win32; only typing is.
      DefWindowProcA(hwnd, msg, wp, lp);
      Guard g(Lock());
      if (Wnd *w = Find(hwnd)) {
        w->modified = false;
        w->selStart = w->selEnd = 0;
      }
      return TRUE;
    }
    case EM_LIMITTEXT:
    case EM_GETLIMITTEXT:
    case EM_SETPASSWORDCHAR:
    case EM_GETPASSWORDCHAR:
    case EM_SETREADONLY:
    case EM_GETMODIFY:
    case EM_SETMODIFY: return EditSetting(hwnd, msg, wp);
    case EM_SETSEL:
    case EM_GETSEL: return EditSelection(hwnd, msg, wp, lp);
    case EM_REPLACESEL:
    case WM_CHAR:
    case kMsgTypeText: return EditInput(hwnd, msg, wp, lp);
    case WM_SETFOCUS: Notify(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: Notify(hwnd, EN_KILLFOCUS); return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    default: return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

}  // namespace bsuser
