// NODEREC, the device records of the device database: a device by its
// address and its numbered attributes, read through a NODEBASE connection.
// Attribute 25 is the device's NetAddr; the others are what the station's
// set-up stored (devstore/devstore.h names the ones the programs read: 20
// host name, 29 kind, 31 hardware address). Each call carries its ordinal.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace noderec {

// Ordinal 66: connection, far NetAddr -> the device reference (above 0), 0
// when the address is not stored or the connection is not open.
LONG DeviceByAddress(LONG db, const std::uint8_t* addr);
// Ordinal 43: connection, device, attribute number, buffer, its size -> the
// bytes of the value copied (0 when there is none). A text value is cut to
// size - 1 characters and always ends with a zero; other values are cut to size.
int ReadAttribute(LONG db, LONG device, WORD attribute, void* buffer, WORD size);

// Ordinals 67 and 68: read through the connection's device records and
// descriptions and give their numbers (-1 for a connection that is not
// open); the bridge calls them to see that the database reads.
LONG CountDevices(LONG db);
LONG CountDescriptions(LONG db);

// Ordinals 41 and 42: bracket one use of the records of a connection (they
// nest); 41 is nonzero when the connection is open.
BOOL BeginRecordUse(LONG db);
void EndRecordUse(LONG db);
// Ordinal 65: connection, name -> the device whose host name (attribute 20)
// equals the name ignoring case, 0 when none does.
LONG DeviceByName(LONG db, const char* name);
// Ordinals 86 and 87: the first device record of the connection, then the one
// after the last given (address order); 0 when there is none.
LONG FirstDevice(LONG db);
LONG NextDevice(LONG db);

}  // namespace noderec
