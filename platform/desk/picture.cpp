// The picture desk: every dialog, property sheet and message box drawn as a PNG with cairo
// from its template (each control at its dialog-unit place at the dialog font's scale, in
// the classic three-dimensional look), then answered by the answers desk it wraps.
#include <bsplatform/desk.h>

#include "platform/desk/wrap.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bsplatform {
namespace {

// Pixels per dialog unit: the dialog font's base units (6 x 13 pixels for MS Sans Serif 8)
// at twice the size, so that the pictures read well on today's screens.
constexpr double kScale = 2.0;
// A dialog unit is a quarter of the base width and an eighth of the base height, so one unit is 3
// by 3.25 pixels here. A button of 50 x 14 units comes out at 150 x 45.5 pixels.
constexpr double kUnitX = 6.0 / 4.0 * kScale, kUnitY = 13.0 / 8.0 * kScale;
// Everything below measures in multiples of kScale, so one classic pixel is two here. A new
// constant or offset must carry the factor too, or it will not grow with the rest.
constexpr double kFontSize = 10.0 * kScale;
constexpr double kTitleHeight = 18.0 * kScale, kBorder = 3.0 * kScale;
const char kFace[] = "DejaVu Sans";

struct Rgb {
  double r, g, b;
};
constexpr Rgb kFace3d{0.83, 0.82, 0.78}, kLight{1, 1, 1}, kShadow{0.50, 0.50, 0.50}, kDark{0.25, 0.25, 0.25},
    kBlack{0, 0, 0}, kWindow{1, 1, 1}, kGrayText{0.50, 0.50, 0.50}, kTitle1{0.04, 0.14, 0.42},
    kTitle2{0.65, 0.79, 0.94}, kHighlight{0.04, 0.14, 0.42};

void Color(cairo_t *cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void Rect(cairo_t *cr, double x, double y, double w, double h, Rgb c) {
  Color(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Cairo centres the pen on the path, so a line at y covers half its width on each side of y.
// Callers that need an exact band fill a Rect instead.
void Line(cairo_t *cr, double x0, double y0, double x1, double y1, Rgb c, double width = kScale) {
  Color(cr, c);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

// The classic edges: raised (buttons, windows) or sunken (fields, check boxes).
void Edge(cairo_t *cr, double x, double y, double w, double h, bool raised) {
  // Two rings, each kScale thick, so an edge takes 2 * kScale (4 pixels) off every side and
  // content has to be inset by at least that. The bottom and right strips of each ring are painted
  // after the top and left ones and so own the shared corners.
  double s = kScale;
  Rgb tl1 = raised ? kLight : kShadow, br1 = raised ? kDark : kLight;
  Rgb tl2 = raised ? kFace3d : kDark, br2 = raised ? kShadow : kFace3d;
  Rect(cr, x, y, w, s, tl1);
  Rect(cr, x, y, s, h, tl1);
  Rect(cr, x, y + h - s, w, s, br1);
  Rect(cr, x + w - s, y, s, h, br1);
  Rect(cr, x + s, y + s, w - 2 * s, s, tl2);
  Rect(cr, x + s, y + s, s, h - 2 * s, tl2);
  Rect(cr, x + s, y + h - 2 * s, w - 2 * s, s, br2);
  Rect(cr, x + w - 2 * s, y + s, s, h - 2 * s, br2);
}

// A groove made of a dark rectangle and a light one shifted by one pen width down and right. Both
// are 2 * s smaller than the given size, so the outer side of the light stroke ends exactly at x +
// w and y + h.
void Etched(cairo_t *cr, double x, double y, double w, double h) {
  double s = kScale;
  Color(cr, kShadow);
  cairo_set_line_width(cr, s);
  cairo_rectangle(cr, x + s / 2, y + s / 2, w - 2 * s, h - 2 * s);
  cairo_stroke(cr);
  Color(cr, kLight);
  cairo_rectangle(cr, x + 1.5 * s, y + 1.5 * s, w - 2 * s, h - 2 * s);
  cairo_stroke(cr);
}

// The font belongs to the cairo context, so a new context needs this call before it measures or
// draws text. A measurement is only good for the font selected when it was taken.
void Font(cairo_t *cr, bool bold = false) {
  cairo_select_font_face(cr, kFace, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);
}

// Uses the advance and not the inked width, so that trailing spaces count and a caret or an
// underline can be placed after them.
double TextWidthPx(cairo_t *cr, const std::string &s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

// A label without '&', and the text before its mnemonic character and that character.
std::string Plain(const std::string &text, std::string *before = nullptr, std::string *mnemonic = nullptr,
                  bool prefix = true) {
  // With prefix set, "&Save && E&xit" gives "Save & Exit", an empty `before` and the mnemonic "S".
  // An '&' at the very end has nothing to mark and is kept as a plain character.
  std::string out;
  bool found = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (prefix && text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] == '&') {
        // A doubled '&' stands for one literal '&'. Both are consumed here, so the second one
        // can't be taken for a mnemonic mark in the next pass.
        out += '&';
        ++i;
        continue;
      }
      // Only the first mark is reported; later ones are still dropped from the text. The outputs
      // are written only if the caller passed both pointers, and stay untouched if there is no
      // mark.
      if (!found && before && mnemonic) {
        *before = out;
        // The text is UTF-8, so the mnemonic may be several bytes long. The continuation bytes
        // (10xxxxxx) are taken along with the first byte, since half a character could be neither
        // measured nor drawn.
        size_t n = i + 2;
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
        *mnemonic = text.substr(i + 1, n - i - 1);
        found = true;
      }
      // Only the '&' is skipped; the marked character itself is added by the next pass.
      continue;
    }
    out += text[i] == '\t' ? ' ' : text[i];
  }
  return out;
}

// Text at (x, y = top of the line), squeezed across to fit `room` if it is wider (the
// dialog's own font is narrower than ours), with its mnemonic underlined.
void Text(cairo_t *cr, const std::string &label, double x, double top, double room, Rgb c, int align = 0,
          bool prefix = true) {
  std::string before, mnemonic;
  std::string plain = Plain(label, &before, &mnemonic, prefix);
  if (plain.empty()) return;
  // The measured advance runs a little short of the drawn glyphs: keep a margin.
  double w = TextWidthPx(cr, plain) * 1.04;
  // With room 100, a width of 125 is squeezed to 0.8 and fits. A width of 200 stops at the floor
  // of 0.6, still takes 120 pixels and is cut by the clip below. A room of 0 or less means neither
  // squeeze nor clip.
  double squeeze = room > 0 && w > room ? std::max(0.6, room / w) : 1.0;
  double shown = w * squeeze;
  // Uses the width after squeezing, so centred (1) and right-aligned (2) text stays in place when
  // it had to shrink.
  double at = align == 1 ? x + (room - shown) / 2 : align == 2 ? x + room - shown : x;
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  double baseline = top + fe.ascent;
  cairo_save(cr);
  // The clip is slightly larger than the line, so that glyph edges which overhang their advance
  // are not shaved off. The restore at the end removes it together with the transform.
  if (room > 0) {
    cairo_rectangle(cr, x - 1, top - 2, room + 2, fe.height + 4);
    cairo_clip(cr);
  }
  // Moves the origin to the start of the baseline before scaling, so the squeeze works from the
  // text's left end and leaves its position alone.
  cairo_translate(cr, at, baseline);
  cairo_scale(cr, squeeze, 1);
  Color(cr, c);
  cairo_move_to(cr, 0, 0);
  cairo_show_text(cr, plain.c_str());
  if (!mnemonic.empty()) {
    // These widths are unsqueezed, which is right here: the underline is drawn under the same
    // horizontal scale as the glyphs and shrinks with them.
    double u0 = TextWidthPx(cr, before), u1 = TextWidthPx(cr, before + mnemonic);
    cairo_set_line_width(cr, kScale * 0.6);
    cairo_move_to(cr, u0, fe.descent * 0.5);
    cairo_line_to(cr, u1, fe.descent * 0.5);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// Words wrapped to a width in pixels.
std::vector<std::string> WrapPx(cairo_t *cr, const std::string &text, double width) {
  // Each candidate line is measured without its '&' marks, because they take no room when drawn.
  // The caller must have selected the font first.
  return bsdesk::WrapWords(text, [&](const std::string &line) { return TextWidthPx(cr, Plain(line)) <= width; });
}

// Draws the control's image from the top left of the given box and clips it there. With realSize
// each image pixel becomes kScale pixels; otherwise the image is fitted to the box. A control
// without a readable image leaves its place as it was.
void Picture(cairo_t *cr, HWND control, double x, double y, double w, double h, bool realSize) {
  DeskImage img;
  if (!ReadDeskImage(control, img) || img.width <= 0) return;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return;
  // Cairo requires a flush before the pixels are written directly and a mark_dirty afterwards;
  // without them it may go on using stale contents.
  cairo_surface_flush(s);
  unsigned char *data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int row = 0; row < img.height; ++row) {
    // Rows are found by the stride, which cairo may make longer than four bytes times the width,
    // while the source rows are packed without gaps.
    uint32_t *out = reinterpret_cast<uint32_t *>(data + static_cast<size_t>(row) * static_cast<size_t>(stride));
    for (int col = 0; col < img.width; ++col) {
      uint32_t p = img.argb[static_cast<size_t>(row) * static_cast<size_t>(img.width) + static_cast<size_t>(col)];
      uint32_t a = p >> 24;
      // The source has straight alpha. A red of 200 at alpha 128 becomes 200 * 128 / 255 = 100;
      // colour values larger than the alpha would be invalid in this format.
      uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
      out[col] = (a << 24) | (r << 16) | (g << 8) | b;  // premultiplied, as cairo keeps it
    }
  }
  cairo_surface_mark_dirty(s);
  cairo_save(cr);
  double sx = realSize ? kScale : w / img.width, sy = realSize ? kScale : h / img.height;
  // The smaller ratio is used both ways to keep the proportions: a 32 x 32 image in a box of 96 x
  // 64 pixels has ratios 3 and 2 and is drawn at 2, which leaves the right part of the box free.
  if (!realSize) sx = sy = std::min(sx, sy);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, s, 0, 0);
  // Nearest-pixel sampling keeps small icons crisp when enlarged, where cairo's default filter
  // would blur them.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

void CheckMark(cairo_t *cr, double x, double y, double size) {
  Color(cr, kBlack);
  cairo_set_line_width(cr, size * 0.16);
  cairo_move_to(cr, x + size * 0.22, y + size * 0.50);
  cairo_line_to(cr, x + size * 0.42, y + size * 0.72);
  cairo_line_to(cr, x + size * 0.80, y + size * 0.28);
  cairo_stroke(cr);
}

void FocusRect(cairo_t *cr, double x, double y, double w, double h) {
  double dash[] = {kScale, kScale};
  Color(cr, kBlack);
  cairo_set_line_width(cr, kScale * 0.5);
  cairo_set_dash(cr, dash, 2, 0);
  cairo_rectangle(cr, x, y, w, h);
  cairo_stroke(cr);
  // The dash pattern stays in the context, so it is switched off again; otherwise all later lines
  // and outlines would come out dashed.
  cairo_set_dash(cr, nullptr, 0, 0);
}

// Draws one control by its kind, at a place already turned into pixels. The font is selected anew
// each time, so it doesn't matter what was drawn before. The label comes after the background and
// edge, which would otherwise cover it.
void Control(cairo_t *cr, const DeskControl &d, double x, double y, double w, double h) {
  Rgb ink = d.enabled ? kBlack : kGrayText;
  cairo_font_extents_t fe;
  Font(cr, false);
  cairo_font_extents(cr, &fe);
  double lineTop = y + (h - fe.height) / 2;
  if (d.kind == "push button" || d.kind == "default push button") {
    Rect(cr, x, y, w, h, kFace3d);
    // The default button has a black ring outside its raised edge. The edge moves in by kScale on
    // each side for it, so the button keeps its outer size.
    if (d.kind == "default push button") {
      Color(cr, kBlack);
      cairo_set_line_width(cr, kScale);
      cairo_rectangle(cr, x + kScale / 2, y + kScale / 2, w - kScale, h - kScale);
      cairo_stroke(cr);
      Edge(cr, x + kScale, y + kScale, w - 2 * kScale, h - 2 * kScale, true);
    } else {
      Edge(cr, x, y, w, h, true);
    }
    Text(cr, d.text, x + 3 * kScale, lineTop, w - 6 * kScale, ink, 1);
    if (d.focused) FocusRect(cr, x + 4 * kScale, y + 4 * kScale, w - 8 * kScale, h - 8 * kScale);
  } else if (d.kind == "check box" || d.kind == "radio button") {
    // The box keeps its size of 13 classic pixels whatever the control's height, and is centred so
    // that it lines up with the label at lineTop.
    double box = 13 * kScale;
    double by = y + (h - box) / 2;
    if (d.kind == "check box") {
      Rect(cr, x, by, box, box, d.enabled ? kWindow : kFace3d);
      Edge(cr, x, by, box, box, false);
      if (d.check == BST_CHECKED) CheckMark(cr, x, by, box);
      if (d.check == BST_INDETERMINATE) Rect(cr, x + box * 0.3, by + box * 0.3, box * 0.4, box * 0.4, kShadow);
    } else {
      double r = box / 2;
      Color(cr, d.enabled ? kWindow : kFace3d);
      cairo_arc(cr, x + r, by + r, r - kScale, 0, 2 * M_PI);
      cairo_fill(cr);
      Color(cr, kShadow);
      cairo_set_line_width(cr, kScale);
      // Cairo's angles run clockwise on the page, as y points down. From 0.75 pi to 1.75 pi the
      // arc passes the left and the top, so this half is the shadow and the other half the light:
      // the round form of a sunken edge.
      cairo_arc(cr, x + r, by + r, r - kScale / 2, M_PI * 0.75, M_PI * 1.75);
      cairo_stroke(cr);
      Color(cr, kLight);
      cairo_arc(cr, x + r, by + r, r - kScale / 2, M_PI * 1.75, M_PI * 2.75);
      cairo_stroke(cr);
      if (d.check == BST_CHECKED) {
        Color(cr, kBlack);
        cairo_arc(cr, x + r, by + r, r * 0.35, 0, 2 * M_PI);
        cairo_fill(cr);
      }
    }
    Text(cr, d.text, x + box + 4 * kScale, lineTop, w - box - 4 * kScale, ink);
    // The focus mark goes round the label and not the box. It is as wide as the text, but never
    // wider than what the control has left.
    if (d.focused) FocusRect(cr, x + box + 3 * kScale, lineTop - kScale, std::min(w - box - 3 * kScale, TextWidthPx(cr, Plain(d.text)) + 2 * kScale), fe.height + 2 * kScale);
  } else if (d.kind == "group box") {
    // The frame starts half a line down, so that its top edge runs through the middle of the
    // label.
    double top = y + fe.height / 2;
    Etched(cr, x, top, w, h - fe.height / 2);
    std::string label = Plain(d.text);
    if (!label.empty()) {
      double tw = std::min(TextWidthPx(cr, label), w - 12 * kScale);
      // Wipes out the piece of frame behind the label, so it has to come after the frame and
      // before the text.
      Rect(cr, x + 6 * kScale, y, tw + 4 * kScale, fe.height, kFace3d);
      Text(cr, d.text, x + 8 * kScale, y, tw, ink);
    }
  } else if (d.kind == "text") {
    DWORD align = d.style & SS_TYPEMASK;
    int a = align == SS_CENTER ? 1 : align == SS_RIGHT ? 2 : 0;
    bool prefix = !(d.style & SS_NOPREFIX);
    // Text is wrapped only if the control is at least two lines high. A lower one keeps a single
    // line, and Text squeezes that to fit.
    std::vector<std::string> lines = h >= 2 * fe.height ? WrapPx(cr, d.text, w) : std::vector<std::string>{d.text};
    for (size_t i = 0; i < lines.size(); ++i) Text(cr, lines[i], x, y + static_cast<double>(i) * fe.height, w, ink, a, prefix);
  } else if (d.kind == "edit") {
    Rect(cr, x, y, w, h, d.enabled && !(d.style & ES_READONLY) ? kWindow : kFace3d);
    Edge(cr, x, y, w, h, false);
    std::string text = d.text;
    // For a masked field the text is replaced by one circle per character. Only the length is
    // asked of the control, so the picture shows how long the entry is but not what it says.
    if (d.masked) {
      LRESULT n = SendMessageA(d.hwnd, WM_GETTEXTLENGTH, 0, 0);
      text.clear();
      for (LRESULT i = 0; i < n; ++i) text += "\xE2\x97\x8F";  // a black circle per character
    }
    Text(cr, text, x + 4 * kScale, lineTop, w - 8 * kScale, ink, 0, false);
    // The caret stands after the last character, or at the inner right end if the text is wider
    // than the field.
    if (d.focused) Line(cr, x + 4 * kScale + std::min(w - 8 * kScale, TextWidthPx(cr, text)), y + 3 * kScale,
                        x + 4 * kScale + std::min(w - 8 * kScale, TextWidthPx(cr, text)), y + h - 3 * kScale, kBlack);
  } else if (d.kind == "progress bar") {
    Rect(cr, x, y, w, h, kFace3d);
    Edge(cr, x, y, w, h, false);
    int span = d.high - d.low;
    // An empty or reversed range counts as no progress, which also avoids a division by zero.
    // Positions outside the range are clamped to its ends.
    double fill = span > 0 ? std::clamp(static_cast<double>(d.pos - d.low) / span, 0.0, 1.0) : 0;
    double inner = w - 4 * kScale, block = std::max(4.0, (h - 4 * kScale) * 0.66);
    // Only whole blocks are drawn. At half way in a bar of 200 x 30 pixels, inner is 192 and a
    // block 14.52, so with gaps of 2 five blocks fit into the 96 pixels. The 0.5 keeps rounding
    // from losing the last block of a full bar.
    for (double bx = 0; bx + block <= inner * fill + 0.5; bx += block + kScale)
      Rect(cr, x + 2 * kScale + bx, y + 2 * kScale, block, h - 4 * kScale, kHighlight);
  } else if (d.kind == "track bar") {
    double cy = y + h * 0.35;
    Rect(cr, x + 6 * kScale, cy - 2 * kScale, w - 12 * kScale, 4 * kScale, kWindow);
    Edge(cr, x + 6 * kScale, cy - 2 * kScale, w - 12 * kScale, 4 * kScale, false);
    int span = d.high - d.low;
    // One tick per position, both ends included. An empty range draws none, since the placing
    // divides by span.
    for (int t = d.low; span > 0 && t <= d.high; ++t) {
      double tx = x + 8 * kScale + (w - 16 * kScale) * (t - d.low) / span;
      Line(cr, tx, y + h * 0.70, tx, y + h * 0.85, kBlack, kScale * 0.6);
    }
    // Same formula as for the ticks, so the thumb stands exactly over its own: for a range of 0 to
    // 4 and a width of 132, position 1 is at x + 16 + 100 * 1 / 4 = x + 41.
    double tx = x + 8 * kScale + (span > 0 ? (w - 16 * kScale) * (d.pos - d.low) / span : 0);
    Rect(cr, tx - 5 * kScale, y + 1 * kScale, 10 * kScale, h * 0.62, kFace3d);
    Edge(cr, tx - 5 * kScale, y + 1 * kScale, 10 * kScale, h * 0.62, true);
    if (d.focused) FocusRect(cr, x + kScale, y + kScale, w - 2 * kScale, h - 2 * kScale);
  } else if (d.kind == "icon" || d.kind == "bitmap") {
    if (d.style & SS_SUNKEN) Edge(cr, x, y, w, h, false);
    // A sunken edge is two rings of kScale, so the image moves in by that much and doesn't paint
    // over it.
    double inset = (d.style & SS_SUNKEN) ? 2 * kScale : 0;
    Picture(cr, d.hwnd, x + inset, y + inset, w - 2 * inset, h - 2 * inset,
            d.kind == "icon" || (d.style & SS_REALSIZEIMAGE));
  } else if (d.kind == "frame") {
    // The static type is a number in the low bits and not a set of flags, so it is masked out and
    // compared whole.
    DWORD t = d.style & SS_TYPEMASK;
    if (t == SS_ETCHEDHORZ) {
      Line(cr, x, y, x + w, y, kShadow);
      Line(cr, x, y + kScale, x + w, y + kScale, kLight);
    } else if (t == SS_BLACKRECT) {
      Rect(cr, x, y, w, h, kBlack);
    } else if (t == SS_GRAYRECT) {
      Rect(cr, x, y, w, h, kShadow);
    } else if (t == SS_WHITERECT) {
      Rect(cr, x, y, w, h, kWindow);
    } else {
      Etched(cr, x, y, w, h);
    }
  } else {
    // Any other kind is shown as a sunken white field with its text in the first line, so that it
    // still appears in the picture.
    Rect(cr, x, y, w, h, kWindow);
    Edge(cr, x, y, w, h, false);
    Text(cr, d.text, x + 4 * kScale, y + 2 * kScale, w - 8 * kScale, ink);
  }
}

// A window's frame and caption; returns the client area's origin.
void FrameAndTitle(cairo_t *cr, double width, double height, const std::string &title, bool caption) {
  Rect(cr, 0, 0, width, height, kFace3d);
  Edge(cr, 0, 0, width, height, true);
  if (!caption) return;
  cairo_pattern_t *g = cairo_pattern_create_linear(kBorder, 0, width - kBorder, 0);
  cairo_pattern_add_color_stop_rgb(g, 0, kTitle1.r, kTitle1.g, kTitle1.b);
  cairo_pattern_add_color_stop_rgb(g, 1, kTitle2.r, kTitle2.g, kTitle2.b);
  cairo_set_source(cr, g);
  cairo_rectangle(cr, kBorder, kBorder, width - 2 * kBorder, kTitleHeight);
  cairo_fill(cr);
  // The context holds its own reference to the gradient, so the pattern can be released here
  // without harm to the source.
  cairo_pattern_destroy(g);
  Font(cr, true);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // Titles are drawn with prefix off, since an '&' in a caption is an ordinary character.
  Text(cr, title, kBorder + 4 * kScale, kBorder + (kTitleHeight - fe.height) / 2, width - 40 * kScale, kLight, 0, false);
  // The close box.
  double bs = kTitleHeight - 4 * kScale, bx = width - kBorder - bs - 2 * kScale, by = kBorder + 2 * kScale;
  Rect(cr, bx, by, bs, bs, kFace3d);
  Edge(cr, bx, by, bs, bs, true);
  Line(cr, bx + bs * 0.3, by + bs * 0.3, bx + bs * 0.7, by + bs * 0.7, kBlack, kScale * 1.2);
  Line(cr, bx + bs * 0.7, by + bs * 0.3, bx + bs * 0.3, by + bs * 0.7, kBlack, kScale * 1.2);
  // Leaves the regular font selected. DrawWindow measures its tab labels right after this call and
  // would get bold widths otherwise.
  Font(cr, false);
}

// The one place where drawing trouble is reported. A surface that could not be created carries its
// error status along, and writing it fails here with that status.
bool Save(cairo_surface_t *s, const std::string &path, std::vector<std::string> &errors) {
  cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) {
    errors.push_back(path + ": " + cairo_status_to_string(st));
    return false;
  }
  return true;
}

// Makes a title fit for a file name: each run of other characters becomes one '_', with none at
// the start or the end, and the length stops at 40. "Save As... (2)" gives "Save_As_2"; a title
// with nothing usable gives "window".
std::string Sanitize(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (isalnum(static_cast<unsigned char>(c)) || c == '-')
      out += c;
    else if (!out.empty() && out.back() != '_')
      out += '_';
    if (out.size() >= 40) break;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "window" : out;
}

}  // namespace

namespace {
// Counts the living picture desks of the whole process, because the font caches released by the
// last one are shared by all of them.
std::atomic<int> g_pictureDesks{0};
}  // namespace

PictureDesk::PictureDesk(std::string folder, Desk &answers) : folder_(std::move(folder)), answers_(answers) {
  ++g_pictureDesks;
}

PictureDesk::~PictureDesk() {
  // The last picture desk gives back what cairo and fontconfig keep for fonts, so that the
  // process ends with nothing of theirs held (they load it again when drawing resumes).
  if (--g_pictureDesks == 0) {
    // Cairo goes first because its cached fonts hold fontconfig objects. It may only be reset
    // while no cairo object is in use; DrawWindow and DrawMessageBox destroy their surfaces and
    // contexts before they return.
    cairo_debug_reset_static_data();
    FcFini();
  }
}

std::string PictureDesk::NextName(const std::string &what) {
  // Numbered in the order shown, after the pictures already in the folder, so that a second
  // run adds to the folder instead of writing over the first.
  for (;;) {
    char n[16];
    // The number moves on with every try, so a name handed out is not offered again by this desk
    // even if its picture could not be saved.
    snprintf(n, sizeof n, "%03u-", ++number_);
    std::string path = folder_ + "/" + n + what + ".png";
    bool taken = false;
    // The hyphen is part of the comparison, so "100-" doesn't match a file that begins with
    // "1000-". Whatever follows the number is ignored: a number counts as taken whichever window
    // used it. A folder that can't be opened counts as having no pictures, and saving then reports
    // the error.
    std::string prefix = std::string(n);
    if (DIR *d = opendir(folder_.c_str())) {
      while (dirent *e = readdir(d))
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) taken = true;
      closedir(d);
    }
    if (!taken) return path;
  }
}

bool PictureDesk::DrawWindow(DeskWindow &w, const std::string &path) {
  RECT r = w.Rect();
  // WS_CAPTION is made of two bits, one of them WS_BORDER, so both must be set; a plain border is
  // no caption. A property sheet always gets one, which also makes FrameAndTitle select the font
  // that the tabs need.
  bool caption = (w.Style() & WS_CAPTION) == WS_CAPTION || w.IsPropertySheet();
  double cw = (r.right - r.left) * kUnitX, ch = (r.bottom - r.top) * kUnitY;
  double top = kBorder + (caption ? kTitleHeight + kScale : 0), left = kBorder;
  // Rounded up so that no fraction of a pixel is cut off. A captioned window of 200 x 100 units
  // has cw 600, ch 325 and top 44, which makes a picture of 612 x 375 pixels.
  int width = static_cast<int>(std::ceil(cw + 2 * kBorder)), height = static_cast<int>(std::ceil(ch + top + kBorder));
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *cr = cairo_create(s);
  FrameAndTitle(cr, width, height, w.Title(), caption);
  POINT origin = w.IsPropertySheet() ? w.PageOrigin() : POINT{0, 0};
  if (w.IsPropertySheet()) {
    // The tab strip above the page, the active tab raised into the page's frame.
    std::vector<std::string> pages = w.Pages();
    // The tab strip is 13 units high and ends where the page begins. The page's frame starts one
    // unit above that, so the tabs reach into its top edge.
    double tx = left + origin.x * kUnitX, ty = top + (origin.y - 13) * kUnitY, th = 13 * kUnitY;
    double pageTop = top + (origin.y - 1) * kUnitY;
    RECT wr = w.Rect();
    // The page has the same margin left and right, and its frame ends 25 units above the bottom of
    // the sheet.
    double pw = (wr.right - wr.left - 2 * origin.x) * kUnitX, ph = (wr.bottom - wr.top - origin.y - 24) * kUnitY;
    Edge(cr, tx, pageTop, pw, ph, true);
    Rect(cr, tx + kScale * 2, pageTop + kScale * 2, pw - kScale * 4, ph - kScale * 4, kFace3d);
    // Tabs come after the frame because the active one has to cover its top edge. That edge lies
    // 39 to 43 pixels below ty, and the active tab reaches down to 44.25, so tab and page look
    // like one surface.
    for (size_t i = 0; i < pages.size(); ++i) {
      bool on = static_cast<int>(i) == w.ActivePage();
      double tw = TextWidthPx(cr, pages[i]) + 12 * kScale;
      double y0 = on ? ty - 2 * kScale : ty;
      Rect(cr, tx, y0, tw, th + (on ? 3 * kScale : 0), kFace3d);
      Line(cr, tx, y0 + th + 2 * kScale, tx, y0, kLight);
      Line(cr, tx, y0, tx + tw, y0, kLight);
      Line(cr, tx + tw, y0, tx + tw, y0 + th + (on ? 2 * kScale : 0), kDark);
      Text(cr, pages[i], tx + 6 * kScale, y0 + 2 * kScale, tw - 12 * kScale, kBlack);
      tx += tw;
    }
  }
  for (const DeskControl &d : w.Controls()) {
    if (!d.visible) continue;
    // Controls on a page are placed relative to the page and are shifted by its origin. Those with
    // a negative page number belong to the window itself and are not.
    POINT o = d.page >= 0 ? origin : POINT{0, 0};
    double x = left + (d.rect.left + o.x) * kUnitX, y = top + (d.rect.top + o.y) * kUnitY;
    double cwd = (d.rect.right - d.rect.left) * kUnitX, chd = (d.rect.bottom - d.rect.top) * kUnitY;
    Control(cr, d, x, y, cwd, chd);
  }
  cairo_destroy(cr);
  bool ok = Save(s, path, errors_);
  cairo_surface_destroy(s);
  return ok;
}

bool PictureDesk::DrawMessageBox(const DeskMessageBox &box, const std::string &path) {
  // Laid out as the system lays a message box out: the icon at the top left, the text
  // beside it, the buttons centred below, each 50 x 14 dialog units.
  cairo_surface_t *probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  // The size of the picture depends on the wrapped text, and measuring needs a context, so a
  // surface of one pixel serves for that alone.
  cairo_t *pc = cairo_create(probe);
  Font(pc, false);
  cairo_font_extents_t fe;
  cairo_font_extents(pc, &fe);
  double maxText = 420 * kScale;
  std::vector<std::string> lines = WrapPx(pc, box.text, maxText);
  double textW = 0;
  // Measured with prefix off, just as the lines are drawn below, so that an '&' in the message
  // counts towards the width.
  for (const std::string &l : lines) textW = std::max(textW, TextWidthPx(pc, Plain(l, nullptr, nullptr, false)));
  cairo_destroy(pc);
  cairo_surface_destroy(probe);
  double icon = box.icon.empty() ? 0 : 32 * kScale, margin = 11 * kScale;
  double bw = 50 * kUnitX, bh = 14 * kUnitY, gap = 6 * kScale;
  // The size is unsigned, so without the check for no buttons, size() - 1 would wrap round to a
  // huge number of gaps.
  double buttonsW = box.buttons.size() * bw + (box.buttons.empty() ? 0 : (box.buttons.size() - 1) * gap);
  double textH = lines.size() * fe.height;
  // The widest of three: icon with text, the row of buttons, and a minimum of 280 pixels. With an
  // icon and 300 pixels of text the first is 44 + 64 + 22 + 300 = 430; two buttons need only 312 +
  // 44 = 356, so the client area is 430 wide.
  double clientW = std::max({margin * 2 + icon + (icon ? margin : 0) + textW, buttonsW + 2 * margin, 140 * kScale});
  double clientH = margin + std::max(icon, textH) + margin + bh + margin;
  double top = kBorder + kTitleHeight + kScale;
  int width = static_cast<int>(std::ceil(clientW + 2 * kBorder)), height = static_cast<int>(std::ceil(clientH + top + kBorder));
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *cr = cairo_create(s);
  FrameAndTitle(cr, width, height, box.title, true);
  double x = kBorder + margin, y = top + margin;
  if (icon) {
    double cx = x + icon / 2, cy = y + icon / 2, r = icon / 2 - kScale;
    // The blue "i" is the default for any icon that is not one of the three named below.
    const char *glyph = "i";
    Rgb fill{0.10, 0.30, 0.85};
    if (box.icon == "question") glyph = "?";
    if (box.icon == "stop") glyph = "X", fill = Rgb{0.85, 0.10, 0.10};
    if (box.icon == "exclamation") {
      glyph = "!";
      fill = Rgb{0.95, 0.80, 0.10};
      cairo_move_to(cr, cx, y + kScale);
      cairo_line_to(cr, x + icon - kScale, y + icon - kScale);
      cairo_line_to(cr, x + kScale, y + icon - kScale);
      cairo_close_path(cr);
    } else {
      cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    }
    Color(cr, fill);
    // Keeps the path, circle or triangle, so that the stroke below can outline the same shape.
    cairo_fill_preserve(cr);
    Color(cr, kBlack);
    cairo_set_line_width(cr, kScale);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, icon * 0.6);
    cairo_text_extents_t te;
    cairo_text_extents(cr, glyph, &te);
    Color(cr, box.icon == "exclamation" ? kBlack : kLight);
    // The glyph stands on the baseline, so half its height below the centre puts it in the middle.
    // In the triangle it goes 6 pixels lower, where there is more width.
    cairo_move_to(cr, cx - te.x_advance / 2, cy + te.height / 2 + (box.icon == "exclamation" ? 3 * kScale : 0));
    cairo_show_text(cr, glyph);
    // Back to the dialog font, in which the lines were measured.
    Font(cr, false);
    x += icon + margin;
  }
  // Text lower than the icon is centred beside it; taller text starts level with the icon's top.
  double ty = y + (icon > textH ? (icon - textH) / 2 : 0);
  // Room 0 turns squeezing and clipping off: the box was made wide enough for the longest line.
  for (size_t i = 0; i < lines.size(); ++i) Text(cr, lines[i], x, ty + i * fe.height, 0, kBlack, 0, false);
  double bx = kBorder + (clientW - buttonsW) / 2, by = top + clientH - margin - bh;
  for (const DeskButton &b : box.buttons) {
    // A stand-alone control with only the fields that the button branch of Control needs; no real
    // window is behind it.
    DeskControl d;
    d.kind = b.id == box.defaultButton ? "default push button" : "push button";
    d.text = b.label;
    d.focused = b.id == box.defaultButton;
    Control(cr, d, bx, by, bw, bh);
    bx += bw + gap;
  }
  cairo_destroy(cr);
  bool ok = Save(s, path, errors_);
  cairo_surface_destroy(s);
  return ok;
}

