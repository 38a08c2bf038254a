// The translator's start and stop, its window, and the binding of transports
// by the suite settings.
#include "engine_fixture.h"

namespace enginetest {
namespace {

using win::testing::RunInTask;

// Tests take the mark before a start and expect this list to be empty after the stop or the failed
// start.
std::vector<win::ledger::BlockInfo> LiveSince(win::ledger::Mark mark) { return win::ledger::LeakedSince(mark); }

// Follows one full life: start, a refused second start in the same task, stop, and a second stop
// that still returns 0. The module usage counts and the block ledger together show that the stop
// gave back what the start took.
TEST_F(Engine, StartMakesHiddenWindowAndStopReleasesEverything) {
  RunInTask([&] {
    // The mark is taken before the reply window is made, so that window has to be destroyed before
    // the ledger is compared.
    win::ledger::Mark mark = win::ledger::MarkNow();
    HWND reply = Replies::Make();
    HWND xltr;
    // A class name of 90 characters is cut to 79. The buffer for GetClassName holds 100, so the
    // cut does not come from reading the name back.
    std::string longName(90, 'C');
    ASSERT_EQ(iInitXltr(win::CurrentInstance(), reply, longName.c_str(), "TESTFORMS.DLL", 0, 0, &xltr, HGLOBAL()), 0);
    EXPECT_EQ(win::StoredWindowTitle(xltr), "SNMP Translator");
    EXPECT_FALSE(IsWindowVisible(xltr));
    char cls[100] = {};
    GetClassName(xltr, cls, sizeof cls);
    EXPECT_EQ(std::string(cls), std::string(79, 'C'));
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("TESTFORMS.DLL")), 1);
    EXPECT_EQ(iInitXltr(win::CurrentInstance(), reply, "Other", nullptr, 0, 0, &xltr, HGLOBAL()), -1);
    // The tick runs: a pending request times out.
    EXPECT_EQ(iDeInitXltr(), 0);
    EXPECT_FALSE(IsWindow(xltr));
    EXPECT_EQ(Forms::frees, 1);
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("TESTFORMS.DLL")), 0);
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("WSLINK.DLL")), 0);
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("SERLINK.DLL")), 0);
    // One stack was bound, so one release is expected, carrying the listen bit of WinSock.
    ASSERT_EQ(Net::releases.size(), 1u);
    EXPECT_EQ(Net::releases[0], (std::pair<int, WORD>{kWs, 0x1}));
    // The class went with the window.
    WNDCLASS wc;
    // The lookup has to use the cut name, because that is the name the class was registered under.
    EXPECT_FALSE(GetClassInfo(win::CurrentInstance(), std::string(79, 'C').c_str(), &wc));
    DestroyWindow(reply);
    EXPECT_TRUE(LiveSince(mark).empty());
    EXPECT_TRUE(win::ledger::NothingLocked());
    EXPECT_EQ(iDeInitXltr(), 0);
  });
}

// The same record is refused before the start, then with its ready field at 0 and at 2, and a null
// handle is refused as well.
TEST_F(Engine, PostRefusesRecordsNotReadyAndWithoutATranslator) {
  RunInTask([&] {
    HWND reply = Replies::Make();
    HGLOBAL h = MakeRecord(reply, RecordSpec{});
    EXPECT_EQ(iPostXltrRequest(h), -1);  // not started
    Start();
    for (WORD ready : {0, 2}) {
      View(h).rec().set_hpd_ready(ready);
      EXPECT_EQ(iPostXltrRequest(h), -1);
    }
    EXPECT_EQ(iPostXltrRequest(HGLOBAL()), -1);
    // Gives the translator time to act on a record it might have queued despite the -1. A result
    // or a sent packet after this would show that it did.
    Pump(1000);
    EXPECT_TRUE(Replies::results.empty());
    EXPECT_TRUE(Net::sent.empty());
    iDeInitXltr();
  });
}

TEST_F(Engine, StopBeforeAnyStartDoesNothing) {
  RunInTask([&] { EXPECT_EQ(iDeInitXltr(), 0); });
}

