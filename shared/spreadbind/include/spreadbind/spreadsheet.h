// The binding of one spreadsheet grid control of a dialog: the grid is the
// VBX control class "SpreadSheet" of SSPP20.VBX, which the dialog's VBX host
// makes from the template; the program reaches its properties by index
// through CSpreadProp references, its exported functions by name, and can
// unpack its events into the OnSpreadEvent<n> handlers.
//
// While any binding of a program lives, the program holds its own load of
// SSPP20.VBX (a use count per program); the grid functions look their export
// up in that load at every call, so with the library not loaded they call
// nothing and return 0. A text a grid function returns stays the library's
// and is valid until the next string-returning call on the same binding.
#pragma once

#include "framework/cstring.h"
#include "framework/vbctrl.h"
#include "spreadbind/accessors.h"
#include "spreadbind/events.h"
#include "win/types.h"

class CSpreadSheet;

// One property of one grid by index: the references hold only indexes, so
// one may be kept across changes of the grid. Without a control the sets do
// nothing and the gets return 0, 0.0 and "".
class CSpreadProp {
 public:
  CSpreadProp(CVBControl* control, short index, WORD prop) : pControl(control), nIndex(index), nProp(prop) {}

  void SetNum(LONG lValue) const;
  void SetFloat(float value) const;
  void SetText(LPCSTR lpszValue) const;
  LONG GetNum() const;
  float GetFloat() const;
  CString GetText() const;

  CVBControl* pControl;
  short nIndex;  // the property's array index, 0 for a plain property
  WORD nProp;    // the property's index in the control's list
};

// Property 0 of a grid, carrying the binding it came from.
class CSpreadOwnerProp : public CSpreadProp {
 public:
  CSpreadOwnerProp(CVBControl* control, CSpreadSheet* owner) : CSpreadProp(control, 0, 0), pOwner(owner) {}

  CSpreadSheet* pOwner;
};

class CSpreadSheet {
 public:
  CSpreadSheet();
  explicit CSpreadSheet(CVBControl* pControl);
  // Not virtual: the handlers are the class's only virtual operations.
  ~CSpreadSheet();
  CSpreadSheet(const CSpreadSheet&) = delete;
  CSpreadSheet& operator=(const CSpreadSheet&) = delete;

  // One more live binding in the program; loads SSPP20.VBX when no load is held.
  void AddLibraryRef();

  // Property accessors, one per property (accessors.h).
#define SPREADBIND_DECLARE_Zero(name) CSpreadProp name() const;
#define SPREADBIND_DECLARE_ActiveColumn(name) CSpreadProp name() const;
#define SPREADBIND_DECLARE_ActiveRow(name) CSpreadProp name() const;
#define SPREADBIND_DECLARE_Caller(name) CSpreadProp name(short nIndex) const;
#define SPREADBIND_DECLARE(name, prop, rule) SPREADBIND_DECLARE_##rule(name)
  SPREADBIND_ACCESSORS(SPREADBIND_DECLARE)
#undef SPREADBIND_DECLARE
#undef SPREADBIND_DECLARE_Zero
#undef SPREADBIND_DECLARE_ActiveColumn
#undef SPREADBIND_DECLARE_ActiveRow
#undef SPREADBIND_DECLARE_Caller

  CSpreadOwnerProp OwnerProp();

  // A picture of the program's bitmap, or else icon, of that name for a
  // picture property; 0 when neither loads.
  win::HPIC LoadGridPicture(LPCSTR lpszResourceName);

