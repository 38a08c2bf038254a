// The data processor runs until the suite-wide stop reaches it.
#include "mplkproc/mplkproc.h"

#include <gtest/gtest.h>

#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

TEST(MplkProc, EndsOnTheSuiteWideStop) {
  win::testing::ResetDesktop();
  mplkproc::RegisterMplkProcProgram();
  HTASK task;
  win::testing::RunInTask([&] {
    UINT instance = WinExec("MPLKPROC", SW_SHOW);
    ASSERT_GT(instance, 32u);
    HWND w = FindWindow(mplkproc::kWindowClass, nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(GetWindowWord(w, GWW_HINSTANCE), WORD(instance));
    task = GetWindowTask(w);
    PostMessage(HWND_BROADCAST, RegisterWindowMessage(mplkproc::kShutdownMessage), 0, 0);
  });
  EXPECT_TRUE(win::testing::PumpUntil([&] { return !IsTask(task); }, std::chrono::seconds(5)));
  win::testing::ResetDesktop();
}

}  // namespace
