#include "ticksvc/ticksvc.h"

#include "win/timers.h"
#include "win/window.h"

UINT TICKSETTIMER(HWND window, UINT id, UINT milliseconds, int, int) {
  // An id of 0 could not be told from the failure result.
  if (!window || id == 0 || !IsWindow(window)) return 0;
  return SetTimer(window, id, milliseconds, nullptr);
}

BOOL TICKKILLTIMER(HWND window, UINT id) { return KillTimer(window, id); }
