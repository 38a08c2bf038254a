// GRIDPOP against snmpd's own standard tables, compared cell by cell with what
// snmpwalk shows for the same agent: ifTable with every column type it has,
// ipAddrTable, tables with compound indexes (udpTable, tcpConnTable,
// ipNetToMediaTable), hrSWRunTable (more rows than a data area, long
// parameters, Validate) and hrStorageTable, snmpd's extend table, a scripted
// table of edge values and one of holes across data areas, and several popups
// asked for at once. snmpwalk's values
// are turned into the popup's presentation: signed or unsigned decimal numbers
// (TimeTicks as ticks, enumerations as their numbers), IpAddress values as
// "%03d.%03d.%03d.%03d", hardware addresses as upper-case pairs joined by ":",
// other byte strings as upper-case hex without blanks, OIDs dotted with the
// low 16 bits of each sub-identifier (all an OID field keeps), texts and bytes
// cut to the size the station's MIB gives the object (a DisplayString holds
// 255 characters; net-snmp shows a longer value whole). Rows whose index runs
// past the 80 sub-identifiers an instance holds cannot be walked, so the
// extend names stop at 79 characters.
// Rows and values that move between two reads (counters, sockets and processes
// of other programs) are read before and after the popup: a row that stayed
// the same must be shown as it is, each row once, and a counter must lie
// between its two readings. Clock: real (snmpd answers in real time).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grid/spreadsheet.h"
#include "gridpop/gridpop.h"
#include "gridpop/tbldlg.h"
#include "peer/popups.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"
#include "peer/xltr_station.h"
#include "ui/headless.h"
#include "varpack/varpack.h"
#include "varsess/mib.h"
#include "win/station.h"
#include "win/window.h"

