// GRIDPOP's table popup against a real snmpd on loopback, used through a UI
// script as a person would: the Save button's tab file (the save dialog
// answered, cancelled, and refused over an existing file), the Print button's
// job read back from its PDF, sorting by a double click on a column title,
// Validate keeping the sort and the identification, and the window fitted to
// its table (smaller where the table needs less, never larger), with the
// bottom band in the last 20 pixels of the client area; and the same popup on
// an X screen under Xvfb, sorted by a real double click. The agent's port
// table is served by a pass_persist script. Clock: real (snmpd answers in
// real time).
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "grid/print.h"
#include "grid/spreadsheet.h"
#include "gridpop/gridpop.h"
#include "gridpop/tbldlg.h"
#include "peer/popups.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"
#include "peer/udp_proxy.h"
#include "peer/xltr_station.h"
#include "ui/display.h"
#include "ui/display_testing.h"
#include "ui/headless.h"
#include "ui/printing.h"
#include "ui/script.h"
#include "ui/script_testing.h"
#include "win/commdlg.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/msgbox.h"
#include "win/pdf_text.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

namespace fs = std::filesystem;
using peer::Snmpd;
using peer::SnmpdConfig;
using peer::TableObject;
using win::testing::PumpUntil;
using peer::GridOf;
using peer::Rows;
using peer::Sheet;

constexpr char kPopup[] = "Ports - 127.0.0.1";
constexpr char kPortBase[] = ".1.3.6.1.4.1.63217.1.5";
constexpr char kFilled[] = "fill #00FF00 at 5,";  // the status box turned green

constexpr char kIni[] =
    "[Ports]\nTitle=Ports\nHUB46K:*=PortTable\n"
    "[PortTable]\nTotalObjs=4\nTotalCols=4\n"
    "C1=Slot,K1\nC2=Port,K2\nC3=Status,K3\nC4=Code,K4,HIDE\n"
    "K1=hqPortSlotIndex\nK2=hqPortIndex\nK3=hqPortStatus\nK4=hqPortModuleCode\nTotalGrps=1\nG1=K1,K2,K3,K4\n"
    "[WideTable]\nTotalObjs=3\nTotalCols=3\nC1=Slot,K1\nC2=Port,K2\nC3=Config,K3\n"
    "K1=hqPortSlotIndex\nK2=hqPortIndex\nK3=hqPortConfig\nTotalGrps=1\nG1=K1,K2,K3\n"
    "[Wide]\nTitle=Ports\nHUB46K:*=WideTable\n";

// One row of the agent's port table: slot, port, status, module code.
struct Port {
  int slot, port, status, code;
};
// In the agent's (index) order; by status the order is 2, 4, 1, 3.
const std::vector<Port> kPorts{{1, 1, 3, 501}, {1, 2, 1, 502}, {2, 1, 4, 601}, {3, 1, 2, 701}};

std::vector<std::string> Cells(const Port& p) {
  return {std::to_string(p.slot), std::to_string(p.port), std::to_string(p.status), std::to_string(p.code)};
}
// The visible cells (the code column is hidden) of the ports in this order.
Rows Visible(const std::vector<int>& order) {
  Rows rows;
  for (int i : order) {
    std::vector<std::string> c = Cells(kPorts[std::size_t(i)]);
    c.pop_back();
    rows.push_back(c);
  }
  return rows;
}
const std::vector<int> kByIndex{0, 1, 2, 3};
const std::vector<int> kByStatus{1, 3, 0, 2};

std::vector<TableObject> PortObjects(const std::vector<Port>& ports, int configBytes = 0) {
  std::vector<TableObject> objects;
  for (const Port& p : ports) {
    const std::string index = "." + std::to_string(p.slot) + "." + std::to_string(p.port);
    objects.push_back({".1.1.1" + index, "integer", std::to_string(p.slot)});
    objects.push_back({".1.1.2" + index, "integer", std::to_string(p.port)});
    objects.push_back({".1.1.3" + index, "integer", std::to_string(p.status)});
    objects.push_back({".1.1.4" + index, "integer", std::to_string(p.code)});
    if (configBytes > 0) {
      std::string hex;
      for (int b = 0; b < configBytes; ++b) hex += (b ? " " : "") + std::string("a5");
      objects.push_back({".1.1.5" + index, "octet", hex});
    }
  }
  return objects;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The words of each line of a text.
std::vector<std::vector<std::string>> Words(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty()) lines.push_back(w);
  }
  return lines;
}

