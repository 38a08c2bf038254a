// ALERTSVC, the suite's trap service. It builds the trap table a program
// hands its translator from the trap definitions of the suite MIB (one entry
// per enterprise, one code entry per defined trap with a template of its
// varbinds and an ALERTDEF descriptor), tells a trap record's agent and its
// detail text, and posts internal traps (trap records it builds itself) to
// the window that asked for them. Desktop-wide state, as the library's data
// was. Each call carries its ordinal.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace alertsvc {

// Ordinal 5: nonzero with the table's handle in *table (the caller frees it
// with ALERTDEF ordinal 41); 0 when the MIB cannot be read or memory fails.
BOOL BuildTrapTable(HWND owner, HGLOBAL* table);
// Ordinal 6: the station's IP and IPX NetAddr (11 bytes each; may be null).
void SetLocalAddresses(const BYTE* ip, const BYTE* ipx);
// The addresses given last (for tests), into 11-byte buffers.
void LocalAddresses(BYTE* ip, BYTE* ipx);
// Ordinal 7: hands a trap record to the suite's other trap takers; the number
// that took it (they then own the record). No other program of this suite
// takes traps, so 0.
WORD ForwardTrap(HGLOBAL hpd, const BYTE* record, const BYTE* agent);
// Ordinal 38: the agent NetAddr of a locked trap record (its size in bytes)
// into an 11-byte buffer; 0 when the record is no trap record.
BOOL GetTrapNetAddr(const BYTE* record, DWORD size, BYTE* out);
// Ordinal 45: internal traps go to `window` as `message` (lParam low word:
// the trap record, which the receiver owns); (0, 0) ends that.
void RegisterInternalTraps(HWND window, UINT message);
// Ordinal 50: the detail text of a trap record into `out` (room bytes with
// the zero): the definition's text, then ": " and the varbinds' values when
// the record carries them; the text's length, 0 for a record without
// definition.
int TrapDetailText(HGLOBAL hpd, WORD room, char* out);
// Posts an internal trap of `agent` (11-byte NetAddr), the generic and
// specific codes and the enterprise (count sub-identifiers), looked up in the
// table built last; nonzero when posted.
BOOL RaiseInternalTrap(const BYTE* agent, WORD generic, DWORD specific, const WORD* enterprise, WORD count);

}  // namespace alertsvc