struct FailedStart {
  const char* name;
  const char* settings;
  const char* library;
  // Indexed by link. The rows use entry 0 for WinSock, 1 for NetManage, 2 for Novell and 3 for
  // IPX, and a negative number makes that init fail.
  std::array<int, 5> initResult;
  // Serves twice: its length is the number of box answers prepared, and its texts are compared
  // with the boxes shown. A row without it expects a failure with no box.
  std::vector<std::string> boxes;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the raw bytes of the row.
void PrintTo(const FailedStart& c, std::ostream* os) { *os << c.name; }

class EngineFailedStart : public Engine, public ::testing::WithParamInterface<FailedStart> {};

// Whatever step the start fails at, the window, its class, the link modules, the template library
// and the memory blocks must all be gone when it returns -1.
TEST_P(EngineFailedStart, ReleasesWhatItTook) {
  const FailedStart& c = GetParam();
  Settings(c.settings);
  Net::initResult = c.initResult;
  AnswerBoxes(int(c.boxes.size()));
  RunInTask([&] {
    HWND reply = Replies::Make();
    // Taken after the reply window is made, so that window does not count as a leftover and need
    // not be destroyed first.
    win::ledger::Mark mark = win::ledger::MarkNow();
    HWND xltr;
    EXPECT_EQ(iInitXltr(win::CurrentInstance(), reply, "FailXltr", c.library, 0, 0, &xltr, HGLOBAL()), -1);
    EXPECT_EQ(FindWindow("FailXltr", nullptr), HWND());
    for (const char* f : kLinkFiles) EXPECT_EQ(GetModuleUsage(GetModuleHandle(f)), 0) << f;
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("TESTFORMS.DLL")), 0);
    WNDCLASS wc;
    EXPECT_FALSE(GetClassInfo(win::CurrentInstance(), "FailXltr", &wc));
    EXPECT_TRUE(LiveSince(mark).empty());
    // Nothing left for a stop to do, and a new start works.
    std::size_t releases = Net::releases.size();
    // A failed start has already released its stacks, so the stop returns 0 and must not release
    // them a second time.
    EXPECT_EQ(iDeInitXltr(), 0);
    EXPECT_EQ(Net::releases.size(), releases);
    EXPECT_EQ(BoxTexts(), c.boxes);
  });
}

// One failing stack is enough to fail the start: in ListedStackNotBound WinSock binds, but Novell
// returns -1. The missing protocol setting and the missing template library fail without a box.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineFailedStart,
    ::testing::Values(FailedStart{"NoProtocol", "Stacks=WINSOCK\n", "TESTFORMS.DLL", {}},
                      FailedStart{"ListedStackNotBound", "Protocols=IP\nStacks=WINSOCK,NOVELLIP\n", "TESTFORMS.DLL",
                                  {0, 0, -1, 0, 0}, {"Unable to initialize Novell IP stack   (XL_002)"}},
                      FailedStart{"MissingTemplateLibrary", "Protocols=IP\nStacks=WINSOCK\n", "NOFORMS.DLL", {}},
                      FailedStart{"WinSockInitFails", "Protocols=IP\nStacks=WINSOCK,NOVELLIP\n", "TESTFORMS.DLL",
                                  {-1, 0, 0, 0, 0}, {"Unable to initialize WinSock.   (XL_001)"}},
                      FailedStart{"NetManageInitFails", "Protocols=IP\nStacks=NETMANAGEIP,WINSOCK\n",
                                  "TESTFORMS.DLL", {0, -5, 0, 0, 0}, {"Unable to initialize NetManage IP stack.   (XL_001)"}},
                      FailedStart{"OnlyIpxAndItFails", "Protocols=IPX\n", "TESTFORMS.DLL", {0, 0, 0, -1, 0},
                                  {"Unable to initialize IPX stack.   (XL_004)"}}),
    [](const ::testing::TestParamInfo<FailedStart>& i) { return std::string(i.param.name); });

