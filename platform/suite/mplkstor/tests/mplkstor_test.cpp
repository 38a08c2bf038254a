// The shared tables: handles, entries kept within their fields, change codes,
// walks, stamps, the task's lock and the change broadcast.
#include "mplkstor/mplkstor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "mplkstor/records.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using mplkstor::NetworkEntryRef;
using mplkstor::PollEntryRef;
using Poll = std::array<BYTE, mplkstor::kPollEntrySize>;
using Net = std::array<BYTE, mplkstor::kNetworkEntrySize>;
using Addr = std::array<BYTE, 11>;

// The kind byte 1 for IP, then 127.0.0.last; the remaining six bytes are zero.
Addr Ip(BYTE last) { return Addr{1, 127, 0, 0, last}; }

// The default origin is one that leaves the sequence alone, so tests about other things get
// entries stamped 0. The address starts at byte 40 of the record, which puts `last` at byte 44,
// where the walk tests read it.
Poll PollOf(BYTE last, WORD origin = mplkstor::kOriginBridge, const char* kind = "HUB") {
  Poll p{};
  PollEntryRef e(p.data());
  std::memcpy(e.address().data(), Ip(last).data(), 11);
  e.set_kind(kind);
  e.set_type(8973);
  e.set_poll_class(2);
  e.set_origin(origin);
  return p;
}

Net NetOf(BYTE last, WORD origin = mplkstor::kOriginBridge) {
  Net n{};
  NetworkEntryRef e(n.data());
  std::memcpy(e.address().data(), Ip(last).data(), 11);
  e.set_name("LAN");
  e.set_origin(origin);
  return n;
}

// Gives each test a temporary station and one open handle. station_ is a member, so it is in place
// before SetUp opens the tables and still there when TearDown resets the desktop.
class MplkStor : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    handle_ = mplkstor::OpenTables();
    // A fatal failure in SetUp keeps the test body from running with a handle that was never
    // opened.
    ASSERT_GT(handle_, 0);
  }
  void TearDown() override { win::testing::ResetDesktop(); }
  win::testing::TempStation station_;
  LONG handle_ = 0;
};

TEST_F(MplkStor, HandlesAreOwnAndReleasedOnce) {
  LONG b = mplkstor::OpenTables();
  EXPECT_GT(b, 0);
  EXPECT_NE(handle_, b);
  EXPECT_EQ(mplkstor::OpenHandles(), 2);
  mplkstor::ReleaseTables(handle_);
  // The second release and the release of -1 find nothing to erase, so b must stay open.
  mplkstor::ReleaseTables(handle_);
  mplkstor::ReleaseTables(-1);
  EXPECT_EQ(mplkstor::OpenHandles(), 1);
  Poll p = PollOf(2);
  // The tables are still open through b, so these refusals come from the handle check alone.
  EXPECT_FALSE(mplkstor::WritePollEntry(handle_, p.data(), 30));
  EXPECT_FALSE(mplkstor::LockTables(handle_));
  mplkstor::ReleaseTables(b);
  EXPECT_EQ(mplkstor::OpenHandles(), 0);
}

TEST_F(MplkStor, EntriesAreKeptInTheStationDatabaseAcrossHandles) {
  Poll p = PollOf(2);
  Net n = NetOf(0);
  ASSERT_TRUE(mplkstor::WritePollEntry(handle_, p.data(), 30));
  ASSERT_TRUE(mplkstor::WriteNetworkEntry(handle_, n.data(), 30));
  // This is the only handle, so releasing it closes the connection; what is found below was read
  // from the database by a new one.
  mplkstor::ReleaseTables(handle_);
  ASSERT_EQ(mplkstor::OpenHandles(), 0);
  LONG again = mplkstor::OpenTables();
  Poll got{};
  Net net{};
  Addr a = Ip(2), z = Ip(0);
  ASSERT_TRUE(mplkstor::FindPollEntry(again, a.data(), got.data()));
  EXPECT_EQ(PollEntryRef(got.data()).kind(), "HUB");
  EXPECT_EQ(PollEntryRef(got.data()).type(), 8973);
  ASSERT_TRUE(mplkstor::FindNetworkEntry(again, z.data(), net.data()));
  EXPECT_EQ(NetworkEntryRef(net.data()).name(), "LAN");
  EXPECT_TRUE(std::filesystem::exists(station_.suite() / "devices.db"));
}

