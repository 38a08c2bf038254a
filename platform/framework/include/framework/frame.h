// Frame windows: the programs' main windows (mostly hidden). A frame routes
// the commands it does not handle to the application, toggles its tool and
// status bars on the framework's view commands, lays them out along its top
// and bottom edges, and deletes itself when its window is gone (see
// CWnd::m_bAutoDelete), so a program makes it with new and never deletes it.
//
// The desktop has no menus: a frame keeps the menu resource it was given but
// shows none. The bars are child windows that hold their buttons' command ids
// and their panes' texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/cstring.h"
#include "framework/wnd.h"

// Bar window ids; they are also the commands that show and hide the bars.
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;

// Bar styles (low word of the bar's window style).
constexpr DWORD CBRS_ALIGN_TOP = 0x1000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x4000;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM;

constexpr UINT ID_SEPARATOR = 0;
constexpr UINT ID_INDICATOR_CAPS = 0xE700;
constexpr UINT ID_INDICATOR_NUM = 0xE701;
constexpr UINT ID_INDICATOR_SCRL = 0xE702;

// A resource named by a number: the high word of the pointer is 0.
inline const char* MAKEINTRESOURCE(WORD id) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(const char* name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

// The default position and size.
inline constexpr RECT rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

class CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)
 public:
  // Pixels along the frame's edge.
  int GetBarHeight() const { return m_nHeight; }

 protected:
  BOOL CreateBar(CWnd* pParentWnd, DWORD dwStyle, UINT nID, int nHeight);
  int m_nHeight = 0;
};

class CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)
 public:
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT nID = AFX_IDW_TOOLBAR);
  // The bitmap resource of the buttons' images, kept by name.
  BOOL LoadBitmap(UINT nIDResource);
  BOOL LoadBitmap(const char* lpszResourceName);
  // Command ids in order; ID_SEPARATOR makes a gap. FALSE when lpIDArray is null with a count.
  BOOL SetButtons(const UINT* lpIDArray, int nIDCount);
  int GetCount() const { return int(m_buttons.size()); }
  UINT GetItemID(int nIndex) const;
  UINT GetBitmapId() const { return m_nBitmap; }

 private:
  std::vector<UINT> m_buttons;
  UINT m_nBitmap = 0;
};

class CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)
 public:
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT nID = AFX_IDW_STATUS_BAR);
  // Pane ids in order; an indicator pane's text is its string resource. FALSE
  // when lpIDArray is null with a count.
  BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
  int GetCount() const { return int(m_panes.size()); }
  UINT GetItemID(int nIndex) const;
  // FALSE for an index that is not a pane; pane 0 is also the bar's window text.
  BOOL SetPaneText(int nIndex, const char* lpszNewText);
  CString GetPaneText(int nIndex) const;

 private:
  struct Pane {
    UINT id = 0;
    std::string text;
  };
  std::vector<Pane> m_panes;
};

class CFrameWnd : public CWnd {
  DECLARE_DYNAMIC(CFrameWnd)
 public:
  CFrameWnd();

  // A top-level window of lpszClassName (null: the framework's frame class).
  // lpszMenuName is kept (see above).
  BOOL Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, const char* lpszMenuName = nullptr);
  using CWnd::Create;

  // The menu resource Create was given (a number as MAKEINTRESOURCE, or 0).
  UINT GetMenuId() const { return m_nIDMenu; }

  // Commands not handled here go to the application.
  BOOL OnCmdMsg(UINT nID, WORD nCode) override;
  // Places the visible bars along the client area's top and bottom.
  virtual void RecalcLayout();
  // The bar with that id shown or hidden (the view commands).
  void ShowControlBar(UINT nBarID, BOOL bShow);

  void OnClose();
  void OnSize(UINT nType, int cx, int cy);
  void OnViewToolBar();
  void OnViewStatusBar();

  DECLARE_MESSAGE_MAP()

 private:
  UINT m_nIDMenu = 0;
  std::string m_menuName;
};

// The framework's frame window class for the current task (registered on first use).
const char* AfxFrameClassName();
