// Global and local heaps and the ledger that records them. Blocks live in
// desktop-owned handle tables: one global table, and one local table per task
// (a task's local heap was its own data segment in Win16).
#include "win/memory.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "win/handle_table.h"
#include "win/memory_ledger.h"
#include "win/task_hooks.h"
#include "win/testing.h"

namespace win {
namespace {

// Bytes of a block not asked to be zeroed start as this, so code that forgets
// GMEM_ZEROINIT shows it at once instead of by luck.
constexpr std::uint8_t kFreshFill = 0xCC;
// A local heap lived in one 64 KiB data segment.
constexpr DWORD kMaxLocalHeap = 0xFFFF;
// Bounds both the list of freed blocks and the list of faults; the oldest entries go first.
constexpr std::size_t kFreedHistory = 4096;
constexpr DWORD kGranule = 16;

// While a block is discarded, data is null and size and capacity are 0. Otherwise capacity is size
// rounded up to the granule, or more after an in-place shrink, and size never exceeds it.
struct Block {
  std::unique_ptr<std::uint8_t[]> data;
  DWORD size = 0;
  DWORD capacity = 0;
  UINT flags = 0;
  int lockCount = 0;
  bool discarded = false;
  HTASK owner;
  std::uint64_t serial = 0;
  std::string file;
  int line = 0;
  std::string lockFile;
  int lockLine = 0;
};

using Table = HandleTable<Block>;

// Declared ahead because the hooks set up in State's constructor call S(). They do so only when
// they run, after the static object is complete.
struct State;
State& S();

struct State {
  Table global{1, 0xFFFF};
  std::map<WORD, std::unique_ptr<Table>> locals;  // by task handle value
  std::deque<ledger::FreedInfo> freed;
  std::vector<ledger::Fault> faults;
  // Reset leaves this alone, so serials keep rising and a mark taken before a reset still compares
  // correctly.
  std::uint64_t nextSerial = 1;
  std::string tagFile;
  int tagLine = 0;
  HTASK overrideTask;
  bool overrideSet = false;

  State() {
    detail::AddTaskExitHook([](HTASK task) { detail::ReleaseTaskMemory(task); });
    testing::AddResetHook([] { S().Reset(); });
  }

