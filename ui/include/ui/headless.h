// The headless backend: nothing is drawn; every window can be rendered as
// text from what it holds and what it painted. A rendering names the window
// (title, class, state), then each control in creation order with its id,
// text and state (check marks, selection, focus, disabled), the items of list
// and combo boxes, a VBX control's own text (the grid's cells), and the texts
// the window painted with their colours. The detailed rendering also lists
// every paint operation with its place (fills, frames, texts at x,y); the
// compact one shows what a person reads: texts, each painted box with its
// colour and the texts inside it, and the grid as a table without its cell
// colours. Rendering reads state only: it never sends a message, so any task
// may render any window at any time.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace ui {

enum class Rendering { kDetailed, kCompact };
std::string RenderWindow(HWND hwnd, Rendering how = Rendering::kDetailed);

// Every top-level window of the desktop, top first, hidden ones too.
std::vector<HWND> TopWindows();
// The top-level window with exactly this title (visible ones first); null when none.
HWND FindTopWindow(const std::string& title);
// A window's descendant with this control id (depth first); null when none.
HWND FindControl(HWND window, int id);

// "#RRGGBB" of a COLORREF.
std::string ColourText(COLORREF colour);

}  // namespace ui