namespace {

using peer::Rows;
using peer::Snmpd;
using peer::SnmpdConfig;
using peer::TableObject;

// How a column is compared: exactly; as a Counter32 that may only have grown
// between the two readings; as any of a few numbers.
enum class Kind { kStable, kCounter, kMoving };

struct Column {
  const char* object;  // the MIB object behind the column
  Kind kind = Kind::kStable;
};

// One popup kind: its group and table section in TBLPOPUP.INI, the table's
// base OID, the columns, and the columns whose cells name a row.
struct TableCase {
  const char* group;
  const char* base;
  std::vector<Column> columns;
  std::vector<std::size_t> key;  // empty: the whole row is its key
};

// Objects and tables the station's MIB lacks, in its own syntax; a line whose
// name the built-in MIB already defines is left out.
constexpr char kStandardObjects[] =
    "table udpTable tail\n"
    "table tcpConnTable tail\n"
    "table ipNetToMediaTable tail\n"
    "table hrSWRunTable l0\n"
    "table hrStorageTable l0\n"
    "table nsExtendOutput1Table tail\n"
    "table edgeTable l0\n"
    "table holeTable l0\n"
    "table holeTailTable tail\n"
    "object ifLastChange 1.3.6.1.2.1.2.2.1.9 timeticks unsigned table ifTable\n"
    "object ifOutQLen 1.3.6.1.2.1.2.2.1.21 gauge unsigned table ifTable\n"
    "object ifSpecific 1.3.6.1.2.1.2.2.1.22 oid oid table ifTable\n"
    "object ipAdEntBcastAddr 1.3.6.1.2.1.4.20.1.4 integer signed table ipAddrTable\n"
    "object udpLocalAddress 1.3.6.1.2.1.7.5.1.1 ipaddr ipaddr table udpTable\n"
    "object udpLocalPort 1.3.6.1.2.1.7.5.1.2 integer signed table udpTable\n"
    "object tcpConnState 1.3.6.1.2.1.6.13.1.1 integer signed table tcpConnTable\n"
    "object tcpConnLocalAddress 1.3.6.1.2.1.6.13.1.2 ipaddr ipaddr table tcpConnTable\n"
    "object tcpConnLocalPort 1.3.6.1.2.1.6.13.1.3 integer signed table tcpConnTable\n"
    "object tcpConnRemAddress 1.3.6.1.2.1.6.13.1.4 ipaddr ipaddr table tcpConnTable\n"
    "object tcpConnRemPort 1.3.6.1.2.1.6.13.1.5 integer signed table tcpConnTable\n"
    "object ipNetToMediaIfIndex 1.3.6.1.2.1.4.22.1.1 integer signed table ipNetToMediaTable\n"
    "object ipNetToMediaPhysAddress 1.3.6.1.2.1.4.22.1.2 hwaddr hwaddr table ipNetToMediaTable\n"
    "object ipNetToMediaNetAddress 1.3.6.1.2.1.4.22.1.3 ipaddr ipaddr table ipNetToMediaTable\n"
    "object ipNetToMediaType 1.3.6.1.2.1.4.22.1.4 integer signed table ipNetToMediaTable\n"
    "object hrSWRunIndex 1.3.6.1.2.1.25.4.2.1.1 integer signed table hrSWRunTable\n"
    "object hrSWRunName 1.3.6.1.2.1.25.4.2.1.2 text text size 64 table hrSWRunTable\n"
    "object hrSWRunID 1.3.6.1.2.1.25.4.2.1.3 oid oid table hrSWRunTable\n"
    "object hrSWRunPath 1.3.6.1.2.1.25.4.2.1.4 text text size 128 table hrSWRunTable\n"
    "object hrSWRunParameters 1.3.6.1.2.1.25.4.2.1.5 text text size 128 table hrSWRunTable\n"
    "object hrSWRunType 1.3.6.1.2.1.25.4.2.1.6 integer signed table hrSWRunTable\n"
    "object hrSWRunStatus 1.3.6.1.2.1.25.4.2.1.7 integer signed table hrSWRunTable\n"
    "object hrStorageIndex 1.3.6.1.2.1.25.2.3.1.1 integer signed table hrStorageTable\n"
    "object hrStorageType 1.3.6.1.2.1.25.2.3.1.2 oid oid table hrStorageTable\n"
    "object hrStorageDescr 1.3.6.1.2.1.25.2.3.1.3 text text table hrStorageTable\n"
    "object hrStorageAllocationUnits 1.3.6.1.2.1.25.2.3.1.4 integer signed table hrStorageTable\n"
    "object hrStorageSize 1.3.6.1.2.1.25.2.3.1.5 integer signed table hrStorageTable\n"
    "object hrStorageUsed 1.3.6.1.2.1.25.2.3.1.6 integer signed table hrStorageTable\n"
    "object hrStorageAllocationFailures 1.3.6.1.2.1.25.2.3.1.7 counter unsigned table hrStorageTable\n"
    "object nsExtendOutput1Line 1.3.6.1.4.1.8072.1.3.2.3.1.1 text text table nsExtendOutput1Table\n"
    "object nsExtendOutputFull 1.3.6.1.4.1.8072.1.3.2.3.1.2 text text table nsExtendOutput1Table\n"
    "object nsExtendOutNumLines 1.3.6.1.4.1.8072.1.3.2.3.1.3 integer signed table nsExtendOutput1Table\n"
    "object nsExtendResult 1.3.6.1.4.1.8072.1.3.2.3.1.4 integer signed table nsExtendOutput1Table\n"
    "object edgeIndex 1.3.6.1.4.1.63217.9.2.1.1 integer signed table edgeTable\n"
    "object edgeInteger 1.3.6.1.4.1.63217.9.2.1.2 integer signed table edgeTable\n"
    "object edgeCounter 1.3.6.1.4.1.63217.9.2.1.3 counter unsigned table edgeTable\n"
    "object edgeGauge 1.3.6.1.4.1.63217.9.2.1.4 gauge unsigned table edgeTable\n"
    "object edgeTicks 1.3.6.1.4.1.63217.9.2.1.5 timeticks unsigned table edgeTable\n"
    "object edgeText 1.3.6.1.4.1.63217.9.2.1.6 text text table edgeTable\n"
    "object edgeAddress 1.3.6.1.4.1.63217.9.2.1.7 ipaddr ipaddr table edgeTable\n"
    "object edgeBytes 1.3.6.1.4.1.63217.9.2.1.8 octets hex size 8 table edgeTable\n"
    "object edgeOid 1.3.6.1.4.1.63217.9.2.1.9 oid oid table edgeTable\n"
    "object holeIndex 1.3.6.1.4.1.63217.9.3.1.1 integer signed table holeTable\n"
    "object holeNumber 1.3.6.1.4.1.63217.9.3.1.2 integer signed table holeTable\n"
    "object holeText 1.3.6.1.4.1.63217.9.3.1.3 text text table holeTable\n"
    "object holeCount 1.3.6.1.4.1.63217.9.3.1.4 counter unsigned table holeTable\n"
    "object holeTailIndex 1.3.6.1.4.1.63217.9.4.1.1 integer signed table holeTailTable\n"
    "object holeTailNumber 1.3.6.1.4.1.63217.9.4.1.2 integer signed table holeTailTable\n"
    "object holeTailText 1.3.6.1.4.1.63217.9.4.1.3 text text table holeTailTable\n"
    "object holeTailCount 1.3.6.1.4.1.63217.9.4.1.4 counter unsigned table holeTailTable\n";

const TableCase kInterfaces{"Interfaces",
                            ".1.3.6.1.2.1.2.2",
                            {{"ifIndex"},
                             {"ifDescr"},
                             {"ifType"},
                             {"ifMtu"},
                             {"ifSpeed"},
                             {"ifPhysAddress"},
                             {"ifAdminStatus"},
                             {"ifOperStatus"},
                             {"ifLastChange"},
                             {"ifInOctets", Kind::kCounter},
                             {"ifOutOctets", Kind::kCounter},
                             {"ifOutQLen", Kind::kMoving},
                             {"ifSpecific"}},
                            {0}};
const TableCase kAddresses{"Addresses",
                           ".1.3.6.1.2.1.4.20",
                           {{"ipAdEntAddr"}, {"ipAdEntIfIndex"}, {"ipAdEntNetMask"}, {"ipAdEntBcastAddr"}},
                           {0}};
const TableCase kUdp{"Udp", ".1.3.6.1.2.1.7.5", {{"udpLocalAddress"}, {"udpLocalPort"}}, {0, 1}};
const TableCase kTcp{"Tcp",
                     ".1.3.6.1.2.1.6.13",
                     {{"tcpConnLocalAddress"},
                      {"tcpConnLocalPort"},
                      {"tcpConnRemAddress"},
                      {"tcpConnRemPort"},
                      {"tcpConnState", Kind::kMoving}},
                     {0, 1, 2, 3}};
const TableCase kNeighbours{"Neighbours",
                            ".1.3.6.1.2.1.4.22",
                            {{"ipNetToMediaIfIndex"},
                             {"ipNetToMediaNetAddress"},
                             {"ipNetToMediaPhysAddress"},
                             {"ipNetToMediaType"}},
                            {0, 1}};
const TableCase kProcesses{"Processes",
                           ".1.3.6.1.2.1.25.4.2",
                           {{"hrSWRunIndex"},
                            {"hrSWRunName"},
                            {"hrSWRunID"},
                            {"hrSWRunPath"},
                            {"hrSWRunParameters"},
                            {"hrSWRunType"},
                            {"hrSWRunStatus", Kind::kMoving}},
                           {0}};
const TableCase kStorage{"Storage",
                         ".1.3.6.1.2.1.25.2.3",
                         {{"hrStorageIndex"},
                          {"hrStorageType"},
                          {"hrStorageDescr"},
                          {"hrStorageAllocationUnits"},
                          {"hrStorageSize", Kind::kMoving},
                          {"hrStorageUsed", Kind::kMoving},
                          {"hrStorageAllocationFailures", Kind::kCounter}},
                         {0}};
const TableCase kExtends{"Extends",
                         ".1.3.6.1.4.1.8072.1.3.2.3",
                         {{"nsExtendOutput1Line"}, {"nsExtendOutputFull"}, {"nsExtendOutNumLines"}, {"nsExtendResult"}},
                         {}};
const TableCase kEdges{"Edges",
                       ".1.3.6.1.4.1.63217.9.2",
                       {{"edgeIndex"},
                        {"edgeInteger"},
                        {"edgeCounter"},
                        {"edgeGauge"},
                        {"edgeTicks"},
                        {"edgeText"},
                        {"edgeAddress"},
                        {"edgeBytes"},
                        {"edgeOid"}},
                       {0}};
const TableCase kHoles{"Holes",
                       ".1.3.6.1.4.1.63217.9.3",
                       {{"holeIndex"}, {"holeNumber"}, {"holeText"}, {"holeCount"}},
                       {1}};
const TableCase kTailHoles{"TailHoles",
                           ".1.3.6.1.4.1.63217.9.4",
                           {{"holeTailIndex"}, {"holeTailNumber"}, {"holeTailText"}, {"holeTailCount"}},
                           {1}};
const TableCase* const kCases[] = {&kHoles, &kTailHoles, &kInterfaces, &kAddresses, &kUdp,     &kTcp,
                                   &kNeighbours, &kProcesses, &kStorage, &kExtends, &kEdges};

// The description file: a group per case, whose table section lists its columns.
std::string DescriptionFile() {
  std::ostringstream ini;
  for (const TableCase* c : kCases) {
    ini << "[" << c->group << "]\nTitle=" << c->group << "\nHUB46K:*=" << c->group << "Table\n";
    ini << "[" << c->group << "Table]\nTotalObjs=" << c->columns.size() << "\nTotalCols=" << c->columns.size()
        << "\nTotalGrps=1\nG1=";
    for (std::size_t i = 0; i < c->columns.size(); ++i) ini << (i ? ",K" : "K") << i + 1;
    ini << "\n";
    for (std::size_t i = 0; i < c->columns.size(); ++i)
      ini << "C" << i + 1 << "=" << c->columns[i].object << ",K" << i + 1 << "\nK" << i + 1 << "="
          << c->columns[i].object << "\n";
  }
  return ini.str();
}

// The built-in MIB and the lines of `extra` that define what it does not.
std::string StationMibText(const std::string& extra) {
  std::string text(varsess::BuiltInMibText());
  std::set<std::string> defined;
  std::istringstream builtIn(text);
  for (std::string line; std::getline(builtIn, line);) {
    std::istringstream words(line);
    std::string statement, name;
    if (words >> statement >> name && (statement == "object" || statement == "table")) defined.insert(statement + name);
  }
  std::istringstream more(extra);
  text += "\n";
  for (std::string line; std::getline(more, line);) {
    std::istringstream words(line);
    std::string statement, name;
    if (words >> statement >> name && !defined.count(statement + name)) text += line + "\n";
  }
  return text;
}

// One value as snmpwalk -On -Ox -Ot shows it: its type word ("" for TimeTicks
// and empty strings) and its text; octet strings as their bytes.
struct WalkValue {
  std::string type;
  std::string text;
  std::vector<std::uint8_t> bytes;
};

// OID -> value; hexadecimal strings run on over several lines.
std::map<std::string, WalkValue> ParseTypedWalk(const std::string& output) {
  std::map<std::string, WalkValue> values;
  std::istringstream in(output);
  std::string oid, value;
  auto flush = [&] {
    if (oid.empty()) return;
    WalkValue v;
    if (value == "\"\"") {
      v.type = "Hex-STRING";
    } else if (std::size_t colon = value.find(": "); colon != std::string::npos) {
      v.type = value.substr(0, colon);
      v.text = value.substr(colon + 2);
    } else {
      v.text = value;
    }
    if (v.type == "Hex-STRING") {
      std::istringstream hex(v.text);
      for (std::string pair; hex >> pair;) v.bytes.push_back(std::uint8_t(std::stoul(pair, nullptr, 16)));
    }
    while (!v.text.empty() && v.text.back() == ' ') v.text.pop_back();
    values[oid] = v;
    oid.clear();
  };
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '.') {
      flush();
      const std::size_t eq = line.find(" = ");
      if (eq == std::string::npos) continue;
      oid = line.substr(0, eq);
      value = line.substr(eq + 3);
    } else if (!oid.empty()) {
      value += " " + line;
    }
  }
  flush();
  return values;
}

