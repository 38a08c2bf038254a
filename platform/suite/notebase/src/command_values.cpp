// The values the launcher's command-line tokens take from a description.
#include <cstring>

#include "notebase/notebase.h"

namespace notebase {

BOOL GetCommandValues(const std::uint8_t* addr, WORD kind, char* community, WORD* number) {
  if (community) community[0] = '\0';
  if (number) *number = 0;
  if (kind != kReadCommunity && kind != kWriteCommunity) return FALSE;
  // The local buffer has the larger write size for both kinds, and all 80 bytes are copied, so the
  // caller's buffer must hold 80 even for a read community.
  char value[kWriteCommunitySize] = {};
  WORD type = 0;
  BOOL found = GetCommunity(addr, 0, kind, value, &type);
  if (found && community) std::memcpy(community, value, sizeof value);
  // Wiped because it held a community.
  std::memset(value, 0, sizeof value);
  if (found && number && kind == kReadCommunity) *number = type;
  return found;
}

}  // namespace notebase
