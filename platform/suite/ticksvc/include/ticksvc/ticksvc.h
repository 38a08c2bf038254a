// TICKSVC: the product family's timer library. Every program's timers go
// through it; the ticks arrive as WM_TIMER to the given window, on the
// desktop clock (win/timers.h), coalesced per (window, id).
#pragma once

#include "win/types.h"

// Starts (or restarts) timer `id` of `window`, ticking every `milliseconds`.
// The two trailing arguments are reserved and ignored (callers pass 0, 0).
// Returns the timer id to keep, or 0 on failure (stale window, zero id).
UINT TICKSETTIMER(HWND window, UINT id, UINT milliseconds, int reserved1, int reserved2);

// Stops the timer; nonzero on success, 0 when no such timer runs.
BOOL TICKKILLTIMER(HWND window, UINT id);
