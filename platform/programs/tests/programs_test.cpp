// The stand-in programs: imgserv and feeder run as iconic windows of their
// classes until they are closed; notepad shows the file it is given.
#include <gtest/gtest.h>

#include <fstream>

#include "programs/programs.h"
#include "ui/headless.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using win::testing::PumpUntil;

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    programs::RegisterImgserv();
    programs::RegisterFeeder();
    programs::RegisterNotepad();
  }
  void TearDown() override { win::testing::ResetDesktop(); }
  // As a member, the station is built before SetUp and destroyed after TearDown, so its folders
  // are still there while the desktop is reset.
  win::testing::TempStation station_;
};

TEST_F(Programs, ServersAreIconicUntilClosed) {
  for (const char* cls : {programs::kImgservClass, programs::kFeederClass}) {
    SCOPED_TRACE(cls);
    // The command is built from the window class name, so the test relies on that name also
    // leading WinExec to the registered program.
    const std::string command = std::string(cls) + ".exe";
    win::testing::StartTask([command] { WinExec(command.c_str(), SW_SHOWMINIMIZED); });
    // The server starts in another task, so its window may not exist yet. The handle fetched next
    // is only good once this wait has succeeded.
    ASSERT_TRUE(PumpUntil([cls] { return bool(FindWindow(cls, nullptr)); }, std::chrono::seconds(5)));
    HWND server = FindWindow(cls, nullptr);
    EXPECT_TRUE(IsIconic(server));
    PostMessage(server, WM_CLOSE, 0, 0);
    // The first server's task must be gone before the next pass starts the second, or this count
    // would cover both. ASSERT therefore ends the whole test on a timeout.
    ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5)));
    EXPECT_FALSE(FindWindow(cls, nullptr));
  }
}

TEST_F(Programs, NotepadShowsTheFileReadOnly) {
  const auto file = station_.suite() / "my file.txt";
  // Binary mode writes the CR LF pair exactly as given.
  std::ofstream(file, std::ios::binary) << "first line\r\nsecond";
  const std::string command = "notepad.exe \"" + file.string() + "\"";
  win::testing::StartTask([command] { WinExec(command.c_str(), SW_SHOWNORMAL); });
  // The title holds only the leaf, although the command passes the full path, so this wait also
  // checks how the path is cut.
  ASSERT_TRUE(PumpUntil([] { return bool(ui::FindTopWindow("Notepad - my file.txt")); }, std::chrono::seconds(5)));
  const std::string shown = ui::RenderWindow(ui::FindTopWindow("Notepad - my file.txt"));
  EXPECT_NE(shown.find("first line"), std::string::npos) << shown;
  PostMessage(ui::FindTopWindow("Notepad - my file.txt"), WM_CLOSE, 0, 0);
  // Closing the window must end the program's loop and with it the task.
  EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5)));
}

}  // namespace
