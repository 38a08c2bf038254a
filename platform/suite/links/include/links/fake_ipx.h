// An in-memory IPX stack for tests of the translator's IPX paths: registered
// under "NWXLINK.DLL" in place of the real library, it answers the IPX entry
// points as a working stack would. Each task that calls its init gets socket 1
// and, in trap mode, socket 2, each a local datagram pair watched by the
// desktop, so an arrival is announced exactly as a real socket's is
// (WM_XLTR_IPX_READ to the window given at init, one at a time). Every send is
// recorded; a test plays the agent by answering with Deliver, from its
// responder or later.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "win/types.h"

namespace links::fake_ipx {

using IpxAddress = std::array<BYTE, 10>;  // 4-byte network, 6-byte node

struct Sent {
  HWND window;
  DWORD requestId = 0;
  IpxAddress to{};
  std::vector<BYTE> bytes;
};

// Replaces NWXLINK.DLL (links::RegisterLinks puts the real one back) and
// clears everything below.
void RegisterFakeIpx();

// What iInitializeIPX returns (0 by default; negative makes the init fail).
void SetInitResult(int result);
// What OurIPXGetInternetworkAddress reports.
void SetLocalAddress(const IpxAddress& address);
// What NVIPX_Echo answers (FALSE by default).
void SetEchoAnswer(BOOL answered);
// Called after each send is recorded, inside the sender's call.
void SetResponder(std::function<void(const Sent&)> responder);

// Every send so far, oldest first, and clears the list.
std::vector<Sent> TakeSent();
// Request ids cancelled so far, and clears the list.
std::vector<DWORD> TakeCancelled();
// Trap-listen flags the releases were given, and clears the list.
std::vector<WORD> TakeReleases();
// Sessions open (tasks whose init succeeded and that have not released).
int OpenSessions();

// Queues a datagram from `sender` on socket 1 or 2 of the session whose window
// is `window` (a null window: the only session). False when there is no such
// session or socket (socket 2 exists only in trap mode).
bool Deliver(HWND window, WORD socket, const IpxAddress& sender, std::span<const BYTE> bytes);

}  // namespace links::fake_ipx
