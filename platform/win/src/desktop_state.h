// Private state of the desktop: tasks, windows, classes, timers, descriptor
// watches and tokens, held in one object that the tests can reset. Only the
// files of platform/win/src include this.
#pragma once

#include <boost/context/fiber.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "win/handle_table.h"
#include "win/messages.h"
#include "win/tasks.h"
#include "win/timers.h"
#include "win/types.h"
#include "win/window.h"

namespace win::detail {

struct Task;

// A message sent to another task's window. It lives on the sender's stack
// until `done`; the receiver reaches it through its `incoming` list.
struct SentMessage {
  HWND hwnd;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  Task* sender = nullptr;
  Task* receiver = nullptr;
  LRESULT result = 0;
  bool done = false;
};

// A sent message the receiver is running; `message` becomes null once
// ReplyMessage has answered it (the sender may be gone by then).
struct ServingEntry {
  SentMessage* message = nullptr;
};

enum class WaitKind {
  Running,   // not waiting
  Messages,  // GetMessage: a message matching the filter
  Anything,  // WaitMessage: any message at all
  Yield,     // runs again after the others had their turn
  Reply,     // SendMessage to another task: the reply
};

struct Task {
  HTASK handle;
  HINSTANCE instance;
  HINSTANCE prevInstance;
  std::string program;  // normalised program name
  std::string cmdLine;
  std::string workDir;
  UINT nCmdShow = 1;
  std::function<int()> body;

  // Fiber and the scheduler's context while this task runs.
  boost::context::fiber context;
  boost::context::fiber scheduler;
  bool started = false;
  bool finished = false;
  void* asanFakeStack = nullptr;
  const void* stackBottom = nullptr;
  std::size_t stackSize = 0;
  const void* schedulerBottom = nullptr;
  std::size_t schedulerSize = 0;

  // Queue.
  std::deque<MSG> posted;
  std::size_t queueLimit = 8;
  std::deque<SentMessage*> incoming;
  std::vector<ServingEntry> serving;
  std::vector<SentMessage*> sending;  // outstanding sends, innermost last
  bool quit = false;
  int quitCode = 0;
  DWORD lastMessageTime = 0;

  // Wait state, read by the scheduler.
  WaitKind wait = WaitKind::Running;
  HWND filterHwnd;
  UINT filterMin = 0;
  UINT filterMax = 0;
  Task* returnTo = nullptr;  // resumed first once this task first waits

  bool terminating = false;
  int waitsWhileTerminating = 0;
  int exitCode = 0;

  std::unordered_map<std::size_t, std::shared_ptr<void>> locals;
};

struct WindowClass {
  HINSTANCE instance;  // null for the desktop's own classes (controls)
  std::string name;
  WNDCLASS wc{};
  std::string menuName;
  ATOM atom = 0;
  bool system = false;
};

struct Window {
  HWND hwnd;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  Task* task = nullptr;
  HINSTANCE instance;
  HWND parent;  // WS_CHILD windows
  HWND owner;   // other windows created with a parent
  std::vector<HWND> children;  // first child first
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  WORD id = 0;
  RECT rect;  // in the parent's client coordinates (screen for top-level)
  std::vector<BYTE> extra;
  bool destroying = false;
  bool updatePending = false;
  bool eraseOnPaint = false;
  RECT update;
};

struct Timer {
  HWND hwnd;
  Task* task = nullptr;
  UINT id = 0;
  DWORD interval = 0;
  DWORD due = 0;
  TIMERPROC proc = nullptr;
};

struct FdWatch {
  int fd = -1;
  HWND hwnd;
  UINT message = 0;
  LPARAM lParam = 0;
  bool pending = false;  // a notification is queued and not yet dispatched
};

struct DesktopFd {
  int fd = -1;
  std::function<void()> onReadable;
};

struct TokenEntry {
  bool code = false;
  Task* owner = nullptr;  // null: made outside any task, resolves anywhere
  void* data = nullptr;
  FARPROC proc = nullptr;
  DWORD size = 0;
};

struct Desktop {
  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  // Never destroys a suspended fiber (which would unwind it from outside).
  ~Desktop();

