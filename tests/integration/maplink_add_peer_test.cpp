// Devices placed on the map, identified by real snmpd agents on 127.0.0.2,
// .3 and .4 at one port: a person places a symbol on the platform's console,
// describes it in the description dialog, and the bridge asks the agent what
// it is, completes the object in the map, stores its description and its
// poll entry, lists it beside the map and announces MPLK_DB_CHANGED. Silent
// addresses time out into a question; token-ring agents under an Ethernet
// flat network, known devices of another type and a full queue are refused
// or asked about as the person would see it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "corlan/corlan.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "notebase/record.h"
#include "peer/snmpd_fixture.h"
#include "ui/headless.h"
#include "win/dialog.h"

namespace {

using namespace bridgetest;
using win::testing::RunInTask;

constexpr char kHub[] = ".1.3.6.1.4.1.63217.3.16.1";         // 46k, Ethernet
constexpr char kTokenRingHub[] = ".1.3.6.1.4.1.63217.3.16.2";  // 46k, token ring
constexpr char kSwitch[] = ".1.3.6.1.4.1.63217.3.74.1";
constexpr char kUnlisted[] = ".1.3.6.1.4.1.8072.3.2.10";  // in no table of the Devices file
constexpr char kOtherHub[] = ".1.3.6.1.4.1.8072.3.2.99";  // a hub of the second table only
constexpr char kMibLevel[] = ".1.3.6.1.4.1.63217.1.1.1.0";
constexpr char kInactInterval[] = ".1.3.6.1.4.1.63217.2.8.1.0";
constexpr char kDialog[] = "Device Description";

int g_dbChanged = 0;

LRESULT Watcher(HWND h, UINT m, WPARAM w, LPARAM l) {
  static UINT changed = 0;
  if (!changed) changed = RegisterWindowMessage("MPLK_DB_CHANGED");
  if (m == changed) ++g_dbChanged;
  return DefWindowProc(h, m, w, l);
}

std::string Quote(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The console line of the platform's window.
std::string Console(const std::string& line) {
  return "type \"Network Map\" 100 \"" + Quote(line) + "\"\nclick \"Network Map\" 1\n";
}

std::string Place(int type, const std::string& name) { return Console("place " + std::to_string(type) + " \"" + name + "\""); }

std::string Describe(const std::string& address, const std::string& name, const std::string& community = "public") {
  return "wait window \"" + std::string(kDialog) + "\"\n"
         "type \"" + kDialog + "\" 1006 \"" + address + "\"\n"
         "type \"" + kDialog + "\" 1007 \"" + name + "\"\n"
         "type \"" + kDialog + "\" 1009 \"" + community + "\"\n"
         "click \"" + kDialog + "\" 1020\n";
}

class MapLinkAdd : public Bridge {
 protected:
  void SetUp() override {
    clock_ = win::ClockKind::Real;
    Bridge::SetUp();
    if (!peer::FindProgram("snmpd")) GTEST_SKIP() << "snmpd is not installed";
    std::filesystem::create_directories(folder_ / "OVFiles");
    std::ofstream(folder_ / "OVFiles" / "Devices") << "\"Tessaron 46k Hub\" 1.3.6.1.4.1.63217.3.16.1 230d HUB 1\n"
                                                   << "\"Tessaron 46k TR Hub\" 1.3.6.1.4.1.63217.3.16.2 230d HUB 1\n"
                                                   << "\"Tessaron 74k Switch\" 1.3.6.1.4.1.63217.3.74.1 2320 SWITCH 3\n"
                                                   << "\"Other Hub\" 1.3.6.1.4.1.8072.3.2.99 230d HUB 1\n";
    // The map the person works in: a root whose label is no address.
    ASSERT_TRUE(ovt::LoadMap("map\tLab\nobject\t1\t4900\tRoot\t0,0,0,0\tLab\tLab\t\ncurrent\t1\n"));
    g_dbChanged = 0;
  }
  void TearDown() override {
    corlan::detail::SetLocalSubnetMaskOverride(std::nullopt);
    agents_.clear();
    Bridge::TearDown();
  }

  // Agents at one port: each with its sysObjectID and the level objects (a
  // level 0: no hqAgentMibLevel, which the agent answers with noSuchName).
  void StartAgents(const std::vector<std::pair<std::string, std::string>>& agents, std::vector<int> levels = {}) {
    std::uint16_t port = 0;
    for (std::size_t i = 0; i < agents.size(); ++i) {
      const auto& [address, oid] = agents[i];
      int level = i < levels.size() ? levels[i] : 401;
      peer::SnmpdConfig c;
      c.address = address;
      c.port = port;
      c.sysObjectId = oid;
      c.lines = {std::string("override ") + kInactInterval + " integer 30"};
      if (level) c.lines.push_back(std::string("override ") + kMibLevel + " integer " + std::to_string(level));
      std::string error;
      auto agent = peer::Snmpd::Start(c, &error);
      ASSERT_TRUE(agent) << error;
      port = agent->port();
      agents_.push_back(std::move(agent));
    }
    Settings(port, 2);
  }
  void Settings(std::uint16_t agentPort, int timeout) {
    Corlan("Tessaron", "Protocols", "IP");
    Corlan("Tessaron", "Stacks", "WINSOCK");
    Corlan("Tessaron", "NetworkDefaultTimeout", std::to_string(timeout).c_str());
    Corlan("Transport", "AgentPort", std::to_string(agentPort ? agentPort : FreePort()).c_str());
  }

  // In the task: a hidden top-level window that counts MPLK_DB_CHANGED.
  void WatchChanges() {
    WNDCLASS wc{};
    wc.lpfnWndProc = Watcher;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "MplkWatcher";
    RegisterClass(&wc);
    CreateWindow("MplkWatcher", "watcher", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), wc.hInstance, nullptr);
  }

  void Play(const std::string& script) {
    ui::ParsedScript parsed = ui::ParseScript(script);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    ASSERT_TRUE(ui::StartScript(parsed.actions));
  }
  void PlayToEnd(const std::string& script, std::chrono::seconds limit = std::chrono::seconds(30)) {
    Play(script);
    ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }, limit));
    ASSERT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
  }

  static void ConsoleLine(const std::string& line) {
    SetDlgItemText(Platform(), 100, line.c_str());
    SendMessage(Platform(), WM_COMMAND, IDOK, 0);
  }
  // As a person would, without the script's pauses: the console line, then
  // the description dialog filled in and confirmed; false when no dialog came.
  static bool PlaceAndDescribe(int type, const std::string& name, const std::string& address,
                               const std::string& label = "") {
    HWND platform = Platform();
    SetDlgItemText(platform, 100, ("place " + std::to_string(type) + " \"" + name + "\"").c_str());
    SendMessage(platform, WM_COMMAND, IDOK, 0);
    HWND dialog;
    if (!PumpUntil([&] { return bool(dialog = ui::FindTopWindow(kDialog)); }, std::chrono::seconds(10))) return false;
    SetDlgItemText(dialog, 1006, address.c_str());
    SetDlgItemText(dialog, 1007, label.c_str());
    SetDlgItemText(dialog, 1009, "public");
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
    return PumpUntil([&] { return !IsWindow(dialog); }, std::chrono::seconds(10));
  }
  static std::optional<ovt::Object> Object(const std::string& selection) {
    for (const auto& o : ovt::Objects())
      if (o.selection == selection) return o;
    return std::nullopt;
  }
  static bool Registered(short type, const std::string& name) {
    for (const auto& e : ovt::AddressDatabase())
      if (e.type == type && e.name == name) return true;
    return false;
  }
  std::string PollListLine(int n) {
    char line[80] = {};
    GetPrivateProfileString("PollList", ("Device" + std::to_string(n)).c_str(), "", line, sizeof line,
                            (station_.suite() / "UNTITLED.OPT").string().c_str());
    return line;
  }

  std::vector<std::unique_ptr<peer::Snmpd>> agents_;
};

