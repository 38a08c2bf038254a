// GRIDPOP against a real snmpd on loopback: the rows of a second object list
// merged into the rows of the first (the IP address table into the interfaces
// table, and MatchAll on a private table with two rows for one key), and a
// private slot/port table decoded: rows of other slots and ports dropped, the
// band text from the encode factor, the encode table built from the chassis
// component table, the function columns and TLV cells, rows whose TLV value
// does not decode removed; and what a popup does when the agent lacks the
// chassis tables, when a second list or the factor request cannot be made.
// The agent's tables are served by pass_persist scripts; what each cell must
// show is written out here by hand. Clock: real (snmpd answers in real time).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gridpop/gridpop.h"
#include "peer/popups.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"
#include "peer/xltr_station.h"
#include "ui/headless.h"
#include "varsess/mib.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using peer::Snmpd;
using peer::SnmpdConfig;
using peer::TableObject;
using win::testing::PumpUntil;
using peer::GridRows;
using peer::Rows;

// The texts painted in black on the dialog itself (the band above the grid).
std::vector<std::string> BandTexts(const std::string& rendering) {
  std::vector<std::string> texts;
  std::istringstream in(rendering);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("  text \"", 0) != 0) continue;
    const std::size_t end = line.find("\" #000000");
    if (end != std::string::npos) texts.push_back(line.substr(8, end - 8));
  }
  return texts;
}

bool HasBand(const std::string& rendering, const std::string& band) {
  const auto texts = BandTexts(rendering);
  return std::find(texts.begin(), texts.end(), band) != texts.end();
}

// --- the private tables the agent serves ---

constexpr char kPortBase[] = ".1.3.6.1.4.1.63217.1.5";     // hqPortTable (slot.port)
constexpr char kChassisBase[] = ".1.3.6.1.4.1.63217.2";     // hvChasGrpTable and hvChasComTable
constexpr char kSlotBase[] = ".1.3.6.1.4.1.63217.1.3";      // hqSlotTable (slot)