  // A fresh desktop has no blocks and no history. The global table keeps its
  // place in the handle cycle, so a handle from before the reset stays stale.
  void Reset() {
    for (WORD h : global.Handles()) global.Remove(h);
    locals.clear();
    freed.clear();
    faults.clear();
    tagFile.clear();
    tagLine = 0;
  }
};

State& S() {
  static State state;
  return state;
}

// Registered before any task can end, so the scheduler never sees its list of
// exit hooks grow while it walks it.
[[maybe_unused]] const bool kExitHookRegistered = (S(), true);

// An override wins even when it names a null task, which is why overrideSet is kept apart from the
// handle.
HTASK CurrentTask() {
  State& s = S();
  return s.overrideSet ? s.overrideTask : detail::CurrentTaskOrNull();
}

// Creates the task's heap on first use. Only LocalAlloc comes through here; the other local calls
// use LocalHeapIfAny, so a bad handle does not create a heap.
Table& LocalHeap(HTASK task) {
  auto& slot = S().locals[task.value()];
  if (!slot) slot = std::make_unique<Table>(1, 0xFFFF);
  return *slot;
}

Table* LocalHeapIfAny(HTASK task) {
  auto it = S().locals.find(task.value());
  return it == S().locals.end() ? nullptr : it->second.get();
}

// Records a misuse instead of stopping the program. The file and line are those of the allocation
// tag in force at the time of the call.
void Fault(const char* call, WORD handle, const char* what) {
  State& s = S();
  s.faults.push_back({call, handle, what, s.tagFile, s.tagLine});
  if (s.faults.size() > kFreedHistory) s.faults.erase(s.faults.begin());
}

// Rounds up to whole granules: 1 and 16 give 16, 17 gives 32, and 0 stays 0.
DWORD Round(DWORD bytes) { return (bytes + kGranule - 1) / kGranule * kGranule; }

bool Movable(const Block& b) { return (b.flags & GMEM_MOVEABLE) != 0; }
bool Shareable(const Block& b) { return (b.flags & GMEM_SHARE) != 0; }

ledger::BlockInfo Describe(ledger::Heap heap, WORD handle, const Block& b) {
  ledger::BlockInfo info;
  info.heap = heap;
  info.handle = handle;
  info.owner = b.owner;
  info.size = b.discarded ? 0 : b.size;
  info.flags = b.flags;
  info.lockCount = b.lockCount;
  info.serial = b.serial;
  info.file = b.file;
  info.line = b.line;
  info.lastLockFile = b.lockFile;
  info.lastLockLine = b.lockLine;
  return info;
}

// Must run before the block leaves its table, since it copies the details out of the live block.
void RecordFree(ledger::Heap heap, WORD handle, const Block& b, bool atExit) {
  State& s = S();
  ledger::FreedInfo info;
  info.block = Describe(heap, handle, b);
  info.freedBy = CurrentTask();
  info.atTaskExit = atExit;
  info.wasLocked = b.lockCount > 0;
  info.file = s.tagFile;
  info.line = s.tagLine;
  s.freed.push_back(std::move(info));
  while (s.freed.size() > kFreedHistory) s.freed.pop_front();
}

void FillFresh(std::uint8_t* p, DWORD bytes, bool zero) { std::memset(p, zero ? 0 : kFreshFill, bytes); }

// Returns null when the memory cannot be had. The owner is the task current now, and
// ReleaseTaskMemory later goes by it for global blocks.
std::unique_ptr<Block> NewBlock(UINT flags, DWORD bytes) {
  auto b = std::make_unique<Block>();
  b->flags = flags & ~GMEM_MODIFY;
  b->owner = CurrentTask();
  State& s = S();
  b->serial = s.nextSerial++;
  b->file = s.tagFile;
  b->line = s.tagLine;
  if (bytes == 0) {
    b->discarded = true;  // a zero-sized movable block starts discarded, as Win16 made it
    return b;
  }
  b->capacity = Round(bytes);
  b->data.reset(new (std::nothrow) std::uint8_t[b->capacity]);
  if (!b->data) return nullptr;
  b->size = bytes;
  // The fill covers the whole capacity, so the slack behind the requested size is also zero or the
  // fresh pattern.
  FillFresh(b->data.get(), b->capacity, (flags & GMEM_ZEROINIT) != 0);
  return b;
}

// Resizes in place when the block has room, moves it when it may move; false
// leaves the block as it was.
bool Resize(Block& b, DWORD bytes, UINT flags) {
  const bool zero = (flags & GMEM_ZEROINIT) != 0;
  // An unlocked movable block may move by itself. GMEM_MOVEABLE in the call permits a move even
  // for a fixed or locked block, for this call only.
  const bool mayMove = (Movable(b) && b.lockCount == 0) || (flags & GMEM_MOVEABLE) != 0;
  if (bytes == 0) {
    // Resizing to zero discards the contents but keeps the handle. It needs the block's own
    // movable attribute and no locks; the call's flags do not replace these.
    if (!Movable(b) || b.lockCount > 0) return false;
    b.data.reset();
    b.size = 0;
    b.capacity = 0;
    b.discarded = true;
    return true;
  }
  const DWORD oldSize = b.discarded ? 0 : b.size;
  // A block that must stay put can grow only into its slack: one allocated with 20 bytes has a
  // capacity of 32, so 30 succeeds and 33 fails.
  if (!b.discarded && !mayMove) {
    if (bytes > b.capacity) return false;
    if (bytes > oldSize) FillFresh(b.data.get() + oldSize, bytes - oldSize, zero);
    b.size = bytes;
    return true;
  }
  // Moving whenever allowed keeps stale far pointers from working by chance.
  const DWORD capacity = Round(bytes);
  std::unique_ptr<std::uint8_t[]> fresh(new (std::nothrow) std::uint8_t[capacity]);
  if (!fresh) return false;
  // Growing from 20 to 40 bytes keeps 20, allocates 48 and fills the remaining 28. From a
  // discarded block nothing is kept.
  const DWORD keep = std::min(oldSize, bytes);
  if (keep > 0) std::memcpy(fresh.get(), b.data.get(), keep);
  FillFresh(fresh.get() + keep, capacity - keep, zero);
  b.data = std::move(fresh);
  b.capacity = capacity;
  b.size = bytes;
  b.discarded = false;
  return true;
}

// Adds up capacities, not requested sizes, because the rounded bytes are what count against the
// heap limit.
DWORD LocalBytes(const Table& t) {
  DWORD total = 0;
  for (WORD h : t.Handles()) {
    const Block* b = t.Find(h);
    if (!b->discarded) total += b->capacity;
  }
  return total;
}

// --- shared between the global and local calls ---

WORD DoAlloc(Table& table, UINT flags, DWORD bytes, DWORD limit, bool local) {
  if (bytes > limit) return 0;
  if (bytes == 0 && !(flags & GMEM_MOVEABLE)) return 0;
  // With 65504 bytes in use a 16-byte request fits, giving 65520. A 17-byte request rounds to 32,
  // gives 65536 and is refused.
  if (local && LocalBytes(table) + Round(bytes) > kMaxLocalHeap) return 0;
  auto b = NewBlock(flags, bytes);
  if (!b) return 0;
  return table.Add(std::move(b));
}

// Success returns the same handle even if the data moved, so pointers from earlier locks must be
// fetched again. A result of 0 leaves the block as it was.
WORD DoReAlloc(const char* call, Table* table, WORD h, DWORD bytes, UINT flags, DWORD limit, bool local) {
  Block* b = table ? table->Find(h) : nullptr;
  if (!b) {
    Fault(call, h, "stale handle");
    return 0;
  }
  if (flags & GMEM_MODIFY) {
    // Only the movable and discardable attributes change; the size is ignored.
    if (flags & GMEM_MOVEABLE) b->flags |= GMEM_MOVEABLE;
    // A modify call without the discardable flag clears that attribute, whereas movable can only
    // be added.
    const UINT discardable = local ? LMEM_DISCARDABLE : GMEM_DISCARDABLE;
    b->flags = (b->flags & ~discardable) | (flags & discardable);
    return h;
  }
  if (bytes > limit) return 0;
  // The block's present capacity is taken off the total first, because the new one replaces it.
  // Requests that do not grow the block skip the check, so shrinking works in a full heap.
  if (local && bytes > b->size &&
      LocalBytes(*table) - (b->discarded ? 0 : b->capacity) + Round(bytes) > kMaxLocalHeap)
    return 0;
  return Resize(*b, bytes, flags) ? h : 0;
}

// A discarded block gives null without a fault and without raising the count, so such a lock needs
// no unlock.
void* DoLock(const char* call, Table* table, WORD h) {
  Block* b = table ? table->Find(h) : nullptr;
  if (!b) {
    Fault(call, h, "stale handle");
    return nullptr;
  }
  if (b->discarded) return nullptr;
  ++b->lockCount;
  b->lockFile = S().tagFile;
  b->lockLine = S().tagLine;
  return b->data.get();
}

// TRUE means still locked: after two locks the first unlock returns TRUE and the second FALSE.
// FALSE also covers a stale handle or an unlocked block, and only the recorded fault tells these
// apart.
BOOL DoUnlock(const char* call, Table* table, WORD h) {
  Block* b = table ? table->Find(h) : nullptr;
  if (!b) {
    Fault(call, h, "stale handle");
    return FALSE;
  }
  if (b->lockCount == 0) {
    Fault(call, h, "not locked");
    return FALSE;
  }
  --b->lockCount;
  return b->lockCount > 0 ? TRUE : FALSE;
}

// A locked block is freed as well; the ledger entry keeps that fact in wasLocked.
bool DoFree(const char* call, Table* table, WORD h, ledger::Heap heap) {
  Block* b = table ? table->Find(h) : nullptr;
  if (!b) {
    Fault(call, h, "stale handle");
    return false;
  }
  RecordFree(heap, h, *b, false);
  table->Remove(h);
  return true;
}

UINT DoFlags(const char* call, Table* table, WORD h, bool local) {
  Block* b = table ? table->Find(h) : nullptr;
  if (!b) {
    Fault(call, h, "stale handle");
    return local ? LMEM_INVALID_HANDLE : GMEM_INVALID_HANDLE;
  }
  // The low byte carries the lock count. It is capped at 255, so 300 locks read as 255 and do not
  // spill into the flag bits above.
  UINT result = UINT(std::min(b->lockCount, 0xFF));
  const UINT discardable = local ? LMEM_DISCARDABLE : GMEM_DISCARDABLE;
  result |= b->flags & discardable;
  if (!local) result |= b->flags & GMEM_SHARE;
  if (b->discarded) result |= local ? LMEM_DISCARDED : GMEM_DISCARDED;
  return result;
}

}  // namespace

// --- ledger ---

namespace ledger {

std::vector<BlockInfo> LiveBlocks() {
  State& s = S();
  std::vector<BlockInfo> out;
  for (WORD h : s.global.Handles()) out.push_back(Describe(Heap::Global, h, *s.global.Find(h)));
  for (const auto& [task, table] : s.locals)
    for (WORD h : table->Handles()) out.push_back(Describe(Heap::Local, h, *table->Find(h)));
  return out;
}

std::optional<BlockInfo> FindGlobal(HGLOBAL block) {
  const Block* b = S().global.Find(block.value());
  if (!b) return std::nullopt;
  return Describe(Heap::Global, block.value(), *b);
}

std::vector<FreedInfo> FreedBlocks() { return {S().freed.begin(), S().freed.end()}; }

// Searches from the newest entry back, because one handle value may occur several times in the
// history. A free that has dropped out of the bounded history is not found.
std::optional<FreedInfo> LastFreeOf(HGLOBAL block) {
  const auto& freed = S().freed;
  for (auto it = freed.rbegin(); it != freed.rend(); ++it)
    if (it->block.heap == Heap::Global && it->block.handle == block.value()) return *it;
  return std::nullopt;
}

std::vector<Fault> Faults() { return S().faults; }
void ClearFaults() { S().faults.clear(); }

// The mark is the serial the next block will get. If it is 7, LeakedSince reports blocks from
// serial 7 up and leaves out 6. Resizing keeps a block's serial, so an older block never becomes
// new.
Mark MarkNow() { return S().nextSerial; }

std::vector<BlockInfo> LeakedSince(Mark mark) {
  std::vector<BlockInfo> out;
  for (auto& b : LiveBlocks())
    if (b.serial >= mark) out.push_back(b);
  return out;
}

bool NothingLeakedSince(Mark mark) { return LeakedSince(mark).empty(); }

std::vector<BlockInfo> LockedBlocks() {
  std::vector<BlockInfo> out;
  for (auto& b : LiveBlocks())
    if (b.lockCount > 0) out.push_back(b);
  return out;
}

bool NothingLocked() { return LockedBlocks().empty(); }

// Sums the sizes asked for, not the rounded capacities; discarded blocks add 0.
DWORD GlobalBytesInUse() {
  DWORD total = 0;
  for (auto& b : LiveBlocks())
    if (b.heap == Heap::Global) total += b.size;
  return total;
}

// Saves the previous tag so that scopes nest. They must end in reverse order, or an outer tag is
// restored too early.
ScopedAllocationTag::ScopedAllocationTag(const char* file, int line)
    : previousFile_(S().tagFile), previousLine_(S().tagLine) {
  S().tagFile = file ? file : "";
  S().tagLine = line;
}

ScopedAllocationTag::~ScopedAllocationTag() {
  S().tagFile = std::move(previousFile_);
  S().tagLine = previousLine_;
}

}  // namespace ledger

namespace detail {

// Global blocks marked GMEM_SHARE outlive their owner. The task's local heap goes as a whole,
// whatever the flags of its blocks, and each one is recorded before the table holding it is
// erased.
void ReleaseTaskMemory(HTASK task) {
  State& s = S();
  for (WORD h : s.global.Handles()) {
    const Block* b = s.global.Find(h);
    if (b->owner == task && !Shareable(*b)) {
      RecordFree(ledger::Heap::Global, h, *b, true);
      s.global.Remove(h);
    }
  }
  auto it = s.locals.find(task.value());
  if (it != s.locals.end()) {
    for (WORD h : it->second->Handles()) RecordFree(ledger::Heap::Local, h, *it->second->Find(h), true);
    s.locals.erase(it);
  }
}

// Lets memory calls act for another task until the scope ends. Both handle and flag are saved, so
// nested scopes restore an outer override.
ScopedMemoryTask::ScopedMemoryTask(HTASK task) : previous_(S().overrideTask), previousSet_(S().overrideSet) {
  S().overrideTask = task;
  S().overrideSet = true;
}

ScopedMemoryTask::~ScopedMemoryTask() {
  S().overrideTask = previous_;
  S().overrideSet = previousSet_;
}

}  // namespace detail
}  // namespace win