TEST_F(MapLinkAdd, AHubPlacedWithItsAgentsAddressEndsDescribedBoundAndPolled) {
  StartAgents({{"127.0.0.2", kHub}});
  RunInTask(
      [&] {
        WatchChanges();
        StartBridge(LoginScript());
        PlayToEnd(Place(8973, "hub1") + Describe("127.0.0.2", "lab hub"));
        ASSERT_TRUE(PumpUntil([] { return PollEntry("127.0.0.2").has_value(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(PumpUntil([] { return g_dbChanged > 0; }, std::chrono::seconds(10)));
        auto o = Object("127.0.0.2");
        ASSERT_TRUE(o) << ui::RenderWindow(Platform());
        EXPECT_EQ(o->type, 8973);
        EXPECT_EQ(o->label, "lab hub");
        EXPECT_TRUE(Registered(8973, "127.0.0.2"));
        bool shown = false;
        for (const std::string& line : ovt::Rendering()) shown = shown || (line.find("127.0.0.2") != std::string::npos &&
                                                                          line.find("lab hub") != std::string::npos);
        EXPECT_TRUE(shown) << ui::RenderWindow(Platform());
        auto entry = PollEntry("127.0.0.2");
        mplkstor::PollEntryRef p(entry->data());
        EXPECT_EQ(p.kind(), "HUB");
        EXPECT_EQ(p.type(), 8973);
        EXPECT_EQ(p.poll_class(), 2);
        // The bridge's entry, or MPLKPROC's once it has filled in the agent's sysObjectID.
        EXPECT_TRUE(p.origin() == 200 || (p.origin() == 202 && p.object_id_count() > 0)) << p.origin();
        EXPECT_EQ(p.label(), "lab hub");
        EXPECT_EQ(PollListLine(1), "127.0.0.2,8973,HUB");
        EXPECT_EQ(ovt::ToldValue(), 0);  // the finished entry was removed
      },
      std::chrono::seconds(90));
}

TEST_F(MapLinkAdd, ASilentAddressAsksAndYesAddsWithoutATypeCheck) {
  Settings(0, 2);
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        win::QueueAnswer({win::UiAnswer::Kind::Button, IDYES});
        ASSERT_TRUE(PlaceAndDescribe(8973, "quiet", "127.0.0.9"));
        ASSERT_TRUE(PumpUntil([] { return PollEntry("127.0.0.9").has_value(); }, std::chrono::seconds(20)));
        EXPECT_TRUE(Told("(DBSYNC-007) Device 127.0.0.9 Timed Out. Do You Still Want To Add To Map?"));
        auto o = Object("127.0.0.9");
        ASSERT_TRUE(o);
        EXPECT_EQ(o->type, 8973);
        EXPECT_EQ(o->label, "127.0.0.9");  // no name: the address
        EXPECT_EQ(PollListLine(1), "127.0.0.9,8973,HUB");
      },
      std::chrono::seconds(90));
}

TEST_F(MapLinkAdd, RefusalsAndQuestionsOfTheIdentification) {
  StartAgents({{"127.0.0.3", kTokenRingHub}, {"127.0.0.4", kSwitch}, {"127.0.0.5", kUnlisted}});
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        // An Ethernet flat network whose agent reports token ring: refused
        // after the hub check, and its object dropped.
        win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
        ASSERT_TRUE(PlaceAndDescribe(8968, "enet", "127.0.0.3"));
        ASSERT_TRUE(PumpUntil([] { return !Object("enet") && !Object("127.0.0.3"); }, std::chrono::seconds(20)));
        EXPECT_TRUE(Told("(ADDDEV-010) Invalid Media Type For Device 127.0.0.3. (Expected Ethernet)"));
        // A known device of another type: asked, and Yes leaves an object of
        // that type (the hub object is dropped).
        win::QueueAnswer({win::UiAnswer::Kind::Button, IDYES});
        ASSERT_TRUE(PlaceAndDescribe(8973, "sw", "127.0.0.4", "core"));
        ASSERT_TRUE(PumpUntil([] { return !Object("sw") && Object("127.0.0.4"); }, std::chrono::seconds(20)));
        EXPECT_TRUE(Told("(DBSYNC-015) Device 127.0.0.4 Belongs To The Type Tessaron 74k Switch. Do You Still Want "
                         "To Add To The Map?"));
        EXPECT_EQ(Object("127.0.0.4")->type, 8992);
        EXPECT_EQ(Object("127.0.0.4")->label, "core");
        EXPECT_TRUE(Registered(8992, "127.0.0.4"));
        // The same address again in this submap: refused before any request.
        win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
        ASSERT_TRUE(PlaceAndDescribe(8992, "dup", "127.0.0.4"));
        EXPECT_TRUE(Told("(ADDDEV-004) Device 127.0.0.4 Already Exists In The Submap. Add Failed"));
        EXPECT_FALSE(Object("dup"));
        // A flat network whose agent is no hub.
        win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
        ASSERT_TRUE(PlaceAndDescribe(8968, "notahub", "127.0.0.4"));
        ASSERT_TRUE(PumpUntil([] { return Told("(DBSYNC-018) Device 127.0.0.4 Is Not Hub"); }, std::chrono::seconds(20)));
        EXPECT_TRUE(PumpUntil([] { return !Object("notahub"); }, std::chrono::seconds(10)));
        // A device in no table: asked, and No drops it.
        win::QueueAnswer({win::UiAnswer::Kind::Button, IDNO});
        ASSERT_TRUE(PlaceAndDescribe(8973, "odd", "127.0.0.5"));
        ASSERT_TRUE(PumpUntil(
            [] {
              return Told("(DBSYNC-017) Unable To Determine Device Type For 127.0.0.5. Do You Still Want To Add To The Map?");
            },
            std::chrono::seconds(20)));
        EXPECT_TRUE(PumpUntil([] { return !Object("odd"); }, std::chrono::seconds(10)));
        EXPECT_FALSE(PollEntry("127.0.0.5"));
      },
      std::chrono::seconds(120));
}

