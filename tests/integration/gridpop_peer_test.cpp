// GRIDPOP against a real snmpd on loopback, driven as a person would: popups
// asked for on GRIDPOP's command line, their grids read from the headless
// renderings. The interfaces table is compared cell by cell with snmpwalk; an
// empty private table shows "Total: 0"; a table longer than one data area is
// continued without a row missing or doubled; a second gridpop command opens
// a second popup in the same server. Clock: real (snmpd answers in real time).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gridpop/gridpop.h"
#include "peer/popups.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"
#include "peer/xltr_station.h"
#include "ui/headless.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/trace.h"
#include "win/window.h"

namespace {

using peer::Snmpd;
using peer::SnmpdConfig;
using peer::GridRows;
using peer::TableObject;
using win::testing::PumpUntil;

// Strips one enclosing pair of quotes, so "lo" in quotes becomes lo. The size test comes first
// because a string of one quote has the same character at front and back; it is returned
// unchanged, as is an empty string.
std::string Unquoted(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// Interfaces and Interfaces2 point at the same table section and differ only in title, which lets
// a test tell two popups over the same data apart by window title.
constexpr char kIni[] =
    "[Interfaces]\nTitle=Interfaces\nHUB46K:*=IfTable\n"
    "[Interfaces2]\nTitle=Second\nHUB46K:*=IfTable\n"
    "[Slots]\nTitle=Slots\nHUB46K:*=SlotTable\n"
    "[IfTable]\nTotalObjs=4\nTotalCols=4\n"
    "C1=Index,K1\nC2=Descr,K2\nC3=Type,K3\nC4=Mtu,K4\n"
    "K1=ifIndex\nK2=ifDescr\nK3=ifType\nK4=ifMtu\nTotalGrps=1\nG1=K1,K2,K3,K4\n"
    "[SlotTable]\nTotalObjs=2\nTotalCols=2\nC1=Module,K1\nC2=Hardware,K2\n"
    "K1=hqSlotModuleId\nK2=hqCommonBoardHwVer\nTotalGrps=1\nG1=K1,K2\n";

constexpr char kSlotBase[] = ".1.3.6.1.4.1.63217.1.3";

class GridPopPeer : public ::testing::Test {
 protected:
  // Called by each test rather than from SetUp, because the row count and the community differ
  // from test to test. The agent starts first, since the station's settings need its port.
  void StartAgent(int slotRows, const std::string& readCommunity = "public") {
    SnmpdConfig config;
    config.roCommunity = readCommunity;
    std::vector<TableObject> rows;
    // Slots count from 1, and slotRows 0 adds no objects, which gives an empty table. Slot 8 gets
    // module 1008 and hardware 1 (8 % 7): modules are unique, while hardware values repeat, so
    // rows are told apart by module.
    for (int slot = 1; slot <= slotRows; ++slot) {
      rows.push_back({".1.1.2." + std::to_string(slot), "integer", std::to_string(1000 + slot)});
      rows.push_back({".1.1.3." + std::to_string(slot), "integer", std::to_string(slot % 7)});
    }
    config.passPersist.push_back(peer::TableScript(kSlotBase, rows));
    std::string error;
    agent_ = Snmpd::Start(config, &error);
    ASSERT_TRUE(agent_) << error;
    station_ = std::make_unique<peer::XltrStation>(win::ClockKind::Real);
    station_->Settings(agent_->port(), peer::FreeUdpPort());
    // The temporary stream closes at the end of this statement, so the description is completely
    // written before any popup is asked for.
    std::ofstream(win::StationFolder("suite") / "TBLPOPUP.INI") << kIni;
    gridpop::vRegisterGridPopProgram();
  }
  // Undoes StartAgent in reverse: GRIDPOP ends while its station and agent still exist, then the
  // station goes, then the agent.
  void TearDown() override {
    peer::EndGridpop();
    station_.reset();
    agent_.reset();
  }
  static void Gridpop(const std::string& args) { peer::StartGridpop(args); }
  static std::string WaitFilled(const std::string& title, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return peer::WaitPopupDone(title, limit);
  }
  std::unique_ptr<Snmpd> agent_;
  std::unique_ptr<peer::XltrStation> station_;
};

TEST_F(GridPopPeer, InterfacesTableMatchesSnmpwalkCellByCell) {
  StartAgent(0);
  Gridpop("-n127.0.0.1 -rpublic -A46,161,4602 /Interfaces");
  const std::string rendering = WaitFilled("Interfaces - 127.0.0.1");
  EXPECT_NE(rendering.find("fill #00FF00 at 5,"), std::string::npos) << rendering;
  // snmpwalk's view of the same four columns, by interface index.
  std::map<std::string, std::vector<std::string>> expected;
  // The trailing dot keeps a column from matching longer numbers: without it, the prefix for
  // column 1 would also match column 10.
  const char* columns[] = {".1.3.6.1.2.1.2.2.1.1.", ".1.3.6.1.2.1.2.2.1.2.", ".1.3.6.1.2.1.2.2.1.3.",
                           ".1.3.6.1.2.1.2.2.1.4."};
  for (std::size_t c = 0; c < 4; ++c) {
    // Each prefix is 21 characters long, so the first 20 are the column's OID without its trailing
    // dot, the form the walk starts from.
    for (const auto& [oid, value] : agent_->Walk(std::string(columns[c]).substr(0, 20))) {
      if (oid.rfind(columns[c], 0) != 0) continue;
      // What follows the prefix is the interface index, the same in all four columns, so their
      // values meet in one row. For example, the OID ending in 2.2.1.2.1 fills cell 1 of row "1".
      // A column without a value leaves its cell empty.
      auto& row = expected[oid.substr(std::string(columns[c]).size())];
      row.resize(4);
      row[c] = Unquoted(value);
    }
  }
  // Without this, an empty walk and an empty grid would compare as equal.
  ASSERT_FALSE(expected.empty());
  std::vector<std::vector<std::string>> want;
  for (auto& [index, row] : expected) want.push_back(row);
  // The map orders its keys as text, with "10" before "2", and the comparison below depends on row
  // order, so rows are sorted by the number in their first cell.
  std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return std::stol(a[0]) < std::stol(b[0]); });
  EXPECT_EQ(GridRows(rendering), want) << rendering;
  EXPECT_NE(rendering.find("Total: " + std::to_string(want.size())), std::string::npos) << rendering;
}