// A cell as the popup shows the walk's value of `object`.
std::string Shown(const varsess::MibObject& object, const WalkValue& v) {
  using varsess::Display;
  char buf[32];
  switch (object.display) {
    case Display::kSigned:
    case Display::kUnsigned:
      return v.text;
    case Display::kIpAddr: {
      unsigned a = 0, b = 0, c = 0, d = 0;
      if (std::sscanf(v.text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return "?" + v.text;
      std::snprintf(buf, sizeof buf, "%03u.%03u.%03u.%03u", a, b, c, d);
      return buf;
    }
    case Display::kOid: {
      // The low 16 bits of each sub-identifier, as an OID value field holds them.
      std::string s;
      std::istringstream in(v.text);
      for (std::string part; std::getline(in, part, '.');)
        if (!part.empty()) s += (s.empty() ? "" : ".") + std::to_string(std::stoul(part) & 0xFFFF);
      return s;
    }
    case Display::kHwAddr:
    case Display::kHex: {
      std::string s;
      const std::size_t n = object.display == Display::kHwAddr ? std::min<std::size_t>(v.bytes.size(), 6)
                                                               : std::min(v.bytes.size(), object.size);
      for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i && object.display == Display::kHwAddr ? ":" : "", v.bytes[i]);
        s += buf;
      }
      return s;
    }
    case Display::kText: {
      std::string s(v.bytes.begin(), v.bytes.end());
      return s.substr(0, std::min(s.find('\0'), object.size));
    }
  }
  return {};
}

