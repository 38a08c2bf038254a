// GRIDPOP shows exactly what snmpd holds, for the tables that went wrong: tables
// indexed by a tail longer than one data area (matrixSDTable, ipAddrTable), a
// table with holes compared with snmptable cell for cell (one value 600
// characters long), answers padded past the message or carrying a value tag
// SNMPv1 does not define, and a station root of 200 characters. Popups are
// asked for on GRIDPOP's command line and read from their renderings. Clock:
// real (snmpd answers in real time).
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gridpop/gridpop.h"
#include "gridpop/tbldlg.h"
#include "peer/popups.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"
#include "peer/udp_proxy.h"
#include "peer/xltr_station.h"
#include "ui/headless.h"
#include "varsess/mib.h"
#include "win/station.h"
#include "win/testing.h"
#include "win/vbx.h"
#include "win/window.h"

namespace {

using peer::GridRows;
using peer::Snmpd;
using peer::SnmpdConfig;
using peer::TableObject;

constexpr char kPopup[] = "-n127.0.0.1 -rpublic -A46,161,4602 /";
constexpr int kTailRows = 300;  // more than two data areas

constexpr char kIni[] =
    "[Matrix]\nTitle=Matrix\nHUB46K:*=MatrixTable\n"
    "[Addresses]\nTitle=Addresses\nHUB46K:*=AddrTable\n"
    "[Sparse]\nTitle=Sparse\nHUB46K:*=SparseTable\n"
    "[Interfaces]\nTitle=Interfaces\nHUB46K:*=IfTable\n"
    "[Tagged]\nTitle=Tagged\nHUB46K:*=IfTable\n"
    "[MatrixTable]\nTotalObjs=4\nTotalCols=4\nC1=Source,K1\nC2=Dest,K2\nC3=Index,K3\nC4=Pkts,K4\n"
    "K1=matrixSDSourceAddress\nK2=matrixSDDestAddress\nK3=matrixSDIndex\nK4=matrixSDPkts\nTotalGrps=1\n"
    "G1=K1,K2,K3,K4\n"
    "[AddrTable]\nTotalObjs=3\nTotalCols=3\nC1=Address,K1\nC2=IfIndex,K2\nC3=Mask,K3\n"
    "K1=ipAdEntAddr\nK2=ipAdEntIfIndex\nK3=ipAdEntNetMask\nTotalGrps=1\nG1=K1,K2,K3\n"
    "[SparseTable]\nTotalObjs=4\nTotalCols=4\nC1=Number,K1\nC2=Text,K2\nC3=Count,K3\nC4=Short,K4\n"
    "K1=sparseNumber\nK2=sparseText\nK3=sparseCount\nK4=sparseShort\nTotalGrps=1\nG1=K1,K2,K3,K4\n"
    "[IfTable]\nTotalObjs=3\nTotalCols=3\nC1=Index,K1\nC2=Mtu,K2\nC3=Hardware,K3\nK1=ifIndex\nK2=ifMtu\n"
    "K3=ifPhysAddress\nTotalGrps=1\nG1=K1,K2,K3\n";

// The sparse table, in the suite MIB and in a MIB module snmptable can read.
constexpr char kSparseBase[] = ".1.3.6.1.4.1.63217.9.1";
constexpr char kSparseObjects[] =
    "table sparseTable l0\n"
    "object sparseNumber 1.3.6.1.4.1.63217.9.1.1.1 integer signed table sparseTable\n"
    "object sparseText 1.3.6.1.4.1.63217.9.1.1.2 text text table sparseTable\n"
    "object sparseCount 1.3.6.1.4.1.63217.9.1.1.3 gauge unsigned table sparseTable\n"
    "object sparseShort 1.3.6.1.4.1.63217.9.1.1.4 integer signed table sparseTable\n";
constexpr char kSparseModule[] =
    "SPARSE-TEST-MIB DEFINITIONS ::= BEGIN\n"
    "sparseTest OBJECT IDENTIFIER ::= { iso 3 6 1 4 1 63217 9 }\n"
    "sparseTable OBJECT-TYPE SYNTAX SEQUENCE OF SparseEntry ACCESS not-accessible STATUS mandatory"
    " ::= { sparseTest 1 }\n"
    "sparseEntry OBJECT-TYPE SYNTAX SparseEntry ACCESS not-accessible STATUS mandatory INDEX { sparseNumber }"
    " ::= { sparseTable 1 }\n"
    "SparseEntry ::= SEQUENCE { sparseNumber INTEGER, sparseText OCTET STRING, sparseCount Gauge,"
    " sparseShort INTEGER }\n"
    "sparseNumber OBJECT-TYPE SYNTAX INTEGER ACCESS read-only STATUS mandatory ::= { sparseEntry 1 }\n"
    "sparseText OBJECT-TYPE SYNTAX OCTET STRING ACCESS read-only STATUS mandatory ::= { sparseEntry 2 }\n"
    "sparseCount OBJECT-TYPE SYNTAX Gauge ACCESS read-only STATUS mandatory ::= { sparseEntry 3 }\n"
    "sparseShort OBJECT-TYPE SYNTAX INTEGER ACCESS read-only STATUS mandatory ::= { sparseEntry 4 }\n"
    "END\n";

std::string Unquoted(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, by);) out.push_back(part);
  return out;
}

