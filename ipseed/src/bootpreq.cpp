/*
 * Turns hardware type numbers into names and decodes the agent's data from the vendor area of a
 * boot request. The decoder matches the magic cookie, steps over options until it meets the agent
 * option, then copies that option's sub-options into the caller's AgentBootInfo.
 */
#include "ipseed/bootpreq.h"

#include <algorithm>
#include <cstring>

namespace ipseed {

namespace {
constexpr std::uint8_t kMagicCookie[4] = {99, 130, 83, 99};
}  // namespace

// Type 1 is index 0, so 6 gives "tr"; 0 and values above 7 give nullptr, which callers must
// handle.
const char* pszHardwareTypeName(BYTE type) {
  static constexpr const char* kNames[] = {"ethernet", "ethernet3", "ax.25", "pronet", "chaos", "tr", "arcnet"};
  return type >= 1 && type <= 7 ? kNames[type - 1] : nullptr;
}

BOOL bParseVendorArea(const std::uint8_t* vendor, AgentBootInfo* pInfo) {
  // A wrong cookie leaves *pInfo untouched; after this check it is reset, even if FALSE follows.
  if (std::memcmp(vendor, kMagicCookie, sizeof kMagicCookie) != 0) return FALSE;
  *pInfo = AgentBootInfo{};
  std::size_t pos = sizeof kMagicCookie;
  while (pos < kVendorAreaSize) {
    const BYTE code = vendor[pos];
    if (code == kVendorPad) {
      ++pos;
      continue;
    }
    if (code == kVendorEnd || pos + 1 >= kVendorAreaSize) return FALSE;
    const std::size_t length = vendor[pos + 1];
    if (code != kVendorAgentInfo) {
      pos += length + 2;
      continue;
    }
    // Sub-options lie within option 43's length and within the area.
    const std::size_t end = std::min(pos + 2 + length, kVendorAreaSize);
    std::size_t sub = pos + 2;
    while (sub < end) {
      const BYTE subCode = vendor[sub];
      if (subCode == kAgentEnd || sub + 1 >= end) break;
      const std::size_t n = vendor[sub + 1];
      const std::uint8_t* data = vendor + sub + 2;
      // sub + 1 < end holds here, so the subtraction cannot wrap. With n = 9 and 3 bytes left,
      // have is 3.
      const std::size_t have = std::min(n, end - (sub + 2));
      switch (subCode) {
        case kAgentInterfaceIndex:
          if (have >= 1) pInfo->bInterfaceIndex = data[0];
          break;
        case kAgentVersion:
          std::memcpy(pInfo->abAgentVersion, data, std::min<std::size_t>(have, 3));
          break;
        case kAgentFirmware: {
          const std::size_t text = std::min<std::size_t>(have, sizeof pInfo->szFirmware - 1);
          std::memcpy(pInfo->szFirmware, data, text);
          pInfo->szFirmware[text] = 0;
          break;
        }
        case kAgentModuleType: {
          DWORD v = 0;
          for (std::size_t i = 0; i < have; ++i) v = (v << 8) | data[i];  // the last four bytes count
          pInfo->dwModuleType = v;
          break;
        }
        default:
          break;
      }
      // Steps by the declared n, not by have, so a cut-off sub-option ends the loop.
      sub += n + 2;
    }
    return length != 0;
  }
  return FALSE;
}

}  // namespace ipseed
