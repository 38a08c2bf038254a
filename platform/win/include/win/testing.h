// Test helpers for the desktop. Tests drive the desktop from the test's own
// thread of control, which is outside any task: RunInTask runs a body as a
// task and drives the desktop until it ends; PumpUntil drives it until a
// condition holds. Both stop at a wall-clock guard, whichever clock runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "win/timers.h"
#include "win/types.h"

namespace win::testing {

using namespace std::chrono_literals;

// Ends every task (each is resumed until it unwinds), then clears windows,
// classes, timers, watches, tokens, registered messages and programs, every
// global and local block with the memory ledger's history and faults, and
// selects the clock. The virtual clock restarts at 1000 ms. Registered
// modules stay registered.
void ResetDesktop(ClockKind clock = ClockKind::Virtual);

// Runs `body` as a task named `program` and drives the desktop until it
// ends. An exception thrown by the body is rethrown here; a body still running
// at the guard is ended and std::runtime_error is thrown.
void RunInTask(std::function<void()> body, std::chrono::milliseconds guard = 20s,
               const std::string& program = "TEST");

// Starts `body` as a task and runs it to its first wait; returns its task.
HTASK StartTask(std::function<void()> body, const std::string& program = "TEST");

// Drives the desktop until `condition` holds or the guard passes; returns
// whether it holds. Inside a task it dispatches the task's own messages.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard = 20s);

// Sets the virtual clock (wrap-around tests).
void SetVirtualTime(DWORD now);
// Sets the virtual clock's wall time (seconds since 1970) from now on.
void SetVirtualWallTime(std::int64_t seconds);

// Runs after every reset (other modules clear their own desktop-wide state).
void AddResetHook(std::function<void()> hook);

}  // namespace win::testing