  // Grid functions: the export of the same name (with "_" in front, except
  // SSSaveToFile), the grid's window first. Pointer arguments are the
  // caller's variables the export writes.
  BOOL SpreadAddCustomFunction(LPCSTR lpszFunctionName, WORD nParameterCount);
  BOOL SpreadCFGetDoubleParamExt(WORD w1, WORD w2, WORD w3);
  double SpreadCFGetDoubleParam(WORD nParameter);
  LONG SpreadCFGetLongParam(WORD nParameter);
  BOOL SpreadCFGetParamInfo(WORD nParameter, short* lpType, short* lpStatus);
  LPSTR SpreadCFGetStringParam(WORD nParameter);
  BOOL SpreadCFSetResult(WORD w1, WORD w2);
  LPSTR SpreadColNumberToLetter(WORD w1, WORD w2);
  BOOL SpreadColWidthToTwips(float fWidth, LONG* lpTwips);
  BOOL SpreadGetBottomRightCell(LONG* lpColumn, LONG* lpRow);
  BOOL SpreadGetCellFromScreenCoord(LONG* lpColumn, LONG* lpRow, WORD w1, WORD w2, WORD w3, WORD w4);
  BOOL SpreadGetCellPos(WORD w1, WORD w2, WORD w3, WORD w4, LONG* lp1, LONG* lp2, LONG* lp3, LONG* lp4);
  BOOL SpreadGetClientArea(LONG* lpWidth, LONG* lpHeight);
  LONG SpreadGetColItemData(WORD w1, WORD w2);
  LONG SpreadGetDataConnectHandle();
  WORD SpreadGetDataFillData(WORD w1, WORD w2);
  WORD SSSaveToFile(WORD w1, WORD w2, WORD w3);
  LONG SpreadGetDataSelectHandle();
  BOOL SpreadGetFirstValidCell(LONG* lpColumn, LONG* lpRow);
  LONG SpreadGetItemData();
  BOOL SpreadGetLastValidCell(LONG* lpColumn, LONG* lpRow);
  LONG SpreadGetMultiSelItem(WORD w1, WORD w2);
  LONG SpreadGetRowItemData(WORD w1, WORD w2);
  BOOL SpreadIsCellSelected(WORD w1, WORD w2, WORD w3, WORD w4);
  BOOL SpreadIsFormulaValid(WORD w1, WORD w2);
  BOOL SpreadIsVisible(WORD w1, WORD w2, WORD w3, WORD w4, WORD w5);
  BOOL SpreadRowHeightToTwips(LONG lRow, float fHeight, LONG* lpTwips);
  BOOL SpreadSetColItemData(WORD w1, WORD w2, WORD w3, WORD w4);
  BOOL SpreadSetDataFillData(WORD w1, WORD w2);
  BOOL SpreadSetItemData(WORD w1, WORD w2);
  BOOL SpreadSetRowItemData(WORD w1, WORD w2, WORD w3, WORD w4);
  BOOL SpreadTwipsToColWidth(WORD w1, WORD w2, float* lpWidth);
  BOOL SpreadTwipsToRowHeight(WORD w1, WORD w2, WORD w3, WORD w4, float* lpHeight);
  BOOL SpreadGetCellDirtyFlag(WORD w1, WORD w2, WORD w3, WORD w4);
  LPSTR SpreadGetText(LONG lColumn, LONG lRow);
  BOOL SpreadSaveTabFile(LPCSTR lpszFileName);
  BOOL SpreadSetCellDirtyFlag(WORD w1, WORD w2, WORD w3, WORD w4, WORD w5);
  BOOL SpreadSetText(LONG lColumn, LONG lRow, LPCSTR lpszText);

  // Events. A control of another VBX class is ignored. cParams, when known
  // (the host's VBXEVENT has it), bounds the entries read: an entry beyond it,
  // or a null one, reads as 0 or "" and takes no write-back.
  static constexpr int kUnknownParamCount = -1;
  void OnVBXEvent(UINT nEvent, CVBControl* pControl, void** lpParams, int cParams = kUnknownParamCount);
  void DispatchEvent(UINT nEvent, void** lpParams, int cParams = kUnknownParamCount);

