/*
 * Answers WinHelp by noting each call as a line of text that can be read back later. A null window
 * is accepted, but any other must exist.
 */
#include "win/winhelp.h"

#include "desktop_state.h"
#include "win/window.h"

BOOL WinHelp(HWND hwnd, const char* helpFile, UINT command, DWORD data) {
  if (hwnd && !IsWindow(hwnd)) return FALSE;
  win::detail::D().helpCalls.push_back("WinHelp(" + std::to_string(hwnd.value()) + ", " +
                                       (helpFile ? helpFile : "") + ", " + std::to_string(command) + ", " +
                                       std::to_string(data) + ")");
  return TRUE;
}

std::vector<std::string> win::RecordedHelpCalls() { return detail::D().helpCalls; }
