// Map objects against the platform: the map enumeration over a fixture
// HOSTDB.NMS (objects without an address get their description records,
// bindings and poll entries from the host records of their labels; unknown
// labels get nothing), and one object's poll entry; answered identification
// entries as the queue evaluates them, and the "ALL NETS" list. The test's
// task is the bridge here: it starts the platform and its client itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../src/bridge.h"
#include "corlan/corlan.h"
#include "maplink/maplink.h"
#include "mplkstor/mplkstor.h"
#include "maplink/identify.h"
#include "mplkstor/records.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "openview/ov.h"
#include "openview/testing.h"
#include "tools/hostdb.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using namespace maplink;
namespace ovt = openview::testing;

tools::HostRecord Host(const char* addr, std::uint16_t type, const std::string& name) {
  tools::HostRecord r;
  EXPECT_TRUE(corlan::TextToNetAddr(r.addr.bytes.data(), addr));
  r.type = type;
  r.name = name;
  r.text97 = "public";
  r.text421 = "closet 4";
  return r;
}

std::array<BYTE, corlan::kNetAddrSize> Addr(const char* text) {
  std::array<BYTE, corlan::kNetAddrSize> a{};
  EXPECT_TRUE(corlan::TextToNetAddr(a.data(), text)) << text;
  return a;
}

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class MapObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    openview::RegisterPlatformProgram();
    maplink::vRegisterMapLinkProgram();
    folder_ = station_.root() / "openview";
    std::filesystem::create_directories(folder_ / "OVFiles");
    std::ofstream(folder_ / "OVFiles" / "Devices") << "\"Tessaron 46k Hub\" 1.3.6.1.4.1.63217.3.16.1 230d HUB 1\n"
                                                   << "\"Generic Router\" 1.3.6.1.4.1.9.1.5 2310 Router 4\n";
    const std::string settings = (folder_ / "ov.ini").string();
    WriteProfileString("OpenView", "OVPath", folder_.string().c_str());
    WriteProfileString("OpenView", "OViniString", settings.c_str());
    corlan::detail::SetLocalSubnetMaskOverride(0xFFFFFF00u);
  }
  void TearDown() override {
    corlan::detail::SetLocalSubnetMaskOverride(std::nullopt);
    win::testing::ResetDesktop();
  }

  // Runs body as the bridge: the platform started, its client made, the
  // description database, the tables and the device types open.
  void AsBridge(const std::function<void()>& body) {
    win::testing::RunInTask(
        [&] {
          BridgeState& b = B();
          b.hInstance = win::CurrentInstance();
          ASSERT_GT(WinExec("openview", SW_HIDE), 32u);
          HWND platform = FindWindow(openview::kWindowClass, nullptr);
          ASSERT_TRUE(platform);
          std::string cmd = "maplink.exe 1 1 " + std::to_string(platform.value()) + " 0";
          HWND client;
          ASSERT_EQ(openview::OVClientStart(b.hInstance, PlainProc, cmd.c_str(), &client), 0);
          b.hwndClient = client;
          b.descriptionDb = notebase::OpenDescriptionDb();
          ASSERT_GT(b.descriptionDb, 0);
          b.tableHandle = mplkstor::OpenTables();
          ASSERT_GE(b.tableHandle, 0);
          ASSERT_TRUE(bReadSyncSettings());
          ASSERT_TRUE(bLoadDeviceTypes(b.hInstance));
          body();
          vFreeDeviceTypes();
          mplkstor::ReleaseTables(b.tableHandle);
          nodebase::CloseDeviceDb(b.descriptionDb);
          openview::OVClientExit();
        },
        std::chrono::seconds(60), kProgramName);
  }

  // The identification queue's tables, without its translator: entries are
  // given their answers by the test.
  static void OpenQueueTables() {
    BridgeState& b = B();
    b.identifyTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, 2 * kMaxQueued);
    b.allNetsTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, 2 * kMaxQueued);
  }
  static void CloseQueueTables() {
    BridgeState& b = B();
    LONG db = b.descriptionDb;
    b.descriptionDb = 0;
    vCloseIdentifyQueue();
    b.descriptionDb = db;
  }
  // Queues a placed object's entry as answered and runs the pump once.
  static void Answered(const char* address, const char* name, const char* kind, WORD type, WORD object,
                       WORD current, WORD variable, WORD result, WORD firstWord) {
    BYTE record[notebase::kRecordSize] = {};
    ASSERT_TRUE(corlan::TextToNetAddr(record, address));
    notebase::DescriptionRecordRef r(record);
    r.set_name(name);
    r.set_read_community("public");
    WORD descKind = bIsFlatNetKind(kind) ? 1 : bIsSegmentKind(kind) ? 2 : 5;
    ASSERT_EQ(iIdentifyQueueAdd(record, kind, type, object, current, descKind, kPurposePlaced), 1);
    HGLOBAL h(translator::ReadLe16(static_cast<const BYTE*>(GlobalLock(B().identifyTable))));
    GlobalUnlock(B().identifyTable);
    IdentifyEntryRef e(static_cast<BYTE*>(GlobalLock(h)));
    e.set_state(kStateAnswered);
    e.set_variable(variable);
    e.set_result(result);
    e.set_answer(0, firstWord);
    e.set_answer_length(1);
    GlobalUnlock(h);
    vPumpIdentifyQueue(B().hwndClient);
  }
  static bool HasObject(WORD id) {
    for (const auto& o : ovt::Objects())
      if (o.id == id) return true;
    return false;
  }

  bool Bound(short type, const std::string& name, const std::string& address) {
    for (const auto& e : ovt::AddressDatabase())
      if (e.type == type && e.name == name && e.address == address) return true;
    return false;
  }

  win::testing::TempStation station_;
  std::filesystem::path folder_;
};

