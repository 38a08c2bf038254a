// Timers and the desktop clock. Each test names its clock; every test runs
// under RunInTask's wall-clock guard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "recorder.h"
#include "win/testing.h"

namespace {

using rec::Lines;
using rec::Log;
using win::testing::PumpUntil;
using win::testing::RunInTask;
using win::testing::StartTask;

class Timers : public rec::Desktop {};

// Virtual clock.
TEST_F(Timers, SixtyOneSecondBusyWaitTakesNoRealTime) {
  DWORD elapsed = 0;
  RunInTask([&] {
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < 61000) {
      if (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    elapsed = GetTickCount() - start;
  }, std::chrono::seconds(20));
  EXPECT_GE(elapsed, 61000u);
  EXPECT_LT(elapsed, 61000u + 3 * 55u);
}

// Virtual clock.
TEST_F(Timers, WaitingTaskGetsTicksAtTheirDueTimes) {
  std::vector<DWORD> at;
  RunInTask([&] {
    HWND w = rec::Make("W");
    const DWORD start = win::DesktopTime();
    SetTimer(w, 3, 250, nullptr);
    MSG msg;
    while (at.size() < 3 && GetMessage(&msg, HWND(), 0, 0)) {
      if (msg.message == WM_TIMER) at.push_back(win::DesktopTime() - start);
    }
    EXPECT_TRUE(KillTimer(w, 3));
    EXPECT_FALSE(KillTimer(w, 3));
  });
  EXPECT_EQ(at, (std::vector<DWORD>{250, 500, 750}));
}

// Virtual clock.
TEST_F(Timers, AtMostOneTickIsPendingPerWindowAndId) {
  RunInTask([] {
    HWND w = rec::Make("W");
    SetTimer(w, 1, 100, nullptr);
    SetTimer(w, 2, 100, nullptr);
    const DWORD late = win::DesktopTime() + 1000;
    win::testing::SetVirtualTime(late);  // ten periods pass unserved
    MSG msg;
    std::vector<std::pair<WPARAM, DWORD>> ticks;
    while (ticks.size() < 4 && PeekMessage(&msg, HWND(), WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD)) {
      ticks.push_back({msg.wParam, msg.time - late});
    }
    // One tick each, then the next only a full period later: no burst.
    EXPECT_EQ(ticks, (std::vector<std::pair<WPARAM, DWORD>>{{1, 0}, {2, 0}, {1, 100}, {2, 100}}));
  });
}

TEST_F(Timers, SettingAnExistingIdRestartsIt) {
  DWORD first = 0;
  RunInTask([&] {
    HWND w = rec::Make("W");
    const DWORD start = win::DesktopTime();
    EXPECT_EQ(SetTimer(w, 9, 100, nullptr), 9);
    EXPECT_EQ(SetTimer(w, 9, 400, nullptr), 9);
    MSG msg;
    while (GetMessage(&msg, HWND(), 0, 0) && msg.message != WM_TIMER) {
    }
    first = win::DesktopTime() - start;
  });
  EXPECT_EQ(first, 400u);
}

int g_procCalls = 0;
void CountingProc(HWND, UINT message, UINT, DWORD) {
  if (message == WM_TIMER) ++g_procCalls;
}

// Virtual clock.
TEST_F(Timers, TimerWithoutWindowCallsItsProcWhenDispatched) {
  g_procCalls = 0;
  RunInTask([] {
    UINT a = SetTimer(HWND(), 0, 50, CountingProc);
    UINT b = SetTimer(HWND(), 0, 50, nullptr);
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    KillTimer(HWND(), b);
    MSG msg;
    while (g_procCalls < 2 && GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
    EXPECT_TRUE(KillTimer(HWND(), a));
  });
  EXPECT_EQ(g_procCalls, 2);
}

// Virtual clock.
TEST_F(Timers, TicksSurviveTheWrapOfTheTickCount) {
  win::testing::SetVirtualTime(0xFFFFFF00u);
  int ticks = 0;
  RunInTask([&] {
    HWND w = rec::Make("W");
    SetTimer(w, 1, 0x200, nullptr);
    MSG msg;
    while (ticks < 2 && GetMessage(&msg, HWND(), 0, 0)) {
      if (msg.message == WM_TIMER) ++ticks;
    }
  });
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(win::DesktopTime(), 0xFFFFFF00u + 0x400u);
}

// Virtual clock: a filtered GetMessage in one task does not stop another's timers.
TEST_F(Timers, OtherTasksTimersRunWhileATaskWaitsFiltered) {
  int ticks = 0;
  HWND waiter;
  StartTask([&] {
    HWND b = rec::Make("B");
    SetTimer(b, 1, 1000, nullptr);
    MSG msg;
    while (GetMessage(&msg, HWND(), 0, 0)) {
      if (msg.message == WM_TIMER && ++ticks == 5) PostMessage(waiter, WM_USER, 0, 0);
    }
  }, "ticker");
  RunInTask([&] {
    waiter = rec::Make("A");
    MSG msg;
    EXPECT_TRUE(GetMessage(&msg, waiter, WM_USER, WM_USER));
  });
  EXPECT_EQ(ticks, 5);
}

// Real clock: a short timer arrives; only the wall-clock guard bounds it.
TEST_F(Timers, RealClockDeliversTicks) {
  win::testing::ResetDesktop(win::ClockKind::Real);
  EXPECT_EQ(win::DesktopClock(), win::ClockKind::Real);
  int ticks = 0;
  RunInTask([&] {
    HWND w = rec::Make("W");
    SetTimer(w, 1, 20, nullptr);
    MSG msg;
    while (ticks < 2 && GetMessage(&msg, HWND(), 0, 0)) {
      if (msg.message == WM_TIMER) ++ticks;
    }
  }, std::chrono::seconds(20));
  EXPECT_EQ(ticks, 2);
}

// Virtual clock: outside a task GetTickCount only reads.
TEST_F(Timers, GetTickCountOutsideATaskDoesNotStep) {
  DWORD a = GetTickCount();
  DWORD b = GetTickCount();
  EXPECT_EQ(a, b);
  EXPECT_EQ(GetCurrentTime(), a);
  RunInTask([] {
    DWORD c = GetTickCount();
    DWORD d = GetTickCount();
    EXPECT_EQ(d - c, 55u);  // nothing due: one 55 ms step per poll
  });
}

// Virtual clock: the wall clock starts at the reset's real time and moves
// with the ticks; ten one-minute ticks move it ten minutes.
TEST_F(Timers, WallClockFollowsTheVirtualClock) {
  using namespace std::chrono;
  const std::int64_t real = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::abs(win::DesktopWallTime() - real), 2);
  win::testing::SetVirtualWallTime(1000 * 60);  // minute 1000
  std::int64_t before = 0, after = 0;
  RunInTask([&] {
    HWND w = rec::Make("W");
    before = win::DesktopWallTime();
    SetTimer(w, 1, 60000, nullptr);
    MSG msg;
    for (int ticks = 0; ticks < 10 && GetMessage(&msg, HWND(), 0, 0);) {
      if (msg.message == WM_TIMER) ++ticks;
    }
    after = win::DesktopWallTime();
  });
  EXPECT_EQ(before, 60000);
  EXPECT_EQ(after, 60000 + 600);
}

// Real clock: the wall clock is the system's.
TEST_F(Timers, WallClockOnTheRealClockIsTheSystemTime) {
  using namespace std::chrono;
  win::testing::ResetDesktop(win::ClockKind::Real);
  win::testing::SetVirtualWallTime(60);  // no effect on the real clock
  const std::int64_t real = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::abs(win::DesktopWallTime() - real), 2);
}

}  // namespace
