// imgserv and feeder run as iconic windows of their classes until closed.
#include <gtest/gtest.h>

#include <string>

#include "imgserv/imgserv.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using win::testing::PumpUntil;

// Both programs are registered first, then started, checked and closed one after the other, so a
// failed wait belongs to the class named in the trace.
TEST(Imgserv, ServersAreIconicUntilClosed) {
  win::testing::ResetDesktop();
  imgserv::RegisterImgserv();
  imgserv::RegisterFeeder();
  for (const char* cls : {imgserv::kImgservClass, imgserv::kFeederClass}) {
    SCOPED_TRACE(cls);
    const std::string command = std::string(cls) + ".exe";
    win::testing::StartTask([command] { WinExec(command.c_str(), SW_SHOWMINIMIZED); });
    ASSERT_TRUE(PumpUntil([cls] { return bool(FindWindow(cls, nullptr)); }, std::chrono::seconds(5)));
    HWND server = FindWindow(cls, nullptr);
    EXPECT_TRUE(IsIconic(server));
    PostMessage(server, WM_CLOSE, 0, 0);
    // The count covers every task, the starting one as well as the server, so zero shows that
    // closing the window also ended the program.
    ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5)));
    EXPECT_FALSE(FindWindow(cls, nullptr));
  }
  win::testing::ResetDesktop();
}

}  // namespace
