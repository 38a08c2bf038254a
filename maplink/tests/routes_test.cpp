// The bridge's routes for single objects under the platform: one object's
// poll entry and the map's poll list (a damaged Total, a line that is there
// already in another case), Save As with the poll list following the map,
// label updates from the suite and from the description database, the
// repeater-agent notice with a short block, and the platform's add notice.
#include <filesystem>
#include <fstream>

#include "bridge_fixture.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "notebase/record.h"
#include "corlan/corlan.h"

namespace {

using namespace bridgetest;
using win::testing::RunInTask;

class Routes : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    std::filesystem::create_directories(folder_ / "OVFiles");
    std::ofstream(folder_ / "OVFiles" / "Devices") << "\"Tessaron 46k Hub\" 1.3.6.1.4.1.63217.3.16.1 230d HUB 1\n";
    ASSERT_TRUE(ovt::LoadMap("map\tLab\n"
                             "object\t1\t4900\tRoot\t0,0,0,0\tLab\tLab\t\n"
                             "object\t2\t8973\tLab\t20,20,20,20\thubA\thub A\t10.1.2.5\n"
                             "object\t3\t8973\tLab\t40,40,40,40\thubB\thub B\t10.1.2.6\n"
                             "object\t4\t8973\tLab\t60,60,60,60\thubC\thub C\t10.1.2.7\n"
                             "current\t1\n"));
  }
  static UINT Registered(const char* name) { return RegisterWindowMessage(name); }
  // Sends a registered message to the client window as the suite would.
  static LRESULT Tell(const char* name, WPARAM w, LPARAM l) { return SendMessage(Client(), Registered(name), w, l); }
  std::string Line(const std::filesystem::path& file, const char* key) {
    char value[80] = {};
    GetPrivateProfileString("PollList", key, "", value, sizeof value, file.string().c_str());
    return value;
  }
  std::filesystem::path Untitled() { return station_.suite() / "UNTITLED.OPT"; }
  static std::string Label(WORD id) {
    for (const auto& o : ovt::Objects())
      if (o.id == id) return o.label;
    return "(none)";
  }
  void Console(const std::string& line) {
    ui::ParsedScript parsed = ui::ParseScript("type \"Network Map\" 100 \"" + line + "\"\nclick \"Network Map\" 1\n");
    ASSERT_FALSE(parsed.error);
    ASSERT_TRUE(ui::StartScript(parsed.actions));
    ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }, std::chrono::seconds(10)));
  }
};

TEST_F(Routes, APollListUpdateWritesTheEntryAndTheLineOnce) {
  const std::string file = Untitled().string();
  // A damaged Total far beyond the keys there, and a line that is there
  // already in other case.
  WritePrivateProfileString("PollList", "Total", "30000", file.c_str());
  WritePrivateProfileString("PollList", "Device1", "10.1.2.6,8973,box", file.c_str());
  RunInTask([&] {
    StartBridge(LoginScript());
    EXPECT_EQ(Tell("WM_UPDATE_POLL_LIST", 2, 0), 1);
    LONG t = mplkstor::OpenTables();
    BYTE entry[mplkstor::kPollEntrySize] = {};
    BYTE addr[corlan::kNetAddrSize] = {};
    corlan::TextToNetAddr(addr, "10.1.2.5");
    ASSERT_TRUE(mplkstor::FindPollEntry(t, addr, entry));
    mplkstor::PollEntryRef p(entry);
    EXPECT_EQ(p.kind(), "BOX");
    EXPECT_EQ(p.poll_class(), 2);
    EXPECT_EQ(p.origin(), 200);
    EXPECT_EQ(p.label(), "hub A");
    mplkstor::ReleaseTables(t);
    // Known now: rewritten, no new line.
    EXPECT_EQ(Tell("WM_UPDATE_POLL_LIST", 2, 0), 0);
    EXPECT_EQ(Tell("WM_UPDATE_POLL_LIST", 3, 0), 1);
    // Flat networks, segments and unknown objects get nothing.
    EXPECT_EQ(Tell("WM_UPDATE_POLL_LIST", 1, 0), 0);
    EXPECT_EQ(Tell("WM_UPDATE_POLL_LIST", 77, 0), 0);
  });
  EXPECT_EQ(Line(Untitled(), "Device2"), "10.1.2.5,8973,BOX");
  EXPECT_EQ(Line(Untitled(), "Device3"), "");
  EXPECT_EQ(GetPrivateProfileInt("PollList", "Total", 0, file.c_str()), 2);
}