// A caller's entry may carry anything past its texts' ends: what is stored
// and read back holds only the fields.
TEST_F(MplkStor, EntriesReadBackWithinTheirFields) {
  Poll p = PollOf(3);
  // Fills bytes 0 to 39, the whole label. The store must give up the last character for a zero,
  // which leaves 39 letters.
  std::memset(p.data(), 'L', 40);                 // a label without its zero
  // The kind starts at byte 51, right after the 11 address bytes from 40. "BOX" takes 51 to 53 and
  // its zero 54, so the junk begins at 55, the byte checked below.
  std::memcpy(p.data() + 51, "BOX\0junk", 8);     // bytes after the kind's zero
  // Claims more ids than the record holds; the count must come back as 40, and the fortieth id,
  // 40, must survive.
  PollEntryRef(p.data()).set_object_id_count(500);
  for (int i = 0; i < 40; ++i) PollEntryRef(p.data()).set_object_id(std::size_t(i), WORD(i + 1));
  PollEntryRef(p.data()).set_stamp(0xDEAD);  // the store keeps the stamps
  ASSERT_TRUE(mplkstor::WritePollEntry(handle_, p.data(), 30));
  Poll got;
  // Filled with a nonzero pattern so that the zeros expected below can only come from the stored
  // record.
  got.fill(0xEE);
  Addr a = Ip(3);
  ASSERT_TRUE(mplkstor::FindPollEntry(handle_, a.data(), got.data()));
  PollEntryRef e(got.data());
  EXPECT_EQ(e.label(), std::string(39, 'L'));
  EXPECT_EQ(got[39], 0);
  EXPECT_EQ(e.kind(), "BOX");
  EXPECT_EQ(got[55], 0);
  EXPECT_EQ(e.object_id_count(), 40);
  EXPECT_EQ(e.object_id(39), 40);
  EXPECT_EQ(e.change(), 30);
  // The 0xDEAD set above is discarded: the origin is the bridge's and there was no earlier entry,
  // so the stamp is 0.
  EXPECT_EQ(e.stamp(), 0u);

  Net n = NetOf(0);
  // Overwrites everything before the address at byte 40. The name keeps 26 letters and the bytes
  // from there to 39 must be zero, which is why the position is set only after this fill.
  std::memset(n.data(), 'N', 40);
  NetworkEntryRef(n.data()).set_position(77);
  ASSERT_TRUE(mplkstor::WriteNetworkEntry(handle_, n.data(), 30));
  Net net;
  net.fill(0xEE);
  Addr z = Ip(0);
  ASSERT_TRUE(mplkstor::FindNetworkEntry(handle_, z.data(), net.data()));
  EXPECT_EQ(NetworkEntryRef(net.data()).name(), std::string(26, 'N'));
  for (int i = 26; i < 40; ++i) EXPECT_EQ(net[std::size_t(i)], 0) << i;
  EXPECT_EQ(NetworkEntryRef(net.data()).position(), 77u);
}

TEST_F(MplkStor, AnAddressIsFoundByWhatItsKindUses) {
  Poll p = PollOf(4);
  // Byte 7 of the address lies beyond the kind byte and the four IP bytes. KeyOf clears it, so the
  // plain address below must still find the entry.
  p[40 + 7] = 0x55;  // past an IP address's four bytes
  ASSERT_TRUE(mplkstor::WritePollEntry(handle_, p.data(), 30));
  Addr a = Ip(4);
  Poll got{};
  EXPECT_TRUE(mplkstor::FindPollEntry(handle_, a.data(), got.data()));
  // A kind 2 address, which is not stored, tests a miss; the 0x11 pattern shows that a failed
  // search leaves the buffer alone.
  Addr ipx{2, 0, 0, 0, 0x2A, 0, 0x60, 0x8C, 1, 2, 3};
  got.fill(0x11);
  EXPECT_FALSE(mplkstor::FindPollEntry(handle_, ipx.data(), got.data()));
  EXPECT_EQ(got[0], 0x11);  // untouched
  Net net{};
  // The address is stored as a poll entry only, so the network table must not know it.
  EXPECT_FALSE(mplkstor::FindNetworkEntry(handle_, a.data(), net.data()));
}

