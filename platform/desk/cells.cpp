// Windows on character cells: each control of a dialog is placed where its template puts it,
// its dialog units divided by the units of one cell (3 across, 8 down: the average width of
// the dialog font's characters and one line of text), and drawn as a terminal can show it.
#include "platform/desk/cells.h"
#include "platform/desk/wrap.h"

#include <algorithm>
#include <cstring>

// List box messages, for list-like controls that answer them.
#ifndef LB_GETTEXT
#define LB_GETTEXT 0x0189
#endif
#ifndef LB_GETCOUNT
#define LB_GETCOUNT 0x018B
#endif

namespace bsdesk {
namespace {

using bsplatform::DeskControl;

// Steps over one UTF-8 character: continuation bytes have the form 10xxxxxx and belong to the
// character before them. It moves at least one byte, so loops built on it end even on malformed
// text.
size_t NextChar(const std::string &s, size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// The label as shown (without '&') and the index of its mnemonic character (-1 none).
std::string Label(const std::string &text, int &mnemonicAt, bool prefix = true) {
  std::string out;
  mnemonicAt = -1;
  // Counts characters, not bytes, so that the mnemonic's index can be added directly to a column.
  int cells = 0;
  for (size_t i = 0; i < text.size();) {
    // "Save &As" gives "Save As" with mnemonic 5, and "A && B" gives "A & B" with none. An '&' at
    // the very end has nothing to mark and is kept as text.
    if (prefix && text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] == '&') {
        out += '&';
        i += 2;
        ++cells;
        continue;
      }
      // Only the first mark counts; later single '&' characters are dropped without moving it.
      if (mnemonicAt < 0) mnemonicAt = cells;
      ++i;
      continue;
    }
    size_t n = NextChar(text, i);
    if (text[i] == '\t') {
      out += ' ';
    } else if (text[i] != '\r' && text[i] != '\n') {
      out.append(text, i, n - i);
    }
    i = n;
    ++cells;
  }
  return out;
}

// The first `cells` characters of a text.
std::string Cut(const std::string &s, int cells) {
  // Cuts between whole characters, so a multi-byte one is not split. A shorter text comes back
  // whole, and a count of zero or less gives an empty one.
  size_t i = 0;
  int n = 0;
  while (i < s.size() && n < cells) i = NextChar(s, i), ++n;
  return s.substr(0, i);
}

// Words wrapped to a width; line breaks in the text are kept, tabs are blanks.
std::vector<std::string> Wrap(const std::string &text, int width) {
  std::string plain = text;
  for (char &c : plain)
    if (c == '\t') c = ' ';
  // WrapWords is given two rules: whether a line fits, and which leading piece of a word to take
  // when the word alone is wider than a line.
  std::vector<std::string> lines = WrapWords(
      plain, [&](const std::string &line) { return TextWidth(line) <= width; },
      [&](const std::string &word) { return Cut(word, width); });
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// Used both to draw the brackets in DrawControl and to put buttons in the last pass of DrawDialog,
// so the two agree on what a button is.
bool IsButtonKind(const std::string &kind) { return kind == "push button" || kind == "default push button"; }

// A control's position in cells, worked out by PlaceOf. It keeps several rows because rounding
// differs by use: top and bottom for multi-line content, row for one-line controls, last for a
// group box's lower line.
struct Place {
  int left, top, right, bottom;  // cells, client area, right/bottom exclusive
  int row;                       // the row of a one-line control
  int last = 0;                  // the row of the last unit (a box's bottom line)
};

// Columns round down and rows round to the nearest. With cells of 3 by 8 units, a button at (46,
// 140) sized 50 by 14 gets left 15, right 32, top 18, bottom 19 and row 18. The lower bounds of
// one keep small controls at least one cell wide and high.
Place PlaceOf(const RECT &r, POINT origin, const WindowLayout &l) {
  auto col = [&](LONG x) { return static_cast<int>(x / l.sx); };
  auto row = [&](LONG y) { return static_cast<int>((y + l.sy / 2) / l.sy); };
  LONG x = r.left + origin.x, y = r.top + origin.y, x2 = r.right + origin.x, y2 = r.bottom + origin.y;
  // A one-line control sits on the row that holds its middle unit; a box ends on the row
  // that holds its last unit, so boxes a few units apart do not share a row.
  Place p{col(x), row(y), std::max(col(x) + 1, col(x2)), std::max(row(y) + 1, row(y2)),
          static_cast<int>((y + std::max<LONG>(0, y2 - y - 1) / 2) / l.sy)};
  // A box from y 10 to 50 ends on row 49 / 8 = 6, and one starting at 52 has its top on row 7. The
  // lower bound leaves a frame at least two rows.
  p.last = std::max(p.top + 1, static_cast<int>(std::max<LONG>(y, y2 - 1) / l.sy));
  return p;
}

// Nearest shade for a pixel's brightness, for terminals without colours.
int Brightness(uint32_t argb) {
  // The weights add up to 100, so the result stays within 0 to 255; pure green gives 150.
  return static_cast<int>((((argb >> 16) & 0xFF) * 30 + ((argb >> 8) & 0xFF) * 59 + (argb & 0xFF) * 11) / 100);
}

// The average colour of a rectangle of pixels (transparent pixels count as the background).
int32_t Average(const bsplatform::DeskImage &img, double x0, double y0, double x1, double y1, int32_t background) {
  // The area is clamped to the picture and widened to at least one pixel, so a picture smaller
  // than its cells still yields a colour. For example x0 = 1.2 and x1 = 1.6 read pixel 1.
  int ix0 = std::clamp(static_cast<int>(x0), 0, img.width - 1), iy0 = std::clamp(static_cast<int>(y0), 0, img.height - 1);
  int ix1 = std::clamp(static_cast<int>(x1 + 0.999), ix0 + 1, img.width), iy1 = std::clamp(static_cast<int>(y1 + 0.999), iy0 + 1, img.height);
  uint64_t r = 0, g = 0, b = 0, n = 0;
  for (int y = iy0; y < iy1; ++y)
    for (int x = ix0; x < ix1; ++x) {
      uint32_t p = img.argb[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)];
      // There is no blending: a pixel less than half opaque counts wholly as background.
      if ((p >> 24) < 128) p = static_cast<uint32_t>(background);
      r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, b += p & 0xFF, ++n;
    }
  if (!n) return background;
  return static_cast<int32_t>(((r / n) << 16) | ((g / n) << 8) | (b / n));
}

// A picture on cells: each cell shows two pixel rows with the upper half block, its
// foreground the upper pixel and its background the lower one.
void DrawPicture(Canvas &c, const Place &p, HWND control) {
  bsplatform::DeskImage img;
  // A picture that cannot be read is shown as an empty dim frame, so its place stays visible.
  if (!bsplatform::ReadDeskImage(control, img) || img.width <= 0 || img.height <= 0) {
    c.Frame(p.top, p.left, p.bottom - 1, p.right - 1, kDim);
    return;
  }
  int w = p.right - p.left, h = p.bottom - p.top;
  if (w <= 0 || h <= 0) return;
  const int32_t background = 0xC0C0C0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      // Each cell covers an equal share of the picture, split at ym into two halves. For a picture
      // 32 pixels high on two rows, row 1 takes pixels 16 to 24 for its upper half and 24 to 32
      // for its lower.
      double x0 = col * static_cast<double>(img.width) / w, x1 = (col + 1) * static_cast<double>(img.width) / w;
      double ym = (row * 2 + 1) * static_cast<double>(img.height) / (h * 2);
      double y0 = row * 2 * static_cast<double>(img.height) / (h * 2), y2 = (row + 1) * 2 * static_cast<double>(img.height) / (h * 2);
      int32_t top = Average(img, x0, y0, x1, ym, background), bottom = Average(img, x0, ym, x1, y2, background);
      Cell *cell = c.At(p.top + row, p.left + col);
      if (!cell) continue;
      cell->glyph = "\xE2\x96\x80";  // upper half block
      cell->fg = top;
      cell->bg = bottom;
      // Without colours, the shade of the pair's brightness shows the picture's shapes.
      int light = (Brightness(static_cast<uint32_t>(top)) + Brightness(static_cast<uint32_t>(bottom))) / 2;
      // Below 96 the cell is drawn in reverse. A black half over a background grey half gives (0 +
      // 192) / 2 = 96 and is therefore still normal.
      cell->attr = light < 96 ? kReverse : kNormal;
    }
}

