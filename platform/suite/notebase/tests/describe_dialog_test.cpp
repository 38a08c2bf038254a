// The description dialog, played as a person would: what it shows, what it
// stores, its bounds, and the calls a caller uses to refuse an input and keep
// the dialog open.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "notebase/notebase.h"
#include "notebase/record.h"
#include "ui/script.h"
#include "win/dialog.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"
#include "db_change_listener.h"

namespace {

using namespace notebase;

constexpr char kTitle[] = "Device Description";

// What the callers' procedures below saw.
struct Seen {
  int refusals = 0;   // the bridge-like caller refuses this many OKs first
  bool took = false;  // ordinal 10 gave an input
  std::uint8_t record[kRecordSize] = {};
  WORD kind = 0;
  LPARAM initParam = 0;
  bool buttonsEnabledAfterRefusal = false;
};
Seen g;

// A caller that leaves everything to NOTEBASE.
BOOL DefaultProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) g.initParam = lParam;
  return DescriptionDialogDefault(dlg, message, wParam, lParam);
}

// A caller that takes OK itself, as the bridge's add dialog does: refused
// input keeps the dialog with NOTEBASE's warning.
BOOL TakingProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND || (wParam != IDOK && wParam != kOkButton))
    return DescriptionDialogDefault(dlg, message, wParam, lParam);
  std::uint8_t record[kRecordSize] = {};
  WORD kind = 0;
  if (!TakeDescriptionInput(dlg, record, &kind)) {
    SetInputTaken(dlg, 0);
    SetDefaultButton(dlg, kOkButton, 0);
    return TRUE;
  }
  if (g.refusals > 0) {
    --g.refusals;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, kOkButton)));  // taken: no second OK meanwhile
    DescriptionWarning(dlg, kTextUnusableAddress, kTextCaption, MB_ICONSTOP);
    SetInputTaken(dlg, 0);
    SetDefaultButton(dlg, kOkButton, 0);
    SetFocus(GetDlgItem(dlg, kAddressEdit));
    g.buttonsEnabledAfterRefusal = IsWindowEnabled(GetDlgItem(dlg, kOkButton)) != 0;
    return TRUE;
  }
  g.took = true;
  std::memcpy(g.record, record, sizeof record);
  g.kind = kind;
  DestroyWindow(dlg);
  return TRUE;
}

class DescribeDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    g = Seen{};
  }
  void TearDown() override { win::testing::ResetDesktop(); }

  // Opens the dialog as the bridge does (ordinals 18, 20, 19) and plays the
  // script until the dialog is gone; the description handle, afterwards.
  HGLOBAL Play(DLGPROC proc, const char* action, const char* defaultAddr, const std::string& script) {
    ui::ParsedScript parsed = ui::ParseScript(script);
    EXPECT_FALSE(parsed.error) << parsed.error->message;
    HGLOBAL description;
    win::testing::RunInTask([&] {
      HWND listener = notebase::testing::ListenForChanges();
      ASSERT_TRUE(listener);
      std::uint8_t addr[corlan::kNetAddrSize] = {corlan::kNetAddrIp};
      if (defaultAddr) {
        ASSERT_TRUE(corlan::TextToNetAddr(addr, defaultAddr));
      }
      description = NewDescription(listener, action, 2002, addr, "", 0, 0, 1);
      ASSERT_TRUE(description);
      HINSTANCE module = DescriptionModule();
      ASSERT_TRUE(module);
      PROCINSTANCE instance = MakeProcInstance(reinterpret_cast<FARPROC>(proc), win::CurrentInstance());
      HWND dlg = ShowDescriptionDialog(module, kDescribeDialog, listener, instance, description);
      ASSERT_TRUE(dlg);
      EXPECT_EQ(g.initParam == 0 || g.initParam == LPARAM(description.value()), true);
      EXPECT_TRUE(ui::StartScript(parsed.actions));
      EXPECT_TRUE(win::testing::PumpUntil([&] { return !IsWindow(dlg) && !ui::LastScriptOutcome().running; }));
      // Announcements are posted: let them arrive.
      win::testing::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
      FreeProcInstance(instance);
    });
    EXPECT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
    return description;
  }

  std::string File(const char* name) { return (station_.root() / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static corlan::NetAddr Addr(const char* text) {
    corlan::NetAddr a;
    EXPECT_TRUE(corlan::TextToNetAddr(a.bytes.data(), text));
    return a;
  }

  win::testing::TempStation station_;
};

TEST_F(DescribeDialog, APersonDescribesAHubAndItIsStoredAndAnnounced) {
  const std::string shown = File("shown.txt");
  HGLOBAL description = Play(DefaultProc, "OV_HUB_ADD", "10.4.0.0",
                             "wait window \"Device Description\"\n"
                             "render \"Device Description\" to \"" + shown + "\"\n"
                             "type \"Device Description\" 1006 \"10.4.0.7\"\n"
                             "type \"Device Description\" 1007 \"lab hub\"\n"
                             "type \"Device Description\" 1009 \"rd-s3cret\"\n"
                             "type \"Device Description\" 1010 \"wr-s3cret\"\n"
                             "render \"Device Description\" to \"" + shown + ".typed\"\n"
                             "click \"Device Description\" 1020\n");
  std::string first = Read(shown), typed = Read(shown + ".typed");
  EXPECT_NE(first.find("10.4.0.0"), std::string::npos) << first;  // the default address
  EXPECT_NE(first.find("HUB"), std::string::npos) << first;       // the action's kind
  EXPECT_NE(typed.find("lab hub"), std::string::npos) << typed;
  // The communities are masked on the screen.
  EXPECT_EQ(typed.find("s3cret"), std::string::npos) << typed;
  EXPECT_EQ(GlobalSize(description), 0u);  // the dialog freed its description

  auto store = devstore::Store::Open();
  auto d = store->DescriptionOf(Addr("10.4.0.7"), 5);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "lab hub");
  EXPECT_EQ(d->readCommunity, "rd-s3cret");
  EXPECT_EQ(d->writeCommunity, "wr-s3cret");
  EXPECT_TRUE(store->DeviceByAddress(Addr("10.4.0.7")));
  ASSERT_EQ(notebase::testing::Changes().size(), 1u);
  EXPECT_EQ(notebase::testing::Changes()[0].first, 5);
  EXPECT_EQ(notebase::testing::Changes()[0].second, d->id);
}

// Each action shows its kind first; the person may choose another.
TEST_F(DescribeDialog, TheKindFollowsTheActionOrThePersonsChoice) {
  struct Case {
    const char* action;
    const char* choose;  // null: keep what is shown
    WORD kind;
  };
  const Case cases[] = {
      {"OV_FLATNET_ADD", nullptr, 1}, {"OV_SEGMENT_ADD", nullptr, 2}, {"OV_UNKNOWN_ADD", nullptr, 3},
      {"OV_BRIDGE_ADD", nullptr, 4},  {"OV_SWITCH_ADD", nullptr, 4},  {"ov_hub_add", nullptr, 5},
      {"OV_52KHUB_ADD", nullptr, 5},  {"OV_ROUTER_ADD", nullptr, 17}, {"A_CUSTOM_ACTION", nullptr, 3},
      {"OV_HUB_ADD", "ROUTER", 17},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    g = Seen{};
    std::string addr = "10.5.0." + std::to_string(++n);
    std::string script = "wait window \"Device Description\"\n";
    if (c.choose) script += std::string("choose \"Device Description\" 1008 \"") + c.choose + "\"\n";
    script += "type \"Device Description\" 1006 \"" + addr + "\"\nclick \"Device Description\" 1020\n";
    Play(TakingProc, c.action, nullptr, script);
    EXPECT_TRUE(g.took);
    EXPECT_EQ(g.kind, c.kind);
  }
}

// Entries stop at the record's fields; the read community also at what every
// reader of a read community takes whole.
TEST_F(DescribeDialog, EntriesAreBoundedToTheRecordsFields) {
  const std::string longName(60, 'n'), longCommunity(100, 'c');
  Play(TakingProc, "OV_HUB_ADD", nullptr,
       "wait window \"Device Description\"\n"
       "type \"Device Description\" 1006 \"10.6.0.1\"\n"
       "type \"Device Description\" 1007 \"" + longName + "\"\n"
       "type \"Device Description\" 1009 \"" + longCommunity + "\"\n"
       "type \"Device Description\" 1010 \"" + longCommunity + "\"\n"
       "click \"Device Description\" 1020\n");
  ASSERT_TRUE(g.took);
  DescriptionRecordRef r(g.record);
  EXPECT_EQ(r.name(), longName.substr(0, kNameMax));
  EXPECT_EQ(r.read_community(), longCommunity.substr(0, kReadCommunityMax));
  EXPECT_EQ(r.write_community(), longCommunity.substr(0, kWriteCommunityMax));
  EXPECT_TRUE(corlan::EqualNetAddr(g.record + kRecAddr, Addr("10.6.0.1").bytes.data()));
  EXPECT_TRUE(notebase::testing::Changes().empty());  // taking an input stores nothing
}

