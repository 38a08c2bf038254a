// Messages. Each task has one queue of posted messages (8 by default, as
// Windows 3.1; SetMessageQueue changes it) and one list of messages sent to it
// by other tasks. A send to a window of the calling task calls its procedure
// directly; a send to another task's window switches to that task and back,
// and while a task waits for such a reply it still serves the messages sent
// to it, so sends nest to any depth. Retrieval takes, in this order: messages
// sent to the task (always run, never returned), posted messages matching the
// filter, the quit flag, then WM_PAINT and WM_TIMER, which are made only when
// no posted message matching the filter waits. PostQuitMessage ends only the
// calling task's loop. A modal loop is one more GetMessage loop nested inside
// the same task, so it serves that task's windows and lets every other task
// run; code that remembers "the" running loop may find it gone.
//
// Pointers never travel in wParam or lParam: the sender passes a token
// (win/tokens.h), which the receiver resolves while the sender waits.
#pragma once

#include "win/types.h"

using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr HWND HWND_BROADCAST{WORD(0xFFFF)};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYOPEN = 0x0013;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_CHILDACTIVATE = 0x0022;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_DELETEITEM = 0x002D;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
// An iconic window without a class icon is asked for the icon to drag.
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_COMPAREITEM = 0x0039;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_USER = 0x0400;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// Fails (FALSE) for a stale window or when the receiver's queue is full.
// HWND_BROADCAST posts to every top-level window, hidden ones included (TRUE
// even when some queue was full); a null window posts to the calling task.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Posts a message with a null window to a task's queue.
BOOL PostAppMessage(HTASK task, UINT message, WPARAM wParam, LPARAM lParam);
// 0 for a stale window. HWND_BROADCAST sends to every top-level window in
// turn and returns 0.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE when WM_QUIT was retrieved (msg then holds it).
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags);
void WaitMessage();
LONG DispatchMessage(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
void PostQuitMessage(int exitCode);
// TRUE while the current task runs a message another task sent it.
BOOL InSendMessage();
// Answers the message being served so its sender runs on at once.
void ReplyMessage(LRESULT result);
// Sets the calling task's queue size (1 to 120); messages already queued stay.
BOOL SetMessageQueue(int size);
// Ids from 0xC000, one per name (compared without case) for the whole desktop;
// 0 for an empty name or when the range is used up.
UINT RegisterWindowMessage(const char* name);
DWORD GetMessageTime();
