/*
 * Ties window objects to window handles and carries messages to their handlers. AfxWndProc finds
 * the object in the task's handle map, AfxCallWndProc records the message, and WindowProc tries
 * the command route or the message map before the default procedure. A window's last message
 * detaches its object, and self-deleting objects then wait in a queue until AfxDeleteZombies.
 * Windows without an object get a temporary one, kept until AfxDeleteTemporaries. The handle maps,
 * the queue and the current message live in State(), so they belong to one task.
 */
#include "framework/wnd.h"

#include <algorithm>

#include "framework/app.h"
#include "framework/controls.h"
#include "framework/vbctrl.h"
#include "task_state.h"
#include "win/dialog.h"
#include "win/tokens.h"

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace framework::detail {
namespace {
const win::TaskLocal<TaskState> kTaskState;
}
TaskState& State() { return kTaskState.get(); }
}  // namespace framework::detail

using framework::detail::State;

namespace {
constexpr const char* kWndClass = "AfxWnd";
}

const char* AfxWndClassName() {
  auto& st = State();
  if (!st.wndClassRegistered) {
    WNDCLASS wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = kWndClass;
    WNDCLASS existing;
    // The class may be there already, which serves as well. After a real failure the flag stays
    // false, so the next call tries again.
    if (RegisterClass(&wc) || GetClassInfo(wc.hInstance, kWndClass, &existing)) st.wndClassRegistered = true;
  }
  return kWndClass;
}

// Handle map.

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (!hWnd) return nullptr;
  auto& st = State();
  auto it = st.permanent.find(hWnd.value());
  return it == st.permanent.end() ? nullptr : it->second;
}

// Gives an object for any handle that is not null, without checking that the window exists. The
// pointer may be temporary: use it at once and do not keep it, as AfxDeleteTemporaries or an
// Attach of the same handle deletes it.
CWnd* CWnd::FromHandle(HWND hWnd) {
  if (!hWnd) return nullptr;
  if (CWnd* pWnd = FromHandlePermanent(hWnd)) return pWnd;
  auto& st = State();
  // Makes an empty slot on the first request; later requests get the same object back.
  auto& slot = st.temporary[hWnd.value()];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hWnd;
  }
  return slot.get();
}

void AfxDeleteTemporaries() {
  auto& st = State();
  // Taken out of the state first, so the shared map is already empty when the objects are
  // destroyed at the end of this function. With their handles cleared, their destructors return at
  // once.
  auto temporary = std::move(st.temporary);
  st.temporary.clear();
  // A temporary object owns no window.
  for (auto& [handle, pWnd] : temporary) pWnd->m_hWnd = HWND();
}

void AfxDeleteZombies() {
  auto& st = State();
  // Deleting one object can queue others, so this runs until the queue stays empty.
  while (!st.zombies.empty()) {
    std::vector<CWnd*> zombies;
    // Objects queued during the deletions go into the emptied vector and do not disturb the loop
    // over this one.
    zombies.swap(st.zombies);
    for (CWnd* pWnd : zombies) {
      // Cleared before the deletion, so the application is not left with a pointer to a dead
      // object.
      if (st.app && st.app->m_pMainWnd == pWnd) st.app->m_pMainWnd = nullptr;
      delete pWnd;
    }
  }
}

