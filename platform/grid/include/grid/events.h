// Events of the spreadsheet grid control: their numbers, the names hosts route
// them by, and the layout of their parameter blocks. Programs include this to
// read the parameters of the events they handle.
#pragma once

#include "win/types.h"

namespace grid::event {

// A person clicked, or double-clicked, a cell. A double click raises CLICK for
// its first press and then DBLCLICK, as a window receives its mouse messages.
constexpr WORD kClick = 3;
constexpr WORD kDblClick = 4;
// Named so hosts can register it; never raised, since cells hold no formulas.
constexpr WORD kCustomFunction = 8;

constexpr const char* kClickName = "CLICK";
constexpr const char* kDblClickName = "DBLCLICK";
constexpr const char* kCustomFunctionName = "CUSTOMFUNCTION";

// CLICK and DBLCLICK: two entries, each pointing at a LONG. Entry 0 is the row
// (0 = the title row), entry 1 the column (1 = the first column; 0 = the row
// header). A handler taking the entries last first gets (column, row).
constexpr WORD kCellRowEntry = 0;
constexpr WORD kCellColumnEntry = 1;
constexpr WORD kCellEntryCount = 2;

}  // namespace grid::event
