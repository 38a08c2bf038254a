// notepad shows the file it is given, read-only, under its file name.
#include <gtest/gtest.h>

#include <fstream>

#include "notepad/notepad.h"
#include "ui/headless.h"
#include "win/controls.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using win::testing::PumpUntil;

TEST(Notepad, ShowsTheFileReadOnly) {
  win::testing::ResetDesktop();
  win::testing::TempStation station;
  notepad::RegisterNotepad();
  const auto file = station.suite() / "my file.txt";
  std::ofstream(file, std::ios::binary) << "first line\r\nsecond";
  // The quotes are needed because the file name holds a blank; the program strips them before it
  // opens the file.
  const std::string command = "notepad.exe \"" + file.string() + "\"";
  win::testing::StartTask([command] { WinExec(command.c_str(), SW_SHOWNORMAL); });
  // The program runs in a task of its own, so the test pumps until the title appears. ASSERT stops
  // here on a timeout, as the lines below need the window.
  ASSERT_TRUE(PumpUntil([] { return bool(ui::FindTopWindow("Notepad - my file.txt")); }, std::chrono::seconds(5)));
  HWND window = ui::FindTopWindow("Notepad - my file.txt");
  const std::string shown = ui::RenderWindow(window);
  EXPECT_NE(shown.find("first line"), std::string::npos) << shown;
  EXPECT_TRUE(GetWindowLong(GetDlgItem(window, notepad::kNotepadEdit), GWL_STYLE) & ES_READONLY);
  PostMessage(window, WM_CLOSE, 0, 0);
  // Waiting for zero tasks checks that the message loop ended and the entry returned, not just
  // that the window went away.
  EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5)));
  win::testing::ResetDesktop();
}

}  // namespace