// A TLV value written the way the agent keeps it: 16-bit type and 32-bit
// length, most significant byte first, around the records.
struct Record {
  int type;
  std::vector<int> value;
};
std::vector<int> Tlv(int table, const std::vector<Record>& records, std::vector<int> tail = {}) {
  std::vector<int> body;
  for (const Record& r : records) {
    const std::size_t n = r.value.size();
    body.insert(body.end(), {(r.type >> 8) & 0xFF, r.type & 0xFF, 0, 0, int(n >> 8) & 0xFF, int(n) & 0xFF});
    body.insert(body.end(), r.value.begin(), r.value.end());
  }
  body.insert(body.end(), tail.begin(), tail.end());
  const std::size_t n = body.size();
  std::vector<int> out{(table >> 8) & 0xFF, table & 0xFF, 0, 0, int(n >> 8) & 0xFF, int(n) & 0xFF};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
std::vector<int> Text(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }
// pass_persist reads an octet string as blank-separated hexadecimal pairs.
std::string AgentHex(const std::vector<int>& bytes) {
  std::string out;
  char b[4];
  for (int v : bytes) {
    std::snprintf(b, sizeof b, "%02x", unsigned(v));
    if (!out.empty()) out += ' ';
    out += b;
  }
  return out;
}
// The suite MIB shows octets as upper-case pairs without separators.
std::string GridHex(const std::vector<int>& bytes) {
  std::string out;
  char b[4];
  for (int v : bytes) {
    std::snprintf(b, sizeof b, "%02X", unsigned(v));
    out += b;
  }
  return out;
}

// How a popup decodes the port table: with the encode table of factor 16
// (components {3,35,7}, {3,33,5}, {2,34,9}), without extra information (no
// encode table), or with those components and a factor of 0.
enum Decoding { kFactor16, kNoEncodeTable, kFactor0 };

// One row of the port table, and what its decoded cells must show with -s35.
struct PortRow {
  int slot, port, status, module;
  std::vector<int> config;
  // RelPos of the module by Decoding; empty: the row is not shown (another
  // slot, or a TLV value that does not decode).
  std::vector<std::string> position;
  // Sum of slot and port, state, kind, members.
  std::vector<std::string> decoded;
};

const std::vector<int> kMac{0x00, 0x00, 0xa1, 0xb2, 0xc3, 0xd4};
std::vector<int> Be32(long v) { return {int(v >> 24) & 0xFF, int(v >> 16) & 0xFF, int(v >> 8) & 0xFF, int(v) & 0xFF}; }

std::vector<PortRow> PortRows() {
  return {
      {35, 1, 1, 35, Tlv(0x10, {{1, Be32(100000)}, {2, {0, 1}}, {3, kMac}}), {"7", "35", "7"},
       {"36", "up", "PortConf", "Speed 100000, Full duplex, MAC 0000a1b2c3d4"}},
      {35, 2, 2, 33, Tlv(0x10, {{1, Be32(10000)}, {2, {0, 2}}, {3, kMac}}), {"5", "33", "5"},
       {"37", "down", "PortConf", "Speed 10000, Half duplex, MAC 0000a1b2c3d4"}},
      // Group 2's entry for component 34 does not count: 34 / 16, or 34 itself.
      {35, 3, 7, 34, Tlv(0x20, {{1, {10, 1, 2, 3}}, {2, Text("core-1")}}), {"2", "34", "34"},
       {"38", "N/A", "Uplink", "Peer 10.1.2.3, Name core-1"}},
      // Three records announced, two complete ones and bytes left over.
      {35, 4, 1, 50, Tlv(0x10, {{1, Be32(1000)}, {2, {0, 1}}}, {0, 3, 0}), {}, {}},
      // A table id the description does not name.
      {35, 5, 1, 35, Tlv(0x99, {{1, Be32(1000)}}), {}, {}},
      // No records to decode: the members keep the row template's text.
      {35, 6, 2, 50, Tlv(0x30, {{1, {0, 1}}}), {"3", "50", "50"}, {"41", "down", "Spare", "N/A"}},
      // A record repeating the whole result so far is not repeated; a duplex
      // value without a text of its own shows its number.
      {35, 7, 1, 35, Tlv(0x10, {{2, {0, 1}}, {2, {0, 1}}, {2, {0, 3}}}), {"7", "35", "7"},
       {"42", "up", "PortConf", "Full duplex, Duplex 3"}},
      // Two of three records and nothing left: decoded; a speed of the wrong
      // length shows its label alone.
      {35, 8, 1, 35, Tlv(0x10, {{1, {0, 1}}, {3, kMac}}), {"7", "35", "7"},
       {"43", "up", "PortConf", "Speed , MAC 0000a1b2c3d4"}},
      {33, 2, 1, 33, Tlv(0x10, {{1, Be32(1)}}), {}, {}},
      {36, 2, 1, 33, Tlv(0x10, {{1, Be32(1)}}), {}, {}},
  };
}

std::vector<TableObject> PortTableObjects() {
  std::vector<TableObject> objects;
  for (const PortRow& r : PortRows()) {
    const std::string index = "." + std::to_string(r.slot) + "." + std::to_string(r.port);
    objects.push_back({".1.1.1" + index, "integer", std::to_string(r.slot)});
    objects.push_back({".1.1.2" + index, "integer", std::to_string(r.port)});
    objects.push_back({".1.1.3" + index, "integer", std::to_string(r.status)});
    objects.push_back({".1.1.4" + index, "integer", std::to_string(r.module)});
    objects.push_back({".1.1.5" + index, "octet", AgentHex(r.config)});
  }
  return objects;
}

// hvChasGrpEncodeFactor of group 3 and three rows of hvChasComTable (grp.com).
std::vector<TableObject> ChassisObjects(int factor) {
  std::vector<TableObject> objects{{".5.1.1.2.3", "integer", std::to_string(factor)}};
  const int components[][3] = {{3, 35, 7}, {3, 33, 5}, {2, 34, 9}};
  for (const auto& c : components) {
    const std::string index = "." + std::to_string(c[0]) + "." + std::to_string(c[1]);
    objects.push_back({".6.1.1.1" + index, "integer", std::to_string(c[0])});
    objects.push_back({".6.1.1.2" + index, "integer", std::to_string(c[1])});
    objects.push_back({".6.1.1.9" + index, "integer", std::to_string(c[2])});
  }
  return objects;
}

// The slot table: two rows whose first column is 3 (the group of two
// chassis components) and one whose first column no component has.
std::vector<TableObject> SlotObjects() {
  const int rows[][2] = {{1, 3}, {2, 3}, {3, 77}};
  std::vector<TableObject> objects;
  for (const auto& r : rows) {
    objects.push_back({".1.1.2." + std::to_string(r[0]), "integer", std::to_string(4600 + r[0])});
    objects.push_back({".1.1.3." + std::to_string(r[0]), "integer", std::to_string(r[1])});
  }
  return objects;
}

constexpr char kPortColumns[] =
    "TotalObjs=5\nTotalCols=12\n"
    "C1=Slot,K1\nC2=Port,K2\nC3=Status,K3\nC4=Config,K4\nC5=Module,K5\n"
    "C6=Position,F1\nC7=Unit,F2\nC8=Real slot,F3\nC9=Sum,F4\nC10=State,F5\nC11=Kind,F6\nC12=Members,F7\n"
    "K1=hqPortSlotIndex\nK2=hqPortIndex\nK3=hqPortStatus\nK4=hqPortConfig\nK5=hqPortModuleCode\n"
    "F1=RelPos(C5)\nF2=IntUnit(C1)\nF3=RealSlot(C1)\nF4=Sum(C1:C2)\nF5=MapName(C3)\nF6=TlvType(C4)\nF7=TlvMember(C4)\n"
    "TotalGrps=1\nG1=K1,K2,K3,K4,K5\n"
    "C31=up\nC32=down\n"
    "Tlv0010=PortConf,3\nTlv00100001=Speed ,l\nTlv00100002=Duplex ,d\n"
    "Tlv001000020001=Full duplex\nTlv001000020002=Half duplex\nTlv00100003=MAC ,m\n"
    "Tlv0020=Uplink,2\nTlv00200001=Peer ,n\nTlv00200002=Name ,s\n"
    "Tlv0030=Spare\n";

std::string Ini() {
  std::string ini =
      "[Interfaces]\nTitle=Interfaces\nHUB46K:*=IfAddrTable\n"
      "[IfAddrTable]\nTotalObjs=6\nTotalCols=5\n"
      "C1=Index,K1\nC2=Descr,K2\nC3=Address,K3\nC4=Mask,K4\nC5=Mtu,K5\n"
      "K1=ifIndex\nK2=ifDescr\nK3=ipAdEntAddr\nK4=ipAdEntNetMask\nK5=ifMtu\nK6=ipAdEntIfIndex\n"
      "TotalGrps=2\nG1=K1,K2,K5\nG2=K6,K3,K4\n"
      "[FirstMatch]\nTitle=First match\nHUB46K:*=SlotMerge0\n"
      "[EveryMatch]\nTitle=Every match\nHUB46K:*=SlotMerge1\n"
      "[Ports]\nTitle=Ports\nHUB46K:*=PortTable\n"
      "[PlainPorts]\nTitle=Plain ports\nHUB46K:*=PortPlain\n"
      "[BadSecond]\nTitle=Bad second\nHUB46K:*=BadSecondList\n"
      // List 2 names an object no MIB has: its request cannot be made.
      "[BadSecondList]\nTotalObjs=3\nTotalCols=2\nC1=Hardware,K1\nC2=Other,K3\n"
      "K1=hqCommonBoardHwVer\nK2=hqNoSuchObject\nK3=hqSlotModuleId\nTotalGrps=2\nG1=K1\nG2=K2,K3\n";
  // List 2: the chassis components, merged by their group into the slot rows.
  const char slotMerge[] =
      "TotalObjs=3\nTotalCols=3\nC1=Hardware,K1\nC2=Module,K2\nC3=Position,K3\n"
      "K1=hqCommonBoardHwVer\nK2=hqSlotModuleId\nK3=hvChasComRelPos\nK4=hvChasComGrpIndx\n"
      "TotalGrps=2\nG1=K1,K2\nG2=K4,K3\n";
  ini += std::string("[SlotMerge0]\n") + slotMerge + "MatchAll=0\n";
  ini += std::string("[SlotMerge1]\n") + slotMerge + "MatchAll=1\n";
  ini += std::string("[PortTable]\nExtraInfo=RelPos\n") + kPortColumns;
  ini += std::string("[PortPlain]\n") + kPortColumns;
  return ini;
}

class GridPopDecodePeer : public ::testing::Test {
 public:
  void SetUp() override {
    SnmpdConfig config;
    config.passPersist.push_back(peer::TableScript(kPortBase, PortTableObjects()));
    if (chassis_) config.passPersist.push_back(peer::TableScript(kChassisBase, ChassisObjects(factor_)));
    config.passPersist.push_back(peer::TableScript(kSlotBase, SlotObjects()));
    std::string error;
    agent_ = Snmpd::Start(config, &error);
    ASSERT_TRUE(agent_) << error;
    station_ = std::make_unique<peer::XltrStation>(win::ClockKind::Real);
    station_->Settings(agent_->port(), peer::FreeUdpPort());
    std::ofstream(win::StationFolder("suite") / "TBLPOPUP.INI") << Ini();
    gridpop::vRegisterGridPopProgram();
  }
  void TearDown() override {
    peer::EndGridpop();
    station_.reset();
    agent_.reset();
  }
  static void Gridpop(const std::string& args) { peer::StartGridpop("-n127.0.0.1 -rpublic -A46,161,4602 " + args); }
  // Waits until the rows of list 1 are in (Validate enabled again) and
  // expects the status green; the rendering.
  static std::string WaitFilled(const std::string& title) {
    std::string rendering;
    bool done = PumpUntil(
        [&] {
          HWND w = ui::FindTopWindow(title);
          if (!w) return false;
          rendering = ui::RenderWindow(w);
          return rendering.find("button 103 \"Validate\" owner-drawn\n") != std::string::npos &&
                 (peer::StatusGreen(rendering) || peer::StatusRed(rendering));
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(done) << title << "\n" << rendering;
    EXPECT_NE(rendering.find("fill #00FF00 at 5,"), std::string::npos) << rendering;
    return rendering;
  }
  // Validate is enabled again once list 1 is in; the rows of list 2 come in
  // one later reply. Waits (bounded) until a cell shows `text`.
  static std::string WaitMerged(const std::string& title, const std::string& text) {
    std::string rendering = WaitFilled(title);
    PumpUntil(
        [&] {
          HWND w = ui::FindTopWindow(title);
          if (!w) return false;
          rendering = ui::RenderWindow(w);
          return rendering.find("| " + text + " ") != std::string::npos;
        },
        std::chrono::seconds(20));
    return rendering;
  }
  // ipAddrTable as snmpwalk sees it: interface index -> the address shown in
  // "%03d.%03d.%03d.%03d" and its mask, the last address of an interface in
  // walk order (each one overwrites the one before in the first row it finds).
  std::map<std::string, std::pair<std::string, std::string>> AddressesByInterface() const {
    std::map<std::string, std::string> ifIndexOf;  // address -> ifIndex
    std::map<std::string, std::string> maskOf;
    std::vector<std::string> order;
    for (const auto& [oid, value] : agent_->Walk(".1.3.6.1.2.1.4.20.1")) {
      const std::string entry = ".1.3.6.1.2.1.4.20.1.";
      if (oid.rfind(entry, 0) != 0) continue;
      const std::string rest = oid.substr(entry.size());
      const std::size_t dot = rest.find('.');
      const std::string column = rest.substr(0, dot), address = rest.substr(dot + 1);
      if (column == "2") {
        ifIndexOf[address] = value;
        order.push_back(address);
      } else if (column == "3") {
        maskOf[address] = value;
      }
    }
    auto padded = [](const std::string& dotted) {
      int a, b, c, d;
      if (std::sscanf(dotted.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return dotted;
      char out[20];
      std::snprintf(out, sizeof out, "%03d.%03d.%03d.%03d", a, b, c, d);
      return std::string(out);
    };
    std::map<std::string, std::pair<std::string, std::string>> result;
    for (const std::string& address : order) result[ifIndexOf[address]] = {padded(address), padded(maskOf[address])};
    return result;
  }
  int factor_ = 16;      // hvChasGrpEncodeFactor of group 3
  bool chassis_ = true;  // the agent serves the chassis tables
  std::unique_ptr<Snmpd> agent_;
  std::unique_ptr<peer::XltrStation> station_;
};

TEST_F(GridPopDecodePeer, IpAddressesAreMergedIntoInterfaceRowsByIndex) {
  const auto addresses = AddressesByInterface();
  ASSERT_FALSE(addresses.empty()) << "the agent has no IP address table";
  Gridpop("/Interfaces");
  const std::string rendering = WaitMerged("Interfaces - 127.0.0.1", addresses.begin()->second.first);
  // The interfaces, by index, from snmpwalk.
  std::map<long, std::vector<std::string>> want;
  for (const auto& [oid, value] : agent_->Walk(".1.3.6.1.2.1.2.2.1.1")) {
    const std::string index = oid.substr(std::string(".1.3.6.1.2.1.2.2.1.1.").size());
    auto found = addresses.find(index);
    const bool has = found != addresses.end();
    want[std::stol(index)] = {index, "", has ? found->second.first : "N/A", has ? found->second.second : "N/A", ""};
  }
  ASSERT_FALSE(want.empty());
  Rows rows = GridRows(rendering);
  ASSERT_EQ(rows.size(), want.size()) << rendering;
  std::size_t withAddress = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 5u) << rendering;
    auto w = want.find(std::stol(row[0]));
    ASSERT_NE(w, want.end()) << row[0] << "\n" << rendering;
    EXPECT_EQ(row[2], w->second[2]) << "interface " << row[0] << "\n" << rendering;
    EXPECT_EQ(row[3], w->second[3]) << "interface " << row[0] << "\n" << rendering;
    EXPECT_NE(row[1], "N/A") << rendering;
    EXPECT_NE(row[4], "N/A") << rendering;
    withAddress += row[2] != "N/A";
  }
  EXPECT_EQ(withAddress, addresses.size()) << rendering;
}

// Two slot rows share the key 3, the group of two chassis components (walked
// in index order: {3,33,5} then {3,35,7}, so the last one's position stays).
// MatchAll 0 gives the position to the first of the two rows only, MatchAll 1
// to both; the row whose key no component has keeps "N/A" either way.
TEST_F(GridPopDecodePeer, MatchAllGivesEveryRowOfAKeyTheMergedValue) {
  struct Case {
    const char* group;
    const char* title;
    std::size_t rowsMerged;
  };
  for (const Case& c : {Case{"/FirstMatch", "First match - 127.0.0.1", 1}, Case{"/EveryMatch", "Every match - 127.0.0.1", 2}}) {
    SCOPED_TRACE(c.group);
    Gridpop(c.group);
    const std::string rendering = WaitMerged(c.title, "7");
    Rows rows = GridRows(rendering);
    ASSERT_EQ(rows.size(), 3u) << rendering;
    std::size_t merged = 0;
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 3u) << rendering;
      if (row[0] == "3") {
        EXPECT_TRUE(row[2] == "7" || row[2] == "N/A") << rendering;
        merged += row[2] == "7";
      } else {
        EXPECT_EQ(row[0], "77") << rendering;
        EXPECT_EQ(row[2], "N/A") << rendering;
      }
    }
    EXPECT_EQ(merged, c.rowsMerged) << rendering;
    HWND w = ui::FindTopWindow(c.title);
    ASSERT_TRUE(w);
    PostMessage(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !ui::FindTopWindow(c.title); }, std::chrono::seconds(5)));
  }
}

