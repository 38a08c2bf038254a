// MPLKSTOR, the bridge's shared tables: a network table and a poll table that
// MAPLINK writes and the data processor and the other suite programs read.
// The tables are desktop-wide (one set for the station's desktop); each open
// gives a handle of its own, and the tables live while any handle is open.
// Each call carries its ordinal.
#pragma once

#include "win/types.h"

namespace mplkstor {

// Ordinal 5: a table handle (positive), negative when the tables cannot be
// opened.
LONG OpenTables();
// Ordinal 6: releases a handle; an unknown or released handle does nothing.
void ReleaseTables(LONG handle);
// The number of handles open (for tests).
int OpenHandles();

}  // namespace mplkstor