// sysObjectID.0 as it stands in a request (the identification asks for it).
bool AsksForSysObjectId(const std::vector<std::uint8_t>& datagram) {
  const std::vector<std::uint8_t> oid{0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00};
  return std::search(datagram.begin(), datagram.end(), oid.begin(), oid.end()) != datagram.end();
}

class GridPopUi : public ::testing::Test {
 protected:
  // snmpd serving the port table; requests go through a counting proxy.
  void StartAgent(const std::vector<TableObject>& objects) {
    SnmpdConfig config;
    config.passPersist.push_back(peer::TableScript(kPortBase, objects));
    std::string error;
    agent_ = Snmpd::Start(config, &error);
    ASSERT_TRUE(agent_) << error;
    proxy_ = std::make_unique<peer::UdpProxy>("127.0.0.1", 0, "127.0.0.1", agent_->port());
    ASSERT_TRUE(proxy_->ok());
    station_ = std::make_unique<peer::XltrStation>(win::ClockKind::Real);
    station_->Settings(proxy_->port(), peer::FreeUdpPort());
    std::ofstream(win::StationFolder("suite") / "TBLPOPUP.INI") << kIni;
    gridpop::vRegisterGridPopProgram();
    ui::InstallGridPrinting();
    win::ClearRecordedRequests();
  }
  void TearDown() override {
    PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(1));
    grid::SetPrintSink({});
    station_.reset();
    proxy_.reset();
    agent_.reset();
  }
  static std::string Play(const std::string& text) { return ui::testing::PlayToEnd(text, std::chrono::seconds(90)); }
  // The lines that open the popup and wait until its table is in.
  static std::string Open(const std::string& options = "-A46,161,4602 /Ports") {
    return "start \"gridpop -n127.0.0.1 -rpublic " + options + "\"\n" + "wait text \"" + kPopup + "\" \"" + kFilled +
           "\" 30\n";
  }
  static std::string Render() {
    HWND w = ui::FindTopWindow(kPopup);
    return w ? ui::RenderWindow(w) : std::string();
  }
  static int SysObjectIdRequests(const peer::UdpProxy& proxy) {
    int n = 0;
    for (const auto& d : proxy.RequestLog()) n += AsksForSysObjectId(d) ? 1 : 0;
    return n;
  }
  peer::TempDir out_{"gpui"};
  std::unique_ptr<Snmpd> agent_;
  std::unique_ptr<peer::UdpProxy> proxy_;
  std::unique_ptr<peer::XltrStation> station_;
};

// The Save button asks for a tab file in the common save dialog and writes
// the whole sheet there: the title row, then every data row as the grid
// shows it (here sorted by Status), every column (the hidden Code too),
// tab-joined, CRLF after every line. The name typed without an extension
// gets ".tab".
TEST_F(GridPopUi, SaveWritesTheWholeSheetInDisplayOrder) {
  StartAgent(PortObjects(kPorts));
  const fs::path file = out_.path() / "ports.tab";
  ASSERT_EQ(Play(Open() + "dblclick \"" + kPopup + "\" 102 3 0\n" + "click \"" + kPopup + "\" 106\n" +
                 "answer file \"" + (out_.path() / "ports").string() + "\"\n"),
            "");
  std::string want = "Slot\tPort\tStatus\tCode\r\n";
  for (int i : kByStatus) {
    const std::vector<std::string> c = Cells(kPorts[std::size_t(i)]);
    want += c[0] + "\t" + c[1] + "\t" + c[2] + "\t" + c[3] + "\r\n";
  }
  EXPECT_EQ(Slurp(file), want);
  // The dialog as the program asked for it.
  std::vector<win::UiRequest> dialogs;
  for (const win::UiRequest& r : win::RecordedRequests())
    if (r.kind == win::UiRequest::Kind::SaveFile) dialogs.push_back(r);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Save to Tab File");
  EXPECT_NE(dialogs[0].text.find("Tab Files (*.TAB)"), std::string::npos) << dialogs[0].text;
  EXPECT_NE(dialogs[0].text.find("*.tab"), std::string::npos) << dialogs[0].text;
  EXPECT_EQ(dialogs[0].defaultExtension, "tab");
  EXPECT_EQ(dialogs[0].initialFile, "");
  EXPECT_TRUE(dialogs[0].type & OFN_OVERWRITEPROMPT);
}

