// MAPLINK's data processor ("MPLKPROC"): one visible window titled "MPLKPROC"
// that ends its program on the suite-wide stop WM_CRLX_SYSTEM_SHUTDOWN (or
// when it is closed). A second start while one runs ends at once.
#pragma once

namespace mplkproc {

inline constexpr const char* kProgramName = "MPLKPROC";
inline constexpr const char* kWindowClass = "MPLKPROC";
inline constexpr const char* kShutdownMessage = "WM_CRLX_SYSTEM_SHUTDOWN";

void RegisterMplkProcProgram();

}  // namespace mplkproc