TEST_F(MapObjects, AddresslessObjectsAreCompletedFromTheHostDatabase) {
  ASSERT_TRUE(tools::WriteHostDb(station_.suite() / tools::kHostDbFileName,
                                 tools::HostDbBytes({Host("10.1.2.1", 1, "NET1"), Host("10.1.2.5", 3, "hubA"),
                                                     Host("10.1.2.7", 3, "rtr1"), Host("10.1.2.9", 2, "hubB")})));
  // A root, a flat network named by its label, two hubs (one whose label the
  // host database has only as a segment), a router, and a hub with an
  // address of its own.
  ASSERT_TRUE(ovt::LoadMap("map\tTest\n"
                           "object\t1\t4900\tRoot\t0,0,0,0\tRoot\tRoot\t\n"
                           "object\t2\t4898\tRoot\t10,10,10,10\tNET1\tNET1\t\n"
                           "object\t3\t8973\tNET1\t20,20,20,20\tA\thubA\t\n"
                           "object\t4\t8973\tNET1\t30,30,30,30\tB\thubB\t\n"
                           "object\t5\t8976\tNET1\t40,40,40,40\tR\trtr1\t\n"
                           "object\t6\t8973\tNET1\t50,50,50,50\t10.1.2.8\thubC\t10.1.2.8\n"));
  AsBridge([&] {
    LONG table = B().tableHandle;
    EXPECT_TRUE(vEnumerateMap(7, table));
    // The flat network: bound under its name, registered, a network entry
    // with its repeater, and description records (the second without a name).
    EXPECT_TRUE(Bound(4898, "NET1", "10.1.2.0"));
    BYTE net[mplkstor::kNetworkEntrySize] = {};
    ASSERT_TRUE(mplkstor::FindNetworkEntry(table, Addr("10.1.2.0").data(), net));
    mplkstor::NetworkEntryRef n(net);
    EXPECT_EQ(n.name(), "NET1");
    EXPECT_TRUE(corlan::EqualNetAddr(n.repeater().data(), Addr("10.1.2.1").data()));
    // The hub: renamed to its address, bound, described and polled as a box.
    bool renamed = false;
    for (const auto& o : ovt::Objects())
      if (o.id == 3) renamed = o.selection == "10.1.2.5";
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(Bound(8973, "10.1.2.5", "10.1.2.5"));
    char name[notebase::kNameSize] = {};
    EXPECT_GT(notebase::GetDeviceName(Addr("10.1.2.5").data(), name), 0);
    EXPECT_STREQ(name, "hubA");
    BYTE poll[mplkstor::kPollEntrySize] = {};
    ASSERT_TRUE(mplkstor::FindPollEntry(table, Addr("10.1.2.5").data(), poll));
    mplkstor::PollEntryRef p(poll);
    EXPECT_EQ(p.kind(), "BOX");
    EXPECT_EQ(p.poll_class(), 1);
    EXPECT_EQ(p.type(), 8973);
    EXPECT_EQ(p.origin(), 200);
    EXPECT_EQ(p.label(), "hubA");
    // The router is polled too, as UNKNOWN with class 2.
    ASSERT_TRUE(mplkstor::FindPollEntry(table, Addr("10.1.2.7").data(), poll));
    EXPECT_EQ(p.kind(), "UNKNOWN");
    EXPECT_EQ(p.poll_class(), 2);
    // A hub with its own address gets its entry without the host database.
    EXPECT_TRUE(mplkstor::FindPollEntry(table, Addr("10.1.2.8").data(), poll));
    // The label the host database has only as a segment gets nothing.
    EXPECT_FALSE(mplkstor::FindPollEntry(table, Addr("10.1.2.9").data(), poll));
    EXPECT_EQ(notebase::GetDeviceName(Addr("10.1.2.9").data(), name), 0);
    for (const auto& o : ovt::Objects())
      if (o.id == 4) {
        EXPECT_EQ(o.selection, "B");
      }
  });
}

