// GRIDPOP against a real snmpd on loopback where the table changes under the
// walk or the station lacks a part: a table longer than one data area whose
// counter column counts every read (the continuation reads the last row of a
// full reply again, with a new value, and the row still shows once, with the
// value of its last read), and hardware addresses named as network addresses
// with and without an open device database. The tables are served by
// pass_persist scripts of objects the station's own MIB adds. Clock: real
// (snmpd answers in real time).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devstore/devstore.h"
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
#include "win/trace.h"
#include "win/window.h"

namespace {

using peer::Snmpd;
using peer::SnmpdConfig;
using peer::TableObject;
using win::testing::PumpUntil;
using peer::GridRows;
using peer::Rows;

constexpr char kCountBase[] = ".1.3.6.1.4.1.63217.9.40";
constexpr char kAddrBase[] = ".1.3.6.1.4.1.63217.9.41";
constexpr int kCountRows = 300;  // more than two data areas

constexpr char kObjects[] =
    "table tCountTable l0\n"
    "object tCountIndex 1.3.6.1.4.1.63217.9.40.1.1 integer signed table tCountTable\n"
    "object tCountReads 1.3.6.1.4.1.63217.9.40.1.2 counter unsigned table tCountTable\n"
    "table tAddrTable l0\n"
    "object tAddrIndex 1.3.6.1.4.1.63217.9.41.1.1 integer signed table tAddrTable\n"
    "object tAddrType 1.3.6.1.4.1.63217.9.41.1.2 text text size 8 table tAddrTable\n"
    "object tPeerNetAddr 1.3.6.1.4.1.63217.9.41.1.3 hwaddr hwaddr table tAddrTable\n";

constexpr char kIni[] =
    "[Counted]\nTitle=Counted\nHUB46K:*=CountTable\n"
    "[Peers]\nTitle=Peers\nHUB46K:*=AddrTable\n"
    "[CountTable]\nTotalObjs=2\nTotalCols=2\nC1=Index,K1\nC2=Reads,K2\n"
    "K1=tCountIndex\nK2=tCountReads\nTotalGrps=1\nG1=K1,K2\n"
    "[AddrTable]\nTotalObjs=3\nTotalCols=3\nC1=Index,K1\nC2=Type,K2\nC3=Peer,K3\n"
    "K1=tAddrIndex\nK2=tAddrType\nK3=tPeerNetAddr\nTotalGrps=1\nG1=K1,K2,K3\n";

// Rows 1 to n: the index, and a counter that is 1000 x index + the number of
// times that cell has been read.
peer::PassPersist CountingTable(const std::string& base, int rows) {
  std::ostringstream s;
  s << "import sys, bisect\n"
       "BASE = '" << base << "'\n"
       "N = " << rows << "\n"
       "def key(oid):\n"
       "    return tuple(int(x) for x in oid.strip('.').split('.') if x != '')\n"
       "B = key(BASE)\n"
       "KEYS = sorted(B + (1, c, i) for c in (1, 2) for i in range(1, N + 1))\n"
       "reads = {}\n"
       "def answer(k):\n"
       "    if k is None:\n"
       "        sys.stdout.write('NONE\\n'); sys.stdout.flush(); return\n"
       "    col, i = k[-2], k[-1]\n"
       "    oid = '.' + '.'.join(str(x) for x in k)\n"
       "    if col == 1:\n"
       "        t, v = 'integer', str(i)\n"
       "    else:\n"
       "        reads[i] = reads.get(i, 0) + 1\n"
       "        t, v = 'counter', str(1000 * i + reads[i])\n"
       "    sys.stdout.write(oid + '\\n' + t + '\\n' + v + '\\n'); sys.stdout.flush()\n"
       "while True:\n"
       "    line = sys.stdin.readline()\n"
       "    if not line:\n"
       "        break\n"
       "    cmd = line.strip()\n"
       "    if cmd == 'PING':\n"
       "        sys.stdout.write('PONG\\n'); sys.stdout.flush()\n"
       "    elif cmd == 'get':\n"
       "        k = key(sys.stdin.readline())\n"
       "        i = bisect.bisect_left(KEYS, k)\n"
       "        answer(KEYS[i] if i < len(KEYS) and KEYS[i] == k else None)\n"
       "    elif cmd == 'getnext':\n"
       "        k = key(sys.stdin.readline())\n"
       "        i = bisect.bisect_right(KEYS, k)\n"
       "        answer(KEYS[i] if i < len(KEYS) else None)\n"
       "    elif cmd == 'set':\n"
       "        sys.stdin.readline(); sys.stdin.readline()\n"
       "        sys.stdout.write('not-writable\\n'); sys.stdout.flush()\n"
       "    elif cmd == '':\n"
       "        continue\n"
       "    else:\n"
       "        sys.stdout.write('NONE\\n'); sys.stdout.flush()\n";
  return peer::PassPersist{base, "python3", s.str()};
}

class GridPopFailurePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    SnmpdConfig config;
    config.passPersist.push_back(CountingTable(kCountBase, kCountRows));
    std::vector<TableObject> peers;
    for (int i = 1; i <= 2; ++i) {
      const std::string n = std::to_string(i);
      peers.push_back({".1.1." + n, "integer", n});
      peers.push_back({".1.2." + n, "string", "ip"});
      peers.push_back({".1.3." + n, "octet", "0a 00 00 0" + n + " 02 03"});
    }
    config.passPersist.push_back(peer::TableScript(kAddrBase, peers));
    std::string error;
    agent_ = Snmpd::Start(config, &error);
    ASSERT_TRUE(agent_) << error;
    station_ = std::make_unique<peer::XltrStation>(win::ClockKind::Real);
    station_->Settings(agent_->port(), peer::FreeUdpPort());
    const auto suite = win::StationFolder("suite");
    std::ofstream(suite / "TBLPOPUP.INI") << kIni;
    std::ofstream(suite / varsess::kMibFileName) << std::string(varsess::BuiltInMibText()) << kObjects;
    gridpop::vRegisterGridPopProgram();
  }
  void TearDown() override {
    peer::EndGridpop();
    station_.reset();
    agent_.reset();
  }
  static void Gridpop(const std::string& args) { peer::StartGridpop("-n127.0.0.1 -rpublic -A46,16,4601 " + args); }
  static std::string WaitFilled(const std::string& title, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return peer::WaitPopupDone(title, limit);
  }
  std::unique_ptr<Snmpd> agent_;
  std::unique_ptr<peer::XltrStation> station_;
};

