// Message maps: each class that handles messages has one constant table of
// entries, chained to its base class's table. A window looks a message up from
// its most derived table towards CCmdTarget's, and the first entry that matches
// runs. Entries name window messages, registered messages (by name or by a
// function that returns the program's id), commands and control notifications
// (WM_COMMAND by id and code), and VBX events by the event's name.
//
// Tables are constant data made by the BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP
// macros; each entry holds a small function that unpacks the message's
// parameters for its handler, so a handler is called with its own signature:
//
//   BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
//     ON_WM_CREATE()                                   // int OnCreate(LPCREATESTRUCT)
//     ON_REGISTERED_MESSAGE("WM_CRLX_SYSTEM_SHUTDOWN", OnShutdown)  // LRESULT (WPARAM, LPARAM)
//     ON_COMMAND(32768, OnImageUpgrade)                // void ()
//     ON_BN_CLICKED(103, OnValidate)                   // void ()
//     ON_VBXEVENT("DBLCLICK", 102, OnGridDblClick)     // void (UINT, int, CWnd*, LPVOID)
//   END_MESSAGE_MAP()
#pragma once

#include <cstring>
#include <strings.h>

#include "framework/object.h"
#include "win/controls.h"
#include "win/messages.h"
#include "win/tokens.h"
#include "win/types.h"
#include "win/window.h"

class CCmdTarget;
class CWnd;
struct VBXEVENT;

using LPCREATESTRUCT = CREATESTRUCT*;

// What an entry's unpacking function gets: the message and, for a command or
// notification, its id and code; for a VBX event, the event.
struct AfxMessageCall {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  UINT nID = 0;
  WORD nCode = 0;
  const VBXEVENT* pEvent = nullptr;
};

using AfxEntryThunk = LRESULT (*)(CCmdTarget* pTarget, const AfxMessageCall& call);

// The id of a registered message or VBX event: a name, or a function giving
// the id the program keeps (0 while it has none).
struct AfxMessageId {
  const char* lpszName = nullptr;
  UINT (*pfnId)() = nullptr;
  constexpr AfxMessageId(const char* name) : lpszName(name) {}
  constexpr AfxMessageId(UINT (*fn)()) : pfnId(fn) {}
  // The id now; a name is registered on first use, as the desktop keeps one id per name.
  UINT Resolve() const;
  // Whether this names the event; a name compares without case.
  bool MatchesEvent(const char* lpszEventName) const;
};

enum class AfxEntryKind : BYTE { end, message, registered, command, vbxEvent };

struct AFX_MSGMAP_ENTRY {
  AfxEntryKind kind = AfxEntryKind::end;
  UINT nMessage = 0;  // message kind: the message
  WORD nCode = 0;     // command kind: the notification code (0 for menu commands and clicks)
  UINT nID = 0;       // command and VBX kinds: first control or command id
  UINT nLastID = 0;   // ... and last
  AfxMessageId id = AfxMessageId(static_cast<const char*>(nullptr));
  AfxEntryThunk thunk = nullptr;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// The first entry of the chain that matches a message, or null.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, WPARAM wParam, LPARAM lParam);
const AFX_MSGMAP_ENTRY* AfxFindCommandEntry(const AFX_MSGMAP* map, UINT nID, WORD nCode);
const AFX_MSGMAP_ENTRY* AfxFindVbxEntry(const AFX_MSGMAP* map, UINT nID, const char* lpszEventName);

// Anything that handles messages or commands.
class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;
  ~CCmdTarget() override = default;

  // Runs the handler of command nID with notification code nCode (0 for menu
  // commands); TRUE when one ran. Frames pass what they do not handle to the
  // application.
  virtual BOOL OnCmdMsg(UINT nID, WORD nCode);

  virtual const AFX_MSGMAP* GetMessageMap() const;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                                  \
 protected:                                                    \
  static const AFX_MSGMAP* GetThisMessageMap();                \
  const AFX_MSGMAP* GetMessageMap() const override;            \
                                                               \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }   \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                   \
    using ThisClass = theClass;                                                       \
    using TheBaseClass = baseClass;                                                   \
    static constexpr AFX_MSGMAP_ENTRY kEntries[] = {

#define END_MESSAGE_MAP()                                                        \
  AFX_MSGMAP_ENTRY{} };                                                          \
  static constexpr AFX_MSGMAP kMap = {&TheBaseClass::GetThisMessageMap, kEntries}; \
  return &kMap;                                                                  \
  }

