// Placeholder until the scheduler provides the real hooks.
#include "win/task_hooks.h"

#include <vector>

namespace win::detail {
namespace {
std::vector<std::function<void(HTASK)>>& Hooks() {
  static std::vector<std::function<void(HTASK)>> hooks;
  return hooks;
}
}  // namespace
HTASK CurrentTaskOrNull() { return HTASK(); }
void AddTaskExitHook(std::function<void(HTASK)> hook) { Hooks().push_back(std::move(hook)); }
}  // namespace win::detail
