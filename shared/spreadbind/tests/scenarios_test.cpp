// The calls the programs' grid dialogs make through the binding, replayed on
// the real grid control of SSPP20.VBX in a dialog made from their templates:
// the policy dialog's two grids (blocks added and sorted, a person's click
// reaching the binding, delete; log rows loaded, selected, deleted, written
// back, printed to a PDF) and the table dialog's grid (set-up, rows filled
// with integer cells, sort by a double-clicked title, fitting widths, sizes
// in twips, a tab file). Clock: virtual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/wnd.h"
#include "grid/exports.h"
#include "grid/spreadsheet.h"
#include "spreadbind/exports.h"
#include "spreadbind/spreadsheet.h"
#include "spreadbind_test_support.h"
#include "ui/headless.h"
#include "ui/printing.h"
#include "win/dialog.h"
#include "win/pdf_text.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using spreadbind_test::VbxItem;
using win::testing::PdfText;
using win::testing::RunInTask;

// The binding's function types are the library's where it publishes one.
static_assert(std::is_same_v<spreadbind::export_type::SpreadGetText, grid::export_type::SpreadGetText>);
// A parameter or return type that differs from the library's stops the build here, rather than
// showing up in a call through a function pointer of the wrong type.
static_assert(std::is_same_v<spreadbind::export_type::SpreadSetText, grid::export_type::SpreadSetText>);
static_assert(std::is_same_v<spreadbind::export_type::SpreadSaveTabFile, grid::export_type::SpreadSaveTabFile>);
static_assert(std::is_same_v<spreadbind::export_type::SpreadAddCustomFunction,
                             grid::export_type::SpreadAddCustomFunction>);
static_assert(std::is_same_v<spreadbind::export_type::SpreadColWidthToTwips, grid::export_type::SpreadColWidthToTwips>);
static_assert(std::is_same_v<spreadbind::export_type::SpreadRowHeightToTwips,
                             grid::export_type::SpreadRowHeightToTwips>);
static_assert(std::is_same_v<spreadbind::export_type::SSFreeString, grid::export_type::SSFreeString>);
static_assert(std::is_same_v<spreadbind::export_type::SSDerefHlstrLen, grid::export_type::SSDerefHlstrLen>);

// The policy dialog's template entries, with the initial values its template gives.
std::vector<win::DialogItem> PolicyItems() {
  // Each pair is a property number and its starting value; 43, for example, gives the column
  // count, 7 for item 1000 and 9 for item 160. The first test reads several of these back through
  // the binding, so changing a value here means changing its expectation there. The item numbers
  // are what Attach looks up.
  return {
      VbxItem(1000, "SSPP20.VBX;SpreadSheet;Spread1",
              {{12, 0}, {13, 17}, {26, 0}, {28, 0}, {35, 0}, {43, 7}, {44, 0}, {62, 0x800000}, {94, 0}, {103, 1},
               {153, 4}, {171, 0xFFFFFF}, {174, 1}, {176, 0}, {180, 6}},
              win::VbxFont{"Arial", -180, 400}),
      VbxItem(160, "SSPP20.VBX;SpreadSheet;Spread2",
              {{12, 0}, {13, 17}, {26, 0}, {28, 0}, {35, 0}, {43, 9}, {44, 0}, {62, 0xA0A0A0}, {94, 0}, {103, 1},
               {153, 4}, {171, 0xFFFFFF}, {176, 0}, {180, 6}},
              win::VbxFont{"Arial", -180, 700}),
  };
}

// The table dialog's single grid starts with ten columns (property 43).
// GridFunctionsOnTheRealLibrary relies on that when it treats column 11 as outside the sheet,
// while TableDialog::SetUp replaces both the rows and the column count.
std::vector<win::DialogItem> TableItems() {
  return {VbxItem(102, "SSPP20.VBX;SpreadSheet;IDC_SPREAD1",
                  {{12, 0}, {13, 17}, {35, 0}, {43, 10}, {44, 10}, {94, 0}, {98, 1}}, win::VbxFont{"Arial", -165, 400})};
}

// Goes past the binding to the control's own object, for checks on what really reached the
// library, such as the font or the registered custom functions. The reference is borrowed from the
// control, so use it only while the dialog exists.
grid::SpreadSheet& Model(const CVBControl& control) {
  auto* model = dynamic_cast<grid::SpreadSheet*>(control.GetControl());
  EXPECT_NE(model, nullptr);
  return *model;
}

// A person's click or double click on a cell, as the UI backend delivers it.
void PersonClicks(const CVBControl& control, LONG column, LONG row, bool twice = false) {
  // wParam tells a double click (1) from a single one (0); the column travels in the low word of
  // lParam and the row in the high word, so column 2, row 3 is 0x00030002. SendMessage returns
  // only after the message is handled, so the tests can check the recorded clicks on the next
  // line.
  SendMessage(control.GetSafeHwnd(), win::VbxCellInputMessage(), twice ? 1 : 0, MAKELPARAM(WORD(column), WORD(row)));
}

