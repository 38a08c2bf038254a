// IPSEED against the system's own ICMP: the test's network namespace holds
// the answering hosts as /32s on lo with the rest of 127/8 routed to lo,
// where nobody answers. A hub's request goes to the frame as the installer
// sends it; PINGER pings the block, and what IPSEED writes is read back:
// the host line, the block file, the hub's configuration file, the problem
// log, and whether the image server was restarted. Clock: real (the kernel
// answers in real time). Root, else skipped.
#include <gtest/gtest.h>

#include <memory>

#include "peer/netns.h"
#include "station_fixture.h"
#include "win/trace.h"

namespace {

using namespace ipseedtest;
using win::testing::PumpUntil;

int Servers() { return WindowsOfClass("IMGSERV"); }

class IpSeedPeer : public IpSeedStation {
 public:
  IpSeedPeer() : IpSeedStation(win::ClockKind::Real) {}
  void SetUp() override {
    if (const std::string why = peer::NamespaceSkipReason(); !why.empty()) GTEST_SKIP() << why;
    ns_ = std::make_unique<peer::NetNamespace>("ipseed");
    ASSERT_TRUE(ns_->ok()) << ns_->error();
    ASSERT_TRUE(ns_->SetPingGroups(true)) << ns_->error();
    ASSERT_TRUE(ns_->Enter()) << ns_->error();
    IpSeedStation::SetUp();
    // Five addresses of 127.0.0.0/8; the hub's relay is 127.0.0.1.
    station_.WriteSuiteFile("ipseed.cfg", "127.0.0.0, 255.0.0.0, 127.0.0.2, 127.0.0.6, 5\r\n");
    station_.WriteSuiteFile("ipseed.log", "");
    hub_.giaddr[0] = 127;
    hub_.giaddr[3] = 1;
  }
  void TearDown() override {
    if (!ns_) return;
    IpSeedStation::TearDown();
    ns_.reset();
  }
  std::string Table() { return Read(tftp_ / "bootptab"); }
  std::string Log() { return Read(station_.suite() / "ipseed.log"); }

