// Tracked global memory (ordinals 40-43): the plain Global* calls under a
// ledger tag naming the caller's file and line.
#include "corlan/corlan.h"
#include "win/memory.h"
#include "win/memory_ledger.h"

namespace corlan {

HGLOBAL TrackedAlloc(UINT flags, DWORD bytes, const char* file, int line) {
  win::ledger::ScopedAllocationTag tag(file, line);
  return GlobalAlloc(flags, bytes);
}

HGLOBAL TrackedFree(HGLOBAL block, const char* file, int line) {
  win::ledger::ScopedAllocationTag tag(file, line);
  return GlobalFree(block);
}

void* TrackedLock(HGLOBAL block, const char* file, int line) {
  win::ledger::ScopedAllocationTag tag(file, line);
  return GlobalLock(block);
}

BOOL TrackedUnlock(HGLOBAL block, const char* file, int line) {
  win::ledger::ScopedAllocationTag tag(file, line);
  return GlobalUnlock(block);
}

}  // namespace corlan