TEST_F(MapLinkAdd, TheHundredAndFirstWaitingAddIsRefused) {
  // Nothing answers and the answers wait long: every entry stays queued.
  Settings(0, 1000);
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        for (int i = 1; i <= 101; ++i) {
          SCOPED_TRACE(i);
          if (i == 101) win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
          ASSERT_TRUE(PlaceAndDescribe(8973, "h" + std::to_string(i), "127.0.1." + std::to_string(i)));
        }
        EXPECT_TRUE(Told("(ADDDEV-009) An Internal Error Occured In Using OV APIs"));
        EXPECT_EQ(win::RecordedRequests().size(), 1u);
        EXPECT_FALSE(Object("h101"));  // cancelled: dropped
        EXPECT_TRUE(Object("h100"));
      },
      std::chrono::seconds(120));
}

TEST_F(MapLinkAdd, TwoDialogsEachAddTheirOwnObject) {
  StartAgents({{"127.0.0.2", kHub}, {"127.0.0.3", kHub}});
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        PlayToEnd(Place(8973, "first") + "wait window \"" + kDialog + "\"\n" + Place(8973, "second"));
        std::vector<HWND> dialogs;
        ASSERT_TRUE(PumpUntil(
            [&] {
              dialogs.clear();
              for (HWND w : ui::TopWindows()) {
                char title[64] = {};
                GetWindowText(w, title, sizeof title);
                if (std::string(title) == kDialog && IsWindowVisible(w)) dialogs.push_back(w);
              }
              return dialogs.size() == 2;
            },
            std::chrono::seconds(10)));
        // The older dialog is described second; each OK acts on its own object.
        auto ok = [](HWND d, const char* address, const char* name) {
          SetDlgItemText(d, 1006, address);
          SetDlgItemText(d, 1007, name);
          SetDlgItemText(d, 1009, "public");
          SendMessage(d, WM_COMMAND, IDOK, 0);
        };
        // Top first: the newer dialog lies above the older.
        HWND newer = dialogs[0], older = dialogs[1];
        ok(newer, "127.0.0.3", "second hub");
        ok(older, "127.0.0.2", "first hub");
        ASSERT_TRUE(PumpUntil([] { return Object("127.0.0.2") && Object("127.0.0.3"); }, std::chrono::seconds(20)))
            << ui::RenderWindow(Platform());
        EXPECT_EQ(Object("127.0.0.2")->label, "first hub");
        EXPECT_EQ(Object("127.0.0.3")->label, "second hub");
        EXPECT_FALSE(Object("first"));
        EXPECT_FALSE(Object("second"));
      },
      std::chrono::seconds(90));
}

