/*
 * Makes frame windows and the tool and status bars docked in them. A bar is created as a child of
 * its parent and, when that parent is a frame, asks it for a new layout. The layout walks the
 * frame's child windows and stacks the visible bars from the top or bottom edge; it runs again
 * after a resize and after a bar is shown or hidden. Commands the frame does not handle itself go
 * on to the application object.
 */
#include "framework/frame.h"

#include "framework/app.h"
#include "task_state.h"
#include "win/strings.h"
#include "win/tasks.h"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)

using framework::detail::State;

namespace {
constexpr const char* kFrameClass = "AfxFrameOrView";
constexpr const char* kBarClass = "AfxControlBar";
constexpr int kToolBarHeight = 28;
constexpr int kStatusBarHeight = 20;

const char* BarClassName() {
  HINSTANCE instance = win::CurrentInstance();
  WNDCLASS existing;
  // The window system is asked on each call, so no flag is needed to know whether the class
  // exists.
  if (!GetClassInfo(instance, kBarClass, &existing)) {
    WNDCLASS wc;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kBarClass;
    RegisterClass(&wc);
  }
  return kBarClass;
}
}  // namespace

const char* AfxFrameClassName() {
  auto& st = State();
  if (!st.frameClassRegistered) {
    WNDCLASS wc;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = kFrameClass;
    WNDCLASS existing;
    // A failed registration still counts when the class is already there. After a real failure the
    // flag stays false and the next call tries again.
    if (RegisterClass(&wc) || GetClassInfo(wc.hInstance, kFrameClass, &existing)) st.frameClassRegistered = true;
  }
  return kFrameClass;
}

// Bars.

BOOL CControlBar::CreateBar(CWnd* pParentWnd, DWORD dwStyle, UINT nID, int nHeight) {
  if (pParentWnd == nullptr || !pParentWnd->m_hWnd) return FALSE;
  m_nHeight = nHeight;
  RECT client;
  pParentWnd->GetClientRect(&client);
  // The origin is provisional: a frame moves a visible bar into place in the layout below, while
  // under another parent the bar stays at the top left.
  if (!CreateEx(0, BarClassName(), "", dwStyle | WS_CHILD, 0, 0, client.right, nHeight, pParentWnd->m_hWnd,
                HMENU(WORD(nID))))
    return FALSE;
  // The layout finds bars through the handle map, so it has to follow CreateEx, which attaches
  // this object.
  if (auto* pFrame = dynamic_cast<CFrameWnd*>(pParentWnd)) pFrame->RecalcLayout();
  return TRUE;
}

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  return CreateBar(pParentWnd, dwStyle, nID, kToolBarHeight);
}

BOOL CToolBar::LoadBitmap(UINT nIDResource) {
  m_nBitmap = nIDResource;
  return TRUE;
}

BOOL CToolBar::LoadBitmap(const char* lpszResourceName) {
  if (lpszResourceName == nullptr) return FALSE;
  // A resource given by number keeps that number; one given by a real string is recorded as 0.
  m_nBitmap = IS_INTRESOURCE(lpszResourceName) ? UINT(reinterpret_cast<std::uintptr_t>(lpszResourceName)) : 0;
  return TRUE;
}

BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount) {
  // A null array is accepted with a count of 0, which empties the list.
  if (nIDCount < 0 || (lpIDArray == nullptr && nIDCount > 0)) return FALSE;
  m_buttons.assign(lpIDArray, lpIDArray + nIDCount);
  return TRUE;
}

UINT CToolBar::GetItemID(int nIndex) const {
  // An index out of range gives the same answer as a real separator, so the result alone does not
  // tell them apart.
  return nIndex >= 0 && nIndex < GetCount() ? m_buttons[std::size_t(nIndex)] : ID_SEPARATOR;
}

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  return CreateBar(pParentWnd, dwStyle, nID, kStatusBarHeight);
}

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
  if (nIDCount < 0 || (lpIDArray == nullptr && nIDCount > 0)) return FALSE;
  // The panes are built anew, so texts set earlier through SetPaneText are lost.
  m_panes.clear();
  for (int i = 0; i < nIDCount; ++i) {
    Pane pane;
    pane.id = lpIDArray[i];
    if (pane.id != ID_SEPARATOR) {
      char text[128];
      // An id without a string leaves the pane's text as it started; a string longer than 127
      // characters is cut to fit.
      if (LoadString(win::CurrentInstance(), pane.id, text, int(sizeof text)) > 0) pane.text = text;
    }
    m_panes.push_back(pane);
  }
  // The window's own text mirrors pane 0, and SetPaneText keeps it in step. The other panes live
  // in m_panes alone.
  if (!m_panes.empty() && m_hWnd) SetWindowText(m_panes.front().text.c_str());
  return TRUE;
}

