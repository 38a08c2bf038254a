// Inside NOTEBASE: descriptions to and from the 304-byte record, the store
// of one with its announcement; shared by the ordinals and the dialog.
#pragma once

#include <cstdint>
#include <optional>

#include "corlan/netaddr.h"
#include "devstore/devstore.h"
#include "win/types.h"

namespace notebase {

// The key of an address: IP or IPX, an IP address without the bytes behind
// its four; nothing for any other kind.
std::optional<corlan::NetAddr> KeyOf(const std::uint8_t* addr);
// 1, 2, 3, 4, 5 and 17.
bool IsKnownKind(WORD kind);
devstore::Description DescriptionOfRecord(const std::uint8_t* record, WORD kind);
void RecordOfDescription(const corlan::NetAddr& addr, const devstore::Description& d, std::uint8_t* record);
// Posts WM_CRLX_DB_CHANGE (kind, record id) to every top-level window.
void AnnounceChange(WORD kind, std::int64_t id);
// Adds or replaces the record's description of that kind (the address joins
// the devices unless it is a network's) and announces it: the record id, 0
// on failure.
LONG StoreDescribed(devstore::Store& store, WORD kind, const std::uint8_t* record);

}  // namespace notebase
