// The platform as its applications see it: the client start and exit, the
// alarm calls and the model they change, the map file, notices, and the
// trap intake with its records and their re-encoding.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "openview_fixture.h"
#include "ui/script.h"

namespace {

using namespace ovtest;
using namespace openview;

TEST_F(Platform, ClientStartsRaisesAndDeletesAlarmsAndExits) {
  RunInTask([&] {
    HWND client = StartClient();
    ASSERT_TRUE(IsWindow(client));
    char className[32] = {};
    GetClassName(client, className, sizeof className);
    EXPECT_STREQ(className, "trapapp3");  // the program and the second number
    WORD source = 0, category = 0, first = 0, second = 0;
    ASSERT_EQ(OVRegisterAlarmSource("Tessaron", 0, "", "", "CORALARM.HLP", &source), 0);
    ASSERT_EQ(OVRegisterAlarmCategory(source, 0, "Hub Fault", 0, 4, &category), 0);
    // Two alarms for the same address and category, with status 4 and then 2. They are kept as
    // separate instances and not merged.
    ASSERT_EQ(OVAlarmEvent(-1, "10.0.0.9", 4, WORD(-1), WORD(-1), category, 0, nullptr, 0, &first, nullptr), 0);
    ASSERT_EQ(OVAlarmEvent(-1, "10.0.0.9", 2, WORD(-1), WORD(-1), category, 0, nullptr, 0, &second, nullptr), 0);
    EXPECT_NE(first, second);
    BYTE record[kAlarmRecordSize] = {};
    // Of the two, the one with status 4 is chosen. Its record also holds the key by which it is
    // deleted next, with 0 in place of an instance.
    ASSERT_EQ(OVAlarmGetMostCritical(-1, "10.0.0.9", WORD(-1), WORD(-1), record), 0);
    EXPECT_EQ(translator::ReadLe16(record + kAlarmStatus), 4);
    EXPECT_EQ(OVDeleteAlarm(0, record + kAlarmKey), 0);  // by its key
    ASSERT_EQ(ovt::Alarms().size(), 1u);
    EXPECT_EQ(ovt::Alarms()[0].instance, second);
    EXPECT_EQ(OVDeleteAlarm(second, nullptr), 0);  // by its instance
    // Deleting the same instance again reports that there is no such alarm, and the search for the
    // most critical one then says the same.
    EXPECT_EQ(OVDeleteAlarm(second, nullptr), kErrNoAlarm);
    EXPECT_EQ(OVAlarmGetMostCritical(-1, "10.0.0.9", WORD(-1), WORD(-1), record), kErrNoAlarm);
    char name[256], path[256];
    EXPECT_EQ(OVGetMapName(name, path, sizeof name), 0);
    EXPECT_STREQ(name, "UNTITLED");
    EXPECT_EQ(OVInitComplete(0), 0);
    OVClientExit();
    EXPECT_FALSE(IsWindow(client));
  });
  // Categories and sources outlast the client that registered them, so they can still be read
  // after its exit.
  ASSERT_EQ(ovt::Categories().size(), 1u);
  EXPECT_EQ(ovt::Categories()[0].name, "Hub Fault");
  EXPECT_EQ(ovt::Categories()[0].value, 4u);
  EXPECT_EQ(ovt::AlarmSources(), std::vector<std::string>{"Tessaron"});
  for (const char* call : {"+200", "+202", "+203", "+271", "+272", "+287", "+284", "+280", "+219"})
    EXPECT_TRUE(Logged(call)) << call;
}

TEST_F(Platform, FailedStartShowsTheWarningAndEndsTheClient) {
  RunInTask([&] {
    HWND client;
    // The first command line names a window that is not the platform's, the second has no numbers
    // at all. Both fail with the same code.
    EXPECT_EQ(OVClientStart(win::CurrentInstance(), ClientProc, "trapapp.exe 1 3 4095 0", &client), kErrNoPlatform);
    EXPECT_EQ(OVClientStart(win::CurrentInstance(), ClientProc, "trapapp.exe", &client), kErrNoPlatform);
    client = StartClient();
    // Queued before the call, because OVInitComplete with an error shows a box and returns only
    // once it is answered.
    win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
    EXPECT_EQ(OVInitComplete(kErrFailed), 0);
    EXPECT_FALSE(IsWindow(client));
  });
  bool warned = false;
  for (const auto& r : win::RecordedRequests()) warned |= r.title == kWindowTitle;
  EXPECT_TRUE(warned);
}

TEST_F(Platform, InjectedResultsAndNoticesReachTheClient) {
  RunInTask([&] {
    StartClient();
    // The injected 7 is returned once. The same registration then succeeds with 0.
    ovt::InjectResult("OVADL 54", 7);
    EXPECT_EQ(OVAdlRegister(ClientWindow(), 62), 7);
    EXPECT_EQ(OVAdlRegister(ClientWindow(), 62), 0);
    ovt::Notice(kNoticeMenuItem, 101, 0);
    ovt::Notice(kNoticeAlarmDetails, 5, 0);  // sent at once
    // The menu notice was raised first but waits in the message queue until it is pumped, so the
    // details notice, 122, arrives ahead of it.
    EXPECT_EQ(Got().notices, std::vector<UINT>{122});
    PumpUntil([] { return Got().notices.size() == 2; }, std::chrono::seconds(2));
    EXPECT_EQ(Got().notices, (std::vector<UINT>{122, 100}));
  });
}

TEST_F(Platform, MapFileLoadsOrIsRefusedByLine) {
  const std::string good =
      "map\tlab\n"
      "object\t7\t8968\tRoot\t10,20,30,40\t10.1.0.0\tLAB NET\t\n"
      "object\t8\t8973\t10.1.0.0\t5,5,5,5\thub-1\tHub one\t10.1.0.5,10.1.0.6\n"
      "current\t7\n";
  std::string error;
  ASSERT_TRUE(ovt::LoadMap(good, &error)) << error;
  ASSERT_EQ(ovt::Objects().size(), 2u);
  EXPECT_EQ(ovt::Objects()[1].addresses, (std::vector<std::string>{"10.1.0.5", "10.1.0.6"}));
  EXPECT_EQ(ovt::Objects()[0].position[3], 40);
  struct Bad {
    const char* text;
    const char* reason;
  } cases[] = {
      {"object\tx\t1\tR\t1,1,1,1\ta\tb\t", "line 1: bad object id"},
      {"map\tm\nobject\t1\t1\tR\t1,1,1\ta\tb\t", "line 2: a position has four numbers"},
      {"object\t1\t1\tR\t1,1,1,1\ta\tb\t\nobject\t1\t1\tR\t1,1,1,1\ta\tb\t", "line 2: object 1 given twice"},
      {"object\t1\t1\tR\t1,1,1,1\t\tb\t", "line 1: a selection name"},
      {"frame\t1", "line 1: unknown or malformed"},
      {"icon\t5\tx.ico\n", "line 1: an icon of no object"},
      {"address\tx\tLAB\t10.1.0.0\tbound\n", "line 1: bad object type"},
      {"name\t\t8968\tnetwork\n", "line 1: a name has 1 to 65 characters"},
      {"map\tla\r\r\n", "line 1: a control character"},  // written back, it read as another name
      {"map\tm\nobject\t1\t1\tR\t1,1,1,1\ta\x01\tb\t", "line 2: a control character"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ovt::LoadMap(c.text, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
  }
  // Some refused texts begin with valid lines, so this also shows that no line takes effect before
  // the whole text has been accepted. The two objects are those of the good map.
  EXPECT_EQ(ovt::Objects().size(), 2u);  // a refused file changes nothing
}

TEST_F(Platform, TheConsoleOpensAMapSelectsAndSendsNotices) {
  std::filesystem::path map = station_.root() / "lab.map";
  std::ofstream(map) << "map\tlab\nobject\t8\t8973\tRoot\t5,5,5,5\thub-1\tHub one\t10.1.0.5\n";
  RunInTask([&] {
    HWND client = StartClient();
    ASSERT_TRUE(client);
    // The commands run in order, and the wait for "hub-1" makes sure the map is shown before
    // object 8 is selected. The unknown last command raises a box, which the script answers.
    ui::ParsedScript parsed = ui::ParseScript(
        "type \"Network Map\" 100 \"open " + map.string() + "\"\nclick \"Network Map\" 1\n"
        "wait text \"Network Map\" \"hub-1\"\n"
        "type \"Network Map\" 100 \"select 8\"\nclick \"Network Map\" 1\n"
        "type \"Network Map\" 100 \"menu 100\"\nclick \"Network Map\" 1\n"
        "type \"Network Map\" 100 \"frobnicate\"\nclick \"Network Map\" 1\nanswer box ok\n");
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    ASSERT_TRUE(ui::StartScript(parsed.actions));
    // The script plays while messages are pumped, so the task has to keep pumping until it reports
    // its end.
    ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }, std::chrono::seconds(20)));
    EXPECT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
    char name[256], title[256];
    OVGetMapName(name, title, sizeof name);
    EXPECT_EQ(name, (station_.root() / "lab").string());  // the file's path without extension
    EXPECT_STREQ(title, "lab");
    WORD current = 0;
    EXPECT_EQ(OVCurrentObject(2, &current), 0);
    EXPECT_EQ(current, 8);
    short type = 0;
    EXPECT_EQ(OVObjectTypeOf("10.1.0.5", &type), 0);
    EXPECT_EQ(type, 8973);
    PumpUntil([] { return Got().notices.size() >= 2; }, std::chrono::seconds(2));
    EXPECT_EQ(Got().notices, (std::vector<UINT>{103, 100}));  // the open asks for a synchronisation
    HWND platform = PlatformWindow();
    OVClientExit();
    // SendMessage returns after the platform has handled the close, so the map is already written
    // when the file is read below.
    SendMessage(platform, WM_CLOSE, 0, 0);
  });
  bool told = false;
  for (const auto& r : win::RecordedRequests()) told |= r.text == "unknown command \"frobnicate\"";
  EXPECT_TRUE(told);
  // The platform's close saved the map back, in the form it reads.
  std::ifstream saved(map);
  std::stringstream text;
  text << saved.rdbuf();
  std::string error;
  EXPECT_TRUE(ovt::LoadMap(text.str(), &error)) << error;
  EXPECT_NE(text.str().find("current\t8"), std::string::npos) << text.str();
}

