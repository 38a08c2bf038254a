/*
 * Converts sizes by arithmetic alone, without asking a display: a font's height gives an estimated
 * character size, which sets the default row height and scales column widths.
 */
#include "grid/metrics.h"

#include <cmath>
#include <cstdlib>

namespace grid::metrics {

FontMetric MeasureFont(const win::VbxFont& font) {
  long twips = std::labs(long(font.height));
  if (twips == 0) twips = 180;
  if (twips > 14400) twips = 14400;  // one inch-high letters at most
  FontMetric m;
  m.charHeightPx = int((twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
  if (m.charHeightPx < 1) m.charHeightPx = 1;
  m.avgCharWidthPx = (m.charHeightPx * 7 + 6) / 12;
  if (m.avgCharWidthPx < 1) m.avgCharWidthPx = 1;
  return m;
}

float DefaultRowHeight(const FontMetric& metric) { return float(metric.charHeightPx + 4) * 72.0f / float(kDpi); }

LONG ColumnWidthToTwips(float width, const FontMetric& metric) {
  if (!std::isfinite(width) || width <= 0.0f) return 0;
  if (width > 10000.0f) width = 10000.0f;
  // Rounds to whole pixels before scaling, so the result is a multiple of kTwipsPerPixel: 8.5
  // characters of 7 pixels are 59.5, rounded to 60.
  return LONG(std::lround(double(width) * metric.avgCharWidthPx)) * kTwipsPerPixel;
}

LONG RowHeightToTwips(float height) {
  if (!std::isfinite(height) || height <= 0.0f) return 0;
  if (height > 10000.0f) height = 10000.0f;
  return LONG(std::lround(double(height) * 20.0));
}

}  // namespace grid::metrics
