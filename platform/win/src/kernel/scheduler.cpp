// The cooperative scheduler: one fiber per task, resumed only from the
// scheduler's own context, so every switch goes task -> scheduler -> task and
// the sanitizer annotations stay in two places.
#include <boost/context/protected_fixedsize_stack.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "desktop_state.h"
#include "win/modules.h"
#include "win/task_hooks.h"

#if defined(__SANITIZE_ADDRESS__)
#define WIN_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WIN_FIBER_ASAN 1
#endif
#endif
#ifdef WIN_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace win::detail {
namespace {

namespace ctx = boost::context;

// 1 MiB usable; the protected stack adds a guard page below it.
constexpr std::size_t kStackSize = std::size_t{1} << 20;
// Waits a task being ended may make before its wait throws TaskUnwind.
constexpr int kTerminateWaitLimit = 1000;
// Scheduling steps between descriptor polls while tasks stay busy.
constexpr unsigned kPollEvery = 64;

// Must be the last step on the stack being left. The sanitizer stores that stack's fake frames in
// fakeStack; a null fakeStack means the fiber never comes back, so they are freed instead.
void StartSwitch(void** fakeStack, const void* bottom, std::size_t size) {
#ifdef WIN_FIBER_ASAN
  __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#else
  (void)fakeStack, (void)bottom, (void)size;
#endif
}

// Must be the first step on the stack just entered. It takes the value StartSwitch saved for this
// stack, and bottom and size receive the bounds of the stack that was left.
void FinishSwitch(void* fakeStack, const void** bottom, std::size_t* size) {
#ifdef WIN_FIBER_ASAN
  __sanitizer_finish_switch_fiber(fakeStack, bottom, size);
#else
  (void)fakeStack, (void)bottom, (void)size;
#endif
}

// A protected stack that tells the task where it lies, for the annotations.
class RecordingStack {
 public:
  explicit RecordingStack(Task* task) : task_(task), inner_(kStackSize) {}
  ctx::stack_context allocate() {
    ctx::stack_context sc = inner_.allocate();
    // Stacks grow downwards and sp is the high end, so the low end is sp minus size. That range
    // includes the guard page.
    task_->stackBottom = static_cast<char*>(sc.sp) - sc.size;
    task_->stackSize = sc.size;
    return sc;
  }
  void deallocate(ctx::stack_context& sc) noexcept {
#ifdef WIN_FIBER_ASAN
    // A task that ended inside its frames leaves their redzones poisoned;
    // memory mapped later at these addresses must not inherit them.
    __asan_unpoison_memory_region(static_cast<char*>(sc.sp) - sc.size, sc.size);
#endif
    inner_.deallocate(sc);
  }

