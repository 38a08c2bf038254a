// The sheet as a display draws it: cell looks and sizes in pixels.
#include <cmath>

#include "grid/spreadsheet.h"

namespace grid {

SpreadSheet::CellLook SpreadSheet::LookAt(LONG column, LONG row) const {
  CellLook look;
  // A cell that FindCell does not find keeps the defaults of CellLook.
  if (const Cell* cell = FindCell(column, row)) {
    look.text = cell->text;
    look.fill = cell->fill;
    look.textColor = cell->textColor;
    look.titleMark = cell->titleMark != 0;
  }
  return look;
}

int SpreadSheet::ColumnWidthPx(LONG column) const {
  // The range test must come before the index into columns_. Column 0, the row header, gets 0
  // here, like a hidden column.
  if (column < 1 || column > ColumnCount() || columns_[std::size_t(column)].hidden) return 0;
  return int(metrics::ColumnWidthToTwips(columns_[std::size_t(column)].width, FontMetric()) / metrics::kTwipsPerPixel);
}

int SpreadSheet::RowHeightPx(LONG row) const {
  // Row 0, the titles, has a height like the data rows. Without a height of its own a row follows
  // the font: 11.25 points are 225 twips, or 15 pixels.
  if (row < 0 || row > RowCount()) return 0;
  const std::optional<float>& height = rows_[std::size_t(row)].height;
  const float points = height ? *height : metrics::DefaultRowHeight(FontMetric());
  return int(metrics::RowHeightToTwips(points) / metrics::kTwipsPerPixel);
}

bool SpreadSheet::RowSelected(LONG row) const {
  return row >= 1 && row <= RowCount() && rows_[std::size_t(row)].selected;
}

}  // namespace grid
