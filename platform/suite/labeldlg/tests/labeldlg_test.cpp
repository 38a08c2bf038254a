// The description dialog shows the key, the address and the stored
// description with its communities masked.
#include "labeldlg/labeldlg.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "ui/headless.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/dialog.h"
#include "win/tasks.h"
#include "win/window.h"

namespace {

using win::testing::RunInTask;

// The description is stored under the number 5 and the dialog is opened with an empty name, so
// "closet-hub" can only reach the window from the store.
TEST(LabelDlg, ShowsTheDescriptionWithMaskedCommunities) {
  win::testing::ResetDesktop();
  win::testing::TempStation station;
  corlan::NetAddr a;
  corlan::TextToNetAddr(a.bytes.data(), "10.1.2.3");
  ASSERT_TRUE(devstore::Store::Open()->PutDescription(a, {"closet-hub", 5, "s3cret-read", "s3cret-write"}));
  // A failed ASSERT inside the lambda returns from the lambda alone, so the reset at the end of
  // the test still runs.
  RunInTask([&] {
    HWND dlg = labeldlg::UIDESCDIALOGBOXMPLK(7, HWND(), HWND(), "GENERIC_HUB_DESC", 2001, a.bytes.data(), "", 0, 0);
    ASSERT_TRUE(dlg);
    std::string text = ui::RenderWindow(dlg);
    for (const char* shown : {"GENERIC_HUB_DESC", "Address: 10.1.2.3", "closet-hub"})
      EXPECT_NE(text.find(shown), std::string::npos) << text;
    // Both communities begin with "s3cret", so this one search covers the read and the write
    // field.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    char read[80] = {};
    // The mask is applied on display only: the edit control still hands back the real text.
    GetDlgItemText(dlg, labeldlg::kReadCommunityEdit, read, sizeof read);
    EXPECT_STREQ(read, "s3cret-read");
    // SendMessage returns after the dialog has handled the button, so the window can be checked at
    // once.
    SendMessage(dlg, WM_COMMAND, labeldlg::kCloseButton, 0);
    EXPECT_FALSE(IsWindow(dlg));
  });
  win::testing::ResetDesktop();
}

// Listener is a plain window procedure and can't capture test locals, so the messages it sees are
// collected in this shared list. The test has to clear it before use.
std::vector<std::pair<WPARAM, LPARAM>>& Changes() {
  static std::vector<std::pair<WPARAM, LPARAM>> changes;
  return changes;
}

LRESULT Listener(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Registering the same text again yields the same message number, so this matches whoever
  // announces under that name.
  if (message == RegisterWindowMessage("WM_CRLX_DB_CHANGE")) Changes().emplace_back(wParam, lParam);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(LabelDlg, SaveStoresTheDescriptionAndAnnouncesIt) {
  win::testing::ResetDesktop();
  win::testing::TempStation station;
  Changes().clear();
  corlan::NetAddr a;
  corlan::TextToNetAddr(a.bytes.data(), "10.1.2.3");
  RunInTask([&] {
    WNDCLASS wc{};
    wc.lpfnWndProc = Listener;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "Listener";
    RegisterClass(&wc);
    // The dialog is never given this window's handle, so the announcement has to find it by
    // itself.
    HWND listener = CreateWindow("Listener", "", WS_OVERLAPPED, 0, 0, 1, 1, HWND(), HMENU(), win::CurrentInstance(), nullptr);
    HWND dlg = labeldlg::UIDESCDIALOGBOXMPLK(7, HWND(), HWND(), "GENERIC_HUB_DESC", 2001, a.bytes.data(), "given", 0, 0);
    ASSERT_TRUE(dlg);
    char name[40] = {};
    GetDlgItemText(dlg, labeldlg::kNameEdit, name, sizeof name);
    EXPECT_STREQ(name, "given");
    SetDlgItemText(dlg, labeldlg::kNameEdit, "closet");
    SetDlgItemText(dlg, labeldlg::kReadCommunityEdit, "r-new");
    SetDlgItemText(dlg, labeldlg::kWriteCommunityEdit, "w-new");
    SendMessage(dlg, WM_COMMAND, labeldlg::kSaveButton, 0);
    EXPECT_FALSE(IsWindow(dlg));
    // The announcement may arrive after the save has returned, so messages are pumped for up to
    // five seconds. If none comes, the count below fails instead of the test hanging.
    win::testing::PumpUntil([] { return !Changes().empty(); }, std::chrono::seconds(5));
    DestroyWindow(listener);
  });
  std::optional<devstore::Description> d = devstore::Store::Open()->DescriptionOf(a, 5);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "closet");
  EXPECT_EQ(d->readCommunity, "r-new");
  EXPECT_EQ(d->writeCommunity, "w-new");
  // Exactly one announcement is expected; the ASSERT also guards the indexing that follows.
  ASSERT_EQ(Changes().size(), 1u);
  EXPECT_EQ(Changes()[0].first, 5u);
  EXPECT_EQ(Changes()[0].second, LPARAM(d->id));
  win::testing::ResetDesktop();
}

}  // namespace