// snmpd's extend lines: long outputs, empty ones, a failure, long names.
std::vector<std::string> ExtendLines() {
  const std::string printf = peer::FindProgram("printf").value_or("/usr/bin/printf");
  return {"extend long255 " + printf + " %0255d 5",
          "extend long600 " + printf + " %0600d 6",
          "extend empty " + peer::FindProgram("true").value_or("/bin/true"),
          "extend fails " + peer::FindProgram("false").value_or("/bin/false"),
          "extend spaces " + printf + " %s|%s a b",
          // Text indexes of 41 and 80 sub-identifiers, the longest an instance holds.
          "extend " + std::string(40, 't') + " " + printf + " forty",
          "extend " + std::string(79, 'n') + " " + printf + " seventy-nine"};
}

std::string Text255() { return std::string(255, 'e'); }
// The longest OID value an OID object holds.
std::string Oid40() {
  std::string oid = ".1.3";
  for (int i = 0; i < 38; ++i) oid += "." + std::to_string(100 + i);
  return oid;
}

// The scripted table of edge values.
std::vector<TableObject> EdgeObjects() {
  // Each row's cells as pass_persist types and values; "" type: a hole. The
  // first row lacks its last column and the fifth its first, so a get-next
  // of those columns answers with another row's cell.
  using Cell = std::pair<const char*, std::string>;
  const Cell hole{"", ""};
  const std::string text255 = Text255(), oid40 = Oid40();
  const std::vector<std::vector<Cell>> rows = {
      {{"integer", "1"}, {"integer", "-2147483648"}, {"counter", "4294967295"}, {"gauge", "4294967295"},
       {"timeticks", "4294967295"}, {"string", text255}, {"ipaddress", "255.255.255.255"}, hole, {"objectid", oid40}},
      {{"integer", "2"}, {"integer", "2147483647"}, {"counter", "0"}, {"gauge", "0"}, {"timeticks", "0"},
       {"string", ""}, {"ipaddress", "0.0.0.0"}, {"octet", "7f"},
       {"objectid", ".1.3.6.1.4.1.70000.65535.65536.4294967295"}},
      {{"integer", "3"}, {"integer", "-1"}, {"counter", "1"}, hole, {"timeticks", "1"},
       {"string", std::string(300, 'x')}, {"ipaddress", "10.0.0.1"}, {"octet", "01 02 03 04 05 06 07 08 09"},
       {"objectid", ".0.0"}},
      {{"integer", "4"}, {"integer", "0"}, hole, hole, hole, hole, hole, hole, hole},
      // Quote, backslash, bar, tab, UTF-8 and a trailing blank.
      {hole, {"integer", "5"}, hole, {"gauge", "5"}, hole, {"octet", "22 5c 7c 09 c3 a9 20"}, hole,
       {"octet", "00 ff 00 ff 00 ff 00 ff"}, {"objectid", ".1.3.6.1.4.1.8072.3.2.10"}},
  };
  std::vector<TableObject> edges;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (*rows[r][c].first)
        edges.push_back({".1." + std::to_string(c + 1) + "." + std::to_string(r + 1), rows[r][c].first,
                         rows[r][c].second});
  return edges;
}

