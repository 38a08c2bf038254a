/*
 * Registers three small programs that share one window procedure, one window maker and one message
 * loop. Two of them only put up a minimized window and wait to be closed. The third reads a file
 * whole and shows it in a read-only edit inside its main window. Each entry makes its window first
 * and enters RunLoop only if that worked; destroying the window posts the quit message that ends
 * the loop.
 */
#include "programs/programs.h"

#include <fstream>
#include <sstream>
#include <string>

#include "win/controls.h"
#include "win/desktop.h"
#include "win/messages.h"
#include "win/station.h"
#include "win/window.h"

namespace programs {

namespace {

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Registers the class for this instance and makes its main window.
HWND MakeMainWindow(HINSTANCE instance, const char* className, const std::string& title, DWORD style) {
  WNDCLASS wc{};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.lpszClassName = className;
  // A failed registration and a failed window both come back as a null handle, so callers need
  // just one check, and they return 1 without entering the loop.
  if (!RegisterClass(&wc)) return HWND();
  return CreateWindow(className, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, HWND(), HMENU(),
                      instance, nullptr);
}

int RunLoop() {
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // The loop ends on the quit message, so this is the 0 that MainProc posted.
  return int(msg.wParam);
}

// A server that only needs to exist until it is closed.
int IconicServer(HINSTANCE instance, const char* className, const char* title) {
  if (!MakeMainWindow(instance, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE)) return 1;
  return RunLoop();
}

int ImgservEntry(HINSTANCE instance, HINSTANCE, const char*, int) {
  return IconicServer(instance, kImgservClass, "Image Server");
}

int FeederEntry(HINSTANCE instance, HINSTANCE, const char*, int) {
  return IconicServer(instance, kFeederClass, "Feeder");
}

// Strips outer blanks first, so that quotes followed by a blank are still recognised as the last
// character. Only one pair of quotes is removed, and a lone quote stays, as it can't be both ends.
std::string Unquoted(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

int NotepadEntry(HINSTANCE instance, HINSTANCE, const char* cmdLine, int) {
  const std::string path = Unquoted(cmdLine ? cmdLine : "");
  // For docs/a.txt the separator is at 4 and the leaf starts at 5; with no separator the whole
  // path is the leaf.
  std::string leaf = path.substr(path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/") + 1);
  std::string content;
  if (!path.empty()) {
    std::ifstream in(win::ResolvePath(path), std::ios::binary);
    std::ostringstream all;
    // Content stays empty when the file can't be read, and the window opens all the same.
    if (in && (all << in.rdbuf())) content = all.str();
  }
  HWND main = MakeMainWindow(instance, kNotepadClass, "Notepad - " + (leaf.empty() ? "(Untitled)" : leaf),
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  if (!main) return 1;
  // The edit is a child of the main window, so it is destroyed along with it. The id passed in the
  // menu argument is what GetDlgItem finds it by.
  CreateWindow("EDIT", content.c_str(), WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0, 0, 390,
               270, main, HMENU(kNotepadEdit), instance, nullptr);
  return RunLoop();
}

}  // namespace

void RegisterImgserv() { win::RegisterProgram(kImgservName, ImgservEntry); }
void RegisterFeeder() { win::RegisterProgram(kFeederName, FeederEntry); }
void RegisterNotepad() { win::RegisterProgram(kNotepadName, NotepadEntry); }

}  // namespace programs
