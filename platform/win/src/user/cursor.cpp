/*
 * Remembers which window has captured the mouse and which cursor is set, both emptied by the test
 * reset hook. The captured window is checked when it is read, so a destroyed one counts as no
 * capture.
 */
#include "win/cursor.h"

#include "win/testing.h"
#include "win/window.h"

namespace {

struct MouseState {
  HWND capture;
  HCURSOR cursor;
};
MouseState& State() {
  static MouseState s;
  static const bool hooked = [] {
    win::testing::AddResetHook([] { s = MouseState(); });
    return true;
  }();
  (void)hooked;
  return s;
}

}  // namespace

HWND SetCapture(HWND hwnd) {
  HWND previous = GetCapture();
  // A handle that is not a live window ends the current capture, just as ReleaseCapture does.
  State().capture = IsWindow(hwnd) ? hwnd : HWND();
  return previous;
}

void ReleaseCapture() { State().capture = HWND(); }

HWND GetCapture() { return IsWindow(State().capture) ? State().capture : HWND(); }

// The system cursors are their own ids; programs have no cursor resources.
HCURSOR LoadCursor(HINSTANCE instance, WORD id) {
  if (instance) return HCURSOR();
  return id == IDC_ARROW || id == IDC_IBEAM || id == IDC_WAIT ? HCURSOR(id) : HCURSOR();
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = State().cursor;
  State().cursor = cursor;
  return previous;
}

HCURSOR GetCursor() { return State().cursor; }

namespace win {
WORD CursorId(HCURSOR cursor) { return cursor.value(); }
}  // namespace win
