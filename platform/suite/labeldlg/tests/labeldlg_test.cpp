// The description dialog shows the key, the address and the stored
// description with its communities masked.
#include "labeldlg/labeldlg.h"

#include <gtest/gtest.h>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "ui/headless.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/dialog.h"
#include "win/window.h"

namespace {

using win::testing::RunInTask;

TEST(LabelDlg, ShowsTheDescriptionWithMaskedCommunities) {
  win::testing::ResetDesktop();
  win::testing::TempStation station;
  corlan::NetAddr a;
  corlan::TextToNetAddr(a.bytes.data(), "10.1.2.3");
  ASSERT_TRUE(devstore::Store::Open()->PutDescription(a, {"closet-hub", 5, "s3cret-read", "s3cret-write"}));
  RunInTask([&] {
    HWND dlg = labeldlg::UIDESCDIALOGBOXMPLK(7, HWND(), HWND(), "GENERIC_HUB_DESC", 2001, a.bytes.data(), "", 0, 0);
    ASSERT_TRUE(dlg);
    std::string text = ui::RenderWindow(dlg);
    for (const char* shown : {"GENERIC_HUB_DESC", "Address: 10.1.2.3", "closet-hub"})
      EXPECT_NE(text.find(shown), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    char read[80] = {};
    GetDlgItemText(dlg, labeldlg::kReadCommunityEdit, read, sizeof read);
    EXPECT_STREQ(read, "s3cret-read");
    SendMessage(dlg, WM_COMMAND, labeldlg::kCloseButton, 0);
    EXPECT_FALSE(IsWindow(dlg));
  });
  win::testing::ResetDesktop();
}

}  // namespace
