// Framework windows. A CWnd is attached to one window handle; the task's handle
// map finds the object of a handle, so the framework's window procedure
// (AfxWndProc) can hand each message to its object's message map. Handle maps
// are per task: a window of another task has no object here, and
// CWnd::FromHandle wraps it in a temporary object that lives until the task is
// next idle.
//
// A window made through Create is attached from its first message on
// (WM_NCCREATE), so WM_CREATE already reaches the message map. A window of a
// class the framework did not register (a control) is subclassed after
// creation: its own procedure gets whatever the map does not handle.
//
// WM_NCDESTROY detaches the object and calls PostNcDestroy, which frames and
// self-deleting dialogs override to delete themselves; the main window's
// destruction ends the application's message loop.
#pragma once

#include "framework/cstring.h"
#include "framework/msgmap.h"
#include "win/messages.h"
#include "win/timers.h"
#include "win/window.h"

class CWnd;

// The framework's window procedure: classes that programs register for
// framework windows use it.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd() = default;
  // Destroys a window still attached (a dialog or control member going out of scope).
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd;

  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The task's object for a handle: the permanent one, else a temporary one
  // (null only for a null handle).
  static CWnd* FromHandle(HWND hWnd);
  static CWnd* FromHandlePermanent(HWND hWnd);
  // Attaches without subclassing; FALSE when already attached or hWnd is no window.
  BOOL Attach(HWND hWndNew);
  HWND Detach();
  // Attaches and routes the window's messages through the message map; its old
  // procedure handles the rest.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  HWND UnsubclassWindow();

  // A child window (WS_CHILD is added) with control id nID.
  virtual BOOL Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle, const RECT& rect,
                      CWnd* pParentWnd, UINT nID);
  BOOL CreateEx(DWORD dwExStyle, const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle, int x, int y,
                int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, void* lpParam = nullptr);
  virtual BOOL DestroyWindow();

  // Called for each message before it is dispatched (CWinApp::PreTranslateMessage
  // asks the window and its parents); TRUE when consumed.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // The message map, then DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // TRUE when the map handled the message (*pResult holds its result).
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // WM_COMMAND: commands and notifications through OnCmdMsg; TRUE when handled.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The window's own procedure (a subclassed window's old one), else ::DefWindowProc.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // After WM_NCDESTROY, the object detached; the default does nothing.
  virtual void PostNcDestroy();
  // The default processing of the message being handled.
  LRESULT Default();

  // A VBX event of control nID raised inside this window: its VBX entries run.
  // TRUE when one ran.
  virtual BOOL OnVbxEvent(UINT nID, const VBXEVENT& event);

  // Wrappers of the window calls.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL ShowWindow(int nCmdShow);
  void UpdateWindow();
  void Invalidate(BOOL bErase = TRUE);
  void InvalidateRect(const RECT* lpRect, BOOL bErase = TRUE);
  void SetWindowText(const char* lpszString);
  int GetWindowText(char* lpszStringBuf, int nMaxCount) const;
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const;
  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  BOOL IsZoomed() const;
  CWnd* GetParent() const;
  CWnd* GetDlgItem(int nID) const;
  int GetDlgCtrlID() const;
  CWnd* SetFocus();
  static CWnd* GetFocus();
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
  void MoveWindow(const RECT& rect, BOOL bRepaint = TRUE);
  void GetClientRect(RECT* lpRect) const;
  void GetWindowRect(RECT* lpRect) const;
  DWORD GetStyle() const;
  UINT SetTimer(UINT nIDEvent, UINT nElapse);
  BOOL KillTimer(UINT nIDEvent);
  void SetDlgItemText(int nID, const char* lpszString);
  int GetDlgItemText(int nID, char* lpStr, int nMaxCount) const;
  int GetDlgItemText(int nID, CString& rString) const;
  void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
  UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
  void CheckDlgButton(int nIDButton, UINT nCheck);
  void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
  UINT IsDlgButtonChecked(int nIDButton) const;
  LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  // Handlers the framework's own maps use and derived classes call as their
  // default; each does the message's default processing unless said otherwise.
  int OnCreate(LPCREATESTRUCT lpCreateStruct);
  void OnDestroy();
  // Detaches, ends the application's loop when this is its main window, then PostNcDestroy.
  void OnNcDestroy();
  void OnClose();
  void OnPaint();
  void OnTimer(UINT nIDEvent);
  void OnSize(UINT nType, int cx, int cy);
  void OnMove(int x, int y);
  BOOL OnQueryOpen();
  BOOL OnQueryEndSession();
  void OnEndSession(BOOL bEnding);
  void OnSysColorChange();
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  BOOL OnEraseBkgnd(HDC hDC);
  HBRUSH OnCtlColor(HDC hDC, CWnd* pWnd, UINT nCtlColor);
  void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnDrawItem(int nIDCtl, DRAWITEMSTRUCT* lpDrawItemStruct);
  void OnParentNotify(UINT message, LPARAM lParam);
  void OnLButtonDown(UINT nFlags, POINT point);
  void OnLButtonUp(UINT nFlags, POINT point);
  void OnSetFocus(CWnd* pOldWnd);
  void OnKillFocus(CWnd* pNewWnd);

 protected:
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  // The procedure a subclassed window had; null for framework classes.
  WNDPROC m_pfnSuper = nullptr;

 public:
  // Frames and self-deleting dialogs set this: when the window is gone the
  // object is deleted once the task's outermost message loop is reached again
  // (or the application ends), never while one of its handlers may still run.
  BOOL m_bAutoDelete = FALSE;

 private:
  friend void AfxFinishNcDestroy(CWnd* pWnd);
};

// Deletes the self-deleting objects whose windows are gone (the outermost loop
// and AfxWinMain call it).
void AfxDeleteZombies();
// Drops the temporary objects FromHandle made.
void AfxDeleteTemporaries();

// Runs one message through pWnd's WindowProc, keeping Default()'s message.
LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The framework's window class for plain windows of the current task (registered on first use).
const char* AfxWndClassName();
