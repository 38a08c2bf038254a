// The grid functions: each looks its export up by name in the program's load
// of the library at every call and calls it with the grid's window first.
#include "library.h"
#include "spreadbind/exports.h"
#include "spreadbind/spreadsheet.h"
#include "win/modules.h"

#include <utility>

namespace names = spreadbind::export_name;
namespace types = spreadbind::export_type;

// Read from pControl at each call rather than kept, so a control the dialog stores or replaces
// later is used from the next grid function on.
HWND CSpreadSheet::GridWindow() const {
  // Without a control the export gets window 0, which is no grid's, and fails.
  return pControl ? pControl->GetSafeHwnd() : HWND();
}

// Fn is named by the caller and fixes the real signature; Args are deduced, then converted to Fn's
// parameter types at the call. Pointers are passed on as they are, so an export writes straight
// into the caller's variables. Because the lookup is repeated per call, no looked-up address is
// kept past the load it came from.
template <class Fn, class... Args>
auto CSpreadSheet::CallExport(const char* name, Args... args) {
  using Result = decltype(std::declval<Fn>()(HWND(), args...));
  HINSTANCE library = spreadbind::detail::Library().handle;
  // Result{} is the zero of the export's own return type: 0, 0.0 or FALSE. A caller cannot tell it
  // from a zero the export returned.
  if (!library) return Result{};
  FARPROC proc = GetProcAddress(library, name);
  // A library without this export ends the same way, so one missing function does not disturb the
  // others.
  if (proc == nullptr) return Result{};
  return reinterpret_cast<Fn>(proc)(GridWindow(), args...);
}

// CallExport's counterpart for exports that return a text the library owns. It adds the
// bookkeeping in lpLastText: a binding remembers one text and hands it back just before the next
// is fetched. With SpreadGetText(1, 1) and then SpreadGetText(1, 2), the first call stores its
// pointer, the second releases that pointer and stores its own, and the first pointer may no
// longer be read.
template <class Fn, class... Args>
LPSTR CSpreadSheet::CallTextExport(const char* name, Args... args) {
  HINSTANCE library = spreadbind::detail::Library().handle;
  // Leaves before lpLastText is touched: with no library there is no release export to look up.
  if (!library) return nullptr;
  // The previous text goes back first: it is the library's, and stays valid
  // only until this call.
  if (FARPROC release = GetProcAddress(library, names::kSSFreeString); release && lpLastText)
    reinterpret_cast<types::SSFreeString>(release)(lpLastText);
  // Looked up only after the release, and the assignment below happens even when it fails:
  // lpLastText then becomes null, so the text just released is not handed back a second time.
  FARPROC proc = GetProcAddress(library, name);
  lpLastText = proc ? reinterpret_cast<Fn>(proc)(GridWindow(), args...) : nullptr;
  return lpLastText;
}

