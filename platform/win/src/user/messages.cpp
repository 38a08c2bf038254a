// Queues, posting, sending and retrieval.
#include <algorithm>
#include <cctype>

#include "desktop_state.h"
#include "win/timers.h"

namespace win::detail {
namespace {

// Both bounds 0 mean no filter; otherwise both ends are included.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

// A filter matches that exact window, not its children. Messages posted to no window pass only
// when there is no filter.
bool ForWindow(HWND messageWindow, HWND filter) { return !filter || messageWindow == filter; }

// Climbs from a child through its parents to the first window without WS_CHILD. One hidden link
// makes the whole chain hidden, and so does a parent whose record is gone.
bool VisibleChain(const Window* window) {
  while (window) {
    if (!(window->style & WS_VISIBLE)) return false;
    if (!(window->style & WS_CHILD)) return true;
    window = FindWindowRecord(window->parent);
  }
  return false;
}

// Picks the first match in the order of the handle table. Windows being destroyed or not visible
// are passed over even when an update is pending.
Window* PaintCandidate(Task* task, HWND filter) {
  Desktop& d = D();
  for (WORD handle : d.windows.Handles()) {
    Window* window = d.windows.Find(handle);
    if (window->task == task && window->updatePending && !window->destroying && ForWindow(window->hwnd, filter) &&
        VisibleChain(window)) {
      return window;
    }
  }
  return nullptr;
}

MSG QuitMessage(int code) {
  MSG msg;
  msg.message = WM_QUIT;
  msg.wParam = WPARAM(code);
  msg.time = ClockNow();
  return msg;
}

// Looks for the next message in retrieval order (sent messages aside).
bool FindMessage(Task* task, HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* out) {
  for (auto it = task->posted.begin(); it != task->posted.end(); ++it) {
    if (ForWindow(it->hwnd, filter) && InRange(it->message, filterMin, filterMax)) {
      // Copied before the erase, which invalidates the iterator.
      if (out) *out = *it;
      if (remove) task->posted.erase(it);
      return true;
    }
  }
  // Quit is a flag looked at after the posted messages, so those that match the filter are
  // delivered first. The window filter does not hold it back.
  if (task->quit && InRange(WM_QUIT, filterMin, filterMax)) {
    if (out) *out = QuitMessage(task->quitCode);
    if (remove) task->quit = false;
    return true;
  }
  // WM_PAINT is made up on the spot and remove has no effect on it: it comes back on each search
  // until the window's updatePending is cleared.
  if (InRange(WM_PAINT, filterMin, filterMax)) {
    if (Window* window = PaintCandidate(task, filter)) {
      if (out) {
        *out = MSG{};
        out->hwnd = window->hwnd;
        out->message = WM_PAINT;
        out->time = ClockNow();
      }
      return true;
    }
  }
  if (InRange(WM_TIMER, filterMin, filterMax)) {
    const DWORD now = ClockNow();
    for (Timer& timer : D().timers) {
      if (timer.task == task && TimerDue(timer, now) && ForWindow(timer.hwnd, filter)) {
        if (out) {
          *out = MSG{};
          out->hwnd = timer.hwnd;
          out->message = WM_TIMER;
          out->wParam = WPARAM(timer.id);
          out->time = now;
        }
        // Counted from now, not from the old due time, so ticks missed while the task was busy
        // merge into one. A peek that does not remove leaves the timer due.
        if (remove) timer.due = now + timer.interval;
        return true;
      }
    }
  }
  return false;
}

void WaitFor(Task* me, WaitKind kind, HWND filter = HWND(), UINT filterMin = 0, UINT filterMax = 0) {
  // The wait and its filter are stored in the task because Runnable reads them to decide whether
  // it may go on. Returning from here does not promise that a message is there, so callers look
  // again.
  me->wait = kind;
  me->filterHwnd = filter;
  me->filterMin = filterMin;
  me->filterMax = filterMax;
  SwitchToScheduler(me);
  me->wait = WaitKind::Running;
}

// Serves what other tasks sent; after each one its sender runs on first, as
// the reply switched straight back to it in Win16.
void ServeIncoming(Task* me, WaitKind kind, HWND filter = HWND(), UINT filterMin = 0, UINT filterMax = 0) {
  while (ServeOneIncoming(me)) WaitFor(me, kind, filter, filterMin, filterMax);
}

}  // namespace

bool Runnable(Task* task) {
  if (task->finished) return false;
  // Sent messages make a task runnable whatever it waits for and whatever its filter, since their
  // senders are blocked until they are answered.
  if (!task->started || task->terminating || !task->incoming.empty()) return true;
  switch (task->wait) {
    case WaitKind::Messages:
      return FindMessage(task, task->filterHwnd, task->filterMin, task->filterMax, false, nullptr);
    case WaitKind::Anything:
      return FindMessage(task, HWND(), 0, 0, false, nullptr);
    case WaitKind::Reply:
      // Sends nest, and only the innermost one, at the back, can let its caller continue.
      return !task->sending.empty() && task->sending.back()->done;
    case WaitKind::Yield:
    case WaitKind::Running:
      return false;
  }
  return false;
}

bool ServeOneIncoming(Task* task) {
  if (task->incoming.empty()) return false;
  SentMessage* sent = task->incoming.front();
  // Removed before the procedure runs, so a nested wait in that procedure cannot serve the same
  // message twice.
  task->incoming.pop_front();
  task->serving.push_back(ServingEntry{sent});
  // Answers the sender even when the procedure unwinds.
  struct Answer {
    Task* task;
    ~Answer() {
      ServingEntry entry = task->serving.back();
      task->serving.pop_back();
      // Null when ReplyMessage has already answered or when the sender has withdrawn; the sender's
      // record may be gone by then.
      if (entry.message) {
        entry.message->done = true;
        D().hint = entry.message->sender;
      }
    }
  } answer{task};
  // If the window no longer exists the procedure is skipped, but the sender is still released with
  // the result its record started with.
  if (Window* window = FindWindowRecord(sent->hwnd)) {
    LRESULT result = CallWindowProcOf(window, sent->message, sent->wParam, sent->lParam);
    // Goes through the serving entry and not through sent: the record is on the sender's stack and
    // may have vanished during the call, in which case the entry was set to null.
    if (SentMessage* still = task->serving.back().message) still->result = result;
  }
  return true;
}

void DropQueue(Task* task) {
  task->posted.clear();
  task->quit = false;
}

bool PostToTask(Task* task, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!task || task->finished) return false;
  // A full queue refuses the message, and the caller learns of it from the result.
  if (task->posted.size() >= task->queueLimit) return false;
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = ClockNow();
  task->posted.push_back(msg);
  return true;
}