 private:
  Task* task_;
  ctx::protected_fixedsize_stack inner_;
};

std::unique_ptr<Desktop>& DesktopPtr() {
  static std::unique_ptr<Desktop> desktop = std::make_unique<Desktop>();
  return desktop;
}

std::vector<std::function<void(HTASK)>>& ExitHooks() {
  static std::vector<std::function<void(HTASK)>> hooks;
  return hooks;
}

void Log(const Task* task, const char* what) {
  std::fprintf(stderr, "desktop: task %s (%u): %s\n", task->program.c_str(), unsigned(task->handle.value()), what);
}

// Runs in the ending task, so window procedures and destructors see it.
void EndTask(Task* task) {
  DestroyTaskWindows(task);
  KillTaskTimers(task);
  ReleaseTaskClasses(task);
  {
    // The values are moved out before they are destroyed, so a destructor that asks for a
    // task-local slot reaches an empty map and not the one being torn down.
    auto locals = std::move(task->locals);
    task->locals.clear();
    locals.clear();
  }
  // By index, on a copy of each hook: a hook may add another one (a module's
  // first use from inside a hook), which reallocates the list.
  for (std::size_t i = 0; i < ExitHooks().size(); ++i) {
    std::function<void(HTASK)> hook = ExitHooks()[i];
    try {
      // One failing hook is logged and the remaining hooks still run.
      hook(task->handle);
    } catch (const std::exception& e) {
      Log(task, e.what());
    }
  }
  DropTaskTokens(task);
  // Messages still held here will get no answer, so each is marked done with result 0 before the
  // list is dropped.
  for (SentMessage* sent : task->incoming) {
    sent->result = 0;
    sent->done = true;
  }
  task->incoming.clear();
  DropQueue(task);
}

ctx::fiber TaskMain(Task* task, ctx::fiber&& scheduler) {
  // A new fiber has no saved fake stack, hence the null. The call also records the scheduler's
  // stack bounds, which later switches back need.
  FinishSwitch(nullptr, &task->schedulerBottom, &task->schedulerSize);
  task->scheduler = std::move(scheduler);
  try {
    task->exitCode = task->body();
  } catch (const TaskUnwind&) {
  } catch (const std::exception& e) {
    Log(task, (std::string("ended by an exception: ") + e.what()).c_str());
  } catch (...) {
    Log(task, "ended by an exception");
  }
  try {
    // Whatever the body captured is destroyed here, on the task's own stack and while it is still
    // the current task, before its windows and locals go.
    task->body = nullptr;
    EndTask(task);
  } catch (const std::exception& e) {
    Log(task, (std::string("clean-up failed: ") + e.what()).c_str());
  } catch (...) {
    Log(task, "clean-up failed");
  }
  // Set only after the clean-up. Resume reads it once control is back on the scheduler's stack and
  // only then reaps, because a task cannot free the stack it is running on.
  task->finished = true;
  StartSwitch(nullptr, task->schedulerBottom, task->schedulerSize);
  // Returning the scheduler's fiber ends this one and continues the scheduler inside resume().
  return std::move(task->scheduler);
}

void Reap(Task* task) {
  Desktop& d = D();
  auto it = std::find(d.order.begin(), d.order.end(), task);
  if (it != d.order.end()) {
    std::size_t index = std::size_t(it - d.order.begin());
    d.order.erase(it);
    // Keeps the round-robin position on the same task. With three tasks and cursor 2, removing
    // index 0 makes the cursor 1. When the cursor's own task is removed, the cursor then names its
    // successor, or wraps to 0 at the end.
    if (d.cursor > index) --d.cursor;
    if (d.cursor >= d.order.size()) d.cursor = 0;
  }
  if (d.hint == task) d.hint = nullptr;
  // Tasks refer to each other by plain pointer, so the references in hint and returnTo are cleared
  // before the table gives the task up.
  for (Task* other : d.order) {
    if (other->returnTo == task) other->returnTo = nullptr;
  }
  d.lastExitCode = task->exitCode;
  // Copied out because the task must not be touched after Remove.
  HINSTANCE instance = task->instance;
  d.tasks.Remove(task->handle.value());
  ReleaseInstanceHandle(instance);
}

void Resume(Task* task) {
  Desktop& d = D();
  if (!task->started) {
    task->started = true;
    // The stack is allocated while the fiber is constructed, and RecordingStack fills in
    // stackBottom and stackSize then. So the bounds are known before the StartSwitch below, even
    // on the first resume.
    task->context = ctx::fiber(std::allocator_arg, RecordingStack(task),
                               [task](ctx::fiber&& scheduler) { return TaskMain(task, std::move(scheduler)); });
  }
  d.current = d.running = task;
  void* fakeStack = nullptr;
  StartSwitch(&fakeStack, task->stackBottom, task->stackSize);
  // A fiber object is used up by resume(). The returned one stands for the point where the task
  // stopped, and is empty once the task has ended.
  task->context = std::move(task->context).resume();
  FinishSwitch(fakeStack, nullptr, nullptr);
  d.current = d.running = nullptr;
  if (task->finished) Reap(task);
}

bool Yielding(const Task* task) { return task->started && task->wait == WaitKind::Yield; }

Task* PickRoundRobin(bool yielders) {
  Desktop& d = D();
  const std::size_t n = d.order.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Starts at the cursor and wraps. With three tasks and cursor 2 the order is 2, 0, 1; picking
    // 0 moves the cursor to 1, so the picked task is tried last next time. With no tasks the loop
    // is skipped and nothing is divided by zero.
    std::size_t index = (d.cursor + i) % n;
    Task* task = d.order[index];
    if (yielders ? Yielding(task) : Runnable(task)) {
      d.cursor = (index + 1) % n;
      return task;
    }
  }
  return nullptr;
}

}  // namespace

Desktop::~Desktop() {
  for (WORD handle : tasks.Handles()) {
    Task* task = tasks.Find(handle);
    // Destroying a suspended fiber would unwind its stack. Moving it to a heap object that is
    // never deleted leaves the task with an empty fiber, so destroying the task unwinds nothing.
    if (task->started && !task->finished && task->context) {
      // Left alive at process exit: its stack is leaked, not unwound. What
      // the stack still points to is not a leak of the program's.
      auto* kept = new ctx::fiber(std::move(task->context));
#ifdef WIN_FIBER_ASAN
      __lsan_ignore_object(kept);
      const std::size_t guard = std::size_t(::sysconf(_SC_PAGESIZE));
      if (task->stackBottom && task->stackSize > guard)
        __lsan_register_root_region(static_cast<const char*>(task->stackBottom) + guard, task->stackSize - guard);
#else
      static_cast<void>(kept);
#endif
    }
  }
}

Desktop& D() { return *DesktopPtr(); }

void ReplaceDesktop(bool virtualClock) {
  // The new desktop is complete and installed before the old one is destroyed. Exit hooks and the
  // idle hook live outside the desktop and survive the change.
  DesktopPtr() = std::make_unique<Desktop>();
  DesktopPtr()->virtualClock = virtualClock;
}

