// The help engine. No help viewer runs on the desktop: each call is only
// recorded, in order, so tests can read what a program asked for.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_HELPONHELP = 0x0004;
constexpr UINT HELP_SETINDEX = 0x0005;
constexpr UINT HELP_KEY = 0x0101;

// FALSE for a stale window; otherwise TRUE, as the viewer would start.
BOOL WinHelp(HWND hwnd, const char* helpFile, UINT command, DWORD data);

namespace win {
// Each call as "WinHelp(<window>, <file>, <command>, <data>)", oldest first;
// cleared with the desktop.
std::vector<std::string> RecordedHelpCalls();
}  // namespace win
