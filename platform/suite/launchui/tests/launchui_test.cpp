// The popup launcher's window shows the record and keeps the block it is
// handed until the window goes, by a close or by its owner's ordinal 36.
#include "launchui/launchui.h"

#include <gtest/gtest.h>

#include <cstring>

#include "corlan/corlan.h"
#include "translator/bytes.h"
#include "ui/headless.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/window.h"

namespace {

using win::testing::RunInTask;

// Resetting before as well as after each test keeps a leftover popup from satisfying FindWindow.
class LaunchUi : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }
};

// Builds the launcher's record as a calling program would. The bytes start as zero, so without a
// block the pointer field reads 0, which means none. The block handle is kept beside the bytes so
// a test can ask the ledger about it later.
struct Record {
  BYTE bytes[launchui::kPlRecordSize] = {};
  HGLOBAL block;
  Record(HWND owner, const char* key, const char* address, WORD objectClass, bool withBlock) {
    translator::WriteLe16(bytes + launchui::kPlOwner, owner.value());
    corlan::TextToNetAddr(bytes + launchui::kPlAddress, address);
    // The key may have at most 44 characters: with its zero it then fills bytes 108 to 152, just
    // short of the class field.
    std::strcpy(reinterpret_cast<char*>(bytes + launchui::kPlKey), key);
    translator::WriteLe16(bytes + launchui::kPlClass, objectClass);
    translator::WriteLe16(bytes + launchui::kPlMarker, 0xFFFF);
    if (withBlock) {
      block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, launchui::kKeptBlockSize);
      // The lock is left in place on purpose, since the far pointer needs a fixed address; the
      // launcher unlocks the block when it frees it.
      translator::WriteLe32(bytes + launchui::kPlBlock, win::MakeFarToken(GlobalLock(block), launchui::kKeptBlockSize));
    }
  }
};

// Each call makes a separate real window, so two owners have different handles to be matched by.
HWND Owner() {
  return CreateWindow("STATIC", "owner", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), win::CurrentInstance(), nullptr);
}

TEST_F(LaunchUi, TheWindowNamesKeyAddressAndClassAndFreesTheBlockWhenClosed) {
  RunInTask([] {
    HWND owner = Owner();
    Record r(owner, "Status", "10.1.2.3", 7, true);
    ASSERT_TRUE(launchui::OpenPopupLauncher(r.bytes));
    // The title ends with the key, so each popup can be found by the key it was opened with.
    HWND popup = FindWindow(launchui::kWindowClass, "Tessaron Status");
    ASSERT_TRUE(popup);
    std::string text = ui::RenderWindow(popup);
    for (const char* line : {"Key: Status", "Address: 10.1.2.3", "Class: 7"})
      EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_TRUE(win::ledger::FindGlobal(r.block));
    // The close is handled completely inside SendMessage, so both the window and its block must be
    // gone on the next lines.
    SendMessage(popup, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(win::ledger::FindGlobal(r.block));
  });
}

TEST_F(LaunchUi, OrdinalThirtySixClosesOnlyThatOwnersWindows) {
  RunInTask([] {
    HWND first = Owner(), second = Owner();
    // The first owner gets two popups, one with a block and one without, so closing has to cope
    // with several windows and with an empty block field.
    Record a(first, "Status", "10.1.2.3", 3, true), b(first, "Identify", "10.1.2.4", 3, false),
        c(second, "Profile", "10.1.2.5", 5, true);
    for (Record* r : {&a, &b, &c}) ASSERT_TRUE(launchui::OpenPopupLauncher(r->bytes));
    launchui::ClosePopupLaunchers(first);
    EXPECT_FALSE(FindWindow(launchui::kWindowClass, "Tessaron Status"));
    EXPECT_FALSE(FindWindow(launchui::kWindowClass, "Tessaron Identify"));
    EXPECT_TRUE(FindWindow(launchui::kWindowClass, "Tessaron Profile"));
    EXPECT_FALSE(win::ledger::FindGlobal(a.block));
    // The other owner's block must survive, not just its window.
    EXPECT_TRUE(win::ledger::FindGlobal(c.block));
    launchui::ClosePopupLaunchers(second);
    EXPECT_FALSE(win::ledger::FindGlobal(c.block));
  });
}

}  // namespace