Task* RequireWaitingTask(const char* call) {
  Desktop& d = D();
  if (!d.running) throw NotInTaskError(std::string(call) + " called outside any task");
  // The two differ inside an IdentityScope. The stack belongs to the running task, so waiting
  // under another identity would park the wrong one.
  if (d.current != d.running) {
    throw NotInTaskError(std::string(call) + " called from a callback running as another task");
  }
  return d.running;
}

void SwitchToScheduler(Task* task) {
  Desktop& d = D();
  // Used once: at its first switch away, a newly started task names the task that started it as
  // the next candidate.
  if (task->returnTo) {
    d.hint = task->returnTo;
    task->returnTo = nullptr;
  }
  StartSwitch(&task->asanFakeStack, task->schedulerBottom, task->schedulerSize);
  task->scheduler = std::move(task->scheduler).resume();
  FinishSwitch(task->asanFakeStack, &task->schedulerBottom, &task->schedulerSize);
}

void BeginTerminate(Task* task) {
  if (task) task->terminating = true;
}

bool TerminatingWait(Task* task) {
  if (!task->terminating) return false;
  // Waits 1 to 1000 return true and wait 1001 throws. The exception is caught in TaskMain, which
  // still does the clean-up.
  if (++task->waitsWhileTerminating > kTerminateWaitLimit) throw TaskUnwind{};
  return true;
}

Task* FindTask(HTASK handle) {
  if (!handle) return nullptr;
  Task* task = D().tasks.Find(handle.value());
  // A finished task stays in the table until Reap, but callers are already told it is gone.
  return (task && !task->finished) ? task : nullptr;
}

Task* TaskOfInstanceOrNull(HINSTANCE instance) {
  if (!instance) return nullptr;
  for (Task* task : D().order) {
    if (task->instance == instance && !task->finished) return task;
  }
  return nullptr;
}

Task* CreateTask(const std::string& program, std::function<int()> body) {
  Desktop& d = D();
  auto owned = std::make_unique<Task>();
  Task* task = owned.get();
  WORD handle = d.tasks.Add(std::move(owned));
  if (!handle) return nullptr;
  task->handle = HTASK(handle);
  task->program = program;
  task->body = std::move(body);
  task->instance = NewInstanceHandle(program);
  if (!task->instance) {
    d.tasks.Remove(handle);
    return nullptr;
  }
  // Searches from the newest task back, so with two copies running a third gets the second one's
  // instance. The new task joins the order only afterwards and cannot find itself.
  for (auto it = d.order.rbegin(); it != d.order.rend(); ++it) {
    if ((*it)->program == program && !(*it)->finished) {
      task->prevInstance = (*it)->instance;
      break;
    }
  }
  d.order.push_back(task);
  return task;
}

void RunToFirstWait(Task* task) {
  Desktop& d = D();
  // With no task running, the caller is already on the scheduler's side and can resume the task
  // directly.
  if (!d.running) {
    Resume(task);
    return;
  }
  Task* me = RequireWaitingTask("Starting a task");
  task->returnTo = me;
  d.hint = task;
  // Yield keeps the starter eligible for RunOne while the new task runs; it is set back to Running
  // once control returns.
  me->wait = WaitKind::Yield;
  SwitchToScheduler(me);
  me->wait = WaitKind::Running;
}

bool RunOne() {
  Desktop& d = D();
  if (d.running) throw std::logic_error("the scheduler was entered from inside a task");
  // Counts calls, so every 64th one polls and busy tasks cannot starve the descriptors.
  if (++d.resumesSincePoll >= kPollEvery) {
    d.resumesSincePoll = 0;
    PollDescriptors(0);
  }
  Task* pick = nullptr;
  if (d.hint && (Runnable(d.hint) || Yielding(d.hint))) pick = d.hint;
  // The hint holds for one step only and is dropped even when its task could not run.
  d.hint = nullptr;
  if (!pick) pick = PickRoundRobin(false);
  if (!pick) {
    // Only tasks that yielded can run: this counts as every task waiting.
    pick = PickRoundRobin(true);
    // Under the virtual clock, time moves on here if the poll reports nothing, so tasks that yield
    // in a loop while waiting for a timer still see it advance.
    if (pick && !PollDescriptors(0) && d.virtualClock) StepVirtualClock();
  }
  if (!pick) return false;
  Resume(pick);
  return true;
}

std::function<bool()>& IdleHook() {
  static std::function<bool()> hook;
  return hook;
}

void SetIdleHook(std::function<bool()> hook) { IdleHook() = std::move(hook); }