// An entry's unpacking function; `self` is the object as the map's class.
#define TESSARON_THUNK(...)                                                                   \
  [](CCmdTarget* pTarget, [[maybe_unused]] const AfxMessageCall& call) -> LRESULT {            \
    [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(pTarget);                      \
    __VA_ARGS__                                                                               \
  }

#define TESSARON_ON_MESSAGE(msg, ...) \
  AFX_MSGMAP_ENTRY{AfxEntryKind::message, msg, 0, 0, 0, AfxMessageId(static_cast<const char*>(nullptr)), TESSARON_THUNK(__VA_ARGS__)},

// Any message: LRESULT memberFxn(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn) \
  TESSARON_ON_MESSAGE(message, return self->memberFxn(call.wParam, call.lParam);)
// A registered message by name or id function: LRESULT memberFxn(WPARAM, LPARAM).
#define ON_REGISTERED_MESSAGE(nameOrIdFn, memberFxn)                            \
  AFX_MSGMAP_ENTRY{AfxEntryKind::registered, 0, 0, 0, 0, AfxMessageId(nameOrIdFn), \
                   TESSARON_THUNK(return self->memberFxn(call.wParam, call.lParam);)},

// Commands and notifications: void memberFxn().
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                   \
  AFX_MSGMAP_ENTRY{AfxEntryKind::command, WM_COMMAND, WORD(wNotifyCode), UINT(id), UINT(id),       \
                   AfxMessageId(static_cast<const char*>(nullptr)), TESSARON_THUNK(self->memberFxn(); return 0;)},
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn)                                     \
  AFX_MSGMAP_ENTRY{AfxEntryKind::command, WM_COMMAND, WORD(wNotifyCode), UINT(id), UINT(idLast),   \
                   AfxMessageId(static_cast<const char*>(nullptr)), TESSARON_THUNK(self->memberFxn(call.nID); return 0;)},
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_COMMAND_RANGE(id, idLast, memberFxn) ON_CONTROL_RANGE(0, id, idLast, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)

// A VBX event of control id, by event name or id function:
// void memberFxn(UINT nEvent, int nControlId, CWnd* pControl, LPVOID lpParams),
// nEvent being the control's event number and lpParams the VBXEVENT.
#define ON_VBXEVENT(nameOrIdFn, id, memberFxn)                                                    \
  AFX_MSGMAP_ENTRY{AfxEntryKind::vbxEvent, 0, 0, UINT(id), UINT(id), AfxMessageId(nameOrIdFn),      \
                   TESSARON_THUNK(self->memberFxn(UINT(call.wParam), int(call.nID),                 \
                                                  AfxVbxEventControl(call.pEvent),                  \
                                                  const_cast<VBXEVENT*>(call.pEvent));              \
                                  return 0;)},

CWnd* AfxVbxEventControl(const VBXEVENT* pEvent);

// Window messages with unpacked parameters.
#define ON_WM_CREATE() \
  TESSARON_ON_MESSAGE(WM_CREATE, return self->OnCreate(win::ResolveFar<CREATESTRUCT>(DWORD(call.lParam)));)
#define ON_WM_DESTROY() TESSARON_ON_MESSAGE(WM_DESTROY, self->OnDestroy(); return 0;)
#define ON_WM_CLOSE() TESSARON_ON_MESSAGE(WM_CLOSE, self->OnClose(); return 0;)
#define ON_WM_PAINT() TESSARON_ON_MESSAGE(WM_PAINT, self->OnPaint(); return 0;)
#define ON_WM_TIMER() TESSARON_ON_MESSAGE(WM_TIMER, self->OnTimer(UINT(call.wParam)); return 0;)
#define ON_WM_SIZE() \
  TESSARON_ON_MESSAGE(WM_SIZE, self->OnSize(UINT(call.wParam), int(short(LOWORD(DWORD(call.lParam)))), int(short(HIWORD(DWORD(call.lParam))))); return 0;)
#define ON_WM_MOVE() \
  TESSARON_ON_MESSAGE(WM_MOVE, self->OnMove(int(short(LOWORD(DWORD(call.lParam)))), int(short(HIWORD(DWORD(call.lParam))))); return 0;)