TEST_F(MplkStor, ChangeCodes) {
  Poll p = PollOf(5);
  Poll got{};
  Addr a = Ip(5);
  struct Case {
    const char* what;
    WORD code;
    BOOL result;
    bool present;  // afterwards
    WORD change;
  };
  // The cases run in order on one entry, each starting from what the one before left, so they
  // cannot be reordered. Code 31, for example, succeeds after 32 by marking, and succeeds again by
  // deleting.
  const Case cases[] = {
      {"31 with no entry", 31, FALSE, false, 0},
      {"other code", 33, FALSE, false, 0},
      {"30 adds", 30, TRUE, true, 30},
      {"30 again rewrites", 30, TRUE, true, 30},
      {"32 rewrites", 32, TRUE, true, 32},
      {"31 marks", 31, TRUE, true, 31},
      {"32 takes a marked entry back", 32, TRUE, true, 32},
      {"31 marks again", 31, TRUE, true, 31},
      {"31 on a marked entry deletes", 31, TRUE, false, 0},
      {"32 adds a missing entry", 32, TRUE, true, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mplkstor::WritePollEntry(handle_, p.data(), c.code), c.result) << c.what;
    EXPECT_EQ(bool(mplkstor::FindPollEntry(handle_, a.data(), got.data())), c.present) << c.what;
    // After a miss the buffer still holds an earlier case's record, so its change code would prove
    // nothing.
    if (c.present) {
      EXPECT_EQ(PollEntryRef(got.data()).change(), c.change) << c.what;
    }
  }
  Poll empty = PollOf(0);
  // Clears the kind byte as well as the address. With the kind set back to 1 below, the address is
  // still null and is refused too.
  std::memset(empty.data() + 40, 0, 11);
  EXPECT_FALSE(mplkstor::WritePollEntry(handle_, empty.data(), 30));
  empty[40] = 1;  // an IP address of zeros
  EXPECT_FALSE(mplkstor::WritePollEntry(handle_, empty.data(), 30));
  // Only handle_ is open, so the next number belongs to no handle.
  EXPECT_FALSE(mplkstor::WritePollEntry(handle_ + 1, p.data(), 30));
  EXPECT_FALSE(mplkstor::WritePollEntry(handle_, nullptr, 30));

  Net n = NetOf(0);
  Net net{};
  Addr z = Ip(0);
  ASSERT_TRUE(mplkstor::WriteNetworkEntry(handle_, n.data(), 30));
  ASSERT_TRUE(mplkstor::WriteNetworkEntry(handle_, n.data(), 31));
  // Once marked, the network entry is still found and carries code 31; the second 31 deletes it.
  ASSERT_TRUE(mplkstor::FindNetworkEntry(handle_, z.data(), net.data()));
  EXPECT_EQ(NetworkEntryRef(net.data()).change(), 31);
  ASSERT_TRUE(mplkstor::WriteNetworkEntry(handle_, n.data(), 31));
  EXPECT_FALSE(mplkstor::FindNetworkEntry(handle_, z.data(), net.data()));
}

