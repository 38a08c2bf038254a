// The upgrade pass's rules that need no agent: which records the Upgrade
// button takes, the verification's limits, the read-back comparison with
// the value sent, and the TwinBoot image match. Clock: virtual.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bootward/bootward.h"
#include "bootward/finding.h"
#include "bootward/upgrade.h"
#include "corlan/corlan.h"
#include "translator/svctemplate.h"
#include "ui/headless.h"
#include "ui/script_testing.h"
#include "upgrade_testing.h"
#include "win/controls.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace bootward;

// Creates missing folders and replaces any earlier file. Binary mode writes the given line ends
// unchanged.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Makes a value that counts as present but carries no content; the three helpers below each fill
// the member that belongs to their type.
ReplyValue Value(const char* name, WORD type) {
  ReplyValue v;
  v.name = name;
  v.type = type;
  v.present = true;
  return v;
}
ReplyValue Number(const char* name, LONG n) {
  ReplyValue v = Value(name, translator::kTypeInteger);
  v.integer = n;
  return v;
}
ReplyValue Text(const char* name, const char* text) {
  ReplyValue v = Value(name, translator::kTypeOctets);
  v.text = text;
  return v;
}
ReplyValue Address(const char* name, const char* text) {
  ReplyValue v = Value(name, translator::kTypeIpAddress);
  corlan::TextToNetAddr(v.addr.data(), text);
  return v;
}

