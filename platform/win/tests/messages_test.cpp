// Message order within and across tasks, sends, quit, queue limits and
// broadcast. Clock: virtual throughout.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "recorder.h"

namespace {

using rec::Lines;
using rec::Log;
using rec::Note;
using win::testing::PumpUntil;
using win::testing::RunInTask;
using win::testing::StartTask;

class Messages : public rec::Desktop {};

// A helper task that owns one window "B" and runs its loop.
HWND StartHelper(const std::string& name = "B") {
  HWND hwnd;
  // The window handle is captured by reference and returned by the caller, so the task must have
  // passed Make before StartTask returns. The name is copied into the closure and does not depend
  // on the caller's string.
  StartTask([&hwnd, name] {
    hwnd = rec::Make(name);
    rec::Loop();
  }, "helper");
  return hwnd;
}

// Follows one send that contains another. A waits in SendMessage, B logs U1 and sends U2 back, and
// A serves it from inside its own wait. The answer 7 lets B's handler finish, and only then does
// 42 reach A.
TEST_F(Messages, SentMessageIsServedWhileTheReceiverWaitsAndSendsNest) {
  HWND b = StartHelper();
  RunInTask([&] {
    HWND a = rec::Make("A");
    // B's handler sends back to A while A waits for B's reply.
    rec::Handlers()[{b.value(), WM_USER + 1}] = [a](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
      LRESULT inner = SendMessage(a, WM_USER + 2, 0, 0);
      Note("B:inner=" + std::to_string(inner));
      return 42;
    };
    rec::Handlers()[{a.value(), WM_USER + 2}] = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
      // Written as a double negative because InSendMessage returns a BOOL, where any nonzero value
      // means yes. A is handling B's message here although it is itself in the middle of a send.
      EXPECT_FALSE(InSendMessage() == FALSE);
      return 7;
    };
    LRESULT result = SendMessage(b, WM_USER + 1, 0, 0);
    Note("A:result=" + std::to_string(result));
  });
  EXPECT_EQ(Log(), (Lines{"B:U1", "A:U2", "B:inner=7", "A:result=42"}));
}

// Pumps from below a scribbled stretch of stack: the locals of a call that
// returned there are garbage while the other tasks run.
[[gnu::noinline]] bool PumpBelowScribbledStack(const std::function<bool()>& condition) {
  // The 16384 bytes lie where the frames of the returned call were, and volatile keeps the writes
  // from being optimised away. Without noinline the array could end up in the caller's frame and
  // overwrite nothing of interest.
  volatile unsigned char area[16384];
  for (auto& byte : area) byte = 0xA5;
  bool reached = PumpUntil(condition);
  // Reading the array after the pump keeps it in use, so it has to exist for as long as the other
  // tasks run.
  return reached && area[0] == 0xA5;
}

// A procedure that throws while its task waits for a reply unwinds the send:
// the receiver, still running the message, answers into nothing, and both
// tasks go on.
TEST_F(Messages, ExceptionUnwindingAWaitingSendLeavesNothingStale) {
  HWND b = StartHelper();
  RunInTask([&] {
    HWND a = rec::Make("A");
    rec::Handlers()[{b.value(), WM_USER + 1}] = [a](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
      LRESULT inner = SendMessage(a, WM_USER + 2, 0, 0);
      Note("B:inner=" + std::to_string(inner));
      return 42;
    };
    // Runs on A's stack, inside the SendMessage that waits for B. The exception therefore passes
    // out through that wait and ends it before B has answered.
    rec::Handlers()[{a.value(), WM_USER + 2}] = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
      throw std::runtime_error("refused");
    };
    EXPECT_THROW(SendMessage(b, WM_USER + 1, 0, 0), std::runtime_error);
    Note("A:caught");
    // Waits for the fourth line, B:inner=0. B gets 0 because A's handler never returned a value,
    // and B's own 42 then has no sender waiting for it.
    ASSERT_TRUE(PumpBelowScribbledStack([] { return Log().size() == 4; }));
    // A fresh send between the same two windows shows that no half-finished state is left on
    // either side. It returns 0 since no handler is set for this message.
    EXPECT_EQ(SendMessage(b, WM_USER + 3, 0, 0), 0);
  });
  EXPECT_EQ(Log(), (Lines{"B:U1", "A:U2", "A:caught", "B:inner=0", "B:U3"}));
}