TEST_F(MplkStor, AWalkResumesFromAnAddress) {
  // Stored out of order, so the sorted results below must come from the query and not from the
  // order of insertion.
  for (BYTE last : {9, 3, 7}) {
    Poll e = PollOf(last);
    ASSERT_TRUE(mplkstor::WritePollEntry(handle_, e.data(), 30));
  }
  Poll p{};
  const struct {
    BYTE after;
    // Address 5 is not stored, so that walk starts at the next one above it, 7. Nothing lies at or
    // above 10, so the last case is empty.
    std::vector<BYTE> rest;  // the entry given, then the walk on from it
  } cases[] = {{3, {3, 7, 9}}, {5, {7, 9}}, {1, {3, 7, 9}}, {9, {9}}, {10, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.after));
    // Puts the walk on 3 first, to show that PollEntryFrom drops the current position whether it
    // jumps forward or back.
    ASSERT_TRUE(mplkstor::FirstPollEntry(handle_, p.data()));
    std::vector<BYTE> got;
    for (BOOL ok = mplkstor::PollEntryFrom(handle_, Ip(c.after).data(), p.data()); ok;
         ok = mplkstor::NextPollEntry(handle_, p.data()))
      got.push_back(p[44]);
    EXPECT_EQ(got, c.rest);
  }
  EXPECT_FALSE(mplkstor::PollEntryFrom(handle_ + 1, Ip(3).data(), p.data()));
  EXPECT_FALSE(mplkstor::PollEntryFrom(handle_, nullptr, p.data()));
}

// Collects byte 44, the last byte of each address. It restarts the handle's own poll walk, so a
// walk in progress on that handle is lost.
std::vector<BYTE> Walk(LONG handle) {
  std::vector<BYTE> lasts;
  Poll p{};
  for (BOOL ok = mplkstor::FirstPollEntry(handle, p.data()); ok; ok = mplkstor::NextPollEntry(handle, p.data()))
    lasts.push_back(p[44]);
  return lasts;
}

TEST_F(MplkStor, WalksGoInAddressOrderOnePerHandle) {
  Poll p{};
  EXPECT_FALSE(mplkstor::FirstPollEntry(handle_, p.data()));
  // The failed First ended the walk, so Next has nothing to resume.
  EXPECT_FALSE(mplkstor::NextPollEntry(handle_, p.data()));
  for (BYTE last : {9, 3, 7}) {
    Poll e = PollOf(last);
    ASSERT_TRUE(mplkstor::WritePollEntry(handle_, e.data(), 30));
  }
  EXPECT_EQ(Walk(handle_), (std::vector<BYTE>{3, 7, 9}));
  // Two handles walk apart.
  LONG other = mplkstor::OpenTables();
  ASSERT_TRUE(mplkstor::FirstPollEntry(handle_, p.data()));
  ASSERT_TRUE(mplkstor::FirstPollEntry(other, p.data()));
  ASSERT_TRUE(mplkstor::NextPollEntry(other, p.data()));
  EXPECT_EQ(p[44], 7);
  // handle_ still stands on 3, so its next is 7. Had the two shared one position, the other
  // handle's step to 7 would make this 9.
  ASSERT_TRUE(mplkstor::NextPollEntry(handle_, p.data()));
  EXPECT_EQ(p[44], 7);
  // A sweep that removes the entry it stands on walks on.
  std::vector<BYTE> swept;
  for (BOOL ok = mplkstor::FirstPollEntry(handle_, p.data()); ok; ok = mplkstor::NextPollEntry(handle_, p.data())) {
    swept.push_back(p[44]);
    // The first call marks the entry and the second deletes it. The walk remembers only the
    // address, so the next step asks for the first entry above it.
    ASSERT_TRUE(mplkstor::WritePollEntry(handle_, p.data(), 31));
    ASSERT_TRUE(mplkstor::WritePollEntry(handle_, p.data(), 31));
  }
  EXPECT_EQ(swept, (std::vector<BYTE>{3, 7, 9}));
  EXPECT_TRUE(Walk(handle_).empty());
  // The network walk is the network table's.
  Net n = NetOf(0);
  ASSERT_TRUE(mplkstor::WriteNetworkEntry(handle_, n.data(), 30));
  Net net{};
  EXPECT_TRUE(mplkstor::FirstNetworkEntry(handle_, net.data()));
  EXPECT_FALSE(mplkstor::NextNetworkEntry(handle_, net.data()));
  EXPECT_FALSE(mplkstor::FirstPollEntry(handle_, p.data()));
}

