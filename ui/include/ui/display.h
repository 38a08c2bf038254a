// The display backend: every top-level window of the desktop is one X11
// top-level window, drawn with cairo into an off-screen buffer that is copied
// whole to the screen (nothing flickers), in the Windows 3.1 look, from the
// same state the text rendering reads (controls, paint logs, the grid). X
// input becomes the window messages a person's input makes: mouse messages
// with client coordinates, keys with Win16 virtual-key codes, the window
// manager's close as WM_SYSCOMMAND SC_CLOSE, minimise and restore (a window
// that refuses WM_QUERYOPEN stays an icon), resizing as WM_SIZE. The X
// connection is one descriptor of the desktop's wait, and drawing happens when
// every task waits, so an idle program sleeps in one poll.
//
// The backend is chosen at start (ChooseBackend): TESSARON_UI=display or
// headless; unset, the display when DISPLAY is set and no UI script plays.
#pragma once

#include <optional>
#include <string>

#include "win/types.h"

namespace ui {

enum class Backend { Headless, Display };

// `setting` is TESSARON_UI (null or empty: unset); nullopt with `error` set
// for a value that is neither "display" nor "headless".
std::optional<Backend> ChooseBackend(const char* setting, const char* display, bool scriptGiven, std::string* error);

// Chooses from the environment, once per process (later calls do nothing),
// and opens the display when chosen. False (the
// reason on standard error) when TESSARON_UI is malformed or asks for a
// display that cannot be opened; an unasked display that fails leaves the
// desktop headless with a note.
bool StartBackendFromEnvironment(bool scriptGiven);

// Opens the X display (the DISPLAY form, ":3"); message boxes then wait for a
// person. False with the reason when the display cannot be opened.
bool StartDisplay(const std::string& name, std::string* error);
// Closes every X window and the connection; the desktop is headless again.
void StopDisplay();
bool DisplayRunning();

// For tests: draws what changed now; the X window of a desktop top-level
// window (0 when it has none).
void DisplayDrawNow();
unsigned long DisplayWindowOf(HWND top);

}  // namespace ui
