// TICKSVC on the virtual clock.
#include "ticksvc/ticksvc.h"

#include <gtest/gtest.h>

#include <vector>

#include "win/testing.h"
#include "win/windows.h"

namespace {

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

HWND MakeWindow() {
  WNDCLASS wc;
  wc.lpfnWndProc = Plain;
  wc.hInstance = win::CurrentInstance();
  wc.lpszClassName = "TickTest";
  RegisterClass(&wc);
  return CreateWindow("TickTest", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(), HINSTANCE(), nullptr);
}

class TickSvc : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(win::ClockKind::Virtual); }
  void TearDown() override { win::testing::ResetDesktop(win::ClockKind::Virtual); }
};

// The virtual clock lets the times be compared exactly, with no tolerance. A failing ASSERT leaves
// only the lambda, so the list is checked again outside the task, where a missing tick shows up
// too.
TEST_F(TickSvc, TicksArriveAsTimerMessagesOnTheDesktopClock) {
  std::vector<DWORD> at;
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    const DWORD start = win::DesktopTime();
    ASSERT_EQ(TICKSETTIMER(w, 1000, 400, 0, 0), 1000);
    MSG msg;
    while (at.size() < 2 && GetMessage(&msg, HWND(), 0, 0)) {
      if (msg.message == WM_TIMER && msg.hwnd == w && msg.wParam == 1000) at.push_back(win::DesktopTime() - start);
    }
    EXPECT_TRUE(TICKKILLTIMER(w, 1000));
    // The first call already removed the timer, so a second one has nothing to stop.
    EXPECT_FALSE(TICKKILLTIMER(w, 1000));
  });
  EXPECT_EQ(at, (std::vector<DWORD>{400, 800}));
}

TEST_F(TickSvc, FailuresReturnZero) {
  win::testing::RunInTask([] {
    HWND w = MakeWindow();
    EXPECT_EQ(TICKSETTIMER(HWND(), 100, 500, 0, 0), 0);
    EXPECT_EQ(TICKSETTIMER(w, 0, 500, 0, 0), 0);
    // The handle is now stale but not null, so this reaches the IsWindow check, while the cases
    // above stop at the null window and the zero id.
    DestroyWindow(w);
    EXPECT_EQ(TICKSETTIMER(w, 100, 500, 0, 0), 0);
    EXPECT_FALSE(TICKKILLTIMER(w, 100));
  });
}

}  // namespace
