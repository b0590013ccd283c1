// Windows laid out on character cells, for the terminal desk: a grid of cells (a glyph, its
// attributes and colours) that a window is drawn into from its template's dialog units, and
// the drawing of dialogs, message boxes and menus onto it. Independent of curses, so that
// what a person sees can also be read as text.
#pragma once

#include <bsplatform/desk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bsdesk {

enum CellAttr : uint8_t {
  kNormal = 0,
  kReverse = 1,
  kUnderline = 2,
  kBold = 4,
  kDim = 8,
};

struct Cell {
  std::string glyph = " ";  // one character, UTF-8
  uint8_t attr = kNormal;
  int32_t fg = -1, bg = -1;  // 0xRRGGBB, or -1 for the terminal's own
};

class Canvas {
 public:
  Canvas(int width, int height) : w_(width), h_(height), cells_(static_cast<size_t>(width) * static_cast<size_t>(height)) {}
  int Width() const { return w_; }
  int Height() const { return h_; }
  Cell *At(int row, int col) {
    if (row < 0 || col < 0 || row >= h_ || col >= w_) return nullptr;
    return &cells_[static_cast<size_t>(row) * static_cast<size_t>(w_) + static_cast<size_t>(col)];
  }
  const Cell *At(int row, int col) const { return const_cast<Canvas *>(this)->At(row, col); }
  // Writes a UTF-8 text from (row, col), at most `limit` cells (-1: to the edge). Returns
  // the cells written.
  int Put(int row, int col, const std::string &text, uint8_t attr = kNormal, int limit = -1);
  void Glyph(int row, int col, const char *glyph, uint8_t attr = kNormal);
  void Fill(int top, int left, int bottom, int right, const char *glyph, uint8_t attr = kNormal);
  // A frame: corners and lines on the rectangle's edge (bottom and right inclusive).
  void Frame(int top, int left, int bottom, int right, uint8_t attr = kNormal);
  // Applies an attribute to a rectangle's cells (right exclusive).
  void Mark(int row, int left, int right, uint8_t attr);
  void Blit(const Canvas &src, int row, int col);
  std::vector<std::string> Text() const;

 private:
  int w_, h_;
  std::vector<Cell> cells_;
};

// Characters in a UTF-8 text (continuation bytes take no cell).
int TextWidth(const std::string &s);

// Where a window is drawn and how its dialog units map onto cells.
struct WindowLayout {
  int sx = 3, sy = 8;      // dialog units per cell, across and down
  int width = 0, height = 0;  // the whole window in cells, frame included
};
WindowLayout LayoutWindow(bsplatform::DeskWindow &w, int maxColumns, int maxRows);
// Draws a dialog window (frame, title, tabs, controls) into a canvas of layout's size.
// Puts the cursor cell of a focused edit in cursorRow/cursorCol (-1 when none).
void DrawDialog(bsplatform::DeskWindow &w, const WindowLayout &layout, Canvas &out, bool active, int &cursorRow,
                int &cursorCol);
// A message box: its size for the given screen, then its picture with the focused button.
Canvas DrawMessageBox(const bsplatform::DeskMessageBox &box, int focusedButton, int maxColumns);
// A popup menu list with the highlighted item (index into items).
Canvas DrawMenu(const std::vector<bsplatform::DeskMenuItem> &items, int highlighted);

// The mnemonic letter of a label ('&' then a letter; lower case); 0 when none.
char MnemonicLetter(const std::string &label);

}  // namespace bsdesk