void Idle(int maxWaitMs) {
  Desktop& d = D();
  // A hook that returns true has dealt with this idle turn, and neither polling nor the clock
  // follows.
  if (IdleHook() && IdleHook()()) return;
  if (d.virtualClock) {
    if (!PollDescriptors(0)) StepVirtualClock();
    return;
  }
  int timeout = MsUntilNextTimer();
  // With a limit of 1000, a timer due in 30 ms gives 30, one due in 5000 gives 1000, and a
  // negative value, meaning no timer, gives 1000.
  if (timeout < 0 || timeout > maxWaitMs) timeout = maxWaitMs;
  PollDescriptors(timeout);
}

std::string NormaliseProgramName(const std::string& name) {
  std::string base = name;
  std::size_t slash = base.find_last_of("\\/");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  for (char& c : base) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Compared after lowercasing, so C:\APPS\EDIT.EXE becomes edit. A name that is just .exe is
  // kept, and only one suffix is removed.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0) base.resize(base.size() - 4);
  return base;
}

bool IsRegisteredProgram(const std::string& name) {
  return D().programs.count(NormaliseProgramName(name)) != 0;
}

HTASK CurrentTaskOrNull() {
  Task* task = D().current;
  return task ? task->handle : HTASK();
}

void AddTaskExitHook(std::function<void(HTASK)> hook) { ExitHooks().push_back(std::move(hook)); }

std::size_t NewTaskLocalKey() {
  static std::atomic<std::size_t> next{1};
  return next++;
}

std::shared_ptr<void>& CurrentTaskLocalSlot(std::size_t key, const char* what) {
  Task* task = D().current;
  if (!task) throw NotInTaskError(std::string(what) + " used outside any task");
  // The first use of a key creates an empty slot, unlike InstanceTaskLocalSlot, which returns null
  // for a missing one.
  return task->locals[key];
}

std::shared_ptr<void>* InstanceTaskLocalSlot(HINSTANCE instance, std::size_t key) {
  Task* task = TaskOfInstanceOrNull(instance);
  if (!task) return nullptr;
  auto it = task->locals.find(key);
  return it == task->locals.end() ? nullptr : &it->second;
}

IdentityScope::IdentityScope(HTASK task) : saved_(D().current) {
  // Only current changes, while running keeps naming the owner of the stack. An unknown or
  // finished handle leaves the identity as it was.
  if (Task* owner = FindTask(task)) D().current = owner;
}

IdentityScope::~IdentityScope() { D().current = static_cast<Task*>(saved_); }

UINT StartProgramTask(const std::string& program, const std::string& cmdTail, const std::string& workDir,
                      UINT nCmdShow) {
  Desktop& d = D();
  std::string name = NormaliseProgramName(program);
  auto it = d.programs.find(name);
  if (it == d.programs.end()) return 2;
  // A copy, so registering or removing the program later does not affect a task already started.
  ProgramEntry entry = it->second;
  Task* task = CreateTask(name, nullptr);
  if (!task) return 0;
  task->cmdLine = cmdTail;
  task->workDir = workDir;
  task->nCmdShow = nCmdShow;
  // Set after creation because it needs the task itself. The command line is passed as a pointer
  // into the task, which outlives its body.
  task->body = [task, entry] {
    return entry(task->instance, task->prevInstance, task->cmdLine.c_str(), task->nCmdShow);
  };
  // Read beforehand, as a program that ends without waiting may already be reaped when
  // RunToFirstWait returns.
  HINSTANCE instance = task->instance;
  RunToFirstWait(task);
  return instance.value();
}

}  // namespace win::detail

void win::RegisterProgram(const std::string& name, ProgramEntry entry) {
  auto& programs = detail::D().programs;
  std::string key = detail::NormaliseProgramName(name);
  // A null entry removes the registration, and removing an unknown name does nothing.
  if (entry) {
    programs[key] = entry;
  } else {
    programs.erase(key);
  }
}

int win::RunDesktop() {
  using namespace win::detail;
  if (D().running) throw std::logic_error("RunDesktop called inside a task");
  while (!D().order.empty()) {
    if (!RunOne()) Idle(1000);
  }
  // The exit code of the task reaped last, not of the one started first.
  return D().lastExitCode;
}

BOOL IsTask(HTASK task) { return win::detail::FindTask(task) ? TRUE : FALSE; }

HTASK GetCurrentTask() { return win::detail::CurrentTaskOrNull(); }

int GetNumTasks() { return int(win::detail::D().order.size()); }

HINSTANCE win::CurrentInstance() {
  detail::Task* task = detail::D().current;
  return task ? task->instance : HINSTANCE();
}

HTASK win::TaskOfInstance(HINSTANCE instance) {
  detail::Task* task = detail::TaskOfInstanceOrNull(instance);
  return task ? task->handle : HTASK();
}

std::string win::TaskWorkDir(HTASK task) {
  detail::Task* found = detail::FindTask(task);
  return found ? found->workDir : std::string();
}