BOOL CWnd::Attach(HWND hWndNew) {
  // Keeps the pairing one to one: an object has at most one window, and a window at most one
  // permanent object.
  if (m_hWnd || !IsWindow(hWndNew) || FromHandlePermanent(hWndNew)) return FALSE;
  auto& st = State();
  m_hWnd = hWndNew;
  st.permanent[hWndNew.value()] = this;
  // The permanent object replaces a temporary one, so pointers that FromHandle gave out for this
  // window end here.
  if (auto it = st.temporary.find(hWndNew.value()); it != st.temporary.end()) {
    it->second->m_hWnd = HWND();
    st.temporary.erase(it);
  }
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  if (!hWnd) return hWnd;
  auto& st = State();
  auto it = st.permanent.find(hWnd.value());
  // Removes only its own entry; a temporary object is not in this map and must not drop the
  // permanent one. The window procedure is left as it is, and UnsubclassWindow is the call that
  // puts it back.
  if (it != st.permanent.end() && it->second == this) st.permanent.erase(it);
  m_hWnd = HWND();
  return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  // Attached before the procedure is swapped, so AfxWndProc finds the object from the first
  // message on.
  if (!Attach(hWnd)) return FALSE;
  // The old procedure becomes the default one. Keeping AfxWndProc itself there would send each
  // unhandled message back to this object without end.
  WNDPROC old = win::SetWindowProc(hWnd, AfxWndProc);
  // A window already on the framework's procedure keeps it as its default.
  if (old != AfxWndProc) m_pfnSuper = old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  if (pParent == nullptr) return FALSE;
  HWND hWndControl = ::GetDlgItem(pParent->m_hWnd, int(nID));
  return hWndControl ? SubclassWindow(hWndControl) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (!m_hWnd) return HWND();
  // The window gets its own procedure back while the object still knows the handle.
  if (m_pfnSuper) win::SetWindowProc(m_hWnd, m_pfnSuper);
  m_pfnSuper = nullptr;
  return Detach();
}

CWnd::~CWnd() {
  if (!m_hWnd) return;
  // Outside any task there is no handle map (and no window of ours to destroy).
  if (!GetCurrentTask()) return;
  // Detached first, so the window's last messages reach no half-destroyed object.
  WNDPROC super = m_pfnSuper;
  HWND hWnd = m_hWnd;
  // False for a temporary object, whose window belongs to someone else and is left alive.
  bool permanent = FromHandlePermanent(hWnd) == this;
  // Lets a subclassed window handle its own destruction; through AfxWndProc, with no object left,
  // it would get just the system default.
  if (super && permanent) win::SetWindowProc(hWnd, super);
  Detach();
  // By now no object is in the map, so the handlers and PostNcDestroy are not called for this
  // destruction, and no quit message is posted from here.
  if (permanent) ::DestroyWindow(hWnd);
}

// Creation.

BOOL CWnd::CreateEx(DWORD dwExStyle, const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle, int x,
                    int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, void* lpParam) {
  if (m_hWnd) return FALSE;
  auto& st = State();
  // Creations can nest, so the outer one's object is put back afterwards.
  CWnd* saved = st.creating;
  st.creating = this;
  HWND hWnd = ::CreateWindowEx(dwExStyle, lpszClassName ? lpszClassName : AfxWndClassName(), lpszWindowName, dwStyle,
                               x, y, nWidth, nHeight, hWndParent, nIDorHMenu, win::CurrentInstance(), lpParam);
  // AfxWndProc clears the field when it attaches the object at WM_NCCREATE. If it still holds this
  // object, the class has a procedure of its own, as the system's button class does.
  bool attachedEarly = st.creating != this;
  st.creating = saved;
  if (!hWnd) {
    // A window refused by WM_CREATE was destroyed, and so detached, already.
    return FALSE;
  }
  // Such a window is attached only now, so its object sees none of the messages sent during
  // creation, WM_CREATE included.
  if (!attachedEarly) SubclassWindow(hWnd);
  // Also fails when the object could not be attached, or lost its window again along the way.
  return m_hWnd == hWnd ? TRUE : FALSE;
}

BOOL CWnd::Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID) {
  // A child window has no menu, so its id travels in the menu argument. The edges become a size:
  // left 10 and right 110 give a width of 100.
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : HWND(), HMENU(WORD(nID)));
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

// The window procedure.

LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& st = State();
  CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
  if (pWnd == nullptr) {
    // Messages that arrive before WM_NCCREATE go to the system default, and so do those of windows
    // that have no object.
    if (message != WM_NCCREATE || st.creating == nullptr) return ::DefWindowProc(hWnd, message, wParam, lParam);
    pWnd = st.creating;
    // Cleared before the message is handled, so a window made inside a handler does not take this
    // object, and CreateEx can tell that it was attached.
    st.creating = nullptr;
    pWnd->Attach(hWnd);
  }
  return AfxCallWndProc(pWnd, hWnd, message, wParam, lParam);
}

