// The map synchronisation under the platform: the networks and nodes of the
// platform's address database become network and poll entries in the
// suite's tables, in posted batches; the data processor asks real snmpd
// agents on 127.0.0.2 and .3 for their sysObjectID and its answers come back
// into the address database as node symbols and user names. A second
// synchronisation request stops the suite and, after the watchdog, the bridge
// synchronises afresh; no data processor ends the bridge. The yields, the
// watchdog and the ARP utility's poll run on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "corlan/corlan.h"
#include "mplkproc/mplkproc.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "notebase/record.h"
#include "openview/addrdb.h"
#include "peer/snmpd_fixture.h"
#include "tools/hostdb.h"

namespace {

using namespace bridgetest;
using win::testing::RunInTask;

constexpr char kHub[] = ".1.3.6.1.4.1.63217.3.16.1";

int g_dbChanged = 0, g_tablesReady = 0;

LRESULT Watcher(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == RegisterWindowMessage("MPLK_DB_CHANGED")) ++g_dbChanged;
  if (m == RegisterWindowMessage("MPLK_TABLES_READY")) ++g_tablesReady;
  return DefWindowProc(h, m, w, l);
}

std::optional<openview::testing::Node> Node(const std::string& address) {
  for (const auto& n : openview::testing::Nodes())
    if (n.address == address) return n;
  return std::nullopt;
}

int Calls(const std::string& call) {
  int n = 0;
  for (const auto& r : ovt::CallLog()) n += r.call == call;
  return n;
}

// A map: a root submap, the address database's networks (address, name) and
// `perNetwork` hub nodes of type 8978 in each, 127.N.0.1 onwards.
std::string MapText(const std::vector<std::pair<std::string, std::string>>& networks, int perNetwork,
                    const std::string& objects = "") {
  std::string text = "map\tLab\nobject\t1\t4900\tRoot\t0,0,0,0\tLab\tLab\t\n" + objects + "current\t1\n";
  for (const auto& [address, name] : networks) text += "network\t" + address + "\t" + name + "\n";
  for (std::size_t n = 0; n < networks.size(); ++n) {
    std::string prefix = networks[n].first.substr(0, networks[n].first.rfind('.') + 1);
    for (int i = 1; i <= perNetwork; ++i)
      text += "node\t" + std::to_string(n + 1) + "\t" + prefix + std::to_string(i) + "\t8978\t0\t\tBox\t\t\t0\n";
  }
  return text;
}

class MapLinkSync : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    std::filesystem::create_directories(folder_ / "OVFiles");
    std::ofstream(folder_ / "OVFiles" / "Devices") << "\"Tessaron 46k Hub\" 1.3.6.1.4.1.63217.3.16.1 230d HUB 1\n";
    Corlan("MPLK", "NumberOfYields", "0");
    // Nodes of a type without a Devices line become the default hub.
    Corlan("MPLK", "DEFAULT_BOX", "HUB,230d");
    Corlan("Tessaron", "Protocols", "IP");
    Corlan("Tessaron", "Stacks", "WINSOCK");
    Corlan("Tessaron", "NetworkDefaultTimeout", "1");
    Corlan("Transport", "AgentPort", std::to_string(FreePort()).c_str());
    g_dbChanged = g_tablesReady = 0;
  }

  // In the task: a hidden top-level window that counts the table notices.
  static void WatchNotices() {
    WNDCLASS wc{};
    wc.lpfnWndProc = Watcher;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "SyncWatcher";
    RegisterClass(&wc);
    CreateWindow("SyncWatcher", "watcher", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), wc.hInstance, nullptr);
  }
  static HWND MplkProc() { return FindWindow(mplkproc::kWindowClass, nullptr); }
  static void Open(WPARAM code = 1) { PostMessage(Client(), WM_USER + 103, code, 0); }

  std::string Arp(const char* section, const std::string& key) {
    char value[80] = {};
    GetPrivateProfileString(section, key.c_str(), "", value, sizeof value,
                            (station_.suite() / "ARPINPUT.INI").string().c_str());
    return value;
  }
  std::set<std::string> Subnets() {
    std::set<std::string> out;
    int total = std::atoi(Arp("Subnets", "Total Subnets").c_str());
    for (int i = 1; i <= total; ++i) out.insert(Arp("Subnets", "Subnet" + std::to_string(i)));
    EXPECT_EQ(out.size(), std::size_t(total)) << "a network listed twice";
    return out;
  }
};

