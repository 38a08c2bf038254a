// Capture, cursors, the topmost band and a program's module file name.
#include <gtest/gtest.h>

#include "win/cursor.h"
#include "win/module_file.h"
#include "win/temp_station.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"
#include "win/winpos.h"

namespace {

// The desktop is reset on both sides of each test, so capture, cursor and windows do not carry
// over.
class Extras : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }
  HWND Make(const char* cls) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = cls;
    RegisterClass(&wc);
    // Tests rely on this rectangle: left 10, top 20, width 100, height 50.
    return CreateWindow(cls, "", WS_POPUP, 10, 20, 100, 50, HWND(), HMENU(), HINSTANCE(), nullptr);
  }
};

TEST_F(Extras, CaptureIsHeldUntilReleasedOrTheWindowGoes) {
  win::testing::RunInTask([&] {
    HWND a = Make("A"), b = Make("B");
    // SetCapture returns the previous holder, which is null the first time and window a on the
    // next call.
    EXPECT_FALSE(SetCapture(a));
    EXPECT_EQ(SetCapture(b), a);
    ReleaseCapture();
    EXPECT_FALSE(GetCapture());
    SetCapture(a);
    // Destroying the holder must end the capture without a ReleaseCapture call.
    DestroyWindow(a);
    EXPECT_FALSE(GetCapture());
    HCURSOR wait = LoadCursor(HINSTANCE(), IDC_WAIT);
    HCURSOR old = SetCursor(wait);
    EXPECT_EQ(win::CursorId(GetCursor()), IDC_WAIT);
    SetCursor(old);
    EXPECT_NE(win::CursorId(GetCursor()), IDC_WAIT);
    DestroyWindow(b);
  });
}

TEST_F(Extras, TopmostWithoutMovingOrSizing) {
  win::testing::RunInTask([&] {
    HWND w = Make("T");
    // SWP_NOMOVE and SWP_NOSIZE make the four zeros ignored, so the window keeps left 10 and width
    // 100 below.
    ASSERT_TRUE(SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW));
    EXPECT_TRUE(win::IsTopmost(w));
    EXPECT_TRUE(IsWindowVisible(w));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right - r.left, 100);
    // Without those two flags the numbers apply: left becomes 5 and height 8, while the window
    // leaves the topmost band.
    SetWindowPos(w, HWND_NOTOPMOST, 5, 6, 7, 8, SWP_NOACTIVATE);
    EXPECT_FALSE(win::IsTopmost(w));
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.bottom - r.top, 8);
    EXPECT_FALSE(SetWindowPos(HWND(WORD(999)), HWND_TOP, 0, 0, 0, 0, 0));
    DestroyWindow(w);
  });
}

TEST_F(Extras, AProgramsModuleLiesInTheSuiteFolder) {
  win::testing::TempStation station;
  win::testing::RunInTask(
      [&] {
        char path[260];
        int n = GetModuleFileName(win::CurrentInstance(), path, sizeof path);
        std::string expect = (station.suite() / "MAPLINK.EXE").string();
        // The expected path is built with forward slashes, but the call reports backslashes.
        // MAPLINK.EXE corresponds to the task name "maplink" passed to RunInTask.
        std::replace(expect.begin(), expect.end(), '/', '\\');
        EXPECT_EQ(std::string(path, std::size_t(n)), expect);
        char small[5];
        // A 5-byte buffer holds 4 characters and the terminator, and the result counts only the
        // characters.
        EXPECT_EQ(GetModuleFileName(win::CurrentInstance(), small, sizeof small), 4);
        EXPECT_EQ(GetModuleFileName(HINSTANCE(WORD(4000)), path, sizeof path), 0);
        EXPECT_EQ(SetHandleCount(40), 40u);
        // The result is the number granted: 40 passes unchanged, 1000 is capped at 255.
        EXPECT_EQ(SetHandleCount(1000), 255u);
      },
      std::chrono::seconds(20), "maplink");
}

}  // namespace
