// The display backend's parts: a scene (what one top-level window shows, as a
// list of drawing operations built from the desktop's state without sending
// any message), its painting with cairo, and the view state the backend keeps
// itself (grid scroll positions).
#pragma once

#include <cairo.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace ui::display {

struct Font {
  std::string family = "DejaVu Sans";
  double px = 11;
  bool bold = false;
  friend bool operator==(const Font&, const Font&) = default;
};

// The dialog font ("MS Sans Serif" 8): sized so its average character keeps
// the dialog base units of 6 x 13 pixels.
Font DialogFont();
// A GDI font description ("Face,height,weight", "" for the system font).
Font FontOfDescription(const std::string& description);
// A font of `charHeight` pixels whose average character is `avgWidth` wide.
Font FittedFont(const std::string& face, int charHeight, int avgWidth, bool bold);

struct DrawOp {
  enum class Kind { Fill, Frame, Line, Dotted, Text, Ellipse, Disc, Triangle, PushClip, PopClip };
  Kind kind = Kind::Fill;
  int x = 0, y = 0, w = 0, h = 0;  // Line: from (x, y) to (x + w, y + h); Triangle: its box
  COLORREF color = 0;
  std::string text;
  Font font;
  int align = 0;   // text: 0 left, 1 centre, 2 right; Triangle: 0 down, 1 up, 2 left, 3 right
  int valign = 1;  // text: 0 top, 1 centre, 2 bottom
  friend bool operator==(const DrawOp&, const DrawOp&) = default;
};
using Scene = std::vector<DrawOp>;

// Where a person's scrolling left each grid (by window handle).
struct GridView {
  int topRow = 1;
  int leftColumn = 1;
};
using GridViews = std::map<WORD, GridView>;

// `dialogColour`: what the window's owner answered WM_CTLCOLOR with for its
// dialog background, when it was asked (nullopt: not yet, or no answer).
Scene BuildScene(HWND top, const GridViews& grids, std::optional<COLORREF> dialogColour);
void PaintScene(cairo_t* cr, const Scene& scene);
int TextWidth(const Font& font, const std::string& text);

// The standard controls' sizes the input side needs too.
inline constexpr int kScrollBar = 17;
int ListItemHeight();
int ComboFaceHeight();

// A grid's layout for drawing and hit testing, in the grid window's client
// coordinates, with the view clamped to the sheet.
struct GridLayout {
  int width = 0, height = 0;
  std::vector<int> columnX;  // left edge of each visible column from leftColumn, with the end edge last
  std::vector<long> columns; // their column numbers
  std::vector<int> rowY;     // top of the title row, then each shown data row, with the end edge last
  std::vector<long> rows;    // 0, then the data rows shown
  bool vscroll = false, hscroll = false;
  GridView view;
  long rowCount = 0, columnCount = 0;
};
GridLayout LayoutGrid(HWND grid, const GridView& view);

// Pixel origin of a window within its top-level window.
POINT OffsetInTop(HWND hwnd, HWND top);

}  // namespace ui::display
