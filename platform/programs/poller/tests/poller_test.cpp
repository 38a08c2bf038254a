// The polling program answers a device's status from its settings or a test.
#include "poller/poller.h"

#include <gtest/gtest.h>

#include "corlan/corlan.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/window.h"

namespace {

TEST(Poller, AnswersTheStatusOfAnAddress) {
  win::testing::TempStation station;
  win::testing::ResetDesktop();
  poller::RegisterPollerProgram();
  // One address is only in the file, one only in the map and the third in neither, so each answer
  // points to a single source.
  station.WriteSuiteFile("poller.ini", "[Poll Status]\n10.0.0.5=8002\n");
  poller::SetPollStatus("10.0.0.6", 0x11);
  win::testing::RunInTask([] {
    ASSERT_GT(WinExec("poller", SW_HIDE), 32u);
    // Nothing is pumped in between, so this relies on the window existing when WinExec returns.
    HWND w = FindWindow(poller::kWindowClass, nullptr);
    ASSERT_TRUE(w);
    auto ask = [&](const char* text) {
      BYTE addr[11] = {};
      corlan::TextToNetAddr(addr, text);
      // The token must outlive the question. SendMessage returns only once the answer is there, so
      // the scope of this lambda is long enough.
      win::ScopedFarToken t(addr, sizeof addr);
      return DWORD(SendMessage(w, poller::kPollStatusMessage, 0, LPARAM(t.token())));
    };
    EXPECT_EQ(ask("10.0.0.5"), 0x8002u);
    EXPECT_EQ(ask("10.0.0.6"), 0x11u);
    EXPECT_EQ(ask("10.0.0.7"), 0u);
    EXPECT_EQ(SendMessage(w, poller::kPollStatusMessage, 0, 0), 0);  // no address
    PostMessage(w, WM_CLOSE, 0, 0);
  });
  win::testing::ResetDesktop();
}

}  // namespace
