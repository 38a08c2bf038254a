// The module SSPP20.VBX: the grid's control class "SpreadSheet" and the
// functions the library exports by name. A caller looks an export up with
// GetProcAddress and calls it through the matching type below, the grid's
// window first. Texts an export returns belong to the library and stay valid
// until given back through "_SSFreeString". A window that is no grid's makes
// a call fail (FALSE or null, and a twips result of 0). The library offers
// only the exports listed here; others are absent, so their lookup fails.
#pragma once

#include <cstddef>
#include <string_view>

#include "win/modules.h"
#include "win/types.h"
#include "win/vbx.h"

namespace grid {

constexpr const char* kModuleName = "SSPP20.VBX";
constexpr const char* kClassName = "SpreadSheet";

namespace export_name {
constexpr const char* kSpreadGetText = "_SpreadGetText";
constexpr const char* kSpreadSetText = "_SpreadSetText";
constexpr const char* kSpreadSaveTabFile = "_SpreadSaveTabFile";
constexpr const char* kSpreadAddCustomFunction = "_SpreadAddCustomFunction";
constexpr const char* kSpreadColWidthToTwips = "_SpreadColWidthToTwips";
constexpr const char* kSpreadRowHeightToTwips = "_SpreadRowHeightToTwips";
constexpr const char* kSSFreeString = "_SSFreeString";
constexpr const char* kSSDerefHlstrLen = "_SSDerefHlstrLen";
}  // namespace export_name

namespace export_type {
// Text of cell (column, row); row 0 holds the titles. "" outside the sheet.
using SpreadGetText = char* (*)(HWND window, LONG column, LONG row);
// FALSE outside the sheet; the text is cut to the cell limit.
using SpreadSetText = BOOL (*)(HWND window, LONG column, LONG row, const char* text);
// Writes the whole sheet as a tab file (grid/tabfile.h); FALSE when it could not.
using SpreadSaveTabFile = BOOL (*)(HWND window, const char* path);
using SpreadAddCustomFunction = BOOL (*)(HWND window, const char* name, WORD parameterCount);
using SpreadColWidthToTwips = BOOL (*)(HWND window, float width, LONG* twips);
// FALSE (and 0) for a row outside 0 to RowCount.
using SpreadRowHeightToTwips = BOOL (*)(HWND window, LONG row, float height, LONG* twips);
// Gives back a text an export returned; anything else is ignored.
using SSFreeString = void (*)(char* text);
// Characters and length of a text event parameter; null and 0 for a handle
// that is not the library's.
using SSDerefHlstrLen = char* (*)(win::HLSTR text, WORD* length);
}  // namespace export_type

// The module's exports, for the module registry.
win::ModuleDefinition GridModuleDefinition();
// Registers the module and its control class; the desktop does this at start.
void RegisterGridModule();
void UnregisterGridModule();

// String handles for text event parameters, freed by their maker.
win::HLSTR MakeHlstr(std::string_view text);
void FreeHlstr(win::HLSTR text);
// Texts handed out through exports and not yet given back (tests check it).
std::size_t OutstandingTexts();

}  // namespace grid
