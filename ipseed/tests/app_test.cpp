// IPSEED as a program on the desktop: the IP and IPX paths of its start,
// every start-up failure with its box and a clean ledger, a second start,
// and the intake of relayed requests up to the ping (drops, hand-backs, the
// problem log, refused blocks), and the ping callback's reading of answer
// blocks from inside the program's task. Clock: virtual.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "ctl3d/ctl3d.h"
#include "station_fixture.h"
#include "win/no_free_descriptors.h"
#include "win/trace.h"

namespace {

using namespace ipseedtest;
using win::testing::PumpUntil;

class ipseed_app : public IpSeedStation {};

TEST_F(ipseed_app, StartsMinimisedWithTheInstallerAndStopsOnTheSuitesStop) {
  win::TraceCapture trace;
  HWND frame = Start();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(IsIconic(frame));
  ASSERT_TRUE(PumpUntil([] { return FindWindow("ARRIVAL", nullptr).value() != 0; }));
  // The translator was open only during start-up.
  ASSERT_TRUE(PumpUntil([] { return !FindWindow(nullptr, "SNMP Translator"); }));
  EXPECT_NE(trace.Text().find("Exiting OnCreate() ...\n"), std::string::npos);
  EXPECT_FALSE(FindWindow("IMGSERV", nullptr)) << "ImgservSpawn is 0";
  EXPECT_TRUE(Boxes().empty());
  ASSERT_TRUE(Stop());
  const std::vector<std::string> calls = provkit::Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].rfind("RegisterProgramWindow(", 0), 0u) << calls[calls.size() - 2];
  EXPECT_EQ(calls.back().rfind("UnregisterProgramWindow(", 0), 0u) << calls.back();
  ExpectLedgerClean();
}

TEST_F(ipseed_app, ImgservSpawnStartsTheServerOnceOnly) {
  station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nImgservSpawn=1\r\n");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(FindWindow("IMGSERV", nullptr));
  ASSERT_TRUE(Stop());
  // A server that runs already is not started a second time.
  ASSERT_TRUE(Start());
  EXPECT_EQ(WindowsOfClass("IMGSERV"), 1);
}

