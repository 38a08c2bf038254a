// Scenes painted with cairo, and the fonts: DejaVu Sans stands in for the
// Windows sans faces, DejaVu Sans Mono for the fixed ones, each sized so its
// average character is as wide as the font's metric says, so layouts made in
// dialog units and grid columns made in characters hold their text.
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>

#include "display_internal.h"
#include "win/gdi.h"

namespace ui::display {
namespace {

// Characters of ordinary text, for the average width.
constexpr const char* kSample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Text is measured on a one-pixel picture, since cairo's extents need a context but no room to
// draw. The static keeps the context until the program ends; callers borrow it and must not
// destroy it. Its font is whatever the last Select() left, so each user selects its own first.
cairo_t* Measurer() {
  struct Owned {
    // Declared before cr, because members are built in this order and cr is made from surface.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Owned() {
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  };
  static Owned owned;
  return owned.cr;
}

void Select(cairo_t* cr, const Font& font) {
  cairo_select_font_face(cr, font.family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                         font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, font.px);
}

// Measures the sample once at 100 px for each family and weight and keeps the advance per pixel of
// size per character. FittedFont() divides a wanted width by it, which takes width to grow in step
// with size.
double AverageWidthPerPixel(const std::string& family, bool bold) {
  static std::map<std::pair<std::string, bool>, double> cache;
  auto key = std::make_pair(family, bold);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  cairo_t* cr = Measurer();
  Select(cr, Font{family, 100, bold});
  cairo_text_extents_t e;
  cairo_text_extents(cr, kSample, &e);
  const double perPixel = e.x_advance / 100.0 / double(std::char_traits<char>::length(kSample));
  cache[key] = perPixel;
  return perPixel;
}

// Matches parts of the lower-cased name, so "Courier New" gives the mono face; "terminal" has to
// be the whole name. Any other name, an empty one included, gives the sans face.
std::string Family(const std::string& face) {
  std::string f;
  for (char c : face) f += char(std::tolower(static_cast<unsigned char>(c)));
  if (f.find("courier") != std::string::npos || f.find("fixed") != std::string::npos ||
      f.find("mono") != std::string::npos || f == "terminal") {
    return "DejaVu Sans Mono";
  }
  return "DejaVu Sans";
}

// Window texts are ANSI (Latin-1) bytes; cairo takes UTF-8 and stops drawing
// at the first invalid sequence.
std::string Utf8(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      // Control characters such as tabs and line ends become spaces. A zero byte is kept, and
      // since callers pass c_str(), the text ends there.
      out += c >= 0x20 || c == 0 ? ch : ' ';
    } else {
      // Latin-1 codes equal the Unicode ones, so two bytes do: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80
      // | 0x29 = 0xA9.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void Colour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

}  // namespace

Font FittedFont(const std::string& face, int charHeight, int avgWidth, bool bold) {
  Font font;
  font.family = Family(face);
  font.bold = bold;
  // The size at which an average character is avgWidth wide. If a character takes 0.5 of the size,
  // width 6 asks for 12 px. Width 7 asks for 14, which a cell 13 high limits to 12.35, rounded to
  // the nearest quarter: 12.25.
  const double px = avgWidth / AverageWidthPerPixel(font.family, bold);
  // Never taller than the cell the metric gives the text.
  font.px = std::round(std::min(px, charHeight * 0.95) * 4) / 4;
  return font;
}

Font DialogFont() {
  static const Font font = FittedFont("MS Sans Serif", 13, 6, false);
  return font;
}

// Reads "face,height,weight". Missing parts stay empty and count as 0: no height gives the dialog
// font, no weight a plain one. The height's sign is dropped.
Font FontOfDescription(const std::string& description) {
  std::istringstream in(description);
  std::string face, height, weight;
  std::getline(in, face, ',');
  std::getline(in, height, ',');
  std::getline(in, weight, ',');
  int h = std::abs(std::atoi(height.c_str()));
  if (h == 0) return DialogFont();
  const int w = std::atoi(weight.c_str());
  // Keeps the dialog font's proportion of 6 wide to 13 high, rounded to nearest: height 16 gives
  // 102 / 13 = 7, height 13 gives 6. Height 1 would give 0, hence the floor of 1.
  return FittedFont(face, h, std::max(1, (h * 6 + 6) / 13), w >= 600);
}

int TextWidth(const Font& font, const std::string& text) {
  if (text.empty()) return 0;
  cairo_t* cr = Measurer();
  Select(cr, font);
  cairo_text_extents_t e;
  cairo_text_extents(cr, Utf8(text).c_str(), &e);
  // Rounded up, so a box made this wide does not cut the last fraction of a pixel: 40.2 becomes
  // 41.
  return int(std::ceil(e.x_advance));
}

// Draws the operations in order, later ones over earlier ones. The outer save and restore hand the
// context back with its colour, clip and line settings as they were.
void PaintScene(cairo_t* cr, const Scene& scene) {
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  // Counts the clips open now. It stops a stray PopClip from undoing the outer save, and lets the
  // loop at the end close the clips a scene left open.
  int depth = 0;
  for (const DrawOp& op : scene) {
    switch (op.kind) {
      case DrawOp::Kind::PushClip:
        cairo_save(cr);
        ++depth;
        // A negative size would make cairo clip to a mirrored rectangle; clamped to 0 the clip is
        // empty and hides what follows. Nested clips intersect.
        cairo_rectangle(cr, op.x, op.y, std::max(op.w, 0), std::max(op.h, 0));
        cairo_clip(cr);
        break;
      case DrawOp::Kind::PopClip:
        if (depth > 0) {
          cairo_restore(cr);
          --depth;
        }
        break;
      case DrawOp::Kind::Fill:
        Colour(cr, op.color);
        cairo_rectangle(cr, op.x, op.y, op.w, op.h);
        cairo_fill(cr);
        break;
      case DrawOp::Kind::Frame:
        Colour(cr, op.color);
        // A one-pixel line is centred on its path, so the path runs through pixel centres. With x
        // = 0 and w = 10 it goes from 0.5 to 9.5 and fills columns 0 to 9, inside the rectangle.
        cairo_rectangle(cr, op.x + 0.5, op.y + 0.5, op.w - 1, op.h - 1);
        cairo_stroke(cr);
        break;
      case DrawOp::Kind::Line:
        Colour(cr, op.color);
        cairo_move_to(cr, op.x + 0.5, op.y + 0.5);
        cairo_line_to(cr, op.x + op.w + 0.5, op.y + op.h + 0.5);
        cairo_stroke(cr);
        break;
      case DrawOp::Kind::Dotted: {
        Colour(cr, op.color);
        const double dash = 1;
        cairo_set_dash(cr, &dash, 1, 0);
        cairo_rectangle(cr, op.x + 0.5, op.y + 0.5, op.w - 1, op.h - 1);
        cairo_stroke(cr);
        // The dash belongs to the context's state, so without this later frames and lines would be
        // dotted too.
        cairo_set_dash(cr, nullptr, 0, 0);
        break;
      }
      case DrawOp::Kind::Ellipse:
      case DrawOp::Kind::Disc:
        cairo_save(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        Colour(cr, op.kind == DrawOp::Kind::Ellipse ? RGB(255, 255, 255) : op.color);
        // A circle whose radius comes from the width alone; the height just places its centre.
        cairo_arc(cr, op.x + op.w / 2.0 + 0.5, op.y + op.h / 2.0 + 0.5, op.w / 2.0, 0, 2 * M_PI);
        // Keeps the path, which the stroke below outlines. The two kinds differ in the fill: white
        // for Ellipse, the outline's colour for Disc.
        cairo_fill_preserve(cr);
        Colour(cr, op.color);
        cairo_stroke(cr);
        cairo_restore(cr);
        break;
      case DrawOp::Kind::Triangle: {
        Colour(cr, op.color);
        const double x = op.x, y = op.y, w = op.w, h = op.h;
        // The align field gives the direction of the point: 0 down, 1 up, 2 left, anything else
        // right.
        switch (op.align) {
          case 0: cairo_move_to(cr, x, y); cairo_line_to(cr, x + w, y); cairo_line_to(cr, x + w / 2, y + h); break;
          case 1: cairo_move_to(cr, x, y + h); cairo_line_to(cr, x + w, y + h); cairo_line_to(cr, x + w / 2, y); break;
          case 2: cairo_move_to(cr, x + w, y); cairo_line_to(cr, x + w, y + h); cairo_line_to(cr, x, y + h / 2); break;
          default: cairo_move_to(cr, x, y); cairo_line_to(cr, x, y + h); cairo_line_to(cr, x + w, y + h / 2); break;
        }
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
      }
      case DrawOp::Kind::Text: {
        cairo_save(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        Select(cr, op.font);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        const std::string text = Utf8(op.text);
        cairo_text_extents_t te;
        cairo_text_extents(cr, text.c_str(), &te);
        double x = op.x;
        // Text wider than its box gives a negative rest, so centred text sticks out equally on
        // both sides and right-aligned text on the left, unless a clip cuts it.
        if (op.align == 1) x = op.x + (op.w - te.x_advance) / 2;
        if (op.align == 2) x = op.x + op.w - te.x_advance;
        const double lineH = fe.ascent + fe.descent;
        double top = op.y;
        if (op.valign == 1) top = op.y + (op.h - lineH) / 2;
        if (op.valign == 2) top = op.y + op.h - lineH;
        Colour(cr, op.color);
        // cairo places text by its baseline, hence the ascent. With y = 0, h = 20, ascent 12 and
        // descent 3, centring gives top 2.5 and a baseline of 14.5, rounded to 15. Whole pixels
        // keep equal texts looking equal.
        cairo_move_to(cr, std::round(x), std::round(top + fe.ascent));
        cairo_show_text(cr, text.c_str());
        cairo_restore(cr);
        break;
      }
    }
  }
  while (depth-- > 0) cairo_restore(cr);
  cairo_restore(cr);
}

}  // namespace ui::display