// Cancel writes nothing; over an existing file the dialog asks first, and
// "No" keeps the file as it was (the dialog stays open until cancelled);
// "Yes" replaces it.
TEST_F(GridPopUi, SaveCancelledOrRefusedWritesNothing) {
  StartAgent(PortObjects(kPorts));
  const fs::path kept = out_.path() / "kept.tab";
  std::ofstream(kept, std::ios::binary) << "keep me\r\n";
  const std::string save = std::string("click \"") + kPopup + "\" 106\n";
  ASSERT_EQ(Play(Open() + save + "answer file cancel\n" + save + "answer file \"" + kept.string() + "\"\n" +
                 "answer box No\n" + "answer file cancel\n"),
            "");
  EXPECT_EQ(Slurp(kept), "keep me\r\n");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(out_.path())) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"kept.tab"});
  std::vector<std::string> boxes;
  for (const win::UiRequest& r : win::RecordedRequests())
    if (r.kind == win::UiRequest::Kind::MessageBox) boxes.push_back(r.text);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("already exists"), std::string::npos) << boxes[0];

  ASSERT_EQ(Play(save + "answer file \"" + kept.string() + "\"\n" + "answer box Yes\n"), "");
  EXPECT_EQ(Slurp(kept).rfind("Slot\tPort\tStatus\tCode\r\n1\t1\t3\t501\r\n", 0), 0u) << Slurp(kept);
}

// A tab file that cannot be written (its folder does not exist) is said so
// in a box, and nothing is written anywhere.
TEST_F(GridPopUi, SaveThatCannotWriteSaysSo) {
  StartAgent(PortObjects(kPorts));
  const fs::path file = out_.path() / "missing" / "ports.tab";
  ASSERT_EQ(Play(Open() + "click \"" + kPopup + "\" 106\n" + "answer file \"" + file.string() + "\"\n" +
                 "answer box OK\n"),
            "");
  std::vector<std::string> boxes;
  for (const win::UiRequest& r : win::RecordedRequests())
    if (r.kind == win::UiRequest::Kind::MessageBox) boxes.push_back(r.text);
  EXPECT_EQ(boxes, std::vector<std::string>{"The tab file could not be written."});
  EXPECT_TRUE(fs::is_empty(out_.path()));
}

// The suite's shutdown reaches the server while a popup's save dialog is
// open: the program ends cleanly, the dialog goes with its popup and nothing
// is written.
TEST_F(GridPopUi, ShutdownWhileSavingEndsCleanly) {
  StartAgent(PortObjects(kPorts));
  ASSERT_EQ(Play(Open() + "click \"" + kPopup + "\" 106\n"), "");
  ASSERT_EQ(win::OpenRequests().size(), 1u);
  HWND server = ui::FindTopWindow(gridpop::kMainWindowTitle);
  ASSERT_TRUE(server);
  LRESULT result = 0;
  win::testing::RunInTask(
      [&] { result = SendMessage(server, RegisterWindowMessage(gridpop::kShutdownMessage), 0, 0); });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
  EXPECT_TRUE(win::OpenRequests().empty());
  EXPECT_TRUE(fs::is_empty(out_.path()));
}

