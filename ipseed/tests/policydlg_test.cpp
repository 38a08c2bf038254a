// The policy and reserve dialogs by UI script, as a person uses them:
// restoring the icon opens the policy dialog (an empty model invites a
// policy), Add through the reserve dialog with its field checks and the
// class-level repetition, Delete and Edit of rows matched by their Start
// column wherever the order puts it, Done's save question, and the suite's
// stop while the dialog is open. Clock: virtual.
#include <gtest/gtest.h>

#include <sstream>

#include "ipseed/policydlg.h"
#include "station_fixture.h"
#include "grid/print.h"
#include "ui/headless.h"
#include "ui/printing.h"
#include "ui/script.h"
#include "ui/script_testing.h"
#include "win/dialog.h"
#include "win/pdf_text.h"
#include "win/print.h"
#include "win/trace.h"

namespace {

using namespace ipseedtest;
using win::testing::PumpUntil;

constexpr char kPolicy[] = "Vantrel IpSeed Policy";
constexpr char kReserve[] = "Reserve Blocks of IP Addresses";

// The tests drive the dialogs through Play, which they expect to return an empty string, and check
// a grid by its rendered text and the stored result by what Cfg and Log read from the suite
// folder.
class ipseed_policy : public IpSeedStation {
 public:
  static std::string Play(const std::string& text) { return ui::testing::PlayToEnd(text); }
  static std::string Render(const char* title = kPolicy) {
    HWND w = ui::FindTopWindow(title);
    return w ? ui::RenderWindow(w) : std::string("(no window)");
  }
  // Gives the 1-based row number that ClickBlockRow takes, or 0 when no row holds the text. It
  // searches GridRows output, so the text must be written without blanks; bars around a value keep
  // it from matching part of a longer address.
  static LONG RowHolding(const std::string& text) {
    const std::vector<std::string> rows = GridRows("IDC_SS_IP");
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].find(text) != std::string::npos) return LONG(i + 1);
    return 0;
  }
  // A click on a row of a grid, as the backend turns a person's click.
  static void ClickBlockRow(LONG row, WORD gridId = ipseed::IDC_SS_IP) {
    HWND grid = GetDlgItem(ui::FindTopWindow(kPolicy), gridId);
    // The column, 1, goes in the low word of lParam and the row in the high word. SendMessage
    // returns once the grid has handled the click, so a script played next meets the new
    // selection.
    win::testing::RunInTask([&] { SendMessage(grid, win::VbxCellInputMessage(), 0, MAKELPARAM(1, WORD(row))); });
  }
  std::string Cfg() { return Read(station_.suite() / "ipseed.cfg"); }
  std::string Log() { return Read(station_.suite() / "ipseed.log"); }
  // The data rows of a grid in the rendering, cells joined by '|', blanks dropped.
  static std::vector<std::string> GridRows(const char* grid) {
    std::istringstream lines(Render());
    std::vector<std::string> rows;
    std::string line;
    bool inside = false;
    // A grid's part of the rendering starts after the line with its name and a colon and ends at
    // the first later line without a bar. Only blanks before the first bar mark the title row.
    while (std::getline(lines, line)) {
      if (line.find(std::string(grid) + ":") != std::string::npos) {
        inside = true;
        continue;
      }
      if (!inside) continue;
      const std::size_t bar = line.find('|');
      if (bar == std::string::npos || line.find_first_not_of(' ') == bar) {
        if (bar == std::string::npos) break;
        continue;  // the title row
      }
      std::string row;
      for (char c : line.substr(bar + 1, line.rfind('|') - bar - 1))
        if (c != ' ') row += c;
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(ipseed_policy, EmptyModelInvitesAPolicyAndAddRepeatsAtClassLevel) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(Play("restore \"IpSeed\"\n"
                 "answer box OK\n"
                 "wait window \"Vantrel IpSeed Policy\"\n"
                 "click \"Vantrel IpSeed Policy\" 161\n"
                 "wait window \"Reserve Blocks of IP Addresses\"\n"
                 "type \"Reserve Blocks of IP Addresses\" 1008 \"192.1.2.10\"\n"
                 "type \"Reserve Blocks of IP Addresses\" 1001 \"10\"\n"
                 "click \"Reserve Blocks of IP Addresses\" 1015\n"
                 "type \"Reserve Blocks of IP Addresses\" 1017 \"3\"\n"
                 "click \"Reserve Blocks of IP Addresses\" 1\n"),
            "");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "Please specify your hub IP address assignment policy\n\nPress the Help button for more hints"}));
  EXPECT_FALSE(IsWindowVisible(Frame()));
  // A block ends at start + count - 1, here 10 + 10 - 1 = 19. The 3 typed into field 1017 makes
  // three blocks, each one step up in the third byte, since 192.1.2 is a class C network.
  EXPECT_EQ(GridRows("IDC_SS_IP"), (std::vector<std::string>{"192.1.2.0|255.255.255.0|192.1.2.10|192.1.2.19|10",
                                                               "192.1.3.0|255.255.255.0|192.1.3.10|192.1.3.19|10",
                                                               "192.1.4.0|255.255.255.0|192.1.4.10|192.1.4.19|10"}));
  // Done asks to save; Yes writes the three blocks; the icon is back.
  ASSERT_EQ(Play("click \"Vantrel IpSeed Policy\" 1\nanswer box Yes\n"), "");
  EXPECT_EQ(Cfg(),
            "192.1.2.0, 255.255.255.0, 192.1.2.10, 192.1.2.19, 10\r\n"
            "192.1.3.0, 255.255.255.0, 192.1.3.10, 192.1.3.19, 10\r\n"
            "192.1.4.0, 255.255.255.0, 192.1.4.10, 192.1.4.19, 10\r\n");
  // The icon may come back only after Play has returned, so messages are pumped until the frame is
  // both visible and minimised.
  ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(Frame()) && IsIconic(Frame()); }));
  ASSERT_TRUE(Stop());
  ExpectLedgerClean();
}

