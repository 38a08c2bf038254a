// MPLKSTOR, the bridge's shared tables: a network table and a poll table that
// MAPLINK writes and the data processor and the other suite programs read.
// The tables live in the station's database (beside the device store), so
// every program of the station sees one set; each open gives a handle of its
// own. Every write is one transaction. Each call carries its ordinal.
//
// The lock is the tables' alone: it belongs to the task that took it and
// nests; while one task holds it another task's lock and writes get 0. A
// task that ended leaves its lock behind for the next taker.
//
// Stamps: a write whose origin is not the bridge's (200, 201) takes the next
// number of one sequence; the bridge's writes keep the entry's stamp (a new
// entry 0). Ordinal 42 gives the sequence's current number, so an entry whose
// stamp lies after a mark was changed by another program since the mark.
// Entries are keyed by their address (offset 40); the walks go in address
// order (kind byte, then the address bytes).
#pragma once

#include <cstdint>

#include "win/types.h"

namespace mplkstor {

// Ordinal 5: a table handle (positive), negative when the tables cannot be
// opened.
LONG OpenTables();
// Ordinal 6: releases a handle; an unknown or released handle does nothing.
void ReleaseTables(LONG handle);
// The number of handles open (for tests).
int OpenHandles();
// The number of entries the walks have read so far (for tests).
std::uint64_t EntriesWalked();

// Ordinal 3: 1 when locked (again) for the current task; 0 for an unknown
// handle or while another task holds the lock.
BOOL LockTables(LONG handle);
// Ordinal 4: undoes one lock of the current task.
void UnlockTables(LONG handle);

// Ordinal 8: writes the 189-byte poll entry with code 30 or 32 (added or
// rewritten alike), or 31: a present entry is marked for removal, a marked one
// deleted. The code goes into the entry's change field. 1 when done; 0 for an
// unknown handle, another task's lock, another code, an entry without an
// address, 31 for an address with no entry, or a failed write (nothing
// changes).
BOOL WritePollEntry(LONG handle, const BYTE* entry, WORD code);
// Ordinals 9 and 10: the first / next poll entry into a 189-byte buffer; 0
// when there is none. Each handle walks on its own.
BOOL FirstPollEntry(LONG handle, BYTE* entry);
BOOL NextPollEntry(LONG handle, BYTE* entry);
// The poll entry of `addr`, else of the first address above it; the walk
// goes on from there. A pass that stopped part way resumes with it instead of
// walking from the start.
BOOL PollEntryFrom(LONG handle, const BYTE* addr, BYTE* entry);
// Ordinal 12: 1 and the entry when the address has one, else 0 and the
// buffer untouched.
BOOL FindPollEntry(LONG handle, const BYTE* addr, BYTE* entry);

// Ordinals 14, 15, 16 and 18: the same for the 76-byte network entries.
BOOL WriteNetworkEntry(LONG handle, const BYTE* entry, WORD code);
BOOL FirstNetworkEntry(LONG handle, BYTE* entry);
BOOL NextNetworkEntry(LONG handle, BYTE* entry);
BOOL FindNetworkEntry(LONG handle, const BYTE* addr, BYTE* entry);

// Ordinal 22: posts the registered message `name` (wParam 0, lParam 0) to
// every top-level window; FALSE for an empty name or when it cannot post.
BOOL BroadcastChange(HINSTANCE instance, const char* name);

// Ordinal 42: the sequence's current number (0 before any stamped write or
// when the database cannot be read).
DWORD CurrentStamp(WORD reserved);
// Ordinal 43: b - a.
double StampDifference(DWORD a, DWORD b);

}  // namespace mplkstor