// The dialog window as the framework sees it: a VBX event of one of its
// controls goes to the binding of that control.
class GridParent : public CWnd {
 public:
  // Both pointers are borrowed. The control must be the very object that is also set as the
  // binding's pControl, because events are matched by address, not by window handle or item
  // number.
  std::vector<std::pair<CVBControl*, CSpreadSheet*>> routes;
  BOOL OnVbxEvent(UINT, const VBXEVENT& event) override {
    // The event's number and parameters are passed on unchanged; the binding turns them into its
    // OnSpreadEvent calls. With two grids in one dialog, this comparison keeps one grid's clicks
    // out of the other's binding.
    for (auto& [control, sheet] : routes)
      if (control == event.pControl) sheet->OnVBXEvent(event.iEvent, event.pControl, event.lpParams, event.cParams);
    // The answer is the same whether or not a route matched, so an event of an unrouted control is
    // dropped silently.
    return TRUE;
  }
};

// A binding that answers the grid's CLICK and DBLCLICK (events 3 and 4).
class ClickedSheet : public CSpreadSheet {
 public:
  // Both kinds of event share one list, which lets a test check their order as well as their
  // number.
  std::vector<std::string> clicks;
  // Left empty unless a test sets it; OnSpreadEvent4 checks for that before calling.
  std::function<void(LONG column, LONG row)> onDoubleClick;
  void OnSpreadEvent3(LONG column, LONG row) override {
    clicks.push_back("click " + std::to_string(column) + "," + std::to_string(row));
  }
  void OnSpreadEvent4(LONG column, LONG row) override {
    // Recorded before the callback runs, so the entry is in the list even while the callback is
    // sorting the grid.
    clicks.push_back("dblclick " + std::to_string(column) + "," + std::to_string(row));
    if (onDoubleClick) onDoubleClick(column, row);
  }
};

// Every data row through SpreadGetText, cells joined by '|'.
std::vector<std::string> RowsOf(CSpreadSheet& sheet) {
  // Starts at row 1, which leaves out the titles in row 0. Hidden columns are included: the table
  // test finds the values of its hidden column 3 in these strings.
  std::vector<std::string> rows;
  LONG columns = sheet.ColumnCount().GetNum();
  for (LONG r = 1; r <= sheet.RowCount().GetNum(); ++r) {
    std::string row;
    for (LONG c = 1; c <= columns; ++c) {
      // The text belongs to the binding and goes back to the library on the next SpreadGetText, so
      // it is copied into a std::string before the loop moves on.
      LPSTR text = sheet.SpreadGetText(c, r);
      // A null result becomes "(null)", so a failed read shows up in the comparison instead of
      // crashing the std::string constructor.
      row += (c > 1 ? "|" : "") + std::string(text ? text : "(null)");
    }
    rows.push_back(row);
  }
  return rows;
}

// The policy dialog's calls.
void SetUpGrid(CSpreadSheet& sheet, const std::vector<std::string>& titles, LONG selectMode, bool policy) {
  // The column count follows from the titles, so the policy grid goes from the template's 7
  // columns to 5 and the log grid from 9 to 8. It is set first so that each title has a column to
  // go into.
  sheet.ColumnCount().SetNum(LONG(titles.size()));
  if (policy) sheet.Prop176().SetNum(2);
  sheet.RowSelectMode().SetNum(selectMode);
  // Row 0 holds the titles. It stays the active row for the whole loop, and only the active column
  // moves.
  sheet.ActiveRow().SetNum(0);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // Width and text apply to the active column and cell, so this must come before both. Columns
    // count from 1, hence i + 1.
    sheet.ActiveColumn().SetNum(LONG(i + 1));
    sheet.ColumnWidth().SetFloat(10);
    sheet.CellText().SetText(titles[i].c_str());
  }
}

void SortBlocks(CSpreadSheet& sheet) {
  // Redrawing is off while the block and keys are set and the rows move, and must be switched on
  // again at the end.
  sheet.RedrawEnabled().SetNum(0);
  // The active cell and the BlockEnd properties are opposite corners of the block to sort.
  // Starting at row 1 keeps the title row out of the sort.
  sheet.ActiveRow().SetNum(1);
  sheet.BlockEndRow().SetNum(sheet.RowCount().GetNum());
  sheet.ActiveColumn().SetNum(1);
  sheet.BlockEndColumn().SetNum(sheet.ColumnCount().GetNum());
  sheet.SortMode().SetNum(0);
  sheet.SortKeyColumn(1).SetNum(1);
  sheet.SortKeyDirection(1).SetNum(1);
  // Command 25 sorts the block with the mode and keys as they stand at this moment, so they all
  // have to be set before it. Afterwards the active cell is still column 1, row 1; callers that
  // need another cell must set it.
  sheet.GridCommand().SetNum(25);
  sheet.RedrawEnabled().SetNum(1);
}

// A new top row with its text as one block; whole-row colours while the block applies.
void AddTopRow(CSpreadSheet& sheet, const std::string& text, COLORREF fill, std::optional<COLORREF> textColour) {
  sheet.ActiveColumn().SetNum(1);
  sheet.BlockEndColumn().SetNum(sheet.ColumnCount().GetNum());
  // The count grows before the insert because command 7 shifts rows down without changing the
  // count. Without the extra row at the bottom, the last data row would have nowhere to go.
  sheet.RowCount().SetNum(sheet.RowCount().GetNum() + 1);
  sheet.ActiveRow().SetNum(1);
  sheet.BlockEndRow().SetNum(1);
  sheet.GridCommand().SetNum(7);
  // The block is now the new row from the first column to the last, and the tabs in the text
  // divide it into cells.
  sheet.BlockText().SetText(text.c_str());
  // From here until it is set back to 0, cell properties apply to the whole block instead of the
  // active cell. Leaving it on would make a caller's next single-cell change spread over the row.
  sheet.ApplyToBlock().SetNum(1);
  sheet.CellFillColor().SetNum(LONG(fill));
  sheet.CellKind().SetNum(5);
  // Without a colour, the cells keep the text colour they already have; the policy grid uses this,
  // while the log grid passes white.
  if (textColour) sheet.CellTextColor().SetNum(LONG(*textColour));
  sheet.ApplyToBlock().SetNum(0);
}