  std::unique_ptr<peer::NetNamespace> ns_;
  Hub hub_;
};

TEST_F(IpSeedPeer, AnsweringCandidateIsSkippedAndARepeatedHubGetsOneLine) {
  ASSERT_TRUE(ns_->SetLoopbackHosts({"127.0.0.2"})) << ns_->error();
  ASSERT_TRUE(Start());
  ASSERT_EQ(Send(RequestBytes(hub_)), 1);
  // The same hub asking while its ping runs is dropped too.
  ASSERT_EQ(Send(RequestBytes(hub_)), 1);
  ASSERT_TRUE(PumpUntil([&] { return !Table().empty(); }, std::chrono::seconds(20)));
  const std::string home = tftp_.string() + "/7f000000";
  EXPECT_EQ(Table(), "iphub00078|ht=ethernet|ha=0a3fd6010203|ip=127.0.0.3|hd=" + home + "|bf=hub46k.cfg\r\n");
  ASSERT_TRUE(PumpUntil([] { return Servers() == 1; }, std::chrono::seconds(20)));
  EXPECT_NE(Read(station_.suite() / "ipseed.cfg").find("# 127.0.0.3"), std::string::npos);
  EXPECT_NE(Read(station_.suite() / "IPSEED.INI").find("ReqSeq=78"), std::string::npos);
  EXPECT_NE(Read(fs::path(home) / "hub46k.cfg").find("hvAgMyIfNxtBootNetMask.2 255.0.0.0\r\n"), std::string::npos);
  // Once it has its line, the hub asks again: no second line.
  EXPECT_EQ(Send(RequestBytes(hub_)), 1);
  Hub second = hub_;
  second.mac[5] = 0x04;
  ASSERT_EQ(Send(RequestBytes(second)), 1);
  ASSERT_TRUE(PumpUntil([&] { return Table().find("iphub00079") != std::string::npos; }, std::chrono::seconds(20)));
  EXPECT_NE(Table().find("|ha=0a3fd6010204|ip=127.0.0.4|"), std::string::npos) << Table();
  EXPECT_EQ(Table().find("ha=0a3fd6010203"), Table().rfind("ha=0a3fd6010203"));
  EXPECT_EQ(Log(), "");
  ASSERT_TRUE(Stop());
  ExpectLedgerClean();
}

// With ping_group_range closed PINGER pings over a raw socket, which also
// reads the echo requests it sends: only the answers count.
TEST_F(IpSeedPeer, OverARawSocketTheAnsweringCandidateIsSkippedToo) {
  ASSERT_TRUE(ns_->SetPingGroups(false)) << ns_->error();
  ASSERT_TRUE(ns_->SetLoopbackHosts({"127.0.0.2", "127.0.0.3"})) << ns_->error();
  ASSERT_TRUE(Start());
  ASSERT_EQ(Send(RequestBytes(hub_)), 1);
  ASSERT_TRUE(PumpUntil([&] { return !Table().empty(); }, std::chrono::seconds(20)));
  EXPECT_NE(Table().find("|ip=127.0.0.4|"), std::string::npos) << Table();
  ASSERT_TRUE(Stop());
  ExpectLedgerClean();
}

TEST_F(IpSeedPeer, BlockWhoseAddressesAllAnswerIsLoggedAndRestartsNothing) {
  ASSERT_TRUE(ns_->SetLoopbackHosts({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}))
      << ns_->error();
  ASSERT_TRUE(Start());
  ASSERT_EQ(Send(RequestBytes(hub_)), 1);
  ASSERT_TRUE(PumpUntil([&] { return Log().find("All IP unavailable") != std::string::npos; },
                        std::chrono::seconds(20)));
  EXPECT_EQ(Table(), "");
  EXPECT_EQ(Read(station_.suite() / "ipseed.cfg").find('#'), std::string::npos);
  EXPECT_EQ(Servers(), 0);
  ASSERT_TRUE(Stop());
  ExpectLedgerClean();
}

TEST_F(IpSeedPeer, StopWhileWaitingForTheServerStartsNoServer) {
  ASSERT_TRUE(ns_->SetLoopbackHosts({})) << ns_->error();
  // Closed, the server first has the suite stop IPSEED, so the frame goes
  // while it waits for the server.
  win::RegisterProgram("imgserv", ServerEntry<LateGoingServerProc>);
  Server().beforeGoing = [] {
    SendMessage(FindWindow(nullptr, ipseed::kFrameTitle), RegisterWindowMessage(ipseed::kShutdownMessage), 0, 0);
  };
  station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nImgservSpawn=1\r\n");
  ASSERT_TRUE(Start());
  ASSERT_EQ(Servers(), 1);
  ASSERT_EQ(Send(RequestBytes(hub_)), 1);
  ASSERT_TRUE(PumpUntil([] { return !Frame() && Server().closes == 1; }, std::chrono::seconds(20)));
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 1; }, std::chrono::seconds(10)));  // the installer
  EXPECT_EQ(Servers(), 0);
  EXPECT_NE(Table().find("ip=127.0.0.2"), std::string::npos);
  EXPECT_TRUE(Boxes().empty());
  ExpectLedgerClean();
}

TEST_F(IpSeedPeer, ServerThatDoesNotGoIsNotStartedTwice) {
  ASSERT_TRUE(ns_->SetLoopbackHosts({})) << ns_->error();
  win::RegisterProgram("imgserv", ServerEntry<StuckServerProc>);
  station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nImgservSpawn=1\r\n");
  ASSERT_TRUE(Start());
  AnswerBoxes(1);
  ASSERT_EQ(Send(RequestBytes(hub_)), 1);
  ASSERT_TRUE(PumpUntil([] { return !Boxes().empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Error spawn bootp server"});
  EXPECT_EQ(Server().closes, 1);
  EXPECT_EQ(Servers(), 1);
  ASSERT_TRUE(Stop());
}

}  // namespace
