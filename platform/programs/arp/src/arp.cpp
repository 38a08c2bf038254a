/*
 * Shows the suite's subnets and routers in a list box and runs until its window is gone. Entry
 * builds the window, fills the list through Lines and pumps messages; a positive Seconds also
 * starts a one-second timer, whose ticks ArpProc counts down in a counter kept per task. The
 * countdown and a normal close both end in WM_DESTROY, which stops the timer and posts the quit
 * message that ends Entry's loop.
 */
#include "arp/arp.h"

#include <cstring>
#include <string>
#include <vector>

#include "win/controls.h"
#include "win/desktop.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/timers.h"
#include "win/tokens.h"
#include "win/window.h"

namespace arp {

namespace {

constexpr UINT kEndTimer = 1;

// Seconds left of this instance's run.
int& SecondsLeft() {
  // The static object is shared, but the int it yields belongs to the running task, so two
  // instances count down separately.
  static const win::TaskLocal<int> left;
  return *left;
}

// "Total <Name>s" lines of "<Name>%d" keys; a total beyond the section's
// keys reads only those that are there.
std::vector<std::string> Lines(const std::string& file, const char* section, const char* name) {
  std::vector<std::string> out;
  const std::string totalKey = std::string("Total ") + name + "s";
  const int total = GetPrivateProfileInt(section, totalKey.c_str(), 0, file.c_str());
  char keys[4096] = {};
  // A null key name asks for the names of the section's keys, each ended by a NUL and the list by
  // one more, which is what the loop below walks.
  GetPrivateProfileString(section, nullptr, "", keys, sizeof keys, file.c_str());
  int present = 0;
  for (const char* k = keys; *k; k += std::strlen(k) + 1) ++present;
  // The count of keys includes the total's own key. With "Total Subnets=9" and two subnets,
  // present is 3, so i stops at 3; Subnet3 reads as empty and is left out.
  for (int i = 1; i <= total && i <= present; ++i) {
    char value[80] = {};
    const std::string key = name + std::to_string(i);
    GetPrivateProfileString(section, key.c_str(), "", value, sizeof value, file.c_str());
    if (value[0]) out.push_back(std::string(name) + " " + value);
  }
  return out;
}

LRESULT ArpProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      // The id is tested first so that another timer's tick does not use up a second. With 5
      // seconds the fifth tick brings the counter to 0 and destroys the window.
      if (wParam == kEndTimer && --SecondsLeft() <= 0) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kEndTimer);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

int Entry(HINSTANCE instance, HINSTANCE, const char*, int show) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ArpProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);
  HWND w = CreateWindow(kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, HWND(), HMENU(), instance,
                        nullptr);
  if (!w) return 1;
  HWND list = CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 4, 4, 300, 200, w, HMENU(kListId),
                           instance, nullptr);
  const std::string suite = win::StationFolder("suite").string();
  const std::string input = suite + "/ARPINPUT.INI";
  std::vector<std::string> lines = Lines(input, "Subnets", "Subnet");
  for (std::string& l : Lines(input, "Routers", "Router")) lines.push_back(std::move(l));
  for (const std::string& l : lines) {
    // The length takes in the closing NUL. SendMessage returns only after the list box has handled
    // the string, so the token need not outlive this pass of the loop.
    win::ScopedFarToken t(l.c_str(), DWORD(l.size() + 1));
    SendMessage(list, LB_ADDSTRING, 0, LPARAM(t.token()));
  }
  const int seconds = GetPrivateProfileInt("ARP", "Seconds", 0, (suite + "/CORLAN.INI").c_str());
  if (seconds > 0) {
    // Set before the timer starts, so that the first tick finds the full count.
    SecondsLeft() = seconds;
    SetTimer(w, kEndTimer, 1000, nullptr);
  }
  ShowWindow(w, show);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

}  // namespace

// Entry is private to this source; registering it under the program name is what lets WinExec
// start it.
void RegisterArpProgram() { win::RegisterProgram(kProgramName, Entry); }

}  // namespace arp
