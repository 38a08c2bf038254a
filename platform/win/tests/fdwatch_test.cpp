// Descriptor notifications over a pipe. Clock: virtual, except where a test says.
#include <gtest/gtest.h>
#include <unistd.h>

#include "recorder.h"

namespace {

using win::testing::PumpUntil;
using win::testing::RunInTask;
using win::testing::StartTask;

class FdWatch : public rec::Desktop {
 protected:
  void SetUp() override {
    rec::Desktop::SetUp();
    ASSERT_EQ(::pipe(fds_), 0);
  }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
    rec::Desktop::TearDown();
  }
  int fds_[2] = {-1, -1};
};

constexpr UINT kReadable = WM_USER + 10;

TEST_F(FdWatch, OneNotificationAtATimeAndNoneLost) {
  const int readEnd = fds_[0];
  const int writeEnd = fds_[1];
  std::vector<int> queuedAtDispatch;
  std::string received;
  RunInTask([&] {
    HWND w = rec::Make("W");
    rec::Handlers()[{w.value(), kReadable}] = [&](HWND, UINT, WPARAM wParam, LPARAM lParam) -> LRESULT {
      EXPECT_EQ(int(wParam), readEnd);
      EXPECT_EQ(lParam, 77);
      // Nothing more is queued for the descriptor while this one is out.
      int queued = 0;
      MSG peek;
      while (PeekMessage(&peek, HWND(), kReadable, kReadable, PM_REMOVE | PM_NOYIELD)) ++queued;
      queuedAtDispatch.push_back(queued);
      char c;
      if (::read(readEnd, &c, 1) == 1) received.push_back(c);  // one byte per notification
      if (received == "abc") {
        // Written while no notification is pending: announced again.
        EXPECT_EQ(::write(writeEnd, "d", 1), 1);
      }
      return 0;
    };
    ASSERT_TRUE(WatchFd(readEnd, w, kReadable, 77));
    ASSERT_EQ(::write(writeEnd, "abc", 3), 3);
    MSG msg;
    while (received.size() < 4 && GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
    // All read: no further notification comes.
    SetTimer(w, 1, 500, nullptr);
    ASSERT_TRUE(GetMessage(&msg, HWND(), 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_TRUE(UnwatchFd(readEnd));
    EXPECT_FALSE(UnwatchFd(readEnd));
  });
  EXPECT_EQ(received, "abcd");
  EXPECT_EQ(queuedAtDispatch, (std::vector<int>{0, 0, 0, 0}));
}

// The virtual clock polls the descriptors before it steps and does not step
// while one is ready: the data is announced first, at the same time.
TEST_F(FdWatch, ReadyDescriptorComesBeforeTheVirtualClockSteps) {
  const int readEnd = fds_[0];
  RunInTask([&] {
    HWND w = rec::Make("W");
    ASSERT_TRUE(WatchFd(readEnd, w, kReadable));
    SetTimer(w, 1, 10000, nullptr);
    const DWORD before = win::DesktopTime();
    ASSERT_EQ(::write(fds_[1], "z", 1), 1);
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, HWND(), 0, 0));
    EXPECT_EQ(msg.message, kReadable);
    EXPECT_EQ(win::DesktopTime(), before);
    DispatchMessage(&msg);
    // Still unread: polling the tick count finds it ready and leaves the clock.
    EXPECT_EQ(GetTickCount(), before);
    char c;
    ASSERT_EQ(::read(readEnd, &c, 1), 1);
    EXPECT_GT(GetTickCount(), before);
  });
}

TEST_F(FdWatch, FullQueueDelaysTheNotificationWithoutLosingIt) {
  const int readEnd = fds_[0];
  bool notified = false;
  RunInTask([&] {
    HWND w = rec::Make("W");
    rec::Handlers()[{w.value(), kReadable}] = [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
      notified = true;
      char c;
      EXPECT_EQ(::read(readEnd, &c, 1), 1);
      return 0;
    };
    for (int i = 0; i < 8; ++i) PostMessage(w, WM_USER, 0, 0);
    WatchFd(readEnd, w, kReadable);
    EXPECT_EQ(::write(fds_[1], "x", 1), 1);
    MSG msg;
    while (!notified && GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  });
  EXPECT_TRUE(notified);
}

TEST_F(FdWatch, DesktopWatchCallsBackOutsideAnyTask) {
  const int readEnd = fds_[0];
  int calls = 0;
  HTASK during;
  win::detail::WatchDesktopFd(readEnd, [&] {
    ++calls;
    during = GetCurrentTask();
    char c;
    EXPECT_EQ(::read(readEnd, &c, 1), 1);
  });
  StartTask([] {
    rec::Make("W");
    rec::Loop();
  });
  ASSERT_EQ(::write(fds_[1], "y", 1), 1);
  ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
  EXPECT_FALSE(during);
  win::detail::UnwatchDesktopFd(readEnd);
}

// A desktop descriptor (the host's socket) is served only between tasks: while
// a task busy-waits on the tick count it does not stop the virtual clock.
TEST_F(FdWatch, ReadyDesktopWatchDoesNotHoldTheClockInsideATask) {
  const int readEnd = fds_[0];
  int calls = 0;
  win::detail::WatchDesktopFd(readEnd, [&] {
    ++calls;
    char c;
    EXPECT_EQ(::read(readEnd, &c, 1), 1);
  });
  ASSERT_EQ(::write(fds_[1], "w", 1), 1);
  DWORD waited = 0;
  RunInTask([&] {
    const DWORD start = GetTickCount();
    for (int i = 0; i < 100000 && GetTickCount() - start < 1000; ++i) {
    }
    waited = GetTickCount() - start;
    EXPECT_EQ(calls, 0);
  });
  EXPECT_GE(waited, 1000u);
  ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
  win::detail::UnwatchDesktopFd(readEnd);
}

TEST_F(FdWatch, DestroyedWindowEndsItsWatch) {
  RunInTask([&] {
    HWND w = rec::Make("W");
    EXPECT_FALSE(WatchFd(-1, w, kReadable));
    ASSERT_TRUE(WatchFd(fds_[0], w, kReadable));
    DestroyWindow(w);
    EXPECT_FALSE(UnwatchFd(fds_[0]));
  });
}

}  // namespace

// On the wall clock, a task that only spins in Yield (as the UI script player
// does while it waits) must not keep the desktop from polling: the other
// task's descriptor is announced and its timer fires while the spinner runs.
// The spin is bounded in steps, never timed.
TEST_F(FdWatch, NoticeAndTimerReachAWaitingTaskWhileAnotherSpinsInYield) {
  win::testing::ResetDesktop(win::ClockKind::Real);
  const int readEnd = fds_[0];
  bool announced = false, ticked = false, spinnerSaw = false;
  StartTask([&] {
    HWND w = rec::Make("W");
    ASSERT_TRUE(WatchFd(readEnd, w, kReadable));
    SetTimer(w, 1, 1, nullptr);
    MSG msg;
    while (!(announced && ticked) && GetMessage(&msg, HWND(), 0, 0)) {
      if (msg.message == kReadable) announced = true;
      if (msg.message == WM_TIMER) ticked = true;
    }
  });
  StartTask([&] {
    ASSERT_EQ(::write(fds_[1], "x", 1), 1);
    for (int step = 0; step < 5000000 && !(announced && ticked); ++step) Yield();
    spinnerSaw = announced && ticked;
  });
  ASSERT_TRUE(PumpUntil([&] { return GetNumTasks() == 0; }));
  EXPECT_TRUE(announced);
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(spinnerSaw);
}
