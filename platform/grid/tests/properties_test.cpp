/*
 * Checks the grid's numbered properties: what is stored, what is refused, and which cells a write
 * reaches. A property without an index for its target acts on the active cell, which the tests
 * place by setting kActiveColumn and kActiveRow first; -1 there, or kApplyToBlock, widens a write
 * to several cells. Numbers, floats and texts have a setter and getter each, and a value set as
 * one type can be read as another. Most tests build a fresh grid with MakeGrid, while those that
 * depend on the font fill in a VbxCreateInfo themselves. Results are read back through properties
 * or as joined rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "grid_test_support.h"

namespace {

using namespace grid::prop;
using grid_test::MakeGrid;
using grid_test::Num;
using grid_test::Text;

struct RoundTrip {
  const char* what;
  WORD property;
  short index;
  // The type held here decides which setter and getter the test uses, so an entry must hold the
  // type in which its property is to be compared.
  std::variant<LONG, float, const char*> value;
};

// Every property the programs set or read, set on a 5 x 4 sheet with the
// active cell at (2, 3), and read back the way it was set.
const RoundTrip kRoundTrips[] = {
    {"Prop12", 12, 0, LONG(0)},
    {"Prop13", 13, 0, LONG(17)},
    {"Prop26", 26, 0, LONG(0)},
    {"Prop28", 28, 0, LONG(0)},
    {"Prop35", 35, 0, LONG(0)},
    {"Prop42", 42, 0, LONG(3)},
    {"Prop62", kIntegerTextColor, 0, LONG(0x800000)},
    {"Prop94", 94, 0, LONG(0)},
    {"Prop97", 97, 0, LONG(1)},
    {"Prop98", 98, 0, LONG(1)},
    {"Prop103", 103, 0, LONG(1)},
    {"Prop117", 117, 0, LONG(0)},
    {"Prop171", 171, 0, LONG(0xFFFFFF)},
    {"Prop174", 174, 0, LONG(1)},
    {"Prop176", 176, 0, LONG(2)},
    {"Prop180", 180, 0, LONG(6)},
    {"Prop204", 204, 0, LONG(6)},
    {"Prop205", 205, 0, LONG(2)},
    {"Prop161 of row 2", 161, 2, LONG(7)},
    {"PrintJobName", kPrintJobName, 0, "Hub IpSeed print job"},
    {"PrintAbortMsg", kPrintAbortMsg, 0, "Aborting print operation ..."},
    {"PrintHeader", kPrintHeader, 0, "Hub IpSeed - Reserved IP Blocks"},
    {"PrintFooter", kPrintFooter, 0, "Footer"},
    {"Prop126", 126, 0, LONG(1)},
    {"Prop132", 132, 0, LONG(3)},
    {"Prop138", 138, 0, LONG(4)},
    {"Prop152", 152, 0, LONG(1)},
    {"SortMode", kSortMode, 0, LONG(0)},
    {"SortKeyColumn 2", kSortKeyColumn, 2, LONG(4)},
    {"SortKeyDirection 3", kSortKeyDirection, 3, LONG(1)},
    {"RedrawEnabled", kRedrawEnabled, 0, LONG(0)},
    {"ApplyToBlock", kApplyToBlock, 0, LONG(0)},
    {"RowSelectMode", kRowSelectMode, 0, LONG(4)},
    {"BlockEndColumn", kBlockEndColumn, 0, LONG(5)},
    {"BlockEndRow", kBlockEndRow, 0, LONG(4)},
    {"GridCommand (no action)", kGridCommand, 0, LONG(99)},
    {"ColumnWidth of column 3", kColumnWidth, 3, 12.5f},
    {"ColumnWidth of the row header", kColumnWidth, 0, 4.0f},
    {"RowHeight of row 2", kRowHeight, 2, 15.0f},
    {"ColumnHidden", kColumnHidden, 0, LONG(1)},
    {"RowIsSelected", kRowIsSelected, 0, LONG(1)},
    {"title mark (Prop5)", kTitleMark, 0, LONG(1)},
    {"CellFillColor", kCellFillColor, 0, LONG(0xC0C0C0)},
    {"CellKind", kCellKind, 0, LONG(2)},
    {"CellTextColor", kCellTextColor, 0, LONG(0x800000)},
    {"CellText", kCellText, 0, "192.1.2.10"},
    {"Prop74", kCell74, 0, LONG(0)},
    {"CellIntMax", kCellIntMax, 0, "4294967295"},
    {"CellIntMin", kCellIntMin, 0, "0"},
    {"Prop105", kCell105, 0, "choice"},
    {"Prop222", kCell222, 0, LONG(1)},
    {"Prop233", kCell233, 0, LONG(1)},
};

TEST(GridProperties, EveryPropertyReadsBackWhatWasSet) {
  for (const auto& c : kRoundTrips) {
    SCOPED_TRACE(c.what);
    // A new grid for each entry keeps one property's value from affecting the next. Columns 2 and
    // 3 and row 2 named by the entries exist in its 5 x 4 sheet.
    auto g = MakeGrid(5, 4);
    Num(*g, kActiveColumn, 2);
    Num(*g, kActiveRow, 3);
    // Row selection is switched on beforehand, so that the RowIsSelected entry is set in a grid
    // that selects rows.
    Num(*g, kRowSelectMode, 4);
    if (auto* n = std::get_if<LONG>(&c.value)) {
      g->SetNumProperty(c.property, c.index, *n);
      EXPECT_EQ(g->GetNumProperty(c.property, c.index), *n);
    } else if (auto* f = std::get_if<float>(&c.value)) {
      g->SetFloatProperty(c.property, c.index, *f);
      EXPECT_FLOAT_EQ(g->GetFloatProperty(c.property, c.index), *f);
    } else {
      const char* t = std::get<const char*>(c.value);
      g->SetStrProperty(c.property, c.index, t);
      EXPECT_EQ(g->GetStrProperty(c.property, c.index), t);
    }
  }
}

TEST(GridProperties, UnsetPropertiesReadAsZeroAndEmpty) {
  auto g = MakeGrid(3, 3);
  EXPECT_EQ(Num(*g, 42), 0);
  EXPECT_EQ(Text(*g, kPrintHeader), "");
  EXPECT_FLOAT_EQ(g->GetFloatProperty(130, 0), 0.0f);
  // With nothing selected, the selected row reads as 0, which is the title row's number and so
  // never a data row.
  EXPECT_EQ(Num(*g, kSelectedRow), 0);
  EXPECT_EQ(Num(*g, kSelectedRowCount), 0);
}

TEST(GridProperties, TemplateGivesFontAndInitialValues) {
  // The IP-block grid's template entry.
  win::VbxCreateInfo info;
  info.name = "Spread1";
  info.font = win::VbxFont{"Arial", -180, 400};
  // The pairs are property and value, applied when the grid is constructed. The 7 given to
  // property 43 comes out below as the column count.
  info.initialValues = {{12, 0},  {13, 17},          {26, 0},  {28, 0},  {35, 0},   {43, 7},
                        {44, 0},  {62, 0x800000},    {94, 0},  {103, 1}, {153, 4},  {171, 0xFFFFFF},
                        {174, 1}, {176, 0},          {180, 6}};
  grid::SpreadSheet g(info);
  EXPECT_EQ(g.Font(), (win::VbxFont{"Arial", -180, 400}));
  EXPECT_EQ(g.Name(), "Spread1");
  for (const auto& v : info.initialValues) EXPECT_EQ(g.GetNumProperty(v.property, 0), v.value) << v.property;
  EXPECT_EQ(g.ColumnCount(), 7);
  EXPECT_EQ(g.RowCount(), 0);
}

struct CountCase {
  const char* what;
  WORD property;
  LONG set;
  LONG expected;
};

// Each case starts from 3 columns and 4 rows. A count outside the limits is refused, not cut to
// the nearest limit: 32768 rows leave the 4 that were there, and 256 columns leave the 3. Zero and
// the limits themselves are accepted.
TEST(GridProperties, RowAndColumnCountEdges) {
  const CountCase cases[] = {
      {"rows lowered", kRowCount, 2, 2},        {"rows to 0", kRowCount, 0, 0},
      {"rows raised", kRowCount, 9, 9},         {"rows negative refused", kRowCount, -1, 4},
      {"rows at limit", kRowCount, 32767, 32767}, {"rows over limit refused", kRowCount, 32768, 4},
      {"columns lowered", kColumnCount, 1, 1},  {"columns to 0", kColumnCount, 0, 0},
      {"columns at limit", kColumnCount, 255, 255}, {"columns over limit refused", kColumnCount, 256, 3},
      {"columns negative refused", kColumnCount, -5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = MakeGrid(3, 4);
    Num(*g, c.property, c.set);
    EXPECT_EQ(Num(*g, c.property), c.expected);
  }
}

TEST(GridProperties, LoweringRowCountDropsRowsAndZeroKeepsTitles) {
  auto g = MakeGrid(2, 3);
  grid_test::SetTitles(*g, {"A", "B"});
  for (LONG r = 1; r <= 3; ++r) g->SetCellTextAt(1, r, "r" + std::to_string(r));
  // Lowering the count must discard the texts of rows 2 and 3, not just hide them; otherwise r2
  // and r3 would turn up again when the count is raised.
  Num(*g, kRowCount, 1);
  Num(*g, kRowCount, 3);  // the dropped rows come back empty
  EXPECT_EQ(grid_test::Rows(*g), (std::vector<std::string>{"A|B", "r1|", "|", "|"}));
  Num(*g, kRowCount, 0);
  EXPECT_EQ(grid_test::Rows(*g), (std::vector<std::string>{"A|B"}));
  // Columns behave the same way, titles included: B is lost with column 2, and the column returns
  // with an empty title.
  Num(*g, kColumnCount, 1);
  Num(*g, kColumnCount, 2);
  EXPECT_EQ(grid_test::Rows(*g), (std::vector<std::string>{"A|"}));
}

TEST(GridProperties, IndexesOutsideTheModelAreRefused) {
  auto g = MakeGrid(3, 3);
  g->SetFloatProperty(kColumnWidth, 4, 20.0f);
  g->SetFloatProperty(kColumnWidth, -1, 20.0f);
  g->SetFloatProperty(kRowHeight, 4, 20.0f);
  // A negative width and a NaN are both refused, and the default width stays. NaN needs its own
  // case because it compares false with everything, so a plain test for less than zero lets it
  // through.
  g->SetFloatProperty(kColumnWidth, 1, -3.0f);
  g->SetFloatProperty(kColumnWidth, 2, std::numeric_limits<float>::quiet_NaN());
  // Reading an index outside the sheet gives 0 and not the default, so a refused write cannot be
  // mistaken for a stored one.
  EXPECT_FLOAT_EQ(g->GetFloatProperty(kColumnWidth, 4), 0.0f);
  EXPECT_FLOAT_EQ(g->GetFloatProperty(kRowHeight, 4), 0.0f);
  EXPECT_FLOAT_EQ(g->GetFloatProperty(kColumnWidth, 1), grid::metrics::kDefaultColumnWidth);
  EXPECT_FLOAT_EQ(g->GetFloatProperty(kColumnWidth, 2), grid::metrics::kDefaultColumnWidth);
  // Properties beyond the control's list.
  g->SetNumProperty(251, 0, 5);
  // The largest number a WORD can hold, far beyond the property list, must not reach any storage.
  g->SetNumProperty(0xFFFF, 0, 5);
  EXPECT_EQ(g->GetNumProperty(251, 0), 0);
  // A cell outside the sheet.
  Num(*g, kActiveColumn, 4);
  Num(*g, kActiveRow, 1);
  Text(*g, kCellText, "x");
  // Column 0 is the row header and takes no text through this property.
  Num(*g, kActiveColumn, 0);
  Text(*g, kCellText, "x");
  Num(*g, kActiveColumn, 1);
  Num(*g, kActiveRow, 4);
  Text(*g, kCellText, "x");
  // The row is -2 because -1 would be valid and address every data row.
  Num(*g, kActiveRow, -2);
  Text(*g, kCellText, "x");
  // Four rows are expected, the titles and three data rows, all still empty after the refused
  // writes.
  EXPECT_EQ(grid_test::Rows(*g), (std::vector<std::string>{"||", "||", "||", "||"}));
  EXPECT_EQ(g->SetCellTextAt(4, 1, "x"), FALSE);
  EXPECT_EQ(g->SetCellTextAt(1, 4, "x"), FALSE);
  EXPECT_EQ(g->CellTextAt(-1, 0), "");
}

TEST(GridProperties, TextsAreBoundedAndNullIsEmpty) {
  auto g = MakeGrid(2, 1);
  Num(*g, kActiveColumn, 1);
  Num(*g, kActiveRow, 1);
  // Longer than the limit, so both ways of setting a text, by property and by SetCellTextAt, have
  // to cut it to kMaxCellText.
  std::string longText(5000, 'x');
  Text(*g, kCellText, longText.c_str());
  EXPECT_EQ(Text(*g, kCellText).size(), grid::limits::kMaxCellText);
  Text(*g, kCellText, nullptr);
  EXPECT_EQ(Text(*g, kCellText), "");
  g->SetCellTextAt(2, 1, longText);
  EXPECT_EQ(g->CellTextAt(2, 1).size(), grid::limits::kMaxCellText);
}

TEST(GridProperties, MinusOneAddressesEveryDataRowOrColumn) {
  auto g = MakeGrid(3, 2);
  // Column -1 with row 2 writes the text into all three cells of that row and into no other row.
  Num(*g, kActiveColumn, -1);
  Num(*g, kActiveRow, 2);
  Text(*g, kCellText, "all");
  Num(*g, kActiveColumn, 2);
  // Now the column is fixed and the row is -1: the color goes to data rows 1 and 2 of column 2,
  // and row 0 is left out.
  Num(*g, kActiveRow, -1);
  Num(*g, kCellFillColor, 0x0000FF);
  EXPECT_EQ(grid_test::Rows(*g), (std::vector<std::string>{"||", "||", "all|all|all"}));
  Num(*g, kActiveRow, 0);
  EXPECT_EQ(Num(*g, kCellFillColor), LONG(grid::kDefaultFillColor));  // titles untouched
  Num(*g, kActiveRow, 1);
  EXPECT_EQ(Num(*g, kCellFillColor), 0x0000FF);
  // Column properties follow the same rule, so one write hides all three columns.
  Num(*g, kActiveColumn, -1);
  Num(*g, kColumnHidden, 1);
  for (LONG c = 1; c <= 3; ++c) {
    Num(*g, kActiveColumn, c);
    EXPECT_EQ(Num(*g, kColumnHidden), 1);
  }
}

TEST(GridProperties, ApplyToBlockSetsEveryCellOfTheBlock) {
  auto g = MakeGrid(4, 4);
  grid_test::SelectBlock(*g, 2, 2, 3, 3);
  Num(*g, kApplyToBlock, 1);
  Num(*g, kCellKind, 5);
  Num(*g, kCell222, 1);
  // Turned off before the check, which moves the active cell and with it the first corner of the
  // block.
  Num(*g, kApplyToBlock, 0);
  for (LONG r = 1; r <= 4; ++r)
    for (LONG c = 1; c <= 4; ++c) {
      Num(*g, kActiveColumn, c);
      Num(*g, kActiveRow, r);
      // The block runs from (2, 2) to (3, 3), both corners included, so 4 of the 16 cells carry
      // the new values and the other 12 still read 0.
      bool inside = r >= 2 && r <= 3 && c >= 2 && c <= 3;
      EXPECT_EQ(Num(*g, kCellKind), inside ? 5 : 0) << c << "," << r;
      EXPECT_EQ(Num(*g, kCell222), inside ? 1 : 0) << c << "," << r;
    }
}

TEST(GridProperties, ContentWidthAndHeightsUseTheFontMetric) {
  win::VbxCreateInfo info;
  info.font = win::VbxFont{"Arial", -165, 400};
  info.initialValues = {{kColumnCount, 2}, {kRowCount, 2}};
  grid::SpreadSheet g(info);
  g.SetCellTextAt(1, 0, "Index");
  g.SetCellTextAt(1, 2, "ifDescription");
  // The content width is counted in characters of the longest text: ifDescription has 13, and the
  // title Index only 5. A column without text gives 0.
  EXPECT_FLOAT_EQ(g.GetFloatProperty(kColumnContentWidth, 1), 13.0f);
  EXPECT_FLOAT_EQ(g.GetFloatProperty(kColumnContentWidth, 2), 0.0f);
  g.SetFloatProperty(kColumnContentWidth, 1, 99.0f);  // read only
  EXPECT_FLOAT_EQ(g.GetFloatProperty(kColumnContentWidth, 1), 13.0f);
  // 11-pixel characters: rows of 15 pixels, 11.25 points.
  EXPECT_FLOAT_EQ(g.GetFloatProperty(kRowHeight, 1), 11.25f);
  // The font height of -165 twips is 11 pixels at 15 twips each, and the average character is then
  // 6 pixels wide.
  EXPECT_EQ(g.FontMetric().avgCharWidthPx, 6);
}

TEST(GridProperties, NumbersAndTextsConvert) {
  auto g = MakeGrid(2, 2);
  Num(*g, kActiveColumn, 1);
  Num(*g, kActiveRow, 1);
  Num(*g, kCellText, 42);
  EXPECT_EQ(Text(*g, kCellText), "42");
  Text(*g, kCellIntMax, "4294967295");
  // The text is 0xFFFFFFFF, which read as a signed 32-bit number is -1. A conversion that stopped
  // at the largest signed value would lose the limit.
  EXPECT_EQ(Num(*g, kCellIntMax), -1);  // all 32 bits kept
  // Counts accept other types too: a text of 1 leaves one column, and a float of 3.0 makes three
  // rows.
  Text(*g, kColumnCount, "1");
  EXPECT_EQ(g->ColumnCount(), 1);
  g->SetFloatProperty(kRowCount, 0, 3.0f);
  EXPECT_EQ(g->RowCount(), 3);
  g->SetFloatProperty(kColumnWidth, 1, 10.5f);
  // The stored float is rounded when read as a number, so 10.5 gives 11 and not 10.
  EXPECT_EQ(g->GetNumProperty(kColumnWidth, 1), 11);
}

}  // namespace
