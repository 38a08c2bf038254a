// The grid's size units and the fixed font metric it uses when headless.
//
// A column width is counted in average characters of the grid's font, a row
// height in points. With no display, a font of height h twips (|h|; 0 means 180)
// has a character height of round(|h| / 15) pixels at 96 dpi and an average
// character width of (height * 7 + 6) / 12 pixels: Arial at -180 (9 pt) is
// 12 x 7 pixels, at -165 it is 11 x 6. A default row is the character height
// plus 4 pixels; a column's content width is its longest text in characters.
#pragma once

#include "win/types.h"
#include "win/vbx.h"

namespace grid::metrics {

constexpr int kDpi = 96;
constexpr int kTwipsPerPixel = 1440 / kDpi;  // 15
constexpr float kDefaultColumnWidth = 8.0f;  // characters

struct FontMetric {
  int charHeightPx = 0;
  int avgCharWidthPx = 0;
};

FontMetric MeasureFont(const win::VbxFont& font);
float DefaultRowHeight(const FontMetric& metric);  // points
LONG ColumnWidthToTwips(float width, const FontMetric& metric);
LONG RowHeightToTwips(float height);

}  // namespace grid::metrics
