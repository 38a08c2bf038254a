// The problem log: the line for a request, appending it only to an existing
// ipseed.log, handing each line to an open policy dialog in order, and the
// dialog's log grid on the real grid control (rows from lines, deleted rows,
// the file written back). Clock: virtual.
#include "ipseed/problog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grid/exports.h"
#include "spreadbind/spreadsheet.h"
#include "spreadbind_test_support.h"
#include "win/messages.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/trace.h"
#include "win/windows.h"

namespace {

namespace fs = std::filesystem;
using namespace ipseed;
using win::testing::RunInTask;

// Binary mode keeps every CR and LF as stored, which the byte-for-byte comparisons need. A file
// that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A request from a hub of the maker through relay 192.1.2.1 with the given vendor options.
struct Request {
  std::array<std::uint8_t, kBootpRequestSize> bytes{};
  // The array starts zeroed, so without options the vendor area stays blank and has no cookie
  // either. Otherwise the options follow the four cookie bytes and must fit in the rest of the
  // request, as nothing here shortens them.
  explicit Request(std::vector<std::uint8_t> options = {}) {
    const std::uint8_t ha[] = {0x0A, 0x3F, 0xD6, 0x01, 0xB2, 0x03};
    std::memcpy(bytes.data(), ha, sizeof ha);
    bytes[kReqHardwareType] = 1;
    const std::uint8_t relay[] = {192, 1, 2, 1};
    std::memcpy(bytes.data() + kReqRelayAddress, relay, 4);
    if (options.empty()) return;
    const std::uint8_t cookie[] = {99, 130, 83, 99};
    std::memcpy(bytes.data() + kReqVendorArea, cookie, 4);
    std::memcpy(bytes.data() + kReqVendorArea + 4, options.data(), options.size());
  }
  BootpRequestRef ref() { return *BootpRequestRef::Open(bytes.data(), DWORD(bytes.size())); }
};

// Option 43 with module type, firmware and agent version.
std::vector<std::uint8_t> AgentInfo(DWORD module, const std::string& firmware, std::array<BYTE, 3> version) {
  // Writes sub-options 254 (module type, four bytes, highest first), 253 (firmware) and 252
  // (version), each as code, length and data. Apart from the firmware they take 13 bytes, so
  // "v1.2" gives option 43 a length of 17; its single length byte limits the firmware to 242
  // characters.
  std::vector<std::uint8_t> sub = {254,          4,   BYTE(module >> 24),   BYTE(module >> 16), BYTE(module >> 8),
                                   BYTE(module), 253, BYTE(firmware.size())};
  sub.insert(sub.end(), firmware.begin(), firmware.end());
  sub.insert(sub.end(), {252, 3, version[0], version[1], version[2]});
  std::vector<std::uint8_t> option = {43, BYTE(sub.size())};
  option.insert(option.end(), sub.begin(), sub.end());
  return option;
}

// A tm counts years from 1900 and months from 0, and -1 leaves daylight saving to mktime. The
// value stands for local time, so the expected "09:05:07" does not depend on the time zone the
// tests run in.
std::time_t At(int year, int month, int day, int h, int m, int s) {
  std::tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = h, t.tm_min = m, t.tm_sec = s;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Only the low 16 bits of the module type are printed: 0x00010102 gives 0x0102 = 258 and
// 0x00012345 gives 0x2345 = 9029. Relay bytes are padded to three digits. In the firmware each
// tab, comma, line end and control character becomes one blank, so the last four characters of
// that case leave four blanks and the line keeps its eight fields.
TEST(ProblemLine, EightFieldsWhateverTheHubSent) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> options;
    const char* text;
    const char* tail;  // after date and time
  } cases[] = {
      {"option 43", AgentInfo(0x00010102, "v1.2", {2, 0, 7}), kProblemNoRange,
       "0a3fd601b203\tno IP range assigned\t192.001.002.001\t258\tv1.2\t2.0.7\n"},
      {"no option 43", {}, kProblemAllUnavailable, "0a3fd601b203\tAll IP unavailable\t192.001.002.001\t0\t\t0.0.0\n"},
      {"low 16 bits of the module type", AgentInfo(0x00012345, "", {10, 20, 255}), kProblemNoReserved,
       "0a3fd601b203\tNo more reserved IP available\t192.001.002.001\t9029\t\t10.20.255\n"},
      {"tab, comma and line ends in the firmware", AgentInfo(7, "V1\t2,3\r\n\x01\x7f", {1, 0, 0}), kProblemNoRange,
       "0a3fd601b203\tno IP range assigned\t192.001.002.001\t7\tV1 2 3    \t1.0.0\n"},
  };
  for (Case& c : cases) {
    Request r(c.options);
    const std::string line = ProblemLine(c.text, r.ref(), At(2026, 12, 6, 9, 5, 7));
    EXPECT_EQ(line, std::string("12/06/26\t09:05:07\t") + c.tail) << c.name;
    EXPECT_EQ(LogFields(line.substr(0, line.size() - 1)).size(), 8u) << c.name;
  }
}

