// The tools MAPLINK starts from the platform's menus, seen from the tools'
// side: each tool is a small script in the test's own folder on
// TESSARON_PATH that writes the arguments it was started with, one a line,
// so a case reads exactly what started. GAUGER and SPANWATCH ask real snmpd
// agents (an Ethernet and a token-ring hub, the latter with its ring speed)
// before they start.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bridge_fixture.h"
#include "corlan/corlan.h"
#include "labeldlg/labeldlg.h"
#include "launchui/launchui.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"

namespace {

using namespace bridgetest;
using win::testing::RunInTask;

constexpr WORD kNone = 0xFFFF;  // no selection

// These names serve twice: SetUp writes a script for each, and NothingStarted looks for their
// records. A tool left out here would not be found on the path and its start would go unseen.
constexpr const char* kTools[] = {"PING.EXE", "TELNET.EXE", "mapwalk.exe", "seekhost.exe", "ptool.exe",
                                  "gauger.exe", "framelens.exe", "spanwatch.exe", "ringwatch.exe", "vlan.exe"};

// Fixture that plays the platform's side of a launch. A test writes the menu and the command
// templates, loads a map, starts the bridge inside a task and sends menu notices with Pick. It
// then reads what started from the record the tool's script leaves in tools_.
class Launch : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    for (const char* tool : kTools) {
      const std::filesystem::path script = tools_.path() / tool;
      const std::string record = (tools_.path() / (std::string(tool) + ".argv")).string();
      // The script writes its arguments to a .part file and renames it when done, so a reader that
      // waits for the .argv name never sees half a list. A tool started without arguments still
      // leaves an empty record, which tells a bare start from none.
      std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
                            << ".part'\nmv '" << record << ".part' '" << record << "'\n";
      ::chmod(script.c_str(), 0755);
    }
    ::setenv("TESSARON_PATH", tools_.path().c_str(), 1);
    corlan::detail::SetLocalSubnetMaskOverride(0xFFFFFF00);
    Corlan("Tessaron", "Protocols", "IP");
    Corlan("Tessaron", "Stacks", "WINSOCK");
    Corlan("Tessaron", "NetworkDefaultTimeout", "2");
  }
  void TearDown() override {
    ::unsetenv("TESSARON_PATH");
    corlan::detail::SetLocalSubnetMaskOverride(std::nullopt);
    Bridge::TearDown();
  }

  // The menu: every key its own entry of the Tools menu, for all objects.
  void Menu(const std::vector<std::string>& keys) {
    std::string ini = "[OVSymbols]\n2316=Connector Hub HUB\n[&Tools]\n";
    for (const std::string& k : keys) ini += k + "=" + k + "\n";
    for (const std::string& k : keys) ini += "[" + k + "]\nNONOBJSPEC=\n";
    station_.WriteSuiteFile("maplink.ini", ini);
  }
  // The entries of the Tools menu are numbered from 110 in the order given to Menu, so the first
  // key is 110 and the sixth 115. The lower numbers used in the tests, such as 37 or 105, are not
  // entries written by Menu.
  static WORD ItemOf(std::size_t index) { return WORD(110 + index); }

  // Sends the notice the platform sends for a menu choice. The selection is the id an object was
  // given in Object, or kNone.
  void Pick(WORD item, WORD selection) { ovt::Notice(openview::kNoticeMenuItem, item, LPARAM(selection)); }

  // The arguments the tool was started with, once it has written them.
  std::optional<std::vector<std::string>> Started(const std::string& tool,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const std::filesystem::path record = tools_.path() / (tool + ".argv");
    // Messages are pumped while waiting, since the bridge needs them to carry the launch through.
    // No record within the limit gives nullopt, which differs from an empty argument list.
    if (!PumpUntil([&] { return std::filesystem::exists(record); }, limit)) return std::nullopt;
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    // The record is removed once read, so the next start of the same tool is not mistaken for this
    // one and NothingStarted sees just the starts nobody has read.
    std::filesystem::remove(record);
    return args;
  }
  // True when no tool has an unread record at this moment. It does not wait, so a test first waits
  // for some other sign that the launch has been dealt with.
  bool NothingStarted() const {
    for (const char* tool : kTools)
      if (std::filesystem::exists(tools_.path() / (std::string(tool) + ".argv"))) return false;
    return true;
  }

  // Stores a device description for the address, with the read community given and the write
  // community made from it by putting w- in front. With a host name it also adds a device that
  // carries the name, so an object without addresses can be found by its label.
  void Describe(const char* address, const std::string& read, int type = 0, const char* host = nullptr) {
    corlan::NetAddr a;
    corlan::TextToNetAddr(a.bytes.data(), address);
    auto store = devstore::Store::Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->PutDescription(a, {"dev", type, read, "w-" + read}));
    if (host) {
      std::optional<std::int64_t> id = store->AddDevice(a);
      ASSERT_TRUE(id);
      devstore::Attribute name{true, std::vector<std::uint8_t>(host, host + std::strlen(host))};
      ASSERT_TRUE(store->SetAttribute(*id, devstore::kAttrHostName, name));
    }
  }

  // One tab-separated line of the map, with the name written twice. An empty address text makes an
  // object that has none, which several cases depend on.
  static std::string Object(int id, int type, const std::string& name, const std::string& addresses) {
    return "object\t" + std::to_string(id) + "\t" + std::to_string(type) + "\troot\t0,0,10,10\t" + name + "\t" + name +
           "\t" + addresses + "\n";
  }

  peer::TempDir tools_{"tools"};
};