#define ON_WM_QUERYOPEN() TESSARON_ON_MESSAGE(WM_QUERYOPEN, return self->OnQueryOpen();)
#define ON_WM_QUERYENDSESSION() TESSARON_ON_MESSAGE(WM_QUERYENDSESSION, return self->OnQueryEndSession();)
#define ON_WM_ENDSESSION() TESSARON_ON_MESSAGE(WM_ENDSESSION, self->OnEndSession(BOOL(call.wParam)); return 0;)
#define ON_WM_SYSCOLORCHANGE() TESSARON_ON_MESSAGE(WM_SYSCOLORCHANGE, self->OnSysColorChange(); return 0;)
#define ON_WM_KEYDOWN() \
  TESSARON_ON_MESSAGE(WM_KEYDOWN, self->OnKeyDown(UINT(call.wParam), UINT(LOWORD(DWORD(call.lParam))), UINT(HIWORD(DWORD(call.lParam)))); return 0;)
#define ON_WM_CHAR() \
  TESSARON_ON_MESSAGE(WM_CHAR, self->OnChar(UINT(call.wParam), UINT(LOWORD(DWORD(call.lParam))), UINT(HIWORD(DWORD(call.lParam)))); return 0;)
#define ON_WM_ERASEBKGND() TESSARON_ON_MESSAGE(WM_ERASEBKGND, return self->OnEraseBkgnd(HDC(WORD(call.wParam)));)
// HBRUSH OnCtlColor(HDC, CWnd* pControl, UINT nCtlColor); lParam holds the control and its kind.
#define ON_WM_CTLCOLOR()                                                                                 \
  TESSARON_ON_MESSAGE(WM_CTLCOLOR, return LRESULT(self->OnCtlColor(HDC(WORD(call.wParam)),                      \
                                                                   CWnd::FromHandle(HWND(LOWORD(DWORD(call.lParam)))), \
                                                                   UINT(HIWORD(DWORD(call.lParam)))).value());)
#define ON_WM_ACTIVATE()                                                                        \
  TESSARON_ON_MESSAGE(WM_ACTIVATE, self->OnActivate(UINT(call.wParam), CWnd::FromHandle(HWND(LOWORD(DWORD(call.lParam)))), \
                                                    BOOL(HIWORD(DWORD(call.lParam)))); return 0;)
#define ON_WM_SHOWWINDOW() \
  TESSARON_ON_MESSAGE(WM_SHOWWINDOW, self->OnShowWindow(BOOL(call.wParam), UINT(LOWORD(DWORD(call.lParam)))); return 0;)
#define ON_WM_DRAWITEM() \
  TESSARON_ON_MESSAGE(WM_DRAWITEM, self->OnDrawItem(int(call.wParam), win::ResolveFar<DRAWITEMSTRUCT>(DWORD(call.lParam))); return TRUE;)
#define ON_WM_PARENTNOTIFY() \
  TESSARON_ON_MESSAGE(WM_PARENTNOTIFY, self->OnParentNotify(UINT(call.wParam), call.lParam); return 0;)
#define ON_WM_LBUTTONDOWN()                                                                             \
  TESSARON_ON_MESSAGE(WM_LBUTTONDOWN, self->OnLButtonDown(UINT(call.wParam), POINT{int(short(LOWORD(DWORD(call.lParam)))), \
                                                                                 int(short(HIWORD(DWORD(call.lParam))))}); return 0;)
#define ON_WM_LBUTTONUP()                                                                             \
  TESSARON_ON_MESSAGE(WM_LBUTTONUP, self->OnLButtonUp(UINT(call.wParam), POINT{int(short(LOWORD(DWORD(call.lParam)))), \
                                                                             int(short(HIWORD(DWORD(call.lParam))))}); return 0;)
#define ON_WM_SETFOCUS() \
  TESSARON_ON_MESSAGE(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(HWND(call.wParam))); return 0;)
#define ON_WM_KILLFOCUS() \
  TESSARON_ON_MESSAGE(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(HWND(call.wParam))); return 0;)
#define ON_WM_NCDESTROY() TESSARON_ON_MESSAGE(WM_NCDESTROY, self->OnNcDestroy(); return 0;)