// Blanks and a carriage return are trimmed from the ends of a field, while commas stay. An empty
// line is one empty field and a lone tab makes two.
TEST(ProblemLine, FieldsSplitAtTabsOnlyAndKeepEmptyOnes) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"a\t\tc", {"a", "", "c"}},
      {" a , b \t c\r", {"a , b", "c"}},
      {"", {""}},
      {"\t", {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(LogFields(c.line), c.fields) << c.line;
  // The second argument caps the number of fields: four are cut to two, but a line with fewer is
  // not padded. A line starting with a semicolon gives no row at all.
  EXPECT_EQ(LogRowText("a\tb\tc\td", 2), std::optional<std::string>("a\tb"));
  EXPECT_EQ(LogRowText("a\t\tc", 8), std::optional<std::string>("a\t\tc"));
  EXPECT_EQ(LogRowText("; note", 8), std::nullopt);
  // Splits at line feeds only. Carriage returns and empty lines are kept, and a final line feed
  // opens no further line, so joining the lines with "\n" again restores a file that ended in one.
  EXPECT_EQ(SplitLogLines("a\nb\r\n\nc"), (std::vector<std::string>{"a", "b\r", "", "c"}));
  EXPECT_EQ(SplitLogLines("a\n"), std::vector<std::string>{"a"});
}

class ProblemLog : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    grid::RegisterGridModule();
  }
  void TearDown() override {
    // A failing write hook set by one test would otherwise still be in place for the next.
    win::detail::SetAtomicWriteHook({});
    win::testing::ResetDesktop();
    grid::UnregisterGridModule();
  }
  fs::path Log() const { return station_.suite() / "ipseed.log"; }
  win::testing::TempStation station_;
  CLogQueue queue_;
};

