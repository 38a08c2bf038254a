/*
 * Exercises the global and local heap calls together with the ledger that records blocks, locks,
 * frees and faults. The tests call the API directly and then ask the ledger what it saw, so the
 * two sides check each other. Ownership comes from the current task: some tests pretend to be one
 * with ScopedMemoryTask, others run a real one through RunInTask. The fault list is shared state,
 * so a test that provokes faults counts or clears them. Blocks must be gone by the end of a test,
 * since the fixture compares the ledger with a mark taken at the start.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/task_hooks.h"
#include "win/tasks.h"
#include "win/testing.h"

namespace {

using win::ledger::MarkNow;

// Brackets a test between two ledger states. SetUp drops old faults and takes a mark; TearDown
// fails the test if a block allocated after that mark is still there or a lock is still held.
// Faults are not checked at the end, so a test that cares about them has to look for itself.
class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::ledger::ClearFaults();
    mark_ = MarkNow();
  }
  void TearDown() override {
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark_));
    EXPECT_TRUE(win::ledger::NothingLocked());
  }
  win::ledger::Mark mark_ = 0;
};

TEST_F(MemoryTest, LockCountsAndFlags) {
  HGLOBAL h = GlobalAlloc(GHND | GMEM_SHARE, 100);
  ASSERT_TRUE(h);
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0);
  EXPECT_EQ(GlobalFlags(h) & GMEM_SHARE, GMEM_SHARE);
  // Both locks return one address and only raise the count, so two unlocks are needed: 2 to 1
  // gives TRUE, 1 to 0 gives FALSE. One unlock too many also returns FALSE, and only the ledger's
  // fault tells it from the normal end.
  void* a = GlobalLock(h);
  void* b = GlobalLock(h);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2);
  EXPECT_EQ(GlobalUnlock(h), TRUE);   // still locked once
  EXPECT_EQ(GlobalUnlock(h), FALSE);  // count reached zero
  EXPECT_EQ(GlobalUnlock(h), FALSE);  // not locked: a fault
  ASSERT_EQ(win::ledger::Faults().size(), 1u);
  EXPECT_EQ(win::ledger::Faults()[0].what, "not locked");
  win::ledger::ClearFaults();
  // GlobalFree returns a null handle on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(h), HGLOBAL());
}

TEST_F(MemoryTest, ZeroFillOnlyWhenAsked) {
  struct Case {
    UINT flags;
    bool zero;
  } cases[] = {{GMEM_MOVEABLE, false}, {GHND, true}, {GPTR, true}, {GMEM_FIXED, false}};
  for (const auto& c : cases) {
    HGLOBAL h = GlobalAlloc(c.flags, 64);
    ASSERT_TRUE(h);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    bool allZero = true;
    // The two flag sets without zero fill must show at least one nonzero byte among the 64, so
    // this relies on the allocator not handing out an all-zero block there.
    for (int i = 0; i < 64; ++i) allZero = allZero && p[i] == 0;
    EXPECT_EQ(allZero, c.zero) << "flags " << c.flags;
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

TEST_F(MemoryTest, ReAllocZeroesGrownPartAndKeepsContents) {
  HGLOBAL h = GlobalAlloc(GHND, 10);
  std::memcpy(GlobalLock(h), "abcdefghij", 10);
  GlobalUnlock(h);
  HGLOBAL h2 = GlobalReAlloc(h, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT);
  // The handle stays the same but the memory may have moved, so the address is taken anew below.
  // Bytes 0 to 9 must survive and bytes 10 to 4999 must be zero.
  ASSERT_EQ(h2, h);
  EXPECT_EQ(GlobalSize(h), 5000u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, "abcdefghij", 10), 0);
  bool zero = true;
  for (int i = 10; i < 5000; ++i) zero = zero && p[i] == 0;
  EXPECT_TRUE(zero);
  GlobalUnlock(h);
  // Shrinking keeps the front.
  ASSERT_EQ(GlobalReAlloc(h, 3, 0), h);
  EXPECT_EQ(GlobalSize(h), 3u);
  EXPECT_EQ(std::memcmp(GlobalLock(h), "abc", 3), 0);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(MemoryTest, LockedMovableBlockDoesNotMoveUnlessAsked) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  void* p = GlobalLock(h);
  // Growing far beyond the block's room must fail and leave it whole.
  EXPECT_EQ(GlobalReAlloc(h, 100000, GMEM_ZEROINIT), HGLOBAL());
  EXPECT_EQ(GlobalSize(h), 100u);
  // A second lock gives the current address, which shows that the refused call did not move the
  // block. The unlock after it takes the count from 2 to 1, so the block is still locked when the
  // next call allows a move.
  EXPECT_EQ(GlobalLock(h), p);
  GlobalUnlock(h);
  // With GMEM_MOVEABLE the caller accepts a move.
  EXPECT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), 100000u);
  // Takes the count from 1 to 0. The old address in p must not be used any more, since the growth
  // above was free to move the block.
  GlobalUnlock(h);
  // Unlocked, a movable block may move on its own.
  EXPECT_EQ(GlobalReAlloc(h, 200000, 0), h);
  EXPECT_EQ(GlobalSize(h), 200000u);
  GlobalFree(h);
}

TEST_F(MemoryTest, FixedBlockGrowsOnlyInPlace) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 100);
  // Going from 100 to 4096 bytes fails without GMEM_MOVEABLE and leaves the size alone; with the
  // flag the same request succeeds under the same handle.
  EXPECT_EQ(GlobalReAlloc(h, 4096, 0), HGLOBAL());
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE), h);
  GlobalFree(h);
}

TEST_F(MemoryTest, SizeLimitOfWin16) {
  // The limit is inclusive: kMaxGlobalBlock itself is granted, one byte more is refused, and a
  // refused growth keeps the old size.
  EXPECT_EQ(GlobalAlloc(GHND, kMaxGlobalBlock + 1), HGLOBAL());
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, kMaxGlobalBlock);
  ASSERT_TRUE(h);
  EXPECT_EQ(GlobalReAlloc(h, kMaxGlobalBlock + 1, GMEM_MOVEABLE), HGLOBAL());
  EXPECT_EQ(GlobalSize(h), kMaxGlobalBlock);
  GlobalFree(h);
}

TEST_F(MemoryTest, ZeroSizedMovableBlockIsDiscarded) {
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 0), HGLOBAL());
  // A movable block of size 0 is a valid handle without memory. Locking it gives null, so that
  // lock has no matching unlock; once it has been given 8 bytes it locks as usual.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_TRUE(h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, GMEM_DISCARDED);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalReAlloc(h, 8, GMEM_ZEROINIT), h);
  EXPECT_NE(GlobalLock(h), nullptr);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(MemoryTest, StaleHandlesFailCleanly) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_EQ(GlobalFree(h), HGLOBAL());
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalUnlock(h), FALSE);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
  EXPECT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE), HGLOBAL());
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_EQ(GlobalLock(HGLOBAL()), nullptr);
  auto faults = win::ledger::Faults();
  // Seven calls count: lock, unlock, size, flags, realloc and free on the freed handle, and a lock
  // on the null handle. The first GlobalFree succeeded and adds nothing.
  EXPECT_EQ(faults.size(), 7u);
  for (const auto& f : faults) EXPECT_EQ(f.what, "stale handle") << f.call;
  win::ledger::ClearFaults();
  // A new block does not take the freed value at once.
  HGLOBAL next = GlobalAlloc(GHND, 16);
  EXPECT_NE(next, h);
  GlobalFree(next);
}

TEST_F(MemoryTest, LedgerRecordsTagsOwnersAndFrees) {
  HGLOBAL h;
  {
    // Decides which task the ledger names as owner, while the tag supplies the file and line it
    // stores. Both end with the scope; the block lives on.
    win::detail::ScopedMemoryTask task(HTASK(7));
    win::ledger::ScopedAllocationTag tag("xltr.c", 120);
    h = GlobalAlloc(0x2042, 40);
  }
  auto info = win::ledger::FindGlobal(h);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->owner, HTASK(7));
  EXPECT_EQ(info->file, "xltr.c");
  EXPECT_EQ(info->line, 120);
  EXPECT_EQ(info->size, 40u);
  EXPECT_EQ(win::ledger::LeakedSince(mark_).size(), 1u);
  {
    win::detail::ScopedMemoryTask task(HTASK(9));
    win::ledger::ScopedAllocationTag tag("bridge.c", 77);
    GlobalLock(h);
    EXPECT_FALSE(win::ledger::NothingLocked());
    EXPECT_EQ(win::ledger::LockedBlocks()[0].lastLockFile, "bridge.c");
    GlobalUnlock(h);
    GlobalFree(h);
  }
  auto freed = win::ledger::LastFreeOf(h);
  ASSERT_TRUE(freed);
  // The record keeps the freeing task 9 apart from the allocating task 7, and its file and line
  // are those of the free, not of the allocation.
  EXPECT_EQ(freed->freedBy, HTASK(9));
  EXPECT_EQ(freed->block.owner, HTASK(7));
  EXPECT_EQ(freed->file, "bridge.c");
  EXPECT_EQ(freed->line, 77);
  EXPECT_FALSE(freed->wasLocked);
  EXPECT_FALSE(freed->atTaskExit);
}

TEST_F(MemoryTest, FreeOfLockedBlockIsRecorded) {
  HGLOBAL h = GlobalAlloc(GHND, 8);
  GlobalLock(h);
  // A lock does not stop the free. TearDown must still find nothing locked, so a freed block no
  // longer counts as locked.
  EXPECT_EQ(GlobalFree(h), HGLOBAL());
  auto freed = win::ledger::LastFreeOf(h);
  ASSERT_TRUE(freed);
  EXPECT_TRUE(freed->wasLocked);
}

TEST_F(MemoryTest, TaskExitFreesOnlyNonShareableBlocks) {
  HGLOBAL own, shared;
  HLOCAL local;
  {
    win::detail::ScopedMemoryTask task(HTASK(21));
    own = GlobalAlloc(GHND, 32);
    shared = GlobalAlloc(GHND | GMEM_SHARE, 32);
    local = LocalAlloc(LHND, 32);
    ASSERT_TRUE(local);
    GlobalLock(own);  // a lock left at exit does not keep the block alive
  }
  // No real task ran here, so the release is called directly for the pretended task 21.
  win::detail::ReleaseTaskMemory(HTASK(21));
  EXPECT_FALSE(win::ledger::FindGlobal(own));
  EXPECT_TRUE(win::ledger::FindGlobal(shared));
  auto freed = win::ledger::LastFreeOf(own);
  ASSERT_TRUE(freed);
  EXPECT_TRUE(freed->atTaskExit);
  {
    // Becomes task 21 again because a local handle is looked up in the current task's heap;
    // otherwise the null would only show that the wrong task asked.
    win::detail::ScopedMemoryTask task(HTASK(21));
    EXPECT_EQ(LocalLock(local), nullptr);
  }
  win::ledger::ClearFaults();
  EXPECT_EQ(GlobalFree(shared), HGLOBAL());
}

TEST_F(MemoryTest, LocalHeapsBelongToTheirTask) {
  HLOCAL a;
  {
    win::detail::ScopedMemoryTask task(HTASK(30));
    a = LocalAlloc(LPTR, 100);
    ASSERT_TRUE(a);
    EXPECT_EQ(LocalSize(a), 100u);
    auto* p = static_cast<unsigned char*>(LocalLock(a));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0);
    EXPECT_EQ(LocalUnlock(a), FALSE);
  }
  {
    win::detail::ScopedMemoryTask task(HTASK(31));
    EXPECT_EQ(LocalLock(a), nullptr);  // another task's heap
    EXPECT_EQ(LocalFree(a), a);
    // One segment per task: 64 KiB in all.
    HLOCAL big = LocalAlloc(LMEM_MOVEABLE, 60000);
    ASSERT_TRUE(big);
    // 60000 + 10000 = 70000 bytes, more than the 65536 of the segment, so the second request
    // fails.
    EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 10000), HLOCAL());
    EXPECT_EQ(LocalFree(big), HLOCAL());
  }
  win::ledger::ClearFaults();
  // Back in the owning task the block is still there: the lock and free tried from task 31 did not
  // touch it.
  win::detail::ScopedMemoryTask task(HTASK(30));
  EXPECT_EQ(LocalReAlloc(a, 200, LMEM_MOVEABLE | LMEM_ZEROINIT), a);
  EXPECT_EQ(LocalSize(a), 200u);
  EXPECT_EQ(LocalFree(a), HLOCAL());
}

TEST_F(MemoryTest, ModifyChangesAttributesOnly) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 50);
  // With GMEM_MODIFY the size argument is ignored, so the 0 leaves all 50 bytes in place. The same
  // 0 without that flag discards the contents below, yet the handle stays valid and must still be
  // freed.
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_DISCARDABLE), h);
  EXPECT_EQ(GlobalSize(h), 50u);
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDABLE, GMEM_DISCARDABLE);
  // A zero size discards an unlocked movable block.
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, GMEM_DISCARDED);
  EXPECT_EQ(GlobalSize(h), 0u);
  GlobalFree(h);
}

TEST_F(MemoryTest, EndingTaskFreesItsOwnBlocksOnly) {
  win::testing::ResetDesktop();
  HGLOBAL own, shared;
  HTASK task;
  win::testing::RunInTask([&] {
    task = win::detail::CurrentTaskOrNull();
    own = GlobalAlloc(GHND, 64);
    shared = GlobalAlloc(GHND | GMEM_SHARE, 64);
    // The local block and the locked global one are left as they are, so that the end of the task
    // has something to clean up.
    ASSERT_TRUE(LocalAlloc(LHND, 16));
    GlobalLock(own);
  });
  ASSERT_TRUE(task);
  EXPECT_FALSE(win::ledger::FindGlobal(own));
  auto freed = win::ledger::LastFreeOf(own);
  ASSERT_TRUE(freed);
  EXPECT_TRUE(freed->atTaskExit);
  EXPECT_TRUE(freed->wasLocked);
  EXPECT_EQ(freed->block.owner, task);
  auto kept = win::ledger::FindGlobal(shared);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->owner, task);
  EXPECT_EQ(GlobalFree(shared), HGLOBAL());
}

}  // namespace

// A reset leaves a fresh desktop: no blocks, no history, no faults, and the
// handles from before it stale.
TEST_F(MemoryTest, ResetFreesEveryBlockAndForgetsTheLedger) {
  HGLOBAL shared;
  win::testing::RunInTask([&] {
    shared = GlobalAlloc(GHND | GMEM_SHARE, 32);
    GlobalLock(shared);
  });
  HGLOBAL outside = GlobalAlloc(GHND, 16);
  ASSERT_TRUE(LocalAlloc(LHND, 8));
  GlobalFree(GlobalAlloc(GHND, 8));
  GlobalUnlock(outside);  // a fault: not locked
  // Makes sure there is something to forget, so that the empty lists after the reset prove
  // something.
  ASSERT_FALSE(win::ledger::Faults().empty());

  win::testing::ResetDesktop();
  // The three lists are read before the old handles are tried, because a call on a stale handle
  // adds a fault of its own.
  EXPECT_TRUE(win::ledger::LiveBlocks().empty());
  EXPECT_TRUE(win::ledger::FreedBlocks().empty());
  EXPECT_TRUE(win::ledger::Faults().empty());
  EXPECT_EQ(GlobalLock(shared), nullptr);
  EXPECT_EQ(GlobalSize(outside), 0u);
  win::ledger::ClearFaults();
}