  HandleTable<Task> tasks{0x0020, 0xFFFF};
  std::vector<Task*> order;  // round-robin order (start order)
  std::size_t cursor = 0;
  Task* current = nullptr;  // whose identity is in effect (TaskLocal, queues)
  Task* running = nullptr;  // whose fiber is executing
  Task* hint = nullptr;     // resumed first when runnable
  unsigned resumesSincePoll = 0;
  int lastExitCode = 0;

  std::map<std::string, ProgramEntry> programs;

  DWORD nextClassAtom = 0xC000;
  std::vector<std::shared_ptr<WindowClass>> classes;
  HandleTable<Window> windows{1, 0xFFFE};  // 0xFFFF is HWND_BROADCAST
  std::vector<HWND> topLevel;               // top of the z-order first
  HWND focus;

  std::map<std::string, UINT> registeredMessages;  // upper-cased names
  DWORD nextRegisteredMessage = 0xC000;

  bool virtualClock = true;
  DWORD virtualNow = 1000;
  std::chrono::steady_clock::time_point realEpoch = std::chrono::steady_clock::now();
  // Wall time (ms since 1970) at virtual time 0, so the virtual day starts at
  // the real time of the reset (virtualNow starts at 1000).
  std::int64_t virtualWallBaseMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() -
      1000;
  std::vector<Timer> timers;

  std::vector<FdWatch> fdWatches;
  std::vector<DesktopFd> desktopFds;

  HandleTable<TokenEntry> farTokens{1, 0xFFFF};
  HandleTable<TokenEntry> nearTokens{1, 0xFFFF};

  std::vector<std::string> helpCalls;  // WinHelp, as asked
};

Desktop& D();
// Replaces the desktop's state with a fresh one (no task may be alive).
void ReplaceDesktop(bool virtualClock);

// Thrown out of a wait of a task that is being ended and keeps waiting.
struct TaskUnwind {};

// --- scheduler (scheduler.cpp) ---
// The running task for a call that may wait; throws NotInTaskError otherwise.
Task* RequireWaitingTask(const char* call);
// Suspends the running task with its wait state set; returns when resumed.
void SwitchToScheduler(Task* task);
// Marks the task as being ended; its waits return at once from now on.
void BeginTerminate(Task* task);
// True when the task is being ended (counts the waits; throws TaskUnwind past a bound).
bool TerminatingWait(Task* task);
Task* FindTask(HTASK handle);
Task* TaskOfInstanceOrNull(HINSTANCE instance);
// Creates a task (not started) and returns it; null when no handle is left.
Task* CreateTask(const std::string& program, std::function<int()> body);
// Runs a new task until its first wait (from a task or from the scheduler).
void RunToFirstWait(Task* task);
// One scheduling step from the scheduler's context; false when nothing ran.
bool RunOne();
// Nothing can run: poll descriptors (waiting at most `maxWaitMs` on the real
// clock) or step the virtual clock.
void Idle(int maxWaitMs);
std::string NormaliseProgramName(const std::string& name);
bool IsRegisteredProgram(const std::string& name);


// --- messages (messages.cpp) ---
bool Runnable(Task* task);
// Serves one message sent to the task, if any; returns whether it served one.
bool ServeOneIncoming(Task* task);
void DropQueue(Task* task);
bool PostToTask(Task* task, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcOf(Window* window, UINT message, WPARAM wParam, LPARAM lParam);

// --- windows (windows.cpp) ---
Window* FindWindowRecord(HWND hwnd);
void DestroyTaskWindows(Task* task);
void ReleaseTaskClasses(Task* task);
void DropMessagesFor(HWND hwnd);

// --- timers (timers.cpp) ---
DWORD ClockNow();
bool TimerDue(const Timer& timer, DWORD now);
void StepVirtualClock();
// Milliseconds until the next timer falls due (-1 when none is set).
int MsUntilNextTimer();
void KillWindowTimers(HWND hwnd);
void KillTaskTimers(Task* task);

// --- descriptors (fdwatch.cpp) ---
// Polls the armed descriptors; returns true when anything became ready.
bool PollDescriptors(int timeoutMs);
void RearmOnDispatch(const MSG& msg);
void DropWindowWatches(HWND hwnd);

// --- tokens (tokens.cpp) ---
void DropTaskTokens(Task* task);

}  // namespace win::detail