// Each start that cannot go on shows its box, ends the program and leaves no block behind.
TEST_F(ipseed_app, StartFailuresShowTheirBoxAndLeaveNothing) {
  struct Case {
    const char* name;
    std::function<void(ipseed_app&)> arrange;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases{
      {"ipx without feeder",
       [](ipseed_app& t) { t.station_.WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=IPX\r\n"); },
       {"IpSeed requires an IP Stack to work. Please exit IpSeed, install an IP stack and run Setup again!"}},
      {"ipx with a feeder that does not start",
       [](ipseed_app& t) {
         t.station_.WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=ipx\r\n");
         t.station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nFeederSpawn=1\r\n");
       },
       {"Failed to start TFTP server"}},
      {"imgserv that does not start",
       [](ipseed_app& t) {
         t.station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nImgservSpawn=1\r\n");
         win::RegisterProgram("imgserv", nullptr);
       },
       {"Failed to start BOOTP server"}},
      {"no module list",
       [](ipseed_app& t) { fs::remove(t.station_.suite() / "modlist.txt"); },
       {"Error scanning CFG files\nPlease ensure you have the Agent Configuration Files available on this "
        "Management Station!"}},
      {"ROOTDIR no folder",
       [](ipseed_app& t) { WriteWinIni("ROOTDIR=" + (t.tftp_ / "none").string() + "/\r\n"); },
       {"Error scanning IMG files.\nPlease ensure you have the Agent Images available on this Management Station!"}},
      {"no installer",
       [](ipseed_app&) { win::RegisterProgram("arrival", nullptr); },
       {"Failed to start New Device Installer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    fs::remove(station_.suite() / "bootward.ini");
    c.arrange(*this);
    AnswerBoxes(int(c.boxes.size()));
    win::testing::RunInTask([] { WinExec("ipseed.exe", SW_SHOW); });
    ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)))
        << testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_FALSE(Frame());
    ExpectLedgerClean();
  }
}

TEST_F(ipseed_app, IpAndIpxListStartsTheIpPath) {
  station_.WriteSuiteFile("corlan.ini",
                          "[Tessaron]\r\nProtocols=IP,IPX\r\nStacks=WINSOCK\r\nDefaultRouter=127.0.0.1\r\n");
  AnswerBoxes(1);
  ASSERT_TRUE(Start());
  // Only the translator's own word on the missing IPX stack.
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to initialize IPX stack.   (XL_004)"});
}

TEST_F(ipseed_app, ASecondStartAsksTheFirstToRestore) {
  ASSERT_TRUE(Start());
  const int tasks = GetNumTasks();
  win::testing::RunInTask([] { WinExec("ipseed.exe", SW_SHOW); });
  ASSERT_TRUE(PumpUntil([tasks] { return GetNumTasks() == tasks; }));
  EXPECT_TRUE(Boxes().empty());
}

class ipseed_intake : public IpSeedStation {
 protected:
  void SetUp() override {
    IpSeedStation::SetUp();
    // 10.9.0.0/16 is the relay's subnet; its block is full.
    station_.WriteSuiteFile("ipseed.cfg", "10.9.0.0, 255.255.0.0, 10.9.1.1, 10.9.1.1, 1\r\n# 10.9.1.1\r\n");
    station_.WriteSuiteFile("ipseed.log", "");
  }
};

// Requests that IPSEED does not take: dropped (handled + 1) or handed back.
TEST_F(ipseed_intake, RequestsNotTakenAreDroppedOrHandedBack) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(PumpUntil([] { return FindWindow("ARRIVAL", nullptr).value() != 0; }));
  struct Case {
    const char* name;
    Hub hub;
    int handled;   // -1: handed back
    const char* logged;
  };
  Hub other;
  other.mac[2] = 0xD7;
  Hub type0, type8, no43, relayed, inTable;
  type0.htype = 0;
  type8.htype = 8;
  no43.option43 = false;
  const std::uint8_t relay[4] = {10, 9, 0, 1};
  std::memcpy(relayed.giaddr, relay, 4);
  inTable.mac[5] = 0x77;
  Write(tftp_ / "bootptab", "iphub00078|ht=ethernet|ha=0a3fd6010277|ip=10.9.1.1\r\n");
  const std::vector<Case> cases{
      {"hardware type 0", type0, 1, nullptr},
      {"hardware type 8", type8, 1, nullptr},
      {"another maker", other, 1, nullptr},
      {"no option 43", no43, -1, nullptr},
      {"a hub with its host line", inTable, 1, nullptr},
      {"no free address in the relay's subnet", relayed, -1, "no IP range assigned"},
      {"no block in the router's subnet", Hub{}, -1, "no IP range assigned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installer().handedBack.clear();
    const std::string logBefore = Read(station_.suite() / "ipseed.log");
    const int handled = Send(RequestBytes(c.hub));
    EXPECT_EQ(handled, c.handled == -1 ? 0 : c.handled);
    EXPECT_EQ(Installer().handedBack.size(), c.handled == -1 ? 1u : 0u);
    const std::string added = Read(station_.suite() / "ipseed.log").substr(logBefore.size());
    if (c.logged) EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    else EXPECT_EQ(added, "");
  }
  ExpectLedgerClean();
}

TEST_F(ipseed_intake, WithoutAnInstallerHandBacksAreDropped) {
  Installer().announce = false;
  ASSERT_TRUE(Start());
  win::TraceCapture trace;
  Hub no43;
  no43.option43 = false;
  EXPECT_EQ(Send(RequestBytes(no43)), 1);
  EXPECT_NE(trace.Text().find("IpSeed - ARRIVAL.EXE not available\n"), std::string::npos);
  EXPECT_EQ(Send(RequestBytes(Hub{})), 1);
  EXPECT_TRUE(Installer().handedBack.empty());
}

TEST_F(ipseed_intake, ABlockShorterThanARequestIsRefusedUntouched) {
  ASSERT_TRUE(Start());
  win::TraceCapture trace;
  EXPECT_EQ(Send(RequestBytes(Hub{}), ipseed::kBootpRequestSize - 1), 0);
  EXPECT_NE(trace.Text().find("request block of 722 bytes refused"), std::string::npos);
  EXPECT_EQ(Read(station_.suite() / "ipseed.log"), "");
}

}  // namespace

