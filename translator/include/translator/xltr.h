// The SNMP translator's API. Each program runs one translator inside its own
// task: iInitXltr makes a hidden "SNMP Translator" window whose procedure does
// all the work (requests posted to it, the 400 ms timeout tick, datagrams the
// transports announce), and every result comes back as a message posted to the
// window named in the record. The state is the calling task's own, so every
// call here acts on the translator of the program that makes it.
#pragma once

#include <cstdint>

#include "translator/hpd.h"
#include "win/types.h"

// 0 with the translator window stored at lphwndXltr, -1 on any failure (also
// when this program's translator already runs). lpszTemplateLib null: the
// default "PDUFORMS.DLL"; trap mode only when trapMode is exactly 1; reserved is
// ignored; hTrapTable is taken only in trap mode. A failed start releases
// everything it took, so iDeInitXltr after it has nothing to do.
int iInitXltr(HINSTANCE hInstance, HWND hwndNotify, const char* lpszClass, const char* lpszTemplateLib, int trapMode,
              WORD reserved, HWND* lphwndXltr, HGLOBAL hTrapTable);
// Destroys the translator window, which cancels every pending request (their
// records are freed, no result is posted) and releases template library,
// trap table (trap mode), transports and tick. 0; a no-op when not started.
int iDeInitXltr();
// Posts the record (hpd_ready must be 1) to the translator window: 0, or -1
// when the record does not lock, is not ready or the post fails.
int iPostXltrRequest(HGLOBAL hHpd);
// Makes hTable the trap table; returns the offset of its entries, or -1 for a
// null or unlockable block (then no table is kept).
int iSetTrapTable(HGLOBAL hTable);
// One datagram received by other means, handled as if a transport had
// delivered it (lpSource kind 2: over IPX from that sender, else over IP).
// Returns a record only when the caller owns it afterwards: the trap record
// built from a trap outside trap mode; 0 for a trap posted to the notify
// window, for a response (its record is posted or still pending) and for
// anything that does not decode.
HGLOBAL hProcessSNMPDataServer(WORD wLength, const BYTE* lpData, const BYTE* lpSource);
// Network information from the bound IP transport of highest priority: kind 1
// local address, 3 default router, 4 subnet mask, others the stack's own.
int iGetNetworkInfo(HINSTANCE hInstance, int kind, BYTE* lpOut, WORD wSize);
// Fills the address bytes of a NetAddr whose kind byte the caller set.
void vGetLocalAddress(BYTE* lpNetAddr);
// Bit 0x1: an IP transport is bound; 0x2: IPX is bound.
int iGetActiveStacks();
// Looks a host name up through the IP transport: 1 when found, else 0 (the
// NetAddr then holds 0.0.0.0).
int iGetHostAddress(const char* lpszHost, BYTE* lpNetAddr);
// 0 when the echo of the transport for the address answered, else -1.
int iEchoHost(const BYTE* lpNetAddr);

namespace translator {

// What the translator counted, for tests and diagnostics.
struct XltrCounters {
  WORD missed = 0;         // notifications refused or skipped while busy
  DWORD foreign = 0;       // datagrams neither a response nor a trap
  DWORD unmatched = 0;     // responses that matched no pending request
  DWORD undecodable = 0;   // datagrams that did not decode
  DWORD reposts = 0;       // results kept because the receiver's queue was full
};
XltrCounters GetXltrCounters();
// Pending requests of this program's translator.
int PendingRequestCount();

}  // namespace translator
