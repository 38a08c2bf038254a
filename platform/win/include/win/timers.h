// Timers and the desktop clock. One clock serves the whole desktop: the real
// monotonic clock, or (tests) a virtual clock that moves only when nothing can
// run, or when a task polls GetTickCount or PeekMessage with nothing to do:
// it first polls the descriptors without waiting and steps only when none is
// ready, to the next timer due or by 55 ms when none is due. A 61-second wait
// thus takes no real time.
//
// A timer belongs to its window's task (or to the calling task for a null
// window). WM_TIMER is made when the task looks for a message and finds no
// posted one; at most one is ever pending per (window, id), so a slow task
// sees one tick, not a burst. Setting an existing (window, id) restarts it.
#pragma once

#include <cstdint>

#include "win/types.h"

using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT id, DWORD time);

// Returns the timer id (for a null window a new one), 0 on failure (a stale
// window, or one of another task).
UINT SetTimer(HWND hwnd, UINT id, UINT milliseconds, TIMERPROC proc);
// FALSE for a timer that is not the calling task's.
BOOL KillTimer(HWND hwnd, UINT id);
// Milliseconds on the desktop clock (wraps after 49.7 days, as Win16's did).
DWORD GetTickCount();
DWORD GetCurrentTime();

namespace win {
enum class ClockKind { Virtual, Real };
ClockKind DesktopClock();
// The desktop clock's reading without stepping it.
DWORD DesktopTime();
// Seconds since 1970 on the desktop's clock: the real time, or on the virtual
// clock the reset's real time moved on with the virtual clock, so a program's
// minutes follow the ticks it waits for.
std::int64_t DesktopWallTime();
}  // namespace win