namespace {

using namespace ipseedtest;

// Runs a body inside IPSEED's own task, as PINGER's calls back do: the frame's
// procedure is wrapped for one message.
std::function<void()> g_inFrame;
WNDPROC g_frameProc = nullptr;
constexpr UINT kRunInFrame = WM_USER + 300;
LRESULT InFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunInFrame) return CallWindowProc(g_frameProc, hwnd, message, wParam, lParam);
  g_inFrame();
  return 0;
}
void RunInFrame(HWND frame, std::function<void()> body) {
  g_inFrame = std::move(body);
  g_frameProc = win::SetWindowProc(frame, InFrameProc);
  win::testing::RunInTask([frame] { SendMessage(frame, kRunInFrame, 0, 0); });
  win::SetWindowProc(frame, g_frameProc);
}

HGLOBAL AnswerBlock(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, DWORD(bytes.size()));
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

class ipseed_pingresp : public IpSeedStation {};

TEST_F(ipseed_pingresp, AnswersAreReadOnlyAsFarAsTheirBlockAndUnknownIdsLeaveIt) {
  HWND frame = Start();
  ASSERT_TRUE(frame);
  win::TraceCapture trace;
  RunInFrame(frame, [] {
    ipseed::IpSeedState& s = ipseed::State();
    std::uint8_t start[11] = {1, 10, 0, 0, 1};
    const std::vector<std::uint8_t> request = RequestBytes(Hub{});
    auto* req = new ipseed::CPingRequest(start, 4, request.data());
    s.live.insert(req);
    s.pending[0] = ipseed::PendingPing{77, req};
    // Record 1 answers 10.0.0.2; record 2 claims more handles than the block holds.
    std::vector<std::uint8_t> bytes(94 + 94 + 2, 0);
    const std::uint8_t a[5] = {1, 10, 0, 0, 2}, b[5] = {1, 10, 0, 0, 3};
    std::memcpy(bytes.data(), a, 5);
    std::memcpy(bytes.data() + 94, b, 5);
    bytes[94 + 92] = 40;
    HGLOBAL unknown = AnswerBlock(bytes);
    EXPECT_EQ(ipseed::WPINGRESP(1, 78, 2, unknown), 0);
    EXPECT_EQ(GlobalSize(unknown), bytes.size()) << "left to PINGER";
    GlobalFree(unknown);
    HGLOBAL answers = AnswerBlock(bytes);
    EXPECT_EQ(ipseed::WPINGRESP(1, 77, 2, answers), 1);
    EXPECT_EQ(GlobalSize(answers), 0u) << "freed";
    EXPECT_EQ(req->m_pAnswered[1], 1);
    EXPECT_EQ(req->m_pAnswered[2], 0);
    EXPECT_EQ(s.pending[0].wId, 77);
    // The last call frees the entry and posts the completion.
    EXPECT_EQ(ipseed::WPINGRESP(256, 77, 0, HGLOBAL()), 1);
    EXPECT_EQ(s.pending[0].wId, 0);
  });
  EXPECT_NE(trace.Text().find("IpSeed: unknown transaction ID from Ping Server\n"), std::string::npos);
  EXPECT_NE(trace.Text().find("runs past its block"), std::string::npos);
  // No block holds 10.0.0.1 here: the completion deletes the request.
  ASSERT_TRUE(Stop());
  ExpectLedgerClean();
}

// PINGER cannot start the run (no descriptor for its socket): the request is
// dropped with the reason traced, and no pending entry or request is kept.
TEST_F(ipseed_intake, APingThatCannotStartKeepsNothing) {
  station_.WriteSuiteFile("ipseed.cfg", "127.0.0.0, 255.0.0.0, 127.0.0.2, 127.0.0.5, 4\r\n");
  ASSERT_TRUE(Start());
  win::TraceCapture trace;
  int handled = 0;
  {
    win::testing::NoFreeDescriptors none;
    handled = Send(RequestBytes(Hub{}));
  }
  EXPECT_EQ(handled, 1);
  EXPECT_NE(trace.Text().find("IpSeed: Ping Server did not start: no ICMP socket: "), std::string::npos)
      << trace.Text();
  RunInFrame(Frame(), [] {
    for (const ipseed::PendingPing& p : ipseed::State().pending) EXPECT_EQ(p.wId, 0);
    EXPECT_TRUE(ipseed::State().live.empty());
  });
  ASSERT_TRUE(Stop());
  ExpectLedgerClean();
}