// The bridge's writes keep the stamp; another program's take the next number,
// so they are "after the mark" of 43(mark, stamp) > 0.
TEST_F(MplkStor, StampsTellOtherProgramsChangesAfterTheMark) {
  // Neither the bridge's nor the label's origin, so each write with it draws a number from the
  // sequence.
  const WORD kOtherOrigin = 7;
  auto stampOf = [&](BYTE last) {
    Poll got{};
    Addr a = Ip(last);
    EXPECT_TRUE(mplkstor::FindPollEntry(handle_, a.data(), got.data()));
    return PollEntryRef(got.data()).stamp();
  };
  DWORD start = mplkstor::CurrentStamp(0);
  Poll bridge = PollOf(1), other = PollOf(2, kOtherOrigin);
  ASSERT_TRUE(mplkstor::WritePollEntry(handle_, bridge.data(), 30));
  // A new bridge entry is stamped 0 and leaves the sequence where it was.
  EXPECT_EQ(stampOf(1), 0u);
  EXPECT_EQ(mplkstor::CurrentStamp(0), start);
  DWORD mark = mplkstor::CurrentStamp(0);
  ASSERT_TRUE(mplkstor::WritePollEntry(handle_, other.data(), 30));
  // The write drew mark + 1, a difference of 1; the bridge's stamp of 0 cannot lie above any mark.
  EXPECT_GT(mplkstor::StampDifference(mark, stampOf(2)), 0.0);
  EXPECT_LE(mplkstor::StampDifference(mark, stampOf(1)), 0.0);
  // A bridge rewrite, from a synchronisation or a label change, keeps it.
  DWORD changed = stampOf(2);
  Poll rewrite = PollOf(2, mplkstor::kOriginLabel);
  ASSERT_TRUE(mplkstor::WritePollEntry(handle_, rewrite.data(), 32));
  EXPECT_EQ(stampOf(2), changed);
  // Networks take numbers from the same sequence.
  Net n = NetOf(0, kOtherOrigin), net{};
  Addr z = Ip(0);
  ASSERT_TRUE(mplkstor::WriteNetworkEntry(handle_, n.data(), 30));
  ASSERT_TRUE(mplkstor::FindNetworkEntry(handle_, z.data(), net.data()));
  // Exactly one more, because the label rewrite in between drew no number.
  EXPECT_EQ(NetworkEntryRef(net.data()).stamp(), changed + 1);
  EXPECT_EQ(mplkstor::CurrentStamp(0), changed + 1);
  DWORD newMark = mplkstor::CurrentStamp(0);
  EXPECT_LE(mplkstor::StampDifference(newMark, stampOf(2)), 0.0);
  EXPECT_EQ(mplkstor::StampDifference(5, 3), -2.0);
  // The sequence outlives the handles.
  mplkstor::ReleaseTables(handle_);
  // With no handle open, CurrentStamp opens the connection for itself, reads the stored value and
  // closes it again.
  EXPECT_EQ(mplkstor::CurrentStamp(0), changed + 1);
  handle_ = mplkstor::OpenTables();
}

// Two tasks take turns through `release`. The holder locks twice; once release is true it unlocks
// to depth 1, writes address 1 and waits. The other task sees that entry, fails to lock and sets
// release to false. The holder then unlocks to 0 and the other task gets the lock.
TEST_F(MplkStor, TheLockIsATasksAndNests) {
  bool release = false;
  HTASK holder = win::testing::StartTask([&] {
    EXPECT_TRUE(mplkstor::LockTables(handle_));
    EXPECT_TRUE(mplkstor::LockTables(handle_));
    win::testing::PumpUntil([&] { return release; });
    mplkstor::UnlockTables(handle_);
    Poll p = PollOf(1);
    EXPECT_TRUE(mplkstor::WritePollEntry(handle_, p.data(), 30));  // still locked once, by this task
    win::testing::PumpUntil([&] { return !release; });
    mplkstor::UnlockTables(handle_);
    win::testing::PumpUntil([&] { return release; });
  }, "HOLDER");
  Poll p = PollOf(2);
  win::testing::RunInTask([&] {
    EXPECT_FALSE(mplkstor::LockTables(handle_));
    EXPECT_FALSE(mplkstor::WritePollEntry(handle_, p.data(), 30));
    mplkstor::UnlockTables(handle_);  // not its lock: nothing
    release = true;
    // Reads ignore the lock, so the entry for address 1 can serve as the signal that the holder
    // has passed its first unlock.
    win::testing::PumpUntil([&] { return mplkstor::FindPollEntry(handle_, Ip(1).data(), p.data()); });
    EXPECT_FALSE(mplkstor::LockTables(handle_));
    release = false;
    // The condition that succeeds also takes the lock, so the depth is already 1 afterwards. The
    // nested lock below makes it 2, and two unlocks free it.
    win::testing::PumpUntil([&] { return mplkstor::LockTables(handle_); }, std::chrono::seconds(5));
    Poll q = PollOf(2);
    EXPECT_TRUE(mplkstor::WritePollEntry(handle_, q.data(), 30));
    // Its lock, nested: the holder's task cannot take it now.
    EXPECT_TRUE(mplkstor::LockTables(handle_));
    mplkstor::UnlockTables(handle_);
    mplkstor::UnlockTables(handle_);
    release = true;
  });
  // The holder's code refers to `release` on this stack frame, so the test must not return before
  // that task has ended.
  EXPECT_TRUE(win::testing::PumpUntil([&] { return !IsTask(holder); }, std::chrono::seconds(5)));
}