TEST_F(ProblemLog, ProblemsGoOnlyIntoAnExistingLog) {
  // A new station has an empty log; this one's was removed.
  EXPECT_TRUE(fs::is_regular_file(Log()));
  fs::remove(Log());
  Request r(AgentInfo(1, "f", {1, 2, 3}));
  vLogProblem(kProblemNoRange, r.ref(), HWND(), queue_);
  EXPECT_FALSE(fs::exists(Log()));
  fs::create_directories(Log());  // a folder in its place takes nothing
  vLogProblem(kProblemNoRange, r.ref(), HWND(), queue_);
  // fs::remove takes a folder away only when it is empty, so this step also shows that nothing was
  // put into it.
  fs::remove(Log());

  // The name comes from [Files] Log; a last line left open is ended first.
  WritePrivateProfileString("Files", "Log", "problems.log", (station_.suite() / "IPSEED.INI").c_str());
  // The name differs in case from the one in IPSEED.INI and must still be found. If the open last
  // line were not ended first, the first problem would run on in it and leave two lines instead of
  // three.
  station_.WriteSuiteFile("PROBLEMS.LOG", "; hand-written, no line feed");
  EXPECT_EQ(LogFilePath(), (station_.suite() / "problems.log").string());
  vLogProblem(kProblemNoRange, r.ref(), HWND(), queue_);
  vLogProblem(kProblemAllUnavailable, r.ref(), HWND(), queue_);
  std::vector<std::string> lines = SplitLogLines(ReadFile(station_.suite() / "PROBLEMS.LOG"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "; hand-written, no line feed");
  EXPECT_EQ(LogFields(lines[1])[3], kProblemNoRange);
  EXPECT_EQ(LogFields(lines[2])[3], kProblemAllUnavailable);
  EXPECT_EQ(queue_.Size(), 0u);  // no dialog open
}

TEST_F(ProblemLog, OpenDialogGetsOneMessagePerLineAndExactlyTheLinesWritten) {
  station_.WriteSuiteFile("ipseed.log", "");
  std::vector<std::string> taken;
  int messages = 0;
  RunInTask([&] {
    HWND dialog = spreadbind_test::MakeDialog({}, "Vantrel IpSeed Policy");
    ASSERT_TRUE(dialog);
    Request a(AgentInfo(1, "first", {1, 0, 0})), b(AgentInfo(2, "second", {2, 0, 0}));
    vLogProblem(kProblemNoRange, a.ref(), dialog, queue_);
    vLogProblem(kProblemAllUnavailable, b.ref(), dialog, queue_);
    const UINT id = RegisterWindowMessage(kMainErrorMessageName);
    MSG msg;
    // Takes only the registered message and does not dispatch it, so the test stands in for the
    // dialog. Both parameters are zero because the line itself waits in the queue, one Take for
    // each message.
    while (PeekMessage(&msg, dialog, id, id, PM_REMOVE)) {
      EXPECT_EQ(msg.wParam, 0);
      EXPECT_EQ(msg.lParam, 0);
      ++messages;
      if (auto line = queue_.Take()) taken.push_back(*line + "\n");
    }
    DestroyWindow(dialog);
  });
  EXPECT_EQ(messages, 2);
  std::vector<std::string> written;
  for (const std::string& line : SplitLogLines(ReadFile(Log()))) written.push_back(line + "\n");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(taken, written);
  EXPECT_NE(taken.at(0).find("first"), std::string::npos);
}

// The policy dialog's log grid, set up as the dialog does.
class LogDialog {
 public:
  explicit LogDialog(LONG columns = 8) {
    dialog_ = spreadbind_test::MakeDialog({spreadbind_test::VbxItem(160, "SSPP20.VBX;SpreadSheet;Spread2")},
                                          "Vantrel IpSeed Policy");
    EXPECT_TRUE(dialog_);
    control_ = spreadbind_test::Attach(dialog_, 160);
    sheet_.pControl = control_.get();
    sheet_.ColumnCount().SetNum(columns);
    sheet_.RowSelectMode().SetNum(4);
  }
  // control_ is destroyed only after this body has run, so the window goes while its control
  // object still exists.
  ~LogDialog() { DestroyWindow(dialog_); }
  CSpreadSheet& sheet() { return sheet_; }
  HWND window() const { return dialog_; }
  // Row `row`'s cells joined by '|'.
  std::string Row(LONG row) {
    std::string text;
    for (LONG c = 1; c <= sheet_.ColumnCount().GetNum(); ++c)
      text += (c > 1 ? "|" : "") + std::string(sheet_.SpreadGetText(c, row));
    return text;
  }

 private:
  CSpreadSheet sheet_;
  HWND dialog_;
  std::unique_ptr<CVBControl> control_;
};

// Lines as the log holds them, oldest first.
std::string SampleLog() {
  Request plain(AgentInfo(258, "v1.2", {2, 0, 7}));
  Request odd(AgentInfo(7, "V1\t2,3", {1, 0, 0}));
  Request empty(AgentInfo(9, "", {3, 1, 4}));
  const std::time_t when = At(2026, 12, 6, 9, 5, 7);
  // Four problem lines with a comment in second place. The last line has ten fields, the final one
  // 300 characters long, and ends in CR LF, so it shows whether a write-back keeps what eight
  // columns cannot display.
  return ProblemLine(kProblemNoRange, plain.ref(), when) + "; checked by the operator\n" +
         ProblemLine(kProblemAllUnavailable, odd.ref(), when) + ProblemLine(kProblemNoReserved, empty.ref(), when) +
         "12/07/26\t10:00:00\t0a3fd6000001\tAll IP unavailable\t000.000.000.000\t1\tfw\t1.0.0\textra\t" +
         std::string(300, 'x') + "\r\n";
}

TEST_F(ProblemLog, RowsShowEveryFieldInItsCellAndAreWrittenBackUnchanged) {
  const std::string log = SampleLog();
  station_.WriteSuiteFile("ipseed.log", log);
  RunInTask([&] {
    LogDialog dialog;
    CLogGrid grid(dialog.sheet(), LogRowColours{0x102030, 0xFFFFFF, true});
    // The file already holds what was logged before the dialog opened, so vLoad has to drop this
    // line instead of adding a fifth row.
    queue_.Push("stale line of a dialog closed before");
    grid.vLoad(Log().string(), queue_);
    EXPECT_EQ(queue_.Size(), 0u);
    CSpreadSheet& sheet = dialog.sheet();
    ASSERT_EQ(sheet.RowCount().GetNum(), 4);
    // Newest on top; a firmware that held a tab and a comma, and an empty one, keep their cells.
    EXPECT_EQ(dialog.Row(1), "12/07/26|10:00:00|0a3fd6000001|All IP unavailable|000.000.000.000|1|fw|1.0.0");
    EXPECT_EQ(dialog.Row(2), "12/06/26|09:05:07|0a3fd601b203|No more reserved IP available|192.001.002.001|9||3.1.4");
    EXPECT_EQ(dialog.Row(3), "12/06/26|09:05:07|0a3fd601b203|All IP unavailable|192.001.002.001|7|V1 2 3|1.0.0");
    EXPECT_EQ(dialog.Row(4), "12/06/26|09:05:07|0a3fd601b203|no IP range assigned|192.001.002.001|258|v1.2|2.0.7");
    // The cell properties answer for the active cell, so row and column are set before they are
    // read. The first colour given to the grid is the fill, the second the text.
    sheet.ActiveRow().SetNum(3);
    sheet.ActiveColumn().SetNum(8);
    EXPECT_EQ(sheet.CellFillColor().GetNum(), 0x102030);
    EXPECT_EQ(sheet.CellTextColor().GetNum(), 0xFFFFFF);
    EXPECT_EQ(sheet.CellKind().GetNum(), 5);
    // Equal to the file although the rows stand in reverse, the comment has no row and two fields
    // are not shown: the text cannot come from the visible cells alone.
    EXPECT_EQ(grid.FileText(), log);
    EXPECT_TRUE(grid.bWriteBack(Log().string(), queue_));
  });
  EXPECT_EQ(ReadFile(Log()), log);
}

TEST_F(ProblemLog, DeletedRowsLeaveTheOtherLinesInOrder) {
  const std::string log = SampleLog();
  station_.WriteSuiteFile("ipseed.log", log);
  std::vector<std::string> lines = SplitLogLines(log);
  RunInTask([&] {
    LogDialog dialog;
    CLogGrid grid(dialog.sheet(), LogRowColours{});
    grid.vLoad(Log().string(), queue_);
    // With the newest on top, row 1 is the fifth line of the file, row 2 the fourth and row 3 the
    // third; the comment, the second line, has no row. Three rows are left afterwards, so row 4 is
    // refused.
    EXPECT_TRUE(grid.bDeleteRow(3));  // the line with the odd firmware
    EXPECT_FALSE(grid.bDeleteRow(4));
    EXPECT_EQ(dialog.sheet().RowCount().GetNum(), 3);
    EXPECT_TRUE(grid.bWriteBack(Log().string(), queue_));
  });
  // Index 2 is the third line, the one deleted as row 3. A line that kept its "\r" gets CR LF back
  // when "\n" is added below.
  lines.erase(lines.begin() + 2);
  std::string expected;
  for (const std::string& l : lines) expected += l + "\n";
  EXPECT_EQ(ReadFile(Log()), expected);

  // Every row deleted: the comment stays, nothing else.
  RunInTask([&] {
    LogDialog dialog;
    CLogGrid grid(dialog.sheet(), LogRowColours{});
    grid.vLoad(Log().string(), queue_);
    while (dialog.sheet().RowCount().GetNum() > 0) ASSERT_TRUE(grid.bDeleteRow(1));
    EXPECT_TRUE(grid.bWriteBack(Log().string(), queue_));
  });
  EXPECT_EQ(ReadFile(Log()), "; checked by the operator\n");
}

TEST_F(ProblemLog, LineLoggedJustBeforeDoneIsKept) {
  station_.WriteSuiteFile("ipseed.log", SampleLog());
  RunInTask([&] {
    LogDialog dialog;
    CLogGrid grid(dialog.sheet(), LogRowColours{});
    grid.vLoad(Log().string(), queue_);
    ASSERT_TRUE(grid.bDeleteRow(1));
    Request r(AgentInfo(5, "late", {5, 5, 5}));
    // The line is now both at the end of the file and in the queue, with its message not yet
    // handled. Writing back only the rows on show would overwrite it, so bWriteBack has to take in
    // the queue first: 4 rows - 1 deleted + 1 late = 4.
    vLogProblem(kProblemNoRange, r.ref(), dialog.window(), queue_);
    ASSERT_EQ(queue_.Size(), 1u);
    // Done before the dialog handled its message.
    EXPECT_TRUE(grid.bWriteBack(Log().string(), queue_));
    EXPECT_EQ(dialog.sheet().RowCount().GetNum(), 4);
  });
  std::vector<std::string> lines = SplitLogLines(ReadFile(Log()));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines.back().find("\tlate\t5.5.5"), std::string::npos) << lines.back();
  // The late line reached both the file and the queue, yet it may be written only once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
}

