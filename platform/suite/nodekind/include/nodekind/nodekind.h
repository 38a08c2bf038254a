// NODEKIND, device identification: what the suite MIB's agent profiles say
// of a device with a given sysObjectID. Each call carries its ordinal.
#pragma once

#include "win/types.h"

namespace nodekind {

constexpr char kDeviceTypeKey[] = "DeviceType";

// Ordinal 19 (sysObjectID as 16-bit sub-identifiers, their count, key, out,
// most): the key's text of the profile the identifier matches (longest
// prefix) into out, at most `most` characters and a zero (out holds most + 1).
// The one key is "DeviceType". FALSE and "" for another key, an identifier no
// profile with a device type matches, a text longer than `most`, or no
// station MIB.
BOOL GetDeviceKindText(const WORD* subIds, WORD count, const char* key, char* out, WORD most);

}  // namespace nodekind