// Ends the tie between object and window. The order matters: the procedure is restored while the
// handle is known, then the object is detached, and PostNcDestroy comes last because an override
// may delete the object.
void AfxFinishNcDestroy(CWnd* pWnd) {
  auto& st = State();
  HWND hWnd = pWnd->m_hWnd;
  if (pWnd->m_pfnSuper && IsWindow(hWnd)) win::SetWindowProc(hWnd, pWnd->m_pfnSuper);
  pWnd->m_pfnSuper = nullptr;
  pWnd->Detach();
  if (st.app && st.app->m_pMainWnd == pWnd) {
    st.app->m_pMainWnd = nullptr;
    // Losing the main window ends the task's message loop.
    PostQuitMessage(0);
  }
  pWnd->PostNcDestroy();
}

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& st = State();
  // Handlers often send further messages, which pass through here too. Restoring the outer one
  // afterwards lets Default still find the right message.
  MSG saved = st.current;
  st.current.hwnd = hWnd;
  st.current.message = message;
  st.current.wParam = wParam;
  st.current.lParam = lParam;
  LRESULT result = pWnd->WindowProc(message, wParam, lParam);
  // The object may be gone now (its last message, or a handler that deleted it):
  // only the handle map is consulted.
  if (message == WM_NCDESTROY) {
    // OnNcDestroy may have finished the work already; its entry is then gone and nothing is done
    // twice. The pointer is compared here, not followed.
    auto it = st.permanent.find(hWnd.value());
    if (it != st.permanent.end() && it->second == pWnd) AfxFinishNcDestroy(pWnd);
  }
  st.current = saved;
  return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The default procedure runs only when no handler was found; a handler that wants it as well
  // calls Default.
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    // Commands are routed by id and code, not by message number. An unhandled one goes on to the
    // default procedure.
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 0;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntry(GetMessageMap(), message, wParam, lParam);
  // A handler in the window's own map comes before the button's drawing.
  if (entry == nullptr && message == WM_DRAWITEM) {
    // An owner-drawn button object draws itself.
    auto* pDraw = win::ResolveFar<DRAWITEMSTRUCT>(DWORD(lParam));
    auto* pButton = pDraw ? dynamic_cast<CButton*>(FromHandlePermanent(pDraw->hwndItem)) : nullptr;
    // Other owner-drawn controls are left to the default procedure.
    if (pButton == nullptr) return FALSE;
    pButton->DrawItem(pDraw);
    *pResult = TRUE;
    return TRUE;
  }
  if (entry == nullptr) return FALSE;
  AfxMessageCall call;
  call.message = message;
  call.wParam = wParam;
  call.lParam = lParam;
  *pResult = entry->thunk(this, call);
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the control's window and the high word its notification code: 0x00011234 means
  // code 1 from window 0x1234.
  HWND hWndCtrl(LOWORD(DWORD(lParam)));
  // Menu commands and accelerators carry no control; they count as code 0.
  WORD nCode = hWndCtrl ? HIWORD(DWORD(lParam)) : 0;
  return OnCmdMsg(UINT(wParam), nCode);
}