TEST_F(ProblemLog, FailedWriteBackLeavesTheOldLogWhole) {
  const std::string log = SampleLog();
  station_.WriteSuiteFile("ipseed.log", log);
  RunInTask([&] {
    LogDialog dialog;
    CLogGrid grid(dialog.sheet(), LogRowColours{});
    grid.vLoad(Log().string(), queue_);
    ASSERT_TRUE(grid.bDeleteRow(1));
    // Returning false makes the atomic write fail. The write-back then returns false and leaves
    // one trace line, and the file still holds the line of the deleted row.
    win::detail::SetAtomicWriteHook([](const fs::path&) { return false; });
    win::TraceCapture trace;
    EXPECT_FALSE(grid.bWriteBack(Log().string(), queue_));
    EXPECT_EQ(trace.Text(), "IPSEED: unable to write back " + Log().string() + "\n");
  });
  EXPECT_EQ(ReadFile(Log()), log);
}

TEST_F(ProblemLog, MissingLogShowsNothing) {
  // A new station comes with an empty log, so the file has to be removed to have none at all.
  fs::remove(Log());
  RunInTask([&] {
    LogDialog dialog;
    CLogGrid grid(dialog.sheet(), LogRowColours{});
    grid.vLoad(Log().string(), queue_);
    EXPECT_EQ(dialog.sheet().RowCount().GetNum(), 0);
    grid.vTakeQueued(queue_);  // a message whose line was already taken changes nothing
    EXPECT_EQ(dialog.sheet().RowCount().GetNum(), 0);
  });
}

}  // namespace
