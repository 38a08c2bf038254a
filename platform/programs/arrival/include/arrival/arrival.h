// arrival.exe, the new-device installer: it watches the station's BOOTP
// traffic through a raw UDP socket (so the BOOTP server keeps port 67; root
// only, and it says so otherwise), announces its window to the assigner's
// frame "IpSeed", and hands each BOOTREQUEST whose hardware address has no
// line in the BOOTP host table to that frame as a 723-byte shareable request
// block, freed once the send returns. Its window shows what it counted.
#pragma once

#include "win/types.h"

namespace arrival {

constexpr char kProgramName[] = "arrival";
constexpr char kWindowClass[] = "ARRIVAL";
constexpr char kWindowTitle[] = "New Device Installer";
constexpr char kFrameTitle[] = "IpSeed";

// Child controls of the window: a status line, then one line per count.
constexpr int kStatusId = 100;
enum Count : int {
  kSeen = 0,       // BOOTREQUESTs to port 67
  kInTable,        // their hardware address already had a line
  kSent,           // sent to the assigner
  kHandled,        // the assigner counted them handled
  kHandedBack,     // the assigner handed them back
  kNoAssigner,     // no "IpSeed" window to send to
  kUndecoded,      // datagrams to port 67 that were no BOOTREQUEST
  kCountKinds
};
constexpr int kCountIdBase = 101;  // control id of count c: kCountIdBase + c

// Registers "arrival" with the desktop, so WinExec("arrival.exe") starts it.
void RegisterArrivalProgram();
int ArrivalEntry(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* cmdLine, int nCmdShow);

}  // namespace arrival
