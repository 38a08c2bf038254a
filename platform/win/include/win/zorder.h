// The stacking order of top-level windows. The desktop keeps its top-level
// windows top first (FindWindow and EnumWindows walk them in that order); a
// program raises one of its windows, or the top-level window a child lies in,
// with BringWindowToTop.
#pragma once

#include "win/types.h"

// FALSE for a stale handle.
BOOL BringWindowToTop(HWND hwnd);
