/*
 * Carries out SetWindowPos through MoveWindow and ShowWindow, each step switched by its flags. The
 * topmost mark lives in a separate set of handle values, which insertAfter changes and a desktop
 * reset empties.
 */
#include "win/winpos.h"

#include <set>

#include "win/testing.h"
#include "win/window.h"

namespace {

std::set<WORD>& Topmost() {
  static std::set<WORD> s;
  static const bool hooked = [] {
    win::testing::AddResetHook([] { s.clear(); });
    return true;
  }();
  (void)hooked;
  return s;
}

}  // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (!IsWindow(hwnd)) return FALSE;
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) Topmost().insert(hwnd.value());
    else if (insertAfter == HWND_NOTOPMOST) Topmost().erase(hwnd.value());
  }
  if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
    RECT r;
    GetWindowRect(hwnd, &r);
    // GetWindowRect gives screen coordinates, while MoveWindow takes a child's position within its
    // parent. The parent's corner is subtracted so that a kept position stays put: 110 on screen
    // in a parent at 100 becomes 10.
    if (HWND parent = GetParent(hwnd); parent && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) {
      RECT p;
      GetWindowRect(parent, &p);
      r.left -= p.left;
      r.right -= p.left;
      r.top -= p.top;
      r.bottom -= p.top;
    }
    int nx = flags & SWP_NOMOVE ? r.left : x, ny = flags & SWP_NOMOVE ? r.top : y;
    int ncx = flags & SWP_NOSIZE ? r.right - r.left : cx, ncy = flags & SWP_NOSIZE ? r.bottom - r.top : cy;
    MoveWindow(hwnd, nx, ny, ncx, ncy, !(flags & SWP_NOREDRAW));
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, flags & SWP_NOACTIVATE ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

namespace win {
bool IsTopmost(HWND hwnd) { return IsWindow(hwnd) && Topmost().count(hwnd.value()) > 0; }
}  // namespace win