TEST_F(MapLinkAdd, AQuestionHeldOpenWhileResultsArriveLosesNothing) {
  Settings(0, 2);
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        win::SetBoxPolicy(win::BoxPolicy::WaitForPerson);
        // Both requests are out before the first times out.
        ASSERT_TRUE(PlaceAndDescribe(8973, "a", "127.0.0.8"));
        ASSERT_TRUE(PlaceAndDescribe(8973, "b", "127.0.0.9"));
        // The first timeout's question stays open while the second's result
        // comes: its pump request is kept, so no second question opens
        // inside the first and no entry moves under it.
        ASSERT_TRUE(PumpUntil([] { return !win::OpenRequests().empty(); }, std::chrono::seconds(30)));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::seconds(10));
        ASSERT_EQ(win::OpenRequests().size(), 1u);
        EXPECT_EQ(win::OpenRequests()[0].text, "(DBSYNC-007) Device 127.0.0.8 Timed Out. Do You Still Want To Add To Map?");
        EXPECT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Button, IDYES}), "");
        // The kept request runs the second entry's question next.
        ASSERT_TRUE(PumpUntil([] { return win::OpenRequests().size() == 1; }, std::chrono::seconds(30)));
        EXPECT_EQ(win::OpenRequests()[0].text, "(DBSYNC-007) Device 127.0.0.9 Timed Out. Do You Still Want To Add To Map?");
        EXPECT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Button, IDYES}), "");
        ASSERT_TRUE(PumpUntil([] { return PollEntry("127.0.0.8") && PollEntry("127.0.0.9"); }, std::chrono::seconds(20)));
        EXPECT_TRUE(Object("127.0.0.8"));
        EXPECT_TRUE(Object("127.0.0.9"));
        EXPECT_EQ(PollListLine(1), "127.0.0.8,8973,HUB");
        EXPECT_EQ(PollListLine(2), "127.0.0.9,8973,HUB");
        EXPECT_EQ(ovt::ToldValue(), 0);
      },
      std::chrono::seconds(90));
}