using Args = std::vector<std::string>;

// An argument whose token has no value is left out: PING without an address starts bare, and -x%d
// vanishes from TOOLC. Just the first %s of -n%s%s is filled and the second stays as text, while
// ~nat=%s arrives as at= and the address. VLAN picks its template by object type, 74KVLAN for 8992
// and 52KVLAN for 8973.
TEST_F(Launch, TemplatesStartTheToolsWithTheirTokens) {
  Menu({"PING", "TELNET", "MAPWALK", "TOOLQ", "TOOLC", "VLAN"});
  Corlan("Command Line", "PING", "PING.EXE -n%s");
  Corlan("Command Line", "TELNET", "TELNET.EXE -n%s");
  Corlan("Command Line", "TOOLQ", "ptool.exe -q%d -q -n%s%s ~nat=%s -j%s");
  Corlan("Command Line", "TOOLC", "ptool.exe -r%s -t%d -d%d -g%d -x%d");
  Corlan("Command Line", "74KVLAN", "vlan.exe 74k -n%s");
  Corlan("Command Line", "52KVLAN", "vlan.exe 52k -n%s");
  // The type 7 stored here is what TOOLC receives as -t7, and the read community is what it
  // receives as -r.
  Describe("10.1.2.3", "pub", 7);
  // The map gives the object named-hub no address, so this record's host name is the way to one.
  // The same device is also the one found for the flat network.
  Describe("10.1.2.9", "pub9", 0, "named-hub");
  ASSERT_TRUE(ovt::LoadMap(Object(1, 8973, "hub-a", "10.1.2.3") + Object(2, 8973, "named-hub", "") +
                           Object(3, 8973, "lost", "") + Object(4, 8992, "switch", "10.1.2.3") +
                           Object(5, 8968, "10.1.2.0", "")));
  const struct {
    std::size_t entry;
    WORD selection;
    const char* tool;
    Args args;
  } cases[] = {
      {0, 1, "PING.EXE", {"-n10.1.2.3"}},
      {0, kNone, "PING.EXE", {}},
      // No address: PING and TELNET start bare.
      {0, 3, "PING.EXE", {}},
      {1, 3, "TELNET.EXE", {}},
      {2, kNone, "mapwalk.exe", {}},
      // An object without addresses takes the device record of its name.
      {0, 2, "PING.EXE", {"-n10.1.2.9"}},
      // A flat network's address is the first device in it.
      {0, 5, "PING.EXE", {"-n10.1.2.9"}},
      {3, 1, "ptool.exe", {"-q", "-n10.1.2.3%s", "at=10.1.2.3", "-j"}},
      {3, 5, "ptool.exe", {"-q", "-n10.1.2.9%s", "at=10.1.2.9", "-jethernet"}},
      {4, 1, "ptool.exe", {"-rpub", "-t7", "-d3", "-g1"}},
      {5, 4, "vlan.exe", {"74k", "-n10.1.2.3"}},
      {5, 1, "vlan.exe", {"52k", "-n10.1.2.3"}},
  };
  RunInTask([&] {
    StartBridge(LoginScript());
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.tool) + " for object " + std::to_string(c.selection));
      Pick(ItemOf(c.entry), c.selection);
      // Waiting for the record before the next choice keeps the starts apart; several cases in a
      // row use the same tool.
      std::optional<Args> args = Started(c.tool);
      ASSERT_TRUE(args);
      EXPECT_EQ(*args, c.args);
    }
    // Item 105 is not one of the keys in Menu and has no template here; it starts seekhost.exe
    // directly.
    Pick(105, kNone);
    EXPECT_TRUE(Started("seekhost.exe"));
    // The records expected above have been read and removed, so any that remains belongs to a tool
    // that should not have started.
    EXPECT_TRUE(NothingStarted());
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