// The Print button prints one job named after the window title; the PDF holds
// that title as its header and the rows as the grid shows them.
TEST_F(GridPopUi, PrintWritesOneJobWithTheTitleAndTheRows) {
  StartAgent(PortObjects(kPorts));
  // The job as the grid hands it to the printer, then printed.
  std::vector<grid::PrintJob> jobs;
  grid::SetPrintSink([&](const grid::PrintJob& job) {
    jobs.push_back(job);
    return ui::PrintGridJob(job);
  });
  ASSERT_EQ(Play(Open() + "click \"" + kPopup + "\" 105\n"), "");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].jobName, kPopup);
  EXPECT_EQ(jobs[0].header, kPopup);
  EXPECT_EQ(jobs[0].footer, "");
  EXPECT_EQ(jobs[0].abortMessage, "Printing Ports in progress...");
  const std::map<WORD, LONG> settings{{126, 1}, {127, 1}, {128, 1}, {129, 1}, {130, 0}, {131, 0}, {132, 0},
                                      {133, 1}, {134, 1}, {135, 0}, {136, 0}, {137, 0}, {138, 0}, {152, 1}};
  EXPECT_EQ(jobs[0].settings, settings);
  const fs::path spool = win::StationFolder("spool");
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(spool / (std::string(kPopup) + ".pdf")); }, std::chrono::seconds(10)));
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(spool)) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{std::string(kPopup) + ".pdf"});
  const std::string text = win::testing::PdfText(spool / (std::string(kPopup) + ".pdf"));
  ASSERT_FALSE(text.empty()) << "pdftotext gave nothing";
  EXPECT_NE(text.find(kPopup), std::string::npos) << text;
  const auto lines = Words(text);
  auto has = [&](const std::vector<std::string>& words) {
    return std::find(lines.begin(), lines.end(), words) != lines.end();
  };
  EXPECT_TRUE(has({"Slot", "Port", "Status"})) << text;
  for (const auto& row : Visible(kByIndex)) EXPECT_TRUE(has(row)) << row[0] << "." << row[1] << "\n" << text;
  EXPECT_FALSE(ui::FindTopWindow(ui::kAbortWindowTitle));
}

// A double click on another column's title sorts ascending by it and marks
// its title; on the sorted column's title, or on a data row, nothing happens.
TEST_F(GridPopUi, DoubleClickOnATitleSortsByThatColumn) {
  StartAgent(PortObjects(kPorts));
  ASSERT_EQ(Play(Open()), "");
  Sheet sheet = GridOf(Render());
  EXPECT_EQ(sheet.titles, (std::vector<std::string>{"Slot ^", "Port", "Status"}));
  EXPECT_EQ(sheet.rows, Visible(kByIndex));

  const std::string dbl = std::string("dblclick \"") + kPopup + "\" 102 ";
  ASSERT_EQ(Play(dbl + "3 0\n"), "");
  sheet = GridOf(Render());
  EXPECT_EQ(sheet.titles, (std::vector<std::string>{"Slot", "Port", "Status ^"}));
  EXPECT_EQ(sheet.rows, Visible(kByStatus));

  // The sorted column again, and data rows of another column (which would
  // reorder the rows by Port if they sorted).
  ASSERT_EQ(Play(dbl + "3 0\n" + dbl + "2 1\n" + dbl + "2 3\n"), "");
  sheet = GridOf(Render());
  EXPECT_EQ(sheet.titles, (std::vector<std::string>{"Slot", "Port", "Status ^"}));
  EXPECT_EQ(sheet.rows, Visible(kByStatus));
}