TEST_F(MapLinkAdd, ARepeaterAgentIsPlacedInItsFlatNetworksSubmap) {
  StartAgents({{"127.0.0.2", kHub}});
  corlan::detail::SetLocalSubnetMaskOverride(0xFFFFFF00u);
  ASSERT_TRUE(ovt::LoadMap("map\tLab\nobject\t1\t4900\tRoot\t0,0,0,0\tLab\tLab\t\n"
                           "object\t2\t8968\tLab\t10,10,10,10\t127.0.0.0\tlab net\t\ncurrent\t1\n"));
  RunInTask(
      [&] {
        // The network is known with its repeater agent, and the agent's
        // community is described.
        LONG t = mplkstor::OpenTables();
        BYTE net[mplkstor::kNetworkEntrySize] = {};
        mplkstor::NetworkEntryRef n(net);
        corlan::TextToNetAddr(n.address().data(), "127.0.0.0");
        corlan::TextToNetAddr(n.repeater().data(), "127.0.0.2");
        ASSERT_TRUE(mplkstor::WriteNetworkEntry(t, net, mplkstor::kChangeAdd));
        mplkstor::ReleaseTables(t);
        BYTE record[notebase::kRecordSize] = {};
        notebase::DescriptionRecordRef r(record);
        corlan::TextToNetAddr(record, "127.0.0.2");
        r.set_read_community("public");
        LONG db = nodebase::OpenDeviceDb();
        ASSERT_GT(notebase::StoreDevice(HWND(), db, 0, 0, 5, 2002, record, ""), 0);
        nodebase::CloseDeviceDb(db);
        StartBridge(LoginScript());
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, corlan::kNetAddrSize);
        corlan::TextToNetAddr(static_cast<BYTE*>(GlobalLock(h)), "127.0.0.2");
        GlobalUnlock(h);
        PostMessage(HWND_BROADCAST, RegisterWindowMessage("WM_REPAGC_ADDED"), WPARAM(h.value()), 0);
        ASSERT_TRUE(PumpUntil([] { return Object("127.0.0.2").has_value(); }, std::chrono::seconds(20)))
            << ui::RenderWindow(Platform());
        auto agent = Object("127.0.0.2");
        EXPECT_EQ(agent->type, 8973);
        EXPECT_EQ(agent->submap, "127.0.0.0");
        EXPECT_EQ(agent->label, "127.0.0.2");
        EXPECT_TRUE(Registered(8973, "127.0.0.2"));
        EXPECT_NE(Object("127.0.0.0")->icon.find("ENETS.ICO"), std::string::npos);
        auto entry = PollEntry("127.0.0.2");
        ASSERT_TRUE(entry);
        mplkstor::PollEntryRef p(entry->data());
        EXPECT_EQ(p.kind(), "BOX");
        EXPECT_EQ(p.poll_class(), 0);
        EXPECT_EQ(p.type(), 8973);
        char repeater[32] = {};
        GetPrivateProfileString("UNTITLED", "127.0.0.0", "", repeater, sizeof repeater,
                                (station_.suite() / "REPIP.INI").string().c_str());
        EXPECT_STREQ(repeater, "127.0.0.2");
      },
      std::chrono::seconds(90));
}