using win::S;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  return HGLOBAL(win::DoAlloc(S().global, flags, bytes, kMaxGlobalBlock, false));
}

HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
  return HGLOBAL(win::DoReAlloc("GlobalReAlloc", &S().global, block.value(), bytes, flags, kMaxGlobalBlock, false));
}

void* GlobalLock(HGLOBAL block) { return win::DoLock("GlobalLock", &S().global, block.value()); }
BOOL GlobalUnlock(HGLOBAL block) { return win::DoUnlock("GlobalUnlock", &S().global, block.value()); }

// Follows the Win16 convention: a null handle means success, and getting the same handle back
// means the free failed.
HGLOBAL GlobalFree(HGLOBAL block) {
  return win::DoFree("GlobalFree", &S().global, block.value(), win::ledger::Heap::Global) ? HGLOBAL() : block;
}

DWORD GlobalSize(HGLOBAL block) {
  const auto* b = S().global.Find(block.value());
  if (!b) {
    win::Fault("GlobalSize", block.value(), "stale handle");
    return 0;
  }
  return b->discarded ? 0 : b->size;
}

UINT GlobalFlags(HGLOBAL block) { return win::DoFlags("GlobalFlags", &S().global, block.value(), false); }

// Matches only the address of a block's first byte; a pointer into the middle of a block gives a
// null handle.
HGLOBAL GlobalHandle(const void* data) {
  if (!data) return HGLOBAL();
  for (WORD h : S().global.Handles()) {
    const auto* b = S().global.Find(h);
    if (b && !b->discarded && b->data.get() == data) return HGLOBAL(h);
  }
  return HGLOBAL();
}

