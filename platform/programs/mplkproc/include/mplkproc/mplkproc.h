// MAPLINK's data processor ("MPLKPROC"): one visible window titled "MPLKPROC"
// that ends its program on the suite-wide stop WM_CRLX_SYSTEM_SHUTDOWN (or
// when it is closed). A second start while one runs ends at once.
//
// On MPLK_TABLES_READY and MPLK_DB_CHANGED it reads the poll table and asks
// the agent of every entry without an object identifier for its sysObjectID
// (SNMP get over UDP to CORLAN.INI's AgentPort, the read community of
// NOTEBASE 67); each answer is written into the entry (code 32, origin 202, so its
// stamp lies after the bridge's mark). Each round ends by posting
// WM_PROCESS_MPLKTABLES (0, 0) to every top-level window. A trigger during a
// round gives one more round after it.
//
// An entry whose address has no description (so no community) is not asked.
// The tables are locked only to read the entries and to write the answers,
// never while an agent is asked. An agent has kReplyMilliseconds (desktop
// clock) for each of kTries requests; a reply that is no
// answer to the request (another id, an error, another object, a value that
// is no object identifier of at most 40 sub-identifiers below 65536) is
// skipped and the wait goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "win/types.h"

namespace mplkproc {

inline constexpr const char* kProgramName = "MPLKPROC";
inline constexpr const char* kWindowClass = "MPLKPROC";
inline constexpr const char* kShutdownMessage = "WM_CRLX_SYSTEM_SHUTDOWN";
inline constexpr const char* kTablesReadyMessage = "MPLK_TABLES_READY";
inline constexpr const char* kDbChangedMessage = "MPLK_DB_CHANGED";
inline constexpr const char* kProcessTablesMessage = "WM_PROCESS_MPLKTABLES";
// The origin of the processor's writes.
inline constexpr WORD kOriginProcessor = 202;
inline constexpr unsigned kReplyMilliseconds = 1000;
inline constexpr int kTries = 2;

// The sub-identifiers of sysObjectID.0 in a reply datagram to request `id`;
// nullopt when it is none (above).
std::optional<std::vector<WORD>> AnsweredObjectId(std::span<const std::uint8_t> datagram, std::int32_t id);

void RegisterMplkProcProgram();

}  // namespace mplkproc