// Each bad field is reported once, by its message, with the dialog left open.
TEST_F(ipseed_policy, ReserveFieldChecks) {
  station_.WriteSuiteFile("ipseed.cfg", "10.0.0.0, 255.0.0.0, 10.0.0.1, 10.0.0.5, 5\r\n");
  ASSERT_TRUE(Start());
  ASSERT_EQ(Play("restore \"IpSeed\"\nwait window \"Vantrel IpSeed Policy\"\n"), "");
  struct Case {
    const char* name;
    std::string actions;
    const char* box;
  };
  const std::string r = "\"Reserve Blocks of IP Addresses\"";
  const std::vector<Case> cases{
      {"network zero", "type " + r + " 1008 \"0.1.2.3\"\nclick " + r + " 1012\n",
       "Please enter a valid starting IP address"},
      {"multicast", "type " + r + " 1008 \"224.0.0.1\"\nclick " + r + " 1012\n",
       "Please enter a valid starting IP address"},
      {"count past the last byte",
       "type " + r + " 1008 \"192.1.2.250\"\ntype " + r + " 1001 \"6\"\nclick " + r + " 1012\n",
       "Please enter a valid IP block count"},
      {"class C with eight subnet bits",
       "type " + r + " 1008 \"192.1.2.1\"\nclick " + r + " 1004\ntype " + r + " 1005 \"8\"\nclick " + r + " 1003\n",
       "Please enter a number between 0 and 7"},
      {"subnet bits 00", "type " + r + " 1008 \"172.16.5.0\"\nclick " + r + " 1004\ntype " + r + " 1005 \"00\"\nclick " +
                             r + " 1003\n",
       "Please enter a number between 0 and 10"},
      {"enter skips no check", "type " + r + " 1008 \"192.1.2.1\"\ntype " + r + " 1001 \"300\\n\"\n",
       "Please enter a valid IP block count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Boxes() would otherwise still hold the messages of the earlier cases, while the comparison
    // below expects exactly one.
    win::ClearRecordedRequests();
    ASSERT_EQ(Play("click \"Vantrel IpSeed Policy\" 161\nwait window " + r + "\n" + c.actions + "answer box OK\n"),
              "");
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    ASSERT_TRUE(ui::FindTopWindow(kReserve)) << "the dialog stays open";
    // Button 2 cancels the reserve dialog, so the next case can open it anew from the policy
    // dialog.
    ASSERT_EQ(Play("click " + r + " 2\n"), "");
  }
  EXPECT_EQ(Cfg(), "10.0.0.0, 255.0.0.0, 10.0.0.1, 10.0.0.5, 5\r\n");
}

TEST_F(ipseed_policy, RowsFindTheirBlockByTheStartColumnWhereverItStands) {
  // Shows two columns only, with Count before Start, so the block behind a row cannot be looked up
  // at a fixed column.
  station_.WriteSuiteFile("IPSEED.INI", "[IP Block ColumnHeader]\r\nDisplayOrder=Count Start\r\n");
  station_.WriteSuiteFile("ipseed.cfg",
                          "10.1.1.0, 255.255.255.0, 10.1.1.1, 10.1.1.5, 5\r\n"
                          "10.1.2.0, 255.255.255.0, 10.1.2.1, 10.1.2.9, 9\r\n");
  ASSERT_TRUE(Start());
  ASSERT_EQ(Play("restore \"IpSeed\"\nwait window \"Vantrel IpSeed Policy\"\n"), "");
  ASSERT_EQ(GridRows("IDC_SS_IP"), (std::vector<std::string>{"5|10.1.1.1", "9|10.1.2.1"})) << Render();
  // The grid is sorted by its first column, Count: row 1 is the 5-address block.
  ClickBlockRow(2);
  ASSERT_EQ(Play("click \"Vantrel IpSeed Policy\" 162\nanswer box OK\n"
                 "click \"Vantrel IpSeed Policy\" 1\nanswer box Yes\n"),
            "");
  EXPECT_EQ(Cfg(), "10.1.1.0, 255.255.255.0, 10.1.1.1, 10.1.1.5, 5\r\n");
}

TEST_F(ipseed_policy, EditOntoAnotherBlockLeavesOneRowWithTheUnion) {
  // A line starting with # names an address handed out from the block above it: .12 from the
  // first, .31 from the second.
  station_.WriteSuiteFile("ipseed.cfg",
                          "10.1.1.0, 255.255.255.0, 10.1.1.10, 10.1.1.19, 10\r\n# 10.1.1.12\r\n"
                          "10.1.1.0, 255.255.255.0, 10.1.1.30, 10.1.1.39, 10\r\n# 10.1.1.31\r\n");
  ASSERT_TRUE(Start());
  ASSERT_EQ(Play("restore \"IpSeed\"\nwait window \"Vantrel IpSeed Policy\"\n"), "");
  const std::string edit = "click \"Vantrel IpSeed Policy\" 163\nwait window \"Reserve Blocks of IP Addresses\"\n";
  const std::string ok = "click \"Reserve Blocks of IP Addresses\" 1\n";
  // 10.1.1.10-19 moved to 10.1.1.21-29 lies beside the other block, which takes it in.
  ClickBlockRow(RowHolding("|10.1.1.10|"));
  // The new span runs from 21 to 21 + 9 - 1 = 29, directly below 30. Joined with 30-39 it becomes
  // 21-39, which is 39 - 21 + 1 = 19 addresses in one row.
  ASSERT_EQ(Play(edit + "type \"Reserve Blocks of IP Addresses\" 1008 \"10.1.1.21\"\n"
                        "type \"Reserve Blocks of IP Addresses\" 1001 \"9\"\n" + ok),
            "");
  EXPECT_EQ(GridRows("IDC_SS_IP"), std::vector<std::string>{"10.1.1.0|255.255.255.0|10.1.1.21|10.1.1.39|19"});
  // Grown over its own span and beyond: one block, every handed-out address kept.
  ClickBlockRow(1);
  // The entry asks for 5 to 5 + 20 - 1 = 24, overlapping the block's own 21-39. The result is not
  // cut at 24 but runs from 5 to 39, 35 addresses, so .31 stays inside.
  ASSERT_EQ(Play(edit + "type \"Reserve Blocks of IP Addresses\" 1008 \"10.1.1.5\"\n"
                        "type \"Reserve Blocks of IP Addresses\" 1001 \"20\"\n" + ok +
                 "click \"Vantrel IpSeed Policy\" 1\nanswer box Yes\n"),
            "");
  // The address .12 fell outside the block with the first edit and is not listed again, although
  // 5-39 covers it once more.
  EXPECT_EQ(Cfg(), "10.1.1.0, 255.255.255.0, 10.1.1.5, 10.1.1.39, 35\r\n# 10.1.1.31\r\n");
}

TEST_F(ipseed_policy, StopWhileTheDialogIsOpenEndsCleanly) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(Play("restore \"IpSeed\"\nanswer box OK\nwait window \"Vantrel IpSeed Policy\"\n"), "");
  // A second restore brings the open dialog forward; no second dialog.
  win::testing::RunInTask([] { PostMessage(Frame(), RegisterWindowMessage(ipseed::kRestoreMessage), 0, 0); });
  // The restore message was posted, not sent, and no script answers the dialog, so Stop has to
  // bring the dialog down by itself.
  ASSERT_TRUE(Stop());
  EXPECT_FALSE(ui::FindTopWindow(kPolicy));
  ExpectLedgerClean();
}