// The offset of the first varbind's value tag in a GetResponse: every element
// up to it has a one-byte tag and a short or long length form.
std::size_t FirstValueTag(const std::vector<std::uint8_t>& m) {
  std::size_t at = 0;
  auto header = [&](bool enter) {
    if (at + 2 > m.size()) return false;
    std::size_t length = m[at + 1], size = 2;
    if (length & 0x80) {
      const std::size_t n = length & 0x7F;
      length = 0;
      for (std::size_t i = 0; i < n && at + 2 + i < m.size(); ++i) length = (length << 8) | m[at + 2 + i];
      size += n;
    }
    at += enter ? size : size + length;
    return at <= m.size();
  };
  // message, version, community, pdu, request id, status, index, list, varbind, name
  const bool enter[] = {true, false, false, true, false, false, false, true, true, false};
  for (bool e : enter)
    if (!header(e)) return m.size();
  return at;
}

class GridPopTablesPeer : public ::testing::Test {
 protected:
  // snmpd with the tables the tests read; the station's AgentPort is `port`
  // when given (a proxy), else snmpd's own.
  void StartAgent(std::uint16_t proxyTarget = 0) {
    SnmpdConfig config;
    config.args = {"-I", "-ip"};  // the scripted ipAddrTable takes the agent's own place
    std::vector<TableObject> matrix, addresses, sparse;
    for (int r = 1; r <= kTailRows; ++r) {
      char source[32], inst[64], addr[32];
      std::snprintf(source, sizeof source, "00 00 00 00 %02x %02x", r / 256, r % 256);
      std::snprintf(inst, sizeof inst, ".1.0.0.0.0.%d.%d.0.0.0.0.0.1", r / 256, r % 256);
      matrix.push_back({".1.1" + std::string(inst), "octet", source});
      matrix.push_back({".1.2" + std::string(inst), "octet", "00 00 00 00 00 01"});
      matrix.push_back({".1.3" + std::string(inst), "integer", "1"});
      matrix.push_back({".1.4" + std::string(inst), "counter", std::to_string(r * 7)});
      std::snprintf(addr, sizeof addr, "10.0.%d.%d", r / 256, r % 256);
      addresses.push_back({".1.1." + std::string(addr), "ipaddress", addr});
      addresses.push_back({".1.2." + std::string(addr), "integer", std::to_string(r)});
      addresses.push_back({".1.3." + std::string(addr), "ipaddress", "255.255.0.0"});
    }
    // Six rows: holes in the text (rows 2 and 5) and the count (rows 3 and 6),
    // the short column ends after row 2, row 4's text is 600 characters.
    for (int r = 1; r <= 6; ++r) {
      const std::string i = "." + std::to_string(r);
      sparse.push_back({".1.1" + i, "integer", std::to_string(10 * r)});
      if (r != 2 && r != 5) sparse.push_back({".1.2" + i, "string", r == 4 ? std::string(600, 'w') : "text" + i});
      // Numbers whose text order is not their order: 4294967295 before 512 before 60 before 7.
      const char* gauges[] = {"", "4294967295", "512", "", "7", "60", ""};
      if (r != 3 && r != 6) sparse.push_back({".1.3" + i, "gauge", gauges[r]});
      if (r <= 2) sparse.push_back({".1.4" + i, "integer", std::to_string(-r)});
    }
    config.passPersist.push_back(peer::TableScript(".1.3.6.1.2.1.16.6.2", matrix));
    config.passPersist.push_back(peer::TableScript(".1.3.6.1.2.1.4.20", addresses));
    config.passPersist.push_back(peer::TableScript(kSparseBase, sparse));
    std::string error;
    agent_ = Snmpd::Start(config, &error);
    ASSERT_TRUE(agent_) << error;
    if (!station_) station_ = std::make_unique<peer::XltrStation>(win::ClockKind::Real);
    if (proxyTarget == 0) station_->Settings(agent_->port(), peer::FreeUdpPort());
    WriteStationFiles();
  }
  void WriteStationFiles() {
    std::ofstream(win::StationFolder("suite") / "TBLPOPUP.INI") << kIni;
    std::ofstream(varsess::MibFilePath()) << varsess::BuiltInMibText() << "\n" << kSparseObjects;
    gridpop::vRegisterGridPopProgram();
  }
  void TearDown() override {
    peer::EndGridpop();
    station_.reset();
    agent_.reset();
  }
  static std::string Popup(const std::string& group, std::chrono::seconds limit = std::chrono::seconds(60)) {
    peer::StartGridpop(kPopup + group);
    return peer::WaitPopupDone(group + " - 127.0.0.1", limit);
  }
  std::unique_ptr<Snmpd> agent_;
  std::unique_ptr<peer::XltrStation> station_;
};