void DeleteRow(CSpreadSheet& sheet, LONG row) {
  // Command 5 removes the active row and moves the rows below it up, but leaves the row count
  // alone. The count is therefore lowered afterwards; lowering it first would cut off the last
  // data row instead of the spare one.
  sheet.ActiveRow().SetNum(row);
  sheet.GridCommand().SetNum(5);
  sheet.RowCount().SetNum(sheet.RowCount().GetNum() - 1);
}

void Print(CSpreadSheet& sheet, const char* header) {
  sheet.PrintAbortMsg().SetText("Aborting print operation ...");
  sheet.PrintHeader().SetText(header);
  sheet.PrintFooter().SetText("Footer");
  // The job name also names the output: the log test looks for a PDF called "Hub IpSeed print job"
  // in the spool folder.
  sheet.PrintJobName().SetText("Hub IpSeed print job");
  // Pairs of a property accessor and the number to store. Pointers to members let one loop write
  // them all, in the order listed.
  const std::pair<CSpreadProp (CSpreadSheet::*)() const, LONG> settings[] = {
      {&CSpreadSheet::Prop135, 1}, {&CSpreadSheet::Prop137, 2}, {&CSpreadSheet::Prop136, 3},
      {&CSpreadSheet::Prop138, 4}, {&CSpreadSheet::Prop129, 1}, {&CSpreadSheet::Prop130, 0},
      {&CSpreadSheet::Prop126, 1}, {&CSpreadSheet::Prop152, 0}, {&CSpreadSheet::Prop128, 0},
      {&CSpreadSheet::Prop134, 4}, {&CSpreadSheet::Prop133, 2}, {&CSpreadSheet::Prop127, 1},
      {&CSpreadSheet::Prop131, 1}, {&CSpreadSheet::Prop132, 3},
  };
  for (const auto& [prop, value] : settings) (sheet.*prop)().SetNum(value);
  // Command 13 prints with the settings in force now, so the texts and numbers above must already
  // be in place.
  sheet.GridCommand().SetNum(13);
}

// Gives each test a fresh desktop, its own station folder and the real grid module registered
// under the name the binding loads.
class Scenarios : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    grid::RegisterGridModule();
  }
  void TearDown() override {
    // The desktop is reset before the module is unregistered, the reverse of SetUp, so windows go
    // before the library behind their grids.
    win::testing::ResetDesktop();
    // Clears the print sink, so printing set up by one test does not carry over into the next.
    grid::SetPrintSink({});
    grid::UnregisterGridModule();
  }
  // As a fixture member it is built before SetUp and destroyed after TearDown, so its folder is
  // there for the whole test, including checks made after RunInTask.
  win::testing::TempStation station_;
};

// The number of titles here and in the next list is also the number of columns that SetUpGrid
// gives the grid.
const std::vector<std::string> kBlockTitles = {"Subnet IP", "Subnet Mask", "Range Start", "Range End", "Number of IP"};
const std::vector<std::string> kLogTitles = {"Date",        "Time",        "MAC address",      "Failure Reason",
                                             "Subnet Mask", "Module Type", "Firmware Version", "Agent Version"};

TEST_F(Scenarios, TwoGridsOfOneDialogLoadTheLibraryOnceAndReloadItAfterClosing) {
  RunInTask([] {
    // The second pass repeats every check after the use count has dropped to zero, which proves
    // that the library can be loaded again.
    for (int opening = 0; opening < 2; ++opening) {
      {
        // The dialog's members are built before its window.
        CSpreadSheet blocks;
        CSpreadSheet log;
        // Two bindings count as two users, yet the module's own usage below is 1: the binding
        // keeps its own count and loads the library once for both.
        EXPECT_EQ(spreadbind::LibraryUseCount(), 2);
        HINSTANCE handle = spreadbind::LibraryHandle();
        ASSERT_TRUE(handle);
        EXPECT_EQ(GetModuleUsage(handle), 1);
        HWND dialog = spreadbind_test::MakeDialog(PolicyItems(), "Vantrel IpSeed Policy");
        ASSERT_TRUE(dialog);
        auto ip = spreadbind_test::Attach(dialog, 1000);
        auto lg = spreadbind_test::Attach(dialog, 160);
        // Properties go through pControl, so it has to be set before the first one is read. The
        // binding exists earlier than the control, as in the dialogs, where it is a member.
        blocks.pControl = ip.get();
        log.pControl = lg.get();
        // The template's values are there.
        EXPECT_EQ(blocks.ColumnCount().GetNum(), 7);
        EXPECT_EQ(log.ColumnCount().GetNum(), 9);
        EXPECT_EQ(blocks.RowSelectMode().GetNum(), 4);
        EXPECT_EQ(log.Prop62().GetNum(), 0xA0A0A0);
        EXPECT_EQ(blocks.Prop174().GetNum(), 1);
        EXPECT_EQ(Model(*lg).Font(), (win::VbxFont{"Arial", -180, 700}));
        // The window goes first, while both bindings still exist. They are destroyed at the
        // closing brace, and only then does the use count reach 0.
        DestroyWindow(dialog);
      }
      EXPECT_EQ(spreadbind::LibraryUseCount(), 0);
      EXPECT_FALSE(spreadbind::LibraryHandle());
      // Passes either when the module is no longer found or when it is found with a usage of 0;
      // what must not remain is a load still held.
      EXPECT_FALSE(GetModuleHandle(spreadbind::kLibraryName) &&
                   GetModuleUsage(GetModuleHandle(spreadbind::kLibraryName)) > 0);
    }
  });
}