TEST_F(MapLinkSync, NodesArriveInBatchesAndASecondOpenRestartsTheSuite) {
  // Three networks of 60 nodes: a batch stops after 100 node steps, so the
  // first takes two networks and the second the third.
  ASSERT_TRUE(ovt::LoadMap(MapText({{"127.1.0.0", "NET-A"}, {"127.2.0.0", "NET-B"}, {"127.3.0.0", "NET-C"}}, 60)));
  RunInTask(
      [&] {
        WatchNotices();
        StartBridge(LoginScript());
        int handles = mplkstor::OpenHandles();
        Open();
        ASSERT_TRUE(PumpUntil([] { return g_tablesReady == 1; }, std::chrono::seconds(60)));
        EXPECT_EQ(g_dbChanged, 3);  // the synchronisation, then each batch
        for (const char* address : {"127.1.0.1", "127.2.0.60", "127.3.0.33"}) {
          SCOPED_TRACE(address);
          auto entry = PollEntry(address);
          ASSERT_TRUE(entry);
          mplkstor::PollEntryRef p(entry->data());
          EXPECT_EQ(p.kind(), "BOX");
          EXPECT_EQ(p.type(), 8978);
          EXPECT_EQ(p.origin(), mplkstor::kOriginBridge);
          EXPECT_EQ(p.poll_class(), 2);
          EXPECT_EQ(p.node_id(), Node(address)->id);
        }
        const std::set<std::string> nets = {"127.1.0.0", "127.2.0.0", "127.3.0.0"};
        EXPECT_EQ(Subnets(), nets);

        // Synced: a second open stops the suite and starts the watchdog;
        // after it (35 s without WATCHDOG.INI) the processor is back and the
        // map is synchronised again, each network still listed once.
        int lists = Calls("OVADL 40");
        DWORD asked = GetTickCount();
        Open();
        ASSERT_TRUE(PumpUntil([] { return !MplkProc(); }, std::chrono::seconds(10)));
        ASSERT_TRUE(PumpUntil([] { return MplkProc() && g_tablesReady == 2; }, std::chrono::seconds(120)));
        EXPECT_GE(GetTickCount() - asked, 35000u);
        EXPECT_GT(Calls("OVADL 40"), lists);
        EXPECT_EQ(Subnets(), nets);
        // The handle given up at the restart was released, not left open.
        EXPECT_EQ(mplkstor::OpenHandles(), handles);
      },
      std::chrono::seconds(180));
}

TEST_F(MapLinkSync, ANetworksOnlyPassListsTheNewNetworksAndEnumeratesAll) {
  ASSERT_TRUE(ovt::LoadMap(MapText({{"127.1.0.0", "NET-A"}}, 2)));
  RunInTask(
      [&] {
        WatchNotices();
        StartBridge(LoginScript());
        Open();
        ASSERT_TRUE(PumpUntil([] { return g_tablesReady == 1; }, std::chrono::seconds(30)));
        // A network found since: the pass lists only it, and the nodes of
        // both are enumerated again.
        ASSERT_TRUE(ovt::LoadMap(MapText({{"127.1.0.0", "NET-A"}, {"127.2.0.0", "NET-B"}}, 2)));
        PostMessage(Client(), WM_USER + 130, 0, 0);
        ASSERT_TRUE(PumpUntil([] { return g_tablesReady == 2; }, std::chrono::seconds(30)));
        EXPECT_TRUE(PollEntry("127.2.0.2"));
        EXPECT_EQ(Subnets(), std::set<std::string>{"127.2.0.0"});
        // The platform's discovery-ended notice goes straight to OVADL 47.
        PostMessage(Client(), WM_USER + 142, 0, 0);
        EXPECT_TRUE(PumpUntil([] { return Logged("OVADL 47"); }, std::chrono::seconds(10)));
      },
      std::chrono::seconds(60));
}