TEST_F(Messages, YieldRunsOthersButNeverTakesTheCallersPosts) {
  HWND b = StartHelper();
  RunInTask([&] {
    HWND a = rec::Make("A");
    PostMessage(a, WM_USER + 1, 0, 0);
    PostMessage(b, WM_USER + 2, 0, 0);
    // Gives B the chance to take its post, while A's own post stays queued until A asks for it
    // with PeekMessage below. That is why U1 comes last although it was posted first.
    Yield();
    Note("A:yielded");
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
  });
  EXPECT_EQ(Log(), (Lines{"B:U2", "A:yielded", "A:U1"}));
}

// Checks the priority of what one queue hands out: posted messages first, then quit, paint and
// timers as each case needs them. The setup calls are deliberately not in the expected order, so
// that plain first come, first served would fail.
TEST_F(Messages, RetrievalOrderWithinATask) {
  struct Case {
    const char* name;
    std::function<void(HWND)> setup;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"posts before paint and timer",
       [](HWND w) {
         // The timer is set first and falls due while U2 is still queued, yet it comes last. The
         // order is U1, clock forward by 20 ms, U2, paint, timer.
         SetTimer(w, 5, 10, nullptr);
         InvalidateRect(w, nullptr, TRUE);
         PostMessage(w, WM_USER + 1, 0, 0);
         PostMessage(w, WM_USER + 2, 0, 0);
       },
       {"W:U1", "W:U2", "W:PAINT", "W:TIMER#5"}},
      {"paint once however often invalidated",
       [](HWND w) {
         InvalidateRect(w, nullptr, TRUE);
         InvalidateRect(w, nullptr, FALSE);
       },
       {"W:PAINT"}},
      {"hidden window gets no paint",
       [](HWND w) {
         ShowWindow(w, SW_HIDE);
         InvalidateRect(w, nullptr, TRUE);
         PostMessage(w, WM_USER + 3, 0, 0);
       },
       {"W:U3"}},
      {"quit after earlier posts",
       [](HWND w) {
         // Quit is requested before the post but handed out after it, so U4 is still delivered.
         PostQuitMessage(0);
         PostMessage(w, WM_USER + 4, 0, 0);
       },
       {"W:U4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec::Clear();
    RunInTask([&] {
      HWND w = rec::Make("W", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
      MSG msg;
      while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);  // creation paint
      // The window is created visible and has a paint of its own coming; that is drained and
      // dropped so that only the effects of the setup are compared.
      Log().clear();
      c.setup(w);
      // Take exactly what is due now, without letting the clock run.
      for (int i = 0; i < 10 && PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE | PM_NOYIELD); ++i) {
        // PeekMessage also returns the quit message, which ends the case and is not dispatched.
        if (msg.message == WM_QUIT) break;
        // A timer repeats until killed, and the case expects a single tick. The message already
        // taken is still dispatched below.
        if (msg.message == WM_TIMER) KillTimer(w, UINT(msg.wParam));
        DispatchMessage(&msg);
        if (msg.message == WM_USER + 2 || msg.message == WM_USER + 1) {
          // Let the 10 ms timer fall due while posts are still queued.
          win::testing::SetVirtualTime(win::DesktopTime() + 20);
        }
      }
    });
    EXPECT_EQ(Log(), c.expected);
  }
}

TEST_F(Messages, FilteredWaitLeavesOtherPostsAndOtherTasksTimersRun) {
  HWND a2;
  int ticks = 0;
  // The handler uses a2, which the second task fills in later, so both a2 and ticks are captured
  // by reference and live in the test body. The third tick comes after 300 ms of virtual time,
  // when a2 has been set.
  StartTask([&] {
    HWND b = rec::Make("B");
    rec::Handlers()[{b.value(), WM_TIMER}] = [&](HWND hwnd, UINT, WPARAM, LPARAM) -> LRESULT {
      if (++ticks == 3) {
        KillTimer(hwnd, 1);
        PostMessage(a2, WM_USER + 5, 0, 0);
      }
      return 0;
    };
    SetTimer(b, 1, 100, nullptr);
    rec::Loop();
  }, "helper");
  RunInTask([&] {
    HWND a = rec::Make("A");
    a2 = rec::Make("A2");
    PostMessage(a, WM_USER + 1, 0, 0);
    MSG msg;
    // Accepts only U5 for A2, so the U1 already queued for A is passed over and A sleeps.
    // Meanwhile B's timer runs three times and its last tick sends the awaited post. The
    // unfiltered GetMessage afterwards finds U1 untouched.
    ASSERT_TRUE(GetMessage(&msg, a2, WM_USER + 5, WM_USER + 5));
    DispatchMessage(&msg);
    ASSERT_TRUE(GetMessage(&msg, HWND(), 0, 0));
    DispatchMessage(&msg);
  });
  EXPECT_EQ(Log(), (Lines{"B:TIMER#1", "B:TIMER#1", "B:TIMER#1", "A2:U5", "A:U1"}));
}

