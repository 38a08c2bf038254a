// The desktop clock and the timers.
#include <algorithm>
#include <chrono>

#include "desktop_state.h"

namespace win::detail {

// The milliseconds are cut to 32 bits and wrap after about 49.7 days, so times are compared by
// signed difference, not by size.
DWORD ClockNow() {
  Desktop& d = D();
  if (d.virtualClock) return d.virtualNow;
  using namespace std::chrono;
  return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Works across the wrap while the two times are less than 2^31 ms apart: due 5 with now 0xFFFFFFFB
// gives -10, not yet due; now 8 gives 3, due.
bool TimerDue(const Timer& timer, DWORD now) { return LONG(now - timer.due) >= 0; }

// Jumps straight to the nearest timer still ahead, or by 55 ms if there is none. At 100 with
// timers due at 90, 130 and 400 the step is 30, as the one at 90 is already due.
void StepVirtualClock() {
  Desktop& d = D();
  DWORD step = 55;
  bool found = false;
  for (const Timer& timer : d.timers) {
    LONG ahead = LONG(timer.due - d.virtualNow);
    if (ahead > 0 && (!found || DWORD(ahead) < step)) {
      step = DWORD(ahead);
      found = true;
    }
  }
  d.virtualNow += step;
}

// Gives -1 when no timer lies ahead; timers already due are not counted, so callers must check
// those with TimerDue.
int MsUntilNextTimer() {
  const DWORD now = ClockNow();
  int best = -1;
  for (const Timer& timer : D().timers) {
    LONG ahead = LONG(timer.due - now);
    if (ahead > 0 && (best < 0 || ahead < best)) best = int(ahead);
  }
  return best;
}

void KillWindowTimers(HWND hwnd) {
  auto& timers = D().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
               timers.end());
}

void KillTaskTimers(Task* task) {
  auto& timers = D().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [task](const Timer& t) { return t.task == task; }),
               timers.end());
}

}  // namespace win::detail

using namespace win::detail;

UINT SetTimer(HWND hwnd, UINT id, UINT milliseconds, TIMERPROC proc) {
  Desktop& d = D();
  // At least 1 ms, so a new timer always lies ahead of the present time.
  const DWORD interval = milliseconds ? milliseconds : 1;
  const DWORD now = ClockNow();
  if (hwnd) {
    Window* window = FindWindowRecord(hwnd);
    if (!window || window->destroying || window->task != d.current) return 0;
    for (Timer& timer : d.timers) {
      // The same window and id re-arm the existing timer instead of adding a second one.
      if (timer.hwnd == hwnd && timer.id == id) {
        timer.interval = interval;
        timer.due = now + interval;
        timer.proc = proc;
        return id;
      }
    }
    d.timers.push_back(Timer{hwnd, window->task, id, interval, now + interval, proc});
    return id;
  }
  Task* task = d.current;
  if (!task) return 0;
  // A timer without a window gets a fresh id in its task.
  for (UINT candidate = 1; candidate != 0; ++candidate) {
    // Ids start at 1 because 0 reports failure, and freed ones are used again: with 1 and 3 taken
    // the result is 2.
    bool taken = std::any_of(d.timers.begin(), d.timers.end(), [&](const Timer& t) {
      return !t.hwnd && t.task == task && t.id == candidate;
    });
    if (!taken) {
      d.timers.push_back(Timer{HWND(), task, candidate, interval, now + interval, proc});
      return candidate;
    }
  }
  return 0;
}

// Only timers of the current task can be killed, and a null window matches only timers without
// one.
BOOL KillTimer(HWND hwnd, UINT id) {
  Desktop& d = D();
  Task* task = d.current;
  auto it = std::find_if(d.timers.begin(), d.timers.end(), [&](const Timer& t) {
    return t.id == id && t.task == task && (hwnd ? t.hwnd == hwnd : !t.hwnd);
  });
  if (it == d.timers.end()) return FALSE;
  d.timers.erase(it);
  return TRUE;
}

DWORD GetTickCount() {
  Desktop& d = D();
  // Reading the time moves the virtual clock on for the running task, so a loop that spins on the
  // tick count reaches its deadline.
  if (d.virtualClock && d.running && d.current == d.running && !PollDescriptors(0)) StepVirtualClock();
  return ClockNow();
}

DWORD GetCurrentTime() { return GetTickCount(); }

win::ClockKind win::DesktopClock() { return D().virtualClock ? ClockKind::Virtual : ClockKind::Real; }

DWORD win::DesktopTime() { return ClockNow(); }
