// GRIDREQ between tasks: a server window in one task, clients in others, on
// the virtual clock.
#include "gridreq/gridreq.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/messages.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using namespace std::chrono_literals;

using Block = std::array<std::uint8_t, gridreq::kTblPopupRequestSize>;

// What the server window saw of each request.
struct Received {
  Block bytes{};
  WORD handle = 0;
  UINT flags = 0;
  bool senderAlive = true;
  WPARAM wParam = 0;
};

// Owned by the fixture, filled by ServerProc and read by the tests after pumping. Setting quit
// ends the server loop, but not before that loop wakes for another message.
struct ServerState {
  std::vector<Received> received;
  std::vector<WORD> destroyOwners;
  HTASK client;
  bool quit = false;
};
ServerState* g_server = nullptr;  // test-only: the server procedure's view of the fixture

// Plays the popup server: it records each request block and then frees it, and it logs the owner
// id of each destroy message. Registered message numbers are assigned at run time, so they are
// compared with if and cannot be switch cases.
LRESULT ServerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == RegisterWindowMessage(gridreq::kCreateTblPopupMessage)) {
    Received r;
    HGLOBAL block{LOWORD(DWORD(l))};
    r.handle = block.value();
    r.wParam = w;
    // Has to be read before the GlobalFree below, as a freed handle has no flags left to report.
    r.flags = GlobalFlags(block);
    r.senderAlive = g_server->client && IsTask(g_server->client);
    if (auto* p = static_cast<std::uint8_t*>(GlobalLock(block))) {
      std::memcpy(r.bytes.data(), p, r.bytes.size());
      GlobalUnlock(block);
    }
    GlobalFree(block);  // the receiver owns the copy
    g_server->received.push_back(r);
    return 0;
  }
  if (m == RegisterWindowMessage(gridreq::kDestroyTblPopupsMessage)) {
    g_server->destroyOwners.push_back(w);
    // Two different answers show that the reply travels back to the caller: owner 7 gets 0, owner
    // 9 gets -1.
    return w == 7 ? 0 : -1;
  }
  return DefWindowProc(h, m, w, l);
}

// Starts the server task: registers its window and serves until told to quit.
HTASK StartServer(HWND* window, int queueSize = 8) {
  return win::testing::StartTask(
      [window, queueSize] {
        // The queue size decides how many posts fit before PostMessage fails, which the full-queue
        // test relies on. It is set before the window exists, so no message can be waiting yet.
        SetMessageQueue(queueSize);
        WNDCLASS wc;
        wc.lpfnWndProc = ServerProc;
        wc.hInstance = win::CurrentInstance();
        wc.lpszClassName = "PopupServer";
        RegisterClass(&wc);
        *window = CreateWindow("PopupServer", "server", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(),
                               win::CurrentInstance(), nullptr);
        gridreq::RegisterPopupServer(*window);
        MSG msg;
        while (!g_server->quit && GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
      },
      "SERVER");
}

// The step of 7 is odd, so no value repeats within the 245 bytes: byte 0 is 3, byte 36 is 255,
// byte 37 wraps to 6. A shifted or shortened copy therefore compares unequal.
Block Pattern() {
  Block b;
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7 + 3);
  return b;
}

class GridReq : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    g_server = &state_;
    win::ledger::ClearFaults();
  }
  // g_server is cleared last because the server loop and ServerProc dereference it, and the
  // desktop reset comes while a server task may still exist.
  void TearDown() override {
    state_.quit = true;
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    g_server = nullptr;
  }
  ServerState state_;
};

TEST_F(GridReq, CopyIsShareableAndOutlivesTheSenderTask) {
  const win::ledger::Mark mark = win::ledger::MarkNow();
  HWND server;
  StartServer(&server);
  ASSERT_EQ(gridreq::PopupServerWindow(), server);
  const Block sent = Pattern();
  // No client call returns 1, so kDelivered below also proves that the client ran.
  int result = 1;
  // The client posts and ends at once, as a second server instance does.
  state_.client = win::testing::StartTask([&] { result = gridreq::iCreateTblPopup(sent.data()); }, "CLIENT");
  EXPECT_EQ(result, gridreq::kDelivered);
  ASSERT_TRUE(win::testing::PumpUntil([&] { return !state_.received.empty(); }, 5s));
  const Received& r = state_.received.front();
  EXPECT_FALSE(r.senderAlive);
  EXPECT_EQ(r.bytes, sent);
  EXPECT_EQ(r.wParam, 0);
  // GlobalFlags reports GMEM_INVALID_HANDLE for a dead handle, so this shows the block was still
  // valid after its sender had ended.
  EXPECT_NE(r.flags & GMEM_INVALID_HANDLE, GMEM_INVALID_HANDLE);
  // The block is gone by now, so its size, flags and owner come from the ledger's record of the
  // free.
  auto freed = win::ledger::LastFreeOf(HGLOBAL(r.handle));
  ASSERT_TRUE(freed);
  EXPECT_NE(freed->block.flags & GMEM_SHARE, 0);
  // The free came from the server's own GlobalFree, not from the cleanup of an ending task.
  EXPECT_FALSE(freed->atTaskExit);
  EXPECT_EQ(freed->block.size, gridreq::kTblPopupRequestSize);
  EXPECT_NE(freed->block.owner, freed->freedBy);  // made by the client, freed by the server
  EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
  EXPECT_TRUE(win::ledger::NothingLocked());
  EXPECT_TRUE(win::ledger::Faults().empty());
}

