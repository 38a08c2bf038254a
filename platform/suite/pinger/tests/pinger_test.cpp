// PINGER's start: what it refuses (with its reason, leaving nothing behind)
// and, over loopback where this machine lets a test open an ICMP socket, the
// order of its calls. Clock: virtual (the loopback answer is there before
// the clock moves).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ping_recorder.h"
#include "win/memory_ledger.h"
#include "win/no_free_descriptors.h"
#include "win/testing.h"

namespace {

using pingtest::Calls;
using pingtest::Ip;
using win::testing::PumpUntil;
using win::testing::RunInTask;

// Tries the datagram form first, then the raw one, and closes what it opened. Either is enough for
// the loopback tests; where both are refused they skip instead of failing.
bool IcmpSocketAvailable() {
  for (int type : {SOCK_DGRAM, SOCK_RAW}) {
    int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

class Pinger : public ::testing::Test {
 protected:
  // Calls() is one static list for the whole process, so calls of an earlier test would count in
  // this one unless it is emptied here.
  void SetUp() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    Calls().clear();
  }
  void TearDown() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    Calls().clear();
  }
};

// Each row of the table spoils one argument of an otherwise good start and names the exact reason
// expected. The checks after the loop then look for leftovers: a run, a PINGER window, a lock on a
// caller's block, a ledger fault, a late call.
TEST_F(Pinger, RefusesWhatItCannotPingWithAReasonAndKeepsNothing) {
  RunInTask([] {
    HWND owner = pingtest::OwnerWindow();
    const PROCINSTANCE callback =
        MakeProcInstance(reinterpret_cast<FARPROC>(&pingtest::RecordingCallback), win::CurrentInstance());
    const std::uint32_t a = Ip("127.0.0.1");
    HGLOBAL one = pingtest::RunList({{a, a}});
    HGLOBAL reversed = pingtest::RunList({{a + 1, a}});
    // Both ends count, so this range holds 65537 addresses, two more than the 65535 allowed.
    HGLOBAL huge = pingtest::RunList({{Ip("10.0.0.0"), Ip("10.1.0.0")}});
    HGLOBAL ipx = pingtest::RunList({{a, a}});
    // Overwrites only the type byte of the run's last address. The first one stays an IP address,
    // so the check has to look at both ends.
    static_cast<std::uint8_t*>(GlobalLock(ipx))[pinger::kRunLast] = corlan::kNetAddrIpx;
    // Balances the GlobalLock above. Without it the lock count check below would fail through the
    // test's own doing.
    GlobalUnlock(ipx);
    const struct {
      const char* what;
      HWND owner;
      WORD count;
      HGLOBAL list;
      WORD echoes;
      PROCINSTANCE callback;
      const char* reason;
    } cases[] = {
        {"no runs", owner, 0, one, 5, callback, "no address to ping"},
        {"list shorter than its count", owner, 2, one, 5, callback, "run list smaller than its 2 runs"},
        {"no list", owner, 1, HGLOBAL(), 5, callback, "run list smaller than its 1 runs"},
        {"last before first", owner, 1, reversed, 5, callback, "run 1 is no range of IP addresses"},
        {"not an IP address", owner, 1, ipx, 5, callback, "run 1 is no range of IP addresses"},
        {"past the most addresses", owner, 1, huge, 5, callback, "more than 65535 addresses"},
        {"no echoes", owner, 1, one, 0, callback, "no echo asked"},
        {"no callback", owner, 1, one, 5, 0, "no callback"},
        {"stale window", HWND(WORD(0x7777)), 1, one, 5, callback, "no caller window"},
    };
    for (const auto& c : cases) {
      char reason[pinger::kReasonSize];
      // Filled with 'x' so that a reason left unwritten or without its closing zero cannot pass
      // for the right text.
      std::memset(reason, 'x', sizeof reason);
      EXPECT_EQ(pinger::PingRuns(c.owner, c.count, c.list, c.echoes, "", reason, c.callback), 0) << c.what;
      EXPECT_STREQ(reason, c.reason) << c.what;
    }
    EXPECT_EQ(pinger::detail::RunningCount(), 0u);
    EXPECT_FALSE(FindWindow("PINGER", nullptr));
    // The caller's blocks are untouched: still there, none left locked.
    for (HGLOBAL h : {one, reversed, huge, ipx}) {
      // The low byte of GlobalFlags is the lock count. It must be zero before the test frees the
      // block.
      EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
      GlobalFree(h);
    }
    EXPECT_TRUE(win::ledger::Faults().empty());
    // Nothing calls back later either.
    PumpUntil([] { return !Calls().empty(); }, std::chrono::milliseconds(50));
  });
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(win::ledger::LiveBlocks().empty());
}

// A run whose socket cannot be had is refused like a bad list: 0 (an id a
// run never has), the reason, and no run, socket or call left.
TEST_F(Pinger, NoSocketForARunGivesZeroAndTheReason) {
  RunInTask([] {
    HWND owner = pingtest::OwnerWindow();
    char reason[pinger::kReasonSize];
    std::memset(reason, 'x', sizeof reason);
    // Starts at 1 so that the 0 checked below can only come from the call.
    WORD id = 1;
    {
      // Descriptors are short only while the run starts: the owner window is made before this
      // scope, and the checks and the pump come after it.
      win::testing::NoFreeDescriptors none;
      id = pingtest::Start(owner, {{Ip("127.0.0.1"), Ip("127.0.0.1")}}, reason);
    }
    EXPECT_EQ(id, 0);
    // rfind with position 0 compares the start of the text only. What follows the colon is left
    // open.
    EXPECT_EQ(std::string(reason).rfind("no ICMP socket: ", 0), 0u) << reason;
    EXPECT_EQ(pinger::detail::RunningCount(), 0u);
    PumpUntil([] { return !Calls().empty(); }, std::chrono::milliseconds(50));
  });
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(win::ledger::LiveBlocks().empty());
}

// Two runs go at once, so their calls may mix in Calls(). The checks therefore sort them by id and
// demand, for each run, one answer and one last call, none of them made while PingRuns was on the
// stack.
TEST_F(Pinger, ALoopbackRunCallsBackFromItsWindowOnlyAfterTheStartAndOnceLast) {
  if (!IcmpSocketAvailable()) GTEST_SKIP() << "no ICMP socket on this machine (not root, ping_group_range closed)";
  RunInTask([] {
    HWND owner = pingtest::OwnerWindow();
    char reason[pinger::kReasonSize] = {};
    const std::uint32_t lo = Ip("127.0.0.1");
    const WORD first = pingtest::Start(owner, {{lo, lo}}, reason);
    // This run asks for one echo, the first for the helper's default of five.
    const WORD second = pingtest::Start(owner, {{lo, lo}}, reason, 1);
    ASSERT_NE(first, 0) << reason;
    ASSERT_NE(second, 0) << reason;
    EXPECT_NE(first, second);
    EXPECT_TRUE(Calls().empty());  // nothing inside the start
    // Leaves the task's lambda on failure, so the loop below never judges runs that are half done.
    ASSERT_TRUE(PumpUntil([&] { return pingtest::LastCallOf(first) && pingtest::LastCallOf(second); }, std::chrono::seconds(10)));
    for (WORD id : {first, second}) {
      // The first run sends up to five echoes to one address, yet the address must appear once
      // over all its calls.
      EXPECT_EQ(pingtest::AnswersOf(id), std::vector<std::uint32_t>{lo});
      int last = 0;
      for (const auto& c : Calls()) {
        if (c.id != id) continue;
        EXPECT_FALSE(c.insidePingRuns);
        // Adds 1 for a last call and 0 for others, so a repeated last call shows up as 2.
        last += c.status == pinger::kStatusLast;
      }
      EXPECT_EQ(last, 1);
    }
    EXPECT_EQ(pinger::detail::RunningCount(), 0u);
  });
  EXPECT_TRUE(win::ledger::Faults().empty());
}

// SetLastId places the counter so that the wrap is reached in three starts. Nothing is pumped
// between them, so the run with id 1 is still going when the counter comes round.
TEST_F(Pinger, IdsWrapPastZeroAndSkipRunsStillGoing) {
  if (!IcmpSocketAvailable()) GTEST_SKIP() << "no ICMP socket on this machine (not root, ping_group_range closed)";
  RunInTask([] {
    HWND owner = pingtest::OwnerWindow();
    char reason[pinger::kReasonSize] = {};
    const std::uint32_t lo = Ip("127.0.0.1");
    pinger::detail::SetLastId(0);
    EXPECT_EQ(pingtest::Start(owner, {{lo, lo}}, reason), 1) << reason;
    // The next id is 0xFFFF, the highest a WORD holds. After it the counter passes 0, which means
    // a refused start, and 1, which is taken, and stops at 2.
    pinger::detail::SetLastId(0xFFFE);
    EXPECT_EQ(pingtest::Start(owner, {{lo, lo}}, reason), 0xFFFF) << reason;
    EXPECT_EQ(pingtest::Start(owner, {{lo, lo}}, reason), 2) << reason;  // 0 never, 1 still going
    // The runs must end inside the task, while their callbacks can still be delivered and free
    // their answer blocks.
    ASSERT_TRUE(PumpUntil([] { return pinger::detail::RunningCount() == 0; }, std::chrono::seconds(10)));
  });
  EXPECT_TRUE(win::ledger::LiveBlocks().empty());
}

// Returns FALSE and leaves the block alone, where RecordingCallback frees it and returns TRUE.
// Only the status is kept; the other fields of the Call hold their defaults.
BOOL RefusingCallback(WORD wStatus, WORD, WORD, HGLOBAL) {
  Calls().push_back(pingtest::Call{wStatus});
  return FALSE;
}

TEST_F(Pinger, AnAnswerBlockTheCallbackDoesNotTakeIsFreedByPinger) {
  if (!IcmpSocketAvailable()) GTEST_SKIP() << "no ICMP socket on this machine (not root, ping_group_range closed)";
  RunInTask([] {
    HWND owner = pingtest::OwnerWindow();
    HGLOBAL list = pingtest::RunList({{Ip("127.0.0.1"), Ip("127.0.0.1")}});
    char reason[pinger::kReasonSize] = {};
    const WORD id = pinger::PingRuns(owner, 1, list, 5, "", reason,
                                     MakeProcInstance(reinterpret_cast<FARPROC>(&RefusingCallback), win::CurrentInstance()));
    // The list is the caller's to free, and may go as soon as PingRuns returns. The run must not
    // read it later.
    GlobalFree(list);
    ASSERT_NE(id, 0) << reason;
    ASSERT_TRUE(PumpUntil([] { return !Calls().empty(); }, std::chrono::seconds(10)));
    // With a single address the first call is already the last one, so no second call needs
    // waiting for.
    EXPECT_EQ(Calls()[0].status, pinger::kStatusLast);
  });
  // The callback freed nothing, so an empty ledger shows that PINGER freed the block itself. The
  // fault check below covers freeing it twice.
  EXPECT_TRUE(win::ledger::LiveBlocks().empty());
  EXPECT_TRUE(win::ledger::Faults().empty());
}

TEST_F(Pinger, ATaskThatEndsMidRunGetsNoCallAndLeavesNoSocket) {
  if (!IcmpSocketAvailable()) GTEST_SKIP() << "no ICMP socket on this machine (not root, ping_group_range closed)";
  // Declared outside the task because the id is still needed after the task has ended.
  WORD id = 0;
  RunInTask([&id] {
    char reason[pinger::kReasonSize] = {};
    // The body returns at once: the run is still going when the task ends.
    id = pingtest::Start(pingtest::OwnerWindow(), {{Ip("127.0.0.1"), Ip("127.0.0.1")}}, reason, 5);
    ASSERT_NE(id, 0) << reason;
  });
  // The loopback answer may already be waiting at the socket, but the task never pumps, so no call
  // can have reached it before its end.
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(pinger::detail::RunningCount(), 0u);
  // Asks for the run by its old id: nothing may be found, neither a run nor its socket.
  EXPECT_FALSE(pinger::detail::RunSocketKind(id));
  EXPECT_TRUE(win::ledger::LiveBlocks().empty());
}

}  // namespace