TEST_F(DescribeDialog, RefusedInputKeepsTheDialogOpen) {
  g.refusals = 1;
  Play(TakingProc, "OV_HUB_ADD", nullptr,
       "wait window \"Device Description\"\n"
       // No address: NOTEBASE asks for one.
       "click \"Device Description\" 1020\n"
       "answer box ok\n"
       "type \"Device Description\" 1006 \"not an address\"\n"
       "click \"Device Description\" 1020\n"
       "answer box ok\n"
       // An address the caller refuses: its warning, and the dialog stays.
       "type \"Device Description\" 1006 \"10.7.0.0\"\n"
       "click \"Device Description\" 1020\n"
       "answer box ok\n"
       "type \"Device Description\" 1006 \"00000001:00608C010203\"\n"
       "click \"Device Description\" 1020\n");
  EXPECT_TRUE(g.buttonsEnabledAfterRefusal);
  ASSERT_TRUE(g.took);
  EXPECT_EQ(g.record[0], corlan::kNetAddrIpx);
  std::vector<std::string> texts;
  for (const win::UiRequest& r : win::RecordedRequests()) texts.push_back(r.text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(texts[2], "The address cannot be used for a device.");
  EXPECT_EQ(DescriptionWarning(HWND(), 999, kTextCaption, MB_OK), 0);  // no such text: no box
}

TEST_F(DescribeDialog, CancelStoresNothing) {
  // The Cancel button, and the window's Close (the dialog's Cancel, id 2).
  for (const char* cancel : {"click \"Device Description\" 1021\n", "close \"Device Description\"\n"}) {
    SCOPED_TRACE(cancel);
    g = Seen{};
    HGLOBAL description = Play(DefaultProc, "OV_HUB_ADD", nullptr,
                               std::string("wait window \"Device Description\"\n"
                                           "type \"Device Description\" 1006 \"10.8.0.1\"\n") +
                                   cancel);
    EXPECT_EQ(GlobalSize(description), 0u);
    EXPECT_FALSE(devstore::Store::Open()->DescriptionOf(Addr("10.8.0.1")));
    EXPECT_TRUE(notebase::testing::Changes().empty());
  }
}

TEST_F(DescribeDialog, AShowThatCannotBeMadeLeavesTheHandleToTheCaller) {
  win::testing::RunInTask([] {
    HGLOBAL description = NewDescription(HWND(), "OV_HUB_ADD", 2002, nullptr, "", 0, 0, 1);
    ASSERT_TRUE(description);
    HINSTANCE module = DescriptionModule();
    PROCINSTANCE proc = MakeProcInstance(reinterpret_cast<FARPROC>(&DefaultProc), win::CurrentInstance());
    HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_FALSE(ShowDescriptionDialog(HINSTANCE(), kDescribeDialog, HWND(), proc, description));
    EXPECT_FALSE(ShowDescriptionDialog(module, "NO_SUCH_DLG", HWND(), proc, description));
    EXPECT_FALSE(ShowDescriptionDialog(module, kDescribeDialog, HWND(), 0, description));
    EXPECT_FALSE(ShowDescriptionDialog(module, kDescribeDialog, HWND(), proc, HGLOBAL()));
    EXPECT_FALSE(ShowDescriptionDialog(module, kDescribeDialog, HWND(), proc, small));
    EXPECT_GT(GlobalSize(description), 0u);
    EXPECT_FALSE(GlobalFree(description));  // 0: freed
    GlobalFree(small);
    FreeProcInstance(proc);
    // Calls on a window that is no description dialog do nothing.
    std::uint8_t record[kRecordSize] = {};
    WORD kind = 0;
    EXPECT_FALSE(TakeDescriptionInput(HWND(), record, &kind));
    SetInputTaken(HWND(), 0);
    SetDefaultButton(HWND(), kOkButton, 1);
  });
}

}  // namespace