// Validate asks for the table again: the new rows come sorted by the column
// the user chose, and the device identified when the popup opened (no -A) is
// not identified again.
TEST_F(GridPopUi, ValidateKeepsTheSortAndTheIdentification) {
  StartAgent(PortObjects(kPorts));
  ASSERT_EQ(Play(Open("/Ports") + "dblclick \"" + kPopup + "\" 102 3 0\n"), "");
  const int identifications = SysObjectIdRequests(*proxy_);
  EXPECT_GE(identifications, 1);
  const int requests = proxy_->requests();
  ASSERT_EQ(Play(std::string("click \"") + kPopup + "\" 103\n"), "");
  HWND popup = ui::FindTopWindow(kPopup);
  ASSERT_TRUE(popup);
  std::string rendering;
  // Validate is enabled again when the new table is in.
  ASSERT_TRUE(PumpUntil(
      [&] {
        return IsWindowEnabled(GetDlgItem(popup, gridpop::IDC_VALIDATE)) &&
               (rendering = ui::RenderWindow(popup)).find(kFilled) != std::string::npos;
      },
      std::chrono::seconds(30)))
      << rendering;
  EXPECT_GT(proxy_->requests(), requests) << "Validate sent nothing";
  EXPECT_EQ(SysObjectIdRequests(*proxy_), identifications);
  const Sheet sheet = GridOf(rendering);
  EXPECT_EQ(sheet.titles, (std::vector<std::string>{"Slot", "Port", "Status ^"}));
  EXPECT_EQ(sheet.rows, Visible(kByStatus));
}

// The template's client area in pixels.
RECT TemplateClient() { return win::DialogUnitsToPixels(0, 0, 214, 180); }

// Where the status box's inside was filled.
std::vector<RECT> BottomBoxes(HWND popup) {
  std::vector<RECT> boxes;
  for (const win::PaintOp& op : win::PaintLog(popup))
    if (op.kind == win::PaintOp::Kind::Fill && op.rect.left == 5) boxes.push_back(op.rect);
  return boxes;
}

// After a small table fills, the window shrinks to it in both directions;
// the grid fills the client area above the bottom band, the bottom band is
// its last 20 pixels, and nothing painted lies below it.
TEST_F(GridPopUi, SmallTableShrinksTheWindowAndTheBandFollows) {
  StartAgent(PortObjects(kPorts));
  ASSERT_EQ(Play(Open()), "");
  HWND popup = ui::FindTopWindow(kPopup);
  ASSERT_TRUE(popup);
  RECT client{};
  GetClientRect(popup, &client);
  const RECT full = TemplateClient();
  EXPECT_LT(client.right, full.right);
  EXPECT_LT(client.bottom, full.bottom);
  HWND grid = GetDlgItem(popup, gridpop::IDC_SPREAD1);
  RECT g{};
  GetWindowRect(grid, &g);
  const RECT top = win::DialogUnitsToPixels(0, 40, 213, 96);
  EXPECT_EQ(g.right - g.left, client.right);
  EXPECT_EQ(g.bottom - g.top, client.bottom - top.top - 19);
  // The status box lies 2 pixels below the band's top, 16 high; its inside is
  // filled 1 pixel in.
  const std::vector<RECT> totals = BottomBoxes(popup);
  ASSERT_EQ(totals.size(), 1u) << ui::RenderWindow(popup);
  EXPECT_EQ(totals[0].top, client.bottom - 20 + 2 + 1);
  EXPECT_EQ(totals[0].bottom, client.bottom - 20 + 2 + 16 - 1);
  for (const win::PaintOp& op : win::PaintLog(popup)) EXPECT_LT(op.rect.top, client.bottom) << op.text;
  EXPECT_NE(ui::RenderWindow(popup).find("Total: 4"), std::string::npos);

  // The user makes the window larger: the grid stretches with it and the
  // band is painted at the new bottom, the old one gone.
  RECT w{};
  GetWindowRect(popup, &w);
  win::testing::RunInTask(
      [&] { MoveWindow(popup, w.left, w.top, (w.right - w.left) + 100, (w.bottom - w.top) + 60, TRUE); });
  RECT larger{};
  GetClientRect(popup, &larger);
  EXPECT_EQ(larger.right, client.right + 100);
  EXPECT_EQ(larger.bottom, client.bottom + 60);
  GetWindowRect(grid, &g);
  EXPECT_EQ(g.right - g.left, larger.right);
  EXPECT_EQ(g.bottom - g.top, larger.bottom - top.top - 19);
  std::vector<RECT> boxes;
  EXPECT_TRUE(PumpUntil(
      [&] {
        boxes = BottomBoxes(popup);
        return boxes.size() == 1 && boxes[0].top == larger.bottom - 20 + 2 + 1;
      },
      std::chrono::seconds(5)))
      << ui::RenderWindow(popup);
}

