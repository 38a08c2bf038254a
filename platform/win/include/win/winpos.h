// SetWindowPos: position, size, showing and the topmost band of the z-order.
// A topmost window stays above the others; the flag is kept per window and
// read by tests.
#pragma once

#include "win/types.h"

inline const HWND HWND_TOP{WORD(0)};
inline const HWND HWND_TOPMOST{WORD(0xFFFF - 1)};    // (HWND)-1 of Win16 is the broadcast value here
inline const HWND HWND_NOTOPMOST{WORD(0xFFFF - 2)};

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

namespace win {
bool IsTopmost(HWND hwnd);
}  // namespace win
