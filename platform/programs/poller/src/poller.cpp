/*
 * Answers poll status questions sent as messages to a window that is never shown. PollerProc
 * resolves the far token to address bytes, and StatusOf turns these into text and looks the text
 * up, first in the map behind Given, then in the settings file. SetPollStatus writes to the same
 * map and needs no window, so it may be called before the program starts.
 */
#include "poller/poller.h"

#include <cstdlib>
#include <map>

#include "corlan/corlan.h"
#include "win/desktop.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/window.h"

namespace poller {

namespace {

std::map<std::string, DWORD>& Given() {
  static std::map<std::string, DWORD> given;
  // A static initializer runs once, so the reset hook is added only on the first use of the map.
  static const bool hooked = [] {
    win::testing::AddResetHook([] { given.clear(); });
    return true;
  }();
  (void)hooked;
  return given;
}

DWORD StatusOf(const BYTE* addr) {
  char text[corlan::kNetAddrTextMax + 1] = {};
  if (!addr || !corlan::NetAddrToText(addr, text, sizeof text)) return 0;
  if (auto it = Given().find(text); it != Given().end()) return it->second;
  char value[16] = {};
  std::string file = (win::StationFolder("suite") / "poller.ini").string();
  // A missing key yields "0" and so status 0. The text is parsed in base 16: 8002 becomes 0x8002.
  GetPrivateProfileString("Poll Status", text, "0", value, sizeof value, file.c_str());
  return DWORD(std::strtoul(value, nullptr, 16));
}

LRESULT PollerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPollStatusMessage) {
    DWORD avail = 0;
    const auto* addr = static_cast<const BYTE*>(win::ResolveFarToken(DWORD(lParam), &avail));
    // The size check makes sure a whole address can be read behind the token before StatusOf uses
    // it.
    return LRESULT(addr && avail >= corlan::kNetAddrSize ? StatusOf(addr) : 0);
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

int PollerEntry(HINSTANCE instance, HINSTANCE previous, const char*, int) {
  // A second instance ends at once, leaving the first one's window to answer.
  if (previous) return 0;
  WNDCLASS wc{};
  wc.lpfnWndProc = PollerProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);
  if (!CreateWindow(kWindowClass, "Poller", WS_OVERLAPPED, 0, 0, 0, 0, HWND(), HMENU(), instance, nullptr)) return 1;
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

}  // namespace

void RegisterPollerProgram() { win::RegisterProgram(kProgramName, PollerEntry); }

void SetPollStatus(const std::string& address, DWORD status) {
  // A stored 0 would be found by StatusOf and hide the file's entry; erasing lets the file answer
  // again.
  if (status) Given()[address] = status;
  else Given().erase(address);
}

}  // namespace poller
