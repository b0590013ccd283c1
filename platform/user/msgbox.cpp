// Message boxes: MessageBoxA hands the box to the desk, which answers for the person;
// AskDesk does the same for a question with buttons of its own.
#include "platform/user/user.h"

#include <bsplatform/desk.h>

#ifndef ERROR_INVALID_MSGBOX_STYLE
#define ERROR_INVALID_MSGBOX_STYLE 1438L
#endif

// Translates the style bits into a box description and returns the id of the chosen button, or 0
// with the last error set.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using bsplatform::DeskButton;
  bsplatform::DeskMessageBox box;
  box.owner = owner;
  box.title = caption ? caption : "Error";
  box.text = text ? text : "";
  box.style = type;
  // The sets without a cancelling choice, Abort/Retry/Ignore and Yes/No, leave cancelButton at its
  // initial value. A lone OK doubles as cancel.
  switch (type & MB_TYPEMASK) {
    case MB_OK: box.buttons = {{IDOK, "OK"}}; box.cancelButton = IDOK; break;
    case MB_OKCANCEL: box.buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; box.cancelButton = IDCANCEL; break;
    case MB_ABORTRETRYIGNORE: box.buttons = {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}}; break;
    case MB_YESNOCANCEL:
      box.buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
      box.cancelButton = IDCANCEL;
      break;
    case MB_YESNO: box.buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}}; break;
    case MB_RETRYCANCEL: box.buttons = {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}}; box.cancelButton = IDCANCEL; break;
    case MB_CANCELTRYCONTINUE:
      box.buttons = {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "&Try Again"}, {IDCONTINUE, "&Continue"}};
      box.cancelButton = IDCANCEL;
      break;
    default: SetLastError(ERROR_INVALID_MSGBOX_STYLE); return 0;
  }
  // The default-button bits become an index: MB_DEFBUTTON2 is 0x100, giving 1, which is No in a
  // Yes/No box. An index past the end, such as 2 with a lone OK, falls back to the first button.
  size_t def = (type & MB_DEFMASK) >> 8;
  box.defaultButton = box.buttons[def < box.buttons.size() ? def : 0].id;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: box.icon = "stop"; break;
    case MB_ICONQUESTION: box.icon = "question"; break;
    case MB_ICONEXCLAMATION: box.icon = "exclamation"; break;
    case MB_ICONASTERISK: box.icon = "information"; break;
    default: break;
  }
  return bsplatform::AskDesk(box);
}

namespace bsplatform {

int AskDesk(const DeskMessageBox &box) {
  if (box.buttons.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The desktop window owns boxes of code that has no window of its own to give.
  if (box.owner && box.owner != GetDesktopWindow() && !IsWindow(box.owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The box is modal to its owner: the owner's top-level window is disabled while it is up.
  HWND top = box.owner ? bsuser::TopLevelOf(box.owner) : nullptr;
  bool disabled = top && IsWindowEnabled(top);
  if (disabled) EnableWindow(top, FALSE);
  int answer = CurrentDesk().AnswerMessageBox(box);
  if (disabled && IsWindow(top)) EnableWindow(top, TRUE);
  for (const DeskButton &b : box.buttons)
    if (b.id == answer) return answer;
  return box.defaultButton;
}

}  // namespace bsplatform

// Makes no sound and reports success; IsDialogMessageA calls it when a key meets a disabled
// button.
BOOL WINAPI MessageBeep(UINT) { return TRUE; }