// An empty table keeps only its title row: the window shrinks to it and shows
// one bottom band, at its new bottom, with "Total: 0" (none of the band painted
// before the shrink is left in the rendering).
TEST_F(GridPopUi, EmptyTableShrinksToItsTitleRow) {
  StartAgent({});
  ASSERT_EQ(Play(Open()), "");
  HWND popup = ui::FindTopWindow(kPopup);
  ASSERT_TRUE(popup);
  RECT client{};
  GetClientRect(popup, &client);
  EXPECT_LT(client.bottom, TemplateClient().bottom);
  const std::vector<RECT> boxes = BottomBoxes(popup);
  ASSERT_EQ(boxes.size(), 1u) << ui::RenderWindow(popup);
  EXPECT_EQ(boxes[0].top, client.bottom - 20 + 2 + 1);
  int totals = 0;
  for (const win::PaintOp& op : win::PaintLog(popup)) {
    if (op.text.rfind("Total: ", 0) != 0) continue;
    ++totals;
    EXPECT_EQ(op.text, "Total: 0");
    EXPECT_GT(op.rect.top, boxes[0].top - 1);
    EXPECT_LT(op.rect.bottom, client.bottom);
  }
  EXPECT_EQ(totals, 1) << ui::RenderWindow(popup);
  EXPECT_TRUE(GridOf(ui::RenderWindow(popup)).rows.empty());
  // With no row there is nothing to print or save: both buttons stay disabled.
  for (int id : {gridpop::IDC_PRINT, gridpop::IDC_SAVE})
    EXPECT_NE(Play("click \"" + std::string(kPopup) + "\" " + std::to_string(id) + "\n").find("disabled"),
              std::string::npos);
}

// A table wider and longer than the template holds: its content counts as at
// most 500 x 360 pixels, more than the template's client area, so the window
// keeps the template's size (it never grows). The same table asked for one
// slot is as wide but one row high: the window keeps its width and shrinks in
// height only.
TEST_F(GridPopUi, LargeTableNeverGrowsTheWindow) {
  std::vector<Port> ports;
  for (int slot = 1; slot <= 30; ++slot) ports.push_back({slot, 1, slot % 4, 100 + slot});
  StartAgent(PortObjects(ports, 80));
  std::string config;
  for (int i = 0; i < 80; ++i) config += "A5";
  const RECT full = TemplateClient();
  struct Case {
    const char* options;
    std::size_t rows;
    bool shorter;
  };
  for (const Case& c : {Case{"-A46,161,4602 /Wide", ports.size(), false}, Case{"-s1 -A46,161,4602 /Wide", 1, true}}) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Play(Open(c.options)), "");
    HWND popup = ui::FindTopWindow(kPopup);
    ASSERT_TRUE(popup);
    RECT client{};
    GetClientRect(popup, &client);
    EXPECT_EQ(client.right, full.right);
    if (c.shorter) {
      EXPECT_LT(client.bottom, full.bottom);
    } else {
      EXPECT_EQ(client.bottom, full.bottom);
    }
    const std::vector<RECT> boxes = BottomBoxes(popup);
    ASSERT_EQ(boxes.size(), 1u) << ui::RenderWindow(popup);
    EXPECT_EQ(boxes[0].top, client.bottom - 20 + 2 + 1);
    const Sheet sheet = GridOf(ui::RenderWindow(popup));
    ASSERT_EQ(sheet.rows.size(), c.rows);
    EXPECT_EQ(sheet.rows[0].at(2), config);
    ASSERT_EQ(Play("close \"" + std::string(kPopup) + "\"\n"), "");
    ASSERT_TRUE(PumpUntil([] { return !ui::FindTopWindow(kPopup); }, std::chrono::seconds(5)));
  }
}

