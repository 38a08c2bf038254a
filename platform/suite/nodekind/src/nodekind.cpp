/*
 * Widens the 16-bit identifier to the MIB's 32-bit form, takes the profile the station MIB
 * matches, and copies its device type out whole or not at all.
 */
#include "nodekind/nodekind.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "varsess/mib.h"

namespace nodekind {

BOOL GetDeviceKindText(const WORD* subIds, WORD count, const char* key, char* out, WORD most) {
  if (!out) return FALSE;
  // Emptied before the checks, so each later refusal leaves "" behind.
  out[0] = 0;
  if (!subIds || count == 0 || !key || std::strcmp(key, kDeviceTypeKey) != 0) return FALSE;
  std::shared_ptr<const varsess::Mib> mib = varsess::StationMib();
  if (!mib) return FALSE;
  std::vector<std::uint32_t> oid(subIds, subIds + count);
  const varsess::AgentProfile* profile = mib->MatchProfile(oid, std::nullopt);
  // A profile without a device type says nothing of the device's type.
  if (!profile || profile->deviceType.empty() || profile->deviceType.size() > most) return FALSE;
  std::memcpy(out, profile->deviceType.c_str(), profile->deviceType.size() + 1);
  return TRUE;
}

}  // namespace nodekind
