// The binding's lifetime, its program-wide load of the grid library, and the
// property references.
#include "spreadbind/spreadsheet.h"

#include "library.h"
#include "spreadbind/exports.h"
#include "framework/app.h"
#include "win/gdi.h"
#include "win/modules.h"
#include "win/tasks.h"

namespace spreadbind {
namespace detail {

// Per program, as a program's data segment held it.
const win::TaskLocal<LibraryState> kLibraryState;

LibraryState& Library() { return kLibraryState.get(); }

}  // namespace detail

WORD LibraryUseCount() { return detail::Library().useCount; }
HINSTANCE LibraryHandle() { return detail::Library().handle; }

}  // namespace spreadbind

using spreadbind::IndexRule;

namespace {
constexpr WORD kActiveColumnProp = 31;
constexpr WORD kActiveRowProp = 50;
}  // namespace

void CSpreadProp::SetNum(LONG lValue) const {
  if (pControl) pControl->SetNumProperty(nProp, lValue, nIndex);
}

void CSpreadProp::SetFloat(float value) const {
  if (pControl) pControl->SetFloatProperty(nProp, value, nIndex);
}

void CSpreadProp::SetText(LPCSTR lpszValue) const {
  if (pControl) pControl->SetStrProperty(nProp, lpszValue, nIndex);
}

LONG CSpreadProp::GetNum() const { return pControl ? pControl->GetNumProperty(nProp, nIndex) : 0; }

float CSpreadProp::GetFloat() const { return pControl ? pControl->GetFloatProperty(nProp, nIndex) : 0.0f; }

CString CSpreadProp::GetText() const { return pControl ? pControl->GetStrProperty(nProp, nIndex) : CString(); }

CSpreadSheet::CSpreadSheet() { AddLibraryRef(); }

CSpreadSheet::CSpreadSheet(CVBControl* control) {
  AddLibraryRef();
  pControl = control;
}

CSpreadSheet::~CSpreadSheet() {
  // A binding made inside a task ends inside it; outside any task there is no
  // program state to give back.
  try {
    spreadbind::detail::LibraryState& library = spreadbind::detail::Library();
    if (library.useCount > 0) --library.useCount;
    if (library.useCount == 0) {
      if (library.handle) FreeLibrary(library.handle);
      library.handle = HINSTANCE();
    }
  } catch (...) {
  }
}

void CSpreadSheet::AddLibraryRef() {
  spreadbind::detail::LibraryState& library = spreadbind::detail::Library();
  ++library.useCount;
  if (!library.handle) {
    HINSTANCE loaded = LoadLibrary(spreadbind::kLibraryName);
    // Below 32 is an error code; the next binding made tries again.
    if (loaded.value() >= 32) library.handle = loaded;
  }
}

CSpreadProp CSpreadSheet::MakeProp(WORD nProp, IndexRule rule) const {
  short index = 0;
  // The position is read now, so the reference keeps addressing that column
  // or row when the position moves on.
  if (pControl && rule == IndexRule::ActiveColumn)
    index = short(pControl->GetNumProperty(kActiveColumnProp, 0));
  else if (pControl && rule == IndexRule::ActiveRow)
    index = short(pControl->GetNumProperty(kActiveRowProp, 0));
  return CSpreadProp(pControl, index, nProp);
}

#define SPREADBIND_DEFINE_Zero(name, prop) \
  CSpreadProp CSpreadSheet::name() const { return MakeProp(prop, IndexRule::Zero); }
#define SPREADBIND_DEFINE_ActiveColumn(name, prop) \
  CSpreadProp CSpreadSheet::name() const { return MakeProp(prop, IndexRule::ActiveColumn); }
#define SPREADBIND_DEFINE_ActiveRow(name, prop) \
  CSpreadProp CSpreadSheet::name() const { return MakeProp(prop, IndexRule::ActiveRow); }
#define SPREADBIND_DEFINE_Caller(name, prop) \
  CSpreadProp CSpreadSheet::name(short nIndex) const { return CSpreadProp(pControl, nIndex, prop); }
#define SPREADBIND_DEFINE(name, prop, rule) SPREADBIND_DEFINE_##rule(name, prop)
SPREADBIND_ACCESSORS(SPREADBIND_DEFINE)
#undef SPREADBIND_DEFINE

CSpreadOwnerProp CSpreadSheet::OwnerProp() { return CSpreadOwnerProp(pControl, this); }

win::HPIC CSpreadSheet::LoadGridPicture(LPCSTR lpszResourceName) {
  HINSTANCE instance = AfxGetInstanceHandle();
  if (HBITMAP bitmap = LoadBitmap(instance, lpszResourceName))
    return win::VbxCreatePicture({win::kPictureBitmap, bitmap.value()});
  if (HICON icon = LoadIcon(instance, lpszResourceName)) return win::VbxCreatePicture({win::kPictureIcon, icon.value()});
  return win::HPIC();
}
