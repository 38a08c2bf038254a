// UNITPROF.DLL, the agent-profile library: tells which profile of the suite
// MIB an agent has, by asking the agent itself over SNMP. CAgentSrv loads it
// by name and takes its two exports by name; this header is only for
// registering it and for tests.
//
// iRequestProfileInfo copies the 149-byte query (agentrec/profile.h) and
// sends a get of sysObjectID from a UDP socket of the request's own to the
// target's corlan.ini [Transport] AgentPort; the socket is announced to the
// query's window, so a caller that serves only that window still wakes up for
// it. Each iGetProfileInfo call does the request's socket work (reads what
// arrived, sends again after 2 s of silence) and answers -7 while the
// identification runs. When a maker's profile with a module type matches the
// sysObjectID, the module type is asked next: hqSlotModuleId of the query's
// slot, or of the agent's own slot (hqAgentMySlotId) when the query names
// none; an agent that lacks them is matched without a module. The answer is a
// result block of the caller's (movable, shareable) with one 165-byte entry
// for the profile found, none when no profile matches, each entry carrying
// the query's NetAddr and MibInstance as they were.
//
// Requests are desktop-wide (library data is shared by its users); a request
// whose window went away answers -8, one not polled for 10 s is dropped, and
// the requests of an ending task are closed. The community is a secret: kept
// only to build the requests, never traced.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace unitprof {

constexpr char kModuleName[] = "UNITPROF.DLL";

// Registers the library with the desktop's module registry, by name.
void RegisterUnitprof();

// Exports. (requester name, query handle) -> a request number above 0, or
// -1 for a query that is unreadable, not version 1, not an IP target, or
// when no socket can be had.
int iRequestProfileInfo(const char* lpszRequester, HGLOBAL hQuery);
// (request number, out result handle) -> -7 pending, 0 with the result block
// (the caller frees it), or the codes of agentrec/profile.h; every answer
// but -7 ends the request.
int iGetProfileInfo(int iRequest, HGLOBAL* lphResult);

// Requests held now, for tests.
std::size_t ActiveRequests();

}  // namespace unitprof
