/*
 * Joins the framework's window objects to VBX controls. AttachControl subclasses a control's
 * window and makes the object the control's host. Property calls then go to the control found
 * through that window, and its events come back through FireEvent to the parent window's message
 * map. AfxHostVbxControls makes such objects for a dialog's controls that have none yet.
 */
#include "framework/vbctrl.h"

#include "framework/app.h"
#include "win/dialog.h"

IMPLEMENT_DYNAMIC(CVBControl, CWnd)

CWnd* AfxVbxEventControl(const VBXEVENT* pEvent) { return pEvent ? pEvent->pControl : nullptr; }

CVBControl::~CVBControl() {
  // The control must forget this host before the base destructor runs, which may destroy the
  // window and set off more calls. The handle needed to find the control is still set here.
  if (win::VbxControl* control = GetControl()) control->SetHost(nullptr);
}

BOOL CVBControl::AttachControl(HWND hWnd) {
  win::VbxControl* control = win::VbxControlOf(hWnd);
  // The control is looked up first, so an ordinary window is refused before it is subclassed.
  if (control == nullptr || !SubclassWindow(hWnd)) return FALSE;
  // The control's exports find it by its window, so it must know it first.
  if (control->Window() != hWnd) control->SetWindow(hWnd);
  control->SetHost(this);
  return TRUE;
}

// Looked up on each call and not stored, so the answer turns null once the object is detached from
// its window.
win::VbxControl* CVBControl::GetControl() const { return m_hWnd ? win::VbxControlOf(m_hWnd) : nullptr; }

const char* CVBControl::GetVBXClass() const {
  win::VbxControl* control = GetControl();
  return control ? control->ClassName() : "";
}

std::string CVBControl::GetCtrlName() const {
  win::VbxControl* control = GetControl();
  return control ? control->Name() : std::string();
}

BOOL CVBControl::SetNumProperty(int nPropIndex, LONG lValue, int index) {
  win::VbxControl* control = GetControl();
  if (control == nullptr) return FALSE;
  // The property and array indexes are narrowed to 16 bits. TRUE below means that a control was
  // there to ask, not that it took the value.
  control->SetNumProperty(WORD(nPropIndex), short(index), lValue);
  return TRUE;
}

BOOL CVBControl::SetFloatProperty(int nPropIndex, float value, int index) {
  win::VbxControl* control = GetControl();
  if (control == nullptr) return FALSE;
  control->SetFloatProperty(WORD(nPropIndex), short(index), value);
  return TRUE;
}

BOOL CVBControl::SetStrProperty(int nPropIndex, const char* lpszValue, int index) {
  win::VbxControl* control = GetControl();
  if (control == nullptr) return FALSE;
  control->SetStrProperty(WORD(nPropIndex), short(index), lpszValue ? lpszValue : "");
  return TRUE;
}

LONG CVBControl::GetNumProperty(int nPropIndex, int index) const {
  win::VbxControl* control = GetControl();
  // Without a control the answer is 0, which a property may also hold.
  return control ? control->GetNumProperty(WORD(nPropIndex), short(index)) : 0;
}

float CVBControl::GetFloatProperty(int nPropIndex, int index) const {
  win::VbxControl* control = GetControl();
  return control ? control->GetFloatProperty(WORD(nPropIndex), short(index)) : 0.0f;
}

CString CVBControl::GetStrProperty(int nPropIndex, int index) const {
  win::VbxControl* control = GetControl();
  if (control == nullptr) return CString();
  std::string text = control->GetStrProperty(WORD(nPropIndex), short(index));
  // CString holds at most 32767 characters.
  if (text.size() > std::size_t(framework::kMaxStringLength)) text.resize(std::size_t(framework::kMaxStringLength));
  return CString(text.c_str(), int(text.size()));
}

void CVBControl::FireEvent(win::VbxControl& control, WORD eventNumber, const win::VbxEventBlock& block) {
  // The parent is found through the window, so an event that comes without one is dropped.
  if (!m_hWnd) return;
  // Lives on the stack: handlers may use it, and the pointers in it, only during the call.
  VBXEVENT event;
  event.pControl = this;
  event.hWnd = m_hWnd;
  event.nID = GetDlgCtrlID();
  event.iEvent = eventNumber;
  const char* name = control.EventName(eventNumber);
  // An event number without a name gives an empty string, so handlers need no null test.
  event.lpszEvent = name ? name : "";
  event.cParams = block.count;
  event.lpParams = block.entries;
  // Only a parent with an attached object can receive the event; no temporary one is made for it.
  CWnd* pParent = CWnd::FromHandlePermanent(::GetParent(m_hWnd));
  if (pParent) pParent->OnVbxEvent(UINT(event.nID), event);
}

void CVBControl::InvalidateControl(win::VbxControl&) { Invalidate(TRUE); }

void CVBControl::PostNcDestroy() {
  // The window's control is gone with it.
  CWnd::PostNcDestroy();
}

namespace {
BOOL HostOne(HWND hWnd, LPARAM lParam) {
  HWND parent{WORD(lParam)};
  // The enumeration also visits windows nested deeper, hence the parent test. Controls the program
  // has already attached to an object of its own are left alone.
  if (::GetParent(hWnd) == parent && win::VbxControlOf(hWnd) && !CWnd::FromHandlePermanent(hWnd)) {
    auto* pControl = new CVBControl;
    // Nobody else holds this object, so it has to queue itself for deletion when its window goes.
    // If attaching fails there is no window to trigger that, and it is deleted at once.
    pControl->m_bAutoDelete = TRUE;
    if (!pControl->AttachControl(hWnd)) delete pControl;
  }
  // TRUE keeps the enumeration going, even after a failure.
  return TRUE;
}
}  // namespace

void AfxHostVbxControls(CWnd* pDialog) {
  if (pDialog == nullptr || !pDialog->m_hWnd) return;
  ::EnumChildWindows(pDialog->m_hWnd, HostOne, LPARAM(pDialog->m_hWnd.value()));
}
