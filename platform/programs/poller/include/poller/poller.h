// The polling program ("poller"): a hidden window of class "POLClass" that
// answers WM_USER+49 (wParam 0, lParam a far NetAddr) with the device's
// 32-bit poll status, 0 for a device it does not poll. The statuses come from
// the suite folder's poller.ini, section [Poll Status] (key: the address
// text, value: the status in hexadecimal), read at each question, or from a
// test.
#pragma once

#include <string>

#include "win/types.h"

namespace poller {

inline constexpr const char* kProgramName = "poller";
inline constexpr const char* kWindowClass = "POLClass";
constexpr UINT kPollStatusMessage = 0x400 + 49;

void RegisterPollerProgram();
// A status a test gives an address (text), ahead of the settings file; 0
// forgets it.
void SetPollStatus(const std::string& address, DWORD status);

}  // namespace poller
