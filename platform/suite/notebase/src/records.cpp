// Ordinals over a connection: access, record reads and writes, the store of a
// described device and its announcement.
#include "notebase/notebase.h"

namespace notebase {

BOOL BeginAccess(LONG) { return FALSE; }
BOOL LockDescriptions(LONG) { return FALSE; }
void ReleaseDescriptions(LONG) {}
BOOL BeginWriteRun(LONG) { return FALSE; }
void EndWriteRun(LONG) {}
BOOL ReadDescriptionAttribute(LONG, DWORD, WORD, void*) { return FALSE; }
LONG WriteDescription(LONG, WORD, WORD, const std::uint8_t*) { return 0; }
BOOL ReadCommunity(LONG, const std::uint8_t*, WORD, char* community, WORD*) {
  if (community) community[0] = '\0';
  return FALSE;
}
BOOL ReadDeviceValue(LONG, const std::uint8_t*, WORD*) { return FALSE; }
LONG StoreDevice(HWND, LONG, WORD, WORD, WORD, WORD, const std::uint8_t*, const char*) { return 0; }

}  // namespace notebase
