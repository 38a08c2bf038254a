// The two things the desktop's bookkeeping (memory ledger, module users, tokens)
// needs from the scheduler: which task is running, and a call when a task ends.
#pragma once

#include <functional>

#include "win/types.h"

namespace win::detail {

// The running task, or a null handle when no task runs (start-up, tests).
HTASK CurrentTaskOrNull();

// Called once per ending task, after its windows and timers are gone and before
// its handle is released. Hooks run in the order they were added.
void AddTaskExitHook(std::function<void(HTASK)> hook);

}  // namespace win::detail