BOOL CWnd::OnVbxEvent(UINT nID, const VBXEVENT& event) {
  // Entries are matched by control id and event name; the event number is merely passed along.
  const AFX_MSGMAP_ENTRY* entry = AfxFindVbxEntry(GetMessageMap(), nID, event.lpszEvent);
  if (entry == nullptr) return FALSE;
  AfxMessageCall call;
  call.wParam = WPARAM(event.iEvent);
  call.nID = nID;
  call.pEvent = &event;
  entry->thunk(this, call);
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A subclassed window falls back to the procedure it had before, which keeps a standard control
  // working.
  if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Repeats the message as it arrived, so changing a handler's arguments has no effect on it. It
// makes sense only inside a handler, while the recorded message is the one being handled.
LRESULT CWnd::Default() {
  const MSG& current = State().current;
  return DefWindowProc(current.message, current.wParam, current.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::PostNcDestroy() {
  // Queued instead of deleted, because callers further up the stack may still be using the object.
  if (m_bAutoDelete) State().zombies.push_back(this);
}

// Default handlers.

int CWnd::OnCreate(LPCREATESTRUCT) { return int(Default()); }
// The handlers here leave their arguments unused, since Default takes the message from the task's
// state.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() {
  // Runs first, while the handle is still set and the default procedure can be reached.
  Default();
  // A class that handles WM_NCDESTROY without calling this is finished by AfxCallWndProc instead.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) AfxFinishNcDestroy(this);
}
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnTimer(UINT) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
BOOL CWnd::OnQueryOpen() { return BOOL(Default()); }
BOOL CWnd::OnQueryEndSession() { return BOOL(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
void CWnd::OnSysColorChange() { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
BOOL CWnd::OnEraseBkgnd(HDC) { return BOOL(Default()); }
// The default answer carries the brush handle in its low word.
HBRUSH CWnd::OnCtlColor(HDC, CWnd*, UINT) { return HBRUSH(WORD(Default())); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnDrawItem(int, DRAWITEMSTRUCT*) { Default(); }
void CWnd::OnParentNotify(UINT, LPARAM) { Default(); }
void CWnd::OnLButtonDown(UINT, POINT) { Default(); }
void CWnd::OnLButtonUp(UINT, POINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }

// Wrappers.

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  // A null window would post to the task itself: refuse instead.
  return m_hWnd ? ::PostMessage(m_hWnd, message, wParam, lParam) : FALSE;
}
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
void CWnd::Invalidate(BOOL bErase) {
  // To the system a null window means every window on the screen, so the call is skipped.
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, bErase);
}
void CWnd::InvalidateRect(const RECT* lpRect, BOOL bErase) {
  if (m_hWnd) ::InvalidateRect(m_hWnd, lpRect, bErase);
}
void CWnd::SetWindowText(const char* lpszString) { ::SetWindowText(m_hWnd, lpszString); }
int CWnd::GetWindowText(char* lpszStringBuf, int nMaxCount) const {
  return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
}
void CWnd::GetWindowText(CString& rString) const {
  int n = ::GetWindowTextLength(m_hWnd);
  // CString can hold no more, so a longer text is cut.
  if (n > framework::kMaxStringLength) n = framework::kMaxStringLength;
  char* buffer = rString.GetBuffer(n);
  ::GetWindowText(m_hWnd, buffer, n + 1);
  // Sets the string's length from the terminator, as the text may have come out shorter than the
  // length asked for.
  rString.ReleaseBuffer();
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }
// May return a temporary object, as do the other calls here that go through FromHandle; null when
// there is no parent.
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
// Returns the window that had the focus before, not this one.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}
void CWnd::MoveWindow(const RECT& rect, BOOL bRepaint) {
  ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, bRepaint);
}
void CWnd::GetClientRect(RECT* lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(RECT* lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
DWORD CWnd::GetStyle() const { return DWORD(::GetWindowLong(m_hWnd, GWL_STYLE)); }
UINT CWnd::SetTimer(UINT nIDEvent, UINT nElapse) {
  // Without a window the system would make a timer tied to none, under an id of its own choosing.
  // 0 reports failure.
  return m_hWnd ? ::SetTimer(m_hWnd, nIDEvent, nElapse, nullptr) : 0;
}
BOOL CWnd::KillTimer(UINT nIDEvent) { return m_hWnd ? ::KillTimer(m_hWnd, nIDEvent) : FALSE; }
void CWnd::SetDlgItemText(int nID, const char* lpszString) { ::SetDlgItemText(m_hWnd, nID, lpszString); }
int CWnd::GetDlgItemText(int nID, char* lpStr, int nMaxCount) const {
  return ::GetDlgItemText(m_hWnd, nID, lpStr, nMaxCount);
}
int CWnd::GetDlgItemText(int nID, CString& rString) const {
  HWND hWndItem = ::GetDlgItem(m_hWnd, nID);
  if (!hWndItem) {
    // Emptied, so the caller does not take old text for the missing item's.
    rString.Empty();
    return 0;
  }
  FromHandle(hWndItem)->GetWindowText(rString);
  return rString.GetLength();
}
void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) { ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned); }
UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const {
  // A result of 0 can be a real zero or a failure; only lpTrans tells them apart.
  return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
}
void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) { ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  ::CheckRadioButton(m_hWnd, nIDFirstButton, nIDLastButton, nIDCheckButton);
}
UINT CWnd::IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }
LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendDlgItemMessage(m_hWnd, nID, message, wParam, lParam);
}
