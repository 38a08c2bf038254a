// NODEBASE, the device database's connections: open, close, the read lock
// that brackets a run of reads, the walk over the stored device addresses,
// and the text of a hardware address. Connections are desktop-wide 32-bit
// handles (positive when open) over the station's device store
// (devstore/devstore.h). Each call carries its ordinal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

namespace devstore {
class Store;
}

namespace nodebase {

// The hardware-address text of ordinal 30: six pairs of upper-case
// hexadecimal digits joined by ":", as "00:A0:24:12:34:56".
constexpr std::size_t kHwAddrTextSize = 18;  // with the zero

// Ordinal 2: a connection above 0, 0 when the database cannot be opened.
LONG OpenDeviceDb();
// Ordinal 3.
void CloseDeviceDb(LONG db);
// Ordinal 5: nonzero when the read lock was taken.
BOOL ReadLockDeviceDb(LONG db);
// Ordinal 6.
void UnlockDeviceDb(LONG db);
// Ordinal 30: connection, the 6 bytes, out buffer of kHwAddrTextSize -> the
// text's length, 0 for a connection that is not open (the buffer is then "").
int HardwareAddressText(LONG db, const std::uint8_t* value, char* out);
// Ordinals 34 and 35: the first stored address, then the one after the last
// given on this connection, into an 11-byte NetAddr; 0 when there is none.
BOOL FirstDeviceAddress(LONG db, std::uint8_t* out);
BOOL NextDeviceAddress(LONG db, std::uint8_t* out);

// For NODEREC: the store behind an open connection, or null.
devstore::Store* StoreOf(LONG db);

}  // namespace nodebase
