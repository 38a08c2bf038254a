/*
 * Shows help as plain windows and keeps a log of the calls made. OpenHelp looks for a window by
 * class and title, so the title built from the file name is what identifies an open help file. It
 * either creates that window with a text child or changes the child's text, then raises it.
 * IsHelpKey only logs the key and compares it with F1.
 */
#include "crlxhelp/crlxhelp.h"

#include <string>

#include "win/controls.h"
#include "win/dialog.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"
#include "win/zorder.h"

namespace crlxhelp {

namespace {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// Runs at static initialization, so the testing reset hooks empty the log as well as
// ResetForTests.
const bool kResetHook = [] {
  win::testing::AddResetHook([] { Log().clear(); });
  return true;
}();

LRESULT HelpProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Looks the class up first, since registering the same class again would fail.
bool EnsureClass(HINSTANCE instance) {
  WNDCLASS wc{};
  if (GetClassInfo(instance, kHelpClass, &wc)) return true;
  wc.lpfnWndProc = HelpProc;
  wc.hInstance = instance;
  wc.lpszClassName = kHelpClass;
  return RegisterClass(&wc) != 0;
}

}  // namespace

HWND OpenHelp(HWND, const char* file, DWORD context) {
  const std::string name = file ? file : "";
  // Logged before any window work, so a call that then fails is recorded too.
  Log().push_back("OpenHelp(" + name + "," + std::to_string(context) + ")");
  const std::string title = "Help - " + name;
  const std::string text = "Context " + std::to_string(context);
  HWND help = FindWindow(kHelpClass, title.c_str());
  if (!help) {
    const HINSTANCE instance = win::CurrentInstance();
    if (!instance || !EnsureClass(instance)) return HWND();
    help = CreateWindow(kHelpClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        320, 200, HWND(), HMENU(), instance, nullptr);
    if (!help) return HWND();
    // The id kContextText is how a later call finds this text to replace it.
    CreateWindow("STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 8, 300, 20, help,
                 HMENU(kContextText), instance, nullptr);
  } else {
    SetDlgItemText(help, kContextText, text.c_str());
    // A minimized window is restored first, or raising it would not show the text.
    if (IsIconic(help)) OpenIcon(help);
  }
  BringWindowToTop(help);
  return help;
}

BOOL IsHelpKey(WORD virtualKey, WORD, WORD, WORD* out) {
  Log().push_back("IsHelpKey(" + std::to_string(virtualKey) + ")");
  if (virtualKey != VK_F1) return 0;
  if (out) *out = 1;
  return 1;
}

std::vector<std::string> Calls() { return Log(); }
void ResetForTests() { Log().clear(); }

}  // namespace crlxhelp