TEST_F(GridPopTablesPeer, TailTablesLongerThanADataAreaShowEveryRowOnce) {
  StartAgent();
  struct Case {
    const char* group;
    std::size_t keyColumn;
  } cases[] = {{"Matrix", 0}, {"Addresses", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const std::string rendering = Popup(c.group);
    EXPECT_TRUE(peer::StatusGreen(rendering)) << rendering;
    EXPECT_NE(rendering.find("Total: " + std::to_string(kTailRows)), std::string::npos) << rendering;
    const auto rows = GridRows(rendering);
    std::set<std::string> keys;
    for (const auto& r : rows) keys.insert(r.at(c.keyColumn));
    EXPECT_EQ(rows.size(), std::size_t(kTailRows));
    EXPECT_EQ(keys.size(), std::size_t(kTailRows)) << "a row shown twice, or one lost";
  }
}

TEST_F(GridPopTablesPeer, TableWithHolesEqualsSnmptableCellForCell) {
  StartAgent();
  const std::string rendering = Popup("Sparse");
  EXPECT_TRUE(peer::StatusGreen(rendering)) << rendering;

  peer::TempDir mibs("mibs");
  std::ofstream(mibs.path() / "SPARSE-TEST-MIB.txt") << kSparseModule;
  auto snmptable = peer::FindProgram("snmptable");
  ASSERT_TRUE(snmptable);
  peer::RunResult table = peer::RunProgram({*snmptable, "-v1", "-c", "public", "-r", "1", "-M", mibs.path().string(),
                                            "-m", "SPARSE-TEST-MIB", "-Cf", "|", "-CH", agent_->endpoint(),
                                            "SPARSE-TEST-MIB::sparseTable"});
  ASSERT_EQ(table.exitCode, 0) << table.errors;
  std::vector<std::vector<std::string>> want;
  for (const std::string& line : Split(table.output, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> cells;
    for (std::string cell : Split(line, '|')) {
      cell = Unquoted(cell);
      if (cell == "?") cell.clear();       // no value in this row
      if (cell.size() > 255) cell.resize(255);  // a value is cut to its field
      cells.push_back(cell);
    }
    cells.resize(4);
    want.push_back(cells);
  }
  ASSERT_EQ(want.size(), 6u) << table.output;
  EXPECT_EQ(want[3][1].size(), 255u);
  EXPECT_EQ(GridRows(rendering), want) << rendering;

  // A Gauge column sorts by its numbers (the empty cells after them).
  HWND popup = ui::FindTopWindow("Sparse - 127.0.0.1");
  HWND grid = GetDlgItem(popup, gridpop::IDC_SPREAD1);
  ASSERT_TRUE(win::VbxControlOf(grid));
  // A person's double click on the column's title cell.
  win::testing::RunInTask([grid] { PostMessage(grid, win::VbxCellInputMessage(), 1, MAKELPARAM(3, 0)); });
  std::vector<std::string> counts;
  win::testing::PumpUntil(
      [&] {
        counts.clear();
        for (const auto& row : GridRows(ui::RenderWindow(popup))) counts.push_back(row.at(2));
        return counts.front() != "4294967295";
      },
      std::chrono::seconds(5));
  EXPECT_EQ(counts, (std::vector<std::string>{"7", "60", "512", "4294967295", "", ""}));
}

TEST_F(GridPopTablesPeer, PaddedAnswersAndUnknownValueTagsGiveTheirStatuses) {
  station_ = std::make_unique<peer::XltrStation>(win::ClockKind::Real);
  StartAgent(1);
  peer::UdpProxy proxy("127.0.0.1", 0, "127.0.0.1", agent_->port());
  ASSERT_TRUE(proxy.ok());
  station_->Settings(proxy.port(), peer::FreeUdpPort());
  WriteStationFiles();

  // Bytes after the message: the answer counts as it stands.
  proxy.RewriteAnswers([](std::vector<std::uint8_t> m) {
    m.resize(m.size() + 24, 0);
    return m;
  });
  const std::string padded = Popup("Interfaces", std::chrono::seconds(30));
  EXPECT_TRUE(peer::StatusGreen(padded)) << padded;
  EXPECT_FALSE(GridRows(padded).empty()) << padded;

  // A v2 noSuchObject (0x80) where the walk expects an INTEGER: a type error, not a time-out.
  proxy.RewriteAnswers([](std::vector<std::uint8_t> m) {
    const std::size_t at = FirstValueTag(m);
    if (at < m.size()) m[at] = 0x80;
    return m;
  });
  const std::string tagged = Popup("Tagged", std::chrono::seconds(30));
  EXPECT_TRUE(peer::StatusRed(tagged)) << tagged;
  EXPECT_NE(tagged.find(" Error(24)"), std::string::npos) << tagged;
  EXPECT_EQ(tagged.find("Time out"), std::string::npos) << tagged;
}

// lo has no hardware address: its cell is empty, not 00:00:00:00:00:00.
TEST_F(GridPopTablesPeer, EmptyHardwareAddressShowsEmpty) {
  StartAgent();
  const std::string rendering = Popup("Interfaces", std::chrono::seconds(30));
  EXPECT_TRUE(peer::StatusGreen(rendering)) << rendering;
  std::map<std::string, std::string> hardware;  // by interface index
  for (const auto& row : GridRows(rendering)) hardware[row.at(0)] = row.at(2);
  std::map<std::string, bool> empty;
  for (const auto& [oid, value] : agent_->Walk(".1.3.6.1.2.1.2.2.1.6"))
    empty[oid.substr(oid.rfind('.') + 1)] = value == "\"\"" || value.empty();
  ASSERT_FALSE(empty.empty());
  ASSERT_EQ(hardware.size(), empty.size()) << rendering;
  for (const auto& [index, isEmpty] : empty) {
    SCOPED_TRACE(index);
    EXPECT_EQ(hardware[index].empty(), isEmpty) << rendering;
    EXPECT_EQ(hardware[index].find("00:00:00:00:00:00"), std::string::npos);
  }
  EXPECT_TRUE(empty.count("1") && empty["1"]) << "snmpd's lo has an address after all";
}

TEST_F(GridPopTablesPeer, StationRootOf200CharactersOpensPopups) {
  station_ = std::make_unique<peer::XltrStation>(win::ClockKind::Real);
  std::filesystem::path root = station_->root();
  root /= std::string(200 - root.string().size() - 1, 'r');
  std::filesystem::create_directories(root);
  ASSERT_EQ(root.string().size(), 200u);
  ::setenv("TESSARON_ROOT", root.c_str(), 1);
  StartAgent();
  const std::string rendering = Popup("Interfaces", std::chrono::seconds(30));
  EXPECT_TRUE(peer::StatusGreen(rendering)) << rendering;
  EXPECT_FALSE(GridRows(rendering).empty()) << rendering;
  ::setenv("TESSARON_ROOT", station_->root().c_str(), 1);
}

}  // namespace
