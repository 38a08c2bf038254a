// The device buffer (networks whose nodes are still to be enumerated) and
// the platform's address form of a NetAddr.
#include <cstdio>
#include <cstring>

#include "bridge.h"
#include "corlan/corlan.h"
#include "openview/ov.h"
#include "translator/bytes.h"
#include "win/memory.h"

namespace maplink {

namespace {

// Names this module in the calls to the tracked memory functions, next to the line of the call.
constexpr char kModule[] = "DB_BUF";
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
// The handle table holds one 16-bit handle per record, so 1000 records need the 2000 bytes that
// bCreateDeviceBuffer allocates.
constexpr WORD kMaxBuffered = 1000;
// Device buffer record.
constexpr std::size_t kBufAddr = 0, kBufValue = 11, kBufPosition = 15, kBufName = 19, kBufDone = 46, kBufSize = 48;

// Locks the handle table, then one record at a time in slot order, and hands each to f until f
// returns false. The table stays locked during the whole walk, so f must not purge or free the
// buffer. A table that cannot be locked means no visits.
template <class F>
void ForEachRecord(F f) {
  BridgeState& b = B();
  auto* t = static_cast<BYTE*>(corlan::TrackedLock(b.deviceBuffer, kModule, __LINE__));
  if (!t) return;
  for (WORD i = 0; i < b.bufferHeld; ++i) {
    HGLOBAL h(translator::ReadLe16(t + 2 * i));
    auto* r = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__));
    // A record that cannot be locked is passed over and the walk goes on with the next slot.
    if (!r) continue;
    bool more = f(r);
    corlan::TrackedUnlock(h, kModule, __LINE__);
    if (!more) break;
  }
  corlan::TrackedUnlock(b.deviceBuffer, kModule, __LINE__);
}

}  // namespace

// Goes through text: the NetAddr is written as a string and the platform parses that into its own
// form. ovAddress must have room for 16 bytes; it stays untouched when an argument is null or the
// text cannot be made.
BOOL bMakeOvAddress(BYTE* ovAddress, const BYTE* netAddr) {
  if (!ovAddress || !netAddr) return FALSE;
  char text[40] = {};
  // IPX text is built here as network, colon, node: the bytes 00 00 00 2A and 00 00 1B 01 02 03
  // give "0000002A:00001B010203".
  if (netAddr[0] == corlan::kNetAddrIpx) {
    const BYTE* a = netAddr + 1;
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5],
                  a[6], a[7], a[8], a[9]);
  } else if (!corlan::NetAddrToText(netAddr, text, sizeof text)) {
    return FALSE;
  }
  std::memset(ovAddress, 0, 16);
  return openview::OVAdlAddress(text, ovAddress) == 0;
}

BOOL bCreateDeviceBuffer() {
  BridgeState& b = B();
  b.bufferHeld = b.bufferedCount = 0;
  b.deviceBuffer = corlan::TrackedAlloc(kBlockFlags, 2 * kMaxBuffered, kModule, __LINE__);
  // The dialog's procedure instance is made once and shared by later dialogs; bFreeDeviceBuffer
  // gives it back.
  if (!b.addDeviceProc) b.addDeviceProc = MakeProcInstance(FARPROC(&BADDDEVDLGPROC), b.hInstance);
  return b.deviceBuffer && b.addDeviceProc ? TRUE : FALSE;
}

BOOL bFreeDeviceBuffer() {
  BridgeState& b = B();
  if (b.addDeviceProc) FreeProcInstance(b.addDeviceProc);
  b.addDeviceProc = 0;
  if (!b.deviceBuffer) return FALSE;
  if (auto* t = static_cast<BYTE*>(corlan::TrackedLock(b.deviceBuffer, kModule, __LINE__))) {
    // The records go first, since their handles are readable only while the table is locked.
    for (WORD i = 0; i < b.bufferHeld; ++i) corlan::TrackedFree(HGLOBAL(translator::ReadLe16(t + 2 * i)), kModule, __LINE__);
    corlan::TrackedUnlock(b.deviceBuffer, kModule, __LINE__);
  }
  corlan::TrackedFree(b.deviceBuffer, kModule, __LINE__);
  b.deviceBuffer = HGLOBAL();
  b.bufferHeld = b.bufferedCount = 0;
  return TRUE;
}

