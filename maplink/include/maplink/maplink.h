// MAPLINK, the bridge between the suite and the network-map platform. It runs
// as an application the platform starts: it logs the user in, registers with
// the platform, sets up its trap table, alarm categories and trap
// registrations, starts its data processor, turns traps into alarms and
// administers the suite's users; the platform's exit notice stops the suite.
#pragma once

#include "win/types.h"

namespace maplink {

inline constexpr const char* kProgramName = "maplink";
inline constexpr const char* kAppName = "Tessaron 6.2";
inline constexpr const char* kAppString = "Tessaron 6.2 for HP OpenView";
inline constexpr const char* kSyncCaption = " Database Synchronization ";
inline constexpr const char* kShutdownMessage = "WM_CRLX_SYSTEM_SHUTDOWN";
inline constexpr const char* kInternalTrapMessage = "Corlane internal trap message";
inline constexpr const char* kTrapPopupClass = "Trap Popup Window Class";
inline constexpr const char* kStatusWindowClass = "StatusBarOwnerWindowNDP";
inline constexpr const char* kXltrClass = "OV_ADD_XLTR";
inline constexpr const char* kTraceFile = "OVTRAPS.TRC";

// Makes the program known to the desktop: its entry, string table and dialog
// templates. Call before the desktop runs it.
void vRegisterMapLinkProgram();

}  // namespace maplink

// The exported window procedure of the platform's client window.
LRESULT COMMWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The window-enumeration callback of the program starts.
BOOL ENUMWNDPROC(HWND hwnd, LPARAM lParam);
