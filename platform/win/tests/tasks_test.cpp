// Scheduler and task tests. Clock: virtual unless a test says otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "win/memory.h"
#include "win/messages.h"
#include "win/task_hooks.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

using win::testing::PumpUntil;
using win::testing::ResetDesktop;
using win::testing::RunInTask;
using win::testing::StartTask;

class Tasks : public ::testing::Test {
 protected:
  void SetUp() override { ResetDesktop(win::ClockKind::Virtual); }
  void TearDown() override { ResetDesktop(win::ClockKind::Virtual); }
};

TEST_F(Tasks, RunInTaskRunsTheBodyAsATask) {
  HTASK seen;
  RunInTask([&] {
    seen = GetCurrentTask();
    EXPECT_TRUE(IsTask(seen));
    EXPECT_GT(win::CurrentInstance().value(), 32);
  });
  EXPECT_TRUE(seen);
  EXPECT_FALSE(IsTask(seen));
  EXPECT_FALSE(GetCurrentTask());
}

TEST_F(Tasks, WaitingCallsOutsideAnyTaskThrow) {
  MSG msg;
  EXPECT_THROW(GetMessage(&msg, HWND(), 0, 0), win::NotInTaskError);
  EXPECT_THROW(PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE), win::NotInTaskError);
  EXPECT_THROW(Yield(), win::NotInTaskError);
  EXPECT_THROW(WaitMessage(), win::NotInTaskError);
  static const win::TaskLocal<int> local;
  EXPECT_THROW(local.get(), win::NotInTaskError);
}

TEST_F(Tasks, ExceptionThrownAndCaughtInsideATask) {
  // Runs under the sanitizer build too: unwinding on a fiber stack.
  int caught = 0;
  RunInTask([&] {
    for (int i = 0; i < 3; ++i) {
      try {
        std::vector<int> big(1000, i);
        Yield();
        throw std::runtime_error("inside " + std::to_string(big[0]));
      } catch (const std::runtime_error& e) {
        ++caught;
      }
    }
  });
  EXPECT_EQ(caught, 3);
}

// Win16 programs keep big buffers on the stack: each task has at least 1 MiB,
// and two tasks' stacks do not overlap while both hold deep frames.
[[gnu::noinline]] int FillDeepFrame(unsigned char value) {
  volatile unsigned char frame[768 * 1024];
  for (std::size_t i = 0; i < sizeof frame; i += 4096) frame[i] = value;
  frame[sizeof frame - 1] = value;
  Yield();  // the other task fills its own frame meanwhile
  int sum = 0;
  for (std::size_t i = 0; i < sizeof frame; i += 4096) sum += frame[i] == value;
  return sum + (frame[sizeof frame - 1] == value);
}

TEST_F(Tasks, EachTaskHasAStackOfAtLeastOneMegabyte) {
  constexpr int kTouched = 768 * 1024 / 4096 + 1;
  int first = 0;
  StartTask([&] { first = FillDeepFrame(0x11); });
  int second = 0;
  RunInTask([&] { second = FillDeepFrame(0x22); });
  ASSERT_TRUE(PumpUntil([&] { return first != 0; }));
  EXPECT_EQ(first, kTouched);
  EXPECT_EQ(second, kTouched);
}

