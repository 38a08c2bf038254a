// The blocks CAgentSrv and the agent-profile library UNITPROF.DLL exchange:
// the 149-byte query CAgentSrv hands to iRequestProfileInfo, and the result
// block iGetProfileInfo hands back (a 4-byte head, then 165-byte entries).
// Both are global blocks read and written at these offsets.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace agentsrv {

// --- AgentProfileQuery: movable, zero-filled, shareable ---
constexpr std::size_t kQuerySize = 149;
constexpr std::size_t kQueryWindow = 0;     // 16: the requesting hidden window
constexpr std::size_t kQueryVersion = 2;    // 16: 1
constexpr std::size_t kQueryTarget = 4;     // NetAddr, 11 bytes
constexpr std::size_t kQueryInstance = 15;  // MibInstance, 52 bytes
constexpr std::size_t kQueryKind = 67;      // 16: profile query kind
constexpr std::size_t kQueryCommunity = 69; // 80: read community, zero-terminated
constexpr std::size_t kQueryCommunitySize = 80;

// --- profile result block ---
constexpr std::size_t kResultWord0 = 0;    // 16: the request number (CAgentSrv does not read it)
constexpr std::size_t kResultCount = 2;    // 16: entries
constexpr std::size_t kResultEntries = 4;  // entries from here
constexpr std::size_t kEntrySize = 165;

// --- AgentProfileEntry ---
constexpr std::size_t kEntryAid1 = 4;       // signed 32
constexpr std::size_t kEntryAid2 = 8;       // signed 32
constexpr std::size_t kEntryAid3 = 12;      // signed 32
constexpr std::size_t kEntryModule = 16;    // signed 32: module type the agent reported, -1 none
constexpr std::size_t kEntrySlot = 20;      // 8: slot the module type was read for
constexpr std::size_t kEntryTarget = 22;    // NetAddr, 11 bytes
constexpr std::size_t kEntryInstance = 33;  // MibInstance, 52 bytes

// Answers of iGetProfileInfo besides 0 (done, result block handed out).
constexpr int kProfilePending = -7;
constexpr int kProfileCancelled = -8;    // the requester's window went away
constexpr int kProfileNoAnswer = -9;     // the agent never answered
constexpr int kProfileShutDown = -10;    // the library was unloaded while the request ran
constexpr int kProfileUnknown = -11;     // no such request number
constexpr int kProfileAgentError = -12;  // the agent answered with an error or an unusable value

// The two exports, taken by name.
using ProfileRequestProc = int (*)(const char* lpszRequester, HGLOBAL hQuery);  // request number, <= 0 refused
using ProfileInfoProc = int (*)(int iRequest, HGLOBAL* lphResult);

}  // namespace agentsrv