TEST_F(Scenarios, PolicyBlocksAreAddedSortedClickedAndDeleted) {
  RunInTask([] {
    ClickedSheet blocks;
    HWND dialog = spreadbind_test::MakeDialog(PolicyItems(), "Vantrel IpSeed Policy");
    ASSERT_TRUE(dialog);
    auto ip = spreadbind_test::Attach(dialog, 1000);
    blocks.pControl = ip.get();
    GridParent parent;
    // Attaching puts this object in charge of the dialog's messages, so OnVbxEvent sees the grid's
    // events. The route is added before the first click is sent.
    ASSERT_TRUE(parent.Attach(dialog));
    parent.routes.push_back({ip.get(), &blocks});

    SetUpGrid(blocks, kBlockTitles, 3, true);
    const COLORREF background = 0xC0C0C0;
    for (const char* row : {"192.1.3.0\t255.255.255.0\t192.1.3.10\t192.1.3.19\t10",
                            "10.0.0.0\t255.0.0.0\t10.0.0.1\t10.0.0.5\t5",
                            "192.1.2.0\t255.255.255.0\t192.1.2.10\t192.1.2.19\t10"}) {
      AddTopRow(blocks, row, background, std::nullopt);
      SortBlocks(blocks);
    }
    EXPECT_EQ(blocks.RowCount().GetNum(), 3);
    EXPECT_EQ(RowsOf(blocks), (std::vector<std::string>{
                                  "10.0.0.0|255.0.0.0|10.0.0.1|10.0.0.5|5",
                                  "192.1.2.0|255.255.255.0|192.1.2.10|192.1.2.19|10",
                                  "192.1.3.0|255.255.255.0|192.1.3.10|192.1.3.19|10",
                              }));
    // Formatting moved with the rows.
    blocks.ActiveRow().SetNum(3);
    blocks.ActiveColumn().SetNum(5);
    EXPECT_EQ(blocks.CellFillColor().GetNum(), LONG(background));
    EXPECT_EQ(blocks.CellKind().GetNum(), 5);
    // Titles stay in row 0, with the widths set on them.
    blocks.ActiveRow().SetNum(0);
    blocks.ActiveColumn().SetNum(3);
    EXPECT_STREQ(blocks.CellText().GetText(), "Range Start");
    EXPECT_FLOAT_EQ(blocks.ColumnWidth().GetFloat(), 10.0f);

    // A person clicks the second row: the binding gets (column, row) and the row is selected alone.
    PersonClicks(*ip, 2, 2);
    // Clicking row 3 and then row 2 again shows that in select mode 3 a new click replaces the
    // selection, so one row stays selected at the end.
    PersonClicks(*ip, 4, 3);
    PersonClicks(*ip, 1, 2);
    EXPECT_EQ(blocks.clicks, (std::vector<std::string>{"click 2,2", "click 4,3", "click 1,2"}));
    EXPECT_EQ(blocks.SelectedRow().GetNum(), 2);
    EXPECT_EQ(blocks.SelectedRowCount().GetNum(), 1);
    EXPECT_STREQ(blocks.SpreadGetText(3, blocks.SelectedRow().GetNum()), "192.1.2.10");

    // Delete the selected block's row.
    DeleteRow(blocks, blocks.SelectedRow().GetNum());
    EXPECT_EQ(RowsOf(blocks), (std::vector<std::string>{"10.0.0.0|255.0.0.0|10.0.0.1|10.0.0.5|5",
                                                        "192.1.3.0|255.255.255.0|192.1.3.10|192.1.3.19|10"}));
    // The rendering shows the visible columns, titles and rows.
    std::string shown = ui::RenderWindow(dialog);
    EXPECT_NE(shown.find("Range Start"), std::string::npos) << shown;
    EXPECT_NE(shown.find("192.1.3.19"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("192.1.2.19"), std::string::npos) << shown;
    // The parent lets go of the handle before the window is destroyed, so it is not left attached
    // to a dead window.
    parent.Detach();
    DestroyWindow(dialog);
  });
}

TEST_F(Scenarios, PolicyLogRowsAreDeletedWrittenBackAndPrinted) {
  ui::InstallGridPrinting();
  // Declared outside the task so that the lines can be checked after the dialog and its grid are
  // gone.
  std::vector<std::string> written;
  RunInTask([&] {
    CSpreadSheet log;
    HWND dialog = spreadbind_test::MakeDialog(PolicyItems(), "Vantrel IpSeed Policy");
    ASSERT_TRUE(dialog);
    auto lg = spreadbind_test::Attach(dialog, 160);
    log.pControl = lg.get();
    // Select mode 4 lets several rows be selected at once, each click switching its row on or off;
    // the deletion below depends on that.
    SetUpGrid(log, kLogTitles, 4, false);
    // Each line goes on top, so the newest is row 1.
    for (int i = 1; i <= 4; ++i) {
      std::string line = "12/0" + std::to_string(i) + "/26\t10:00:0" + std::to_string(i) +
                         "\t0000c0ffee0" + std::to_string(i) + "\tAll IP unavailable\t192.001.002.254\t7\t1.2\t2.0.1";
      AddTopRow(log, line, 0xC0C0C0, 0xFFFFFF);
    }
    EXPECT_EQ(log.RowCount().GetNum(), 4);
    EXPECT_EQ(log.SpreadGetText(3, 1), std::string("0000c0ffee04"));

    // Nothing selected: the delete does nothing.
    EXPECT_LE(log.SelectedRowCount().GetNum(), 0);
    // A person selects rows 1 and 3 (each click toggles), then deletes them.
    PersonClicks(*lg, 1, 1);
    // The two clicks on row 2 that follow cancel each other, so only rows 1 and 3 stay selected.
    PersonClicks(*lg, 2, 3);
    PersonClicks(*lg, 2, 2);
    PersonClicks(*lg, 2, 2);
    EXPECT_EQ(log.SelectedRowCount().GetNum(), 2);
    for (LONG row = log.RowCount().GetNum(); row >= 1; --row) {
      log.ActiveRow().SetNum(row);
      // Reads the active row's selection flag, so the active row has to be set first. The delete
      // command then acts on that same row.
      if (log.RowIsSelected().GetNum()) {
        log.GridCommand().SetNum(5);
        log.RowCount().SetNum(log.RowCount().GetNum() - 1);
      }
    }
    EXPECT_EQ(log.RowCount().GetNum(), 2);
    // Written back oldest first: from the bottom row up.
    for (LONG row = log.RowCount().GetNum(); row >= 1; --row) {
      std::string line;
      for (LONG c = 1; c <= log.ColumnCount().GetNum(); ++c) line += std::string(log.SpreadGetText(c, row)) + "\t";
      // Each cell added a tab, so the last one is turned into the line end. This needs at least
      // one column, or the string would be empty.
      line.back() = '\n';
      written.push_back(line);
    }

    Print(log, "Hub IpSeed - IP Assignment Problem Log");
    DestroyWindow(dialog);
  });
  EXPECT_EQ(written, (std::vector<std::string>{
                         "12/01/26\t10:00:01\t0000c0ffee01\tAll IP unavailable\t192.001.002.254\t7\t1.2\t2.0.1\n",
                         "12/03/26\t10:00:03\t0000c0ffee03\tAll IP unavailable\t192.001.002.254\t7\t1.2\t2.0.1\n",
                     }));
  // The PDF is looked up after the task has ended, under the job name that Print set.
  const fs::path pdf = win::StationFolder("spool") / "Hub IpSeed print job.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Hub IpSeed - IP Assignment Problem Log"), std::string::npos) << text;
  EXPECT_NE(text.find("Failure Reason"), std::string::npos) << text;
  EXPECT_NE(text.find("0000c0ffee03"), std::string::npos) << text;
  EXPECT_NE(text.find("Footer"), std::string::npos) << text;
  EXPECT_EQ(text.find("0000c0ffee02"), std::string::npos) << text;
}