// The single init call shows that binding ends at the WinSock failure and Novell is not tried. Two
// answers are prepared because the start is attempted twice, and the second attempt differs only
// in trap mode, which changes the text of the box.
TEST_F(Engine, WinSockFailureEndsBindingBeforeNovell) {
  Settings("Protocols=IP\nStacks=WINSOCK,NOVELLIP\n");
  Net::initResult[kWs] = -1;
  AnswerBoxes(2);
  RunInTask([&] {
    HWND xltr;
    EXPECT_EQ(iInitXltr(win::CurrentInstance(), HWND(), "X", "TESTFORMS.DLL", 0, 0, &xltr, HGLOBAL()), -1);
    ASSERT_EQ(Net::inits.size(), 1u);
    EXPECT_EQ(Net::inits[0].first, kWs);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to initialize WinSock.   (XL_001)"});
    // In trap mode the box asks to check the trap settings.
    EXPECT_EQ(iInitXltr(win::CurrentInstance(), HWND(), "X", "TESTFORMS.DLL", 1, 0, &xltr, HGLOBAL()), -1);
    EXPECT_EQ(BoxTexts().back(),
              "Unable to initialize WinSock. Please check SNMP Settings for Trap Administration   (XL_005)");
  });
}

struct Binding {
  const char* name;
  const char* settings;
  int trapMode;
  std::vector<int> initialised;  // links whose init was called, in order
  int sendsOver;                 // link a request to an IP agent goes over (-1: refused, 11)
  // A bit set by protocol, not a count of stacks: 1 stands for IP and 2 for IPX. WinSock with
  // Novell still gives 1, and WinSock with IPX gives 3.
  int activeStacks;
};
void PrintTo(const Binding& c, std::ostream* os) { *os << c.name; }

class EngineBinding : public Engine, public ::testing::WithParamInterface<Binding> {};

// Sends one real request to find out which link carries it. The scalar is asked for without an
// instance, but the agent holds it under the identifier ending in 0, so the engine has to append
// that 0.
TEST_P(EngineBinding, FollowsProtocolsAndStacks) {
  const Binding& c = GetParam();
  Settings(c.settings);
  Forms::templates[1] = TemplateBuilder(kKindGet, 0).Scalar({1, 3, 6, 1, 2, 1, 1, 3}, kTypeTimeTicks, 0, 4).Build();
  Agent::mib[{1, 3, 6, 1, 2, 1, 1, 3, 0}] = snmp::Value::Unsigned(snmp::tag::TimeTicks, 99);
  RunInTask([&] {
    Start(c.trapMode);
    std::vector<int> inits;
    for (auto [link, flag] : Net::inits) {
      inits.push_back(link);
      // The listen flag is set for trap mode 1 alone; mode 2 passes 0, the same as mode 0.
      EXPECT_EQ(flag, c.trapMode == 1 ? 1 : 0);
    }
    EXPECT_EQ(inits, c.initialised);
    EXPECT_EQ(iGetActiveStacks(), c.activeStacks);
    // Four data bytes match the template's scalar of size 4 at offset 0.
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 4});
    Result r = Run(h);
    View v(r.record);
    if (c.sendsOver < 0) {
      // With no IP stack bound the start still succeeds. The refusal comes back in the status of
      // the record, and nothing reaches the network.
      EXPECT_EQ(v.status(), kStSendRefused);
      EXPECT_TRUE(Net::sent.empty());
    } else {
      EXPECT_EQ(v.status(), 0);
      ASSERT_EQ(Net::sent.size(), 1u);
      EXPECT_EQ(Net::sent[0].link, c.sendsOver);
    }
    iDeInitXltr();
  });
}

