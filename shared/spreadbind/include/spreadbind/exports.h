// The grid library's exports as the binding calls them: the export names and
// the function types the binding casts each looked-up address to, the grid's
// window always first. The binding reaches the library only through
// LoadLibrary and GetProcAddress, so these types are its side of the contract;
// where the library publishes a signature the types here are the same.
//
// The library's own choices where only the argument widths are fixed: the
// cell and coordinate results are 32-bit, width and height results float,
// the parameter information two 16-bit values.
#pragma once

#include "win/types.h"
#include "win/vbx.h"

namespace spreadbind {

// Gives the binding both halves of a call into the grid library: a string for GetProcAddress and,
// under the same name without the k, the function type the found address is cast to. Nothing
// compares the two, so a name and its type have to be changed together: a misspelled name compiles
// and makes the call return zero, and a wrong type compiles and passes arguments the export does
// not expect. The control class serves event filtering instead.
constexpr const char* kLibraryName = "SSPP20.VBX";
// OnVBXEvent compares a control's class with this, ignoring case, so "SPREADSHEET" passes as well
// and any other class is turned away.
constexpr const char* kControlClass = "SpreadSheet";

namespace export_name {
// Takes back a text the library returned. CallTextExport calls it on the previous text before it
// asks for the next one, and goes on without it when the lookup fails.
constexpr const char* kSSFreeString = "_SSFreeString";
// Turns a string handle into a character pointer and a 16-bit length. ReadText copies by that
// length and adds its own terminator, so the characters need not end in a zero.
constexpr const char* kSSDerefHlstrLen = "_SSDerefHlstrLen";
constexpr const char* kSpreadAddCustomFunction = "_SpreadAddCustomFunction";
constexpr const char* kSpreadCFGetDoubleParamExt = "_SpreadCFGetDoubleParamExt";
// The one export here typed to return a double. Its Ext neighbour returns a BOOL, so the two types
// cannot stand in for one another.
constexpr const char* kSpreadCFGetDoubleParam = "_SpreadCFGetDoubleParam";
constexpr const char* kSpreadCFGetLongParam = "_SpreadCFGetLongParam";
constexpr const char* kSpreadCFGetParamInfo = "_SpreadCFGetParamInfo";
constexpr const char* kSpreadCFGetStringParam = "_SpreadCFGetStringParam";
constexpr const char* kSpreadCFSetResult = "_SpreadCFSetResult";
constexpr const char* kSpreadColNumberToLetter = "_SpreadColNumberToLetter";
constexpr const char* kSpreadColWidthToTwips = "_SpreadColWidthToTwips";
constexpr const char* kSpreadGetBottomRightCell = "_SpreadGetBottomRightCell";
// The two result pointers come before the four WORDs, the reverse of SpreadGetCellPos, where four
// WORDs are followed by four pointers.
constexpr const char* kSpreadGetCellFromScreenCoord = "_SpreadGetCellFromScreenCoord";
constexpr const char* kSpreadGetCellPos = "_SpreadGetCellPos";
constexpr const char* kSpreadGetClientArea = "_SpreadGetClientArea";
constexpr const char* kSpreadGetColItemData = "_SpreadGetColItemData";
constexpr const char* kSpreadGetDataConnectHandle = "_SpreadGetDataConnectHandle";
// Returns a WORD where the matching set export returns a BOOL; a 0 may be the value itself or a
// call that was not made.
constexpr const char* kSpreadGetDataFillData = "_SpreadGetDataFillData";
constexpr const char* kSSSaveToFile = "SSSaveToFile";  // the one export without the underscore
constexpr const char* kSpreadGetDataSelectHandle = "_SpreadGetDataSelectHandle";
constexpr const char* kSpreadGetFirstValidCell = "_SpreadGetFirstValidCell";
// Takes the window alone, while the column and row forms take two WORDs more.
constexpr const char* kSpreadGetItemData = "_SpreadGetItemData";
constexpr const char* kSpreadGetLastValidCell = "_SpreadGetLastValidCell";
constexpr const char* kSpreadGetMultiSelItem = "_SpreadGetMultiSelItem";
constexpr const char* kSpreadGetRowItemData = "_SpreadGetRowItemData";
constexpr const char* kSpreadIsCellSelected = "_SpreadIsCellSelected";
constexpr const char* kSpreadIsFormulaValid = "_SpreadIsFormulaValid";
constexpr const char* kSpreadIsVisible = "_SpreadIsVisible";
// Needs a row ahead of the height, whereas SpreadColWidthToTwips takes only the width and the
// result pointer.
constexpr const char* kSpreadRowHeightToTwips = "_SpreadRowHeightToTwips";
constexpr const char* kSpreadSetColItemData = "_SpreadSetColItemData";
constexpr const char* kSpreadSetDataFillData = "_SpreadSetDataFillData";
constexpr const char* kSpreadSetItemData = "_SpreadSetItemData";
constexpr const char* kSpreadSetRowItemData = "_SpreadSetRowItemData";
constexpr const char* kSpreadTwipsToColWidth = "_SpreadTwipsToColWidth";
// Has four WORDs ahead of the float pointer against two for SpreadTwipsToColWidth, so the two
// argument lists are not interchangeable.
constexpr const char* kSpreadTwipsToRowHeight = "_SpreadTwipsToRowHeight";
constexpr const char* kSpreadGetCellDirtyFlag = "_SpreadGetCellDirtyFlag";
// Column and row are LONGs here and in SpreadSetText, unlike the WORDs of SpreadIsCellSelected and
// SpreadGetCellDirtyFlag.
constexpr const char* kSpreadGetText = "_SpreadGetText";
constexpr const char* kSpreadSaveTabFile = "_SpreadSaveTabFile";
constexpr const char* kSpreadSetCellDirtyFlag = "_SpreadSetCellDirtyFlag";
constexpr const char* kSpreadSetText = "_SpreadSetText";
}  // namespace export_name

namespace export_type {
using SSFreeString = void (*)(char* text);
using SSDerefHlstrLen = char* (*)(win::HLSTR text, WORD* length);
using SpreadAddCustomFunction = BOOL (*)(HWND, const char* name, WORD parameterCount);
using SpreadCFGetDoubleParamExt = BOOL (*)(HWND, WORD, WORD, WORD);
using SpreadCFGetDoubleParam = double (*)(HWND, WORD parameter);
using SpreadCFGetLongParam = LONG (*)(HWND, WORD parameter);
using SpreadCFGetParamInfo = BOOL (*)(HWND, WORD parameter, short* type, short* status);
using SpreadCFGetStringParam = char* (*)(HWND, WORD parameter);
using SpreadCFSetResult = BOOL (*)(HWND, WORD, WORD);
using SpreadColNumberToLetter = char* (*)(HWND, WORD, WORD);
using SpreadColWidthToTwips = BOOL (*)(HWND, float width, LONG* twips);
using SpreadGetBottomRightCell = BOOL (*)(HWND, LONG* column, LONG* row);
using SpreadGetCellFromScreenCoord = BOOL (*)(HWND, LONG* column, LONG* row, WORD, WORD, WORD, WORD);
using SpreadGetCellPos = BOOL (*)(HWND, WORD, WORD, WORD, WORD, LONG*, LONG*, LONG*, LONG*);
using SpreadGetClientArea = BOOL (*)(HWND, LONG* width, LONG* height);
using SpreadGetColItemData = LONG (*)(HWND, WORD, WORD);
using SpreadGetDataConnectHandle = LONG (*)(HWND);
using SpreadGetDataFillData = WORD (*)(HWND, WORD, WORD);
using SSSaveToFile = WORD (*)(HWND, WORD, WORD, WORD);
using SpreadGetDataSelectHandle = LONG (*)(HWND);
using SpreadGetFirstValidCell = BOOL (*)(HWND, LONG* column, LONG* row);
using SpreadGetItemData = LONG (*)(HWND);
using SpreadGetLastValidCell = BOOL (*)(HWND, LONG* column, LONG* row);
using SpreadGetMultiSelItem = LONG (*)(HWND, WORD, WORD);
using SpreadGetRowItemData = LONG (*)(HWND, WORD, WORD);
using SpreadIsCellSelected = BOOL (*)(HWND, WORD, WORD, WORD, WORD);
using SpreadIsFormulaValid = BOOL (*)(HWND, WORD, WORD);
using SpreadIsVisible = BOOL (*)(HWND, WORD, WORD, WORD, WORD, WORD);
using SpreadRowHeightToTwips = BOOL (*)(HWND, LONG row, float height, LONG* twips);
using SpreadSetColItemData = BOOL (*)(HWND, WORD, WORD, WORD, WORD);
using SpreadSetDataFillData = BOOL (*)(HWND, WORD, WORD);
using SpreadSetItemData = BOOL (*)(HWND, WORD, WORD);
using SpreadSetRowItemData = BOOL (*)(HWND, WORD, WORD, WORD, WORD);
using SpreadTwipsToColWidth = BOOL (*)(HWND, WORD, WORD, float* width);
using SpreadTwipsToRowHeight = BOOL (*)(HWND, WORD, WORD, WORD, WORD, float* height);
using SpreadGetCellDirtyFlag = BOOL (*)(HWND, WORD, WORD, WORD, WORD);
using SpreadGetText = char* (*)(HWND, LONG column, LONG row);
using SpreadSaveTabFile = BOOL (*)(HWND, const char* path);
using SpreadSetCellDirtyFlag = BOOL (*)(HWND, WORD, WORD, WORD, WORD, WORD);
using SpreadSetText = BOOL (*)(HWND, LONG column, LONG row, const char* text);
}  // namespace export_type

}  // namespace spreadbind
