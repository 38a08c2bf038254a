// The product family's hub discovery utility ("ARP"), as MAPLINK starts it
// with "ARP -g0": a visible window titled "ARP" that lists the subnets and
// routers of the suite folder's ARPINPUT.INI ("Subnet <address>", "Router
// <address>", in file order). It ends when it is closed, or after the
// seconds of CORLAN.INI [ARP] Seconds (0 or none: only when closed).
#pragma once

namespace arp {

inline constexpr const char* kProgramName = "ARP";
inline constexpr const char* kWindowClass = "ArpUtility";
inline constexpr const char* kWindowTitle = "ARP";
inline constexpr unsigned short kListId = 100;

void RegisterArpProgram();

}  // namespace arp
