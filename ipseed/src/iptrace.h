// printf-style debugger output for the assigner's always-written traces.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "win/trace.h"

namespace ipseed {

[[gnu::format(printf, 1, 2)]] inline void Tracef(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  OutputDebugString(text);
}

}  // namespace ipseed