TEST(BootWardUpgradeRules, AValueReadBackIsComparedWithTheValueSent) {
  win::testing::TempStation station;
  // The number 1 would match "eeprom", as the first case shows, so only the cleared present flag
  // can make this comparison fail.
  ReplyValue absent = Number("hqAgentBootMode", 1);
  absent.present = false;
  struct Case {
    ReplyValue v;
    std::string sent;
    bool same;
  };
  const Case cases[] = {
      {Number("hqAgentBootMode", 1), "eeprom", true},
      {Number("hqAgentBootMode", 2), "eeprom", false},
      {Number("hqLocImageLoadMode", 4), "localAsBackup", true},
      // Set 3's boot mode net reads back 3, not 2.
      {Number("hvAgInfoBootMode", 3), "net", true},
      {Number("hvAgInfoBootMode", 2), "net", false},
      {Number("wxTwinBootScheduleBoot", -10), "-10", true},
      {Number("wxTwinBootScheduleBoot", 0), "0x", false},
      {Address("hvAgMyIfLdSvrAddr", "10.1.1.5"), "10.1.1.5", true},
      {Address("hvAgMyIfLdSvrAddr", "10.1.1.5"), "10.1.1.50", false},
      {Text("hqAgentBootFile", "/boot/hub46a.cfg"), "/boot/hub46a.cfg", true},
      {Text("hqAgentBootFile", "/boot/HUB46A.CFG"), "/boot/hub46a.cfg", false},
      {absent, "eeprom", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bValueIs(c.v, c.sent), c.same) << c.v.name << " " << c.sent;
}

TEST(BootWardUpgradeRules, TwinBootImageMatchesOnlyADigitPointDigitDigitTarget) {
  struct Case {
    const char* target;
    const char* image;
    bool match;
  };
  // A target d.dd is looked for as d.d.d anywhere in the image text: 5.10 becomes 5.1.0, which is
  // found in "V5.1.0 2026-03-01" but not in "5.10.0 2026-03-01", nor in the incomplete "V5.1.".
  const Case cases[] = {
      {"5.10", "V5.1.0 2026-03-01", true},
      {"5.10", "5.10.0 2026-03-01", false},
      {"5.30", "img 5.3.0", true},
      {"5.30", "V5.2.0 2026-03-01", false},
      {"5.1", "V5.1", false},  // not "d.dd": nothing matches
      {"none", "none", false},
      {"5.10", "", false},
      {"5.10", "V5.1.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bTwinBootImageIs(c.target, c.image), c.match) << c.target << " " << c.image;
}

// Gives each test a fresh desktop, the registered program and its tables on disk. Only
// bootward.ini is left to Start, because its preferences differ from case to case.
class BootWardUpgradeDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    vRegisterBootWardProgram();
    const fs::path root = station_.root() / "boot";
    fs::create_directories(root);
    Write(win::StationFolder("windows") / "win.ini", "[windows]\r\n\r\n[IMGSERV]\r\nROOTDIR=" + root.string() +
                                                         "/\r\nBootpFile=" + root.string() + "/bootptab\r\n");
    Write(win::StationFolder("suite") / "modinfo.txt",
          "4602, 2, HUB46K, 46k Hub Agent\r\n5201, 3, HUB52K, 52k Hub Agent\r\n5205, 3, TWIN52, 52k TwinBoot\r\n");
    // Each row holds a module ID, a version and an image file. The row of 5205 supplies the
    // twin530.img that the upgrade test expects in the TwinBoot record.
    Write(win::StationFolder("suite") / "module.txt",
          "4602, 5.10, hub510.img\r\n5201, 5.20, hub520k.img\r\n21, 2.20, prb22.img\r\n5205, 5.30, twin530.img\r\n");
  }
  void TearDown() override { win::testing::ResetDesktop(); }

  // The preferences are written before the program starts, so they are in place when it reads
  // them. The script waits for an empty device table, and callers check the returned window
  // because it can be null if the start failed.
  HWND Start(const std::string& preference) {
    Write(win::StationFolder("suite") / "bootward.ini", "[Preference]\r\n" + preference);
    EXPECT_EQ(ui::testing::PlayToEnd("start bootward.exe\nwait text \"Image Upgrade\" \"Total Device = 0\" 30\n"), "");
    return ui::FindTopWindow("Image Upgrade");
  }

  win::testing::TempStation station_;
};

// The running version is 5.1.0, written 5.10, so targets 5.20 and 5.30 are newer; "none" stands
// for nothing to load. Callers override what differs for sub-module rows and TwinBoot agents.
DeviceRec Rec(const char* address, std::int16_t module, std::int16_t family, const char* target) {
  DeviceRec r{};
  corlan::TextToNetAddr(r.naAgent, address);
  r.nModuleId = module;
  r.nFamily = family;
  r.nMajorVer = 5;
  r.nMinorVer = 1;
  r.bCfgPresent = 1;
  std::strncpy(r.szTargetVer, target, sizeof r.szTargetVer - 1);
  return r;
}

TEST_F(BootWardUpgradeDialog, TheUpgradeButtonTakesEachRecordThatLoadsAnImageOnce) {
  HWND dialog = Start("");
  ASSERT_TRUE(dialog);
  // 0 a chassis with two sub-module rows (1, 2), 3 a 46k agent already at its
  // newest version, 4 a TwinBoot agent.
  DeviceRec chassis = Rec("10.1.1.5", 5201, kFamily52k, "5.20");
  chassis.nSubRows = 2;
  // Both rows carry the chassis's address and are appended right after it, matching its count of
  // two sub-rows; selecting either one must lead back to record 0.
  DeviceRec prbA = Rec("10.1.1.5", 21, kFamilyPrb, "2.20"), prbB = prbA;
  prbA.nSubIndx = 1;
  prbB.nSubIndx = 2;
  prbA.nMajorVer = prbB.nMajorVer = 2;
  DeviceRec done = Rec("10.1.1.6", 4602, kFamily46k, "none");
  DeviceRec twin = Rec("10.1.1.7", 5205, kFamily52k, "5.30");
  twin.bTwinBoot = 1;
  // The TwinBoot agent has no configuration file, yet the cases below still take it once a reboot
  // delay is given.
  twin.bCfgPresent = 0;
  struct Case {
    std::vector<int> selected;  // records, in table order
    const char* minutes;
    std::vector<int> work;
  };
  // The last case combines the rules: row 1 brings in its chassis 0, record 3 drops out, and
  // record 4 stays because it has a delay, which leaves 0 and 4.
  const Case cases[] = {
      {{1, 2}, "", {0}},         // rows alone: their chassis, once
      {{0, 1, 2}, "", {0}},      // with the chassis selected too
      {{3}, "", {}},             // nothing newer to load
      {{4}, "", {}},             // TwinBoot without a reboot delay
      {{4}, "0", {4}},           // a zero delay is one
      {{3, 4, 1}, "15", {0, 4}},
  };
  bool appended = false;
  // The records are appended inside the dialog's task, which owns the table. If an append fails or
  // the body never runs, appended stays false and the test stops before using record numbers.
  bootward::testing::InDialog(dialog, [&](CUpgradeDlg* dlg) {
    for (const DeviceRec& r : {chassis, prbA, prbB, done, twin}) {
      dlg->rScratch() = r;
      if (!dlg->bAppendDevice()) return;
    }
    dlg->vEndFindingPass();
    appended = dlg->iDeviceCount() == 5;
  });
  ASSERT_TRUE(appended);
  HWND list = GetDlgItem(dialog, IDC_DEVICES);
  for (const Case& c : cases) {
    std::vector<int> work;
    DeviceRec twinAfter{};
    bootward::testing::InDialog(dialog, [&](CUpgradeDlg* dlg) {
      // Index -1 addresses every row, so this clears the selection left by the previous case.
      SendMessage(list, LB_SETSEL, FALSE, -1);
      for (int row = 0; row < int(SendMessage(list, LB_GETCOUNT, 0, 0)); ++row) {
        // The item data holds the record number, so the selection does not depend on the order in
        // which the list shows its rows.
        const int record = int(SendMessage(list, LB_GETITEMDATA, WPARAM(row), 0));
        for (int s : c.selected)
          if (s == record) SendMessage(list, LB_SETSEL, TRUE, row);
      }
      // LB_SETSEL sends no selection notification to the parent, so the handler is called by hand.
      dlg->OnSelChangeDevices();
      SetDlgItemText(dialog, IDC_REBOOT_MINUTES, c.minutes);
      dlg->OnOK();
      // The work list is copied before the pass is ended below, while it still describes this
      // case.
      work = dlg->vWorkRecords();
      EXPECT_EQ(dlg->bPassRunning(), !c.work.empty());
      // Upgrade and Sort by are off while the pass runs.
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, IDOK)) != 0, c.work.empty());
      // Ending the pass here leaves the dialog idle for the next case, without waiting for an
      // agent to answer.
      if (dlg->bPassRunning()) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SORT_BY)));
        dlg->vEndPass();
      }
      twinAfter = dlg->vDevices()[4];
    });
    std::vector<int> expected = c.work;
    EXPECT_EQ(work, expected) << c.selected.size() << " " << c.minutes;
    // Only the last case uses 15 minutes; it checks that the delay and the image name reached the
    // record itself.
    if (std::string(c.minutes) == "15") {
      EXPECT_EQ(twinAfter.nRebootMin, 15);
      EXPECT_STREQ(twinAfter.szImageFile, "twin530.img");
    }
  }
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_SORT_BY)));
}

