/*
 * Builds small sheets through grid properties and checks the two outputs made from them: the text
 * rendering and the print job. LogLikeGrid supplies the shared sheet, which has one hidden column,
 * a sort mark, a selected row and two kinds of colouring. The print tests install a sink, send the
 * print command and inspect the job the sink receives. That sink is set through a free function,
 * not on a grid, so each test that installs one clears it again before ending.
 */
#include <gtest/gtest.h>

#include "grid_test_support.h"

namespace {

using namespace grid::prop;
using grid_test::MakeGrid;
using grid_test::Num;
using grid_test::Text;

std::unique_ptr<grid::SpreadSheet> LogLikeGrid() {
  auto g = MakeGrid(4, 3);
  Num(*g, kRowSelectMode, 4);
  grid_test::SetTitles(*g, {"Date", "Mac", "Secret", "Reason"});
  // Column properties act on the active column, so this hides "Secret" and its values must appear
  // in neither output.
  Num(*g, kActiveColumn, 3);
  Num(*g, kColumnHidden, 1);
  Num(*g, kActiveColumn, 1);
  Num(*g, kActiveRow, 0);
  Num(*g, kTitleMark, 1);
  const char* rows[][4] = {{"01/03/97", "0000c0112233", "s1", "All IP unavailable"},
                           {"01/02/97", "0000c0445566", "s2", "no IP range assigned"},
                           {"01/01/97", "", "s3", "x"}};
  for (LONG r = 1; r <= 3; ++r)
    for (LONG c = 1; c <= 4; ++c) g->SetCellTextAt(c, r, rows[r - 1][c - 1]);
  // Row 1 coloured whole, row 3 in one cell only.
  grid_test::SelectBlock(*g, 1, 1, 4, 1);
  // While this is on, cell properties reach the whole block, here row 1. It goes off again so that
  // the later text colour lands only in cell (4, 3).
  Num(*g, kApplyToBlock, 1);
  Num(*g, kCellFillColor, 0xC0C0C0);
  Num(*g, kCellTextColor, 0xFFFFFF);
  Num(*g, kApplyToBlock, 0);
  Num(*g, kActiveColumn, 4);
  Num(*g, kActiveRow, 3);
  // A COLORREF holds red in its low byte, so 0x0000FF is rendered as #FF0000.
  Num(*g, kCellTextColor, 0x0000FF);
  g->ClickCell(1, 2);
  return g;
}

TEST(GridRendering, TextShowsVisibleColumnsTitlesRowsColoursAndTheSortMark) {
  auto g = LogLikeGrid();
  // The star marks the clicked row. Notes in brackets name no cell when the whole row shares the
  // format, while c4 is the sheet's column number, although only three columns are visible.
  EXPECT_EQ(g->RenderText(),
            "Spread1: 3 rows, 4 columns, 1 hidden\n"
            "  | Date ^   | Mac          | Reason               |\n"
            "1 | 01/03/97 | 0000c0112233 | All IP unavailable   |  [fill #C0C0C0, text #FFFFFF]\n"
            "2*| 01/02/97 | 0000c0445566 | no IP range assigned |\n"
            "3 | 01/01/97 |              | x                    |  [c4 text #FF0000]\n");
}

TEST(GridRendering, EmptySheets) {
  auto none = MakeGrid(0, 0);
  EXPECT_EQ(none->RenderText(), "Spread1: 0 rows, 0 columns\n  |\n");
  auto titlesOnly = MakeGrid(2, 0);
  grid_test::SetTitles(*titlesOnly, {"A", ""});
  EXPECT_EQ(titlesOnly->RenderText(), "Spread1: 0 rows, 2 columns\n  | A |   |\n");
}

TEST(GridPrinting, JobCarriesTextsSettingsAndPages) {
  auto g = LogLikeGrid();
  Text(*g, kPrintAbortMsg, "Aborting print operation ...");
  Text(*g, kPrintHeader, "Hub IpSeed - IP Assignment Problem Log");
  Text(*g, kPrintFooter, "Footer");
  Text(*g, kPrintJobName, "Hub IpSeed print job");
  const std::pair<WORD, LONG> settings[] = {{135, 1}, {137, 2}, {136, 3}, {138, 4}, {129, 1}, {130, 0}, {126, 1},
                                            {152, 0}, {128, 0}, {134, 4}, {133, 2}, {127, 1}, {131, 1}, {132, 3}};
  for (auto [p, v] : settings) Num(*g, p, v);
  std::vector<grid::PrintJob> printed;
  grid::SetPrintSink([&](const grid::PrintJob& job) {
    printed.push_back(job);
    return TRUE;
  });
  Num(*g, kGridCommand, grid::command::kPrint);
  // The sink holds a reference to the local vector, so it must not outlive this test.
  grid::SetPrintSink({});
  ASSERT_EQ(printed.size(), 1u);
  const grid::PrintJob& job = printed[0];
  EXPECT_EQ(job.jobName, "Hub IpSeed print job");
  EXPECT_EQ(job.abortMessage, "Aborting print operation ...");
  EXPECT_EQ(job.header, "Hub IpSeed - IP Assignment Problem Log");
  EXPECT_EQ(job.footer, "Footer");
  EXPECT_EQ(job.settings.size(), 14u);
  EXPECT_EQ(job.settings.at(132), 3);
  EXPECT_EQ(job.settings.at(152), 0);
  ASSERT_EQ(job.pages.size(), 1u);
  // Columns are padded to their widest text plus two spaces: "Date" takes 8 + 2 characters because
  // the dates are 8 long.
  EXPECT_EQ(job.pages[0].lines, (std::vector<std::string>{"Date      Mac           Reason",
                                                           "01/03/97  0000c0112233  All IP unavailable",
                                                           "01/02/97  0000c0445566  no IP range assigned",
                                                           "01/01/97                x"}));
  ASSERT_TRUE(g->LastPrintJob());
  EXPECT_EQ(g->LastPrintJob()->jobName, "Hub IpSeed print job");
}

TEST(GridPrinting, LongSheetsBreakIntoPagesWithTitlesOnEach) {
  // Two full pages and one row over force a third page. The title line comes on top of the row
  // limit, hence kPrintRowsPerPage + 1 lines on page one.
  const LONG rows = 2 * grid::kPrintRowsPerPage + 1;
  auto g = MakeGrid(1, rows);
  g->SetCellTextAt(1, 0, "N");
  for (LONG r = 1; r <= rows; ++r) g->SetCellTextAt(1, r, std::to_string(r));
  grid::PrintJob job = g->BuildPrintJob();
  ASSERT_EQ(job.pages.size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(job.pages[p].number, int(p + 1));
    EXPECT_EQ(job.pages[p].lines.front(), "N");
  }
  EXPECT_EQ(job.pages[0].lines.size(), std::size_t(grid::kPrintRowsPerPage + 1));
  EXPECT_EQ(job.pages[2].lines, (std::vector<std::string>{"N", std::to_string(rows)}));
  auto empty = MakeGrid(1, 0);
  EXPECT_EQ(empty->BuildPrintJob().pages.size(), 1u);  // the titles still print
}

TEST(GridPrinting, NoSinkPrintsNothingAndASinkMayEndTheGrid) {
  auto g = MakeGrid(1, 1);
  Num(*g, kGridCommand, grid::command::kPrint);  // no printing layer: dropped
  EXPECT_TRUE(g->LastPrintJob());
  grid::SetPrintSink([&](const grid::PrintJob&) {
    g.reset();  // the abort window's messages closed the dialog
    return FALSE;
  });
  // The sink destroys the grid while this call is still running, so the print path must not touch
  // the grid after the sink returns.
  g->SetNumProperty(kGridCommand, 0, grid::command::kPrint);
  grid::SetPrintSink({});
  EXPECT_EQ(g, nullptr);
}

}  // namespace