// Binding order and sending priority differ. WinSock is initialised first even when it is listed
// second, yet the request goes over NetManage or Novell when one of them is bound too. Words are
// matched without regard to case or blanks, and empty or unknown words are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineBinding,
    ::testing::Values(
        Binding{"LowerCaseWordsWithBlanks", "Protocols= ip , ipx \nStacks=  winsock\n", 0, {kWs, kIpx}, kWs, 3},
        Binding{"NovellBeforeWinSock", "Protocols=IP\nStacks=WINSOCK,NOVELLIP\n", 0, {kWs, kNv}, kNv, 1},
        Binding{"NetManageBeforeWinSock", "Protocols=IP\nStacks=NETMANAGEIP,WINSOCK\n", 0, {kWs, kNm}, kNm, 1},
        Binding{"EmptyStacksBindsNoIp", "Protocols=IP\nStacks=\n", 0, {}, -1, 0},
        Binding{"UnknownAndEmptyWordsIgnored", "Protocols=,IP,,TCP\nStacks=WINSOCK,,X25\n", 0, {kWs}, kWs, 1},
        Binding{"TrapModeTwoIsOff", "Protocols=IP\nStacks=WINSOCK\n", 2, {kWs}, kWs, 1},
        Binding{"TrapModeOne", "Protocols=IP\nStacks=WINSOCK\n", 1, {kWs}, kWs, 1}),
    [](const ::testing::TestParamInfo<Binding>& i) { return std::string(i.param.name); });

TEST_F(Engine, ReleaseGivesEachStackItsOwnListenBit) {
  Settings("Protocols=IP,IPX\nStacks=WINSOCK,NETMANAGEIP,NOVELLIP\n");
  RunInTask([&] {
    Start(1);
    iDeInitXltr();
  });
  // Collected in a map because the order of the releases does not matter here. WinSock and
  // NetManage share bit 1, IPX has 2 and Novell has 4.
  std::map<int, WORD> bits(Net::releases.begin(), Net::releases.end());
  EXPECT_EQ(bits, (std::map<int, WORD>{{kWs, 0x1}, {kNm, 0x1}, {kNv, 0x4}, {kIpx, 0x2}}));
}

// An address takes 11 bytes: a kind byte, then four bytes for IP (kind 1) or ten for IPX (kind 2).
// For the local address the caller sets the kind first, and the answer is filled in behind it.
TEST_F(Engine, NetworkInformationFollowsTheStackOfHighestPriority) {
  Settings("Protocols=IP,IPX\nStacks=WINSOCK,NETMANAGEIP\nDefaultRouter=10.1.2.254\n");
  RunInTask([&] {
    Start();
    std::array<BYTE, 11> a{};
    a[0] = 1;
    vGetLocalAddress(a.data());
    EXPECT_EQ((std::array<BYTE, 4>{a[1], a[2], a[3], a[4]}), (std::array<BYTE, 4>{10, 0, 0, 2}));  // NetManage
    a = {};
    a[0] = 2;
    vGetLocalAddress(a.data());
    EXPECT_EQ(a[1], 0xA0);
    EXPECT_EQ(a[10], 0xA9);
    std::array<BYTE, 11> router{};
    // The router needs the full 11 bytes, so a length of 10 returns 0. With 11 the call returns 1
    // and also writes the kind byte.
    EXPECT_EQ(iGetNetworkInfo(win::CurrentInstance(), 3, router.data(), 10), 0);
    EXPECT_EQ(iGetNetworkInfo(win::CurrentInstance(), 3, router.data(), 11), 1);
    EXPECT_EQ(router[0], 1);
    EXPECT_EQ(router[4], 254);
    EXPECT_EQ(iGetNetworkInfo(win::CurrentInstance(), 4, router.data(), 11), 1004);  // NMIP_Self_Identify
    EXPECT_EQ(iGetNetworkInfo(win::CurrentInstance(), 7, router.data(), 11), 1007);
    EXPECT_EQ(iGetNetworkInfo(win::CurrentInstance(), 1, nullptr, 11), 0);
    iDeInitXltr();
  });
}

