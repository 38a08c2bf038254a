/*
 * Registers a program that shows one file in a window. NotepadEntry takes the path from the
 * command tail through FileOf, reads the file whole into memory, then makes a main window with a
 * read-only edit inside it. The file is not touched again after that, so later changes on disk
 * don't show. The entry then pumps messages until NotepadProc sees the window destroyed and posts
 * the quit message.
 */
#include "notepad/notepad.h"

#include <fstream>
#include <sstream>
#include <string>

#include "win/controls.h"
#include "win/desktop.h"
#include "win/messages.h"
#include "win/station.h"
#include "win/window.h"

namespace notepad {

namespace {

LRESULT NotepadProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The command tail is the file, in double quotes when its path holds a blank.
std::string FileOf(const char* cmdLine) {
  std::string text = cmdLine ? cmdLine : "";
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The size check keeps a lone quote from counting as both ends. A 16-character tail "C:\my
  // file.txt" with its quotes becomes substr(1, 14), the bare path.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

int NotepadEntry(HINSTANCE instance, HINSTANCE, const char* cmdLine, int) {
  const std::string path = FileOf(cmdLine);
  const std::size_t sep = path.find_last_of("\\/");
  // For C:\docs\a.txt the last separator is at 7, so the leaf starts at 8. A path without one is
  // its own leaf, and a path ending in one gives an empty leaf, titled (Untitled).
  const std::string leaf = path.substr(sep == std::string::npos ? 0 : sep + 1);
  std::string content;
  if (!path.empty()) {
    std::ifstream in(win::ResolvePath(path), std::ios::binary);
    std::ostringstream all;
    // A file that can't be opened leaves the content empty, and the window still opens under its
    // name. An empty file ends the same way, since inserting no characters sets the fail bit.
    if (in && (all << in.rdbuf())) content = all.str();
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = NotepadProc;
  wc.hInstance = instance;
  wc.lpszClassName = kNotepadClass;
  if (!RegisterClass(&wc)) return 1;
  const std::string title = "Notepad - " + (leaf.empty() ? std::string("(Untitled)") : leaf);
  HWND main = CreateWindow(kNotepadClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                           CW_USEDEFAULT, 400, 300, HWND(), HMENU(), instance, nullptr);
  if (!main) return 1;
  CreateWindow("EDIT", content.c_str(), WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0, 0, 390,
               270, main, HMENU(kNotepadEdit), instance, nullptr);
  MSG msg;
  // GetMessage returns 0 once it takes the quit message, whose wParam is the 0 given to
  // PostQuitMessage.
  while (GetMessage(&msg, HWND(), 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return int(msg.wParam);
}

}  // namespace

void RegisterNotepad() { win::RegisterProgram(kNotepadName, NotepadEntry); }

}  // namespace notepad