TEST_F(MapLinkAdd, AFlatNetworkNeedsAnAdvancedAgent) {
  StartAgents({{"127.0.0.2", kHub}, {"127.0.0.3", kHub}}, {401, 300});
  corlan::detail::SetLocalSubnetMaskOverride(0xFFFFFF00u);
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        // An Ethernet hub whose agent's level is 401: the network takes the
        // name in upper case, and the tables learn the network with its agent.
        ASSERT_TRUE(PlaceAndDescribe(8968, "net", "127.0.0.2", "lab net"));
        ASSERT_TRUE(PumpUntil([] { return Object("LAB NET").has_value(); }, std::chrono::seconds(20)))
            << ui::RenderWindow(Platform());
        EXPECT_TRUE(Registered(8968, "LAB NET"));
        bool named = false;
        for (const auto& n : ovt::Names()) named = named || (n.name == "LAB NET" && n.type == 8968);
        EXPECT_TRUE(named);
        LONG t = mplkstor::OpenTables();
        BYTE net[mplkstor::kNetworkEntrySize] = {};
        ASSERT_TRUE(PumpUntil([&] { return mplkstor::FindNetworkEntry(t, Addr("127.0.0.0").data(), net) != 0; },
                              std::chrono::seconds(10)));
        mplkstor::ReleaseTables(t);
        mplkstor::NetworkEntryRef n(net);
        EXPECT_EQ(n.name(), "lab net");
        EXPECT_TRUE(corlan::EqualNetAddr(n.repeater().data(), Addr("127.0.0.2").data()));
        EXPECT_EQ(n.origin(), 200);
        // An Ethernet segment on the same hub: media, hub and level pass.
        ASSERT_TRUE(PlaceAndDescribe(8969, "seg", "127.0.0.2", "seg a"));
        ASSERT_TRUE(PumpUntil([] { return Object("SEG A").has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(Object("SEG A")->type, 8969);
        EXPECT_TRUE(Registered(8969, "SEG A"));
        // Level 300 is no advanced agent: refused, the object dropped.
        win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
        ASSERT_TRUE(PlaceAndDescribe(8968, "old", "127.0.0.3", "old net"));
        ASSERT_TRUE(PumpUntil([] { return Told("(ADDDEV-006) Device Is Not running advanced agent"); },
                              std::chrono::seconds(20)));
        EXPECT_TRUE(PumpUntil([] { return !Object("old"); }, std::chrono::seconds(10)));
        EXPECT_FALSE(Object("OLD NET"));
      },
      std::chrono::seconds(90));
}

// Network symbols refused on what their agents answer; the cases differ
// only in the agent's data, the symbol placed and the person's answers, and
// each shows exactly its messages and drops its object.
TEST_F(MapLinkAdd, NetworkSymbolsRefusedOnTheirAgentsAnswers) {
  StartAgents({{"127.0.0.2", kHub}, {"127.0.0.3", kOtherHub}, {"127.0.0.4", kHub}}, {401, 401, 0});
  corlan::detail::SetLocalSubnetMaskOverride(0xFFFFFF00u);
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        const struct {
          const char* name;
          int type;
          const char* address;
          std::vector<int> answers;
          std::vector<std::string> told;
        } cases[] = {
            // A token-ring flat network on an Ethernet hub.
            {"tr", 8970, "127.0.0.2", {IDOK}, {"(ADDDEV-011) Invalid Media Type For Device 127.0.0.2. (Expected TokenRing)"}},
            // A hub of the second table only is no hub for a flat network.
            {"t2", 8968, "127.0.0.3", {IDOK}, {"(DBSYNC-018) Device 127.0.0.3 Is Not Hub"}},
            // A segment checks the media first: that hub's is unknown.
            {"seg", 8969, "127.0.0.3", {IDOK}, {"(ADDDEV-010) Invalid Media Type For Device 127.0.0.3. (Expected Ethernet)"}},
            // No hqAgentMibLevel: noSuchName is asked about; Yes goes on to
            // the level check, which reads the answer area left from the
            // sysObjectID (its first word 1) and refuses.
            {"lvl", 8968, "127.0.0.4", {IDYES, IDOK},
             {"(DBSYNC-008) Device 127.0.0.4 Does not exist. Do You Still Want To Add To Map?",
              "(ADDDEV-006) Device Is Not running advanced agent"}},
            {"lvlno", 8968, "127.0.0.4", {IDNO},
             {"(DBSYNC-008) Device 127.0.0.4 Does not exist. Do You Still Want To Add To Map?"}},
        };
        for (const auto& c : cases) {
          SCOPED_TRACE(c.name);
          const std::size_t before = win::RecordedRequests().size();
          for (int a : c.answers) win::QueueAnswer({win::UiAnswer::Kind::Button, a});
          ASSERT_TRUE(PlaceAndDescribe(c.type, c.name, c.address, c.name));
          ASSERT_TRUE(PumpUntil([&] { return win::RecordedRequests().size() >= before + c.told.size() && !Object(c.name); },
                                std::chrono::seconds(20)))
              << ui::RenderWindow(Platform());
          PumpUntil([] { return ovt::ToldValue() == 0; }, std::chrono::seconds(5));
          std::vector<std::string> told;
          const auto requests = win::RecordedRequests();
          for (std::size_t i = before; i < requests.size(); ++i) told.push_back(requests[i].text);
          EXPECT_EQ(told, c.told);
        }
        EXPECT_TRUE(ovt::Names().empty());
        EXPECT_FALSE(PollEntry("127.0.0.2"));
      },
      std::chrono::seconds(120));
}

