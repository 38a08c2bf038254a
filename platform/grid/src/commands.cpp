// GridCommand: clearing, deleting, inserting, sorting and printing.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <numeric>

#include "grid/spreadsheet.h"

namespace grid {
namespace {

// Numbers sort before texts, so one order holds for every pair of cells.
struct SortValue {
  // The default value, a non-numeric empty text, is also what SortBlock uses for a cell that was
  // never written; it sorts after the numbers and before other texts.
  bool numeric = false;
  long long number = 0;
  std::string text;
};

// Takes the whole text or nothing: blanks may stand around the digits, so " 42 " gives 42, while
// "42a", a blank text or a number too big for long long gives false and leaves out untouched.
bool ParseInteger(const std::string& text, long long& out) {
  const char* begin = text.c_str();
  while (*begin == ' ') ++begin;
  if (*begin == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(begin, &end, 10);
  if (errno != 0 || end == begin) return false;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  out = value;
  return true;
}

// Orders by group first, then within the group. Texts compare byte by byte, so "10" comes before
// "9" and capitals before small letters.
int Compare(const SortValue& a, const SortValue& b) {
  if (a.numeric != b.numeric) return a.numeric ? -1 : 1;
  if (a.numeric) return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  int c = a.text.compare(b.text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

void SpreadSheet::RunCommand(LONG command) {
  switch (command) {
    case command::kClearBlock:
      ClearBlock();
      break;
    case command::kDeleteRows:
      DeleteRows();
      break;
    case command::kInsertRow:
      InsertRow();
      break;
    case command::kSort:
      SortBlock();
      break;
    case command::kPrint:
      Print();
      return;  // the job may have run the message loop; we may be gone
    default:
      return;  // kept, nothing to do
  }
  Invalidate();
}

// Resets text and format alike, in the title row too if the block starts at row 0. It works on the
// block whatever applyToBlock_ says, and passes over unwritten cells because they already read as
// a default Cell.
void SpreadSheet::ClearBlock() {
  Range columns = BlockColumns();
  Range rows = BlockRows(0);
  for (LONG r = rows.first; r <= rows.last; ++r)
    for (LONG c = columns.first; c <= columns.last; ++c)
      if (FindCell(c, r)) CellAt(c, r) = Cell{};
}

// The row count stays the same. With 10 rows, deleting 3 to 5 cuts rows_ from 11 entries to 8; old
// row 6 becomes row 3, and three blank rows fill up the end.
void SpreadSheet::DeleteRows() {
  Range rows = applyToBlock_ ? BlockRows(1) : RowsOf(activeRow_, activeRow_, 1);
  if (rows.empty()) return;
  auto first = rows_.begin() + rows.first;
  rows_.erase(first, first + (rows.last - rows.first + 1));
  rows_.resize(rows_.size() + std::size_t(rows.last - rows.first + 1));
}

// Also keeps the row count: a blank row takes the active place, the rows from there on move down
// one, and the last row drops out with its contents.
void SpreadSheet::InsertRow() {
  if (activeRow_ < 1 || activeRow_ > RowCount()) return;
  rows_.insert(rows_.begin() + activeRow_, Row{});
  rows_.pop_back();
}

void SpreadSheet::SortBlock() {
  if (PlainNum(prop::kSortMode, 0, 0) != 0) return;  // only sorting by rows
  Range rows = BlockRows(1);
  Range columns = BlockColumns();
  if (rows.empty() || columns.empty()) return;

  struct Key {
    LONG column;
    bool descending;
  };
  std::vector<Key> keys;
  for (short k = 1; k <= 3; ++k) {
    LONG column = PlainNum(prop::kSortKeyColumn, k, 0);
    LONG direction = PlainNum(prop::kSortKeyDirection, k, sort_direction::kUnused);
    if (direction == sort_direction::kUnused || column < 1 || column > ColumnCount()) continue;
    keys.push_back({column, direction == sort_direction::kDescending});
  }
  if (keys.empty()) return;

  const std::size_t count = std::size_t(rows.last - rows.first + 1);
  std::vector<std::vector<SortValue>> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    LONG r = rows.first + LONG(i);
    for (const Key& key : keys) {
      SortValue v;
      const Cell* cell = FindCell(key.column, r);
      if (cell) {
        v.text = cell->text;
        v.numeric = cell->kind == cell_kind::kInteger && ParseInteger(cell->text, v.number);
      }
      values[i].push_back(std::move(v));
    }
  }
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      int c = Compare(values[a][k], values[b][k]);
      if (c != 0) return keys[k].descending ? c > 0 : c < 0;
    }
    // Rows equal on every key must compare as not less, whichever the direction; stable_sort then
    // keeps their old order.
    return false;
  });

  const bool wholeRows = columns.first == 1 && columns.last == ColumnCount();
  // Whole rows carry their height and selection along with their cells; a narrower block leaves
  // both in place.
  if (wholeRows) {
    std::vector<Row> sorted;
    sorted.reserve(count);
    for (std::size_t i : order) sorted.push_back(std::move(rows_[std::size_t(rows.first) + i]));
    std::move(sorted.begin(), sorted.end(), rows_.begin() + rows.first);
    return;
  }
  // A block narrower than the sheet moves only its own cells.
  for (LONG c = columns.first; c <= columns.last; ++c) {
    // The column is copied in its new order first, as writing straight back would overwrite cells
    // still to be read.
    std::vector<Cell> sorted;
    sorted.reserve(count);
    for (std::size_t i : order) {
      const Cell* cell = FindCell(c, rows.first + LONG(i));
      sorted.push_back(cell ? *cell : Cell{});
    }
    for (std::size_t i = 0; i < count; ++i) CellAt(c, rows.first + LONG(i)) = std::move(sorted[i]);
  }
}

void SpreadSheet::Print() {
  PrintJob job = BuildPrintJob();
  lastPrintJob_ = job;
  // The shared flag is copied because the control, and alive_ with it, may be destroyed while the
  // job is submitted.
  std::shared_ptr<bool> alive = alive_;
  detail::SubmitPrintJob(job);
  if (*alive) Invalidate();
}

}  // namespace grid