// An empty setting still counts as an answer: the call returns 1 and clears the whole address,
// kind byte included. The fill with 0x55 proves that the zeros were written by the call.
TEST_F(Engine, EmptyDefaultRouterIsNoRouter) {
  Settings("Protocols=IP\nStacks=WINSOCK\nDefaultRouter=\n");
  RunInTask([&] {
    Start();
    std::array<BYTE, 11> router;
    router.fill(0x55);
    EXPECT_EQ(iGetNetworkInfo(win::CurrentInstance(), 3, router.data(), 11), 1);
    EXPECT_EQ(router, (std::array<BYTE, 11>{}));
    std::array<BYTE, 11> local{1};
    EXPECT_EQ(iGetNetworkInfo(win::CurrentInstance(), 1, local.data(), 11), 1);
    EXPECT_EQ(local[4], 1);  // WinSock's host id
    EXPECT_EQ(iGetNetworkInfo(win::CurrentInstance(), 9, local.data(), 11), 0);
    iDeInitXltr();
  });
}

// Unlike a missing template library, a missing SERLINK.DLL does not fail the start. One box is
// shown and the translator runs on.
TEST_F(Engine, SerLinkMissingIsShownAndSkipped) {
  win::UnregisterModule("SERLINK.DLL");
  AnswerBoxes(1);
  RunInTask([&] {
    Start();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to initialize SERLINK.DLL."});
    iDeInitXltr();
  });
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Two tasks hold a translator at the same time. The silent agent keeps the first program's request
// pending, so the count of 1 there and 0 in the second shows that the request lists are separate.
TEST_F(Engine, EachProgramHasItsOwnTranslator) {
  Agent::silent = true;
  Forms::templates[1] = TemplateBuilder(kKindGet, 0).Scalar({1, 3, 6, 1, 2, 1, 1, 3}, kTypeTimeTicks, 0, 4).Build();
  HWND first;
  // Set by the second program when it has finished. The first one pumps until then, so its
  // translator is still alive while the second starts, counts and stops.
  bool firstDone = false;
  HTASK a = win::testing::StartTask(
      [&] {
        first = Start();
        iPostXltrRequest(MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 4}));
        win::testing::PumpUntil([] { return PendingRequestCount() == 1; });
        win::testing::PumpUntil([&] { return firstDone; });
        iDeInitXltr();
      },
      "PROGA");
  ASSERT_TRUE(IsTask(a));
  RunInTask(
      [&] {
        HWND reply = Replies::Make();
        HWND second;
        ASSERT_EQ(iInitXltr(win::CurrentInstance(), reply, "EngineXltr", "TESTFORMS.DLL", 0, 0, &second, HGLOBAL()),
                  0);
        EXPECT_NE(second, first);
        EXPECT_EQ(PendingRequestCount(), 0);
        iDeInitXltr();
        firstDone = true;
      },
      std::chrono::seconds(10), "PROGB");
  // The first task uses local variables of this test by reference, so the test must not return
  // before that task has ended.
  win::testing::PumpUntil([&] { return !IsTask(a); });
}

// The echo is refused before a start and for a kind with no bound transport, and the kind is read
// from the first byte of the address.
TEST_F(Engine, HostLookupAndEchoThroughTheIpTransport) {
  RunInTask([&] {
    std::array<BYTE, 11> a{};
    EXPECT_EQ(iEchoHost(a.data()), -1);  // nothing bound yet
    Start();
    EXPECT_EQ(iGetHostAddress(nullptr, a.data()), 0);
    // Filled with 7 so that the zeros checked below must come from the lookup. A failed lookup
    // returns 0, yet it still writes kind 1 and clears the four address bytes.
    a.fill(7);
    EXPECT_EQ(iGetHostAddress("agent1", a.data()), 0);  // this WinSock fake has no lookup
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ((std::array<BYTE, 4>{a[1], a[2], a[3], a[4]}), (std::array<BYTE, 4>{}));
    a[0] = 1;
    EXPECT_EQ(iEchoHost(a.data()), 0);
    a[0] = 2;
    EXPECT_EQ(iEchoHost(a.data()), -1);  // no IPX
    iDeInitXltr();
  });
}

}  // namespace
}  // namespace enginetest