TEST_F(Tasks, ExceptionLeavingTheBodyReachesRunInTaskOnly) {
  EXPECT_THROW(RunInTask([] { throw std::runtime_error("out"); }), std::runtime_error);
  // The desktop runs on.
  int ran = 0;
  RunInTask([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

int Thrower(HINSTANCE, HINSTANCE, const char*, int) { throw std::runtime_error("program failed"); }

TEST_F(Tasks, ExceptionLeavingAProgramEndsOnlyThatTask) {
  win::RegisterProgram("thrower", Thrower);
  RunInTask([] {
    UINT result = WinExec("thrower", SW_SHOW);
    EXPECT_GT(result, 32);
    EXPECT_FALSE(win::TaskOfInstance(HINSTANCE(result)));
  });
}

TEST_F(Tasks, TaskLocalIsPerTask) {
  static const win::TaskLocal<std::string> name;
  std::vector<std::string> seen;
  HTASK a = StartTask([&] {
    *name = "a";
    MSG msg;
    GetMessage(&msg, HWND(), 0, 0);
    seen.push_back(*name);
  });
  HTASK b = StartTask([&] {
    *name = "b";
    MSG msg;
    GetMessage(&msg, HWND(), 0, 0);
    seen.push_back(*name);
  });
  PostAppMessage(a, WM_USER, 0, 0);
  PostAppMessage(b, WM_USER, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(a) && !IsTask(b); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

struct Seen {
  HINSTANCE instance;
  HINSTANCE prev;
  int firstValue = 0;
};
std::vector<Seen>* g_seen = nullptr;
const win::TaskLocal<int> g_programValue;

int Remember(HINSTANCE instance, HINSTANCE prev, const char* cmdLine, int) {
  *g_programValue = std::atoi(cmdLine);
  Seen s{instance, prev, 0};
  if (prev) {
    const int* first = g_programValue.Of(prev);
    s.firstValue = first ? *first : -1;
  }
  g_seen->push_back(s);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

TEST_F(Tasks, SecondInstanceSeesThePreviousOneAndReadsItsData) {
  std::vector<Seen> seen;
  g_seen = &seen;
  win::RegisterProgram("C:\\SUITE\\REMEMBER.EXE", Remember);
  UINT first = win::detail::StartProgramTask("remember", "7", "/tmp", SW_SHOW);
  UINT second = win::detail::StartProgramTask("Remember.exe", "9", "/tmp", SW_SHOW);
  ASSERT_GT(first, 32);
  ASSERT_GT(second, 32);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].prev);
  EXPECT_EQ(seen[1].prev.value(), first);
  EXPECT_EQ(seen[1].firstValue, 7);
  EXPECT_EQ(win::detail::StartProgramTask("nosuch", "", "/tmp", SW_SHOW), 2);
  g_seen = nullptr;
}

TEST_F(Tasks, ExitHooksRunForEndingTask) {
  std::vector<HTASK> ended;
  static std::vector<HTASK>* sink = nullptr;
  sink = &ended;
  static bool added = false;
  if (!added) {
    added = true;
    win::detail::AddTaskExitHook([](HTASK t) {
      if (sink) sink->push_back(t);
    });
  }
  HTASK task;
  RunInTask([&] { task = GetCurrentTask(); });
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], task);
  sink = nullptr;
}

// Exit hooks are desktop-wide and stay registered, so this test's hooks live
// in the process and are armed only while it runs.
namespace hook_growth {
bool registered = false;
bool armed = false;
int addedRuns = 0;
}  // namespace hook_growth

// A hook that registers further hooks (a module's first use during a task's
// end) reallocates the list being walked: the walk must survive it, and the
// new hooks run for that task too.
TEST_F(Tasks, ExitHookMayAddHooksWhileHooksRun) {
  using namespace hook_growth;
  if (!registered) {
    registered = true;
    win::detail::AddTaskExitHook([](HTASK) {
      if (!armed) return;
      armed = false;
      for (int i = 0; i < 64; ++i) win::detail::AddTaskExitHook([](HTASK) { ++addedRuns; });
    });
  }
  addedRuns = 0;
  armed = true;
  RunInTask([] {});
  EXPECT_FALSE(armed);
  // Every added hook ran, the 64 just added among them.
  const int firstEnd = addedRuns;
  EXPECT_GE(firstEnd, 64);
  EXPECT_EQ(firstEnd % 64, 0);
  addedRuns = 0;
  RunInTask([] {});
  EXPECT_EQ(addedRuns, firstEnd);
}

TEST_F(Tasks, ResetEndsTasksThatNeverQuit) {
  int unwound = 0;
  struct Guard {
    int* n;
    ~Guard() { ++*n; }
  };
  StartTask([&] {
    Guard g{&unwound};
    for (;;) {
      MSG msg;
      if (!GetMessage(&msg, HWND(), 0, 0)) break;
    }
  });
  StartTask([&] {
    Guard g{&unwound};
    try {
      for (;;) Yield();  // ignores every signal; only the unwind ends it
    } catch (...) {
      throw;
    }
  });
  EXPECT_EQ(GetNumTasks(), 2);
  ResetDesktop();
  EXPECT_EQ(unwound, 2);
  EXPECT_EQ(GetNumTasks(), 0);
}

std::vector<std::string>* g_lines = nullptr;

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

int Echoer(HINSTANCE instance, HINSTANCE, const char* cmdLine, int) {
  g_lines->push_back(cmdLine);
  WNDCLASS wc;
  wc.lpfnWndProc = PlainProc;
  wc.hInstance = instance;
  wc.lpszClassName = "EchoerWnd";
  RegisterClass(&wc);
  CreateWindow("EchoerWnd", "Echoer", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(), instance, nullptr);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

TEST_F(Tasks, WinExecSplitsWithoutAShellAndStartsKnownProgramsToTheirFirstWait) {
  std::vector<std::string> lines;
  g_lines = &lines;
  win::RegisterProgram("echoer", Echoer);
  RunInTask([&] {
    struct Case {
      const char* cmdLine;
      bool started;
      const char* tail;
    };
    const Case cases[] = {
        {"echoer $(touch /tmp/h1_never) | rm -rf x ; `id`", true, "$(touch /tmp/h1_never) | rm -rf x ; `id`"},
        {"  \"C:\\Program Files\\ECHOER.EXE\"   a  \"b c\"", true, "a  \"b c\""},
        {"ECHOER", true, ""},
        {"echoer;id", false, nullptr},
        {"", false, nullptr},
        {"   ", false, nullptr},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.cmdLine);
      lines.clear();
      UINT result = WinExec(c.cmdLine, SW_SHOW);
      if (c.started) {
        ASSERT_GT(result, 32);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.tail);
        // Its window exists as soon as WinExec returns.
        HWND window = FindWindow("EchoerWnd", nullptr);
        ASSERT_TRUE(window);
        EXPECT_EQ(GetWindowWord(window, GWW_HINSTANCE), result);
        PostMessage(window, WM_CLOSE, 0, 0);
        PostAppMessage(GetWindowTask(window), WM_QUIT, 0, 0);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
      } else {
        EXPECT_LT(result, 32);
        EXPECT_TRUE(lines.empty());
      }
    }
    EXPECT_EQ(WinExec(nullptr, SW_SHOW), 2);
  });
  g_lines = nullptr;
  EXPECT_NE(::access("/tmp/h1_never", F_OK), 0);
}

int WaitsThenReturns(HINSTANCE, HINSTANCE, const char* cmdLine, int) {
  SetTimer(HWND(), 0, 5000, nullptr);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0) && msg.message != WM_TIMER) {
  }
  return std::atoi(cmdLine);
}

// Virtual clock: RunDesktop drives until the last task ends.
TEST_F(Tasks, RunDesktopReturnsTheExitCodeOfTheLastTaskToEnd) {
  win::RegisterProgram("waiter", WaitsThenReturns);
  EXPECT_GT(win::detail::StartProgramTask("waiter", "7", "", SW_SHOW), 32);
  EXPECT_EQ(GetNumTasks(), 1);
  EXPECT_EQ(win::RunDesktop(), 7);
  EXPECT_EQ(GetNumTasks(), 0);
}

// A task still waiting when the desktop goes (a program alive at process
// exit) keeps what its stack points to; the leak check must not report it.
TEST_F(Tasks, WhatATaskLeftWaitingHoldsIsNoLeakAtExit) {
  EXPECT_EXIT(
      {
        StartTask([] {
          std::string* held = new std::string(200, 'x');
          MSG msg;
          while (GetMessage(&msg, HWND(), 0, 0)) {
          }
          delete held;
        });
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        std::exit(0);  // the desktop goes with the process, the task still waiting
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