// The community given with -r is the one the walk sends, whatever its length.
TEST_F(GridPopPeer, WalkUsesTheReadCommunityGiven) {
  // The agent's read community is these 12 characters instead of the default, so a walk sending
  // "public" or a shortened name would not match it.
  StartAgent(3, "s3cretXY12ab");
  Gridpop("-n127.0.0.1 -rs3cretXY12ab -A46,161,4602 /Slots");
  const std::string rendering = WaitFilled("Slots - 127.0.0.1");
  EXPECT_NE(rendering.find("fill #00FF00 at 5,"), std::string::npos) << rendering;
  EXPECT_EQ(GridRows(rendering).size(), 3u) << rendering;
  Gridpop("-n127.0.0.1 -rs3cretXY12ab -A46,161,4602 /Interfaces");
  const std::string interfaces = WaitFilled("Interfaces - 127.0.0.1");
  EXPECT_NE(interfaces.find("fill #00FF00 at 5,"), std::string::npos) << interfaces;
  EXPECT_FALSE(GridRows(interfaces).empty()) << interfaces;
}

TEST_F(GridPopPeer, EmptyTableShowsTotalZeroInGreen) {
  StartAgent(0);
  Gridpop("-n127.0.0.1 -rpublic -A46,161,4602 /Slots");
  const std::string rendering = WaitFilled("Slots - 127.0.0.1");
  EXPECT_NE(rendering.find("fill #00FF00 at 5,"), std::string::npos) << rendering;
  EXPECT_NE(rendering.find("Total: 0"), std::string::npos) << rendering;
  EXPECT_TRUE(GridRows(rendering).empty()) << rendering;
}

TEST_F(GridPopPeer, LongTableIsContinuedWithoutMissingOrDoubledRows) {
  constexpr int kRows = 250;
  StartAgent(kRows);
  // Capture starts before the command so that the overflow message of the first data area is in
  // the trace.
  win::TraceCapture trace;
  Gridpop("-n127.0.0.1 -rpublic -A46,161,4602 /Slots");
  const std::string rendering = WaitFilled("Slots - 127.0.0.1", std::chrono::seconds(60));
  EXPECT_NE(rendering.find("fill #00FF00 at 5,"), std::string::npos) << rendering;
  const auto rows = GridRows(rendering);
  // A multiset keeps duplicates. One row missing and another doubled would still total 250, so
  // each module from 1001 to 1250 must also be counted exactly once.
  std::multiset<std::string> modules;
  for (const auto& r : rows) modules.insert(r.at(0));
  ASSERT_EQ(rows.size(), std::size_t(kRows)) << rendering;
  for (int slot = 1; slot <= kRows; ++slot) EXPECT_EQ(modules.count(std::to_string(1000 + slot)), 1u) << slot;
  // Shows that the walk really needed a continuation; otherwise the row checks would pass without
  // testing one.
  EXPECT_NE(trace.Text().find("Table Overflow!"), std::string::npos) << "the table fit one data area";
}

TEST_F(GridPopPeer, SecondCommandOpensASecondPopupInTheSameServer) {
  StartAgent(0);
  Gridpop("-n127.0.0.1 -rpublic -A46,161,4602 /Interfaces");
  WaitFilled("Interfaces - 127.0.0.1");
  // Kept for the last check, which needs the same window and not just one with the same title.
  HWND server = ui::FindTopWindow(gridpop::kMainWindowTitle);
  ASSERT_TRUE(server);
  Gridpop("-n127.0.0.1 -rpublic -A46,161,4602 /Interfaces2");
  WaitFilled("Second - 127.0.0.1");
  EXPECT_TRUE(ui::FindTopWindow("Interfaces - 127.0.0.1"));
  // The second start handed its request over and ended: one server task.
  EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(ui::FindTopWindow(gridpop::kMainWindowTitle), server);
}

}  // namespace