// A ping request of the block 10.0.0.1-4 for a hub, kept as the ping's start keeps it.
ipseed::CPingRequest* LiveRequest(std::uint8_t lastMacByte) {
  std::uint8_t start[11] = {1, 10, 0, 0, 1};
  Hub hub;
  hub.mac[5] = lastMacByte;
  const std::vector<std::uint8_t> request = RequestBytes(hub);
  auto* req = new ipseed::CPingRequest(start, 4, request.data());
  ipseed::State().live.insert(req);
  return req;
}

class ipseed_completion : public IpSeedStation {
 public:
  void SetUp() override {
    IpSeedStation::SetUp();
    station_.WriteSuiteFile("ipseed.cfg", "10.0.0.0, 255.0.0.0, 10.0.0.1, 10.0.0.4, 4\r\n");
  }
  std::string Table() { return Read(tftp_ / "bootptab"); }
};

// The run's last call finds the frame's queue full: the completion waits on
// the frame's timer, which posts it once the queue has room; nothing is lost.
TEST_F(ipseed_completion, APostTheFullQueueRefusedIsRetriedByTheFramesTimer) {
  HWND frame = Start();
  ASSERT_TRUE(frame);
  RunInFrame(frame, [frame] {
    ipseed::IpSeedState& s = ipseed::State();
    s.pending[0] = ipseed::PendingPing{77, LiveRequest(0x03)};
    int posted = 0;
    while (posted < 1000 && PostMessage(frame, WM_NULL, 0, 0)) ++posted;
    ASSERT_LT(posted, 1000) << "the queue never filled";
    EXPECT_EQ(ipseed::WPINGRESP(256, 77, 0, HGLOBAL()), 1);
    EXPECT_EQ(s.pending[0].wId, 0);
    EXPECT_EQ(s.unposted.size(), 1u);
  });
  ASSERT_TRUE(PumpUntil([this] { return !Table().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(Table().rfind("iphub00078|ht=ethernet|ha=0a3fd6010203|ip=10.0.0.1|hd=", 0), 0u) << Table();
  RunInFrame(frame, [] {
    EXPECT_TRUE(ipseed::State().unposted.empty());
    EXPECT_TRUE(ipseed::State().live.empty());
  });
  ASSERT_TRUE(Stop());
  ExpectLedgerClean();
}

// The image server's close is answered later and brings, meanwhile, the
// completion of a second hub: its restart joins the one under way.
TEST_F(ipseed_completion, ARestartDuringARestartJoinsIt) {
  win::RegisterProgram("imgserv", ServerEntry<LateGoingServerProc>);
  station_.WriteSuiteFile("IPSEED.INI", "[IpSeed]\r\nTraceLevel=1\r\n");
  HWND frame = Start();
  ASSERT_TRUE(frame);
  win::testing::RunInTask([] { WinExec("imgserv.exe", SW_SHOWMINIMIZED); });
  ASSERT_TRUE(PumpUntil([] { return WindowsOfClass("IMGSERV") == 1; }));
  ipseed::CPingRequest* first = nullptr;
  ipseed::CPingRequest* second = nullptr;
  RunInFrame(frame, [&first, &second] {
    first = LiveRequest(0x03);
    second = LiveRequest(0x04);
  });
  Server().beforeGoing = [second] {
    SendMessage(Frame(), RegisterWindowMessage(ipseed::kPingCompleteMessage), 0, LPARAM(second->m_token));
  };
  win::TraceCapture trace;
  win::testing::RunInTask([frame, first] {
    SendMessage(frame, RegisterWindowMessage(ipseed::kPingCompleteMessage), 0, LPARAM(first->m_token));
  });
  ASSERT_TRUE(PumpUntil([] { return Server().starts == 2 && WindowsOfClass("IMGSERV") == 1; }));
  EXPECT_EQ(Table().substr(0, Table().find('\n') + 1).find("iphub00078|ht=ethernet|ha=0a3fd6010203|ip=10.0.0.1|"),
            0u)
      << Table();
  EXPECT_NE(Table().find("\niphub00079|ht=ethernet|ha=0a3fd6010204|ip=10.0.0.2|"), std::string::npos) << Table();
  EXPECT_NE(trace.Text().find("bootp server restart already under way"), std::string::npos);
  // One start for both lines, and no box.
  PumpUntil([] { return Server().starts > 2; }, std::chrono::milliseconds(500));
  EXPECT_EQ(Server().starts, 2);
  EXPECT_TRUE(Boxes().empty());
  ASSERT_TRUE(Stop());
  ExpectLedgerClean();
}

}  // namespace