// 300 rows with holes in every column but the number, at the rows where a
// data area ends too.
std::vector<TableObject> HoleObjects() {
  std::vector<TableObject> holes;
  for (int r = 1; r <= 300; ++r) {
    const std::string i = "." + std::to_string(r);
    if (r % 7 != 3 && r != 127 && r != 128) holes.push_back({".1.1" + i, "integer", std::to_string(r)});
    holes.push_back({".1.2" + i, "integer", std::to_string(-r)});
    if (r % 5 != 1 && r != 129) holes.push_back({".1.3" + i, "string", std::string(std::size_t(r % 40), 'h')});
    if (r % 3 != 0 && r != 300) holes.push_back({".1.4" + i, "counter", std::to_string(4294967295u - r)});
  }
  return holes;
}

// What snmpwalk shows of one table, each row as the popup's cells, by its key.
using RowsByKey = std::map<std::vector<std::string>, std::vector<std::string>>;

class GridPopStdPeer : public ::testing::Test {
 protected:
  void StartAgent(SnmpdConfig config) {
    std::string error;
    agent_ = Snmpd::Start(config, &error);
    ASSERT_TRUE(agent_) << error;
    station_ = std::make_unique<peer::XltrStation>(win::ClockKind::Real);
    station_->Settings(agent_->port(), peer::FreeUdpPort());
    std::ofstream(win::StationFolder("suite") / "TBLPOPUP.INI") << DescriptionFile();
    std::ofstream(varsess::MibFilePath()) << StationMibText(kStandardObjects);
    varsess::MibError why;
    mib_ = varsess::StationMib(&why);
    ASSERT_TRUE(mib_) << why.line << ": " << why.message;
    gridpop::vRegisterGridPopProgram();
  }
  void TearDown() override {
    peer::EndGridpop();
    station_.reset();
    agent_.reset();
  }

  // Asks for the case's popup, or with `refresh` presses the open popup's
  // Validate (it stays disabled until the new table is in).
  static void OpenPopup(const TableCase& c, bool refresh = false) {
    HWND popup = ui::FindTopWindow(TitleOf(c));
    if (refresh && popup) {
      win::testing::RunInTask([popup] { SendMessage(popup, WM_COMMAND, gridpop::IDC_VALIDATE, 0); });
      EXPECT_TRUE(win::testing::PumpUntil([&] { return IsWindowEnabled(GetDlgItem(popup, gridpop::IDC_VALIDATE)); },
                                          std::chrono::seconds(20)));
    } else {
      peer::StartGridpop(std::string("-n127.0.0.1 -rpublic -A46,161,4602 /") + c.group);
    }
  }
  static std::string TitleOf(const TableCase& c) { return std::string(c.group) + " - 127.0.0.1"; }

  // The popup's data cells once its request is done, read from the grid
  // itself (cell texts may hold bars and blanks).
  static Rows ReadPopup(const TableCase& c) {
    const std::string rendering = peer::WaitPopupDone(TitleOf(c), std::chrono::seconds(20));
    EXPECT_TRUE(peer::StatusGreen(rendering)) << rendering;
    Rows rows;
    HWND popup = ui::FindTopWindow(TitleOf(c));
    const grid::SpreadSheet* sheet = popup ? grid::FindSpreadSheet(GetDlgItem(popup, gridpop::IDC_SPREAD1)) : nullptr;
    if (!sheet) {
      ADD_FAILURE() << "no grid in " << TitleOf(c);
      return rows;
    }
    EXPECT_EQ(sheet->ColumnCount(), LONG(c.columns.size()));
    EXPECT_NE(rendering.find("Total: " + std::to_string(sheet->RowCount())), std::string::npos) << rendering;
    for (LONG r = 1; r <= sheet->RowCount(); ++r) {
      std::vector<std::string> row;
      for (LONG col = 1; col <= sheet->ColumnCount(); ++col) row.push_back(sheet->CellTextAt(col, r));
      rows.push_back(row);
    }
    return rows;
  }

  // snmpwalk of the case's table, as the popup would show it. A row lacking a
  // column (a hole) has an empty cell there, as the popup shows it.
  RowsByKey Walk(const TableCase& c) {
    std::vector<std::string> args{*peer::FindProgram("snmpwalk"), "-v1", "-c", "public", "-m", "", "-On", "-Ox",
                                  "-Ot", "-r", "1", "-t", "2", agent_->endpoint(), c.base};
    peer::RunResult walk = peer::RunProgram(args, std::chrono::seconds(20));
    EXPECT_EQ(walk.exitCode, 0) << walk.errors;
    std::map<std::string, std::vector<std::string>> byInstance;
    for (const auto& [oid, value] : ParseTypedWalk(walk.output)) {
      for (std::size_t i = 0; i < c.columns.size(); ++i) {
        const varsess::MibObject* object = mib_->Find(c.columns[i].object);
        if (!object) {
          ADD_FAILURE() << c.columns[i].object << " is not in the station's MIB";
          continue;
        }
        const std::string column = "." + varsess::OidText(object->oid) + ".";
        if (oid.rfind(column, 0) != 0) continue;
        auto& row = byInstance[oid.substr(column.size())];
        row.resize(c.columns.size());
        row[i] = Shown(*object, value);
      }
    }
    RowsByKey rows;
    for (auto& [instance, row] : byInstance) {
      std::vector<std::string> key;
      if (c.key.empty()) key = row;
      for (std::size_t k : c.key) key.push_back(row[k]);
      EXPECT_TRUE(rows.emplace(key, row).second) << "two rows of the same key in snmpwalk's view, at " << instance;
    }
    return rows;
  }