// Expected rows of the port table for slot 35 (and, when given, one port).
// Slot 35 is unit 2, slot 3 by factor 16; without an encode table, or with a
// factor of 0, the unit is 1 and the real slot the slot itself.
Rows ExpectedPorts(int port, Decoding decoding) {
  Rows want;
  for (const PortRow& r : PortRows()) {
    if (r.position.empty() || r.slot != 35 || (port && r.port != port)) continue;
    std::vector<std::string> row{std::to_string(r.slot), std::to_string(r.port), std::to_string(r.status),
                                 GridHex(r.config), std::to_string(r.module), r.position.at(decoding)};
    row.push_back(decoding == kFactor16 ? "2" : "1");
    row.push_back(decoding == kFactor16 ? "3" : "35");
    row.insert(row.end(), r.decoded.begin(), r.decoded.end());
    want.push_back(row);
  }
  return want;
}

struct PortCase {
  const char* args;
  const char* title;
  int port;
  Decoding decoding;
  const char* band;
};

// Opens each popup, compares its band and rows, and closes it.
void CheckPortPopups(const std::vector<PortCase>& cases) {
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.args);
    GridPopDecodePeer::Gridpop(c.args);
    const std::string rendering = GridPopDecodePeer::WaitFilled(c.title);
    EXPECT_TRUE(HasBand(rendering, c.band)) << c.band << "\n" << rendering;
    const Rows want = ExpectedPorts(c.port, c.decoding);
    // Every row is of slot 35, so the sort by column 1 leaves their order open.
    Rows rows = GridRows(rendering);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::stol(a.at(1)) < std::stol(b.at(1)); });
    EXPECT_EQ(rows, want) << rendering;
    EXPECT_NE(rendering.find("Total: " + std::to_string(want.size()) + "\""), std::string::npos) << rendering;
    HWND w = ui::FindTopWindow(c.title);
    ASSERT_TRUE(w);
    PostMessage(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !ui::FindTopWindow(c.title); }, std::chrono::seconds(5)));
  }
}

