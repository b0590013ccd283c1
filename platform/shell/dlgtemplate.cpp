// Builds DLGTEMPLATE records with their items in memory.
#include "platform/shell/dlgtemplate.h"

#include <cstring>

#include "bsplatform/kernel.h"

namespace bsshell {

DialogTemplate::DialogTemplate(DWORD style, short cx, short cy, const std::string &title) {
  Dword(style | DS_SETFONT);
  Dword(0);
  Word(0);  // item count, set in get()
  Word(0);
  Word(0);
  Word((WORD)cx);
  Word((WORD)cy);
  Word(0);  // no menu
  Word(0);  // the dialog class
  Text(title);
  Word(8);  // point size
  Text("MS Shell Dlg");
}

void DialogTemplate::Text(const std::string &s) {
  for (char16_t c : bsplatform::Utf8ToUtf16(s)) Word((WORD)c);
  Word(0);
}

void DialogTemplate::ItemHeader(DWORD style, short x, short y, short cx, short cy, WORD id) {
  AlignDword();
  Dword(style | WS_CHILD | WS_VISIBLE);
  Dword(0);  // no extended style
  Word((WORD)x);
  Word((WORD)y);
  Word((WORD)cx);
  Word((WORD)cy);
  Word(id);
}

void DialogTemplate::Add(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom,
                         const std::string &text) {
  ItemHeader(style, x, y, cx, cy, id);
  Word(0xFFFF);
  Word(classAtom);
  Text(text);
  Word(0);  // no creation data
  ++count_;
}

void DialogTemplate::Add(DWORD style, short x, short y, short cx, short cy, WORD id, const std::string &className,
                         const std::string &text) {
  ItemHeader(style, x, y, cx, cy, id);
  Text(className);
  Text(text);
  Word(0);
  ++count_;
}

LPCDLGTEMPLATEA DialogTemplate::get() {
  bytes_[8] = (BYTE)(count_ & 0xFF);
  bytes_[9] = (BYTE)(count_ >> 8);
  // Kept in DWORD storage so that the record is suitably aligned.
  storage_.assign((bytes_.size() + 3) / 4, 0);
  std::memcpy(storage_.data(), bytes_.data(), bytes_.size());
  return reinterpret_cast<LPCDLGTEMPLATEA>(storage_.data());
}

}  // namespace bsshell
