// Tasks: every running program instance is a task with its own stack (a fiber),
// its own message queue and its own instance data. One OS thread runs the tasks
// cooperatively, as Win16 did: a task runs until it waits (GetMessage or
// WaitMessage with nothing for it, PeekMessage finding nothing, Yield, a
// SendMessage to another task's window, a modal loop doing these), and the
// desktop polls its descriptors only when every task waits.
//
// A call that has to wait (GetMessage, PeekMessage, WaitMessage, Yield, a
// SendMessage to another task's window) made outside any task throws
// win::NotInTaskError: there is no queue to wait on, and a test shows the
// mistake at once instead of hanging.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "win/desktop.h"
#include "win/modules.h"
#include "win/types.h"

BOOL IsTask(HTASK task);
// Null outside any task.
HTASK GetCurrentTask();
// Lets the other tasks run; never takes the caller's own posted messages.
void Yield();
int GetNumTasks();

// Starts a program. A program the desktop knows (RegisterProgram) starts as a
// task and runs to its first wait before this returns its instance handle;
// any other name is started as a process from the configured program folders.
// The command line is split on blanks (double quotes group), never given to a
// shell. Returns the instance handle (above 32) or a Win16 error code (0-31).
UINT WinExec(const char* cmdLine, UINT nCmdShow);

namespace win {

class NotInTaskError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The current task's instance (null outside any task) and its task.
HINSTANCE CurrentInstance();
HTASK TaskOfInstance(HINSTANCE instance);
// The working folder the task was started in ("" for a stale task).
std::string TaskWorkDir(HTASK task);

namespace detail {
std::size_t NewTaskLocalKey();
// The slot of `key` in the current task's storage; throws NotInTaskError outside any task.
std::shared_ptr<void>& CurrentTaskLocalSlot(std::size_t key, const char* what);
// The slot of another instance's task, or null when that instance is not running.
std::shared_ptr<void>* InstanceTaskLocalSlot(HINSTANCE instance, std::size_t key);
}  // namespace detail

// Per-task storage: each task sees its own T, made on first use and destroyed
// when the task ends. An object of this class is only a key, so it may be a
// namespace-scope constant of the program.
template <class T>
class TaskLocal {
 public:
  TaskLocal() : key_(detail::NewTaskLocalKey()) {}
  TaskLocal(const TaskLocal&) = delete;
  TaskLocal& operator=(const TaskLocal&) = delete;

  T& get() const {
    std::shared_ptr<void>& slot = detail::CurrentTaskLocalSlot(key_, "TaskLocal");
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  T* operator->() const { return &get(); }
  T& operator*() const { return get(); }

  // What another instance of a program holds (a second instance reading its
  // first one's data, as GetInstanceData did); null when it holds nothing.
  const T* Of(HINSTANCE instance) const {
    std::shared_ptr<void>* slot = detail::InstanceTaskLocalSlot(instance, key_);
    return (slot && *slot) ? static_cast<const T*>(slot->get()) : nullptr;
  }

 private:
  std::size_t key_;
};

}  // namespace win

// A callback bound to the task that made it: a 32-bit far code token. Calling
// it through CallProcInstance from any task runs it under its owner's identity
// (its TaskLocal values and current task); such a callback must not wait.
using PROCINSTANCE = DWORD;
PROCINSTANCE MakeProcInstance(FARPROC proc, HINSTANCE instance);
void FreeProcInstance(PROCINSTANCE proc);

namespace win {
namespace detail {
// Resolves a proc instance to its function and owner; false when stale.
bool ResolveProcInstance(PROCINSTANCE proc, FARPROC* function, HTASK* owner);

// Makes `task` the current identity until destroyed (the running fiber stays).
class IdentityScope {
 public:
  explicit IdentityScope(HTASK task);
  ~IdentityScope();
  IdentityScope(const IdentityScope&) = delete;
  IdentityScope& operator=(const IdentityScope&) = delete;

 private:
  void* saved_;
};
}  // namespace detail

// Calls a proc instance as `Fn` (a function pointer type). A stale proc
// instance returns a value-initialised result without calling anything.
template <class Fn, class... Args>
auto CallProcInstance(PROCINSTANCE proc, Args... args) {
  using Result = decltype(std::declval<Fn>()(args...));
  FARPROC function = nullptr;
  HTASK owner;
  if (!detail::ResolveProcInstance(proc, &function, &owner)) {
    if constexpr (std::is_void_v<Result>) {
      return;
    } else {
      return Result{};
    }
  }
  detail::IdentityScope scope(owner);
  return reinterpret_cast<Fn>(function)(args...);
}

}  // namespace win
