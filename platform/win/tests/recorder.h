// A window class whose procedure writes "<window name>:<message>" into a log,
// so tests state message order as a list of expected lines.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "win/testing.h"
#include "win/windows.h"

namespace rec {

inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

inline std::map<WORD, std::string>& Names() {
  static std::map<WORD, std::string> names;
  return names;
}

// Per-window extra behaviour, run after the message is logged.
using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
inline std::map<std::pair<WORD, UINT>, Handler>& Handlers() {
  static std::map<std::pair<WORD, UINT>, Handler> handlers;
  return handlers;
}

inline std::string MessageName(UINT message) {
  switch (message) {
    case WM_CREATE: return "CREATE";
    case WM_NCCREATE: return "NCCREATE";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_PAINT: return "PAINT";
    case WM_TIMER: return "TIMER";
    case WM_SIZE: return "SIZE";
    case WM_MOVE: return "MOVE";
    case WM_SHOWWINDOW: return "SHOW";
    case WM_CLOSE: return "CLOSE";
    case WM_SETTEXT: return "SETTEXT";
    case WM_GETTEXT: return "GETTEXT";
    case WM_GETTEXTLENGTH: return "GETTEXTLENGTH";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_QUERYOPEN: return "QUERYOPEN";
    case WM_ENABLE: return "ENABLE";
    default:
      if (message >= WM_USER && message < 0x8000) return "U" + std::to_string(message - WM_USER);
      return std::to_string(message);
  }
}

// Messages not worth listing in every sequence.
inline bool Quiet(UINT message) {
  return message == WM_NCCREATE || message == WM_CREATE || message == WM_DESTROY || message == WM_NCDESTROY ||
         message == WM_SIZE || message == WM_MOVE || message == WM_SHOWWINDOW ||
         message == WM_GETTEXT || message == WM_GETTEXTLENGTH || message == WM_SETTEXT;
}

inline bool& LogAll() {
  static bool all = false;
  return all;
}

inline LRESULT RecorderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // The creation record arrives as a token of the creating task.
    const CREATESTRUCT* cs = win::ResolveFar<const CREATESTRUCT>(DWORD(lParam));
    if (cs && cs->lpszName) Names()[hwnd.value()] = cs->lpszName;
  }
  if (LogAll() || !Quiet(message)) {
    std::string line = Names()[hwnd.value()] + ":" + MessageName(message);
    if (message == WM_TIMER) line += "#" + std::to_string(wParam);
    Log().push_back(line);
  }
  auto it = Handlers().find({hwnd.value(), message});
  if (it != Handlers().end()) return it->second(hwnd, message, wParam, lParam);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Registers the "Recorder" class for the current task (once per instance).
inline void RegisterRecorder(int extraBytes = 0) {
  WNDCLASS wc;
  wc.lpfnWndProc = RecorderProc;
  wc.cbWndExtra = extraBytes;
  wc.hInstance = win::CurrentInstance();
  wc.lpszClassName = "Recorder";
  WNDCLASS existing;
  if (!GetClassInfo(wc.hInstance, "Recorder", &existing) || existing.hInstance != wc.hInstance) RegisterClass(&wc);
}

inline HWND Make(const std::string& name, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = HWND(), WORD id = 0) {
  RegisterRecorder();
  HWND hwnd = CreateWindow("Recorder", name.c_str(), style, 0, 0, 100, 50, parent, HMENU(id), HINSTANCE(), nullptr);
  if (hwnd) Names()[hwnd.value()] = name;
  return hwnd;
}

inline void Note(const std::string& line) { Log().push_back(line); }

// Runs the task's message loop until WM_QUIT.
inline int Loop() {
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return int(msg.wParam);
}

inline void Clear() {
  Log().clear();
  Names().clear();
  Handlers().clear();
  LogAll() = false;
}

// Fixture: a fresh desktop on the virtual clock and an empty log.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    Clear();
  }
  void TearDown() override {
    Handlers().clear();  // they may refer to the test's locals
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    Clear();
  }
};

using Lines = std::vector<std::string>;

}  // namespace rec