TEST_F(MapLinkSync, YieldsDelayTheFirstSynchronisation) {
  const struct {
    const char* yields;
    bool atOnce;
  } cases[] = {{"0", true}, {"10", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yields);
    Corlan("MPLK", "NumberOfYields", c.yields);
    ASSERT_TRUE(ovt::LoadMap(MapText({}, 0, "object\t2\t8973\tLab\t20,20,20,20\thubA\thub A\t127.0.0.2\n")));
    const std::filesystem::path arpInput = station_.suite() / "ARPINPUT.INI";
    std::filesystem::remove(arpInput);
    RunInTask(
        [&] {
          StartBridge(LoginScript());
          // A request of 7 needs no host database.
          SendMessage(Client(), WM_USER + 103, 7, 0);
          EXPECT_EQ(std::filesystem::exists(arpInput), c.atOnce);
          ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(arpInput); }, std::chrono::seconds(30)));
          EXPECT_TRUE(PollEntry("127.0.0.2"));
          PostMessage(Client(), WM_USER + 113, 1, 0);
          PumpUntil([] { return Logged("+203"); }, std::chrono::seconds(10));
        },
        std::chrono::seconds(60));
    win::testing::ResetDesktop(clock_);
    openview::RegisterPlatformProgram();
    maplink::vRegisterMapLinkProgram();
    poller::RegisterPollerProgram();
    mplkproc::RegisterMplkProcProgram();
  }
}

TEST_F(MapLinkSync, AMapWithoutNetworksIsEnumeratedThroughTheHostDatabase) {
  // No address-database networks: the map's own objects are taken, an object
  // without an address by its label in HOSTDB.NMS.
  tools::HostRecord hub;
  corlan::TextToNetAddr(hub.addr.bytes.data(), "127.0.0.7");
  hub.type = 3;
  hub.name = "hubA";
  const std::filesystem::path hostDb = station_.suite() / tools::kHostDbFileName;
  ASSERT_TRUE(tools::WriteHostDb(hostDb, tools::HostDbBytes({hub})));
  ASSERT_TRUE(ovt::LoadMap(MapText({}, 0, "object\t2\t8973\tLab\t20,20,20,20\tA\thubA\t\n")));
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  RunInTask(
      [&] {
        WatchNotices();
        StartBridge(LoginScript());
        Open(1);
        ASSERT_TRUE(PumpUntil([] { return g_tablesReady == 1; }, std::chrono::seconds(30)));
        EXPECT_FALSE(Calls("OVADL 62"));
        auto entry = PollEntry("127.0.0.7");
        ASSERT_TRUE(entry);
        EXPECT_EQ(mplkstor::PollEntryRef(entry->data()).kind(), "BOX");
        bool renamed = false;
        for (const auto& o : ovt::Objects()) renamed = renamed || (o.id == 2 && o.selection == "127.0.0.7");
        EXPECT_TRUE(renamed);
        EXPECT_FALSE(Told("(DBSYNC-016) Unable To Open HOSTDB.NMS"));
        // Without the file, a request below 7 is told so after the restart.
        std::filesystem::remove(hostDb);
        Open(1);
        ASSERT_TRUE(PumpUntil([] { return g_tablesReady == 2; }, std::chrono::seconds(120)));
        PumpUntil([] { return Told("(DBSYNC-016) Unable To Open HOSTDB.NMS"); }, std::chrono::seconds(5));
        EXPECT_TRUE(Told("(DBSYNC-016) Unable To Open HOSTDB.NMS"));
      },
      std::chrono::seconds(180));
}

