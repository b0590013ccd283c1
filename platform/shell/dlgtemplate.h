// In-memory dialog templates for the shell's own windows (file-operation progress, the
// folder browser), laid out as the resource compiler lays them out.
#pragma once
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace bsshell {

class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short cx, short cy, const std::string &title);
  // classAtom: 0x0080 button, 0x0081 edit, 0x0082 static; or a class name.
  void Add(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const std::string &text);
  void Add(DWORD style, short x, short y, short cx, short cy, WORD id, const std::string &className,
           const std::string &text);
  LPCDLGTEMPLATEA get();

 private:
  void Word(WORD w) { bytes_.push_back((BYTE)(w & 0xFF)), bytes_.push_back((BYTE)(w >> 8)); }
  void Dword(DWORD d) { Word((WORD)(d & 0xFFFF)), Word((WORD)(d >> 16)); }
  void Text(const std::string &s);
  // An item's DLGITEMTEMPLATE (DWORD-aligned), before its class and text.
  void ItemHeader(DWORD style, short x, short y, short cx, short cy, WORD id);
  void AlignDword() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  std::vector<BYTE> bytes_;
  WORD count_ = 0;
  std::vector<DWORD> storage_;
};

}  // namespace bsshell