// Long sysObjectIDs: the translator's value field holds 40 sub-identifiers.
// One that fits arrives (no entry is that long, so the type is asked about
// and Yes adds it); a longer one comes back as the translator's "OID too
// long" status, which the bridge reports as a translator error, dropping the
// object, without overrun.
TEST_F(MapLinkAdd, LongSysObjectIdsFitOrAreReportedAsTranslatorErrors) {
  auto oidOf = [](int words) {
    std::string oid = kHub;  // 10 sub-identifiers
    for (int i = 10; i < words; ++i) oid += "." + std::to_string(60000 + i);
    return oid;
  };
  StartAgents({{"127.0.0.2", oidOf(40)}, {"127.0.0.3", oidOf(41)}, {"127.0.0.4", oidOf(128)}});
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        const struct {
          const char* name;
          const char* address;
          std::vector<std::string> told;
          bool added;
        } cases[] = {
            {"fits", "127.0.0.2",
             {"(DBSYNC-017) Unable To Determine Device Type For 127.0.0.2. Do You Still Want To Add To The Map?"}, true},
            {"over", "127.0.0.3", {"(DBSYNC-009) Unknown Error In Xltr"}, false},
            {"longest", "127.0.0.4", {"(DBSYNC-009) Unknown Error In Xltr"}, false},
        };
        for (const auto& c : cases) {
          SCOPED_TRACE(c.name);
          const std::size_t before = win::RecordedRequests().size();
          win::QueueAnswer({win::UiAnswer::Kind::Button, c.added ? IDYES : IDOK});
          ASSERT_TRUE(PlaceAndDescribe(8973, c.name, c.address, c.name));
          ASSERT_TRUE(PumpUntil([&] { return c.added ? PollEntry(c.address).has_value() : !Object(c.name); },
                                std::chrono::seconds(20)))
              << ui::RenderWindow(Platform());
          std::vector<std::string> told;
          const auto requests = win::RecordedRequests();
          for (std::size_t i = before; i < requests.size(); ++i) told.push_back(requests[i].text);
          EXPECT_EQ(told, c.told);
          EXPECT_EQ(Object(c.address).has_value(), c.added);
        }
        EXPECT_EQ(PollListLine(1), "127.0.0.2,8973,HUB");
      },
      std::chrono::seconds(90));
}

