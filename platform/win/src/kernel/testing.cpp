// The test helpers: reset, RunInTask, StartTask, PumpUntil.
#include "win/testing.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "desktop_state.h"

namespace win::testing {
namespace {

// The list lives outside the desktop, so hooks survive ReplaceDesktop and run again on each later
// reset.
std::vector<std::function<void()>>& Hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

// Drives the desktop until the task has ended; aborts if it never does, as a
// suspended task must not be destroyed.
void EndTaskOrAbort(HTASK task) {
  using namespace win::detail;
  BeginTerminate(FindTask(task));
  // The limit counts scheduler steps, not time. The task is looked up by handle on every pass,
  // because it can end during RunOne.
  for (int step = 0; step < 1000000 && FindTask(task); ++step) {
    if (!RunOne()) Idle(0);
  }
  if (FindTask(task)) {
    std::fprintf(stderr, "desktop: a task does not end after being told to\n");
    std::abort();
  }
}

}  // namespace

void ResetDesktop(ClockKind clock) {
  using namespace win::detail;
  if (D().running) throw std::logic_error("ResetDesktop called inside a task");
  std::vector<HTASK> alive;
  // Handles are copied out first, so that ending tasks cannot disturb a walk over the desktop's
  // own order list.
  for (Task* task : D().order) alive.push_back(task->handle);
  // Every task is told to end before any is waited for. The desktop is replaced only when all of
  // them have gone.
  for (HTASK task : alive) BeginTerminate(FindTask(task));
  for (HTASK task : alive) EndTaskOrAbort(task);
  ReplaceDesktop(clock == ClockKind::Virtual);
  // Hooks run last, so what they set up lands in the new desktop.
  for (auto& hook : Hooks()) hook();
}

void RunInTask(std::function<void()> body, std::chrono::milliseconds guard, const std::string& program) {
  using namespace win::detail;
  if (D().running) throw std::logic_error("RunInTask called inside a task");
  std::exception_ptr error;
  Task* task = CreateTask(NormaliseProgramName(program), nullptr);
  if (!task) throw std::runtime_error("RunInTask: no task could be made");
  // The body holds a reference to the local error, so RunInTask must not return or throw while the
  // task is alive. That is why EndTaskOrAbort comes before the throw at the guard.
  task->body = [&error, body = std::move(body)]() -> int {
    try {
      body();
    } catch (const TaskUnwind&) {
      // TaskUnwind has to travel on out of the body. Kept in error, it would be reported to the
      // caller as a failure of the test.
      throw;
    } catch (...) {
      error = std::current_exception();
    }
    return 0;
  };
  // From here on only the handle is used, as the task may end inside the calls below.
  const HTASK handle = task->handle;
  RunToFirstWait(task);
  if (!PumpUntil([handle] { return !IsTask(handle); }, guard)) {
    EndTaskOrAbort(handle);
    throw std::runtime_error("RunInTask: the body was still running at the guard");
  }
  if (error) std::rethrow_exception(error);
}

HTASK StartTask(std::function<void()> body, const std::string& program) {
  using namespace win::detail;
  Task* task = CreateTask(NormaliseProgramName(program), nullptr);
  if (!task) return HTASK();
  // Unlike RunInTask, nothing here catches what the body throws, and the caller gets the handle
  // without waiting for the task to end.
  task->body = [body = std::move(body)]() -> int {
    body();
    return 0;
  };
  const HTASK handle = task->handle;
  RunToFirstWait(task);
  return handle;
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard) {
  using namespace win::detail;
  using Clock = std::chrono::steady_clock;
  // The guard is measured in real time even when the desktop runs on a virtual clock.
  const Clock::time_point deadline = Clock::now() + guard;
  // Inside a task the waiting is done by pumping messages; outside, the scheduler is driven
  // directly. Both loops test the condition before the deadline, so one that already holds
  // succeeds even with a guard of zero.
  if (D().running) {
    while (!condition()) {
      if (Clock::now() >= deadline) return false;
      MSG msg;
      if (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // Leave the quit for the task's own loop.
          PostQuitMessage(int(msg.wParam));
          return condition();
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
    return true;
  }
  while (!condition()) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    if (!RunOne()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      // A single idle lasts at most 100 ms, so the condition is looked at again regularly: with
      // 250 ms left the wait is 100, with 40 left it is 40.
      Idle(int(std::min<long long>(left, 100)));
    }
  }
  return true;
}

void SetVirtualTime(DWORD now) { win::detail::D().virtualNow = now; }

void AddResetHook(std::function<void()> hook) { Hooks().push_back(std::move(hook)); }

}  // namespace win::testing
