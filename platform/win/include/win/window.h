// Windows and window classes. Classes are keyed by (instance, name): two
// programs may each register "MainWnd", and CreateWindow finds the one of the
// instance it is given, then a CS_GLOBALCLASS class, then the desktop's own
// classes (controls, which other modules add with win::RegisterSystemClass).
// FindWindow matches class names across every task. A window belongs to the
// task that created it; its messages go to that task's queue.
//
// DestroyWindow sends WM_DESTROY to the window while its children still exist,
// then destroys the children the same way, then sends WM_NCDESTROY; the handle
// is stale once it returns.
#pragma once

#include <string>

#include "win/messages.h"
#include "win/types.h"

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_GLOBALCLASS = 0x4000;

constexpr int CW_USEDEFAULT = -32768;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// WM_SYSCOMMAND commands (a person's window menu); DefWindowProc carries them out.
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

constexpr int GWW_HINSTANCE = -6;
constexpr int GWW_HWNDPARENT = -8;
constexpr int GWW_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

// What WM_NCCREATE and WM_CREATE carry: lParam is a far token of this record,
// which lives in the creating task for the duration of the call.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

using WNDENUMPROC = BOOL (*)(HWND hwnd, LPARAM lParam);

// 0 when a class of that name is already registered for that instance, or the
// instance is another program's task.
ATOM RegisterClass(const WNDCLASS* wc);
// FALSE for an unknown class or one that still has windows.
BOOL UnregisterClass(const char* className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* wc);
int GetClassName(HWND hwnd, char* buffer, int size);

// `menuOrId` is the child id for WS_CHILD windows. Fails (null) for an
// unknown class, a child without a live parent, a refusal by WM_NCCREATE or
// WM_CREATE (-1), or when called outside any task.
HWND CreateWindow(const char* className, const char* title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menuOrId, HINSTANCE instance, void* param);
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void* param);
// FALSE for a stale window or another task's (ask that task with WM_CLOSE).
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Top-level windows only, across every task; a null class or title matches any.
HWND FindWindow(const char* className, const char* title);
// Top-level windows, top of the z-order first, until the callback returns FALSE.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam);
HWND GetParent(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDlgItem(HWND parent, int id);
// The first child, top of the z-order first, whose rectangle holds the point
// (parent's client coordinates), hidden and disabled ones too; the parent
// when none does; null when the point lies outside the parent's client area.
HWND ChildWindowFromPoint(HWND parent, POINT point);
int GetDlgCtrlID(HWND hwnd);
HTASK GetWindowTask(HWND hwnd);

// Negative indices: GWW_HINSTANCE, GWW_HWNDPARENT, GWW_ID; others are byte
// offsets into the class's cbWndExtra bytes (little-endian). 0 when out of range.
WORD GetWindowWord(HWND hwnd, int index);
WORD SetWindowWord(HWND hwnd, int index, WORD value);
// GWL_STYLE, GWL_EXSTYLE, or byte offsets into the extra bytes.
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);

// A window of the calling task gets WM_SETTEXT / WM_GETTEXT; for another
// task's window GetWindowText reads the stored title without a message, and
// SetWindowText sends WM_SETTEXT (stores it directly outside any task).
BOOL SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* buffer, int size);
int GetWindowTextLength(HWND hwnd);

// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
// TRUE when the window and all its parents are visible.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// Restores an iconic window unless it answers WM_QUERYOPEN with FALSE.
BOOL OpenIcon(HWND hwnd);
BOOL CloseWindow(HWND hwnd);  // minimises, as Win16 did

void GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
void GetClientRect(HWND hwnd, RECT* rect);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);

// Returns TRUE when the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Returns the previous focus window (null on a stale window, focus unchanged).
HWND SetFocus(HWND hwnd);
HWND GetFocus();

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

namespace win {
// Registers a class every task can create (the controls); FALSE when taken.
ATOM RegisterSystemClass(const WNDCLASS& wc);
// Subclassing: replaces the window's procedure and returns the old one.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
WNDPROC GetWindowProc(HWND hwnd);
// Stored title, never a message (renderers, traces).
std::string StoredWindowTitle(HWND hwnd);
}  // namespace win

// Painting. The drawing itself belongs to the GDI module, which supplies the
// device contexts through win::detail::SetPaintDcProvider; until then
// BeginPaint validates the window and returns a null HDC.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase = FALSE;
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[16] = {};
};

// A null window invalidates every window.
void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
void ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the window has something to paint.
void UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
void EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

namespace win::detail {
struct PaintDcProvider {
  HDC (*acquire)(HWND hwnd) = nullptr;
  void (*release)(HWND hwnd, HDC dc) = nullptr;
};
void SetPaintDcProvider(PaintDcProvider provider);
}  // namespace win::detail