// The table dialog's calls.
struct TableDialog {
  ClickedSheet sheet;
  // The column the rows were last sorted by. Columns start at 1, so 0 means not sorted yet.
  LONG sortColumn = 0;

  void SetUp(const std::vector<std::pair<std::string, bool>>& columns) {
    sheet.Prop171().SetNum(0xFFFFFF);
    sheet.Prop62().SetNum(0x800000);
    sheet.RowSelectMode().SetNum(1);
    sheet.Prop97().SetNum(1);
    sheet.Prop103().SetNum(1);
    sheet.Prop117().SetNum(0);
    sheet.Prop98().SetNum(0);
    sheet.Prop204().SetNum(6);
    sheet.Prop205().SetNum(2);
    sheet.Prop204().SetNum(0);
    sheet.Prop205().SetNum(2);
    sheet.Prop26().SetNum(0);
    // Drops the rows the template came with, so that AddRow's count starts from zero and its first
    // row is row 1.
    sheet.RowCount().SetNum(0);
    sheet.ActiveRow().SetNum(0);
    sheet.ColumnCount().SetNum(LONG(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
      sheet.ActiveColumn().SetNum(LONG(i + 1));
      sheet.CellText().SetText(columns[i].first.c_str());
      // Acts on the whole active column. A hidden column still holds data: AddRow fills it and the
      // tests read it, but it is left out of the rendering and of Fit's width.
      sheet.ColumnHidden().SetNum(columns[i].second ? 1 : 0);
    }
    sheet.Prop176().SetNum(0);
  }

  void IntegerCell(const std::string& value) {
    // Works on the active cell. The kind and limits are set before the text, so the value goes
    // into a cell that is already an integer cell.
    sheet.CellKind().SetNum(2);
    sheet.CellIntMin().SetText("0");
    // The limit is 2^32 - 1, which does not fit in a signed 32-bit LONG, so limits and values are
    // passed as text.
    sheet.CellIntMax().SetText("4294967295");
    sheet.Prop74().SetNum(0);
    sheet.Prop233().SetNum(1);
    sheet.CellFillColor().SetNum(0xC0C0C0);
    // Takes the colour from Prop62, so a change to that value in SetUp reaches the integer cells
    // as well.
    sheet.CellTextColor().SetNum(sheet.Prop62().GetNum());
    sheet.CellText().SetText(value.c_str());
  }

  // One table row: the "N/A" template, then each object's cell; integer columns as integer cells.
  void AddRow(const std::vector<std::string>& cells, const std::vector<bool>& integer) {
    // The integer list is indexed without a check, so it needs an entry for each cell given. If
    // there are fewer cells than columns, the remaining ones keep "N/A".
    LONG columns = sheet.ColumnCount().GetNum();
    std::string templ;
    for (LONG c = 1; c <= columns; ++c) templ += (c > 1 ? "\t" : "") + std::string("N/A");
    // New rows go to the bottom, unlike in AddTopRow. The count is raised first, and command 7
    // then inserts at that last row, so the existing rows stay where they are.
    LONG row = sheet.RowCount().GetNum() + 1;
    sheet.RowCount().SetNum(row);
    sheet.ActiveRow().SetNum(row);
    sheet.BlockEndRow().SetNum(row);
    sheet.ActiveColumn().SetNum(1);
    sheet.BlockEndColumn().SetNum(columns);
    sheet.GridCommand().SetNum(7);
    sheet.BlockText().SetText(templ.c_str());
    sheet.ApplyToBlock().SetNum(1);
    sheet.CellKind().SetNum(5);
    sheet.Prop222().SetNum(1);
    // Must be off before the loop below; otherwise the integer kind and limits of one cell would
    // be applied across the whole row.
    sheet.ApplyToBlock().SetNum(0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      sheet.ActiveRow().SetNum(row);
      sheet.ActiveColumn().SetNum(LONG(i + 1));
      if (integer[i])
        IntegerCell(cells[i]);
      else
        sheet.CellText().SetText(cells[i].c_str());
    }
  }

  void SortByColumn(LONG column) {
    // A second request for the same column changes nothing: the order is not reversed, and rows
    // are not sorted again.
    if (column == sortColumn) return;
    sortColumn = column;
    sheet.ActiveRow().SetNum(1);
    sheet.BlockEndRow().SetNum(sheet.RowCount().GetNum());
    sheet.ActiveColumn().SetNum(1);
    sheet.BlockEndColumn().SetNum(sheet.ColumnCount().GetNum());
    sheet.SortMode().SetNum(0);
    sheet.SortKeyColumn(1).SetNum(column);
    sheet.SortKeyDirection(1).SetNum(1);
    // Clears the second and third keys, so the order depends on the requested column alone.
    for (short key : {2, 3}) {
      sheet.SortKeyColumn(key).SetNum(0);
      sheet.SortKeyDirection(key).SetNum(0);
    }
    sheet.GridCommand().SetNum(25);
    // The sort mark is on the title cells: Prop5 is 1 for the sorted column and 0 for the others,
    // which also clears the previous mark. The active cell ends on row 0 in the last column.
    sheet.ActiveRow().SetNum(0);
    for (LONG c = 1; c <= sheet.ColumnCount().GetNum(); ++c) {
      sheet.ActiveColumn().SetNum(c);
      sheet.Prop5().SetNum(c == column ? 1 : 0);
    }
  }

  // Widths fitted to the contents; the content size in twips.
  std::pair<LONG, LONG> Fit() {
    LONG width = 0, height = 0;
    for (LONG c = 1; c <= sheet.ColumnCount().GetNum(); ++c) {
      sheet.ActiveColumn().SetNum(c);
      // Hidden columns are neither resized nor counted in the total width.
      if (sheet.ColumnHidden().GetNum() == 1) continue;
      // The extra 1.5, in the same units as the column width, leaves some room beside the widest
      // content.
      sheet.ColumnWidth().SetFloat(sheet.ColumnContentWidth().GetFloat() + 1.5f);
      LONG twips = 0;
      EXPECT_TRUE(sheet.SpreadColWidthToTwips(sheet.ColumnWidth().GetFloat(), &twips));
      width += twips;
    }
    // Starts at row 0 because the title row takes up height too: three data rows give four heights
    // to add. This loop also moves the active row, so callers must set it again before using cell
    // properties.
    for (LONG r = 0; r <= sheet.RowCount().GetNum(); ++r) {
      sheet.ActiveRow().SetNum(r);
      LONG twips = 0;
      EXPECT_TRUE(sheet.SpreadRowHeightToTwips(r, sheet.RowHeight().GetFloat(), &twips));
      height += twips;
    }
    return {width, height};
  }
};

TEST_F(Scenarios, TableDialogFillsSortsByADoubleClickedTitleFitsAndSaves) {
  const fs::path tab = station_.root() / "table.tab";
  RunInTask([&] {
    TableDialog table;
    HWND dialog = spreadbind_test::MakeDialog(TableItems(), "Table Dialog");
    ASSERT_TRUE(dialog);
    auto grid = spreadbind_test::Attach(dialog, 102);
    table.sheet.pControl = grid.get();
    GridParent parent;
    ASSERT_TRUE(parent.Attach(dialog));
    parent.routes.push_back({grid.get(), &table.sheet});
    // A double click on a title cell sorts by its column; on data rows nothing.
    table.sheet.onDoubleClick = [&](LONG column, LONG row) {
      // Row 0 is the title row; a double click on a data row is still recorded in clicks but does
      // not sort.
      if (row != 0) return;
      table.sheet.RedrawEnabled().SetNum(0);
      table.SortByColumn(column);
      table.Fit();
      table.sheet.RedrawEnabled().SetNum(1);
    };

    table.SetUp({{"ifIndex", false}, {"ifDescr", false}, {"ifType", true}, {"ifInOctets", false}});
    EXPECT_TRUE(table.sheet.SpreadAddCustomFunction("RelPos", 1));
    EXPECT_EQ(Model(*grid).CustomFunctions().at("RelPos"), 1);

    // Only column 2, the description, is text. Column 3 is hidden but still gets integer cells.
    const std::vector<bool> integer = {true, false, true, true};
    table.AddRow({"10", "uplink", "6", "4294967295"}, integer);
    table.AddRow({"9", "port 9", "6", "120"}, integer);
    table.AddRow({"100", "console", "1", "7"}, integer);
    table.sheet.Prop28().SetNum(0);
    // As text the first column would sort as 10, 100, 9; as integer cells it becomes 9, 10, 100.
    table.SortByColumn(1);
    // Integer cells sort as numbers.
    EXPECT_EQ(RowsOf(table.sheet), (std::vector<std::string>{"9|port 9|6|120", "10|uplink|6|4294967295",
                                                             "100|console|1|7"}));
    auto [width, height] = table.Fit();
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    // Fit has moved the active column, so the column to check is set again. Its width must hold at
    // least the 7 characters of "console".
    table.sheet.ActiveColumn().SetNum(2);
    EXPECT_GE(table.sheet.ColumnWidth().GetFloat(), float(std::string("console").size()));

    // A person double-clicks the title of column 4, then a data cell.
    PersonClicks(*grid, 4, 0, true);
    PersonClicks(*grid, 2, 1, true);
    // A double click sends a click event first, so each one leaves two entries. The second, on row
    // 1, does not change the order.
    EXPECT_EQ(table.sheet.clicks,
              (std::vector<std::string>{"click 4,0", "dblclick 4,0", "click 2,1", "dblclick 2,1"}));
    // Sorted by column 4 as numbers: 7, 120, 4294967295. The last value also shows that comparison
    // works above the signed 32-bit range.
    EXPECT_EQ(RowsOf(table.sheet), (std::vector<std::string>{"100|console|1|7", "9|port 9|6|120",
                                                             "10|uplink|6|4294967295"}));
    table.sheet.ActiveRow().SetNum(0);
    for (LONG c = 1; c <= 4; ++c) {
      table.sheet.ActiveColumn().SetNum(c);
      EXPECT_EQ(table.sheet.Prop5().GetNum(), c == 4 ? 1 : 0) << c;
    }
    // The rendering hides column 3 and marks the sort column.
    std::string shown = ui::RenderWindow(dialog);
    // The caret after the title is how the rendering shows the Prop5 mark on the sorted column.
    EXPECT_NE(shown.find("ifInOctets ^"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ifType"), std::string::npos) << shown;

    // Save: the whole sheet as the block, then the tab file.
    table.sheet.ActiveRow().SetNum(-1);
    // With -1 in the active cell and in both block ends, the block covers the whole sheet instead
    // of a range of cells.
    table.sheet.ActiveColumn().SetNum(-1);
    table.sheet.BlockEndRow().SetNum(-1);
    table.sheet.BlockEndColumn().SetNum(-1);
    table.sheet.Prop42().SetNum(1);
    EXPECT_TRUE(table.sheet.SpreadSaveTabFile(tab.c_str()));
    parent.Detach();
    DestroyWindow(dialog);
  });
  // Both files are opened as binary, so line ends are compared byte for byte.
  std::ifstream golden(fs::path(SPREADBIND_TEST_DATA) / "table.tab", std::ios::binary);
  std::ifstream saved(tab, std::ios::binary);
  std::stringstream want, got;
  want << golden.rdbuf();
  got << saved.rdbuf();
  // Guards against a false match: if neither file could be read, both strings would be empty and
  // equal.
  EXPECT_FALSE(want.str().empty());
  EXPECT_EQ(got.str(), want.str());
}

TEST_F(Scenarios, GridFunctionsOnTheRealLibrary) {
  RunInTask([] {
    CSpreadSheet sheet;
    HWND dialog = spreadbind_test::MakeDialog(TableItems(), "Table Dialog");
    ASSERT_TRUE(dialog);
    auto grid = spreadbind_test::Attach(dialog, 102);
    sheet.pControl = grid.get();
    EXPECT_TRUE(sheet.SpreadSetText(2, 3, "ten"));
    // Column 11 is beyond the template's ten columns, so the call reports failure.
    EXPECT_FALSE(sheet.SpreadSetText(11, 3, "outside"));
    // This pointer is good only until the next SpreadGetText, so it is checked before the call for
    // column 11, which returns an empty text rather than null.
    LPSTR first = sheet.SpreadGetText(2, 3);
    EXPECT_STREQ(first, "ten");
    EXPECT_STREQ(sheet.SpreadGetText(11, 3), "");
    // The first text went back before the second call; only the last is held.
    EXPECT_EQ(grid::OutstandingTexts(), 1u);
    // Exports the library does not offer are simply absent.
    EXPECT_EQ(sheet.SpreadColNumberToLetter(1, 0), nullptr);
    // The call above returned null, yet it still gave the held text back: the binding's pointer is
    // cleared and the library has no texts outstanding.
    EXPECT_EQ(sheet.lpLastText, nullptr);
    EXPECT_EQ(grid::OutstandingTexts(), 0u);
    // For an absent export the binding returns a neutral value: null, FALSE or 0.0, depending on
    // the return type.
    EXPECT_EQ(sheet.SpreadIsVisible(1, 1, 1, 1, 1), FALSE);
    EXPECT_EQ(sheet.SpreadCFGetDoubleParam(1), 0.0);
    DestroyWindow(dialog);
  });
}

}  // namespace

namespace {

// Every property the programs set reads back what they set, on the real grid.
TEST_F(Scenarios, PropertiesTheProgramsSetReadBack) {
  RunInTask([] {
    CSpreadSheet sheet;
    HWND dialog = spreadbind_test::MakeDialog(TableItems(), "Table Dialog");
    ASSERT_TRUE(dialog);
    auto grid = spreadbind_test::Attach(dialog, 102);
    sheet.pControl = grid.get();
    // Cell properties need an active cell. Column 3, row 2 still lies inside the sheet after the
    // table below shrinks it to 6 columns and 3 rows.
    sheet.ActiveRow().SetNum(2);
    sheet.ActiveColumn().SetNum(3);
    struct Num {
      CSpreadProp (CSpreadSheet::*prop)() const;
      LONG value;
    };
    const Num nums[] = {
        {&CSpreadSheet::Prop26, 0},          {&CSpreadSheet::CellFillColor, 0xC0C0C0},
        {&CSpreadSheet::Prop28, 0},          {&CSpreadSheet::CellKind, 2},
        {&CSpreadSheet::CellTextColor, 0x800000}, {&CSpreadSheet::Prop42, 1},
        {&CSpreadSheet::RedrawEnabled, 0},   {&CSpreadSheet::Prop62, 0x800000},
        {&CSpreadSheet::Prop74, 0},          {&CSpreadSheet::ApplyToBlock, 0},
        {&CSpreadSheet::Prop97, 1},          {&CSpreadSheet::Prop98, 0},
        {&CSpreadSheet::Prop103, 1},         {&CSpreadSheet::Prop117, 0},
        {&CSpreadSheet::Prop126, 1},         {&CSpreadSheet::Prop127, 1},
        {&CSpreadSheet::Prop128, 1},         {&CSpreadSheet::Prop129, 1},
        {&CSpreadSheet::Prop130, 0},         {&CSpreadSheet::Prop131, 1},
        {&CSpreadSheet::Prop132, 3},         {&CSpreadSheet::Prop133, 2},
        {&CSpreadSheet::Prop134, 4},         {&CSpreadSheet::Prop135, 1},
        {&CSpreadSheet::Prop136, 3},         {&CSpreadSheet::Prop137, 2},
        {&CSpreadSheet::Prop138, 4},         {&CSpreadSheet::Prop152, 1},
        {&CSpreadSheet::RowSelectMode, 4},   {&CSpreadSheet::Prop171, 0xFFFFFF},
        {&CSpreadSheet::Prop176, 2},         {&CSpreadSheet::SortMode, 0},
        {&CSpreadSheet::ColumnHidden, 1},    {&CSpreadSheet::Prop204, 6},
        {&CSpreadSheet::Prop205, 2},         {&CSpreadSheet::Prop222, 1},
        {&CSpreadSheet::Prop233, 1},         {&CSpreadSheet::Prop5, 1},
        {&CSpreadSheet::BlockEndColumn, 4},  {&CSpreadSheet::BlockEndRow, 2},
        {&CSpreadSheet::ColumnCount, 6},     {&CSpreadSheet::RowCount, 3},
    };
    // Each value is read back right after it is written, so a later entry cannot disturb the check
    // of an earlier one. The failure message gives the property number.
    for (const Num& n : nums) {
      (sheet.*n.prop)().SetNum(n.value);
      EXPECT_EQ((sheet.*n.prop)().GetNum(), n.value) << "property " << (sheet.*n.prop)().nProp;
    }
    // Keys 1, 2 and 3 get columns 2, 3 and 4, with directions 1, 1 and 0. Different columns per
    // key would reveal keys that shared one stored value.
    for (short key = 1; key <= 3; ++key) {
      sheet.SortKeyColumn(key).SetNum(key + 1);
      sheet.SortKeyDirection(key).SetNum(key == 3 ? 0 : 1);
      EXPECT_EQ(sheet.SortKeyColumn(key).GetNum(), key + 1);
      EXPECT_EQ(sheet.SortKeyDirection(key).GetNum(), key == 3 ? 0 : 1);
    }
    struct Text {
      CSpreadProp (CSpreadSheet::*prop)() const;
      const char* value;
    };
    // The active cell was made kind 2 above, and its limits come before its text, so "4096" goes
    // into an integer cell that allows 0 to 4294967295.
    const Text texts[] = {
        {&CSpreadSheet::CellIntMax, "4294967295"}, {&CSpreadSheet::CellIntMin, "0"},
        {&CSpreadSheet::Prop105, "#,##0"},         {&CSpreadSheet::PrintJobName, "Hub IpSeed print job"},
        {&CSpreadSheet::PrintAbortMsg, "Printing in progress..."}, {&CSpreadSheet::PrintHeader, "Header"},
        {&CSpreadSheet::PrintFooter, ""},          {&CSpreadSheet::CellText, "4096"},
    };
    for (const Text& t : texts) {
      (sheet.*t.prop)().SetText(t.value);
      EXPECT_STREQ((sheet.*t.prop)().GetText(), t.value) << "property " << (sheet.*t.prop)().nProp;
    }
    sheet.ColumnWidth().SetFloat(12.5f);
    EXPECT_FLOAT_EQ(sheet.ColumnWidth().GetFloat(), 12.5f);
    // Nothing here sets the row height, so the test asks only that the grid report a positive one.
    EXPECT_GT(sheet.RowHeight().GetFloat(), 0.0f);
    DestroyWindow(dialog);
  });
}

}  // namespace
