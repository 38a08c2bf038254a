/*
 * Keeps the trace level per task, reading 0 and ignoring writes when no task is current.
 */
#include "iptrace.h"

#include "win/tasks.h"

namespace ipseed {

namespace {
const win::TaskLocal<WORD> kTraceLevel;

bool InTask() { return GetCurrentTask().value() != 0; }
}  // namespace

WORD wTraceLevel() { return InTask() ? *kTraceLevel : 0; }
void vSetTraceLevel(WORD level) {
  if (InTask()) *kTraceLevel = level;
}

}  // namespace ipseed
