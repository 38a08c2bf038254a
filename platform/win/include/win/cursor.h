// Mouse capture and cursors. One capture for the whole desktop, as Win16
// had: the window that holds it gets the mouse until it releases it or goes
// away. Cursors are named handles; the current one is what SetCursor set
// last (the headless backend draws none, tests read it).
#pragma once

#include "win/types.h"

// Cursor names of LoadCursor with a null instance.
constexpr WORD IDC_ARROW = 32512;
constexpr WORD IDC_IBEAM = 32513;
constexpr WORD IDC_WAIT = 32514;

HWND SetCapture(HWND hwnd);  // the previous holder
void ReleaseCapture();
HWND GetCapture();           // 0 when nobody holds it (or its window is gone)
HCURSOR LoadCursor(HINSTANCE instance, WORD id);
HCURSOR SetCursor(HCURSOR cursor);  // the previous cursor
HCURSOR GetCursor();

namespace win {
// The IDC_ id a cursor stands for (0 for none), for tests.
WORD CursorId(HCURSOR cursor);
}  // namespace win