TEST_F(GridReq, FailuresAreClearAndLeaveNoCopy) {
  const win::ledger::Mark mark = win::ledger::MarkNow();
  const Block sent = Pattern();
  std::vector<int> results;
  win::testing::RunInTask([&] {
    results.push_back(gridreq::iCreateTblPopup(sent.data()));  // nobody registered
    results.push_back(int(gridreq::iDestroyTblPopups(7)));
    results.push_back(gridreq::RegisterPopupServer(HWND(WORD(0x1234))));  // not a window
    // The null check comes before the server lookup, so this gives kNoBlock even though no server
    // is registered.
    results.push_back(gridreq::iCreateTblPopup(nullptr));
  });
  EXPECT_EQ(results, (std::vector<int>{gridreq::kNoServer, gridreq::kNoServer, FALSE, gridreq::kNoBlock}));
  EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
}

TEST_F(GridReq, RegistrationEndsWithTheServerTaskOrWithANullWindow) {
  HWND server;
  HTASK task = StartServer(&server);
  ASSERT_TRUE(gridreq::PopupServerWindow());
  state_.quit = true;
  // The loop tests quit only between messages; without this wake-up it would stay blocked in
  // GetMessage and the task would not end.
  PostAppMessage(task, WM_NULL, 0, 0);
  ASSERT_TRUE(win::testing::PumpUntil([&] { return !IsTask(task); }, 5s));
  EXPECT_FALSE(gridreq::PopupServerWindow());
  int result = 1;
  win::testing::RunInTask([&] { result = gridreq::iCreateTblPopup(Pattern().data()); });
  EXPECT_EQ(result, gridreq::kNoServer);

  // Left true, the flag would stop the second server before its first GetMessage, and its
  // registration would end with its task.
  state_.quit = false;
  StartServer(&server);
  ASSERT_TRUE(gridreq::PopupServerWindow());
  EXPECT_TRUE(gridreq::RegisterPopupServer(HWND()));
  EXPECT_FALSE(gridreq::PopupServerWindow());
}

TEST_F(GridReq, DestroyIsSentAndReturnsTheServersAnswer) {
  HWND server;
  StartServer(&server);
  std::vector<LRESULT> answers;
  // The destroy message is sent, not posted, so each answer is ready when the call returns and no
  // pumping is needed.
  win::testing::RunInTask([&] {
    answers.push_back(gridreq::iDestroyTblPopups(7));
    answers.push_back(gridreq::iDestroyTblPopups(9));
  });
  EXPECT_EQ(answers, (std::vector<LRESULT>{0, -1}));
  EXPECT_EQ(state_.destroyOwners, (std::vector<WORD>{7, 9}));
}

// A request that finds the server's queue full (the server busy with other
// popups' replies) is handed over at once, not lost; the server frees it.
TEST_F(GridReq, FullServerQueueHandsTheRequestOverAtOnce) {
  const win::ledger::Mark mark = win::ledger::MarkNow();
  HWND server;
  StartServer(&server, 2);
  std::vector<int> results;
  // Posting never switches tasks, so the third post finds the queue full.
  state_.client = win::testing::StartTask(
      [&] {
        for (int i = 0; i < 3; ++i) {
          Block b = Pattern();
          // Replaces the pattern's first byte with the request's index, so the order of arrival
          // can be read back.
          b[0] = std::uint8_t(i);
          results.push_back(gridreq::iCreateTblPopup(b.data()));
        }
      },
      "CLIENT");
  // The third call waits inside SendMessage until the server has handled it, so results reaches
  // three only once the server has run.
  ASSERT_TRUE(win::testing::PumpUntil([&] { return results.size() == 3 && state_.received.size() == 3; }, 5s));
  EXPECT_EQ(results, (std::vector<int>(3, gridreq::kDelivered)));
  std::vector<int> order;
  for (const Received& r : state_.received) order.push_back(r.bytes[0]);
  // With a queue of 2, requests 0 and 1 are posted and wait. Request 2 fails to post and is sent,
  // and sent messages are handled ahead of posted ones.
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));  // the one handed over came first
  EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
  EXPECT_TRUE(win::ledger::Faults().empty());
}

}  // namespace
