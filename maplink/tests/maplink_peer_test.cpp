// MAPLINK against net-snmp's snmptrap: after a scripted login, the traps
// snmptrap sends to the platform's trap port show as alarms with their
// categories in the "Network Map" window, and the platform's exit notice
// stops the suite (GRIDPOP ends too).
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
        const std::string map = ui::RenderWindow(Platform());
        EXPECT_NE(map.find("severity 5 Tessaron Power 10.7.7.7"), std::string::npos) << map;
        EXPECT_NE(map.find("severity 4 Tessaron Link 10.7.7.8"), std::string::npos) << map;
        ovt::Notice(openview::kNoticeExit, 1, 0);
        EXPECT_TRUE(PumpUntil([&] { return !IsTask(bridgeTask) && !IsTask(gridpopTask); }, std::chrono::seconds(10)));
      },
      std::chrono::seconds(60));
  for (const char* call : {"OVSNMP 17", "OVSNMP 6", "+203"}) EXPECT_TRUE(Logged(call)) << call;
}

}  // namespace