TEST_F(MapLinkAdd, AnExitWhileAQuestionIsOpenFreesTheQueueOnce) {
  Settings(0, 2);
  HTASK bridge;
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        bridge = GetWindowTask(Client());
        win::SetBoxPolicy(win::BoxPolicy::WaitForPerson);
        ASSERT_TRUE(PlaceAndDescribe(8973, "a", "127.0.0.8"));
        ASSERT_TRUE(PlaceAndDescribe(8973, "b", "127.0.0.9"));
        ASSERT_TRUE(PumpUntil([] { return !win::OpenRequests().empty(); }, std::chrono::seconds(30)));
        ovt::Notice(openview::kNoticeExit, 1, 0);
        // The question may end with the bridge's windows; else it is answered.
        PumpUntil([] { return false; }, std::chrono::milliseconds(500));
        if (!win::OpenRequests().empty()) win::AnswerOpenRequest({win::UiAnswer::Kind::Button, IDYES});
        ASSERT_TRUE(PumpUntil([&] { return !IsTask(bridge); }, std::chrono::seconds(20)));
        EXPECT_FALSE(PollEntry("127.0.0.8"));
      },
      std::chrono::seconds(90));
  for (const auto& b : win::ledger::LiveBlocks()) EXPECT_NE(b.owner, bridge) << b.file << ":" << b.line;
}

TEST_F(MapLinkAdd, NetworksAreNotPlacedInsideANetworksSubmap) {
  Settings(0, 2);
  corlan::detail::SetLocalSubnetMaskOverride(0xFFFFFF00u);
  // The submaps of a network (its label an address) and of a device.
  ASSERT_TRUE(ovt::LoadMap("map\tLab\nobject\t1\t4900\tRoot\t0,0,0,0\tLab\tLab\t\n"
                           "object\t2\t8968\tLab\t0,0,0,0\t10.1.2.0\t10.1.2.0\t\n"
                           "object\t3\t8973\tLab\t0,0,0,0\t10.1.2.5\t10.1.2.5\t\ncurrent\t2\n"));
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        const struct {
          int submap, type;
          const char* name;
          const char* told;
        } cases[] = {
            {2, 8968, "flat", "(ADDDEV-007) Flatnet Cannot Be Added To The Submap"},
            {3, 8969, "seg", "(ADDDEV-008) Segment Cannot Be Added To The Submap"},
        };
        for (const auto& c : cases) {
          SCOPED_TRACE(c.name);
          ConsoleLine("submap " + std::to_string(c.submap));
          win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
          ConsoleLine("place " + std::to_string(c.type) + " \"" + c.name + "\"");
          ASSERT_TRUE(PumpUntil([&] { return Told(c.told); }, std::chrono::seconds(10)));
          EXPECT_TRUE(PumpUntil([&] { return !Object(c.name); }, std::chrono::seconds(10)));
          EXPECT_FALSE(ui::FindTopWindow(kDialog));
        }
        // A segment in a network's submap is placed: its default address is
        // the network's.
        ConsoleLine("submap 2");
        ConsoleLine("place 8969 \"seg2\"");
        HWND dialog;
        ASSERT_TRUE(PumpUntil([&] { return bool(dialog = ui::FindTopWindow(kDialog)); }, std::chrono::seconds(10)));
        char address[32] = {};
        GetDlgItemText(dialog, 1006, address, sizeof address);
        EXPECT_STREQ(address, "10.1.2.0");
        SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(PumpUntil([] { return !Object("seg2") && !ui::FindTopWindow(kDialog); }, std::chrono::seconds(10)));
      },
      std::chrono::seconds(60));
}

}  // namespace