TEST_F(Messages, QuitEndsOnlyItsOwnTask) {
  HWND b = StartHelper();
  HTASK bTask = GetWindowTask(b);
  RunInTask([&] {
    HWND a = rec::Make("A");
    PostMessage(a, WM_USER + 1, 0, 0);
    PostQuitMessage(3);
    // The loop first serves the U1 posted before the quit, then ends and returns the exit code 3.
    EXPECT_EQ(rec::Loop(), 3);
    Note("A:loop ended");
  });
  EXPECT_TRUE(IsTask(bTask));
  EXPECT_TRUE(PostMessage(b, WM_USER + 2, 0, 0));
  // The helper is still alive and takes its message once the desktop is pumped. Three lines are
  // the two from A and this one.
  ASSERT_TRUE(PumpUntil([] { return Log().size() == 3; }));
  EXPECT_EQ(Log(), (Lines{"A:U1", "A:loop ended", "B:U2"}));
}

TEST_F(Messages, PostFailsWhenTheQueueIsFull) {
  RunInTask([&] {
    HWND w = rec::Make("W");
    // A new queue holds 8 posts and the ninth is refused.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0)) << i;
    EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
    // Timers, paints and sends need no slot.
    SetTimer(w, 1, 1, nullptr);
    InvalidateRect(w, nullptr, TRUE);
    EXPECT_EQ(SendMessage(w, WM_USER + 9, 0, 0), 0);
    // Enlarging keeps what is queued: 8 old posts and 12 new ones make 20, and the next is
    // refused.
    EXPECT_TRUE(SetMessageQueue(20));
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0)) << i;
    EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
    // Sizes 0 and 121 are refused and leave the queue as it was, as the final count of 20 shows.
    EXPECT_FALSE(SetMessageQueue(0));
    EXPECT_FALSE(SetMessageQueue(121));
    MSG msg;
    // Counts with a filter on exactly WM_USER, so the pending timer and paint are left out.
    int posted = 0;
    while (PeekMessage(&msg, HWND(), WM_USER, WM_USER, PM_REMOVE | PM_NOYIELD)) ++posted;
    EXPECT_EQ(posted, 20);
  });
}

TEST_F(Messages, BroadcastReachesEveryTopLevelWindowIncludingHiddenOnes) {
  HWND b = StartHelper("B");
  RunInTask([&] {
    HWND a = rec::Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND hidden = rec::Make("H", WS_OVERLAPPEDWINDOW);
    rec::Make("C", WS_CHILD | WS_VISIBLE, a, 1);
    // Clears the pending paints of A and its child, so that the log holds nothing but broadcast
    // lines. C is a child window and must not appear among the receivers.
    ValidateRect(a, nullptr);
    ValidateRect(GetDlgItem(a, 1), nullptr);
    ASSERT_TRUE(hidden);
    Log().clear();
    SendMessage(HWND_BROADCAST, WM_USER + 1, 0, 0);
    std::vector<std::string> sent = Log();
    // The order in which windows are reached is not part of the test, so the lines are sorted
    // before they are compared.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (Lines{"A:U1", "B:U1", "H:U1"}));
    Log().clear();
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, WM_USER + 2, 0, 0));
    MSG msg;
    while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    // The loop above empties the queue of this task only; B's copy is handled by B's own task,
    // which may need more pumping.
    ASSERT_TRUE(PumpUntil([] { return Log().size() >= 3; }));
    std::vector<std::string> posted = Log();
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (Lines{"A:U2", "B:U2", "H:U2"}));
  });
  (void)b;
}

TEST_F(Messages, RegisteredMessagesAreOnePerNameWithoutCase) {
  UINT a = RegisterWindowMessage("WM_CRLX_SYSTEM_SHUTDOWN");
  UINT b = RegisterWindowMessage("wm_crlx_system_shutdown");
  UINT c = RegisterWindowMessage("MPLK_DB_CHANGED");
  // Registered ids start at 0xC000, which keeps them clear of the WM_USER range used elsewhere in
  // these tests. An empty or null name gives 0.
  EXPECT_GE(a, 0xC000);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisterWindowMessage(""), 0);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0);
  // The same id from inside a task.
  RunInTask([&] { EXPECT_EQ(RegisterWindowMessage("Wm_Crlx_System_Shutdown"), a); });
}