TEST_F(Platform, TrapsOfTheFilterBecomeRecordsTheOthersAreCounted) {
  RunInTask([&] {
    HWND client = StartClient();
    const std::uint16_t port = FreePort();
    SetTrapPort(port);
    ASSERT_EQ(OVSnmpOpen(win::CurrentInstance(), ""), 0);
    // Seven numbers that act as a prefix. The trap sent first has one more, 63217.1, and passes,
    // while enterprise 9 differs at the seventh number and is filtered out.
    const DWORD maker[] = {1, 3, 6, 1, 4, 1, 63217};
    ASSERT_EQ(OVSnmpRegisterTraps(client, maker, 7), 0);
    EXPECT_EQ(ovt::TrapPort(), port);
    std::vector<snmp::VarBind> vbs = {{{1, 3, 6, 1, 2, 1, 1, 5, 0}, snmp::Value::Octets(snmp::tag::OctetString,
                                                                                      std::vector<std::uint8_t>{'h', 'u', 'b'})},
                                      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 3}, snmp::Value::Integer(-3)}};
    const std::vector<std::uint8_t> sent = TrapBytes({1, 3, 6, 1, 4, 1, 63217, 1}, 6, 17, vbs);
    SendTo(port, sent);
    SendTo(port, TrapBytes({1, 3, 6, 1, 4, 1, 9}, 6, 1));  // another enterprise
    // The header announces three bytes but two follow, so decoding fails.
    SendTo(port, {0x30, 0x03, 0x02, 0x01});                 // no SNMP message
    std::vector<std::uint8_t> oversized = sent;              // longer than any datagram taken
    oversized.resize(3000, 0);
    SendTo(port, oversized);
    // All four datagrams count as received, whatever becomes of them: one is recorded, one
    // filtered and two undecodable, the cut one and the oversized one. Waiting for the total makes
    // the counts below final.
    ASSERT_TRUE(PumpUntil([] { return ovt::Traps().received == 4; }, std::chrono::seconds(5)));
    PumpUntil([] { return !Got().records.empty(); }, std::chrono::seconds(2));
    ASSERT_EQ(Got().records.size(), 1u);
    const std::vector<BYTE>& r = Got().records[0];
    EXPECT_EQ(translator::ReadLe16(r.data() + kTrapGeneric), 6);
    EXPECT_EQ(translator::ReadLe32(r.data() + kTrapSpecific), 17u);
    char text[40];
    EXPECT_EQ(OVNetAddrToString(r.data() + kTrapAgent, text, sizeof text), 0);
    EXPECT_STREQ(text, "10.9.8.7");
    ASSERT_EQ(Got().encoded.size(), 1u);
    // Equality with the bytes sent means the record carries everything the message needs,
    // including the community, the variables and the negative integer.
    EXPECT_EQ(Got().encoded[0], sent);  // the same message, byte for byte
    EXPECT_EQ(ovt::Traps().filtered, 1u);
    EXPECT_EQ(ovt::Traps().undecodable, 2u);
    // A second client cannot take a port that is held; the first ends its own.
    EXPECT_EQ(OVSnmpEndTraps(client), 0);
    // Port 0 means that nothing is listening once the registration has ended.
    EXPECT_EQ(ovt::TrapPort(), 0);
    EXPECT_EQ(OVSnmpClose(win::CurrentInstance()), 0);
  });
}