// Map-file addresses that do not parse are left out of the object: one
// whose only address is bad is completed by its label like an address-less
// object, one with a good address after a bad one takes the good one.
TEST_F(MapObjects, MapAddressesThatDoNotParseAreSkipped) {
  ASSERT_TRUE(tools::WriteHostDb(station_.suite() / tools::kHostDbFileName,
                                 tools::HostDbBytes({Host("10.1.2.5", 3, "hubA")})));
  ASSERT_TRUE(ovt::LoadMap("map\tTest\n"
                           "object\t1\t4900\tRoot\t0,0,0,0\tRoot\tRoot\t\n"
                           "object\t2\t8973\tRoot\t10,10,10,10\tX\thubA\t10.1.2.zz\n"
                           "object\t3\t8973\tRoot\t20,20,20,20\tY\tother\tbogus,10.1.2.8\n"
                           "object\t4\t8973\tRoot\t30,30,30,30\tZ\tnobody\t999.1.2.9,10.1.2\n"));
  AsBridge([&] {
    LONG table = B().tableHandle;
    EXPECT_TRUE(vEnumerateMap(7, table));
    BYTE poll[mplkstor::kPollEntrySize] = {};
    mplkstor::PollEntryRef p(poll);
    ASSERT_TRUE(mplkstor::FindPollEntry(table, Addr("10.1.2.5").data(), poll));
    EXPECT_EQ(p.label(), "hubA");
    EXPECT_TRUE(Bound(8973, "10.1.2.5", "10.1.2.5"));
    ASSERT_TRUE(mplkstor::FindPollEntry(table, Addr("10.1.2.8").data(), poll));
    EXPECT_EQ(p.type(), 8973);
    EXPECT_FALSE(mplkstor::FindPollEntry(table, Addr("10.1.2.9").data(), poll));
    for (const auto& o : ovt::Objects())
      if (o.id == 4) {
        EXPECT_TRUE(o.addresses.empty());
        EXPECT_EQ(o.selection, "Z");
      }
  });
}

