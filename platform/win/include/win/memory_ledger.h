// The memory ledger: the desktop's record of every global and local block,
// live and freed, that tests read to show that nothing leaked, nothing stayed
// locked, and who allocated and freed what. A tag (source file and line) set
// with ScopedAllocationTag is recorded with the blocks allocated, locked or
// freed while it is alive; CORLAN's tracked calls use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace win::ledger {

enum class Heap { Global, Local };

struct BlockInfo {
  Heap heap = Heap::Global;
  WORD handle = 0;           // HGLOBAL or HLOCAL value
  HTASK owner;               // allocating task (null outside any task)
  DWORD size = 0;
  UINT flags = 0;            // the allocation flags (GMEM_*/LMEM_*)
  int lockCount = 0;
  std::uint64_t serial = 0;  // allocation order, for marks
  std::string file;          // allocation tag, "" when untagged
  int line = 0;
  std::string lastLockFile;  // tag of the last lock, "" when untagged
  int lastLockLine = 0;
};

struct FreedInfo {
  BlockInfo block;          // as it was just before it was freed
  HTASK freedBy;            // running task at the free (null outside any task)
  bool atTaskExit = false;  // freed because its owner ended
  bool wasLocked = false;   // freed while its lock count was above zero
  std::string file;         // free tag
  int line = 0;
};

// Calls that did nothing because of a caller's mistake: a stale handle, an
// unlock of an unlocked block. Tests assert that none happened. The ledger
// keeps the last 4096.
struct Fault {
  std::string call;  // "GlobalLock", "GlobalFree", ...
  WORD handle = 0;
  std::string what;  // "stale handle", "not locked", ...
  std::string file;  // tag at the time, "" when untagged
  int line = 0;
};

using Mark = std::uint64_t;

std::vector<BlockInfo> LiveBlocks();
std::optional<BlockInfo> FindGlobal(HGLOBAL block);
// The most recent frees, oldest first (the history keeps the last 4096).
std::vector<FreedInfo> FreedBlocks();
std::optional<FreedInfo> LastFreeOf(HGLOBAL block);
std::vector<Fault> Faults();
void ClearFaults();

// A point in the allocation order; blocks allocated after it are "since" it.
Mark MarkNow();
std::vector<BlockInfo> LeakedSince(Mark mark);
bool NothingLeakedSince(Mark mark);
std::vector<BlockInfo> LockedBlocks();
bool NothingLocked();
// Total bytes in live global blocks.
DWORD GlobalBytesInUse();

// While alive, allocations, locks, unlocks and frees record this file and line.
// Tags nest; the innermost wins.
class ScopedAllocationTag {
 public:
  ScopedAllocationTag(const char* file, int line);
  ~ScopedAllocationTag();
  ScopedAllocationTag(const ScopedAllocationTag&) = delete;
  ScopedAllocationTag& operator=(const ScopedAllocationTag&) = delete;

 private:
  std::string previousFile_;
  int previousLine_;
};

}  // namespace win::ledger

namespace win::detail {

// Frees every non-shareable global block and every local block of an ending
// task; its shareable global blocks outlive it. Registered as a task-exit hook
// on first use of the memory calls.
void ReleaseTaskMemory(HTASK task);

// For tests without a scheduler: while alive, blocks are recorded as
// allocated by, and frees as made by, this task instead of the running one.
class ScopedMemoryTask {
 public:
  explicit ScopedMemoryTask(HTASK task);
  ~ScopedMemoryTask();
  ScopedMemoryTask(const ScopedMemoryTask&) = delete;
  ScopedMemoryTask& operator=(const ScopedMemoryTask&) = delete;

 private:
  HTASK previous_;
  bool previousSet_;
};

}  // namespace win::detail