TEST_F(BootWardUpgradeDialog, VerificationLimitsAreHeldToTheirRanges) {
  struct Case {
    const char* preference;
    DWORD limit;
    WORD perTick;
  };
  // The limit is the timeout in minutes times 60000 milliseconds. Without a setting it is 5
  // minutes, or 300000; 90 is held to 60 minutes, or 3600000; 3 gives 180000. Requests per tick
  // default to 5, and 0 is raised to 1.
  const Case cases[] = {
      {"", 300000, 5},
      {"Timeout=90\r\nNumberOfRequest=0\r\n", 3600000, 1},
      {"Timeout=3\r\nNumberOfRequest=3\r\n", 180000, 3},
  };
  for (const Case& c : cases) {
    HWND dialog = Start(c.preference);
    ASSERT_TRUE(dialog);
    bootward::testing::InDialog(dialog, [&](CUpgradeDlg* dlg) {
      dlg->vStartVerify();
      EXPECT_EQ(dlg->dwVerifyLimit(), c.limit) << c.preference;
      EXPECT_EQ(dlg->wRequestsPerTick(), c.perTick) << c.preference;
    });
    // With nothing in progress the verification ends at its first tick.
    bool running = true;
    // The state is read through the dialog's task on each try. Since running starts as true, the
    // wait can only succeed once the dialog itself has reported the end of the pass.
    win::testing::PumpUntil(
        [&] {
          bootward::testing::InDialog(dialog, [&](CUpgradeDlg* dlg) { running = dlg->bPassRunning(); });
          return !running;
        },
        std::chrono::seconds(20));
    EXPECT_FALSE(running) << c.preference;
    // The next case needs a new start to read its own preferences, so the desktop is reset and the
    // program registered again, in the same order as in SetUp.
    win::testing::ResetDesktop();
    vRegisterBootWardProgram();
  }
}

}  // namespace
