// CRLXHELP: a help file opens as a window reading its context, opening it
// again raises the same window at the new context, and only F1 asks for help.
#include <gtest/gtest.h>

#include "crlxhelp/crlxhelp.h"
#include "ui/headless.h"
#include "win/dialog.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

TEST(CrlxHelp, OpensOneWindowPerFileAtItsLatestContext) {
  win::testing::ResetDesktop();
  win::testing::RunInTask([] {
    HWND first = crlxhelp::OpenHelp(HWND(), "UNITKEEP.HLP", 9);
    ASSERT_TRUE(first);
    EXPECT_EQ(win::StoredWindowTitle(first), "Help - UNITKEEP.HLP");
    EXPECT_NE(ui::RenderWindow(first).find("Context 9"), std::string::npos);
    HWND other = crlxhelp::OpenHelp(HWND(), "OTHER.HLP", 1);
    HWND again = crlxhelp::OpenHelp(HWND(), "UNITKEEP.HLP", 12);
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
    EXPECT_NE(ui::RenderWindow(first).find("Context 12"), std::string::npos);
    EXPECT_EQ(ui::RenderWindow(first).find("Context 9"), std::string::npos);
    // The raised window is the top one.
    EXPECT_EQ(FindWindow(crlxhelp::kHelpClass, nullptr), first);
  });
  EXPECT_EQ(crlxhelp::Calls(), (std::vector<std::string>{"OpenHelp(UNITKEEP.HLP,9)", "OpenHelp(OTHER.HLP,1)",
                                                        "OpenHelp(UNITKEEP.HLP,12)"}));
  win::testing::ResetDesktop();
}

TEST(CrlxHelp, OnlyF1AsksForHelp) {
  struct Case {
    WORD key;
    BOOL help;
  };
  for (const Case& c : {Case{VK_F1, TRUE}, Case{VK_RETURN, FALSE}, Case{0x71, FALSE}}) {
    WORD out = 0;
    EXPECT_EQ(crlxhelp::IsHelpKey(c.key, 0, 0, &out), c.help) << c.key;
    EXPECT_EQ(out, c.help ? 1 : 0);
  }
}

}  // namespace
