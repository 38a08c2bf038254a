// NOTEBASE, the description database: a device's name, device type and
// community strings, kept in the station's device store. The communities are
// secrets: they are handed only to the caller's buffer, never traced. Each
// call carries its ordinal; the description dialogs and the rest of the
// ordinals come with MAPLINK.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

namespace notebase {

// Buffer sizes of the callers (with the zero).
constexpr std::size_t kNameSize = 40;
constexpr std::size_t kReadCommunitySize = 62;
constexpr std::size_t kWriteCommunitySize = 80;

// Kinds of ordinal 67.
constexpr WORD kReadCommunity = 1;
constexpr WORD kWriteCommunity = 2;
constexpr WORD kDeviceTypeOnly = 3;

// Ordinal 45: the device's name into a buffer of kNameSize -> its length; 0
// (and "") when the address has no description and no stored host name.
int GetDeviceName(const std::uint8_t* addr, char* buffer);

// Ordinal 67: address, 0, kind, community buffer (kind 1: kReadCommunitySize,
// kind 2: kWriteCommunitySize; may be null), out device type -> nonzero when
// the address has a description. Kinds 1 and 2 write the community (cut to
// the buffer) and the device type; kind 3 only the device type. Without a
// description the community becomes "" and the device type is left as it was.
BOOL GetCommunity(const std::uint8_t* addr, WORD reserved, WORD kind, char* community, WORD* deviceType);

// --- command-line values (ordinal 42) ---
// Ordinal 42: address, kind (kReadCommunity or kWriteCommunity), community
// buffer of kWriteCommunitySize, out number -> nonzero when the address has a
// description. The number is the device type (kind 1 only). Without a
// description the community is "" and the number 0.
BOOL GetCommandValues(const std::uint8_t* addr, WORD kind, char* community, WORD* number);

// Description kinds and their texts: 1 "FLATNET", 2 "SEGMENT", 3 "UNKNOWN",
// 4 "BRIDGE", 5 "HUB", 17 "ROUTER"; bridges, hubs and routers are polled.
constexpr std::size_t kKindTextSize = 16;  // a kind text's buffer, with the zero
// Ordinal 78: the kind's text into a buffer of kKindTextSize -> nonzero; 0
// (and "") for a kind not listed.
BOOL GetKindText(WORD kind, char* buffer);
// Ordinal 80: 1 when devices of the kind are polled, else 0; the kind's text
// goes into the buffer (kKindTextSize, may be null) as with ordinal 78.
BOOL IsPolledKind(WORD kind, char* buffer);

// Ordinal 22: a connection to the description database (a NODEBASE
// connection, above 0; closed with NODEBASE ordinal 3), 0 when it cannot be
// opened.
LONG OpenDescriptionDb();

}  // namespace notebase