  // The handlers, in slot order; each does nothing until a derived class
  // overrides it. Arguments as events.h gives them.
  virtual void OnSpreadEvent5(LONG l1, LONG l0) {}
  virtual void OnSpreadEvent6(LPCSTR t4, short w3, LONG l2, LONG l1, short* w0) {}
  virtual void OnSpreadEvent7() {}
  virtual void OnSpreadEvent9(LONG l4, LONG l3, short w2, short w1, short* w0) {}
  virtual void OnSpreadEvent12(LONG l11, LONG l10, LONG l9, LONG l8, LONG l7, LONG l6, LONG l5, LONG l4, short w3,
                               short* w2, short w1, short* w0) {}
  virtual void OnSpreadEvent14(LONG l7, LONG l6, short w5, LONG l4, LONG l3, LONG l2, LONG l1, LONG l0) {}
  virtual void OnSpreadEvent17(LONG l1, short w0) {}
  virtual void OnSpreadEvent23(LONG l6, short w5, short w4, short w3, LONG l2, short* w1, short* w0) {}
  virtual void OnSpreadEvent28(short w0) {}
  virtual void OnSpreadEvent33(LONG l1, LONG l0) {}
  virtual void OnSpreadEvent35(LONG l3, LONG l2, LONG l1, LONG l0) {}
  virtual void OnSpreadEvent36(LONG l1, LONG l0) {}
  virtual void OnSpreadEvent2(LONG l2, LONG l1, short w0) {}
  virtual void OnSpreadEvent8(LONG l2, LPCSTR t1, short w0) {}
  virtual void OnSpreadEvent31(LONG l5, LONG l4, LONG* x3, short w2, short* w1, short* w0) {}
  virtual void OnSpreadEvent37(LONG l0, LONG l1) {}
  virtual void OnSpreadEvent0(short w0) {}
  virtual void OnSpreadEvent1(LONG l3, LONG l2, LONG l1, LONG l0) {}
  virtual void OnSpreadEvent3(LONG l1, LONG l0) {}
  virtual void OnSpreadEvent4(LONG l1, LONG l0) {}
  virtual void OnSpreadEvent10(LONG l1, LONG l0) {}
  virtual void OnSpreadEvent15(LONG l2, LONG l1, short w0) {}
  virtual void OnSpreadEvent16(LONG l3, LONG l2, short w1, short w0) {}
  virtual void OnSpreadEvent22(LONG l4, LONG l3, LONG l2, LONG l1, short* w0) {}
  virtual void OnSpreadEvent30(short w1, short w0) {}
  virtual void OnSpreadEvent32(short w4, LONG l3, LONG l2, LONG l1, LONG l0) {}
  virtual void OnSpreadEvent34(LONG l5, LONG l4, LONG l3, LONG l2, LONG l1, LONG l0) {}
  virtual void OnSpreadEvent11(LONG l2, LONG l1, LONG l0) {}
  virtual void OnSpreadEvent13(LONG l3, LONG l2, LONG l1, short w0) {}
  virtual void OnSpreadEvent18() {}
  virtual void OnSpreadEvent19(short w1, short w0) {}
  virtual void OnSpreadEvent20(short* w0) {}
  virtual void OnSpreadEvent21(short w1, short w0) {}
  virtual void OnSpreadEvent24() {}
  virtual void OnSpreadEvent25(short w3, short w2, float f1, float f0) {}
  virtual void OnSpreadEvent26(short w3, short w2, float f1, float f0) {}
  virtual void OnSpreadEvent27(short w3, short w2, float f1, float f0) {}

  // The last text a string-returning grid function handed back; null at first.
  LPSTR lpLastText = nullptr;
  // The dialog's hosted control; not owned, 0 until the dialog stores it.
  CVBControl* pControl = nullptr;

 private:
  CSpreadProp MakeProp(WORD nProp, spreadbind::IndexRule rule) const;
  HWND GridWindow() const;
  template <class Fn, class... Args>
  auto CallExport(const char* name, Args... args);
  template <class Fn, class... Args>
  LPSTR CallTextExport(const char* name, Args... args);
  template <int Event, class... P>
  void Invoke(void (CSpreadSheet::*handler)(P...), void** lpParams, int cParams);
};

namespace spreadbind {

// The program's own state of the library: live bindings and the handle of
// the binding's load of SSPP20.VBX (0 while not loaded).
WORD LibraryUseCount();
HINSTANCE LibraryHandle();

// The accessor table: every accessor with its property and index rule, and
// the member to call (plain for Zero, ActiveColumn and ActiveRow, indexed for
// Caller).
struct AccessorEntry {
  const char* name;
  WORD property;
  IndexRule rule;
  CSpreadProp (CSpreadSheet::*plain)() const;
  CSpreadProp (CSpreadSheet::*indexed)(short) const;
};

#define SPREADBIND_ENTRY_Zero(name) &CSpreadSheet::name, nullptr
#define SPREADBIND_ENTRY_ActiveColumn(name) &CSpreadSheet::name, nullptr
#define SPREADBIND_ENTRY_ActiveRow(name) &CSpreadSheet::name, nullptr
#define SPREADBIND_ENTRY_Caller(name) nullptr, &CSpreadSheet::name
#define SPREADBIND_ENTRY(name, prop, rule) {#name, prop, IndexRule::rule, SPREADBIND_ENTRY_##rule(name)},
inline constexpr AccessorEntry kAccessorTable[] = {SPREADBIND_ACCESSORS(SPREADBIND_ENTRY)};
#undef SPREADBIND_ENTRY
#undef SPREADBIND_ENTRY_Zero
#undef SPREADBIND_ENTRY_ActiveColumn
#undef SPREADBIND_ENTRY_ActiveRow
#undef SPREADBIND_ENTRY_Caller

}  // namespace spreadbind