TEST_F(MapObjects, WithoutTheHostDatabaseOnlyLateRequestsGoOn) {
  ASSERT_TRUE(ovt::LoadMap("map\tTest\nobject\t1\t4900\tRoot\t0,0,0,0\tRoot\tRoot\t\n"
                           "object\t2\t8973\tRoot\t0,0,0,0\t10.1.2.8\thubC\t10.1.2.8\n"));
  AsBridge([&] {
    EXPECT_FALSE(vEnumerateMap(6, B().tableHandle));
    BYTE poll[mplkstor::kPollEntrySize] = {};
    EXPECT_FALSE(mplkstor::FindPollEntry(B().tableHandle, Addr("10.1.2.8").data(), poll));
    EXPECT_TRUE(vEnumerateMap(7, B().tableHandle));
    EXPECT_TRUE(mplkstor::FindPollEntry(B().tableHandle, Addr("10.1.2.8").data(), poll));
  });
}

TEST_F(MapObjects, APollListLoadsTheLinesWhoseObjectsAreOnTheMap) {
  // A Total beyond the keys, a hole, a line without a comma, an address that
  // does not parse, and a line whose object is not on the map.
  const std::string file = (station_.suite() / "UNTITLED.OPT").string();
  WritePrivateProfileString("PollList", "Total", "32000", file.c_str());
  WritePrivateProfileString("PollList", "Device1", "10.1.2.5,8973,HUB extra", file.c_str());
  WritePrivateProfileString("PollList", "Device3", "no comma here", file.c_str());
  WritePrivateProfileString("PollList", "Device4", "10.1.2.x,8973,HUB", file.c_str());
  WritePrivateProfileString("PollList", "Device5", "10.1.2.6,8973,HUB", file.c_str());
  WritePrivateProfileString("PollList", "Device31999", "10.1.2.8,8973,BRIDGE", file.c_str());
  ASSERT_TRUE(ovt::LoadMap("map\tTest\nobject\t1\t4900\tRoot\t0,0,0,0\tRoot\tRoot\t\n"
                           "object\t2\t8973\tRoot\t0,0,0,0\thubA\thubA\t10.1.2.5\n"
                           "object\t3\t8973\tRoot\t0,0,0,0\thubC\thubC\t10.1.2.8\n"));
  AsBridge([&] {
    LONG table = B().tableHandle;
    EXPECT_TRUE(bLoadPollList(table));
    BYTE poll[mplkstor::kPollEntrySize] = {};
    mplkstor::PollEntryRef p(poll);
    ASSERT_TRUE(mplkstor::FindPollEntry(table, Addr("10.1.2.5").data(), poll));
    EXPECT_EQ(p.kind(), "HUB");  // up to the first blank
    EXPECT_EQ(p.type(), 8973);
    EXPECT_EQ(p.poll_class(), 2);
    EXPECT_EQ(p.origin(), 200);
    EXPECT_EQ(p.label(), "");
    EXPECT_FALSE(mplkstor::FindPollEntry(table, Addr("10.1.2.6").data(), poll));
    ASSERT_TRUE(mplkstor::FindPollEntry(table, Addr("10.1.2.8").data(), poll));
    EXPECT_EQ(p.kind(), "BRIDGE");
  });
}