  // The popup's rows against two snmpwalk readings, one before it and one
  // after: each row shown once; a row both readings agree on is shown and
  // equals them; a row only one reading has (a socket or process that came or
  // went) equals that reading in its stable cells; a counter lies between its
  // two readings. Returns the rows shown, by key.
  RowsByKey ExpectRowsMatch(const TableCase& c, const Rows& shown, const RowsByKey& before, const RowsByKey& after,
                            bool exact) {
    RowsByKey byKey;
    auto stableOf = [&](std::vector<std::string> row) {
      for (std::size_t i = 0; i < c.columns.size() && i < row.size(); ++i)
        if (c.columns[i].kind != Kind::kStable) row[i] = "*";
      return row;
    };
    for (const auto& row : shown) {
      std::vector<std::string> key;
      if (c.key.empty()) key = row;
      for (std::size_t k : c.key) key.push_back(row.at(k));
      EXPECT_TRUE(byKey.emplace(key, row).second) << c.group << ": row shown twice: " << ::testing::PrintToString(row);
    }
    for (const auto& [key, row] : before) {
      auto later = after.find(key);
      if (later == after.end() || stableOf(later->second) != stableOf(row)) continue;
      auto it = byKey.find(key);
      if (it == byKey.end()) {
        ADD_FAILURE() << c.group << ": row missing: " << ::testing::PrintToString(row);
        continue;
      }
      EXPECT_EQ(stableOf(it->second), stableOf(row)) << c.group;
      for (std::size_t i = 0; i < c.columns.size(); ++i) {
        if (c.columns[i].kind != Kind::kCounter) continue;
        if (row[i].empty() || later->second[i].empty() || it->second[i].empty()) {  // no value in this row
          EXPECT_EQ(it->second[i], row[i]) << c.group << " " << c.columns[i].object;
          continue;
        }
        // Counter32 readings may wrap: the popup's is reached from the first
        // by no more than the second is.
        const std::uint32_t first = std::uint32_t(std::stoul(row[i])), last = std::uint32_t(std::stoul(later->second[i]));
        const std::uint32_t mid = std::uint32_t(std::stoul(it->second[i]));
        EXPECT_LE(std::uint32_t(mid - first), std::uint32_t(last - first))
            << c.group << " " << c.columns[i].object << ": " << first << " <= " << mid << " <= " << last;
      }
    }
    for (const auto& [key, row] : byKey) {
      auto a = before.find(key), b = after.find(key);
      if (a == before.end() && b == after.end()) {
        EXPECT_FALSE(exact) << c.group << ": a row snmpwalk never showed: " << ::testing::PrintToString(row);
        continue;
      }
      const bool asBefore = a != before.end() && stableOf(a->second) == stableOf(row);
      const bool asAfter = b != after.end() && stableOf(b->second) == stableOf(row);
      EXPECT_TRUE(asBefore || asAfter) << c.group << ": " << ::testing::PrintToString(row) << " is neither "
                                       << (a != before.end() ? ::testing::PrintToString(a->second) : "-") << " nor "
                                       << (b != after.end() ? ::testing::PrintToString(b->second) : "-");
    }
    if (exact) {
      EXPECT_EQ(before, after) << c.group << ": the table moved between the two readings";
    }
    return byKey;
  }

  // Reads the case before, in and after its popup and compares them.
  RowsByKey Compare(const TableCase& c, bool exact, bool refresh = false) {
    SCOPED_TRACE(std::string(c.group) + (refresh ? " after Validate" : ""));
    const RowsByKey before = Walk(c);
    OpenPopup(c, refresh);
    const Rows shown = ReadPopup(c);
    const RowsByKey after = Walk(c);
    return ExpectRowsMatch(c, shown, before, after, exact);
  }

  std::unique_ptr<Snmpd> agent_;
  std::unique_ptr<peer::XltrStation> station_;
  std::shared_ptr<const varsess::Mib> mib_;
};

