// Descriptor watches: task watches become posted notifications, desktop
// watches call back on the scheduler.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "desktop_state.h"
#include "win/fdwatch.h"

namespace win::detail {

// The array given to poll holds the task watches first and the desktop watches after them, with
// taskWatches as the border. The result is true only if a notification was posted or, outside a
// task, a desktop descriptor was ready. A timeout and a failed poll both give false.
bool PollDescriptors(int timeoutMs) {
  Desktop& d = D();
  std::vector<pollfd> fds;
  std::size_t taskWatches = 0;
  for (const FdWatch& watch : d.fdWatches) {
    // A pending watch already has its message queued. Polling it again would report the same
    // unread data each time and post duplicates, so it stays out until RearmOnDispatch clears the
    // flag.
    if (!watch.pending) fds.push_back(pollfd{watch.fd, POLLIN, 0});
  }
  taskWatches = fds.size();
  for (const DesktopFd& watch : d.desktopFds) fds.push_back(pollfd{watch.fd, POLLIN, 0});
  int ready = ::poll(fds.empty() ? nullptr : fds.data(), nfds_t(fds.size()), timeoutMs);
  if (ready <= 0) return false;
  bool any = false;
  for (std::size_t i = 0; i < taskWatches; ++i) {
    if (!fds[i].revents) continue;
    // Looked up by descriptor, because an erase earlier in this loop shifts the list and index i
    // no longer matches it.
    auto it = std::find_if(d.fdWatches.begin(), d.fdWatches.end(),
                           [&](const FdWatch& w) { return w.fd == fds[i].fd && !w.pending; });
    if (it == d.fdWatches.end()) continue;
    Window* window = FindWindowRecord(it->hwnd);
    if ((fds[i].revents & POLLNVAL) || !window) {
      std::fprintf(stderr, "desktop: descriptor %d is no longer valid; its watch ends\n", it->fd);
      d.fdWatches.erase(it);
      continue;
    }
    // A full queue leaves the watch armed: the next poll tries again.
    if (PostToTask(window->task, it->hwnd, it->message, WPARAM(it->fd), it->lParam)) {
      it->pending = true;
      any = true;
    }
  }
  // Desktop callbacks run only on the scheduler, never inside a task.
  const bool inTask = d.running != nullptr;
  for (std::size_t i = taskWatches; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    // A callback may add or remove desktop watches, so the entry is found again by number for each
    // ready descriptor.
    int fd = fds[i].fd;
    auto it = std::find_if(d.desktopFds.begin(), d.desktopFds.end(), [fd](const DesktopFd& w) { return w.fd == fd; });
    if (it == d.desktopFds.end()) continue;
    if (fds[i].revents & POLLNVAL) {
      std::fprintf(stderr, "desktop: descriptor %d is no longer valid; its watch ends\n", fd);
      d.desktopFds.erase(it);
      continue;
    }
    // Inside a task the callback cannot run until the task waits, so such a
    // descriptor does not hold the virtual clock: a task polling the tick
    // count would otherwise never see time move.
    if (inTask) continue;
    any = true;
    // Runs a copy: the callback may unwatch or replace its own entry, which would destroy the
    // function while it executes.
    std::function<void()> callback = it->onReadable;
    if (callback) callback();
  }
  return any;
}

// Matches the three values PollDescriptors posted: window, message and the descriptor in wParam.
// From then on the descriptor is polled again, and data still unread leads to another message.
void RearmOnDispatch(const MSG& msg) {
  for (FdWatch& watch : D().fdWatches) {
    if (watch.pending && watch.hwnd == msg.hwnd && watch.message == msg.message && WPARAM(watch.fd) == msg.wParam) {
      watch.pending = false;
    }
  }
}

void DropWindowWatches(HWND hwnd) {
  auto& watches = D().fdWatches;
  watches.erase(std::remove_if(watches.begin(), watches.end(), [hwnd](const FdWatch& w) { return w.hwnd == hwnd; }),
                watches.end());
}

// A descriptor has at most one desktop watch; a second call replaces the callback. Negative
// descriptors are ignored.
void WatchDesktopFd(int fd, std::function<void()> onReadable) {
  if (fd < 0) return;
  auto& watches = D().desktopFds;
  for (DesktopFd& watch : watches) {
    if (watch.fd == fd) {
      watch.onReadable = std::move(onReadable);
      return;
    }
  }
  watches.push_back(DesktopFd{fd, std::move(onReadable)});
}

void UnwatchDesktopFd(int fd) {
  auto& watches = D().desktopFds;
  watches.erase(std::remove_if(watches.begin(), watches.end(), [fd](const DesktopFd& w) { return w.fd == fd; }),
                watches.end());
}

}  // namespace win::detail

using namespace win::detail;

// Only the current task may watch on behalf of its own window, and not once that window is being
// destroyed. A descriptor has one task watch at most: a repeated call redirects it and arms it
// again, even if a message was pending.
BOOL WatchFd(int fd, HWND hwnd, UINT message, LPARAM lParam) {
  Window* window = FindWindowRecord(hwnd);
  if (fd < 0 || !window || window->destroying || window->task != D().current) return FALSE;
  for (FdWatch& watch : D().fdWatches) {
    if (watch.fd == fd) {
      watch = FdWatch{fd, hwnd, message, lParam, false};
      return TRUE;
    }
  }
  D().fdWatches.push_back(FdWatch{fd, hwnd, message, lParam, false});
  return TRUE;
}

BOOL UnwatchFd(int fd) {
  auto& watches = D().fdWatches;
  auto it = std::find_if(watches.begin(), watches.end(), [fd](const FdWatch& w) { return w.fd == fd; });
  if (it == watches.end()) return FALSE;
  watches.erase(it);
  return TRUE;
}