// Every row once, though the rows the continuations start again from were read
// twice with different values; each shows the value of its last read.
TEST_F(GridPopFailurePeer, ChangingTableLongerThanADataAreaShowsEveryRowOnce) {
  win::TraceCapture trace;
  Gridpop("/Counted");
  const std::string rendering = WaitFilled("Counted - 127.0.0.1");
  EXPECT_NE(rendering.find("fill #00FF00 at 5,"), std::string::npos) << rendering;
  EXPECT_NE(rendering.find("Total: " + std::to_string(kCountRows)), std::string::npos) << rendering;
  std::map<long, int> seen;
  std::map<long, long> reads;
  for (const auto& row : GridRows(rendering)) {
    ASSERT_EQ(row.size(), 2u);
    const long index = std::stol(row[0]);
    ++seen[index];
    reads[index] = std::stol(row[1]) - 1000 * index;
  }
  for (long i = 1; i <= kCountRows; ++i) EXPECT_EQ(seen[i], 1) << "row " << i;
  EXPECT_EQ(seen.size(), std::size_t(kCountRows));
  // One row read twice for each continuation, shown with its second value.
  std::size_t overflows = 0;
  const std::string text = trace.Text();
  for (std::size_t at = 0; (at = text.find("Table Overflow!", at)) != std::string::npos; ++at) ++overflows;
  EXPECT_GE(overflows, 2u);
  int readTwice = 0;
  for (const auto& [index, count] : reads) {
    EXPECT_GE(count, 1) << "row " << index;
    EXPECT_LE(count, 2) << "row " << index;
    readTwice += count == 2;
  }
  EXPECT_EQ(std::size_t(readTwice), overflows);
}

// A hardware address whose object is named as a network address: the device
// database's text while it is open, else the address formatting of its
// address type (IP: the first four bytes, dotted, three digits each).
TEST_F(GridPopFailurePeer, HardwareAddressFollowsTheDeviceDatabase) {
  struct Case {
    const char* what;
    bool databaseBlocked;
    const char* first;
    const char* second;
  };
  for (const Case& c : {Case{"database open", false, "0A:00:00:01:02:03", "0A:00:00:02:02:03"},
                        Case{"no database", true, "010.000.000.001", "010.000.000.002"}}) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path db = devstore::DatabasePath();
    std::error_code ec;
    std::filesystem::remove_all(db, ec);
    // A folder where the database should be: it cannot be opened.
    if (c.databaseBlocked) std::filesystem::create_directories(db);
    Gridpop("/Peers");
    const std::string rendering = WaitFilled("Peers - 127.0.0.1");
    EXPECT_NE(rendering.find("fill #00FF00 at 5,"), std::string::npos) << rendering;
    EXPECT_EQ(GridRows(rendering), (Rows{{"1", "ip", c.first}, {"2", "ip", c.second}})) << rendering;
    HWND popup = ui::FindTopWindow("Peers - 127.0.0.1");
    ASSERT_TRUE(popup);
    PostMessage(popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(popup); }, std::chrono::seconds(10)));
    std::filesystem::remove_all(db, ec);
  }
}

}  // namespace
