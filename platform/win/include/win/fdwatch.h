// Descriptor notifications. A task registers a readable descriptor for one of
// its windows and a message; when the descriptor is readable the desktop posts
// (window, message, wParam = descriptor, lParam). No second notification is
// posted until the first has been dispatched, and then only if the descriptor
// is still readable, so a busy socket never floods the queue and data left
// unread is announced again. A notification that finds the queue full is
// retried at the next poll.
#pragma once

#include "win/types.h"

// FALSE for a negative descriptor, a stale window or another task's window. Watching a watched
// descriptor again replaces its window and message.
BOOL WatchFd(int fd, HWND hwnd, UINT message, LPARAM lParam = 0);
BOOL UnwatchFd(int fd);
