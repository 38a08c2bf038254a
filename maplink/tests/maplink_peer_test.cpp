// MAPLINK against net-snmp's snmptrap: after a scripted login, the traps
// snmptrap sends to the platform's trap port show as alarms with their
// categories in the "Network Map" window (with CurrentLogMax 2 the third
// deletes the first), and the platform's exit notice stops the suite (GRIDPOP
// ends too). A test socket holding the trap port, and a MIB of more trap
// codes than the bridge's table, stop the start-up.
#include "bridge_fixture.h"
#include "gridpop/gridpop.h"
#include "peer/process.h"

namespace {

using namespace bridgetest;
using win::testing::RunInTask;

class BridgePeer : public Bridge {
 protected:
  void SetUp() override {
    // GRIDPOP's idle exit runs on the real clock here, so it is still there
    // when the suite is stopped.
    clock_ = win::ClockKind::Real;
    Bridge::SetUp();
    gridpop::vRegisterGridPopProgram();
    if (!peer::FindProgram("snmptrap")) GTEST_SKIP() << "snmptrap is not installed";
  }

  void Snmptrap(const std::vector<std::string>& trap) {
    std::vector<std::string> argv{*peer::FindProgram("snmptrap"), "-v", "1", "-c", "public",
                                  "127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), trap.begin(), trap.end());
    peer::RunResult r = peer::RunProgram(argv);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
  }
};

TEST_F(BridgePeer, SnmptrapTrapsShowAsAlarmsAndExitStopsTheSuite) {
  Corlan("Trap Interface", "CurrentLogMax", "2");
  RunInTask(
      [&] {
        StartBridge(LoginScript());
        ASSERT_TRUE(Logged("+202", "0"));
        ASSERT_GT(WinExec("gridpop", SW_HIDE), 32u);
        HWND popups = FindWindow(nullptr, gridpop::kMainWindowTitle);
        ASSERT_TRUE(popups);
        HTASK gridpopTask = GetWindowTask(popups), bridgeTask = GetWindowTask(Client());
        Snmptrap({".1.3.6.1.4.1.63217.1", "10.7.7.7", "6", "3", "", ".1.3.6.1.2.1.1.5.0", "s", "closet"});
        Snmptrap({".1.3.6.1.4.1.63217.1", "10.7.7.8", "2", "0", ""});  // link down
        Snmptrap({".1.3.6.1.4.1.9", "10.7.7.9", "6", "1", ""});        // no filter takes it
        ASSERT_TRUE(PumpUntil([] { return ovt::Alarms().size() == 2; }, std::chrono::seconds(10)));
        EXPECT_TRUE(PumpUntil([] { return ovt::Traps().filtered == 1; }, std::chrono::seconds(5)));
        std::string map = ui::RenderWindow(Platform());
        EXPECT_NE(map.find("severity 5 Tessaron Power 10.7.7.7"), std::string::npos) << map;
        EXPECT_NE(map.find("severity 4 Tessaron Link 10.7.7.8"), std::string::npos) << map;
        // The third alarm deletes the first.
        Snmptrap({".1.3.6.1.4.1.63217.1", "10.7.7.10", "6", "1", ""});
        ASSERT_TRUE(PumpUntil([] { return ovt::Traps().announced == 3; }, std::chrono::seconds(10)));
        ASSERT_TRUE(PumpUntil([] { return ui::RenderWindow(Platform()).find("Tessaron Hub Fault 10.7.7.10") != std::string::npos; },
                              std::chrono::seconds(10)));
        map = ui::RenderWindow(Platform());
        EXPECT_EQ(map.find("Tessaron Power 10.7.7.7"), std::string::npos) << map;
        EXPECT_EQ(ovt::Alarms().size(), 2u);
        ovt::Notice(openview::kNoticeExit, 1, 0);
        EXPECT_TRUE(PumpUntil([&] { return !IsTask(bridgeTask) && !IsTask(gridpopTask); }, std::chrono::seconds(10)));
      },
      std::chrono::seconds(60));
  for (const char* call : {"OVSNMP 17", "OVSNMP 6", "+203"}) EXPECT_TRUE(Logged(call)) << call;
}


TEST_F(Bridge, AHeldTrapPortGives1240And212AndTheExitNotice) {
  int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  RunInTask([&] {
    StartBridge(LoginScript() + "answer box ok\nanswer box ok\n");
  });
  ::close(holder);
  EXPECT_TRUE(Told("(MPLKMAIN-003) Internal Error, Trap port 162 is not available."));
  EXPECT_TRUE(Logged("+202", "212"));
  EXPECT_TRUE(Logged("+203"));
  EXPECT_FALSE(Logged("OVSNMP 17"));  // no registration was made
}

// A suite MIB of n trap codes.
std::string Traps(int n) {
  std::string mib;
  for (int i = 1; i <= n; ++i) mib += "trap 1.3.6.1.4.1.63217 " + std::to_string(i) + " severity 2 category 1 C detail d\n";
  return mib;
}

TEST_F(Bridge, TooManyTrapCodesStopTheStartUp) {
  station_.WriteSuiteFile("suite.mib", Traps(256));
  RunInTask([&] { StartBridge(LoginScript() + "answer box ok\nanswer box ok\n"); });
  EXPECT_TRUE(Told("Traps defined in MIB DB exceeds internal table size"));
  EXPECT_TRUE(Logged("+202", "212"));
  EXPECT_TRUE(Logged("+203"));
}

TEST_F(Bridge, TwoHundredFiftyFiveTrapCodesSetUp) {
  station_.WriteSuiteFile("suite.mib", Traps(255));
  RunInTask([&] {
    StartBridge(LoginScript());
    EXPECT_TRUE(Logged("+202", "0"));
    EXPECT_EQ(ovt::Categories().size(), 256u);
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

}  // namespace