// An answered entry: the failed requests ask or tell, the level check and
// the platform's naming can refuse, and every refusal drops the object the
// person placed. The cases differ only in the answer and the kind.
TEST_F(MapObjects, AnsweredEntriesAskOrTellAndRefusalsDropTheObject) {
  const std::string kTimedOut = "(DBSYNC-007) Device 10.1.2.5 Timed Out. Do You Still Want To Add To Map?";
  const std::string kNoSuchName = "(DBSYNC-008) Device 10.1.2.5 Does not exist. Do You Still Want To Add To Map?";
  const std::string kXltr = "(DBSYNC-009) Unknown Error In Xltr";
  const std::string kNotAdvanced = "(ADDDEV-006) Device Is Not running advanced agent";
  const std::string kCompound =
      "(DBSYNC-014) Unable To Synchronise Open View Database With Host Name For The Compound Symbol";
  const struct {
    const char* what;
    const char* kind;
    WORD type, variable, result, firstWord;
    std::vector<int> answers;
    const char* failing;  // a platform call made to fail
    std::vector<std::string> told;
    bool kept;
  } cases[] = {
      {"timeout, No", "HUB", 8973, kVarObjectId, kResultTimeout, 0, {IDNO}, "", {kTimedOut}, false},
      {"noSuchName, No", "HUB", 8973, kVarObjectId, kResultNoSuchName, 0, {IDNO}, "", {kNoSuchName}, false},
      {"not sent", "HUB", 8973, kVarObjectId, kResultNone, 0, {IDOK}, "", {kXltr}, false},
      {"genErr on the level", "EFLATNET", 8968, kVarMibLevel, 5, 0, {IDOK}, "", {kXltr}, false},
      // Yes to a level without a value: the level check reads the word left
      // in the answer area.
      {"noSuchName level, Yes", "EFLATNET", 8968, kVarMibLevel, kResultNoSuchName, 1, {IDYES, IDOK}, "",
       {kNoSuchName, kNotAdvanced}, false},
      {"noSuchName level, Yes, 401 left", "EFLATNET", 8968, kVarMibLevel, kResultNoSuchName, 401, {IDYES}, "",
       {kNoSuchName}, true},
      {"no inactivity interval", "EFLATNET", 8968, kVarInactInterval, kResultNoSuchName, 0, {IDOK}, "",
       {kNotAdvanced}, false},
      {"level 399", "ESEGMENT", 8969, kVarMibLevel, kResultValue, 399, {IDOK}, "", {kNotAdvanced}, false},
      {"level 401, naming fails", "EFLATNET", 8968, kVarMibLevel, kResultValue, 401, {IDOK}, "+239", {kCompound}, false},
      {"level 401, text fails", "ESEGMENT", 8969, kVarMibLevel, kResultValue, 401, {IDOK}, "+222", {kCompound}, false},
      {"level 401", "EFLATNET", 8968, kVarMibLevel, kResultValue, 401, {}, "", {}, true},
  };
  AsBridge([&] {
    OpenQueueTables();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_TRUE(ovt::LoadMap("map\tTest\nobject\t1\t4900\tRoot\t0,0,0,0\tLab\tLab\t\n"
                               "object\t2\t" + std::to_string(c.type) + "\tLab\t10,10,10,10\tnew\tnew\t\n"
                               "current\t1\n"));
      win::ClearRecordedRequests();
      for (int a : c.answers) win::QueueAnswer({win::UiAnswer::Kind::Button, a});
      if (*c.failing) ovt::InjectResult(c.failing, 5);
      Answered("10.1.2.5", "lab net", c.kind, c.type, 2, 1, c.variable, c.result, c.firstWord);
      std::vector<std::string> told;
      for (const auto& r : win::RecordedRequests()) told.push_back(r.text);
      EXPECT_EQ(told, c.told);
      EXPECT_EQ(HasObject(2), c.kept);
      EXPECT_EQ(B().queueCount, 0);
    }
    CloseQueueTables();
  });
}

// The longest name the dialog takes (39 characters) for a flat network: the
// platform gets 21 in upper case, the network table 26.
TEST_F(MapObjects, ALongNetworkNameIsCutToEachFieldsBound) {
  ASSERT_TRUE(ovt::LoadMap("map\tTest\nobject\t1\t4900\tRoot\t0,0,0,0\tLab\tLab\t\n"
                           "object\t2\t8968\tLab\t10,10,10,10\tnew\tnew\t\ncurrent\t1\n"));
  const std::string name = "abcdefghijklmnopqrstuvwxyz0123456789ABC";
  AsBridge([&] {
    OpenQueueTables();
    Answered("10.1.2.5", name.c_str(), "EFLATNET", 8968, 2, 1, kVarMibLevel, kResultValue, 401);
    EXPECT_TRUE(win::RecordedRequests().empty());
    bool named = false;
    for (const auto& n : ovt::Names()) named = named || (n.type == 8968 && n.name == "ABCDEFGHIJKLMNOPQRSTU");
    EXPECT_TRUE(named);
    BYTE net[mplkstor::kNetworkEntrySize] = {};
    ASSERT_TRUE(mplkstor::FindNetworkEntry(B().tableHandle, Addr("10.1.2.0").data(), net));
    EXPECT_EQ(mplkstor::NetworkEntryRef(net).name(), name.substr(0, 26));
    CloseQueueTables();
  });
}