TEST_F(Platform, AHeldTrapPortFailsTheRegistration) {
  // The address leaves the port at 0, so the system picks a free one and getsockname reads it
  // back. The socket stays open until the task is over, so the port is taken when the platform
  // tries it.
  int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  RunInTask([&] {
    HWND client = StartClient();
    SetTrapPort(ntohs(a.sin_port));
    ASSERT_EQ(OVSnmpOpen(win::CurrentInstance(), ""), 0);
    const DWORD maker[] = {1, 3, 6, 1, 4, 1, 63217};
    EXPECT_NE(OVSnmpRegisterTraps(client, maker, 7), 0);
    EXPECT_EQ(ovt::TrapPort(), 0);
  });
  ::close(holder);
}

TEST_F(Platform, AClientGoneWithoutEndingItsRegistrationLeavesNoneBehind) {
  RunInTask([&] {
    const std::uint16_t port = FreePort();
    StartClient();
    SetTrapPort(port);
    ASSERT_EQ(OVSnmpOpen(win::CurrentInstance(), ""), 0);
    WNDCLASS wc{};
    wc.lpfnWndProc = ClientProc;
    wc.lpszClassName = "Gone";
    RegisterClass(&wc);
    HWND gone = CreateWindow("Gone", "", 0, 0, 0, 0, 0, HWND(), HMENU(), win::CurrentInstance(), nullptr);
    const DWORD maker[] = {1, 3, 6, 1, 4, 1, 63217};
    ASSERT_EQ(OVSnmpRegisterTraps(gone, maker, 7), 0);
    // The window goes away without OVSnmpEndTraps. The next registration, on the same port, must
    // still succeed, and the trap must reach the new window.
    DestroyWindow(gone);
    ASSERT_EQ(OVSnmpRegisterTraps(ClientWindow(), maker, 7), 0);
    // The enterprise equals the registered prefix exactly, which passes the filter just as a
    // longer one does.
    SendTo(port, TrapBytes({1, 3, 6, 1, 4, 1, 63217}, 6, 9));
    ASSERT_TRUE(PumpUntil([] { return !Got().records.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(translator::ReadLe32(Got().records[0].data() + kTrapSpecific), 9u);
  });
}

TEST_F(Platform, AtMostAHundredTrapsWait) {
  RunInTask([&] {
    // A client that never takes its traps.
    WNDCLASS wc{};
    // Answers the waiting notice without calling OVSnmpTakeTrap, so the traps pile up. Other
    // messages take the default path.
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      return m == kNoticeTrapWaiting ? 0 : OVDefProc(h, m, w, l);
    };
    wc.lpszClassName = "Sleeper";
    RegisterClass(&wc);
    HWND sleeper = CreateWindow("Sleeper", "", 0, 0, 0, 0, 0, HWND(), HMENU(), win::CurrentInstance(), nullptr);
    StartClient();
    const std::uint16_t port = FreePort();
    SetTrapPort(port);
    ASSERT_EQ(OVSnmpOpen(win::CurrentInstance(), ""), 0);
    const DWORD maker[] = {1, 3, 6, 1, 4, 1, 63217};
    ASSERT_EQ(OVSnmpRegisterTraps(sleeper, maker, 7), 0);
    const std::vector<std::uint8_t> trap = TrapBytes({1, 3, 6, 1, 4, 1, 63217}, 6, 1);
    for (int i = 0; i < 103; ++i) {
      SendTo(port, trap);
      // Each datagram is given time to be counted before the next is sent, so a burst does not
      // overrun the socket and spoil the totals.
      PumpUntil([&] { return ovt::Traps().received == unsigned(i + 1); }, std::chrono::seconds(2));
    }
    // Of 103 traps, 100 are announced and wait. The last three find no room and are counted as
    // overflow.
    EXPECT_EQ(ovt::Traps().announced, kMaxWaitingTraps);
    EXPECT_EQ(ovt::Traps().overflow, 3u);
  });
}

}  // namespace