// Appends a copy of the network in the next free slot. Records marked done keep their slots until
// vPurgeBufferedDone, so a table of 1000 done records still refuses a new one.
BOOL bAddBufferedNetwork(const BYTE* netAddr, DWORD value, const char* name, DWORD position) {
  BridgeState& b = B();
  if (!b.deviceBuffer || !netAddr || b.bufferHeld >= kMaxBuffered) return FALSE;
  HGLOBAL h = corlan::TrackedAlloc(kBlockFlags, kBufSize, kModule, __LINE__);
  auto* r = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__));
  auto* t = r ? static_cast<BYTE*>(corlan::TrackedLock(b.deviceBuffer, kModule, __LINE__)) : nullptr;
  // Reached with the record missing, unlocked or locked, so each step is undone only if it was
  // taken.
  if (!t) {
    if (r) corlan::TrackedUnlock(h, kModule, __LINE__);
    if (h) corlan::TrackedFree(h, kModule, __LINE__);
    return FALSE;
  }
  std::memcpy(r + kBufAddr, netAddr, corlan::kNetAddrSize);
  translator::WriteLe32(r + kBufValue, value);
  translator::WriteLe32(r + kBufPosition, position);
  // The name field runs from offset 19 to 45, which is 26 characters and a zero. A longer name is
  // left out whole, and the zeroed block then reads as "".
  if (name && std::strlen(name) <= 26) std::strcpy(reinterpret_cast<char*>(r + kBufName), name);
  translator::WriteLe16(t + 2 * b.bufferHeld, h.value());
  ++b.bufferHeld;
  // bufferHeld counts used slots, bufferedCount the records still waiting. Both rise here, but
  // marking lowers only the second and purging only the first.
  ++b.bufferedCount;
  corlan::TrackedUnlock(b.deviceBuffer, kModule, __LINE__);
  corlan::TrackedUnlock(h, kModule, __LINE__);
  return TRUE;
}

// Compacts the table in place: with A done, B waiting and C done, B moves to slot 0 and one record
// is held. bufferedCount needs no change, as bMarkBufferedDone has already lowered it.
void vPurgeBufferedDone() {
  BridgeState& b = B();
  auto* t = static_cast<BYTE*>(corlan::TrackedLock(b.deviceBuffer, kModule, __LINE__));
  if (!t) return;
  WORD kept = 0;
  for (WORD i = 0; i < b.bufferHeld; ++i) {
    HGLOBAL h(translator::ReadLe16(t + 2 * i));
    auto* r = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__));
    // A record that cannot be locked counts as waiting and keeps its slot.
    bool done = r && translator::ReadLe16(r + kBufDone) != 0;
    if (r) corlan::TrackedUnlock(h, kModule, __LINE__);
    if (done) {
      corlan::TrackedFree(h, kModule, __LINE__);
      continue;
    }
    translator::WriteLe16(t + 2 * kept++, h.value());
  }
  for (WORD i = kept; i < b.bufferHeld; ++i) translator::WriteLe16(t + 2 * i, 0);
  b.bufferHeld = kept;
  corlan::TrackedUnlock(b.deviceBuffer, kModule, __LINE__);
}

// Copies the first waiting address without marking it, so a repeated call gives the same one until
// bMarkBufferedDone is called for it.
BOOL bNextBufferedAddress(BYTE* out) {
  if (!out || !B().deviceBuffer || B().bufferedCount == 0) return FALSE;
  BOOL found = FALSE;
  ForEachRecord([&](BYTE* r) {
    if (translator::ReadLe16(r + kBufDone) != 0) return true;
    std::memcpy(out, r + kBufAddr, corlan::kNetAddrSize);
    found = TRUE;
    return false;
  });
  return found;
}

// Marks every waiting record with this address, duplicates included, and so can lower
// bufferedCount by more than one. FALSE means that none was waiting.
BOOL bMarkBufferedDone(const BYTE* netAddr) {
  if (!netAddr) return FALSE;
  BOOL any = FALSE;
  ForEachRecord([&](BYTE* r) {
    if (translator::ReadLe16(r + kBufDone) == 0 && std::memcmp(r + kBufAddr, netAddr, corlan::kNetAddrSize) == 0) {
      translator::WriteLe16(r + kBufDone, 1);
      if (B().bufferedCount) --B().bufferedCount;
      any = TRUE;
    }
    return true;
  });
  return any;
}

}  // namespace maplink