// A socket of the test's own on loopback, closed when this goes.
class Socket {
 public:
  // A socket of `type` bound to a free port.
  explicit Socket(int type) : fd_(::socket(AF_INET, type, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Close();
  }
  struct Adopt {
    int fd;
  };
  explicit Socket(Adopt a) : fd_(a.fd) {}
  ~Socket() { Close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  std::uint16_t port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    return fd_ >= 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0 ? ntohs(a.sin_port) : 0;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

TEST_F(GridPopStdPeer, InterfacesAndAddressesShowEveryColumnAsSnmpwalk) {
  StartAgent(SnmpdConfig{});
  const RowsByKey interfaces = Compare(kInterfaces, false);
  // lo is there, with no hardware address: an empty cell, not zeros.
  auto lo = std::find_if(interfaces.begin(), interfaces.end(), [](const auto& r) { return r.second.at(1) == "lo"; });
  ASSERT_NE(lo, interfaces.end());
  EXPECT_EQ(lo->second.at(5), "");
  EXPECT_EQ(lo->second.at(6), "1");  // ifAdminStatus up, shown by its number
  EXPECT_EQ(lo->second.at(12), "0.0");  // ifSpecific: no specific MIB

  const RowsByKey addresses = Compare(kAddresses, true);
  EXPECT_TRUE(addresses.count({"127.000.000.001"})) << ::testing::PrintToString(addresses);
  if (addresses.count({"127.000.000.001"})) {
    EXPECT_EQ(addresses.at({"127.000.000.001"}).at(2), "255.000.000.000");
  }
}

// Tables indexed by addresses and ports: the test's own sockets make rows.
TEST_F(GridPopStdPeer, CompoundIndexTablesShowEveryRowOnce) {
  StartAgent(SnmpdConfig{});
  Socket udp(SOCK_DGRAM);
  Socket listener(SOCK_STREAM);
  ASSERT_GE(udp.fd(), 0);
  ASSERT_GE(listener.fd(), 0);
  ASSERT_EQ(::listen(listener.fd(), 1), 0);
  Socket client(SOCK_STREAM);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(listener.port());
  ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  Socket server(Socket::Adopt{::accept(listener.fd(), nullptr, nullptr)});
  ASSERT_GE(server.fd(), 0);

  const RowsByKey udpRows = Compare(kUdp, false);
  EXPECT_TRUE(udpRows.count({"127.000.000.001", std::to_string(udp.port())})) << ::testing::PrintToString(udpRows);

  const RowsByKey tcpRows = Compare(kTcp, false);
  const std::string port = std::to_string(listener.port()), peerPort = std::to_string(client.port());
  const std::vector<std::pair<std::vector<std::string>, std::string>> own = {
      {{"127.000.000.001", port, "000.000.000.000", "0"}, "2"},                // listen
      {{"127.000.000.001", port, "127.000.000.001", peerPort}, "5"},          // established
      {{"127.000.000.001", peerPort, "127.000.000.001", port}, "5"}};
  for (const auto& [key, state] : own) {
    auto it = tcpRows.find(key);
    ASSERT_NE(it, tcpRows.end()) << ::testing::PrintToString(key) << " in " << ::testing::PrintToString(tcpRows);
    EXPECT_EQ(it->second.at(4), state);
  }
  for (const auto& [key, row] : tcpRows) EXPECT_TRUE(std::stoi(row.at(4)) >= 1 && std::stoi(row.at(4)) <= 12) << row.at(4);

  Compare(kNeighbours, false);
}

// hrSWRunTable: more rows than one data area, kernel threads without path or
// parameters, and a process of the test's own whose parameters snmpd cuts at
// 128 characters; hrStorageTable with its OID types and mount paths.
TEST_F(GridPopStdPeer, HostResourceTablesShowEveryRowOnceWithTheirLongTexts) {
  StartAgent(SnmpdConfig{});
  const std::optional<std::string> python = peer::FindProgram("python3");
  ASSERT_TRUE(python);
  std::vector<std::string> argv{*python, "-c", "import time; time.sleep(60)"};
  for (int i = 0; i < 20; ++i) argv.push_back("long-argument-" + std::to_string(100 + i));
  peer::TempDir dir("swrun");
  peer::Child sleeper(argv, {}, dir.path() / "log");
  ASSERT_TRUE(sleeper.started());
  const std::string pid = std::to_string(sleeper.pid());
  // Until snmpd sees it with its arguments.
  ASSERT_TRUE(peer::WaitUntil(
      [&] {
        const RowsByKey rows = Walk(kProcesses);
        auto it = rows.find({pid});
        return it != rows.end() && it->second.at(4).find("long-argument-100") != std::string::npos;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(200)));

  // More processes than one data area holds, wherever the test runs.
  const std::optional<std::string> sleep = peer::FindProgram("sleep");
  ASSERT_TRUE(sleep);
  std::vector<std::unique_ptr<peer::Child>> fillers;
  for (std::size_t n = Walk(kProcesses).size(); n < varpack::kWalkRows + 30; ++n)
    fillers.push_back(std::make_unique<peer::Child>(std::vector<std::string>{*sleep, "60"},
                                                    std::vector<std::string>{}, dir.path() / "fillers.log"));
  ASSERT_TRUE(peer::WaitUntil([&] { return Walk(kProcesses).size() > varpack::kWalkRows + 20; },
                              std::chrono::seconds(10), std::chrono::milliseconds(200)));

  const RowsByKey shown = Compare(kProcesses, false);
  EXPECT_GT(shown.size(), std::size_t(varpack::kWalkRows)) << "the table fit one data area";
  auto own = shown.find({pid});
  ASSERT_NE(own, shown.end());
  // snmpd gives at most 128 characters; the object holds them all.
  EXPECT_GE(own->second.at(4).size(), 120u) << own->second.at(4);
  EXPECT_EQ(own->second.at(4).rfind("-c import time; time.sleep(60) long-argument-100 ", 0), 0u) << own->second.at(4);
  for (const auto& [key, row] : shown) {
    const int type = std::stoi(row.at(5)), status = std::stoi(row.at(6));
    EXPECT_TRUE(type >= 1 && type <= 4) << ::testing::PrintToString(row);
    EXPECT_TRUE(status >= 1 && status <= 4) << ::testing::PrintToString(row);
  }

  // Validate replaces the rows: each shown once again.
  const RowsByKey again = Compare(kProcesses, false, true);
  EXPECT_TRUE(again.count({pid}));

  const RowsByKey storage = Compare(kStorage, false);
  EXPECT_FALSE(storage.empty());
  for (const auto& [key, row] : storage)
    EXPECT_EQ(row.at(1).rfind("1.3.6.1.2.1.25.2.1.", 0), 0u) << ::testing::PrintToString(row);  // hrStorageTypes
}

// snmpd's extend table and a scripted table of edge values, both served
// through snmpd's own configuration.
TEST_F(GridPopStdPeer, ExtendAndEdgeValuesShowAsSnmpwalk) {
  SnmpdConfig config;
  config.lines = ExtendLines();
  config.passPersist.push_back(peer::TableScript(kEdges.base, EdgeObjects()));
  StartAgent(config);

  const RowsByKey extends = Compare(kExtends, true);
  ASSERT_EQ(extends.size(), 7u) << ::testing::PrintToString(extends);
  std::multimap<std::string, std::string> results;  // first line -> exit code
  for (const auto& [key, row] : extends) results.emplace(row.at(0), row.at(3));
  const auto result = [&](const std::string& line) {
    std::multiset<std::string> codes;
    for (auto [it, end] = results.equal_range(line); it != end; ++it) codes.insert(it->second);
    return codes;
  };
  EXPECT_EQ(result(std::string(254, '0') + "5"), std::multiset<std::string>{"0"});
  EXPECT_EQ(result(std::string(255, '0')), std::multiset<std::string>{"0"});  // 600 characters, cut
  EXPECT_EQ(result("a|b"), std::multiset<std::string>{"0"});
  EXPECT_EQ(result("forty"), std::multiset<std::string>{"0"});
  EXPECT_EQ(result("seventy-nine"), std::multiset<std::string>{"0"});
  EXPECT_EQ(result(""), (std::multiset<std::string>{"0", "1"}));  // true and false print nothing

  const RowsByKey shown = Compare(kEdges, true);
  ASSERT_EQ(shown.size(), 5u) << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.at({"1"}), (std::vector<std::string>{"1", "-2147483648", "4294967295", "4294967295", "4294967295",
                                                       Text255(), "255.255.255.255", "", Oid40().substr(1)}));
  EXPECT_EQ(shown.at({"2"}), (std::vector<std::string>{"2", "2147483647", "0", "0", "0", "", "000.000.000.000", "7F",
                                                       "1.3.6.1.4.1.4464.65535.0.65535"}));
  EXPECT_EQ(shown.at({"3"}).at(5), std::string(255, 'x'));           // a DisplayString's 255 characters
  EXPECT_EQ(shown.at({"3"}).at(7), "0102030405060708");              // the object's 8 bytes
  EXPECT_EQ(shown.at({"3"}).at(8), "0.0");
  EXPECT_EQ(shown.at({"4"}), (std::vector<std::string>{"4", "0", "", "", "", "", "", "", ""}));
  EXPECT_EQ(shown.at({""}), (std::vector<std::string>{"", "5", "", "5", "", "\"\\|\t\xC3\xA9 ", "", "00FF00FF00FF00FF",
                                                      "1.3.6.1.4.1.8072.3.2.10"}));
}

// Tables longer than a data area with holes in every column, at the rows
// where a data area ends too, walked by index range and from the start.
TEST_F(GridPopStdPeer, HolesAcrossDataAreasShowAsSnmpwalk) {
  SnmpdConfig config;
  config.passPersist.push_back(peer::TableScript(kHoles.base, HoleObjects()));
  config.passPersist.push_back(peer::TableScript(kTailHoles.base, HoleObjects()));
  StartAgent(config);
  for (const TableCase* c : {&kHoles, &kTailHoles}) {
    const RowsByKey shown = Compare(*c, true);
    EXPECT_EQ(shown.size(), 300u) << c->group;
  }
}

// One server, several popups asked for at once: their walks share the agent
// object and each popup shows its own table.
TEST_F(GridPopStdPeer, PopupsAskedForTogetherEachShowTheirOwnTable) {
  SnmpdConfig config;
  config.lines = ExtendLines();
  config.passPersist.push_back(peer::TableScript(kEdges.base, EdgeObjects()));
  config.passPersist.push_back(peer::TableScript(kHoles.base, HoleObjects()));
  config.passPersist.push_back(peer::TableScript(kTailHoles.base, HoleObjects()));
  StartAgent(config);
  const TableCase* cases[] = {&kAddresses, &kHoles, &kTailHoles, &kEdges, &kExtends};
  std::vector<RowsByKey> before;
  for (const TableCase* c : cases) before.push_back(Walk(*c));
  for (const TableCase* c : cases) OpenPopup(*c);
  std::vector<Rows> shown;
  for (const TableCase* c : cases) shown.push_back(ReadPopup(*c));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i]->group);
    ExpectRowsMatch(*cases[i], shown[i], before[i], Walk(*cases[i]), true);
  }
}

}  // namespace