// On a screen (an Xvfb server of the test's own, real input by xdotool): the
// popup opened by a script playing on the display shows its rows (integer
// cells in their grey fill, the status box green), a double click on the
// Status title through X sorts by it, and the idle program takes next to no
// CPU time. The screenshot is kept in the test's build folder.
TEST_F(GridPopUi, OnTheScreenTheRowsShowAndATitleDoubleClickSorts) {
  std::string why;
  std::unique_ptr<ui::testing::Xvfb> x = ui::testing::Xvfb::Start(&why);
  if (!x) GTEST_SKIP() << why;
  if (!ui::testing::HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(ui::StartDisplay(x->name(), &why)) << why;
  struct Close {
    ~Close() { ui::StopDisplay(); }
  } close;
  StartAgent(PortObjects(kPorts));
  ASSERT_EQ(Play(Open()), "");
  EXPECT_EQ(GridOf(Render()).rows, Visible(kByIndex));

  HWND popup = ui::FindTopWindow(kPopup);
  HWND gridWindow = ui::FindControl(popup, 102);
  const grid::SpreadSheet* sheet = grid::FindSpreadSheet(gridWindow);
  ASSERT_TRUE(sheet);
  std::optional<ui::testing::Picture> shot;
  ASSERT_TRUE(PumpUntil([&] {
    ui::DisplayDrawNow();
    return (shot = ui::testing::Capture(x->name(), ui::DisplayWindowOf(popup))).has_value();
  }, std::chrono::seconds(5)));
  shot->WritePng((fs::current_path() / "gridpop-popup.png").string());
  RECT g{}, p{};
  GetWindowRect(gridWindow, &g);
  GetWindowRect(popup, &p);
  // Column c's left edge and row r's top in the popup's client area (the grid has a one-pixel border).
  auto left = [&](int c) {
    int at = g.left - p.left + 1;
    for (int i = 1; i < c; ++i) at += sheet->ColumnWidthPx(i);
    return at;
  };
  auto top = [&](int r) {
    int at = g.top - p.top + 1;
    for (int i = 0; i < r; ++i) at += sheet->RowHeightPx(i);
    return at;
  };
  EXPECT_EQ(shot->At(left(2) + 1, top(1) + 1), 0xC0C0C0u);  // an integer cell's fill
  EXPECT_EQ(shot->At(left(1) + 1, top(5) + 2), 0xFFFFFFu);  // below the last row
  EXPECT_EQ(shot->At(1, 1), 0xC0C0C0u);                      // the program's grey dialog background
  const std::string rendering = Render();
  const std::size_t status = rendering.find("fill #00FF00 at 5,");
  ASSERT_NE(status, std::string::npos);
  EXPECT_EQ(shot->At(6, std::stoi(rendering.substr(status + 18)) + 2), 0x00FF00u);

  const std::string wid = std::to_string(ui::DisplayWindowOf(popup));
  ASSERT_EQ(ui::testing::Xdotool(x->name(), {"mousemove", "--window", wid, std::to_string(left(3) + 10),
                                              std::to_string(top(0) + 4), "click", "--repeat", "2", "--delay", "60",
                                              "1"}),
            0);
  EXPECT_TRUE(PumpUntil([] { return GridOf(Render()).rows == Visible(kByStatus); }, std::chrono::seconds(5)))
      << Render();
  EXPECT_EQ(GridOf(Render()).titles, (std::vector<std::string>{"Slot", "Port", "Status ^"}));
  ui::DisplayDrawNow();
  if (std::optional<ui::testing::Picture> sorted = ui::testing::Capture(x->name(), ui::DisplayWindowOf(popup))) {
    sorted->WritePng((fs::current_path() / "gridpop-popup-sorted.png").string());
  }

  timespec before{}, after{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  PumpUntil([] { return false; }, std::chrono::seconds(5));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  const double seconds = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
  EXPECT_LT(seconds, 0.25) << "CPU time of 5 idle seconds";
  peer::EndGridpop();
}

}  // namespace