HLOCAL LocalAlloc(UINT flags, UINT bytes) {
  return HLOCAL(win::DoAlloc(win::LocalHeap(win::CurrentTask()), flags, bytes, 0xFFFF, true));
}

HLOCAL LocalReAlloc(HLOCAL block, UINT bytes, UINT flags) {
  return HLOCAL(win::DoReAlloc("LocalReAlloc", win::LocalHeapIfAny(win::CurrentTask()), block.value(), bytes, flags,
                               0xFFFF, true));
}

void* LocalLock(HLOCAL block) {
  return win::DoLock("LocalLock", win::LocalHeapIfAny(win::CurrentTask()), block.value());
}

BOOL LocalUnlock(HLOCAL block) {
  return win::DoUnlock("LocalUnlock", win::LocalHeapIfAny(win::CurrentTask()), block.value());
}

HLOCAL LocalFree(HLOCAL block) {
  return win::DoFree("LocalFree", win::LocalHeapIfAny(win::CurrentTask()), block.value(), win::ledger::Heap::Local)
             ? HLOCAL()
             : block;
}

UINT LocalSize(HLOCAL block) {
  auto* table = win::LocalHeapIfAny(win::CurrentTask());
  const auto* b = table ? table->Find(block.value()) : nullptr;
  if (!b) {
    win::Fault("LocalSize", block.value(), "stale handle");
    return 0;
  }
  return b->discarded ? 0 : UINT(b->size);
}

UINT LocalFlags(HLOCAL block) { return win::DoFlags("LocalFlags", win::LocalHeapIfAny(win::CurrentTask()), block.value(), true); }
