// The calls the policy dialog and the table dialog make, replayed in their
// order on the model, with the sheet each sequence must leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "grid_test_support.h"

namespace {

using namespace grid::prop;
using grid_test::MakeGrid;
using grid_test::Num;
using grid_test::Rows;
using grid_test::Text;
using Sheet = std::vector<std::string>;

// ---- the policy dialog's IP-block and log grids ----

void PolicySort(grid::SpreadSheet& g) {
  // Redraw stays off until the sort is done. The block starts at row 1, which keeps the titles in
  // row 0 out of the sort.
  Num(g, kRedrawEnabled, 0);
  grid_test::SelectBlock(g, 1, 1, Num(g, kColumnCount), Num(g, kRowCount));
  Num(g, kSortMode, 0);
  // The last argument is the number of the sort key, so this makes column 1 the first key.
  Num(g, kSortKeyColumn, 1, 1);
  Num(g, kSortKeyDirection, 1, 1);
  Num(g, kGridCommand, grid::command::kSort);
  Num(g, kRedrawEnabled, 1);
}

// Puts a new row on top of the sheet, fills it from tab-separated text and formats all its cells.
// Fields missing from the text leave their cells empty.
void PolicyAddRow(grid::SpreadSheet& g, const char* rowText, COLORREF background = 0xC0C0C0) {
  Num(g, kActiveColumn, 1);
  Num(g, kBlockEndColumn, Num(g, kColumnCount));
  // Inserting shifts rows within the current count and drops the last one. Growing the sheet first
  // makes the dropped row the new blank one: with "old" alone, the count goes to 2 and the insert
  // gives a blank row, then "old".
  Num(g, kRowCount, Num(g, kRowCount) + 1);
  Num(g, kActiveRow, 1);
  Num(g, kBlockEndRow, 1);
  Num(g, kGridCommand, grid::command::kInsertRow);
  Text(g, kBlockText, rowText);
  // The block text above needs no such switch, but the fill and the kind would otherwise reach
  // only the active cell.
  Num(g, kApplyToBlock, 1);
  Num(g, kCellFillColor, LONG(background));
  Num(g, kCellKind, 5);
  Num(g, kApplyToBlock, 0);
}

// Expects a selected row, since kSelectedRow is 0 without one.
void PolicyDeleteSelectedBlock(grid::SpreadSheet& g) {
  Num(g, kActiveRow, Num(g, kSelectedRow));
  Num(g, kGridCommand, grid::command::kDeleteRows);
  // Deleting moves the later rows up and leaves a blank row at the end; lowering the count removes
  // that blank.
  Num(g, kRowCount, Num(g, kRowCount) - 1);
}

// Walks upwards because a deletion renumbers the rows below it. With rows 1 and 3 of 3 selected,
// row 3 goes first and row 1 is still row 1 when its turn comes.
void LogDeleteSelected(grid::SpreadSheet& g) {
  if (Num(g, kSelectedRowCount) <= 0) return;
  for (LONG r = Num(g, kRowCount); r >= 1; --r) {
    Num(g, kActiveRow, r);
    if (Num(g, kRowIsSelected)) {
      Num(g, kGridCommand, grid::command::kDeleteRows);
      Num(g, kRowCount, Num(g, kRowCount) - 1);
    }
  }
}

// Gives an empty three-column sheet with titles. Mode 3 keeps a single selected row, and mode 4
// lets each click toggle a row.
std::unique_ptr<grid::SpreadSheet> PolicyGrid(LONG mode) {
  auto g = MakeGrid(0, 0);
  Num(*g, kColumnCount, 3);
  Num(*g, 176, 2);
  Num(*g, kRowSelectMode, mode);
  grid_test::SetTitles(*g, {"Subnet IP", "Range Start", "Number of IP"});
  return g;
}

// One sequence run on a new PolicyGrid. The expected sheet lists the title row first with cells
// joined by "|", and the selected rows count from 1.
struct PolicyCase {
  const char* what;
  LONG selectMode;
  std::function<void(grid::SpreadSheet&)> calls;
  Sheet sheet;
  std::vector<LONG> selected;
};

TEST(GridScenarios, PolicyDialogSequences) {
  const PolicyCase cases[] = {
      {"rows added in any order come out sorted by the first column", 3,
       [](grid::SpreadSheet& g) {
         // Each row enters at the top and the following sort moves it to its place, so the
         // insertion order 4, 2, 3 must end as 2, 3, 4.
         PolicyAddRow(g, "192.1.4.0\t192.1.4.10\t10");
         PolicySort(g);
         PolicyAddRow(g, "192.1.2.0\t192.1.2.10\t10");
         PolicySort(g);
         PolicyAddRow(g, "192.1.3.0\t192.1.3.10\t10");
         PolicySort(g);
       },
       {"Subnet IP|Range Start|Number of IP", "192.1.2.0|192.1.2.10|10", "192.1.3.0|192.1.3.10|10",
        "192.1.4.0|192.1.4.10|10"},
       {}},
      {"deleting the selected block removes its row only", 3,
       [](grid::SpreadSheet& g) {
         PolicyAddRow(g, "10.0.0.0\t10.0.0.5\t4");
         PolicyAddRow(g, "10.0.1.0\t10.0.1.5\t4");
         PolicyAddRow(g, "10.0.2.0\t10.0.2.5\t4");
         PolicySort(g);
         g.ClickCell(2, 2);
         PolicyDeleteSelectedBlock(g);
       },
       {"Subnet IP|Range Start|Number of IP", "10.0.0.0|10.0.0.5|4", "10.0.2.0|10.0.2.5|4"},
       {}},
      {"a selection follows its row through inserts and the sort", 3,
       [](grid::SpreadSheet& g) {
         // "b" is selected as row 1, pushed to row 2 by "c" and to row 3 by "a", and then sorted
         // to row 2, which is the selection expected.
         PolicyAddRow(g, "b\t2\t2");
         g.ClickCell(1, 1);
         PolicyAddRow(g, "c\t3\t3");
         PolicyAddRow(g, "a\t1\t1");
         PolicySort(g);
       },
       {"Subnet IP|Range Start|Number of IP", "a|1|1", "b|2|2", "c|3|3"},
       {2}},
      {"log rows: newest on top, the selected ones deleted from the bottom up", 4,
       [](grid::SpreadSheet& g) {
         PolicyAddRow(g, "01/01/97\t10:00:00\told");
         PolicyAddRow(g, "01/02/97\t11:00:00\tmiddle");
         PolicyAddRow(g, "01/03/97\t12:00:00\tnew");
         // Newest on top makes these clicks select "new" and "old", leaving "middle" between two
         // deletions.
         g.ClickCell(1, 1);
         g.ClickCell(1, 3);
         LogDeleteSelected(g);
       },
       {"Subnet IP|Range Start|Number of IP", "01/02/97|11:00:00|middle"},
       {}},
      {"every log row deleted leaves only the titles", 4,
       [](grid::SpreadSheet& g) {
         PolicyAddRow(g, "a");
         PolicyAddRow(g, "b");
         g.ClickCell(1, 1);
         g.ClickCell(2, 2);
         LogDeleteSelected(g);
       },
       {"Subnet IP|Range Start|Number of IP"},
       {}},
      {"nothing selected deletes nothing", 4,
       [](grid::SpreadSheet& g) {
         PolicyAddRow(g, "a");
         g.ClickCell(1, 1);
         g.ClickCell(1, 1);  // a second click unselects in multi-row mode
         LogDeleteSelected(g);
       },
       {"Subnet IP|Range Start|Number of IP", "a||"},
       {}},
      {"a log line with more fields than columns loses the extra ones", 4,
       [](grid::SpreadSheet& g) { PolicyAddRow(g, "1\t2\t3\t4\t5"); },
       {"Subnet IP|Range Start|Number of IP", "1|2|3"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = PolicyGrid(c.selectMode);
    c.calls(*g);
    EXPECT_EQ(Rows(*g), c.sheet);
    EXPECT_EQ(grid_test::SelectedRows(*g), c.selected);
  }
}

// "b" is added first with a red fill and "a" second with a green one. The sort must carry the
// whole cell and not just its text, so row 1 is read back green and row 2 red.
TEST(GridScenarios, AddedRowsKeepTheirFillThroughTheSort) {
  auto g = PolicyGrid(3);
  PolicyAddRow(*g, "b\t\t", 0x0000FF);
  PolicyAddRow(*g, "a\t\t", 0x00FF00);
  PolicySort(*g);
  Num(*g, kActiveColumn, 3);
  Num(*g, kActiveRow, 1);
  EXPECT_EQ(Num(*g, kCellFillColor), 0x00FF00);
  EXPECT_EQ(Num(*g, kCellKind), 5);
  Num(*g, kActiveRow, 2);
  EXPECT_EQ(Num(*g, kCellFillColor), 0x0000FF);
  // The title row lies outside every block filled or sorted here, so it still has the default
  // fill.
  Num(*g, kActiveRow, 0);
  EXPECT_EQ(Num(*g, kCellFillColor), LONG(grid::kDefaultFillColor));
}

// ---- the table dialog ----

void TableSetUp(grid::SpreadSheet& g, const std::vector<const char*>& titles, const std::vector<bool>& hidden) {
  // The order of these writes counts: 204 and 205 each occur twice, which a map keyed by property
  // would merge. Setting the row count to 0 drops rows the grid already had, and the active row
  // ends at 0 so that the cell texts written below become titles.
  const std::pair<WORD, LONG> setup[] = {{171, 0xFFFFFF}, {62, 0x800000}, {kRowSelectMode, 1}, {97, 1},
                                         {103, 1},        {117, 0},       {98, 0},             {204, 6},
                                         {205, 2},        {204, 0},       {205, 2},            {26, 0},
                                         {kRowCount, 0},  {kActiveRow, 0}};
  for (auto [p, v] : setup) Num(g, p, v);
  Num(g, kColumnCount, LONG(titles.size()));
  // Both lists are indexed together, so there must be a hidden flag for every title.
  for (std::size_t i = 0; i < titles.size(); ++i) {
    Num(g, kActiveColumn, LONG(i + 1));
    Text(g, kCellText, titles[i]);
    Num(g, kColumnHidden, hidden[i] ? 1 : 0);
  }
  Num(g, 176, 0);
}

// One reply row: a new last row with the "N/A" template, then its values;
// numeric columns become integer cells.
void TableFillRow(grid::SpreadSheet& g, const std::vector<std::string>& values, const std::vector<bool>& integer) {
  // The row is added at the end, so the insert that follows finds it as the last row and only
  // replaces it with a blank one. Earlier rows keep their places.
  LONG row = Num(g, kRowCount) + 1;
  Num(g, kRowCount, row);
  Num(g, kActiveRow, row);
  Num(g, kGridCommand, grid::command::kInsertRow);
  grid_test::SelectBlock(g, 1, row, Num(g, kColumnCount), row);
  std::string templ;
  // For three columns this builds "N/A", tab, "N/A", tab, "N/A". Columns for which the reply has
  // no value keep that text.
  for (LONG c = 1; c <= Num(g, kColumnCount); ++c) templ += (c > 1 ? "\t" : "") + std::string("N/A");
  Text(g, kBlockText, templ.c_str());
  Num(g, kApplyToBlock, 1);
  Num(g, kCellKind, 5);
  Num(g, kCell222, 1);
  Num(g, kApplyToBlock, 0);
  // The integer list needs an entry for every value, as it is indexed without a bounds check.
  for (std::size_t i = 0; i < values.size(); ++i) {
    Num(g, kActiveColumn, LONG(i + 1));
    Num(g, kActiveRow, row);
    if (integer[i]) {
      Num(g, kCellKind, grid::cell_kind::kInteger);
      // The limits are passed as text because 4294967295 does not fit in a signed 32-bit LONG.
      Text(g, kCellIntMin, "0");
      Text(g, kCellIntMax, "4294967295");
      Num(g, kCell74, 0);
      Num(g, kCell233, 1);
      Num(g, kCellFillColor, 0xC0C0C0);
      // The colour is copied into the cell at this moment from the sheet-wide setting.
      Num(g, kCellTextColor, Num(g, kIntegerTextColor));
    }
    Text(g, kCellText, values[i].c_str());
  }
}

// Sorts all data rows by one ascending column and then moves the title mark to that column.
void TableSortBy(grid::SpreadSheet& g, LONG column) {
  grid_test::SelectBlock(g, 1, 1, Num(g, kColumnCount), Num(g, kRowCount));
  Num(g, kSortMode, 0);
  Num(g, kSortKeyColumn, column, 1);
  Num(g, kSortKeyDirection, 1, 1);
  // Keys keep their values between sorts, so the two lower keys are switched off; a direction of 0
  // takes a key out of use.
  for (short k = 2; k <= 3; ++k) {
    Num(g, kSortKeyColumn, 0, k);
    Num(g, kSortKeyDirection, 0, k);
  }
  Num(g, kGridCommand, grid::command::kSort);
  // The mark belongs to a title cell, hence row 0. Writing 0 to the other columns removes the mark
  // of an earlier sort.
  Num(g, kActiveRow, 0);
  for (LONG c = 1; c <= Num(g, kColumnCount); ++c) {
    Num(g, kActiveColumn, c);
    Num(g, kTitleMark, c == column ? 1 : 0);
  }
}

// Widens each visible column to its content plus 1.5. The active column is set only for the hidden
// check, since the width properties take the column as an index.
void TableFit(grid::SpreadSheet& g) {
  for (LONG c = 1; c <= Num(g, kColumnCount); ++c) {
    Num(g, kActiveColumn, c);
    if (Num(g, kColumnHidden) == 1) continue;
    g.SetFloatProperty(kColumnWidth, short(c), g.GetFloatProperty(kColumnContentWidth, short(c)) + 1.5f);
  }
}

void TableClearRows(grid::SpreadSheet& g) {
  grid_test::SelectBlock(g, 1, 1, Num(g, kColumnCount), Num(g, kRowCount));
  // Without the block switch the delete would take only the active row. The deletion itself leaves
  // blank rows, which setting the count to 0 then removes.
  Num(g, kApplyToBlock, 1);
  Num(g, kGridCommand, grid::command::kDeleteRows);
  Num(g, kApplyToBlock, 0);
  Num(g, kRowCount, 0);
}

const std::vector<bool> kIntegerColumns = {true, false, true};

// Starts from ten rows to show that TableSetUp discards them. The reply order is 10, 9, 100, 9, so
// a sort by index has both a numeric trap and a tie.
std::unique_ptr<grid::SpreadSheet> FilledTable() {
  auto g = MakeGrid(0, 10);
  TableSetUp(*g, {"Index", "Descr", "Speed"}, {false, false, false});
  TableFillRow(*g, {"10", "eth10", "100"}, kIntegerColumns);
  TableFillRow(*g, {"9", "eth9", "10"}, kIntegerColumns);
  TableFillRow(*g, {"100", "Eth100", "1000"}, kIntegerColumns);
  TableFillRow(*g, {"9", "eth9b", "4294967295"}, kIntegerColumns);
  return g;
}

struct TableCase {
  const char* what;
  std::function<void(grid::SpreadSheet&)> calls;
  Sheet sheet;
};

// Text order would put "10" before "9", so column 1 shows the numeric comparison. In column 2
// "Eth100" comes first because capitals sort before small letters; ignoring case would put "eth10"
// ahead. In column 3 the value 4294967295 must come last, whereas read as a signed 32-bit number
// it would be -1 and come first.
TEST(GridScenarios, TableDialogSequences) {
  const TableCase cases[] = {
      {"rows stay in reply order until sorted", [](grid::SpreadSheet&) {}, {}},
      {"integer cells sort as numbers, ties keep their order",
       [](grid::SpreadSheet& g) { TableSortBy(g, 1); },
       {"Index|Descr|Speed", "9|eth9|10", "9|eth9b|4294967295", "10|eth10|100", "100|Eth100|1000"}},
      {"text cells sort as text", [](grid::SpreadSheet& g) { TableSortBy(g, 2); },
       {"Index|Descr|Speed", "100|Eth100|1000", "10|eth10|100", "9|eth9|10", "9|eth9b|4294967295"}},
      {"counters above 2^31 still sort as numbers", [](grid::SpreadSheet& g) { TableSortBy(g, 3); },
       {"Index|Descr|Speed", "9|eth9|10", "10|eth10|100", "100|Eth100|1000", "9|eth9b|4294967295"}},
      {"a refresh deletes every data row", [](grid::SpreadSheet& g) { TableClearRows(g); },
       {"Index|Descr|Speed"}},
      {"clearing a block empties its cells and keeps the rows",
       [](grid::SpreadSheet& g) {
         // The clear command takes the whole block without kApplyToBlock: columns 2 and 3 of rows
         // 2 and 3 go blank, while "9" and "100" in column 1 stay.
         grid_test::SelectBlock(g, 2, 2, 3, 3);
         Num(g, kGridCommand, grid::command::kClearBlock);
       },
       {"Index|Descr|Speed", "10|eth10|100", "9||", "100||", "9|eth9b|4294967295"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = FilledTable();
    c.calls(*g);
    Sheet expected = c.sheet;
    // An empty expected sheet stands for the unsorted rows, in the order FilledTable added them.
    if (expected.empty()) expected = {"Index|Descr|Speed", "10|eth10|100", "9|eth9|10", "100|Eth100|1000",
                                      "9|eth9b|4294967295"};
    EXPECT_EQ(Rows(*g), expected);
  }
}

TEST(GridScenarios, TableSortMovesFormattingAndMarksTheTitle) {
  auto g = FilledTable();
  TableSortBy(*g, 1);
  Num(*g, kActiveColumn, 1);
  // By index the rows are now 9, 9, 10, 100. The "100" row was third before the sort, so its
  // formats must have moved with it.
  Num(*g, kActiveRow, 4);  // "100"
  EXPECT_EQ(Text(*g, kCellText), "100");
  EXPECT_EQ(Num(*g, kCellKind), grid::cell_kind::kInteger);
  // This is the value TableSetUp writes to property 62, and TableFillRow takes it from
  // kIntegerTextColor.
  EXPECT_EQ(Num(*g, kCellTextColor), 0x800000);
  EXPECT_EQ(Text(*g, kCellIntMax), "4294967295");
  Num(*g, kActiveColumn, 2);
  // Column 2 is no integer column, so its cells still have the kind and the flag given to the
  // whole row with the template.
  EXPECT_EQ(Num(*g, kCellKind), 5);
  EXPECT_EQ(Num(*g, kCell222), 1);
  Num(*g, kActiveRow, 0);
  for (LONG c = 1; c <= 3; ++c) {
    Num(*g, kActiveColumn, c);
    EXPECT_EQ(Num(*g, kTitleMark), c == 1 ? 1 : 0);
  }
}

TEST(GridScenarios, TableFitSizesVisibleColumnsToTheirContents) {
  auto g = MakeGrid(0, 0);
  TableSetUp(*g, {"Index", "Hidden", "Description"}, {false, true, false});
  TableFillRow(*g, {"1", "secret value", "a long description"}, {true, false, false});
  TableFit(*g);
  // The title counts as content: "Index" has 5 characters against 1 for the value, and 5 + 1.5 is
  // 6.5. Column 3 is led by its value instead, with 18 + 1.5.
  EXPECT_FLOAT_EQ(g->GetFloatProperty(kColumnWidth, 1), 6.5f);
  // The hidden column is skipped, so its longer value leaves the width at the default.
  EXPECT_FLOAT_EQ(g->GetFloatProperty(kColumnWidth, 2), grid::metrics::kDefaultColumnWidth);
  EXPECT_FLOAT_EQ(g->GetFloatProperty(kColumnWidth, 3), 19.5f);
}

TEST(GridScenarios, SortWithTwoKeysAndDescending) {
  auto g = MakeGrid(2, 5);
  const char* rows[][2] = {{"b", "1"}, {"a", "2"}, {"b", "3"}, {"a", "1"}, {"c", "0"}};
  for (LONG r = 1; r <= 5; ++r) {
    g->SetCellTextAt(1, r, rows[r - 1][0]);
    g->SetCellTextAt(2, r, rows[r - 1][1]);
  }
  // Edges of -1 select the whole sheet, yet the blank title row stays on top after the sort.
  grid_test::SelectBlock(*g, -1, -1, -1, -1);
  Num(*g, kSortKeyColumn, 1, 1);
  Num(*g, kSortKeyDirection, grid::sort_direction::kAscending, 1);
  // The second key only orders rows that tie on the first: the "a" rows come out as 2, 1 and the
  // "b" rows as 3, 1.
  Num(*g, kSortKeyColumn, 2, 2);
  Num(*g, kSortKeyDirection, grid::sort_direction::kDescending, 2);
  Num(*g, kGridCommand, grid::command::kSort);
  EXPECT_EQ(Rows(*g), (Sheet{"|", "a|2", "a|1", "b|3", "b|1", "c|0"}));
}

TEST(GridScenarios, SortOfAPartOfTheSheet) {
  auto g = MakeGrid(2, 4);
  const char* rows[][2] = {{"d", "1"}, {"c", "2"}, {"b", "3"}, {"a", "4"}};
  for (LONG r = 1; r <= 4; ++r) {
    g->SetCellTextAt(1, r, rows[r - 1][0]);
    g->SetCellTextAt(2, r, rows[r - 1][1]);
  }
  Num(*g, kSortKeyColumn, 1, 1);
  Num(*g, kSortKeyDirection, 1, 1);
  // Rows 2 to 3 only, whole rows.
  grid_test::SelectBlock(*g, 1, 2, 2, 3);
  // Only "c" and "b" change places, and their second cells travel with them because the block
  // spans both columns.
  Num(*g, kGridCommand, grid::command::kSort);
  EXPECT_EQ(Rows(*g), (Sheet{"|", "d|1", "b|3", "c|2", "a|4"}));
  // Column 1 only: column 2 stays where it is.
  grid_test::SelectBlock(*g, 1, 1, 1, 4);
  // Column 1 turns from d, b, c, a into a, b, c, d, while column 2 keeps 1, 3, 2, 4. Rows are
  // therefore moved only within the columns of the block.
  Num(*g, kGridCommand, grid::command::kSort);
  EXPECT_EQ(Rows(*g), (Sheet{"|", "a|1", "b|3", "c|2", "d|4"}));
  // No key in use, or another sort mode: nothing moves.
  Num(*g, kSortKeyDirection, 0, 1);
  // Column 2 holds 1, 3, 2, 4, which is in neither order, so either of the two sorts below would
  // visibly change it if it ran.
  grid_test::SelectBlock(*g, 2, 1, 2, 4);
  Num(*g, kSortKeyColumn, 2, 1);
  Num(*g, kGridCommand, grid::command::kSort);
  Num(*g, kSortKeyDirection, 2, 1);
  Num(*g, kSortMode, 1);
  Num(*g, kGridCommand, grid::command::kSort);
  EXPECT_EQ(Rows(*g), (Sheet{"|", "a|1", "b|3", "c|2", "d|4"}));
}

// A start row, a block end and the block switch for one command, with the title and four rows
// expected afterwards.
struct ShiftCase {
  const char* what;
  LONG activeRow;
  LONG blockEndRow;
  LONG applyToBlock;
  LONG command;
  Sheet sheet;
};

// Neither command changes the row count: an insert pushes the last row off and a delete fills up
// with blanks at the end. That is why the dialog sequences adjust kRowCount themselves. Block rows
// may come in either order and are cut to rows 1 to 4, so a block from 0 to 1 deletes row 1 alone.
TEST(GridScenarios, InsertAndDeleteShiftWithinRowCount) {
  const ShiftCase cases[] = {
      {"insert at 2 drops the last row", 2, 2, 0, grid::command::kInsertRow, {"t", "1", "", "2", "3"}},
      {"insert at 1", 1, 1, 0, grid::command::kInsertRow, {"t", "", "1", "2", "3"}},
      {"insert at the last row replaces it", 4, 4, 0, grid::command::kInsertRow, {"t", "1", "2", "3", ""}},
      {"insert ignores the block", 1, 3, 1, grid::command::kInsertRow, {"t", "", "1", "2", "3"}},
      {"insert at the title row does nothing", 0, 0, 0, grid::command::kInsertRow, {"t", "1", "2", "3", "4"}},
      {"insert past RowCount does nothing", 5, 5, 0, grid::command::kInsertRow, {"t", "1", "2", "3", "4"}},
      {"delete one row", 2, 2, 0, grid::command::kDeleteRows, {"t", "1", "3", "4", ""}},
      {"delete without block ignores the block end", 2, 4, 0, grid::command::kDeleteRows,
       {"t", "1", "3", "4", ""}},
      {"delete a block of rows", 2, 3, 1, grid::command::kDeleteRows, {"t", "1", "4", "", ""}},
      {"delete a block given bottom first", 3, 2, 1, grid::command::kDeleteRows, {"t", "1", "4", "", ""}},
      {"delete a block reaching past RowCount", 3, 99, 1, grid::command::kDeleteRows, {"t", "1", "2", "", ""}},
      {"delete the whole sheet", -1, -1, 1, grid::command::kDeleteRows, {"t", "", "", "", ""}},
      {"delete never takes the title row", 0, 1, 1, grid::command::kDeleteRows, {"t", "2", "3", "4", ""}},
      {"delete at the title row alone does nothing", 0, 0, 0, grid::command::kDeleteRows,
       {"t", "1", "2", "3", "4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = MakeGrid(1, 4);
    g->SetCellTextAt(1, 0, "t");
    for (LONG r = 1; r <= 4; ++r) g->SetCellTextAt(1, r, std::to_string(r));
    grid_test::SelectBlock(*g, 1, c.activeRow, 1, c.blockEndRow);
    Num(*g, kApplyToBlock, c.applyToBlock);
    Num(*g, kGridCommand, c.command);
    EXPECT_EQ(Rows(*g), c.sheet);
    EXPECT_EQ(g->RowCount(), 4);
  }
}

// The text read back can differ from the text written, because reading gives every cell of the
// block that lies in the sheet, with tabs between cells and CR LF between rows but none after the
// last.
struct BlockTextCase {
  const char* what;
  LONG col, row, endCol, endRow;
  const char* text;
  Sheet sheet;
  const char* readBack;
};

// A block is put in order and cut to the sheet before use. From (3, 2) to (9, 9) only cell (3, 2)
// remains, so "a" is stored and "b" is dropped.
TEST(GridScenarios, BlockTextEdges) {
  const BlockTextCase cases[] = {
      {"one row, all cells", 1, 1, 3, 1, "a\tb\tc", {"||", "a|b|c", "x|x|x"}, "a\tb\tc"},
      {"missing cells become empty", 1, 1, 3, 1, "a", {"||", "a||", "x|x|x"}, "a\t\t"},
      {"extra cells are dropped", 1, 1, 2, 1, "a\tb\tc\td", {"||", "a|b|x", "x|x|x"}, "a\tb"},
      {"empty fields stay in place", 1, 1, 3, 1, "\t\tc", {"||", "||c", "x|x|x"}, "\t\tc"},
      {"empty text empties the block", 1, 1, 3, 2, "", {"||", "||", "||"}, "\t\t\r\n\t\t"},
      {"two lines over two rows", 2, 1, 3, 2, "a\tb\r\nc\td", {"||", "x|a|b", "x|c|d"}, "a\tb\r\nc\td"},
      {"a bare LF also ends a line", 1, 1, 1, 2, "a\nb", {"||", "a|x|x", "b|x|x"}, "a\r\nb"},
      {"extra lines are dropped", 1, 1, 1, 1, "a\r\nb\r\nc", {"||", "a|x|x", "x|x|x"}, "a"},
      {"block given right to left", 3, 1, 2, 1, "a\tb", {"||", "x|a|b", "x|x|x"}, "a\tb"},
      {"block partly outside the sheet", 3, 2, 9, 9, "a\tb", {"||", "x|x|x", "x|x|a"}, "a"},
      {"block wholly outside the sheet", 5, 1, 6, 1, "a", {"||", "x|x|x", "x|x|x"}, ""},
      {"the title row can be a block", 1, 0, 3, 0, "T1\tT2", {"T1|T2|", "x|x|x", "x|x|x"}, "T1\tT2\t"},
      {"whole sheet by -1 edges", -1, -1, -1, -1, "a\tb\tc\r\nd", {"||", "a|b|c", "d||"}, "a\tb\tc\r\nd\t\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = MakeGrid(3, 2);
    // Every data cell starts as "x", which tells a cell left alone from one that was emptied.
    for (LONG r = 1; r <= 2; ++r)
      for (LONG col = 1; col <= 3; ++col) g->SetCellTextAt(col, r, "x");
    grid_test::SelectBlock(*g, c.col, c.row, c.endCol, c.endRow);
    Text(*g, kBlockText, c.text);
    EXPECT_EQ(Rows(*g), c.sheet);
    EXPECT_EQ(Text(*g, kBlockText), c.readBack);
  }
}

TEST(GridScenarios, SelectionModes) {
  struct Case {
    const char* what;
    LONG mode;
    std::vector<LONG> clicks;
    std::vector<LONG> selected;
    // 0 means that no row is selected; with several selected rows it is the topmost one.
    LONG selectedRow;
  };
  // In the toggle case the second click on row 3 takes it out again, so clicks 1, 3, 2, 3 leave
  // rows 1 and 2.
  const Case cases[] = {
      {"mode 1 selects no rows", 1, {1, 2}, {}, 0},
      {"mode 3 keeps one row", 3, {1, 3}, {3}, 3},
      {"mode 4 toggles rows", 4, {1, 3, 2, 3}, {1, 2}, 1},
      {"title clicks select nothing", 4, {0}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = MakeGrid(2, 3);
    Num(*g, kRowSelectMode, c.mode);
    for (LONG r : c.clicks) g->ClickCell(1, r);
    EXPECT_EQ(grid_test::SelectedRows(*g), c.selected);
    EXPECT_EQ(Num(*g, kSelectedRow), c.selectedRow);
    EXPECT_EQ(Num(*g, kSelectedRowCount), LONG(c.selected.size()));
  }
}

TEST(GridScenarios, SelectionFollowsRowsAndModeChanges) {
  auto g = MakeGrid(1, 4);
  Num(*g, kRowSelectMode, 4);
  g->ClickCell(1, 2);
  g->ClickCell(1, 4);
  // Moving the active row does not touch the selection. The insert at row 1 then shifts the
  // selected rows 2 and 4 to 3 and 5, and 5 is beyond the four rows.
  Num(*g, kActiveRow, 1);
  Num(*g, kGridCommand, grid::command::kInsertRow);  // row 4 falls off
  EXPECT_EQ(grid_test::SelectedRows(*g), (std::vector<LONG>{3}));
  Num(*g, kActiveRow, 2);
  // Writing this property selects the active row without a click. With rows 2 and 3 selected,
  // deleting row 1 moves the selection to 1 and 2.
  Num(*g, kRowIsSelected, 1);
  Num(*g, kActiveRow, 1);
  Num(*g, kGridCommand, grid::command::kDeleteRows);
  EXPECT_EQ(grid_test::SelectedRows(*g), (std::vector<LONG>{1, 2}));
  Num(*g, kRowCount, 1);  // dropped rows take their selection with them
  EXPECT_EQ(grid_test::SelectedRows(*g), (std::vector<LONG>{1}));
  // Rows that come back by growing the sheet are unselected, so the click on row 3 makes the
  // selection 1 and 3 before the mode changes.
  Num(*g, kRowCount, 4);
  g->ClickCell(1, 3);
  Num(*g, kRowSelectMode, 3);  // single-row mode keeps the first
  EXPECT_EQ(grid_test::SelectedRows(*g), (std::vector<LONG>{1}));
  // A mode without row selection drops the remaining selected row.
  Num(*g, kRowSelectMode, 1);
  EXPECT_EQ(grid_test::SelectedRows(*g), (std::vector<LONG>{}));
}

}  // namespace
