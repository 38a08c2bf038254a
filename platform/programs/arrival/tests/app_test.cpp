// The installer as a program of the desktop: its window, what it says about
// its socket, its announcement to the frame, one instance a station, and its
// end on the suite's stop. Clock: virtual. Requests themselves: the peer test.
#include <gtest/gtest.h>

#include <unistd.h>

#include "arrival/arrival.h"
#include "ui/headless.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

struct Frame {
  UINT announce = 0;
  std::vector<HWND> announcements;
};

Frame& F() {
  static Frame f;
  return f;
}

LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == F().announce) {
    F().announcements.push_back(HWND(WORD(wParam)));
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class ArrivalApp : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    arrival::RegisterArrivalProgram();
    F() = Frame{};
  }
  void TearDown() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    F() = Frame{};
  }
  win::testing::TempStation station_;
};

TEST_F(ArrivalApp, AnnouncesItselfRunsAloneAndEndsOnTheSuitesStop) {
  win::testing::StartTask(
      [] {
        F().announce = RegisterWindowMessage("VTRL_ARRIVAL_TO_IPSEED");
        WNDCLASS wc;
        wc.lpfnWndProc = FrameProc;
        wc.hInstance = win::CurrentInstance();
        wc.lpszClassName = "FrameStandIn";
        RegisterClass(&wc);
        CreateWindow("FrameStandIn", "IpSeed", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(), wc.hInstance, nullptr);
        EXPECT_GT(WinExec("arrival.exe", SW_SHOWMINIMIZED), 32);
        MSG msg;
        while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
      },
      "IPSEED");
  ASSERT_TRUE(win::testing::PumpUntil([] { return F().announcements.size() == 1; }));
  HWND installer = FindWindow(arrival::kWindowClass, nullptr);
  ASSERT_TRUE(installer);
  EXPECT_EQ(F().announcements[0], installer);
  EXPECT_EQ(win::StoredWindowTitle(installer), "New Device Installer");
  EXPECT_TRUE(IsIconic(installer));
  const std::string status = win::StoredWindowTitle(GetDlgItem(installer, arrival::kStatusId));
  if (::geteuid() == 0) {
    EXPECT_EQ(status, "Watching BOOTP requests to UDP port 67");
  } else {
    EXPECT_EQ(status, "Cannot see BOOTP requests: a raw UDP socket needs root (Operation not permitted)");
  }
  EXPECT_EQ(win::StoredWindowTitle(GetDlgItem(installer, arrival::kCountIdBase + arrival::kSeen)),
            "BOOTP requests seen: 0");

  // A second start leaves the running installer alone but has it announce
  // itself again (the frame may be a new one).
  win::testing::StartTask([] { EXPECT_GT(WinExec("arrival.exe", SW_SHOWMINIMIZED), 32); }, "STARTER");
  ASSERT_TRUE(win::testing::PumpUntil([] { return F().announcements.size() == 2; }));
  EXPECT_EQ(F().announcements[1], installer);
  int installers = 0;
  for (HWND hwnd : ui::TopWindows()) {
    char name[32] = {};
    GetClassName(hwnd, name, sizeof name);
    if (std::string(name) == arrival::kWindowClass) ++installers;
  }
  EXPECT_EQ(installers, 1);

  const HTASK task = GetWindowTask(installer);
  PostMessage(HWND_BROADCAST, RegisterWindowMessage("WM_CRLX_SYSTEM_SHUTDOWN"), 0, 0);
  EXPECT_TRUE(win::testing::PumpUntil([task] { return !IsTask(task); }));
  EXPECT_FALSE(IsWindow(installer));
}

}  // namespace