TEST_F(Routes, SaveAsCarriesThePollListToEachNewName) {
  const std::filesystem::path dir = station_.root() / "maps";
  std::filesystem::create_directories(dir);
  RunInTask([&] {
    // A network with its repeater agent: its pair follows the map too.
    LONG t = mplkstor::OpenTables();
    BYTE net[mplkstor::kNetworkEntrySize] = {};
    mplkstor::NetworkEntryRef n(net);
    corlan::TextToNetAddr(n.address().data(), "10.1.2.0");
    corlan::TextToNetAddr(n.repeater().data(), "10.1.2.1");
    n.set_name("NET1");
    ASSERT_TRUE(mplkstor::WriteNetworkEntry(t, net, mplkstor::kChangeAdd));
    mplkstor::ReleaseTables(t);
    StartBridge(LoginScript());
    Tell("WM_UPDATE_POLL_LIST", 2, 0);
    Console("saveas " + (dir / "a.map").string());
    Tell("WM_UPDATE_POLL_LIST", 3, 0);
    Console("saveas " + (dir / "b.map").string());
    // The same name again copies nothing.
    Tell("WM_UPDATE_POLL_LIST", 4, 0);
    ovt::Notice(openview::kNoticeMapRenamed, 0, 0);
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  });
  EXPECT_EQ(Line(Untitled(), "Device1"), "10.1.2.5,8973,BOX");
  EXPECT_EQ(Line(dir / "a.OPT", "Device1"), "10.1.2.5,8973,BOX");
  EXPECT_EQ(Line(dir / "a.OPT", "Device2"), "10.1.2.6,8973,BOX");
  // The second Save As copies from the map's name after the first.
  EXPECT_EQ(Line(dir / "b.OPT", "Device1"), "10.1.2.5,8973,BOX");
  EXPECT_EQ(Line(dir / "b.OPT", "Device2"), "10.1.2.6,8973,BOX");
  EXPECT_EQ(Line(dir / "b.OPT", "Device3"), "10.1.2.7,8973,BOX");
  EXPECT_EQ(Line(dir / "a.OPT", "Device3"), "");
  char repeater[32] = {};
  GetPrivateProfileString((dir / "b").string().c_str(), "10.1.2.0", "", repeater, sizeof repeater,
                          (station_.suite() / "REPIP.INI").string().c_str());
  EXPECT_STREQ(repeater, "10.1.2.1");
}

TEST_F(Routes, LabelsFromTheSuiteAndFromTheDescriptionDatabase) {
  RunInTask([&] {
    StartBridge(LoginScript());
    // A label block of 80 characters: the first 65 are taken, the block freed.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, 81);
    std::memset(GlobalLock(h), 'L', 80);
    GlobalUnlock(h);
    Tell("WM_UPDATE_OV_LABLE", 2, LPARAM(DWORD(h.value())));
    EXPECT_EQ(Label(2), std::string(65, 'L'));
    EXPECT_EQ(GlobalSize(h), 0u);
    // A handle that does not lock changes nothing; a block that does not
    // lock (discarded) is freed all the same.
    Tell("WM_UPDATE_OV_LABLE", 3, 0);
    EXPECT_EQ(Label(3), "hub B");
    HGLOBAL discarded = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 0);
    ASSERT_TRUE(discarded);
    ASSERT_EQ(GlobalLock(discarded), nullptr);
    Tell("WM_UPDATE_OV_LABLE", 3, LPARAM(DWORD(discarded.value())));
    EXPECT_EQ(Label(3), "hub B");
    EXPECT_EQ(GlobalFlags(discarded), GMEM_INVALID_HANDLE);
    // A description stored for a hub's address labels the hub objects there.
    BYTE record[notebase::kRecordSize] = {};
    notebase::DescriptionRecordRef r(record);
    corlan::TextToNetAddr(record, "10.1.2.6");
    r.set_name("closet hub");
    LONG db = nodebase::OpenDeviceDb();
    ASSERT_GT(notebase::StoreDevice(HWND(), db, 0, 0, 5, 2002, record, ""), 0);
    nodebase::CloseDeviceDb(db);
    EXPECT_TRUE(PumpUntil([] { return Label(3) == "closet hub"; }, std::chrono::seconds(10)));
    EXPECT_EQ(Label(4), "hub C");
    // A repeater notice whose block is smaller than an address is freed.
    HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, 4);
    PostMessage(HWND_BROADCAST, Registered("WM_REPAGC_ADDED"), WPARAM(small.value()), 0);
    EXPECT_TRUE(PumpUntil([&] { return GlobalSize(small) == 0; }, std::chrono::seconds(5)));
  });
}

TEST_F(Routes, OnlyAUserAddOpensTheDescriptionDialog) {
  RunInTask([&] {
    StartBridge(LoginScript());
    // Without bit 21 nothing happens; a type that gets no dialog neither.
    ovt::Notice(openview::kNoticeObjectAdded, 8973, 2);
    ovt::Notice(openview::kNoticeObjectAdded, 4900, LPARAM(openview::kAddedByUser | 2));
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    for (HWND w : ui::TopWindows()) {
      char title[64] = {};
      GetWindowText(w, title, sizeof title);
      EXPECT_STRNE(title, "Device Description");
    }
    EXPECT_TRUE(win::RecordedRequests().empty());
  });
}

}  // namespace