TEST_F(MapLinkSync, NoDataProcessorEndsTheBridge) {
  ASSERT_TRUE(ovt::LoadMap(MapText({}, 0)));
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        PostMessage(MplkProc(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(PumpUntil([] { return !MplkProc(); }, std::chrono::seconds(10)));
        Open();
        ASSERT_TRUE(PumpUntil([] { return Logged("+203"); }, std::chrono::seconds(20)));
        EXPECT_TRUE(Told("(DBSYNC-013) MPLKPROC Process Not Running !!!"));
        EXPECT_EQ(win::RecordedRequests().back().title, maplink::kSyncCaption);
        EXPECT_FALSE(std::filesystem::exists(station_.suite() / "ARPINPUT.INI"));
      },
      std::chrono::seconds(60));
}

TEST_F(MapLinkSync, DeclinedArpUtilityStillEndsWithTheDiscoveryCall) {
  Corlan("MPLK", "Run Arp Utility Always", "1");
  ASSERT_TRUE(ovt::LoadMap(MapText({}, 0)));
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDNO});
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        ovt::ClearCallLog();
        PostMessage(Client(), WM_USER + 140, 0, 0);
        ASSERT_TRUE(PumpUntil([] { return Logged("OVADL 47"); }, std::chrono::seconds(10)));
        const win::UiRequest asked = win::RecordedRequests().back();
        EXPECT_EQ(asked.text, " Do You Want To Run Tessaron's Hub Discovery Utility ? ");
        EXPECT_EQ(asked.title, maplink::kSyncCaption);
        EXPECT_EQ(asked.defaultButton, IDNO);
        EXPECT_EQ(Calls("OVADL 47"), 1);  // the timer stopped at its first tick
        DWORD until = GetTickCount() + 5000;
        PumpUntil([&] { return GetTickCount() > until; }, std::chrono::seconds(10));
        EXPECT_EQ(Calls("OVADL 47"), 1);
      },
      std::chrono::seconds(60));
}

TEST_F(MapLinkSync, TheWriteBackWalksTheTableOncePerPassChain) {
  // 200 nodes answered by another program: twenty passes of ten. Each pass
  // walks on from where the last stopped, so the chain reads the poll table
  // about once (it read it about ten times over, 200 * 200 / 20 entries,
  // when each pass walked from the first entry).
  static constexpr int kNodes = 200;
  ASSERT_TRUE(ovt::LoadMap(MapText({{"127.1.0.0", "NET-A"}}, kNodes)));
  RunInTask(
      [&] {
        WatchNotices();
        StartBridge(LoginScript());
        Open();
        ASSERT_TRUE(PumpUntil([] { return g_tablesReady == 1; }, std::chrono::seconds(60)));
        LONG t = mplkstor::OpenTables();
        ASSERT_TRUE(mplkstor::LockTables(t));
        const std::uint16_t hub[] = {1, 3, 6, 1, 4, 1, 63217, 3, 16, 1};
        for (int i = 1; i <= kNodes; ++i) {
          std::vector<BYTE> entry(mplkstor::kPollEntrySize);
          ASSERT_TRUE(mplkstor::FindPollEntry(t, Addr("127.1.0." + std::to_string(i)).data(), entry.data()));
          mplkstor::PollEntryRef p(entry.data());
          for (std::size_t w = 0; w < std::size(hub); ++w) p.set_object_id(w, hub[w]);
          p.set_object_id_count(WORD(std::size(hub)));
          p.set_origin(mplkproc::kOriginProcessor);
          ASSERT_TRUE(mplkstor::WritePollEntry(t, entry.data(), mplkstor::kChangeRewrite));
        }
        mplkstor::UnlockTables(t);
        mplkstor::ReleaseTables(t);
        const std::uint64_t walked = mplkstor::EntriesWalked();
        PostMessage(Client(), RegisterWindowMessage(mplkproc::kProcessTablesMessage), 0, 0);
        auto written = [] {
          int n = 0;
          for (const auto& node : openview::testing::Nodes()) n += node.symbol == "HUB" && !node.userName.empty();
          return n == kNodes;
        };
        ASSERT_TRUE(PumpUntil(written, std::chrono::seconds(60)));
        EXPECT_EQ(Node("127.1.0.200")->userName, "127.1.0.200");
        EXPECT_LT(mplkstor::EntriesWalked() - walked, std::uint64_t(3 * kNodes));
      },
      std::chrono::seconds(120));
}