TEST_F(MapObjects, AnAddWithoutAnObjectOrKindIsRefusedAndDropped) {
  ASSERT_TRUE(ovt::LoadMap("map\tTest\nobject\t1\t4900\tRoot\t0,0,0,0\tLab\tLab\t\n"
                           "object\t2\t8973\tLab\t10,10,10,10\tnew\tnew\t\ncurrent\t1\n"));
  AsBridge([&] {
    const struct {
      WORD object, type;
      const char* kind;
    } cases[] = {{0, 8973, "HUB"}, {2, 0, "HUB"}, {2, 8973, nullptr}};
    for (const auto& c : cases) {
      win::ClearRecordedRequests();
      win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
      EXPECT_FALSE(vAddDeviceDialog(B().hwndClient, c.object, c.type, c.kind));
      ASSERT_EQ(win::RecordedRequests().size(), 1u);
      EXPECT_EQ(win::RecordedRequests()[0].text, "(ADDDEV-001) Invalid Parameter Passed To AddDev");
      EXPECT_EQ(win::RecordedRequests()[0].title, " Database Synchronization ");
    }
    // The last refusal named the object: it is dropped.
    EXPECT_FALSE(HasObject(2));
  });
}

// A segment added in the submap of an "ALL NETS" network is deferred, then
// flushed to the address database once; segments found by address under an
// "ALL NETS" submap get their address set and registered.
TEST_F(MapObjects, AllNetsSegmentsAreDeferredFlushedAndFixed) {
  ASSERT_TRUE(ovt::LoadMap("map\tTest\nobject\t1\t4900\tRoot\t0,0,0,0\tLab\tLab\t\n"
                           "object\t2\t4898\tLab\t10,10,10,10\tMY ALL NETS\tall\t\n"
                           "object\t3\t8969\tMY ALL NETS\t20,20,20,20\tnew\tnew\t\n"
                           "object\t4\t8969\tLab\t30,30,30,30\tplain\tplain\t\n"
                           "current\t2\n"));
  auto ordinal73 = [] {
    std::vector<ovt::AdlEntry> found;
    for (const auto& e : ovt::AddressDatabase())
      if (e.how == "ordinal 73") found.push_back(e);
    return found;
  };
  AsBridge([&] {
    OpenQueueTables();
    Answered("10.1.3.0", "seg a", "ESEGMENT", 8969, 3, 2, kVarMibLevel, kResultValue, 401);
    ASSERT_TRUE(win::RecordedRequests().empty()) << win::RecordedRequests()[0].text;
    EXPECT_EQ(B().allNetsCount, 1);
    EXPECT_TRUE(ordinal73().empty());
    // A segment outside "ALL NETS" is not deferred.
    Answered("10.1.4.0", "seg b", "ESEGMENT", 8969, 4, 1, kVarMibLevel, kResultValue, 401);
    EXPECT_EQ(B().allNetsCount, 1);
    vFlushAllNets();
    auto flushed = ordinal73();
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0].type, 8969);
    EXPECT_EQ(flushed[0].name, "seg a");
    EXPECT_EQ(flushed[0].address, "10.1.3.0");
    EXPECT_EQ(B().allNetsCount, 0);
    vFlushAllNets();
    EXPECT_EQ(ordinal73().size(), 1u);
    // The fix: each segment entry of the address database, and its objects
    // under an "ALL NETS" submap.
    ovt::ClearCallLog();
    vFixAllNetsSegments();
    bool set = false, other = false;
    for (const auto& r : ovt::CallLog()) {
      if (r.call != "+222") continue;
      set = set || r.args == "3 10.1.3.0";
      other = other || r.args.rfind("4 ", 0) == 0;
    }
    EXPECT_TRUE(set);
    EXPECT_FALSE(other);
    CloseQueueTables();
  });
}

}  // namespace