LRESULT CallWindowProcOf(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = window->proc;
  HWND hwnd = window->hwnd;
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace win::detail

using namespace win::detail;

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Desktop& d = D();
  if (hwnd == HWND_BROADCAST) {
    // Works on a copy of the list, and looks each window up before use. A full queue does not show
    // in the result, which is TRUE for any broadcast.
    for (HWND top : std::vector<HWND>(d.topLevel)) {
      if (Window* window = FindWindowRecord(top)) PostToTask(window->task, top, message, wParam, lParam);
    }
    return TRUE;
  }
  if (!hwnd) return PostToTask(d.current, hwnd, message, wParam, lParam) ? TRUE : FALSE;
  Window* window = FindWindowRecord(hwnd);
  if (!window || window->destroying) return FALSE;
  return PostToTask(window->task, hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostAppMessage(HTASK task, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostToTask(FindTask(task), HWND(), message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Desktop& d = D();
  if (hwnd == HWND_BROADCAST) {
    for (HWND top : std::vector<HWND>(d.topLevel)) {
      // Each procedure may destroy windows further down the copied list, so every handle is
      // checked just before its turn.
      if (FindWindowRecord(top)) SendMessage(top, message, wParam, lParam);
    }
    return 0;
  }
  Window* window = FindWindowRecord(hwnd);
  if (!window) return 0;
  Task* target = window->task;
  // Within one task this is a plain call that bypasses the queues; the rest of the function deals
  // with other tasks.
  if (target == d.current) return CallWindowProcOf(window, message, wParam, lParam);
  Task* me = RequireWaitingTask("SendMessage to another task's window");
  if (target->finished || target->terminating) return 0;
  SentMessage sent;
  sent.hwnd = hwnd;
  sent.message = message;
  sent.wParam = wParam;
  sent.lParam = lParam;
  sent.sender = me;
  sent.receiver = target;
  target->incoming.push_back(&sent);
  me->sending.push_back(&sent);
  // `sent` lives on this stack. When an exception from a procedure this task
  // serves meanwhile unwinds past here, the receiver must lose every way to it.
  struct Withdraw {
    SentMessage& sent;
    Task* me;
    ~Withdraw() {
      auto mine = std::find(me->sending.begin(), me->sending.end(), &sent);
      if (mine != me->sending.end()) me->sending.erase(mine);
      // Once the message is done the receiver has already let go of it, so only an unfinished one
      // must be taken out of its queue and its serving entries.
      if (sent.done) return;
      Task* target = sent.receiver;
      auto queued = std::find(target->incoming.begin(), target->incoming.end(), &sent);
      if (queued != target->incoming.end()) target->incoming.erase(queued);
      for (ServingEntry& entry : target->serving) {
        if (entry.message == &sent) entry.message = nullptr;
      }
    }
  } withdraw{sent, me};
  d.hint = target;
  while (!sent.done) {
    if (me->terminating) {
      // Withdraw the message unless the receiver already runs it.
      auto it = std::find(target->incoming.begin(), target->incoming.end(), &sent);
      // Still queued, so nobody has seen it and the send can end with the default result. If the
      // receiver is already running it, the loop goes on waiting for the answer.
      if (it != target->incoming.end()) {
        target->incoming.erase(it);
        break;
      }
    }
    // Serving while waiting prevents a deadlock: when the receiver's procedure sends back to this
    // task, it needs that answer before it can finish. The wait is skipped only if the reply
    // arrived during the serving.
    if (!ServeOneIncoming(me) || !sent.done) WaitFor(me, WaitKind::Reply);
  }
  return sent.result;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  Task* me = RequireWaitingTask("GetMessage");
  MSG local;
  if (!msg) msg = &local;
  for (;;) {
    // A task being terminated gets WM_QUIT ahead of everything else, so an ordinary message loop
    // ends by itself.
    if (TerminatingWait(me)) {
      *msg = QuitMessage(0);
      return FALSE;
    }
    if (ServeOneIncoming(me)) {
      // The sender gets to run before this task looks at its own queue. The loop then starts over,
      // since more may have been sent meanwhile.
      WaitFor(me, WaitKind::Messages, hwnd, filterMin, filterMax);
      continue;
    }
    if (FindMessage(me, hwnd, filterMin, filterMax, true, msg)) {
      me->lastMessageTime = msg->time;
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    WaitFor(me, WaitKind::Messages, hwnd, filterMin, filterMax);
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags) {
  Task* me = RequireWaitingTask("PeekMessage");
  MSG local;
  if (!msg) msg = &local;
  const bool remove = (flags & PM_REMOVE) != 0;
  // Looks at most twice: once at once, and again after other tasks or the descriptors have had a
  // chance to add something.
  for (bool looked = false;; looked = true) {
    if (TerminatingWait(me)) {
      *msg = QuitMessage(0);
      // TRUE, unlike GetMessage: here the result says that a message was found, and the caller
      // must recognise WM_QUIT itself.
      return TRUE;
    }
    ServeIncoming(me, WaitKind::Yield);
    if (FindMessage(me, hwnd, filterMin, filterMax, remove, msg)) {
      me->lastMessageTime = msg->time;
      return TRUE;
    }
    if (looked) return FALSE;
    if (flags & PM_NOYIELD) {
      // Without yielding, this is the only chance for something new before the second look. The
      // poll has a timeout of 0, and a virtual clock is stepped only when the poll reports
      // nothing.
      if (!PollDescriptors(0) && D().virtualClock) StepVirtualClock();
    } else {
      WaitFor(me, WaitKind::Yield);
    }
  }
}

void WaitMessage() {
  Task* me = RequireWaitingTask("WaitMessage");
  for (;;) {
    if (TerminatingWait(me)) return;
    if (ServeOneIncoming(me)) {
      WaitFor(me, WaitKind::Anything);
      continue;
    }
    // Only looks; the message stays queued for the GetMessage or PeekMessage that follows.
    if (FindMessage(me, HWND(), 0, 0, false, nullptr)) return;
    WaitFor(me, WaitKind::Anything);
  }
}

void Yield() {
  Task* me = RequireWaitingTask("Yield");
  if (TerminatingWait(me)) return;
  ServeIncoming(me, WaitKind::Yield);
  WaitFor(me, WaitKind::Yield);
  // Serves again because messages may have been sent while the other tasks ran.
  ServeIncoming(me, WaitKind::Yield);
}

LONG DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  // A descriptor is announced again only once its notification has been handled.
  struct Rearm {
    const MSG& msg;
    ~Rearm() { RearmOnDispatch(msg); }
  } rearm{*msg};
  Desktop& d = D();
  if (msg->message == WM_TIMER) {
    for (const Timer& timer : d.timers) {
      if (timer.hwnd == msg->hwnd && timer.id == msg->wParam && timer.task == d.current && timer.proc) {
        // Copied out, and followed by a return straight after the call: the procedure may add or
        // remove timers, which could invalidate the entry and the loop.
        TIMERPROC proc = timer.proc;
        proc(msg->hwnd, WM_TIMER, timer.id, ClockNow());
        return 0;
      }
    }
  }
  // A timer without a procedure arrives here like any other message. A message for no window, or
  // for one destroyed since, is dropped with 0.
  Window* window = FindWindowRecord(msg->hwnd);
  if (!window) return 0;
  return CallWindowProcOf(window, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

void PostQuitMessage(int exitCode) {
  // Sets a flag instead of posting, so a full queue cannot refuse it. If called twice before
  // retrieval, the later code wins.
  if (Task* task = D().current) {
    task->quit = true;
    task->quitCode = exitCode;
  }
}

BOOL InSendMessage() {
  Task* task = D().current;
  // False again once ReplyMessage has answered, although the procedure is still running.
  return (task && !task->serving.empty() && task->serving.back().message) ? TRUE : FALSE;
}

void ReplyMessage(LRESULT result) {
  Task* me = D().current;
  if (!me || me->serving.empty() || !me->serving.back().message) return;
  me = RequireWaitingTask("ReplyMessage");
  SentMessage* sent = me->serving.back().message;
  // Cut loose before the wait. The sender may run on and its record leave the stack, so nothing
  // here may reach it later; the null also tells ServeOneIncoming not to answer twice.
  me->serving.back().message = nullptr;
  sent->result = result;
  sent->done = true;
  D().hint = sent->sender;
  WaitFor(me, WaitKind::Yield);
}

BOOL SetMessageQueue(int size) {
  Task* task = D().current;
  if (!task || size < 1 || size > 120) return FALSE;
  // Limits later posts only; messages already queued stay, even above the new size.
  task->queueLimit = std::size_t(size);
  return TRUE;
}

UINT RegisterWindowMessage(const char* name) {
  if (!name || !*name) return 0;
  std::string key(name);
  // Names are compared without regard to case, so tasks that spell one differently still share a
  // number.
  for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
  Desktop& d = D();
  auto it = d.registeredMessages.find(key);
  if (it != d.registeredMessages.end()) return it->second;
  // Numbers have to fit in 16 bits. When they run out the result is 0, while names already
  // registered keep working.
  if (d.nextRegisteredMessage > 0xFFFF) return 0;
  UINT id = UINT(d.nextRegisteredMessage++);
  d.registeredMessages.emplace(key, id);
  return id;
}

DWORD GetMessageTime() {
  Task* task = D().current;
  // Set by GetMessage and PeekMessage. For a posted message it is the time of posting; for paint,
  // timer and quit messages, the time of retrieval.
  return task ? task->lastMessageTime : 0;
}
