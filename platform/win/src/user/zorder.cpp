// BringWindowToTop.
#include "win/zorder.h"

#include <algorithm>

#include "desktop_state.h"

using win::detail::D;
using win::detail::FindWindowRecord;

BOOL BringWindowToTop(HWND hwnd) {
  win::detail::Window* w = FindWindowRecord(hwnd);
  if (!w || w->destroying) return FALSE;
  // A child raises the top-level window it lies in.
  HWND top = hwnd;
  // GetParent also returns owners, so WS_CHILD is tested at each step to stop at the top-level
  // window.
  for (HWND up = GetParent(top); up && (GetWindowLong(top, GWL_STYLE) & WS_CHILD); up = GetParent(top)) top = up;
  auto& order = D().topLevel;
  auto it = std::find(order.begin(), order.end(), top);
  if (it == order.end()) return FALSE;
  // Moves one entry to the front and keeps the others in order: A B C becomes C A B.
  std::rotate(order.begin(), it, it + 1);
  return TRUE;
}
