// The synchronisation's start-up and shutdown, program starts and liveness,
// the watchdog and ARP timers, the status window and the synchronisation's
// message boxes.
#include <string>

#include "bridge.h"
#include "corlan/corlan.h"
#include "maplink/maplink.h"
#include "mplkstor/mplkstor.h"
#include "ticksvc/ticksvc.h"
#include "win/cursor.h"
#include "win/gdi.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/strings.h"
#include "win/tokens.h"
#include "win/window.h"
#include "win/winpos.h"

namespace maplink {

namespace {

// vOnSyncTimer is called with these ids, and bStartSyncTimer picks the interval by them.
constexpr UINT kWatchdogTimer = 100;
constexpr UINT kArpTimer = 101;

// The text is kept apart from the window so that WM_PAINT can draw it again whenever the window is
// uncovered.
std::string& StatusText() {
  static const win::TaskLocal<std::string> text;
  return *text;
}

LRESULT StatusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      DrawText(dc, StatusText().c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Destroying the status window ends the task's message loop. vEndMapSync relies on the same
    // path when it posts WM_CLOSE.
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

// Does nothing while a status window exists. The new one has no WS_VISIBLE and stays hidden until
// vShowStatus; keptWindow must already be set, as it becomes the owner.
void CreateStatusWindow() {
  BridgeState& b = B();
  if (IsWindow(b.statusWindow)) return;
  WNDCLASS wc{};
  wc.lpfnWndProc = StatusProc;
  wc.hInstance = b.hInstance;
  wc.hbrBackground = GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = kStatusWindowClass;
  RegisterClass(&wc);
  b.statusWindow = CreateWindow(kStatusWindowClass, kSyncCaption, WS_POPUP | WS_CLIPCHILDREN | WS_DLGFRAME, 200, 200,
                                300, 75, b.keptWindow, HMENU(), b.hInstance, nullptr);
}

struct Search {
  HINSTANCE instance;
  HWND found;
};

}  // namespace

// Replaces the text and shows the window without activating it, so the user's focus stays where it
// was. Without a status window the text is dropped.
void vShowStatus(const std::string& text) {
  BridgeState& b = B();
  if (!IsWindow(b.statusWindow)) return;
  StatusText() = text.substr(0, 509);
  ShowWindow(b.statusWindow, SW_SHOWNA);
  InvalidateRect(b.statusWindow, nullptr, TRUE);
  // Paints at once instead of waiting for the message loop, which a long synchronisation step may
  // not reach for a while.
  UpdateWindow(b.statusWindow);
  SetWindowPos(b.statusWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void vHideStatus() {
  if (IsWindow(B().statusWindow)) ShowWindow(B().statusWindow, SW_HIDE);
}

void vSyncMessage(UINT id, UINT type) {
  MessageBox(B().keptWindow, strLoad(id).c_str(), kSyncCaption, type);
}

// Returns TRUE even after a match, so the enumeration runs to its end and the last window of the
// instance is the one kept.
BOOL ENUMWNDPROC(HWND hwnd, LPARAM lParam) {
  if (Search* s = win::ResolveFar<Search>(DWORD(lParam)); s && HINSTANCE(GetWindowWord(hwnd, GWW_HINSTANCE)) == s->instance)
    s->found = hwnd;
  return TRUE;
}

// Runs the command, then looks among the top-level windows for one of the new instance, and fills
// the triple that bIsTaskAlive checks later. A program that has made no such window by then gives
// FALSE and an empty triple, without a message box.
BOOL bStartTask(HWND window, const char* command, int show, TaskTriple* out) {
  *out = TaskTriple();
  UINT result = WinExec(command, UINT(show));
  // WinExec returns an error code below 32; from 32 on the value is the new program's instance
  // handle.
  if (result < 32) {
    const char* format = result == 0 || result == 8 ? "(DBSYNC-004) WinExec For %-s Failed. Insufficient Memory. Error Code=%u "
                         : result == 2 || result == 3 ? "(DBSYNC-005) WinExec For %-s Failed. File/Path Not Found. Error Code=%u "
                                                      : "(DBSYNC-003) WinExec For %-s Failed. Error Code=%u ";
    MessageBox(window, win::Format(format, command, result).c_str(), kSyncCaption, MB_OK | MB_ICONSTOP);
    return FALSE;
  }
  Search s{HINSTANCE(WORD(result)), HWND()};
  // The token stands for the address of s in the callback's LPARAM and must outlive EnumWindows.
  win::ScopedFarToken token(&s, sizeof s);
  EnumWindows(::ENUMWNDPROC, token.lParam());
  if (!s.found) return FALSE;
  *out = TaskTriple{s.instance, GetWindowTask(s.found), s.found};
  return out->task ? TRUE : FALSE;
}

// Windows reuses handle values, so a live task and a live window are not proof enough: the window
// must still belong to the same instance and the same task.
BOOL bIsTaskAlive(const TaskTriple& t) {
  return IsTask(t.task) && IsWindow(t.window) && HINSTANCE(GetWindowWord(t.window, GWW_HINSTANCE)) == t.instance &&
         GetWindowTask(t.window) == t.task;
}

BOOL bIsMplkProcAlive() { return bIsTaskAlive(B().mplkproc); }

BOOL bStartMplkProc(HWND window) { return bStartTask(window, "MPLKPROC", SW_SHOW, &B().mplkproc); }

// Starts the watchdog or the ARP timer. An unknown id or an unknown suite directory leaves ms at
// 0, which ends in the same message box as a timer that cannot be set.
BOOL bStartSyncTimer(HWND window, UINT id) {
  char dir[256] = {};
  UINT ms = 0;
  bool known = corlan::GetSuiteDirectory(B().hInstance, dir, sizeof dir) > 0;
  if (id == kWatchdogTimer && known) {
    // Five seconds are added to the setting before the limits apply: the default 30 gives 35, 58
    // gives 63 and is cut to 60, and a sum of zero or less becomes 30.
    int seconds = GetPrivateProfileInt("Timer", "Timer", 30, (std::string(dir) + "WATCHDOG.INI").c_str()) + 5;
    if (seconds > 60) seconds = 60;
    if (seconds <= 0) seconds = 30;
    ms = UINT(seconds) * 1000;
  } else if (id == kArpTimer && known) {
    ms = 1000;
  }
  if (ms == 0 || !TICKSETTIMER(window, id, ms, 0, 0)) {
    MessageBox(window, "(DBSYNC-010) Unable To Start Timer", kSyncCaption, MB_OK | MB_ICONSTOP);
    return FALSE;
  }
  return TRUE;
}

// Stops at the first step that fails and does not undo the earlier ones; vEndMapSync does that,
// testing the table handle and the status window before it releases them. keptWindow and hInstance
// are set first because the later steps read them.
BOOL bInitMapSync(HWND client) {
  BridgeState& b = B();
  b.keptWindow = client;
  b.hInstance = HINSTANCE(GetWindowWord(client, GWW_HINSTANCE));
  if (!bOpenIdentifyQueue(client)) return FALSE;
  if (!bLoadDeviceTypes(b.hInstance)) return FALSE;
  if (!bStartMplkProc(client)) return FALSE;
  CreateStatusWindow();
  b.tableHandle = mplkstor::OpenTables();
  // Zero is a valid table handle; only a negative one means failure.
  if (b.tableHandle < 0) {
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return FALSE;
  }
  if (!bCreateDeviceBuffer()) return FALSE;
  return bReadSyncSettings();
}

BOOL vEndMapSync() {
  BridgeState& b = B();
  // The tables are released once: a second release could end a handle the
  // data processor's next open was given.
  if (b.tableHandle >= 0) mplkstor::ReleaseTables(b.tableHandle);
  b.tableHandle = -1;
  vCloseIdentifyQueue();
  // Posted, not sent: the window closes when the message loop next runs, after this function has
  // finished its clean-up.
  if (IsWindow(b.statusWindow)) PostMessage(b.statusWindow, WM_CLOSE, 0, 0);
  b.statusWindow = HWND();
  bFreeDeviceBuffer();
  vFreeDeviceTypes();
  return TRUE;
}

}  // namespace maplink

// The global entry that EnumWindows is given in bStartTask; it only passes the call on.
BOOL ENUMWNDPROC(HWND hwnd, LPARAM lParam) { return maplink::ENUMWNDPROC(hwnd, lParam); }