// Three ways to fail: a community with a space in it, a program that does not exist, and an object
// without an address. The command line shown to the user has **** in place of the read or the
// write community, while the address stays readable.
TEST_F(Launch, RefusedAndFailedStartsShowNoCommunity) {
  Menu({"TOOLR", "MISSING", "OTHER"});
  Corlan("Command Line", "TOOLR", "ptool.exe -n%s -r%s");
  Corlan("Command Line", "MISSING", "nosuch.exe -w%s -n%s");
  Describe("10.1.2.3", "two words");
  Describe("10.1.2.4", "s3cret");
  ASSERT_TRUE(ovt::LoadMap(Object(1, 8973, "spaced", "10.1.2.3") + Object(2, 8973, "kept", "10.1.2.4") +
                           Object(3, 8973, "lost", "")));
  RunInTask([&] {
    StartBridge(LoginScript());
    // One answer for each of the three boxes, queued before the choices that raise them.
    for (int i = 0; i < 3; ++i) win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
    Pick(ItemOf(0), 1);
    Pick(ItemOf(1), 2);
    Pick(ItemOf(2), 3);
    // Waits for the third box, because NothingStarted looks once and would pass trivially if the
    // launches were still under way.
    ASSERT_TRUE(PumpUntil([] { return win::RecordedRequests().size() >= 3; }, std::chrono::seconds(10)));
    EXPECT_TRUE(NothingStarted());
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
  EXPECT_TRUE(Told("Application spawn failed - \"ptool.exe  -n10.1.2.3 -r****\", "));
  EXPECT_TRUE(Told("Application spawn failed - \"nosuch.exe  -w**** -n10.1.2.4\", File was not found. "));
  EXPECT_TRUE(Told("There is no network address specified for the selected object."));
  // Searches the text of each recorded request, not just the three expected ones. The write
  // community contains the read one, w-s3cret for s3cret, so one search covers both.
  for (const win::UiRequest& r : win::RecordedRequests()) {
    EXPECT_EQ(r.text.find("s3cret"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("two words"), std::string::npos) << r.text;
  }
}

// For type 8965 the AUTOSELFRLN entry uses the FRAMELENS template at once, and -j is left out
// because no media is known. For type 8980 Gauger also starts without asking the agent, with -d6.
TEST_F(Launch, FrameLensOnAnOldTypeAndGaugerOnAProbeStartAtOnceWithoutAGet) {
  Menu({"AUTOSELFRLN", "GAUGER"});
  Corlan("Command Line", "FRAMELENS", "framelens.exe -n%s -j%s");
  // This template names another tool on purpose: had it been used for the old type, a ptool.exe
  // record would be left over and NothingStarted would fail.
  Corlan("Command Line", "AUTOSELFRLN", "ptool.exe -n%s");
  Corlan("Command Line", "GAUGER", "gauger.exe -n%s -d%d");
  // No agent answers at these addresses: a get would never let them start.
  ASSERT_TRUE(ovt::LoadMap(Object(1, 8965, "old", "127.0.0.9") + Object(2, 8980, "probe", "127.0.0.8")));
  RunInTask([&] {
    StartBridge(LoginScript());
    Pick(ItemOf(0), 1);
    std::optional<Args> args = Started("framelens.exe");
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (Args{"-n127.0.0.9"}));
    Pick(ItemOf(1), 2);
    args = Started("gauger.exe");
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (Args{"-n127.0.0.8", "-d6"}));
    EXPECT_TRUE(NothingStarted());
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

// The status and identify windows stay open side by side, while the description dialog is closed
// before the next one is asked for. The last part checks that ending the bridge takes the windows
// left open with it.
TEST_F(Launch, StatusIdentifyAndDescribeOpenTheirWindows) {
  Menu({});
  Describe("10.1.2.3", "s3cret", 5);
  ASSERT_TRUE(ovt::LoadMap(Object(1, 8973, "hub-a", "10.1.2.3") + Object(2, 4899, "internal", "10.1.2.4") +
                           Object(3, 8969, "seg", "10.1.2.0") + Object(4, 8973, "lost", "")));
  RunInTask([&] {
    StartBridge(LoginScript());
    const struct {
      WORD item;
      const char* title;
    } popups[] = {{104, "Tessaron Status"}, {103, "Tessaron Identify"}};
    for (const auto& p : popups) {
      Pick(p.item, 1);
      ASSERT_TRUE(PumpUntil([&] { return bool(FindWindow(launchui::kWindowClass, p.title)); }, std::chrono::seconds(5)))
          << p.title;
      std::string text = ui::RenderWindow(FindWindow(launchui::kWindowClass, p.title));
      EXPECT_NE(text.find("Address: 10.1.2.3"), std::string::npos) << text;
      EXPECT_NE(text.find("Class: 3"), std::string::npos) << text;
    }
    const struct {
      WORD item, selection;
      const char* shows;
    } describes[] = {{37, 1, "GENERIC_HUB_DESC"}, {38, 3, "GENERIC_SEGMENT_DESC"}};
    for (const auto& d : describes) {
      Pick(d.item, d.selection);
      HWND dlg;
      // The condition stores the handle as it tests it, so dlg is valid once the wait succeeds.
      // The dialog is looked up by its caption, with no class given.
      ASSERT_TRUE(PumpUntil([&] { return bool(dlg = FindWindow(nullptr, labeldlg::kCaption)); }, std::chrono::seconds(5)));
      std::string text = ui::RenderWindow(dlg);
      EXPECT_NE(text.find(d.shows), std::string::npos) << text;
      // The dialog describes a device whose community is stored, so its text is searched to make
      // sure the community is not shown.
      EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
      // SendMessage returns after the dialog has handled the close button, so the next round does
      // not find the old dialog by the same caption.
      SendMessage(dlg, WM_COMMAND, labeldlg::kCloseButton, 0);
    }
    // The platform's own types get no description; an object without an
    // address is told so.
    win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
    // Object 2 is expected to be passed over in silence. The choice after it does raise a box, and
    // waiting for that box gives both choices time to be handled before the dialog is looked for.
    Pick(37, 2);
    Pick(37, 4);
    EXPECT_TRUE(PumpUntil([] { return Told("There is no network address specified for the selected object."); },
                          std::chrono::seconds(5)));
    EXPECT_FALSE(FindWindow(nullptr, labeldlg::kCaption));
    // The task is looked up while the client window still exists; after the exit notice there may
    // be no window to ask.
    HTASK bridge = GetWindowTask(Client());
    ovt::Notice(openview::kNoticeExit, 1, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsTask(bridge); }, std::chrono::seconds(10)));
    EXPECT_FALSE(FindWindow(launchui::kWindowClass, "Tessaron Status"));
  });
}

TEST_F(Launch, NothingStartsWhileTheDataProcessorIsGone) {
  Menu({"PING"});
  Corlan("Command Line", "PING", "PING.EXE -n%s");
  ASSERT_TRUE(ovt::LoadMap(Object(1, 8973, "hub-a", "10.1.2.3")));
  RunInTask([&] {
    StartBridge(LoginScript());
    HWND proc = FindWindow(mplkproc::kWindowClass, nullptr);
    ASSERT_TRUE(proc);
    PostMessage(proc, RegisterWindowMessage(mplkproc::kShutdownMessage), 0, 0);
    // The processor's window must be gone before the choice is made, otherwise the launch could
    // still go through.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(proc); }, std::chrono::seconds(5)));
    win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
    Pick(ItemOf(0), 1);
    EXPECT_TRUE(PumpUntil([] { return Told("Data synchronization is still in processing. Please wait"); },
                          std::chrono::seconds(5)));
    EXPECT_TRUE(NothingStarted());
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

// Adds real SNMP agents on loopback addresses. They share one port and differ by address, because
// the bridge is given a single agent port in its settings.
class LaunchPeer : public Launch {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, so the fixture starts out on real time; the agents are
    // separate processes and do not follow a simulated clock.
    clock_ = win::ClockKind::Real;
    Launch::SetUp();
    // Without snmpd the tests are skipped and not failed. The base SetUp has already run, and
    // TearDown still undoes it.
    if (!peer::FindProgram("snmpd")) GTEST_SKIP() << "snmpd is not installed";
    agentPort_ = peer::FreeUdpPort("127.0.0.2");
    Corlan("Transport", "AgentPort", std::to_string(agentPort_).c_str());
  }
  // Starts an agent that answers with the given sysObjectID and the extra configuration lines. The
  // caller holds the pointer for the whole test, and a failed start gives null, which the tests
  // assert on before going further.
  std::unique_ptr<peer::Snmpd> Agent(const char* address, const char* sysObjectId, std::vector<std::string> lines) {
    peer::SnmpdConfig config;
    config.address = address;
    config.port = agentPort_;
    config.sysObjectId = sysObjectId;
    config.lines = std::move(lines);
    std::string error;
    std::unique_ptr<peer::Snmpd> agent = peer::Snmpd::Start(config, &error);
    EXPECT_TRUE(agent) << error;
    return agent;
  }
  std::uint16_t agentPort_ = 0;
};

constexpr const char* kRingSpeed = ".1.3.6.1.4.1.63217.1.4.1.0";

// The last component of the sysObjectID makes the difference here: the agent ending in 1 is taken
// as Ethernet and those ending in 2 as token ring. The speed object is a code and not a rate: 4
// becomes -x16 and 3 becomes -x4. On Ethernet -x is left out.
TEST_F(LaunchPeer, GaugerWaitsForTheMediaAndOnTokenRingForTheRingSpeed) {
  Menu({"GAUGER"});
  Corlan("Command Line", "GAUGER", "gauger.exe -n%s -x%d");
  auto ethernet = Agent("127.0.0.2", ".1.3.6.1.4.1.63217.3.16.1", {});
  auto tokenRing =
      Agent("127.0.0.3", ".1.3.6.1.4.1.63217.3.16.2", {std::string("override ") + kRingSpeed + " integer 4"});
  auto slowRing =
      Agent("127.0.0.4", ".1.3.6.1.4.1.63217.3.16.2", {std::string("override ") + kRingSpeed + " integer 3"});
  ASSERT_TRUE(ethernet && tokenRing && slowRing);
  for (const char* a : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) Describe(a, "public");
  ASSERT_TRUE(ovt::LoadMap(Object(1, 8973, "eth", "127.0.0.2") + Object(2, 8973, "ring", "127.0.0.3") +
                           Object(3, 8973, "slow", "127.0.0.4") + Object(4, 8974, "bridge", "127.0.0.3")));
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        // The three good launches raise no box, so this answer is still waiting when the
        // token-ring bridge is refused.
        win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
        const struct {
          WORD selection;
          Args args;
        } cases[] = {{1, {"-n127.0.0.2"}}, {2, {"-n127.0.0.3", "-x16"}}, {3, {"-n127.0.0.4", "-x4"}}};
        for (const auto& c : cases) {
          SCOPED_TRACE(c.selection);
          Pick(ItemOf(0), c.selection);
          std::optional<Args> args = Started("gauger.exe");
          ASSERT_TRUE(args);
          EXPECT_EQ(*args, c.args);
        }
        // A token-ring bridge is refused once its media is known.
        Pick(ItemOf(0), 4);
        EXPECT_TRUE(PumpUntil([] { return Told("Gauger does not support token ring bridge."); },
                              std::chrono::seconds(10)));
        // Absence can be shown only by waiting, so half a second is allowed for a start that must
        // not come.
        EXPECT_FALSE(Started("gauger.exe", std::chrono::milliseconds(500)));
        ovt::Notice(openview::kNoticeExit, 1, 0);
      },
      std::chrono::seconds(60));
}

// Both objects have the same type and use the same menu entry; the agent's sysObjectID alone
// decides between the two templates. RINGWATCH has a template but no menu entry of its own.
TEST_F(LaunchPeer, SpanWatchTakesTheRingTemplateOnTokenRing) {
  Menu({"SPANWATCH"});
  Corlan("Command Line", "SPANWATCH", "spanwatch.exe -n%s");
  Corlan("Command Line", "RINGWATCH", "ringwatch.exe -n%s");
  auto ethernet = Agent("127.0.0.2", ".1.3.6.1.4.1.63217.3.33.1", {});
  auto tokenRing = Agent("127.0.0.3", ".1.3.6.1.4.1.63217.3.33.2", {});
  ASSERT_TRUE(ethernet && tokenRing);
  for (const char* a : {"127.0.0.2", "127.0.0.3"}) Describe(a, "public");
  ASSERT_TRUE(ovt::LoadMap(Object(1, 8989, "eth", "127.0.0.2") + Object(2, 8989, "ring", "127.0.0.3")));
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        Pick(ItemOf(0), 1);
        std::optional<Args> args = Started("spanwatch.exe");
        ASSERT_TRUE(args);
        EXPECT_EQ(*args, (Args{"-n127.0.0.2"}));
        Pick(ItemOf(0), 2);
        args = Started("ringwatch.exe");
        ASSERT_TRUE(args);
        EXPECT_EQ(*args, (Args{"-n127.0.0.3"}));
        ovt::Notice(openview::kNoticeExit, 1, 0);
      },
      std::chrono::seconds(60));
}

// The device is described but no agent runs at its address, so the request goes out and is never
// answered. The 20 seconds allowed leave ample room beyond the network timeout of 2 set by the
// fixture.
TEST_F(LaunchPeer, ASilentAgentShowsTheTimeoutAndStartsNothing) {
  Menu({"GAUGER"});
  Corlan("Command Line", "GAUGER", "gauger.exe -n%s");
  Describe("127.0.0.5", "public");
  ASSERT_TRUE(ovt::LoadMap(Object(1, 8973, "silent", "127.0.0.5")));
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
        Pick(ItemOf(0), 1);
        EXPECT_TRUE(
            PumpUntil([] { return Told("Response time out. Error code: 3"); }, std::chrono::seconds(20)));
        EXPECT_TRUE(NothingStarted());
        ovt::Notice(openview::kNoticeExit, 1, 0);
      },
      std::chrono::seconds(60));
}

}  // namespace
