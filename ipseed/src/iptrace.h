// printf-style debugger output for the assigner: Tracef always, TraceOnf only
// while IPSEED.INI [IpSeed] TraceLevel turned the routine traces on.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "win/trace.h"
#include "win/types.h"

namespace ipseed {

inline void VTracef(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  OutputDebugString(text);
}

[[gnu::format(printf, 1, 2)]] inline void Tracef(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VTracef(format, args);
  va_end(args);
}

// The running program's trace flag (0 outside IPSEED's task).
WORD wTraceLevel();
void vSetTraceLevel(WORD level);

[[gnu::format(printf, 1, 2)]] inline void TraceOnf(const char* format, ...) {
  if (!wTraceLevel()) return;
  va_list args;
  va_start(args, format);
  VTracef(format, args);
  va_end(args);
}

}  // namespace ipseed