class MapLinkSyncAgents : public MapLinkSync {
 protected:
  void SetUp() override {
    clock_ = win::ClockKind::Real;
    MapLinkSync::SetUp();
    if (!peer::FindProgram("snmpd")) GTEST_SKIP() << "snmpd is not installed";
    std::uint16_t port = 0;
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
      peer::SnmpdConfig c;
      c.address = address;
      c.port = port;
      c.sysObjectId = kHub;
      std::string error;
      auto agent = peer::Snmpd::Start(c, &error);
      ASSERT_TRUE(agent) << error;
      port = agent->port();
      agents_.push_back(std::move(agent));
    }
    Corlan("Transport", "AgentPort", std::to_string(port).c_str());
  }
  void TearDown() override {
    agents_.clear();
    MapLinkSync::TearDown();
  }
  std::vector<std::unique_ptr<peer::Snmpd>> agents_;
};

TEST_F(MapLinkSyncAgents, AnswersComeBackAsNodeSymbolsAndUserNames) {
  ASSERT_TRUE(ovt::LoadMap(
      MapText({{"127.0.0.0", "LOOP"}}, 0, "object\t2\t8978\tLab\t20,20,20,20\t127.0.0.2\thub two\t127.0.0.2\n") +
      "node\t1\t127.0.0.2\t8978\t0\t\tBox\t\t\t0\nnode\t1\t127.0.0.3\t8978\t0\t\tBox\t\t\t0\n"));
  RunInTask(
      [&] {
        // The processor asks only the agents described with a community.
        LONG db = nodebase::OpenDeviceDb();
        for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
          BYTE record[notebase::kRecordSize] = {};
          corlan::TextToNetAddr(record, address);
          notebase::DescriptionRecordRef(record).set_read_community("public");
          ASSERT_GT(notebase::StoreDevice(HWND(), db, 0, 0, 5, 2002, record, ""), 0);
        }
        nodebase::CloseDeviceDb(db);
        StartBridge(LoginScript());
        Open();
        auto done = [] {
          auto a = Node("127.0.0.2"), b = Node("127.0.0.3");
          return a && b && !a->userName.empty() && !b->userName.empty() && a->type == 8973 && b->type == 8973;
        };
        ASSERT_TRUE(PumpUntil(done, std::chrono::seconds(60))) << testing::PrintToString(openview::testing::NodeList());
        auto a = Node("127.0.0.2"), b = Node("127.0.0.3");
        EXPECT_EQ(a->userName, "hub two");    // the map object's label
        EXPECT_EQ(b->userName, "127.0.0.3");  // no label: the address
        for (const auto& n : {*a, *b}) {
          EXPECT_EQ(n.symbol, "HUB");
          EXPECT_EQ(n.objectId, std::string(kHub).substr(1));
          EXPECT_EQ(n.description, "Tessaron 46k Hub");
        }
        // The processor's answer stays in the poll entry.
        auto entry = PollEntry("127.0.0.2");
        ASSERT_TRUE(entry);
        EXPECT_EQ(mplkstor::PollEntryRef(entry->data()).object_id_count(), 10);
      },
      std::chrono::seconds(120));
}

}  // namespace