TEST_F(Messages, ReplyMessageLetsTheSenderRunOnAtOnce) {
  HWND b = StartHelper();
  RunInTask([&] {
    rec::Handlers()[{b.value(), WM_USER + 1}] = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
      EXPECT_TRUE(InSendMessage());
      // Hands 5 to the waiting sender, and A runs on before this call returns, hence A:sent ahead
      // of B:after reply. From here on B is no longer inside a send.
      ReplyMessage(5);
      Note("B:after reply");
      EXPECT_FALSE(InSendMessage());
      return 9;  // ignored: the sender already has its answer
    };
    EXPECT_EQ(SendMessage(b, WM_USER + 1, 0, 0), 5);
    Note("A:sent");
    // Lets B finish its handler before the log is compared; without it the last line would depend
    // on how the task ends.
    Yield();
  });
  EXPECT_EQ(Log(), (Lines{"B:U1", "A:sent", "B:after reply"}));
}

TEST_F(Messages, SendToAWindowDestroyedOrOfAnEndedTaskReturnsZero) {
  HWND b = StartHelper();
  RunInTask([&] {
    rec::Handlers()[{b.value(), WM_USER + 1}] = [](HWND hwnd, UINT, WPARAM, LPARAM) -> LRESULT {
      // Ends B's loop only after this handler has returned, so the answer 1 still reaches the
      // sender.
      PostQuitMessage(0);
      return 1;
    };
    EXPECT_EQ(SendMessage(b, WM_USER + 1, 0, 0), 1);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(b); }));
    // The handler is still registered, but with the window gone nothing calls it and the send
    // returns 0 instead of waiting.
    EXPECT_EQ(SendMessage(b, WM_USER + 1, 0, 0), 0);
    EXPECT_FALSE(PostMessage(b, WM_USER + 1, 0, 0));
  });
}

TEST_F(Messages, SendAcrossTasksOutsideAnyTaskThrows) {
  HWND b = StartHelper();
  // The test body is not a task, and B's window belongs to one, so the send that would have to
  // wait for an answer throws.
  EXPECT_THROW(SendMessage(b, WM_USER, 0, 0), win::NotInTaskError);
  // Posting needs no task.
  EXPECT_TRUE(PostMessage(b, WM_USER + 3, 0, 0));
  ASSERT_TRUE(PumpUntil([] { return !Log().empty(); }));
  EXPECT_EQ(Log(), (Lines{"B:U3"}));
}