// Three problem lines, of the hubs ending 01, 02 and 03.
std::string ThreeProblems() {
  std::string log;
  // The second digit of the ending is also the last digit of the seconds: "02" gives 10:00:02 and
  // hub 0a3fd6000002. The lines therefore run from oldest to newest, each with its eight
  // tab-separated fields.
  for (const char* hub : {"01", "02", "03"})
    log += std::string("12/07/26\t10:00:0") + hub[1] + "\t0a3fd60000" + hub +
           "\tAll IP unavailable\t010.001.001.001\t258\tv1.2\t2.0.7\n";
  return log;
}

// Print of either grid goes to the desktop's printer; the PDF, read back by
// pdftotext, holds the grid's header and its cells.
TEST_F(ipseed_policy, PrintedGridsReadBackWithTheirHeaderAndCells) {
  ui::InstallGridPrinting();
  station_.WriteSuiteFile("ipseed.cfg",
                          "10.1.1.0, 255.255.255.0, 10.1.1.1, 10.1.1.5, 5\r\n"
                          "10.1.2.0, 255.255.255.0, 10.1.2.1, 10.1.2.9, 9\r\n");
  station_.WriteSuiteFile("ipseed.log", ThreeProblems());
  ASSERT_TRUE(Start());
  ASSERT_EQ(Play("restore \"IpSeed\"\nwait window \"Vantrel IpSeed Policy\"\n"), "");
  const struct {
    WORD button;
    const char* header;
    std::vector<std::string> cells;
  } cases[] = {
      {ipseed::IDC_PL_PRINT,
       "Hub IpSeed - Reserved IP Blocks",
       {"10.1.1.0", "255.255.255.0", "10.1.1.1", "10.1.1.5", "10.1.2.0", "10.1.2.1", "10.1.2.9"}},
      {ipseed::IDC_PL_LOG_PRINT,
       "Hub IpSeed - IP Assignment Problem Log",
       {"0a3fd6000001", "0a3fd6000002", "0a3fd6000003", "All IP unavailable", "010.001.001.001", "v1.2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const fs::path before = win::LastSpoolFile();
    // Without this the wait below could end at once on the file of the previous case and the wrong
    // grid would be read. The error code lets a file that does not exist pass.
    std::error_code gone;
    fs::remove(before, gone);
    ASSERT_EQ(Play("click \"Vantrel IpSeed Policy\" " + std::to_string(c.button) + "\n"), "");
    ASSERT_TRUE(PumpUntil([] { return fs::exists(win::LastSpoolFile()); }, std::chrono::seconds(10)));
    const std::string text = win::testing::PdfText(win::LastSpoolFile());
    ASSERT_FALSE(text.empty()) << "pdftotext gave nothing";
    EXPECT_NE(text.find(c.header), std::string::npos) << text;
    for (const std::string& cell : c.cells) EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text;
  }
  // Clears the sink so that the printing installed above does not last into tests run later in the
  // same process.
  grid::SetPrintSink({});
  ASSERT_TRUE(Stop());
}

// Rows selected in the problem grid go with its Delete; Done writes the rest back.
TEST_F(ipseed_policy, DeletedProblemRowsLeaveTheLogOnDone) {
  station_.WriteSuiteFile("ipseed.cfg", "10.1.1.0, 255.255.255.0, 10.1.1.1, 10.1.1.5, 5\r\n");
  const std::string log = ThreeProblems();
  station_.WriteSuiteFile("ipseed.log", log);
  ASSERT_TRUE(Start());
  ASSERT_EQ(Play("restore \"IpSeed\"\nwait window \"Vantrel IpSeed Policy\"\n"), "");
  ASSERT_EQ(GridRows("IDC_SS_LOG").size(), 3u) << Render();
  // The second click adds to the selection instead of replacing it. With rows 1 and 3 gone the
  // middle line is left whichever way the log is ordered.
  ClickBlockRow(1, ipseed::IDC_SS_LOG);
  ClickBlockRow(3, ipseed::IDC_SS_LOG);
  ASSERT_EQ(Play("click \"Vantrel IpSeed Policy\" 166\n"), "");
  const std::vector<std::string> rows = GridRows("IDC_SS_LOG");
  ASSERT_EQ(rows.size(), 1u) << Render();
  EXPECT_NE(rows[0].find("0a3fd6000002"), std::string::npos) << rows[0];
  EXPECT_EQ(Log(), log) << "nothing written before Done";
  // No answer to a box is scripted: the blocks are unchanged, so Done must close without its save
  // question and still write the log.
  ASSERT_EQ(Play("click \"Vantrel IpSeed Policy\" 1\n"), "");
  EXPECT_TRUE(Boxes().empty());
  // Cuts out the second line with its line feed: the distance between the first two line feeds is
  // that line's length plus one.
  EXPECT_EQ(Log(), log.substr(log.find('\n') + 1, log.find('\n', log.find('\n') + 1) - log.find('\n')));
  EXPECT_EQ(Cfg(), "10.1.1.0, 255.255.255.0, 10.1.1.1, 10.1.1.5, 5\r\n");
  ASSERT_TRUE(Stop());
  ExpectLedgerClean();
}

}  // namespace
