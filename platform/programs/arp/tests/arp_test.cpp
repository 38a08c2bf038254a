// The ARP utility lists ARPINPUT.INI's subnets and routers and ends after
// its seconds, or when closed.
#include "arp/arp.h"

#include <gtest/gtest.h>

#include "ui/headless.h"
#include "win/profile.h"
#include "win/temp_station.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/timers.h"
#include "win/window.h"

namespace {

using win::testing::PumpUntil;
using win::testing::RunInTask;

class Arp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desktop is reset before the program is registered, and again after the test, so each
    // test does its own registration.
    win::testing::ResetDesktop();
    arp::RegisterArpProgram();
  }
  void TearDown() override { win::testing::ResetDesktop(); }
  win::testing::TempStation station_;
};

TEST_F(Arp, ListsSubnetsThenRoutersAndEndsAfterItsSeconds) {
  // A total beyond the keys reads only the keys there.
  station_.WriteSuiteFile("ARPINPUT.INI",
                          "[Subnets]\nTotal Subnets=9\nSubnet1=10.1.0.0\nSubnet2=10.2.0.0\n"
                          "[Routers]\nTotal Routers=1\nRouter1=10.1.0.1\n");
  station_.WriteSuiteFile("CORLAN.INI", "[ARP]\nSeconds=5\n");
  RunInTask([] {
    // WinExec returns a value above 32 on success and an error code otherwise.
    ASSERT_GT(WinExec("ARP -g0", SW_SHOW), 32u);
    // Looked up without pumping first, so the window must exist by the time WinExec returns.
    HWND w = FindWindow(arp::kWindowClass, arp::kWindowTitle);
    ASSERT_TRUE(w);
    std::string text = ui::RenderWindow(w);
    std::size_t s1 = text.find("Subnet 10.1.0.0"), s2 = text.find("Subnet 10.2.0.0"), r1 = text.find("Router 10.1.0.1");
    ASSERT_NE(s1, std::string::npos) << text;
    ASSERT_NE(s2, std::string::npos) << text;
    ASSERT_NE(r1, std::string::npos) << text;
    // Positions in the rendered text stand for the order of the lines in the list.
    EXPECT_LT(s1, s2);
    EXPECT_LT(s2, r1);
    DWORD start = GetTickCount();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(w); }, std::chrono::seconds(20)));
    // The clock starts only after the window is up and rendered, with its timer already running,
    // so the bound is 4 seconds rather than the full 5.
    EXPECT_GE(GetTickCount() - start, 4000u);
  });
}

TEST_F(Arp, WithoutSecondsItRunsUntilClosed) {
  RunInTask([] {
    // No Seconds is written for this test, so Entry reads its default of 0 and sets no timer.
    ASSERT_GT(WinExec("ARP -g0", SW_SHOW), 32u);
    HWND w = FindWindow(arp::kWindowClass, arp::kWindowTitle);
    ASSERT_TRUE(w);
    // The condition is never true, so this pumps for the whole 200 ms and gives an unwanted end
    // the chance to happen.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(IsWindow(w));
    // The send is synchronous and the default handling of WM_CLOSE destroys the window, so it can
    // be checked at once.
    SendMessage(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
  });
}

}  // namespace