TEST_F(Messages, PeekFiltersAndNoRemove) {
  RunInTask([] {
    HWND a = rec::Make("A");
    HWND b = rec::Make("B");
    PostMessage(a, WM_USER + 1, 0, 0);
    PostMessage(b, WM_USER + 2, 0, 0);
    PostMessage(a, WM_USER + 3, 0, 0);
    MSG msg;
    // The window filter passes over A's earlier U1. PM_NOREMOVE leaves U2 queued, which is why it
    // turns up again in the final list.
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    // The message range takes U3 from behind two older posts without disturbing them, so a second
    // try finds nothing and the rest keep their order.
    ASSERT_TRUE(PeekMessage(&msg, HWND(), WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, a);
    EXPECT_FALSE(PeekMessage(&msg, HWND(), WM_USER + 3, WM_USER + 3, PM_REMOVE));
    std::vector<UINT> rest;
    while (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) rest.push_back(msg.message);
    EXPECT_EQ(rest, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  });
}

// Despite its name this holds no count: RecordWho stores the g_who value it sees, which tells
// whose task data was active.
int g_calls = 0;
// One value per task. The const applies to the wrapper, so tasks can still write through it.
const win::TaskLocal<int> g_who;
BOOL RecordWho(HWND, LPARAM) {
  g_calls = *g_who;
  return TRUE;
}

// The owner stores 11, the caller 22. A call through the proc instance must see 11, and afterwards
// the caller must have its 22 back. The owner stays in its loop so that its data is still there.
TEST_F(Messages, ProcInstanceRunsAsItsOwnerTask) {
  PROCINSTANCE proc = 0;
  StartTask([&] {
    *g_who = 11;
    proc = MakeProcInstance(reinterpret_cast<FARPROC>(RecordWho), win::CurrentInstance());
    rec::Make("B");
    rec::Loop();
  }, "owner");
  RunInTask([&] {
    *g_who = 22;
    ASSERT_NE(proc, 0u);
    EXPECT_TRUE(win::CallProcInstance<WNDENUMPROC>(proc, HWND(), LPARAM(0)));
    EXPECT_EQ(g_calls, 11);
    EXPECT_EQ(*g_who, 22);
    // A value that was never handed out is not called and gives a zero result.
    EXPECT_FALSE(win::CallProcInstance<WNDENUMPROC>(proc + 1, HWND(), LPARAM(0)));
  });
}

TEST_F(Messages, StaleAndNullHandlesFailCleanly) {
  RunInTask([] {
    HWND gone = rec::Make("gone");
    DestroyWindow(gone);
    // Covers three kinds of bad handle: null, one whose window was destroyed, and a number that
    // was not handed out.
    for (HWND bad : {HWND(), gone, HWND(WORD(0x7777))}) {
      SCOPED_TRACE(bad.value());
      // A null window is a legal target for PostMessage, so only the other two have to fail;
      // SetFocus and SetTimer make the same exception below.
      EXPECT_FALSE(PostMessage(bad, WM_USER, 0, 0) && bad);
      EXPECT_EQ(SendMessage(bad, WM_USER, 0, 0), 0);
      EXPECT_FALSE(IsWindow(bad));
      EXPECT_FALSE(DestroyWindow(bad));
      EXPECT_FALSE(SetWindowText(bad, "x"));
      // Starts with text so that the check for an empty string shows the failing call really
      // cleared the buffer.
      char text[8] = "keep";
      EXPECT_EQ(GetWindowText(bad, text, sizeof text), 0);
      EXPECT_STREQ(text, "");
      EXPECT_EQ(GetWindowWord(bad, GWW_HINSTANCE), 0);
      EXPECT_EQ(SetWindowLong(bad, GWL_STYLE, 1), 0);
      EXPECT_FALSE(ShowWindow(bad, SW_SHOW));
      EXPECT_FALSE(IsWindowVisible(bad));
      EXPECT_FALSE(GetWindowTask(bad));
      EXPECT_FALSE(GetParent(bad));
      EXPECT_FALSE(SetFocus(bad) && bad);
      EXPECT_FALSE(EnableWindow(bad, TRUE));
      EXPECT_FALSE(MoveWindow(bad, 0, 0, 1, 1, FALSE));
      EXPECT_FALSE(WatchFd(0, bad, WM_USER));
      if (bad) {
        EXPECT_EQ(SetTimer(bad, 1, 10, nullptr), 0);
      }
      EXPECT_FALSE(KillTimer(bad, 1));
      // Nonzero values go in, so a zero right edge shows that the rectangle was cleared and not
      // just left alone.
      RECT r{1, 2, 3, 4};
      GetWindowRect(bad, &r);
      EXPECT_EQ(r.right, 0);
    }
    EXPECT_FALSE(PostAppMessage(HTASK(), WM_USER, 0, 0));
    EXPECT_FALSE(PostAppMessage(HTASK(WORD(0x7777)), WM_USER, 0, 0));
    EXPECT_FALSE(IsTask(HTASK(WORD(0x7777))));
    EXPECT_EQ(DispatchMessage(nullptr), 0);
  });
}

TEST_F(Messages, ForeignHandlesFailCleanly) {
  HWND foreign = StartHelper("F");
  HINSTANCE foreignInstance = HINSTANCE(GetWindowWord(foreign, GWW_HINSTANCE));
  RunInTask([&] {
    EXPECT_FALSE(DestroyWindow(foreign));
    EXPECT_TRUE(IsWindow(foreign));
    EXPECT_EQ(SetTimer(foreign, 1, 10, nullptr), 0);
    EXPECT_FALSE(KillTimer(foreign, 1));
    EXPECT_FALSE(WatchFd(0, foreign, WM_USER));
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    // The class is offered under an instance that belongs to another task, and that is the reason
    // for the refusal.
    wc.hInstance = foreignInstance;
    wc.lpszClassName = "Intruder";
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_FALSE(UnregisterClass("Recorder", foreignInstance));
    // Asking is allowed: WM_CLOSE makes its own task destroy it.
    EXPECT_TRUE(PostMessage(foreign, WM_CLOSE, 0, 0));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(foreign); }));
  });
}

}  // namespace
