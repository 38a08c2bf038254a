// MAPLINK's data processor ("MPLKPROC"): one visible window titled "MPLKPROC"
// that ends its program on the suite-wide stop WM_CRLX_SYSTEM_SHUTDOWN (or
// when it is closed). A second start while one runs ends at once.
//
// On MPLK_TABLES_READY and MPLK_DB_CHANGED it reads the poll table and asks
// the agent of every entry without an object identifier for its sysObjectID
// (SNMP get over UDP to CORLAN.INI's AgentPort, the community of NOTEBASE
// 67); each answer is written into the entry (code 32, origin 202, so its
// stamp lies after the bridge's mark). When a round wrote an answer it posts
// WM_PROCESS_MPLKTABLES (0, 0) to every top-level window.
#pragma once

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

void RegisterMplkProcProgram();

}  // namespace mplkproc
