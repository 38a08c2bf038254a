// The stacking order of top-level windows: BringWindowToTop puts a window,
// or the top-level window a child lies in, first for FindWindow and
// EnumWindows; a stale handle changes nothing. Clock: virtual.
#include <gtest/gtest.h>

#include <vector>

#include "recorder.h"
#include "win/zorder.h"

namespace {

using win::testing::RunInTask;

class ZOrder : public rec::Desktop {};

std::vector<HWND> Order() {
  static std::vector<HWND> order;
  order.clear();
  EnumWindows([](HWND w, LPARAM) { order.push_back(w); return TRUE; }, 0);
  return order;
}

TEST_F(ZOrder, BringWindowToTopRaisesTheTopLevelWindow) {
  RunInTask([] {
    HWND a = rec::Make("a");
    HWND b = rec::Make("b");
    HWND child = rec::Make("child", WS_CHILD | WS_VISIBLE, a, 5);
    ASSERT_EQ(Order(), (std::vector<HWND>{b, a}));
    EXPECT_TRUE(BringWindowToTop(a));
    EXPECT_EQ(Order(), (std::vector<HWND>{a, b}));
    EXPECT_TRUE(BringWindowToTop(b));
    EXPECT_TRUE(BringWindowToTop(child));
    EXPECT_EQ(Order(), (std::vector<HWND>{a, b}));
    EXPECT_EQ(FindWindow("Recorder", nullptr), a);
    DestroyWindow(b);
    EXPECT_FALSE(BringWindowToTop(b));
    EXPECT_EQ(Order(), (std::vector<HWND>{a}));
    DestroyWindow(a);
  });
}

}  // namespace