UINT CStatusBar::GetItemID(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_panes[std::size_t(nIndex)].id : ID_SEPARATOR;
}

BOOL CStatusBar::SetPaneText(int nIndex, const char* lpszNewText) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  // Null clears the pane.
  m_panes[std::size_t(nIndex)].text = lpszNewText ? lpszNewText : "";
  if (nIndex == 0 && m_hWnd) SetWindowText(m_panes.front().text.c_str());
  return TRUE;
}

CString CStatusBar::GetPaneText(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return CString();
  return CString(m_panes[std::size_t(nIndex)].text.c_str());
}

// The frame.

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CLOSE()
  ON_WM_SIZE()
  ON_COMMAND(ID_VIEW_TOOLBAR, OnViewToolBar)
  ON_COMMAND(ID_VIEW_STATUS_BAR, OnViewStatusBar)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() { m_bAutoDelete = TRUE; }

BOOL CFrameWnd::Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, const char* lpszMenuName) {
  if (lpszMenuName != nullptr) {
    // A menu can come as a number packed into the pointer or as a real name; reading the packed
    // number as text would follow a bad address.
    if (IS_INTRESOURCE(lpszMenuName)) {
      m_nIDMenu = UINT(reinterpret_cast<std::uintptr_t>(lpszMenuName));
    } else {
      m_menuName = lpszMenuName;
    }
  }
  int x = rect.left, y = rect.top, cx = rect.right - rect.left, cy = rect.bottom - rect.top;
  // CW_USEDEFAULT in the left edge hands both position and size to the system, since a width
  // computed from that marker means nothing.
  if (rect.left == CW_USEDEFAULT) {
    x = y = CW_USEDEFAULT;
    cx = cy = CW_USEDEFAULT;
  }
  // A frame is a top-level window, so WS_CHILD is taken out and the parent acts as its owner.
  return CreateEx(0, lpszClassName ? lpszClassName : AfxFrameClassName(), lpszWindowName, dwStyle & ~WS_CHILD, x, y,
                  cx, cy, pParentWnd ? pParentWnd->m_hWnd : HWND(), HMENU());
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, WORD nCode) {
  // The frame's own message map comes first; the application sees a command only when that finds
  // no handler.
  if (CWnd::OnCmdMsg(nID, nCode)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app ? app->OnCmdMsg(nID, nCode) : FALSE;
}

void CFrameWnd::RecalcLayout() {
  if (!m_hWnd) return;
  RECT client;
  GetClientRect(&client);
  int top = client.top, bottom = client.bottom;
  // Children come in Z order, which settles the stacking. In a client area 300 high, two top bars
  // of 28 land at 0 and 28, and a bottom bar of 20 lands at 280.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    auto* pBar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(child));
    // Children without an attached bar object are passed over, and hidden bars take no room.
    if (pBar == nullptr || !::IsWindowVisible(child)) continue;
    int height = pBar->GetBarHeight();
    if (pBar->GetStyle() & CBRS_ALIGN_BOTTOM) {
      // Moved up first, because the new value is the bar's top edge; a top bar is placed first and
      // the edge moved afterwards.
      bottom -= height;
      pBar->MoveWindow(client.left, bottom, client.right - client.left, height);
    } else {
      pBar->MoveWindow(client.left, top, client.right - client.left, height);
      top += height;
    }
  }
}

void CFrameWnd::ShowControlBar(UINT nBarID, BOOL bShow) {
  HWND bar = ::GetDlgItem(m_hWnd, int(nBarID));
  if (!bar) return;
  ::ShowWindow(bar, bShow ? SW_SHOW : SW_HIDE);
  // Comes after the change of visibility, which the layout reads, so the remaining bars close the
  // gap or make room.
  RecalcLayout();
}

void CFrameWnd::OnViewToolBar() {
  HWND bar = ::GetDlgItem(m_hWnd, int(AFX_IDW_TOOLBAR));
  // The bar's own style bit is read, since IsWindowVisible also says no while the frame itself is
  // hidden. A missing bar gives FALSE, and ShowControlBar then does nothing.
  ShowControlBar(AFX_IDW_TOOLBAR, bar && !(GetWindowLong(bar, GWL_STYLE) & LONG(WS_VISIBLE)));
}

void CFrameWnd::OnViewStatusBar() {
  HWND bar = ::GetDlgItem(m_hWnd, int(AFX_IDW_STATUS_BAR));
  ShowControlBar(AFX_IDW_STATUS_BAR, bar && !(GetWindowLong(bar, GWL_STYLE) & LONG(WS_VISIBLE)));
}

// Closes without asking. When this is the main window, its destruction also posts the quit
// message, in AfxFinishNcDestroy.
void CFrameWnd::OnClose() { DestroyWindow(); }

void CFrameWnd::OnSize(UINT nType, int cx, int cy) {
  CWnd::OnSize(nType, cx, cy);
  RecalcLayout();
}