// Draws one control by its kind. Dimming for disabled controls and the focus highlight are worked
// out once and combined with each kind's own attributes. p is the control's own place, while clip
// limits how far a label or text may run past it to the right.
void DrawControl(Canvas &c, const DeskControl &d, const Place &p, const Place &clip, bool active) {
  uint8_t off = d.enabled ? kNormal : kDim;
  // Focus shows only in the active window, so a window behind a modal one does not seem to take
  // keys.
  uint8_t focus = d.focused && active ? kReverse : kNormal;
  int width = p.right - p.left;
  int mn = -1;
  if (d.kind == "group box") {
    // The frame's bottom line is the row where the box ends, below its last control.
    c.Frame(p.top, p.left, p.last, p.right - 1, off);
    std::string label = Label(d.text, mn);
    if (!label.empty()) {
      int n = c.Put(p.top, p.left + 1, " " + label + " ", off, std::max(0, width - 2));
      (void)n;
      // The label starts two cells in, after the corner and one blank, so its mnemonic is offset
      // by 2.
      if (mn >= 0) c.Mark(p.top, p.left + 2 + mn, p.left + 3 + mn, kUnderline);
    }
  } else if (IsButtonKind(d.kind)) {
    std::string label = Label(d.text, mn);
    // The brackets take two cells and the label is centred in the rest: "Cancel" in a width of 16
    // has 14 inner cells and a pad of 4, so it starts 5 cells from the left edge.
    int inner = std::max(0, width - 2);
    std::string shown = Cut(label, inner);
    int pad = std::max(0, (inner - TextWidth(shown)) / 2);
    uint8_t a = off | focus | (d.kind == "default push button" ? kBold : kNormal);
    c.Glyph(p.row, p.left, "[", a);
    c.Fill(p.row, p.left + 1, p.row, p.right - 2, " ", a);
    c.Put(p.row, p.left + 1 + pad, shown, a);
    c.Glyph(p.row, p.right - 1, "]", a);
    // A mnemonic beyond the cut label is not marked, or the underline would land outside the
    // button.
    if (mn >= 0 && mn < inner) c.Mark(p.row, p.left + 1 + pad + mn, p.left + 2 + pad + mn, kUnderline);
  } else if (d.kind == "check box" || d.kind == "radio button") {
    std::string box = d.kind == "check box"
                          ? (d.check == BST_CHECKED ? "[x]" : d.check == BST_INDETERMINATE ? "[-]" : "[ ]")
                          : (d.check == BST_CHECKED ? "(*)" : "( )");
    std::string label = Label(d.text, mn);
    c.Put(p.row, p.left, box, off | focus);
    // The box takes three cells and a blank follows, so the label starts at 4. It may run past the
    // control's own right edge, up to the clip.
    int room = clip.right - p.left - 4;
    c.Put(p.row, p.left + 4, label, off | focus, std::max(0, room));
    if (mn >= 0 && mn < room) c.Mark(p.row, p.left + 4 + mn, p.left + 5 + mn, kUnderline);
  } else if (d.kind == "text") {
    // With SS_NOPREFIX an '&' is ordinary text and is shown.
    bool prefix = !(d.style & SS_NOPREFIX);
    std::string label = Label(d.text, mn, prefix);
    int rows = p.bottom - p.top;
    // A text may run on past its control to the edge of its group or window, as a
    // proportional font would have fitted it.
    int room = std::max(width, clip.right - p.left);
    // Only a control of several rows is wrapped, and to its own width; a one-row text stays on one
    // line and may use all the room to the clip edge.
    std::vector<std::string> lines = rows > 1 ? Wrap(label, width) : std::vector<std::string>{label};
    int first = rows > 1 ? p.top : p.row;
    DWORD align = d.style & SS_TYPEMASK;
    for (size_t i = 0; i < lines.size() && static_cast<int>(i) < std::max(1, rows); ++i) {
      std::string line = lines[i];
      int lw = TextWidth(line);
      int start = p.left;
      // Lines that do not fit keep the left edge, so their beginning is what remains readable.
      if (align == SS_CENTER && lw < width) start = p.left + (width - lw) / 2;
      if (align == SS_RIGHT && lw < width) start = p.right - lw;
      // The limit shrinks by as much as the start has moved, which keeps the right boundary in the
      // same place.
      c.Put(first + static_cast<int>(i), start, line, off, room - (start - p.left));
      if (i == 0 && mn >= 0) c.Mark(first, start + mn, start + mn + 1, kUnderline);
    }
  } else if (d.kind == "edit") {
    std::string text = d.text;
    if (d.masked) {
      // Only the length is asked for, and one star is drawn for each character; the contents do
      // not reach the canvas.
      LRESULT n = SendMessageA(d.hwnd, WM_GETTEXTLENGTH, 0, 0);
      text.assign(static_cast<size_t>(std::max<LRESULT>(0, n)), '*');
    }
    int tw = TextWidth(text);
    std::string shown = text;
    if (tw > width) shown = text.substr(Cut(text, tw - width + 1).size());  // the end, where typing goes
    // A field between brackets, its room underlined.
    uint8_t a = off | kUnderline | (d.focused && active ? kBold : kNormal);
    // From here on width is the room between the brackets.
    width = std::max(1, width - 2);
    tw = TextWidth(text);
    // A long text shows its end and leaves one cell free for the cursor: 30 characters in a room
    // of 18 lose the first 13 and show 17. DrawDialog places the cursor by the same arithmetic, so
    // the two must change together.
    shown = tw > width ? text.substr(Cut(text, tw - width + 1).size()) : text;
    c.Glyph(p.row, p.left, "[", off);
    c.Fill(p.row, p.left + 1, p.row, p.left + width, " ", a);
    c.Put(p.row, p.left + 1, shown, a, width);
    c.Glyph(p.row, p.left + width + 1, "]", off);
    if (d.focused && active) {
      DWORD s = 0, e = 0;
      SendMessageA(d.hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
      // Reverse video is used only when the selection covers the whole text; a partial selection
      // is not drawn.
      if (e > s && static_cast<int>(e - s) >= static_cast<int>(text.size()) && !text.empty())
        c.Mark(p.row, p.left + 1, p.left + 1 + std::min(width, TextWidth(shown)), kReverse);
    }
  } else if (d.kind == "progress bar") {
    int span = d.high - d.low;
    // A range of 0 to 100 at position 45 fills 9 of 20 cells. An empty or reversed range draws an
    // empty bar, which also avoids dividing by zero.
    int fill = span > 0 ? std::clamp((d.pos - d.low) * width / span, 0, width) : 0;
    for (int i = 0; i < width; ++i) c.Glyph(p.row, p.left + i, i < fill ? "\xE2\x96\x88" : "\xE2\x96\x91", off);
  } else if (d.kind == "track bar") {
    int span = d.high - d.low;
    int inner = std::max(1, width - 2);
    // Scaling by inner - 1 puts the highest position on the last cell rather than past it: range 0
    // to 10, position 5 and 21 inner cells give cell 10, the middle.
    int at = span > 0 ? std::clamp((d.pos - d.low) * (inner - 1) / span, 0, inner - 1) : 0;
    c.Glyph(p.row, p.left, "\xE2\x94\x9C", off);
    for (int i = 0; i < inner; ++i) {
      // Spreads the ticks over the line with integer arithmetic. With a span of 10 and 21 cells,
      // each even cell gets one, which makes 11 ticks for 11 positions.
      bool tick = span > 0 && ((i * span) % std::max(1, inner - 1) < span);
      c.Glyph(p.row, p.left + 1 + i, tick && (d.style & TBS_AUTOTICKS) ? "\xE2\x94\xBC" : "\xE2\x94\x80", off);
    }
    c.Glyph(p.row, p.right - 1, "\xE2\x94\xA4", off);
    // Drawn after the line so that the thumb covers it.
    c.Glyph(p.row, p.left + 1 + at, "\xE2\x96\x88", off | focus);
    if (p.bottom - p.top > 1) {
      std::string value = std::to_string(d.pos);
      // The value is centred under the thumb but not moved left of the line's first cell.
      c.Put(p.row + 1, p.left + 1 + std::max(0, at - TextWidth(value) / 2), value, off);
    }
  } else if (d.kind == "icon" || d.kind == "bitmap") {
    DrawPicture(c, p, d.hwnd);
  } else if (d.kind == "frame") {
    DWORD type = d.style & SS_TYPEMASK;
    if (type == SS_ETCHEDHORZ)
      c.Fill(p.row, p.left, p.row, p.right - 1, "\xE2\x94\x80", kDim);
    else if (type == SS_ETCHEDVERT)
      c.Fill(p.top, p.left, p.bottom - 1, p.left, "\xE2\x94\x82", kDim);
    else
      c.Frame(p.top, p.left, p.bottom - 1, p.right - 1, kDim);
  } else {
    // A list-like or unknown control: its frame and what it says.
    c.Frame(p.top, p.left, std::max(p.top + 1, p.bottom - 1), p.right - 1, off | focus);
    // The control may not be a list at all. A zero, negative or implausibly large answer is taken
    // to mean that it is not, and its own text is shown instead.
    int count = static_cast<int>(SendMessageA(d.hwnd, LB_GETCOUNT, 0, 0));
    // The frame takes two rows; items that do not fit in the remaining ones are left out.
    int rows = p.bottom - p.top - 2;
    if (count > 0 && count < 100000) {
      for (int i = 0; i < count && i < rows; ++i) {
        char buf[256] = {0};
        SendMessageA(d.hwnd, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        c.Put(p.top + 1 + i, p.left + 1, buf, off, width - 2);
      }
    } else if (!d.text.empty()) {
      // In a frame of one or two rows there is no inner row, so the text goes on the top line.
      c.Put(p.top + (p.bottom - p.top > 2 ? 1 : 0), p.left + 1, Label(d.text, mn), off, width - 2);
    }
  }
}

}  // namespace

// Counts UTF-8 characters by their first bytes and gives each one cell. Canvas::Put advances in
// the same way, so measured and drawn widths agree.
int TextWidth(const std::string &s) {
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Reads the raw label, before Label removes the marks. Doubled '&' pairs are skipped: "R&&D &Lab"
// gives 'l'. Zero means there is no mnemonic.
char MnemonicLetter(const std::string &label) {
  for (size_t i = 0; i + 1 < label.size(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(tolower(static_cast<unsigned char>(label[i + 1])));
  }
  return 0;
}

// Writes one character to a cell and returns how many it went through, including those that fell
// outside the canvas. A negative limit means no limit.
int Canvas::Put(int row, int col, const std::string &text, uint8_t attr, int limit) {
  int n = 0;
  for (size_t i = 0; i < text.size();) {
    if (limit >= 0 && n >= limit) break;
    size_t next = NextChar(text, i);
    if (Cell *c = At(row, col + n)) {
      c->glyph = text.substr(i, next - i);
      c->attr = attr;
      // Text drawn over a picture drops that picture's colours; -1 stands for no colour of its
      // own.
      c->fg = c->bg = -1;
    }
    i = next;
    ++n;
  }
  return n;
}

void Canvas::Glyph(int row, int col, const char *glyph, uint8_t attr) {
  if (Cell *c = At(row, col)) {
    c->glyph = glyph;
    c->attr = attr;
    c->fg = c->bg = -1;
  }
}

// Both bottom and right are included, while a Place's are exclusive, so callers holding a Place
// pass right - 1 and bottom - 1.
void Canvas::Fill(int top, int left, int bottom, int right, const char *glyph, uint8_t attr) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) Glyph(r, c, glyph, attr);
}

// Bounds are inclusive as in Fill, and an inverted rectangle draws nothing. The corners go last,
// so on a frame of a single row the lower corners are the ones left.
void Canvas::Frame(int top, int left, int bottom, int right, uint8_t attr) {
  if (bottom < top || right < left) return;
  for (int c = left + 1; c < right; ++c) {
    Glyph(top, c, "\xE2\x94\x80", attr);
    Glyph(bottom, c, "\xE2\x94\x80", attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    Glyph(r, left, "\xE2\x94\x82", attr);
    Glyph(r, right, "\xE2\x94\x82", attr);
  }
  Glyph(top, left, "\xE2\x94\x8C", attr);
  Glyph(top, right, "\xE2\x94\x90", attr);
  Glyph(bottom, left, "\xE2\x94\x94", attr);
  Glyph(bottom, right, "\xE2\x94\x98", attr);
}

// Here right is exclusive, unlike in Fill. The attribute is added to what the cell has, so an
// underlined mnemonic stays bold or reversed.
void Canvas::Mark(int row, int left, int right, uint8_t attr) {
  for (int c = left; c < right; ++c)
    if (Cell *cell = At(row, c)) cell->attr |= attr;
}

// Copies whole cells, colours included; those that would land outside this canvas are dropped.
void Canvas::Blit(const Canvas &src, int row, int col) {
  for (int r = 0; r < src.Height(); ++r)
    for (int c = 0; c < src.Width(); ++c)
      if (Cell *d = At(row + r, col + c)) *d = *src.At(r, c);
}

// Gives the glyphs alone, without attributes or colours, and strips the blanks at the end of each
// row.
std::vector<std::string> Canvas::Text() const {
  std::vector<std::string> out;
  for (int r = 0; r < h_; ++r) {
    std::string line;
    for (int c = 0; c < w_; ++c) line += At(r, c)->glyph;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Chooses how many dialog units one cell stands for, then the window's size in cells. The extra 2
// is the frame. From 3 units a cell, a window 400 units wide on 80 columns goes through 135, 102
// and 82 columns and stops at 6 units with 69. The scale stops at 8 across and 16 down, so a very
// large window can still exceed the screen.
WindowLayout LayoutWindow(bsplatform::DeskWindow &w, int maxColumns, int maxRows) {
  WindowLayout l;
  RECT r = w.Rect();
  int cx = std::max<LONG>(1, r.right - r.left), cy = std::max<LONG>(1, r.bottom - r.top);
  // Smaller screens squeeze the window: more dialog units to a cell.
  while (l.sx < 8 && (cx + l.sx / 2) / l.sx + 2 > maxColumns) ++l.sx;
  while (l.sy < 16 && (cy + l.sy / 2) / l.sy + 2 > maxRows) ++l.sy;
  l.width = (cx + l.sx / 2) / l.sx + 2;
  l.height = (cy + l.sy / 2) / l.sy + 2;
  // The 6 matches the room DrawDialog sets aside around a title, so a title is cut only when the
  // screen is too narrow.
  int title = TextWidth(w.Title()) + 6;
  if (l.width < title) l.width = std::min(maxColumns, title);
  return l;
}

void DrawDialog(bsplatform::DeskWindow &w, const WindowLayout &l, Canvas &c, bool active, int &cursorRow,
                int &cursorCol) {
  // Both stay -1 unless a visible edit field has the focus in an active window; otherwise they are
  // relative to the whole window, frame included.
  cursorRow = cursorCol = -1;
  c.Fill(0, 0, c.Height() - 1, c.Width() - 1, " ");
  c.Frame(0, 0, c.Height() - 1, c.Width() - 1, active ? kBold : kNormal);
  std::string title = w.Title();
  if (!title.empty()) {
    int tw = std::min(TextWidth(title), c.Width() - 6);
    int at = std::max(1, (c.Width() - tw - 2) / 2);
    c.Put(0, at, " " + Cut(title, tw) + " ", active ? kReverse | kBold : kBold);
  }
  // Client area: inside the frame.
  Canvas client(c.Width() - 2, c.Height() - 2);
  // Controls on a page are measured from the page's corner, while the sheet's own buttons are
  // measured from the sheet.
  POINT origin = w.IsPropertySheet() ? w.PageOrigin() : POINT{0, 0};
  if (w.IsPropertySheet()) {
    // The tabs, on the sheet's tab row above the page.
    std::vector<std::string> pages = w.Pages();
    int col = std::max(1, static_cast<int>((origin.x + l.sx / 2) / l.sx));
    // The tabs lie 8 units above the page. For a page origin of (4, 16) and cells of 3 by 8 they
    // start at row 1, column 1.
    int row = std::max(0, static_cast<int>((origin.y - 8 + l.sy / 2) / l.sy));
    for (size_t i = 0; i < pages.size(); ++i) {
      bool on = static_cast<int>(i) == w.ActivePage();
      std::string tab = on ? "[" + pages[i] + "]" : " " + pages[i] + " ";
      col += client.Put(row, col, tab, on ? (kBold | kUnderline) : kDim) + 1;
    }
  }
  std::vector<DeskControl> controls = w.Controls();
  std::vector<Place> places;
  for (const DeskControl &d : controls) places.push_back(PlaceOf(d.rect, d.page >= 0 ? origin : POINT{0, 0}, l));
  // Group boxes and frames are drawn after the other controls and push buttons last, so
  // that on a squeezed screen the boxes, their captions and the buttons stay whole where
  // texts run into them.
  std::vector<size_t> order;
  // The pass number is the drawing order, and a later pass overwrites an earlier one.
  auto passOf = [](const DeskControl &d) {
    return IsButtonKind(d.kind) ? 2 : (d.kind == "group box" || d.kind == "frame") ? 1 : 0;
  };
  for (int pass = 0; pass < 3; ++pass)
    for (size_t i = 0; i < controls.size(); ++i)
      if (passOf(controls[i]) == pass) order.push_back(i);
  for (size_t i : order) {
    const DeskControl &d = controls[i];
    if (!d.visible) continue;
    const Place &p = places[i];
    // A text runs on to the edge of the group box that holds it, else of the window.
    Place clip{0, 0, client.Width(), client.Height(), 0, 0};
    // With nested boxes the smallest right edge wins. A control on a box's top or bottom line does
    // not count as inside it.
    for (size_t g = 0; g < controls.size(); ++g) {
      if (controls[g].kind != "group box" || !controls[g].visible || g == i) continue;
      const Place &gp = places[g];
      if (p.left >= gp.left && p.left < gp.right && p.row > gp.top && p.row < gp.last)
        clip.right = std::min(clip.right, gp.right - 1);
    }
    DrawControl(client, d, p, clip, active);
    if (d.focused && active && d.kind == "edit") {
      std::string text = d.masked ? std::string(static_cast<size_t>(std::max<LRESULT>(0, SendMessageA(d.hwnd, WM_GETTEXTLENGTH, 0, 0))), '*') : d.text;
      cursorRow = p.row + 1;
      // The 2 is the frame and the opening bracket. The cap keeps the cursor in the field: in a
      // field 20 wide it stops at offset 17, the cell DrawControl leaves free behind a long text.
      cursorCol = 2 + p.left + std::min(TextWidth(text), p.right - p.left - 3);
    }
  }
  // Shifted by one row and column to lie inside the frame.
  c.Blit(client, 1, 1);
}

Canvas DrawMessageBox(const bsplatform::DeskMessageBox &box, int focused, int maxColumns) {
  // Twelve columns are kept back for the frame, icon and margins: 60 columns give a text width of
  // 48, and 80 give the upper limit of 64.
  int textWidth = std::clamp(maxColumns - 12, 20, 64);
  std::vector<std::string> lines = Wrap(box.text, textWidth);
  int widest = 0;
  for (const std::string &s : lines) widest = std::max(widest, TextWidth(s));
  std::string icon;
  if (box.icon == "information") icon = "(i)";
  if (box.icon == "question") icon = "(?)";
  if (box.icon == "exclamation") icon = "/!\\";
  if (box.icon == "stop") icon = "(X)";
  int buttons = 0;
  for (const bsplatform::DeskButton &b : box.buttons) {
    int mn;
    // At least 10 cells for a button and 2 for the gap after it, so OK and Cancel need 24. The
    // drawing loop below repeats this width, and the two must stay equal or the row is no longer
    // centred.
    buttons += std::max(10, TextWidth(Label(b.label, mn)) + 4) + 2;
  }
  // Wide enough for the longest of text with icon, buttons and title. The icon takes 5 cells,
  // three for itself and two blank.
  int inner = std::max({widest + (icon.empty() ? 0 : 5), buttons, TextWidth(box.title) + 4, 20});
  // One line of text makes 7 rows: text on row 2, buttons on row 5 and the frame's bottom on row
  // 6.
  int width = inner + 4, height = static_cast<int>(lines.size()) + 6;
  Canvas c(width, height);
  c.Frame(0, 0, height - 1, width - 1, kBold);
  c.Put(0, std::max(1, (width - TextWidth(box.title) - 2) / 2), " " + box.title + " ", kReverse | kBold, width - 2);
  int x = 2;
  if (!icon.empty()) {
    c.Put(2, x, icon, kBold);
    x += 5;
  }
  for (size_t i = 0; i < lines.size(); ++i) c.Put(2 + static_cast<int>(i), x, lines[i]);
  int bx = 2 + (inner - buttons) / 2, by = height - 2;
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    int mn;
    std::string label = Label(box.buttons[i].label, mn);
    int bw = std::max(10, TextWidth(label) + 4);
    // An index that matches no button highlights none.
    bool on = static_cast<int>(i) == focused;
    uint8_t a = on ? kReverse | kBold : kNormal;
    c.Glyph(by - 0, bx, "[", a);
    c.Fill(by, bx + 1, by, bx + bw - 2, " ", a);
    int pad = (bw - 2 - TextWidth(label)) / 2;
    c.Put(by, bx + 1 + pad, label, a);
    c.Glyph(by, bx + bw - 1, "]", a);
    if (mn >= 0) c.Mark(by, bx + 1 + pad + mn, bx + 2 + pad + mn, kUnderline);
    bx += bw + 2;
  }
  return c;
}

// One row for each item inside a frame, separators included, so highlighted is an index into items
// and not a count of commands.
Canvas DrawMenu(const std::vector<bsplatform::DeskMenuItem> &items, int highlighted) {
  int widest = 8;
  for (const bsplatform::DeskMenuItem &i : items) {
    int mn;
    std::string label = Label(i.text, mn);
    size_t tab = label.find('\t');
    widest = std::max(widest, TextWidth(label) + (i.popup ? 2 : 0) + (tab != std::string::npos ? 2 : 0));
  }
  // The 6 covers the frame, the check mark's column, a blank before the label and the space behind
  // it. With the least width of 8 the menu is 14 columns wide.
  int width = widest + 6, height = static_cast<int>(items.size()) + 2;
  Canvas c(width, height);
  c.Frame(0, 0, height - 1, width - 1);
  for (size_t k = 0; k < items.size(); ++k) {
    const bsplatform::DeskMenuItem &i = items[k];
    int row = 1 + static_cast<int>(k);
    if (i.separator) {
      c.Fill(row, 1, row, width - 2, "\xE2\x94\x80");
      // The side pieces replace the frame's own border, so that the separator joins it.
      c.Glyph(row, 0, "\xE2\x94\x9C");
      c.Glyph(row, width - 1, "\xE2\x94\xA4");
      continue;
    }
    // The states add up, so a grayed item can still be shown as highlighted.
    uint8_t a = (static_cast<int>(k) == highlighted ? kReverse : kNormal) | (i.grayed ? kDim : kNormal) |
                (i.isDefault ? kBold : kNormal);
    c.Fill(row, 1, row, width - 2, " ", a);
    if (i.checked) c.Put(row, 1, "*", a);
    int mn;
    std::string label = Label(i.text, mn);
    c.Put(row, 3, label, a, width - 5);
    if (mn >= 0) c.Mark(row, 3 + mn, 4 + mn, kUnderline);
    // Sits in the last column that a label may use; the 2 cells added for popups when measuring
    // keep the label clear of it.
    if (i.popup) c.Put(row, width - 3, ">", a);
  }
  return c;
}

}  // namespace bsdesk
