/*
 * Holds the sheet and serves it through numbered properties, direct cell calls and clicks.
 * SetProperty and GetProperty send a number to the cells, to a field of the control or, if no case
 * handles it, to the plain_ table. Cell properties act on the active cell or, with applyToBlock_
 * set, on the block, so the position must be set before them. Row 0 is the title row, and rows_
 * and columns_ hold one entry more than their counts. Printing or firing an event may end the
 * control, so such code checks alive_ or touches no member afterwards.
 */
#include "grid/spreadsheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_map>

#include "grid/events.h"

namespace grid {
namespace {

// Desktop-wide, as the library's data was shared by every task using it.
std::unordered_map<WORD, SpreadSheet*>& WindowMap() {
  // The pointers are not owned: SetWindow enters a control, and the destructor takes it out before
  // it goes.
  static std::unordered_map<WORD, SpreadSheet*> map;
  return map;
}

std::string Cut(std::string text, std::size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

std::string FromCaller(const char* text) {
  if (!text) return {};
  return std::string(text, strnlen(text, limits::kMaxTextIn));
}

// Floats round to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
// NaN and infinity give 0, and the clamp comes before the cast because converting an out-of-range
// double is undefined. A text that doesn't start with a number gives 0.
LONG ToLong(const SpreadSheet::Value& value) {
  if (auto* n = std::get_if<LONG>(&value)) return *n;
  if (auto* f = std::get_if<float>(&value)) {
    if (!std::isfinite(*f)) return 0;
    double r = std::round(double(*f));
    r = std::clamp(r, -2147483648.0, 2147483647.0);
    return LONG(r);
  }
  const std::string& s = std::get<std::string>(value);
  // Texts such as "4294967295" keep their 32 bits.
  return LONG(DWORD(std::strtoll(s.c_str(), nullptr, 10)));
}

float ToFloat(const SpreadSheet::Value& value) {
  if (auto* n = std::get_if<LONG>(&value)) return float(*n);
  if (auto* f = std::get_if<float>(&value)) return *f;
  return std::strtof(std::get<std::string>(value).c_str(), nullptr);
}

// %g keeps six significant digits, so 8.0 reads as "8" and 1234567.0 as "1.23457e+06".
std::string ToText(const SpreadSheet::Value& value) {
  char buffer[32];
  if (auto* n = std::get_if<LONG>(&value)) {
    std::snprintf(buffer, sizeof buffer, "%ld", long(*n));
    return buffer;
  }
  if (auto* f = std::get_if<float>(&value)) {
    std::snprintf(buffer, sizeof buffer, "%g", double(*f));
    return buffer;
  }
  return std::get<std::string>(value);
}

bool SaneSize(float size) { return std::isfinite(size) && size >= 0.0f && size <= 10000.0f; }

}  // namespace

// Starts with one entry in each vector, which means a title row and no data rows or columns.
SpreadSheet::SpreadSheet(const win::VbxCreateInfo& info)
    : name_(Cut(info.name, 63)), host_(info.host), font_{"Arial", -180, 400}, columns_(1), rows_(1) {
  if (info.font) font_ = *info.font;
  if (info.window) SetWindow(info.window);
  // Applied in the order given, through the same path as later changes, so the row and column
  // counts must come before a cell property that is to reach those cells.
  for (const auto& initial : info.initialValues) SetNumProperty(initial.property, 0, initial.value);
}

SpreadSheet::~SpreadSheet() {
  *alive_ = false;
  if (window_) {
    auto it = WindowMap().find(window_.value());
    // The entry is erased only if it is still ours: another control may have taken over the same
    // window number since.
    if (it != WindowMap().end() && it->second == this) WindowMap().erase(it);
  }
}

const char* SpreadSheet::ClassName() const { return "SpreadSheet"; }

// Leaves the old window before entering the new one, so a control has one entry at most. If two
// controls name the same window, the later one is found.
void SpreadSheet::SetWindow(HWND window) {
  if (window_) {
    auto it = WindowMap().find(window_.value());
    if (it != WindowMap().end() && it->second == this) WindowMap().erase(it);
  }
  window_ = window;
  if (window_) WindowMap()[window_.value()] = this;
}

SpreadSheet* FindSpreadSheet(HWND window) {
  if (!window) return nullptr;
  auto it = WindowMap().find(window.value());
  return it == WindowMap().end() ? nullptr : it->second;
}

std::unique_ptr<win::VbxControl> CreateSpreadSheet(const win::VbxCreateInfo& info) {
  return std::make_unique<SpreadSheet>(info);
}

void SpreadSheet::SetFont(const win::VbxFont& font) {
  font_ = font;
  font_.face = Cut(font_.face, 31);
  Invalidate();
}

// ---- typed property calls ----

void SpreadSheet::SetNumProperty(WORD property, short index, LONG value) { SetProperty(property, index, value); }
void SpreadSheet::SetFloatProperty(WORD property, short index, float value) { SetProperty(property, index, value); }
void SpreadSheet::SetStrProperty(WORD property, short index, const char* value) {
  SetProperty(property, index, Cut(FromCaller(value), limits::kMaxCellText));
}
// The getters convert from whichever type the value is held in, so a plain value set as the text
// "12" reads as the number 12.
LONG SpreadSheet::GetNumProperty(WORD property, short index) const { return ToLong(GetProperty(property, index)); }
float SpreadSheet::GetFloatProperty(WORD property, short index) const {
  return ToFloat(GetProperty(property, index));
}
std::string SpreadSheet::GetStrProperty(WORD property, short index) const {
  return ToText(GetProperty(property, index));
}

// This list decides whether a number goes to the cells or to the switch in SetProperty, so it must
// agree with ApplyToCell and ReadCell. A number listed here but missing there would be dropped on
// writing and read as an empty text.
bool SpreadSheet::IsCellProperty(WORD property) {
  switch (property) {
    case prop::kTitleMark:
    case prop::kCellFillColor:
    case prop::kCellKind:
    case prop::kCellTextColor:
    case prop::kCellText:
    case prop::kCell74:
    case prop::kCellIntMax:
    case prop::kCellIntMin:
    case prop::kCell105:
    case prop::kCell222:
    case prop::kCell233:
      return true;
    default:
      return false;
  }
}

// Cases that break end in a repaint; those that return have changed nothing or, for a command, see
// to it themselves. Numbers from prop::kCount up are ignored.
void SpreadSheet::SetProperty(WORD property, short index, Value value) {
  if (property >= prop::kCount) return;
  if (auto* s = std::get_if<std::string>(&value)) *s = Cut(std::move(*s), limits::kMaxCellText);
  if (IsCellProperty(property)) {
    SetCellProperty(property, value);
    Invalidate();
    return;
  }
  switch (property) {
    case prop::kGridCommand:
      // Stored before the command runs, since afterwards the control may no longer exist.
      lastCommand_ = ToLong(value);
      RunCommand(lastCommand_);
      return;  // a command invalidates as it needs; printing may have ended us
    case prop::kBlockText:
      SetBlockText(ToText(value));
      break;
    // Positions are kept as given, even outside the sheet; ColumnsOf and RowsOf clip them at each
    // use, so they may be set before the counts.
    case prop::kActiveColumn:
      activeColumn_ = ToLong(value);
      break;
    case prop::kBlockEndColumn:
      blockEndColumn_ = ToLong(value);
      break;
    case prop::kActiveRow:
      activeRow_ = ToLong(value);
      break;
    case prop::kBlockEndRow:
      blockEndRow_ = ToLong(value);
      break;
    case prop::kColumnWidth: {
      float width = ToFloat(value);
      // Index 0 is valid too, as columns_ has an entry for it. A bad index or size leaves the old
      // width.
      if (index < 0 || index > ColumnCount() || !SaneSize(width)) return;
      columns_[std::size_t(index)].width = width;
      break;
    }
    case prop::kColumnCount:
      SetColumnCount(ToLong(value));
      break;
    case prop::kRowCount:
      SetRowCount(ToLong(value));
      break;
    case prop::kRedrawEnabled:
      redrawEnabled_ = ToLong(value);
      break;
    case prop::kRowHeight: {
      float height = ToFloat(value);
      if (index < 0 || index > RowCount() || !SaneSize(height)) return;
      rows_[std::size_t(index)].height = height;
      break;
    }
    case prop::kApplyToBlock:
      applyToBlock_ = ToLong(value);
      break;
    case prop::kRowSelectMode:
      SetSelectMode(ToLong(value));
      break;
    case prop::kColumnContentWidth:
    case prop::kSelectedRow:
    case prop::kSelectedRowCount:
      return;  // read only
    case prop::kColumnHidden: {
      // Goes by the active column alone, not the block; -1 there hides or shows every column.
      Range columns = ColumnsOf(activeColumn_, activeColumn_);
      for (LONG c = columns.first; c <= columns.last; ++c) columns_[std::size_t(c)].hidden = ToLong(value) != 0;
      break;
    }
    case prop::kRowIsSelected:
      if (activeRow_ >= 1 && activeRow_ <= RowCount()) SelectRow(activeRow_, ToLong(value) != 0);
      break;
    default: {
      auto key = std::make_pair(property, index);
      // A full table refuses new keys but still lets existing ones change.
      if (plain_.count(key) == 0 && plain_.size() >= limits::kMaxPlainValues) return;
      plain_[key] = std::move(value);
      break;
    }
  }
  Invalidate();
}

// A number that is out of range or was never set gives an empty text, which the typed getters turn
// into 0, 0.0 or an empty string.
SpreadSheet::Value SpreadSheet::GetProperty(WORD property, short index) const {
  if (property >= prop::kCount) return std::string();
  if (IsCellProperty(property)) return GetCellProperty(property);
  switch (property) {
    case prop::kGridCommand:
      return lastCommand_;
    case prop::kBlockText:
      return BlockText();
    case prop::kActiveColumn:
      return activeColumn_;
    case prop::kBlockEndColumn:
      return blockEndColumn_;
    case prop::kActiveRow:
      return activeRow_;
    case prop::kBlockEndRow:
      return blockEndRow_;
    case prop::kColumnWidth:
      if (index < 0 || index > ColumnCount()) return 0.0f;
      return columns_[std::size_t(index)].width;
    case prop::kColumnCount:
      return ColumnCount();
    case prop::kRowCount:
      return RowCount();
    case prop::kRedrawEnabled:
      return redrawEnabled_;
    case prop::kRowHeight:
      if (index < 0 || index > RowCount()) return 0.0f;
      // A row without a height of its own gets the default worked out at each read, not a stored
      // one.
      return rows_[std::size_t(index)].height.value_or(metrics::DefaultRowHeight(FontMetric()));
    case prop::kApplyToBlock:
      return applyToBlock_;
    case prop::kRowSelectMode:
      return selectMode_;
    case prop::kColumnContentWidth: {
      // The width is the length in bytes of the longest text in the column, title included; it is
      // not in the units of kColumnWidth.
      if (index < 1 || index > ColumnCount()) return 0.0f;
      std::size_t widest = 0;
      // Read in place: fitting asks for every cell of the column after each reply.
      for (LONG r = 0; r <= RowCount(); ++r)
        if (const Cell* cell = FindCell(index, r)) widest = std::max(widest, cell->text.size());
      return float(widest);
    }
    case prop::kColumnHidden:
      if (activeColumn_ < 1 || activeColumn_ > ColumnCount()) return LONG(0);
      return LONG(columns_[std::size_t(activeColumn_)].hidden ? 1 : 0);
    case prop::kSelectedRow:
      return SelectedRow();
    case prop::kSelectedRowCount:
      return SelectedRowCount();
    case prop::kRowIsSelected:
      if (activeRow_ < 1 || activeRow_ > RowCount()) return LONG(0);
      return LONG(rows_[std::size_t(activeRow_)].selected ? 1 : 0);
    default: {
      auto it = plain_.find({property, index});
      if (it == plain_.end()) return std::string();
      return it->second;
    }
  }
}

// Unlike GetNumProperty, this tells an unset value from 0, which lets SortBlock treat a missing
// direction as kUnused.
LONG SpreadSheet::PlainNum(WORD property, short index, LONG fallback) const {
  auto it = plain_.find({property, index});
  return it == plain_.end() ? fallback : ToLong(it->second);
}

// ---- cells ----

void SpreadSheet::ApplyToCell(Cell& cell, WORD property, const Value& value) {
  switch (property) {
    case prop::kTitleMark: cell.titleMark = ToLong(value); break;
    case prop::kCellFillColor: cell.fill = COLORREF(ToLong(value)); break;
    case prop::kCellKind: cell.kind = ToLong(value); break;
    case prop::kCellTextColor: cell.textColor = COLORREF(ToLong(value)); break;
    case prop::kCellText: cell.text = ToText(value); break;
    case prop::kCell74: cell.value74 = ToLong(value); break;
    case prop::kCellIntMax: cell.intMax = ToText(value); break;
    case prop::kCellIntMin: cell.intMin = ToText(value); break;
    case prop::kCell105: cell.text105 = ToText(value); break;
    case prop::kCell222: cell.value222 = ToLong(value); break;
    case prop::kCell233: cell.value233 = ToLong(value); break;
    default: break;
  }
}

SpreadSheet::Value SpreadSheet::ReadCell(const Cell& cell, WORD property) {
  switch (property) {
    case prop::kTitleMark: return cell.titleMark;
    case prop::kCellFillColor: return LONG(cell.fill);
    case prop::kCellKind: return cell.kind;
    case prop::kCellTextColor: return LONG(cell.textColor);
    case prop::kCellText: return cell.text;
    case prop::kCell74: return cell.value74;
    case prop::kCellIntMax: return cell.intMax;
    case prop::kCellIntMin: return cell.intMin;
    case prop::kCell105: return cell.text105;
    case prop::kCell222: return cell.value222;
    case prop::kCell233: return cell.value233;
    default: return std::string();
  }
}

// Writes to each target cell, creating those not yet there. An empty range makes the loops do
// nothing.
void SpreadSheet::SetCellProperty(WORD property, const Value& value) {
  Range columns = TargetColumns();
  Range rows = TargetRows();
  for (LONG r = rows.first; r <= rows.last; ++r)
    for (LONG c = columns.first; c <= columns.last; ++c) ApplyToCell(CellAt(c, r), property, value);
}

// Reads just the first cell of the target, even when a block is set. With no target, or a cell
// never written, the answer is that of a default Cell.
SpreadSheet::Value SpreadSheet::GetCellProperty(WORD property) const {
  Range columns = TargetColumns();
  Range rows = TargetRows();
  if (columns.empty() || rows.empty()) return ReadCell(Cell{}, property);
  const Cell* cell = FindCell(columns.first, rows.first);
  return ReadCell(cell ? *cell : Cell{}, property);
}

// Takes the two ends in either order and clips them to the sheet: with 5 columns, 7 and 3 give 3
// to 5, while 0 and 0 give 1 to 0, which is empty. A -1 at either end means all columns.
SpreadSheet::Range SpreadSheet::ColumnsOf(LONG a, LONG b) const {
  if (a == -1 || b == -1) return {1, ColumnCount()};
  return {std::max<LONG>(std::min(a, b), 1), std::min(std::max(a, b), ColumnCount())};
}

// firstRow says whether the title row may take part: with 10 rows, 0 and 3 give 0 to 3 for
// firstRow 0, but 1 to 3 for firstRow 1. A -1 means all data rows and leaves the title row out in
// both cases.
SpreadSheet::Range SpreadSheet::RowsOf(LONG a, LONG b, LONG firstRow) const {
  if (a == -1 || b == -1) return {1, RowCount()};
  return {std::max(std::min(a, b), firstRow), std::min(std::max(a, b), RowCount())};
}

SpreadSheet::Range SpreadSheet::TargetColumns() const {
  return applyToBlock_ ? BlockColumns() : ColumnsOf(activeColumn_, activeColumn_);
}
SpreadSheet::Range SpreadSheet::TargetRows() const {
  return applyToBlock_ ? BlockRows(0) : RowsOf(activeRow_, activeRow_, 0);
}
SpreadSheet::Range SpreadSheet::BlockColumns() const { return ColumnsOf(activeColumn_, blockEndColumn_); }
SpreadSheet::Range SpreadSheet::BlockRows(LONG firstRow) const {
  return RowsOf(activeRow_, blockEndRow_, firstRow);
}

// Null means either outside the sheet or never written, since a row holds cells only up to the
// last column written. Column 1 is at index 0 of cells, whereas rows_ and columns_ are indexed by
// the number itself.
const SpreadSheet::Cell* SpreadSheet::FindCell(LONG column, LONG row) const {
  if (column < 1 || column > ColumnCount() || row < 0 || row > RowCount()) return nullptr;
  const Row& r = rows_[std::size_t(row)];
  if (std::size_t(column) > r.cells.size()) return nullptr;
  return &r.cells[std::size_t(column) - 1];
}

// Callers have range-checked column and row.
SpreadSheet::Cell& SpreadSheet::CellAt(LONG column, LONG row) {
  Row& r = rows_[std::size_t(row)];
  // Growing the row may move its cells, so pointers from FindCell into the same row must not be
  // used after this.
  if (r.cells.size() < std::size_t(column)) r.cells.resize(std::size_t(column));
  return r.cells[std::size_t(column) - 1];
}

std::string SpreadSheet::CellTextAt(LONG column, LONG row) const {
  const Cell* cell = FindCell(column, row);
  return cell ? cell->text : std::string();
}

// Addresses exactly one cell, title row included; -1 has no special meaning here and is refused.
// The check must come first because CellAt makes none. A text over the limit is cut and still
// counts as success.
BOOL SpreadSheet::SetCellTextAt(LONG column, LONG row, std::string_view text) {
  if (column < 1 || column > ColumnCount() || row < 0 || row > RowCount()) return FALSE;
  CellAt(column, row).text = Cut(std::string(text), limits::kMaxCellText);
  Invalidate();
  return TRUE;
}

// Gives every row the same number of texts, with empty ones for unwritten cells, and includes the
// title row and hidden columns.
std::vector<std::vector<std::string>> SpreadSheet::SheetTexts() const {
  std::vector<std::vector<std::string>> out;
  out.reserve(rows_.size());
  for (LONG r = 0; r <= RowCount(); ++r) {
    std::vector<std::string> line;
    line.reserve(std::size_t(ColumnCount()));
    for (LONG c = 1; c <= ColumnCount(); ++c) line.push_back(CellTextAt(c, r));
    out.push_back(std::move(line));
  }
  return out;
}

// Shrinking discards the cells cut off, so growing again brings back blank columns. Growing leaves
// the rows short, which FindCell allows for. A count out of range changes nothing.
void SpreadSheet::SetColumnCount(LONG count) {
  if (count < 0 || count > limits::kMaxColumns) return;
  columns_.resize(std::size_t(count) + 1);
  for (Row& row : rows_)
    if (row.cells.size() > std::size_t(count)) row.cells.resize(std::size_t(count));
}

// The extra entry keeps the title row even at count 0. Rows cut off lose their contents.
void SpreadSheet::SetRowCount(LONG count) {
  if (count < 0 || count > limits::kMaxRows) return;
  rows_.resize(std::size_t(count) + 1);
}

// Lines split at CR LF (or LF alone), cells at tabs. Every cell of the block
// gets a text: the one at its place, or empty when the text has none there.
void SpreadSheet::SetBlockText(std::string_view text) {
  Range columns = BlockColumns();
  Range rows = BlockRows(0);
  if (columns.empty() || rows.empty()) return;
  for (LONG r = rows.first; r <= rows.last; ++r) {
    std::size_t end = text.find('\n');
    // Without a line feed, end is npos and the line is all that is left; text then becomes empty,
    // so the remaining rows are blanked. For a block of 2 by 2, "A", tab, "B", CR LF, "C" gives A
    // and B, then C and an empty cell.
    std::string_view line = text.substr(0, end);
    text = (end == std::string_view::npos) ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (LONG c = columns.first; c <= columns.last; ++c) {
      std::size_t tab = line.find('\t');
      std::string_view field = line.substr(0, tab);
      line = (tab == std::string_view::npos) ? std::string_view() : line.substr(tab + 1);
      CellAt(c, r).text = Cut(std::string(field), limits::kMaxCellText);
    }
  }
}

// Puts separators between cells and between rows but none at the end, so a single cell gives its
// bare text. SetBlockText reads the same layout.
std::string SpreadSheet::BlockText() const {
  Range columns = BlockColumns();
  Range rows = BlockRows(0);
  std::string out;
  if (columns.empty() || rows.empty()) return out;
  for (LONG r = rows.first; r <= rows.last; ++r) {
    if (r != rows.first) out += "\r\n";
    for (LONG c = columns.first; c <= columns.last; ++c) {
      if (c != columns.first) out += '\t';
      out += CellTextAt(c, r);
    }
  }
  return out;
}

// ---- selection ----

void SpreadSheet::SetSelectMode(LONG mode) {
  selectMode_ = mode;
  if (mode == select_mode::kMultipleRows) return;
  // Going to single selection keeps the first selected row and clears the others; with a mode that
  // is neither single nor multiple, all are cleared.
  bool keepOne = (mode == select_mode::kSingleRow);
  for (std::size_t r = 1; r < rows_.size(); ++r) {
    if (rows_[r].selected && keepOne) {
      keepOne = false;
      continue;
    }
    rows_[r].selected = false;
  }
}

// In single mode, selecting clears the other rows first, while deselecting touches only the given
// row. In multiple mode rows change independently, and in other modes the call does nothing.
void SpreadSheet::SelectRow(LONG row, bool selected) {
  if (row < 1 || row > RowCount()) return;
  if (selectMode_ == select_mode::kSingleRow) {
    if (selected)
      for (Row& r : rows_) r.selected = false;
  } else if (selectMode_ != select_mode::kMultipleRows) {
    return;
  }
  rows_[std::size_t(row)].selected = selected;
}

// Returns the topmost selected row; 0 can stand for none because SelectRow refuses the title row.
LONG SpreadSheet::SelectedRow() const {
  for (std::size_t r = 1; r < rows_.size(); ++r)
    if (rows_[r].selected) return LONG(r);
  return 0;
}

LONG SpreadSheet::SelectedRowCount() const {
  return LONG(std::count_if(rows_.begin() + 1, rows_.end(), [](const Row& r) { return r.selected; }));
}

// ---- events ----

std::optional<WORD> SpreadSheet::EventNumber(std::string_view name) const {
  for (WORD number : {event::kClick, event::kDblClick, event::kCustomFunction}) {
    const char* known = EventName(number);
    // Lengths are compared first because name need not end in a NUL, and so that a mere beginning
    // of an event name doesn't match. Case is ignored.
    if (name.size() == std::strlen(known) && strncasecmp(name.data(), known, name.size()) == 0) return number;
  }
  return std::nullopt;
}

// EventNumber runs strlen on what this returns, so each number in its list needs a name here.
const char* SpreadSheet::EventName(WORD eventNumber) const {
  switch (eventNumber) {
    case event::kClick: return event::kClickName;
    case event::kDblClick: return event::kDblClickName;
    case event::kCustomFunction: return event::kCustomFunctionName;
    default: return nullptr;
  }
}

void SpreadSheet::RaiseCellEvent(WORD eventNumber, LONG column, LONG row) {
  if (!host_) return;
  LONG values[event::kCellEntryCount] = {};
  values[event::kCellRowEntry] = row;
  values[event::kCellColumnEntry] = column;
  // The entries point at local values, so the handler may use them only during the call.
  void* entries[event::kCellEntryCount] = {&values[0], &values[1]};
  host_->FireEvent(*this, eventNumber, win::VbxEventBlock{entries, event::kCellEntryCount});
  // The handler may have written into the block; a cell click has nothing to
  // take back, and the control may be gone by now.
}

// Selection changes before the event fires, so the handler sees the new state. The title row and
// column 0 are valid places to click, but a click in the title row selects nothing.
void SpreadSheet::ClickCell(LONG column, LONG row) {
  if (column < 0 || column > ColumnCount() || row < 0 || row > RowCount()) return;
  if (row >= 1) {
    if (selectMode_ == select_mode::kSingleRow)
      SelectRow(row, true);
    else if (selectMode_ == select_mode::kMultipleRows)
      SelectRow(row, !rows_[std::size_t(row)].selected);
  }
  Invalidate();
  RaiseCellEvent(event::kClick, column, row);
}

// A double click is a full click first, so in multiple mode it toggles the row once. The copied
// flag outlives the control and shows whether the click handler ended it.
void SpreadSheet::DoubleClickCell(LONG column, LONG row) {
  if (column < 0 || column > ColumnCount() || row < 0 || row > RowCount()) return;
  std::shared_ptr<bool> alive = alive_;
  ClickCell(column, row);
  if (!*alive) return;
  RaiseCellEvent(event::kDblClick, column, row);
}

void SpreadSheet::Invalidate() {
  if (host_ && redrawEnabled_) host_->InvalidateControl(*this);
}

// Adding a known name again replaces its parameter count, even when the table is full. Names are
// told apart by case.
BOOL SpreadSheet::AddCustomFunction(std::string_view name, WORD parameterCount) {
  if (name.empty() || name.size() > limits::kMaxCustomFunctionName) return FALSE;
  std::string key(name);
  if (customFunctions_.count(key) == 0 && customFunctions_.size() >= limits::kMaxCustomFunctions) return FALSE;
  customFunctions_[key] = parameterCount;
  return TRUE;
}

}  // namespace grid