BOOL CSpreadSheet::SpreadAddCustomFunction(LPCSTR lpszFunctionName, WORD nParameterCount) {
  return CallExport<types::SpreadAddCustomFunction>(names::kSpreadAddCustomFunction, lpszFunctionName,
                                                    nParameterCount);
}
BOOL CSpreadSheet::SpreadCFGetDoubleParamExt(WORD w1, WORD w2, WORD w3) {
  return CallExport<types::SpreadCFGetDoubleParamExt>(names::kSpreadCFGetDoubleParamExt, w1, w2, w3);
}
double CSpreadSheet::SpreadCFGetDoubleParam(WORD nParameter) {
  return CallExport<types::SpreadCFGetDoubleParam>(names::kSpreadCFGetDoubleParam, nParameter);
}
LONG CSpreadSheet::SpreadCFGetLongParam(WORD nParameter) {
  return CallExport<types::SpreadCFGetLongParam>(names::kSpreadCFGetLongParam, nParameter);
}
// When the call is not made, the variables behind lpType and lpStatus stay as they were, so test
// the result or set them beforehand.
BOOL CSpreadSheet::SpreadCFGetParamInfo(WORD nParameter, short* lpType, short* lpStatus) {
  return CallExport<types::SpreadCFGetParamInfo>(names::kSpreadCFGetParamInfo, nParameter, lpType, lpStatus);
}
// Shares the single lpLastText slot with SpreadColNumberToLetter and SpreadGetText: calling any of
// the three ends the life of the text the last one returned. Copy a text before asking for
// another.
LPSTR CSpreadSheet::SpreadCFGetStringParam(WORD nParameter) {
  return CallTextExport<types::SpreadCFGetStringParam>(names::kSpreadCFGetStringParam, nParameter);
}
BOOL CSpreadSheet::SpreadCFSetResult(WORD w1, WORD w2) {
  return CallExport<types::SpreadCFSetResult>(names::kSpreadCFSetResult, w1, w2);
}
LPSTR CSpreadSheet::SpreadColNumberToLetter(WORD w1, WORD w2) {
  return CallTextExport<types::SpreadColNumberToLetter>(names::kSpreadColNumberToLetter, w1, w2);
}
// The twips come back through lpTwips; the return value is the export's BOOL, not the converted
// width.
BOOL CSpreadSheet::SpreadColWidthToTwips(float fWidth, LONG* lpTwips) {
  return CallExport<types::SpreadColWidthToTwips>(names::kSpreadColWidthToTwips, fWidth, lpTwips);
}
BOOL CSpreadSheet::SpreadGetBottomRightCell(LONG* lpColumn, LONG* lpRow) {
  return CallExport<types::SpreadGetBottomRightCell>(names::kSpreadGetBottomRightCell, lpColumn, lpRow);
}
BOOL CSpreadSheet::SpreadGetCellFromScreenCoord(LONG* lpColumn, LONG* lpRow, WORD w1, WORD w2, WORD w3, WORD w4) {
  return CallExport<types::SpreadGetCellFromScreenCoord>(names::kSpreadGetCellFromScreenCoord, lpColumn, lpRow, w1,
                                                         w2, w3, w4);
}
BOOL CSpreadSheet::SpreadGetCellPos(WORD w1, WORD w2, WORD w3, WORD w4, LONG* lp1, LONG* lp2, LONG* lp3, LONG* lp4) {
  return CallExport<types::SpreadGetCellPos>(names::kSpreadGetCellPos, w1, w2, w3, w4, lp1, lp2, lp3, lp4);
}
BOOL CSpreadSheet::SpreadGetClientArea(LONG* lpWidth, LONG* lpHeight) {
  return CallExport<types::SpreadGetClientArea>(names::kSpreadGetClientArea, lpWidth, lpHeight);
}
LONG CSpreadSheet::SpreadGetColItemData(WORD w1, WORD w2) {
  return CallExport<types::SpreadGetColItemData>(names::kSpreadGetColItemData, w1, w2);
}
LONG CSpreadSheet::SpreadGetDataConnectHandle() {
  return CallExport<types::SpreadGetDataConnectHandle>(names::kSpreadGetDataConnectHandle);
}
WORD CSpreadSheet::SpreadGetDataFillData(WORD w1, WORD w2) {
  return CallExport<types::SpreadGetDataFillData>(names::kSpreadGetDataFillData, w1, w2);
}
// The WORD result is handed on unread, so its meaning is the export's; 0 also stands for a library
// that is not loaded.
WORD CSpreadSheet::SSSaveToFile(WORD w1, WORD w2, WORD w3) {
  return CallExport<types::SSSaveToFile>(names::kSSSaveToFile, w1, w2, w3);
}
LONG CSpreadSheet::SpreadGetDataSelectHandle() {
  return CallExport<types::SpreadGetDataSelectHandle>(names::kSpreadGetDataSelectHandle);
}
BOOL CSpreadSheet::SpreadGetFirstValidCell(LONG* lpColumn, LONG* lpRow) {
  return CallExport<types::SpreadGetFirstValidCell>(names::kSpreadGetFirstValidCell, lpColumn, lpRow);
}
LONG CSpreadSheet::SpreadGetItemData() { return CallExport<types::SpreadGetItemData>(names::kSpreadGetItemData); }
BOOL CSpreadSheet::SpreadGetLastValidCell(LONG* lpColumn, LONG* lpRow) {
  return CallExport<types::SpreadGetLastValidCell>(names::kSpreadGetLastValidCell, lpColumn, lpRow);
}
LONG CSpreadSheet::SpreadGetMultiSelItem(WORD w1, WORD w2) {
  return CallExport<types::SpreadGetMultiSelItem>(names::kSpreadGetMultiSelItem, w1, w2);
}
LONG CSpreadSheet::SpreadGetRowItemData(WORD w1, WORD w2) {
  return CallExport<types::SpreadGetRowItemData>(names::kSpreadGetRowItemData, w1, w2);
}
BOOL CSpreadSheet::SpreadIsCellSelected(WORD w1, WORD w2, WORD w3, WORD w4) {
  return CallExport<types::SpreadIsCellSelected>(names::kSpreadIsCellSelected, w1, w2, w3, w4);
}
BOOL CSpreadSheet::SpreadIsFormulaValid(WORD w1, WORD w2) {
  return CallExport<types::SpreadIsFormulaValid>(names::kSpreadIsFormulaValid, w1, w2);
}
BOOL CSpreadSheet::SpreadIsVisible(WORD w1, WORD w2, WORD w3, WORD w4, WORD w5) {
  return CallExport<types::SpreadIsVisible>(names::kSpreadIsVisible, w1, w2, w3, w4, w5);
}
BOOL CSpreadSheet::SpreadRowHeightToTwips(LONG lRow, float fHeight, LONG* lpTwips) {
  return CallExport<types::SpreadRowHeightToTwips>(names::kSpreadRowHeightToTwips, lRow, fHeight, lpTwips);
}
BOOL CSpreadSheet::SpreadSetColItemData(WORD w1, WORD w2, WORD w3, WORD w4) {
  return CallExport<types::SpreadSetColItemData>(names::kSpreadSetColItemData, w1, w2, w3, w4);
}
BOOL CSpreadSheet::SpreadSetDataFillData(WORD w1, WORD w2) {
  return CallExport<types::SpreadSetDataFillData>(names::kSpreadSetDataFillData, w1, w2);
}
BOOL CSpreadSheet::SpreadSetItemData(WORD w1, WORD w2) {
  return CallExport<types::SpreadSetItemData>(names::kSpreadSetItemData, w1, w2);
}
BOOL CSpreadSheet::SpreadSetRowItemData(WORD w1, WORD w2, WORD w3, WORD w4) {
  return CallExport<types::SpreadSetRowItemData>(names::kSpreadSetRowItemData, w1, w2, w3, w4);
}
BOOL CSpreadSheet::SpreadTwipsToColWidth(WORD w1, WORD w2, float* lpWidth) {
  return CallExport<types::SpreadTwipsToColWidth>(names::kSpreadTwipsToColWidth, w1, w2, lpWidth);
}
BOOL CSpreadSheet::SpreadTwipsToRowHeight(WORD w1, WORD w2, WORD w3, WORD w4, float* lpHeight) {
  return CallExport<types::SpreadTwipsToRowHeight>(names::kSpreadTwipsToRowHeight, w1, w2, w3, w4, lpHeight);
}
BOOL CSpreadSheet::SpreadGetCellDirtyFlag(WORD w1, WORD w2, WORD w3, WORD w4) {
  return CallExport<types::SpreadGetCellDirtyFlag>(names::kSpreadGetCellDirtyFlag, w1, w2, w3, w4);
}
// Returns null when the library is not loaded or lacks the export, so test the pointer before
// reading it.
LPSTR CSpreadSheet::SpreadGetText(LONG lColumn, LONG lRow) {
  return CallTextExport<types::SpreadGetText>(names::kSpreadGetText, lColumn, lRow);
}
// The path reaches the export unchanged; no default name or extension is added here.
BOOL CSpreadSheet::SpreadSaveTabFile(LPCSTR lpszFileName) {
  return CallExport<types::SpreadSaveTabFile>(names::kSpreadSaveTabFile, lpszFileName);
}
BOOL CSpreadSheet::SpreadSetCellDirtyFlag(WORD w1, WORD w2, WORD w3, WORD w4, WORD w5) {
  return CallExport<types::SpreadSetCellDirtyFlag>(names::kSpreadSetCellDirtyFlag, w1, w2, w3, w4, w5);
}
// Goes through CallExport, which releases nothing, so a text just got from SpreadGetText on this
// binding may be passed straight in as lpszText.
BOOL CSpreadSheet::SpreadSetText(LONG lColumn, LONG lRow, LPCSTR lpszText) {
  return CallExport<types::SpreadSetText>(names::kSpreadSetText, lColumn, lRow, lpszText);
}