TEST_F(MplkStor, ALockLeftByAnEndedTaskPassesOn) {
  // Ends with the lock still held at depth 1. When the next task asks, Free finds that the owner
  // is no longer a task and sets the depth to 0, so the lock starts again at 1 under the new
  // owner.
  win::testing::RunInTask([&] { EXPECT_TRUE(mplkstor::LockTables(handle_)); }, std::chrono::seconds(5), "GONE");
  win::testing::RunInTask([&] {
    EXPECT_TRUE(mplkstor::LockTables(handle_));
    Poll p = PollOf(1);
    EXPECT_TRUE(mplkstor::WritePollEntry(handle_, p.data(), 30));
    mplkstor::UnlockTables(handle_);
  });
}

// Globals, because a window procedure is a plain function and cannot capture the test's variables.
int g_seen = 0;
UINT g_message = 0;
LRESULT Listener(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // g_message is 0 until the name is registered, and 0 is also WM_NULL, so the second condition
  // keeps that message from being counted.
  if (message == g_message && message != 0) ++g_seen;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(MplkStor, TheChangeIsPostedToEveryTopLevelWindow) {
  g_seen = 0;
  g_message = RegisterWindowMessage("MPLK_DB_CHANGED");
  win::testing::RunInTask([&] {
    WNDCLASS wc{};
    wc.lpfnWndProc = Listener;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "MplkListener";
    RegisterClass(&wc);
    // Both windows belong to this one task, so a single broadcast must be counted twice.
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(CreateWindow("MplkListener", "L", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(),
                               win::CurrentInstance(), nullptr));
    EXPECT_TRUE(mplkstor::BroadcastChange(win::CurrentInstance(), "MPLK_DB_CHANGED"));
    // An empty or null name is refused before anything is posted, so these calls must not raise
    // the count of 2.
    EXPECT_FALSE(mplkstor::BroadcastChange(win::CurrentInstance(), ""));
    EXPECT_FALSE(mplkstor::BroadcastChange(win::CurrentInstance(), nullptr));
    // Posted messages wait in the task's queue, so the listener counts nothing until the task
    // pumps.
    EXPECT_TRUE(win::testing::PumpUntil([] { return g_seen >= 2; }, std::chrono::seconds(5)));
  });
  EXPECT_EQ(g_seen, 2);
}

// Uses a plain TEST because the fixture's SetUp insists on a handle that opens.
TEST(MplkStorOpen, AStationDatabaseThatCannotBeOpenedGivesANegativeHandle) {
  win::testing::ResetDesktop();
  win::testing::TempStation station;
  std::filesystem::create_directories(station.suite() / "devices.db");  // a folder where the file goes
  EXPECT_LT(mplkstor::OpenTables(), 0);
  // Without a database the stamp is reported as 0, the same value as a sequence not yet used.
  EXPECT_EQ(mplkstor::CurrentStamp(0), 0u);
  win::testing::ResetDesktop();
}

}  // namespace
