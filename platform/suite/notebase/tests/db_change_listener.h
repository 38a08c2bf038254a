// For NOTEBASE's tests: a top-level window of the calling task that keeps
// every WM_CRLX_DB_CHANGE it gets (kind, record id).
#pragma once

#include <utility>
#include <vector>

#include "notebase/notebase.h"
#include "win/tasks.h"
#include "win/window.h"

namespace notebase::testing {

using Change = std::pair<WPARAM, LPARAM>;

inline std::vector<Change>& Changes() {
  static std::vector<Change> seen;
  return seen;
}

inline LRESULT ChangeListenerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == RegisterWindowMessage(kDbChangeMessage)) Changes().emplace_back(wParam, lParam);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Clears what was seen; the window, 0 when it cannot be made.
inline HWND ListenForChanges() {
  Changes().clear();
  WNDCLASS wc{};
  wc.lpfnWndProc = ChangeListenerProc;
  wc.hInstance = win::CurrentInstance();
  wc.lpszClassName = "DbChangeListener";
  RegisterClass(&wc);
  return CreateWindow("DbChangeListener", "L", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(),
                      win::CurrentInstance(), nullptr);
}

}  // namespace notebase::testing