TEST_F(GridPopDecodePeer, SlotTableIsFilteredAndDecodedThroughTheEncodeTable) {
  CheckPortPopups({
      {"-s35 /Ports", "Ports - 127.0.0.1", 0, kFactor16, "127.0.0.1 - Unit 2 Slot 3"},
      {"-s35 -p2 /Ports", "Ports - 127.0.0.1", 2, kFactor16, "127.0.0.1 - Unit 2 Slot 3 Port 2"},
      {"-s35 /PlainPorts", "Plain ports - 127.0.0.1", 0, kNoEncodeTable, "127.0.0.1 - Slot 35"},
  });
}

// An agent whose encode factor is 0: nothing divides by it; the components'
// relative positions still apply.
class GridPopZeroFactorPeer : public GridPopDecodePeer {
 protected:
  GridPopZeroFactorPeer() { factor_ = 0; }
};

TEST_F(GridPopZeroFactorPeer, ZeroEncodeFactorKeepsSlotsWhole) {
  CheckPortPopups({
      {"-s35 -p7 /Ports", "Ports - 127.0.0.1", 7, kFactor0, "127.0.0.1 - Unit 1 Slot 35 Port 7"},
      {"-s35 /Ports", "Ports - 127.0.0.1", 0, kFactor0, "127.0.0.1 - Unit 1 Slot 35"},
  });
}
// A second list whose request cannot be made (an object no MIB has) ends red
// with "Invalid objects" and Validate enabled, not green as if everything had
// been shown; the rows of list 1 stay.
TEST_F(GridPopDecodePeer, SecondListThatCannotBeAskedForEndsRed) {
  Gridpop("/BadSecond");
  std::string rendering;
  bool red = PumpUntil(
      [&] {
        HWND w = ui::FindTopWindow("Bad second - 127.0.0.1");
        rendering = w ? ui::RenderWindow(w) : std::string();
        return rendering.find("fill #FF0000 at 5,") != std::string::npos;
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(red) << rendering;
  // The box clips the text's last letter.
  EXPECT_NE(rendering.find("text \"Invalid object"), std::string::npos) << rendering;
  EXPECT_NE(rendering.find("button 103 \"Validate\" owner-drawn\n"), std::string::npos) << rendering;
  EXPECT_EQ(GridRows(rendering), (Rows{{"3", "N/A"}, {"3", "N/A"}, {"77", "N/A"}})) << rendering;
  HWND w = ui::FindTopWindow("Bad second - 127.0.0.1");
  ASSERT_TRUE(w);
  PostMessage(w, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([] { return !ui::FindTopWindow("Bad second - 127.0.0.1"); }, std::chrono::seconds(5)));
}

// An agent without the chassis tables: the extra-info walk finds no rows and
// the factor get fails, and the table is still shown, undecoded.
class GridPopNoChassisPeer : public GridPopDecodePeer {
 protected:
  GridPopNoChassisPeer() { chassis_ = false; }
};

TEST_F(GridPopNoChassisPeer, TableIsShownUndecodedWithoutTheChassisTables) {
  CheckPortPopups({{"-s35 /Ports", "Ports - 127.0.0.1", 0, kNoEncodeTable, "127.0.0.1 - Slot 35"}});
}

// A station whose MIB lacks the encode factor: the factor request cannot be
// made, and the table is asked for all the same, decoded by the components'
// table alone (a factor of 0). Without a factor reply the band keeps the text
// it was given before the encode table came.
TEST_F(GridPopDecodePeer, TableIsAskedForWhenTheFactorRequestCannotBeMade) {
  ASSERT_TRUE(varsess::StationMib());
  const auto path = win::StationFolder("suite") / varsess::kMibFileName;
  std::ifstream in(path);
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind("object hvChasGrpEncodeFactor ", 0) != 0) text += line + "\n";
  in.close();
  std::ofstream(path, std::ios::trunc) << text;
  CheckPortPopups({{"-s35 /Ports", "Ports - 127.0.0.1", 0, kFactor0, "127.0.0.1 - Slot 35"}});
}

}  // namespace