// Each message box gets its own picture, even if the same one was shown before. A failed picture
// is recorded in errors_ and doesn't keep the box from being answered.
int PictureDesk::AnswerMessageBox(const DeskMessageBox &box) {
  std::string path = NextName("box-" + Sanitize(box.title));
  if (DrawMessageBox(box, path)) pictures_.push_back(path);
  return answers_.AnswerMessageBox(box);
}

bool PictureDesk::RunDialog(DeskWindow &w) {
  // A window is drawn the first time its handle is seen. The handle is noted before the drawing,
  // so a picture that fails is not tried again.
  if (std::find(drawn_.begin(), drawn_.end(), w.hwnd()) == drawn_.end()) {
    drawn_.push_back(w.hwnd());
    std::string what = w.IsPropertySheet() ? "sheet-" + Sanitize(w.Title())
                       : w.DialogId()      ? "dialog-" + std::to_string(w.DialogId())
                                           : "dialog-" + Sanitize(w.Title());
    std::string path = NextName(what);
    if (DrawWindow(w, path)) pictures_.push_back(path);
  }
  return answers_.RunDialog(w);
}

// Menus go straight to the wrapped desk and leave no picture.
UINT PictureDesk::TrackMenu(const DeskMenu &menu) { return answers_.TrackMenu(menu); }

// A modeless window can have many turns but is drawn only on its first, so the picture shows it as
// it was before the wrapped desk acted on it.
void PictureDesk::ModelessTurn(DeskWindow &w) {
  if (std::find(drawn_.begin(), drawn_.end(), w.hwnd()) == drawn_.end()) {
    drawn_.push_back(w.hwnd());
    std::string path = NextName(w.DialogId() ? "window-" + std::to_string(w.DialogId()) : "window-" + Sanitize(w.Title()));
    if (DrawWindow(w, path)) pictures_.push_back(path);
  }
  answers_.ModelessTurn(w);
}

void PictureDesk::ModelessClosed(HWND hwnd) {
  // Window handles can be used again once a window is gone. Forgetting this one lets a later
  // window with the same handle get its own picture.
  drawn_.erase(std::remove(drawn_.begin(), drawn_.end(), hwnd), drawn_.end());
  answers_.ModelessClosed(hwnd);
}

}  // namespace bsplatform
