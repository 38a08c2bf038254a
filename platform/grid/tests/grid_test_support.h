// Helpers shared by the grid's tests: a host that records events, and the
// property calls the dialogs make, replayed in their order.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "grid/events.h"
#include "grid/properties.h"
#include "grid/spreadsheet.h"
#include "win/vbx.h"

namespace grid_test {

struct RecordedEvent {
  WORD number = 0;
  std::vector<LONG> entries;  // every entry read as a LONG
  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside RecordedEvent for
// failed comparisons to print readable events.
inline void PrintTo(const RecordedEvent& e, std::ostream* os) {
  *os << "event " << e.number << " {";
  for (LONG v : e.entries) *os << " " << v;
  *os << " }";
}

class RecordingHost : public win::VbxHost {
 public:
  void FireEvent(win::VbxControl& control, WORD number, const win::VbxEventBlock& block) override {
    RecordedEvent e{number, {}};
    // Reads each entry as a LONG, so this host suits only events whose entries all point to LONGs.
    for (WORD i = 0; i < block.count; ++i) e.entries.push_back(*static_cast<LONG*>(block.entries[i]));
    events.push_back(e);
    // The handler runs last, after the event is stored: it may overwrite the block or destroy the
    // control without changing the record.
    if (onEvent) onEvent(control, number, block);
  }
  void InvalidateControl(win::VbxControl&) override { ++invalidations; }

  std::vector<RecordedEvent> events;
  int invalidations = 0;
  std::function<void(win::VbxControl&, WORD, const win::VbxEventBlock&)> onEvent;
};

// The grid gets a bare pointer to the host, so declare the host first to let it outlive the grid.
inline std::unique_ptr<grid::SpreadSheet> MakeGrid(LONG columns, LONG rows, win::VbxHost* host = nullptr) {
  win::VbxCreateInfo info;
  info.name = "Spread1";
  info.host = host;
  info.initialValues = {{grid::prop::kColumnCount, columns}, {grid::prop::kRowCount, rows}};
  return std::make_unique<grid::SpreadSheet>(info);
}

inline void Num(grid::SpreadSheet& g, WORD p, LONG v, short index = 0) { g.SetNumProperty(p, index, v); }
inline LONG Num(const grid::SpreadSheet& g, WORD p, short index = 0) { return g.GetNumProperty(p, index); }
inline void Text(grid::SpreadSheet& g, WORD p, const char* v, short index = 0) { g.SetStrProperty(p, index, v); }
inline std::string Text(const grid::SpreadSheet& g, WORD p, short index = 0) { return g.GetStrProperty(p, index); }

// Every row (titles first) as its cells joined by '|'.
inline std::vector<std::string> Rows(const grid::SpreadSheet& g) {
  std::vector<std::string> out;
  for (const auto& row : g.SheetTexts()) {
    std::string line;
    // The bar goes before every cell but the first, so a row of three empty cells reads as "||".
    for (std::size_t c = 0; c < row.size(); ++c) line += (c ? "|" : "") + row[c];
    out.push_back(line);
  }
  return out;
}

inline std::vector<LONG> SelectedRows(grid::SpreadSheet& g) {
  std::vector<LONG> out;
  // A row's selection is read through the active row, so the loop moves it and has to put it back
  // afterwards.
  LONG keep = Num(g, grid::prop::kActiveRow);
  for (LONG r = 1; r <= g.RowCount(); ++r) {
    Num(g, grid::prop::kActiveRow, r);
    if (Num(g, grid::prop::kRowIsSelected)) out.push_back(r);
  }
  Num(g, grid::prop::kActiveRow, keep);
  return out;
}

// The active cell serves as the block's first corner. A later change of the active cell therefore
// moves that corner too.
inline void SelectBlock(grid::SpreadSheet& g, LONG col, LONG row, LONG endCol, LONG endRow) {
  using namespace grid::prop;
  Num(g, kActiveColumn, col);
  Num(g, kActiveRow, row);
  Num(g, kBlockEndColumn, endCol);
  Num(g, kBlockEndRow, endRow);
}

// Leaves the active cell on the last title, in row 0. Set the active row again before writing to
// data cells through properties.
inline void SetTitles(grid::SpreadSheet& g, const std::vector<const char*>& titles) {
  using namespace grid::prop;
  Num(g, kActiveRow, 0);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    Num(g, kActiveColumn, LONG(i + 1));
    Text(g, kCellText, titles[i]);
  }
}

}  // namespace grid_test
