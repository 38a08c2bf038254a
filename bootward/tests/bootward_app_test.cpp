// BOOTWARD as a program on the desktop, driven by UI scripts as a person
// would: the win.ini check, the empty station's finding pass, a second start,
// the device list of a table filled through bAppendDevice (rows, Show by,
// Save and the Device Summary), Set, Edit with a missing editor, Create
// Config File, the Config File Manager, help, and the suite's stop. The
// station lives in a temporary folder. Clock: virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bootward/bootward.h"
#include "bootward/upgrade.h"
#include "corlan/corlan.h"
#include "crlxhelp/crlxhelp.h"
#include "devstore/devstore.h"
#include "ctl3d/ctl3d.h"
#include "imgserv/imgserv.h"
#include "notepad/notepad.h"
#include "provkit/provkit.h"
#include "ui/headless.h"
#include "ui/script.h"
#include "ui/script_testing.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/trace.h"
#include "win/window.h"
#include "win/controls.h"

namespace {

namespace fs = std::filesystem;
using namespace bootward;
using win::testing::PumpUntil;

constexpr char kDialog[] = "Image Upgrade";

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// What a test appends through the dialog's own bAppendDevice, in its task.
std::vector<DeviceRec> g_append;
WNDPROC g_dialogProc = nullptr;
constexpr UINT kAppendMessage = WM_USER + 300;

LRESULT AppendProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kAppendMessage) return CallWindowProc(g_dialogProc, hwnd, message, wParam, lParam);
  auto* dlg = dynamic_cast<CUpgradeDlg*>(CWnd::FromHandlePermanent(hwnd));
  if (!dlg) return -1;
  for (const DeviceRec& r : g_append) {
    dlg->rScratch() = r;
    if (!dlg->bAppendDevice()) break;
  }
  dlg->vRefillDeviceList(FALSE);
  return dlg->iDeviceCount();
}

DeviceRec Rec(const char* address, const char* module, std::int16_t id, std::int16_t type, const char* cfg,
              bool present) {
  DeviceRec r{};
  corlan::TextToNetAddr(r.naAgent, address);
  std::strncpy(r.szModuleName, module, sizeof r.szModuleName - 1);
  std::strncpy(r.szHostName, address, sizeof r.szHostName - 1);
  r.nModuleId = id;
  r.nModuleType = type;
  r.nHwRev = 2;
  r.nMajorVer = 5;
  r.nMinorVer = 1;
  std::strncpy(r.szCfgFile, cfg, sizeof r.szCfgFile - 1);
  r.bCfgPresent = present ? 1 : 0;
  std::strncpy(r.szTargetVer, "none", sizeof r.szTargetVer - 1);
  return r;
}

class BootWardApp : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    vRegisterBootWardProgram();
    notepad::RegisterNotepad();
    win::ClearRecordedRequests();
    fs::create_directories(root_);
    fs::create_directories(profiles_);
    Write(win::StationFolder("windows") / "win.ini",
          "[windows]\r\n\r\n[IMGSERV]\r\nROOTDIR=" + root_.string() + "\r\nBootpFile=" + root_.string() +
              "/bootptab\r\nProfileDir=" + profiles_.string() + "/\r\n");
    Write(win::StationFolder("windows") / "CORLAN.INI", contextHelp_ ? "[Preference]\r\nContextHelp=1\r\n" : "");
    station_.WriteSuiteFile("bootward.ini",
                            "[Preference]\r\nEditor=notepad.exe\r\n\r\n[ChassisGroup]\r\nNoOfChasGroup=2\r\n"
                            "2=46k Chassis\r\n3=52k Chassis\r\n");
    station_.WriteSuiteFile("modinfo.txt", "4602, 2, HUB46K, 46k Hub Agent\r\n5201, 3, HUB52K, 52k Hub Agent\r\n");
    station_.WriteSuiteFile("module.txt", "4602, 5.20, hub520.img\r\n4602, 5.10, hub510.img\r\n");
    Write(root_ / "hub1.cfg", "hub520.img\r\n");
  }
  void TearDown() override {
    win::ClearQueuedAnswers();
    win::testing::ResetDesktop();
  }

  static std::string Play(const std::string& text) { return ui::testing::PlayToEnd(text); }
  static std::string StartLines() {
    return "start bootward.exe\nwait text \"Image Upgrade\" \"Total Device = 0\" 30\n";
  }
  static std::string Render() {
    HWND w = ui::FindTopWindow(kDialog);
    return w ? ui::RenderWindow(w) : std::string("(no window)");
  }
  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const win::UiRequest& r : win::RecordedRequests())
      if (r.kind == win::UiRequest::Kind::MessageBox) out.push_back(r.text);
    return out;
  }
  static int Append(std::vector<DeviceRec> recs) {
    HWND dialog = ui::FindTopWindow(kDialog);
    if (!dialog) return -1;
    g_append = std::move(recs);
    g_dialogProc = win::SetWindowProc(dialog, AppendProc);
    LRESULT n = -1;
    win::testing::RunInTask([&] { n = SendMessage(dialog, kAppendMessage, 0, 0); });
    win::SetWindowProc(dialog, g_dialogProc);
    return int(n);
  }
  static int TopWindows() { return int(ui::TopWindows().size()); }
  static HWND Frame() { return FindWindow(kFrameClass, nullptr); }
  // Ends the program by the suite's stop and waits for its task to end.
  static bool Stop() {
    HWND frame = Frame();
    if (frame) win::testing::RunInTask([frame] {
      SendMessage(frame, RegisterWindowMessage(kShutdownMessage), 0, 0);
    });
    return PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10));
  }
  // Nothing the program allocated outlives it.
  static void ExpectNoBlockLeft() {
    for (const auto& b : win::ledger::LiveBlocks())
      EXPECT_EQ(b.file.find("bootward/src"), std::string::npos) << b.file << ":" << b.line;
    for (const auto& f : win::ledger::FreedBlocks())
      EXPECT_FALSE(f.atTaskExit && f.block.file.find("bootward/src") != std::string::npos)
          << f.block.file << ":" << f.block.line;
  }

  bool contextHelp_ = false;
  win::testing::TempStation station_;
  fs::path root_ = station_.root() / "tftp";
  fs::path profiles_ = station_.root() / "profiles";
};

TEST_F(BootWardApp, WithoutRootDirTheBoxShowsAndTheProgramEnds) {
  Write(win::StationFolder("windows") / "win.ini", "[windows]\r\n[IMGSERV]\r\nBootpFile=/x/bootptab\r\n");
  ASSERT_EQ(Play("start bootward.exe\nanswer box OK\n"), "");
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "The setup for IMGSERV section in win.ini is not correct, Please exit BootWard and run setup "
                         "again! (UKP-07)"}));
  ExpectNoBlockLeft();
}

TEST_F(BootWardApp, EmptyStationShowsNoDeviceAndASecondStartOpensNoWindow) {
  ASSERT_EQ(Play(StartLines()), "");
  const std::string shown = Render();
  EXPECT_NE(shown.find("Total Device = 0"), std::string::npos) << shown;
  for (const char* item : {"All", "46k Chassis", "52k Chassis", "46k Hub Agent", "52k Hub Agent"})
    EXPECT_NE(shown.find(item), std::string::npos) << item << "\n" << shown;
  // The frame stays hidden; ContextHelp is 0, so Help is hidden too.
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(IsWindowVisible(Frame()));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(ui::FindTopWindow(kDialog), IDC_UPGRADE_HELP)));
  EXPECT_EQ(GetNumTasks(), 1);
  // The translator runs under the class the program names; the list has its tab stops.
  EXPECT_TRUE(FindWindow("BootWardXltrClass0", "SNMP Translator"));
  EXPECT_EQ(win::GetControlState(GetDlgItem(ui::FindTopWindow(kDialog), IDC_DEVICES)).tabStops,
            (std::vector<int>{6, 89, 121, 149, 221, 226, 282, 308}));
  const int windowsBefore = TopWindows();
  // A second start restores the minimised dialog (the frame it finds is hidden).
  HWND dialog = ui::FindTopWindow(kDialog);
  win::testing::RunInTask([dialog] { CloseWindow(dialog); });
  ASSERT_TRUE(IsIconic(dialog));
  // Minimised, it draws the program's icon and gives it for dragging.
  LRESULT dragIcon = 0;
  win::testing::RunInTask([&] {
    InvalidateRect(dialog, nullptr, TRUE);
    UpdateWindow(dialog);
    dragIcon = SendMessage(dialog, WM_QUERYDRAGICON, 0, 0);
  });
  EXPECT_NE(dragIcon, 0);
  EXPECT_NE(ui::RenderWindow(dialog).find("icon \"#2\" at 0,0"), std::string::npos) << ui::RenderWindow(dialog);
  ASSERT_EQ(Play("start bootward.exe\n"), "");
  EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(TopWindows(), windowsBefore);
  EXPECT_FALSE(IsIconic(dialog));
  EXPECT_TRUE(Boxes().empty());
  ASSERT_TRUE(Stop());
  ExpectNoBlockLeft();
}

// Rows of the device list as the dialog formats them, Show by a group and
// by a module, and the reports of that table through Save and the Device
// Summary's Output To File.
TEST_F(BootWardApp, DeviceListShowByAndReports) {
  ASSERT_EQ(Play(StartLines()), "");
  ASSERT_EQ(Append({Rec("10.1.1.5", "HUB46K", 4602, 2, (root_ / "hub1.cfg").c_str(), true),
                    Rec("10.1.1.7", "HUB52K", 5201, 3, "INVALID", false),
                    Rec("10.1.1.9", "ODD", 999, -1, "", false)}),
            3);
  std::string shown = Render();
  EXPECT_NE(shown.find("10.1.1.5\\tHUB46K\\t Rev C\\t5.10\\t\\thub1.cfg\\tnone\\t"), std::string::npos) << shown;
  EXPECT_NE(shown.find("10.1.1.7\\tHUB52K\\t Rev C\\t5.10\\t?\\tINVALID\\tnone\\t"), std::string::npos) << shown;
  ASSERT_EQ(Play("choose \"Image Upgrade\" 110 \"52k Chassis\"\n"), "");
  shown = Render();
  EXPECT_NE(shown.find("Total Device = 1"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("10.1.1.5\\t"), std::string::npos) << shown;
  ASSERT_EQ(Play("choose \"Image Upgrade\" 110 \"46k Hub Agent\"\n"), "");
  shown = Render();
  EXPECT_NE(shown.find("10.1.1.5\\t"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Total Device = 1"), std::string::npos) << shown;

  ASSERT_EQ(Play("click \"Image Upgrade\" 172\nanswer box No\n"
                 "click \"Image Upgrade\" 163\nwait window \"Device Summary\"\n"
                 "click \"Device Summary\" 1\nanswer box No\nclick \"Device Summary\" 2\n"),
            "");
  EXPECT_EQ(Read(station_.suite() / "device.txt"),
            "Device:                Module:  Rev:   Ver:       Config:        Rcmd:\r\n\r\n\r\n"
            "10.1.1.5               HUB46K   Rev C  5.10       hub1.cfg       none\r\n"
            "10.1.1.7               HUB52K   Rev C  5.10     ? INVALID        none\r\n"
            "10.1.1.9               ODD      Rev C  5.10     ?                none\r\n");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "Device Information is output to file " + (station_.suite() / "device.txt").string() +
                             ". Do you want to view this file?",
                         "Device Summary Information is output to file " + (station_.suite() / "summary.txt").string() +
                             ", Do you want to view this file?"}));
  EXPECT_EQ(Read(station_.suite() / "summary.txt"),
            "Module ID      Total\r\n\r\n\r\n46k Chassis    1\r\n52k Chassis    1\r\nUnknown        1\r\n");
  ASSERT_TRUE(Stop());
  ExpectNoBlockLeft();
}

// Edit without a selection opens the chosen file in the configured editor;
// an editor that cannot be started gives the spawn box with its reason.
TEST_F(BootWardApp, EditWithAMissingEditorShowsTheSpawnBox) {
  station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nEditor=nosuchedit.exe\r\n");
  const std::string file = (root_ / "hub1.cfg").string();
  ASSERT_EQ(Play(StartLines() + "click \"Image Upgrade\" 114\nanswer file \"" + file + "\"\nanswer box OK\n"), "");
  const auto requests = win::RecordedRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].title, "Edit Config File");
  EXPECT_EQ(requests[0].initialDir, root_.string());
  EXPECT_EQ(requests[1].title, "Error");
  EXPECT_EQ(requests[1].text, "Application spawn failed - \"nosuchedit.exe " + file + "\", File was not found. ");
  ASSERT_TRUE(Stop());
}

// Create Config File: a missing template and a copy that fails keep the
// dialog open with their boxes (the old file intact); a typed name with a
// drive, folders and another extension makes its lower-case .cfg in ROOTDIR.
TEST_F(BootWardApp, CreateMakesTheFileInRootDirOrSaysWhyNot) {
  Write(profiles_ / "tmpl.cfg", "template text\r\n");
  Write(root_ / "old.cfg", "old text\r\n");
  // The write of old.cfg fails once its temporary file is written.
  win::detail::SetAtomicWriteHook([](const fs::path& target) { return target.filename() != "old.cfg"; });
  const std::string templ = (profiles_ / "tmpl.cfg").string();
  const std::string create = "click \"Image Upgrade\" 116\nwait window \"Create Config File\"\n";
  ASSERT_EQ(Play(StartLines() + create +
                 "type \"Create Config File\" 148 \"c:\\\\x\\\\NEW.TXT\"\n"
                 "type \"Create Config File\" 170 \"" + (profiles_ / "none.cfg").string() + "\"\n"
                 "click \"Create Config File\" 1\nanswer box OK\n"
                 "type \"Create Config File\" 148 \"OLD\"\n"
                 "type \"Create Config File\" 170 \"" + templ + "\"\n"
                 "click \"Create Config File\" 1\nanswer box OK\n"
                 "type \"Create Config File\" 148 \"\"\n"
                 "click \"Create Config File\" 1\nanswer box OK\n"
                 "type \"Create Config File\" 148 \"c:\\\\x\\\\NEW.TXT\"\n"
                 "click \"Create Config File\" 1\n"),
            "");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "Please use Browse to select a correct template. (UKP-02)",
                         "Cannot create configuration file. Please make sure filename for config and template are "
                         "correct! (UKP-03)",
                         "Cannot create configuration file. Please make sure filename for config and template are "
                         "correct! (UKP-03)"}));
  win::detail::SetAtomicWriteHook({});
  EXPECT_EQ(Read(root_ / "old.cfg"), "old text\r\n");
  EXPECT_EQ(Read(root_ / "new.cfg"), "template text\r\n");
  EXPECT_FALSE(ui::FindTopWindow("Create Config File"));
  ASSERT_TRUE(Stop());
}

// Set names a device's file: only the file name is lower-cased, and an
// existing file opens in the editor.
TEST_F(BootWardApp, SetKeepsTheFolderAndOpensTheFile) {
  // A folder of mixed case with a blank, and a path far longer than an agent's 63 characters.
  const fs::path folder = station_.root() / ("Other Dir " + std::string(150, 'D'));
  fs::create_directories(folder);
  Write(folder / "hub9.cfg", "hub9\r\n");
  ASSERT_EQ(Play(StartLines()), "");
  ASSERT_EQ(Append({Rec("10.1.1.5", "HUB46K", 4602, 2, "hub9.cfg", false)}), 1);
  ASSERT_EQ(Play("choose \"Image Upgrade\" 120 \"10.1.1.5\\tHUB46K\\t Rev C\\t5.10\\t?\\thub9.cfg\\tnone\\t\"\n"
                 "click \"Image Upgrade\" 168\nanswer file \"" + (folder / "HUB9.CFG").string() + "\"\n"
                 "wait window \"Notepad - hub9.cfg\"\n"),
            "");
  const auto requests = win::RecordedRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].title, "Set Config File for 10.1.1.5");
  EXPECT_EQ(requests[0].initialFile, "hub9.cfg");
  EXPECT_NE(Render().find("10.1.1.5\\tHUB46K\\t Rev C\\t5.10\\t\\thub9.cfg"), std::string::npos) << Render();
  // The folder keeps its case; the editor got the file (its path holds a blank).
  const std::vector<std::string> calls = provkit::Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "BeforeConfigEdit(" + (folder / "hub9.cfg").string() + ",,,0,0)"),
            calls.end());
  EXPECT_NE(ui::RenderWindow(ui::FindTopWindow("Notepad - hub9.cfg")).find("hub9"), std::string::npos);
  ASSERT_EQ(Play("close \"Notepad - hub9.cfg\"\n"), "");
  ASSERT_TRUE(Stop());
}

// The Config File Manager lists ROOTDIR's files; Delete with Yes removes the
// file and its list item, Edit of a file that is not there says so.
TEST_F(BootWardApp, ConfigFileManagerDeletesAndEdits) {
  Write(root_ / "a.cfg", "a\r\n");
  Write(root_ / "notes.txt", "not listed\r\n");
  ASSERT_EQ(Play(StartLines()), "");
  HWND frame = Frame();
  PostMessage(frame, WM_COMMAND, ID_PROFILE_MANAGEMENT, 0);
  ASSERT_EQ(Play("wait window \"Config File Manager\"\n"), "");
  std::string shown = ui::RenderWindow(ui::FindTopWindow("Config File Manager"));
  EXPECT_NE(shown.find("\"a.cfg\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"hub1.cfg\""), std::string::npos) << shown;
  EXPECT_EQ(shown.find("notes.txt"), std::string::npos) << shown;
  EXPECT_NE(shown.find("button 1 \"OK\" default hidden"), std::string::npos) << shown;
  ASSERT_EQ(Play("choose \"Config File Manager\" 1120 \"a.cfg\"\n"
                 "answer file button 118\nanswer box Yes\n"
                 "type \"Config File Manager\" 1152 \"missing.cfg\"\n"
                 "answer file button 119\nanswer box OK\n"),
            "");
  EXPECT_FALSE(fs::exists(root_ / "a.cfg"));
  EXPECT_TRUE(fs::exists(root_ / "hub1.cfg"));
  shown = ui::RenderWindow(ui::FindTopWindow("Config File Manager"));
  EXPECT_EQ(shown.find("\"a.cfg\""), std::string::npos) << shown;
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Remove file a.cfg?", "File missing.cfg does not exist."}));
  const auto requests = win::RecordedRequests();
  EXPECT_EQ(requests[0].defaultExtension, "cfg");
  EXPECT_EQ(requests[0].initialDir, root_.string());
  ASSERT_EQ(Play("answer file cancel\n"), "");
  ASSERT_TRUE(Stop());
}

// The suite's stop destroys the dialog with the frame, without Exit: the
// tables go with it. Exit ends the program the same way.
TEST_F(BootWardApp, StopAndExitEndTheProgramAndFreeItsTables) {
  for (bool viaExit : {false, true}) {
    SCOPED_TRACE(viaExit ? "Exit" : "stop");
    ASSERT_EQ(Play(StartLines()), "");
    ASSERT_EQ(Append({Rec("10.1.1.5", "HUB46K", 4602, 2, "", false), Rec("10.1.1.6", "HUB46K", 4602, 2, "", false)}),
              2);
    HWND frame = Frame();
    LRESULT answer = 99;
    win::testing::RunInTask([&] { answer = SendMessage(frame, RegisterWindowMessage(kConfigRequestMessage), 0, 0); });
    EXPECT_EQ(answer, 0);
    if (viaExit) {
      ASSERT_EQ(Play("click \"Image Upgrade\" 2\n"), "");
      ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
    } else {
      ASSERT_TRUE(Stop());
    }
    ExpectNoBlockLeft();
    EXPECT_FALSE(ui::FindTopWindow(kDialog));
  }
}

// With ContextHelp set the Help button shows and opens context 9; F1 in the
// dialog does the same.
class BootWardHelp : public BootWardApp {
 protected:
  BootWardHelp() { contextHelp_ = true; }
};

TEST_F(BootWardHelp, HelpButtonAndF1OpenContextNine) {
  ASSERT_EQ(Play(StartLines() + "click \"Image Upgrade\" 173\nwait text \"Help - UNITKEEP.HLP\" \"Context 9\"\n"), "");
  HWND dialog = ui::FindTopWindow(kDialog);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_UPGRADE_HELP)));
  win::testing::RunInTask([dialog] { SendMessage(dialog, WM_KEYDOWN, VK_F1, 0); });
  // Create Config File's Help is context 10, the Device Summary's 12, the application's 1.
  ASSERT_EQ(Play("click \"Image Upgrade\" 116\nwait window \"Create Config File\"\n"
                 "click \"Create Config File\" 173\nwait text \"Help - UNITKEEP.HLP\" \"Context 10\"\n"
                 "click \"Create Config File\" 2\n"
                 "click \"Image Upgrade\" 163\nwait window \"Device Summary\"\n"
                 "click \"Device Summary\" 173\nwait text \"Help - UNITKEEP.HLP\" \"Context 12\"\n"
                 "click \"Device Summary\" 2\n"),
            "");
  PostMessage(Frame(), WM_COMMAND, ID_HELP, 0);
  ASSERT_EQ(Play("wait text \"Help - UNITKEEP.HLP\" \"Context 1\"\n"), "");
  const auto calls = crlxhelp::Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenHelp(UNITKEEP.HLP,9)"), 2);
  for (const char* call : {"OpenHelp(UNITKEEP.HLP,10)", "OpenHelp(UNITKEEP.HLP,12)", "OpenHelp(UNITKEEP.HLP,1)"})
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call), 1) << call;
  ASSERT_TRUE(Stop());
}

// The device database gives the work list (boxes and switches with the
// maker's prefix, on the filter's network) and, at the end of the finding
// pass, the host names and hardware addresses of the table's records.
TEST_F(BootWardApp, DeviceDatabaseGivesTheWorkListAndTheNames) {
  station_.WriteSuiteFile("bootward.ini",
                          "[Preference]\r\ndebug=1\r\n[Filter]\r\nFilter=1\r\nFilterAddr=10.1.1.0\r\n");
  struct Device {
    const char* address;
    const char* kind;
    std::vector<std::uint8_t> mac;
    const char* host;
  };
  const Device devices[] = {
      {"10.1.1.5", "box", {0x0A, 0x3F, 0xD6, 1, 2, 3}, "hub-five"},
      {"10.1.1.6", "SWITCH", {0x0A, 0x3F, 0xD6, 1, 2, 4}, ""},
      {"10.1.1.7", "printer", {0x0A, 0x3F, 0xD6, 1, 2, 5}, "printer"},
      {"10.1.1.8", "box", {0x00, 0x10, 0x20, 1, 2, 6}, "other maker"},
      {"10.1.2.9", "box", {0x0A, 0x3F, 0xD6, 1, 2, 7}, "other net"},
  };
  {
    auto store = devstore::Store::Open();
    ASSERT_TRUE(store);
    for (const Device& d : devices) {
      corlan::NetAddr addr;
      ASSERT_TRUE(corlan::TextToNetAddr(addr.bytes.data(), d.address));
      auto id = store->AddDevice(addr);
      ASSERT_TRUE(id);
      auto text = [](const char* t) {
        return devstore::Attribute{true, std::vector<std::uint8_t>(t, t + std::strlen(t))};
      };
      store->SetAttribute(*id, devstore::kAttrKind, text(d.kind));
      store->SetAttribute(*id, devstore::kAttrHwAddr, devstore::Attribute{false, d.mac});
      if (*d.host) store->SetAttribute(*id, devstore::kAttrHostName, text(d.host));
      store->SetAttribute(*id, 21, text("contact"));
      store->SetAttribute(*id, 22, text("location"));
    }
  }
  win::TraceCapture trace;
  ASSERT_EQ(Play(StartLines()), "");
  // Two entries were kept; each ends at once until the finding requests exist.
  EXPECT_NE(trace.Text().find("Processing = 0 of 2 Status = 3"), std::string::npos) << trace.Text();
  EXPECT_NE(trace.Text().find("10.1.1.7 printer\n"), std::string::npos);
  EXPECT_EQ(trace.Text().find("10.1.2.9"), std::string::npos);
  EXPECT_NE(Read(station_.suite() / "bootward.log").find("Start Timer\r\n"), std::string::npos);

  ASSERT_EQ(Append({Rec("10.1.1.6", "HUB46K", 4602, 2, "", false), Rec("10.1.1.5", "HUB46K", 4602, 2, "", false)}),
            2);
  HWND dialog = ui::FindTopWindow(kDialog);
  g_dialogProc = win::SetWindowProc(dialog, [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != kAppendMessage + 1) return CallWindowProc(g_dialogProc, hwnd, message, wParam, lParam);
    dynamic_cast<CUpgradeDlg*>(CWnd::FromHandlePermanent(hwnd))->vEndFindingPass();
    return 0;
  });
  win::testing::RunInTask([dialog] { SendMessage(dialog, kAppendMessage + 1, 0, 0); });
  win::SetWindowProc(dialog, g_dialogProc);
  // Sorted by address; a device without a host name shows its address.
  ASSERT_EQ(Play("choose \"Image Upgrade\" 111 \"Hostname\"\n"), "");
  std::string shown = Render();
  const std::size_t five = shown.find("\"hub-five\\tHUB46K");
  const std::size_t six = shown.find("\"10.1.1.6\\tHUB46K");
  EXPECT_NE(five, std::string::npos) << shown;
  EXPECT_NE(six, std::string::npos) << shown;
  EXPECT_LT(five, six);
  EXPECT_NE(shown.find("\"Host Name\""), std::string::npos) << shown;
  ASSERT_EQ(Play("choose \"Image Upgrade\" 111 \"Mac Address\"\n"), "");
  shown = Render();
  EXPECT_NE(shown.find("\"0A3FD6010203\\tHUB46K"), std::string::npos) << shown;
  // Edit of the device's file tells the installation library its attributes 21 and 22.
  ASSERT_EQ(Play("choose \"Image Upgrade\" 120 \"0A3FD6010203\\tHUB46K\\t Rev C\\t5.10\\t?\\t\\tnone\\t\"\n"
                 "click \"Image Upgrade\" 114\nanswer box OK\n"),
            "");
  EXPECT_EQ(Boxes().back(),
            "File doesn't exist, Please use \"Create\" to create the file or use \"Set\" to select anther file! "
            "(UKP-10)");
  ASSERT_TRUE(Stop());
}

// A Show by item whose group name no longer matches the settings names a
// place before the module table: it lists nothing instead of reading there.
TEST_F(BootWardApp, ShowByItemOutsideTheModuleTableListsNothing) {
  ASSERT_EQ(Play(StartLines()), "");
  ASSERT_EQ(Append({Rec("10.1.1.5", "HUB46K", 4602, 3, "", false)}), 1);
  station_.WriteSuiteFile("bootward.ini", "[ChassisGroup]\r\nNoOfChasGroup=2\r\n2=46k Chassis\r\n3=Renamed\r\n");
  ASSERT_EQ(Play("choose \"Image Upgrade\" 110 \"52k Chassis\"\n"), "");
  EXPECT_NE(Render().find("Total Device = 0"), std::string::npos) << Render();
  ASSERT_EQ(Play("choose \"Image Upgrade\" 110 \"All\"\n"), "");
  EXPECT_NE(Render().find("Total Device = 1"), std::string::npos) << Render();
  ASSERT_TRUE(Stop());
}

// The hidden frame's commands, posted as its menu would: Image Upgrade while
// the dialog is open only activates it, Installation calls the installation
// library, About opens its box; the help commands do nothing without ContextHelp.
TEST_F(BootWardApp, FrameCommandsPostedAsItsMenuWould) {
  ASSERT_EQ(Play(StartLines()), "");
  HWND frame = Frame();
  const int windows = TopWindows();
  PostMessage(frame, WM_COMMAND, ID_IMAGE_UPGRADE, 0);
  PostMessage(frame, WM_COMMAND, ID_INSTALLATION, 0);
  PostMessage(frame, WM_COMMAND, ID_HELP, 0);
  PostMessage(frame, WM_COMMAND, ID_APP_ABOUT, 0);
  ASSERT_EQ(Play("wait window \"About BOOTWARD\"\nwait text \"About BOOTWARD\" \"BOOTWARD Application Version 0.1\"\n"
                 "click \"About BOOTWARD\" 1\n"),
            "");
  EXPECT_EQ(TopWindows(), windows);
  const std::vector<std::string> calls = provkit::Calls();
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", unsigned(frame.value()));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "NewDeviceInstallation(" + std::string(hex) + ",0,0)"), calls.end());
  EXPECT_TRUE(crlxhelp::Calls().empty());
  ASSERT_TRUE(Stop());
}

// The selection rules of the device list and the Image file choice.
TEST_F(BootWardApp, SelectionRulesAndImageFile) {
  station_.WriteSuiteFile("bootward.ini",
                          "[SkipCfg]\r\nNoOfEntries=1\r\n1=7401\r\n[ChassisGroup]\r\nNoOfChasGroup=0\r\n");
  ASSERT_EQ(Play(StartLines()), "");
  DeviceRec twin = Rec("10.1.1.7", "HUB46K", 4602, 2, "", false);
  twin.bTwinBoot = 1;
  ASSERT_EQ(Append({Rec("10.1.1.5", "HUB46K", 4602, 2, (root_ / "hub1.cfg").c_str(), true),
                    Rec("10.1.1.6", "SW74K", 7401, 4, "", false), twin}),
            3);
  HWND dialog = ui::FindTopWindow(kDialog);
  auto enabled = [dialog](int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; };
  const std::string row5 = "10.1.1.5\\tHUB46K\\t Rev C\\t5.10\\t\\thub1.cfg\\tnone\\t";
  ASSERT_EQ(Play("choose \"Image Upgrade\" 120 \"" + row5 + "\"\n"), "");
  // One row with its file: the module's versions in order, Upgrade on, Create off.
  std::string shown = Render();
  const std::size_t v510 = shown.find("\"5.10\""), v520 = shown.find("\"5.20\"");
  EXPECT_NE(v510, std::string::npos) << shown;
  EXPECT_LT(v510, v520);
  EXPECT_TRUE(enabled(IDC_IMAGE_FILE));
  EXPECT_TRUE(enabled(IDOK));
  EXPECT_TRUE(enabled(IDC_SET));
  EXPECT_FALSE(enabled(IDC_CREATE));
  EXPECT_FALSE(enabled(IDC_REBOOT_MINUTES));
  ASSERT_EQ(Play("choose \"Image Upgrade\" 112 \"5.20\"\n"), "");
  EXPECT_NE(Render().find("10.1.1.5\\tHUB46K\\t Rev C\\t5.10\\t\\thub1.cfg\\t5.20\\t"), std::string::npos)
      << Render();
  // A module of the skip list: no configuration-file buttons.
  ASSERT_EQ(Play("choose \"Image Upgrade\" 120 \"10.1.1.6\\tSW74K\\t Rev C\\t5.10\\t?\\t\\tnone\\t\"\n"), "");
  EXPECT_FALSE(enabled(IDC_SET));
  EXPECT_FALSE(enabled(IDC_EDIT));
  EXPECT_FALSE(enabled(IDC_CREATE));
  EXPECT_FALSE(enabled(IDOK));
  // Two modules selected: no image list and no single-row buttons.
  ASSERT_EQ(Play("choose \"Image Upgrade\" 120 \"10.1.1.5\\tHUB46K\\t Rev C\\t5.10\\t\\thub1.cfg\\t5.20\\t\" add\n"),
            "");
  EXPECT_FALSE(enabled(IDC_IMAGE_FILE));
  EXPECT_FALSE(enabled(IDC_SET));
  EXPECT_FALSE(enabled(IDC_EDIT));
  EXPECT_FALSE(enabled(IDOK));  // the skip-list switch has no file and no TwinBoot
  // A TwinBoot device: the reboot delay, 60 when empty.
  ASSERT_EQ(Play("choose \"Image Upgrade\" 120 \"10.1.1.7\\tHUB46K\\t Rev C\\t5.10\\t?\\t\\tnone\\t\"\n"), "");
  EXPECT_TRUE(enabled(IDC_REBOOT_MINUTES));
  EXPECT_TRUE(enabled(IDOK));
  char minutes[8] = {};
  GetWindowText(GetDlgItem(dialog, IDC_REBOOT_MINUTES), minutes, int(sizeof minutes));
  EXPECT_STREQ(minutes, "60");
  ASSERT_TRUE(Stop());
}

// ImgservSpawn and FeederSpawn start the servers minimised; a feeder that
// cannot be started shows the spawn box and set-up stops with an empty list.
TEST_F(BootWardApp, SpawnsTheServersOrStopsWithoutTheFeeder) {
  station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nImgservSpawn=1\r\nFeederSpawn=1\r\n");
  imgserv::RegisterImgserv();
  ASSERT_EQ(Play("start bootward.exe\nanswer box OK\nwait window \"Image Upgrade\"\n"), "");
  EXPECT_TRUE(IsIconic(FindWindow(imgserv::kImgservClass, nullptr)));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Application spawn failed - \"feeder.exe\", File was not found. "}));
  EXPECT_NE(Render().find(kGettingInfo), std::string::npos) << Render();
  ASSERT_EQ(Play("click \"Image Upgrade\" 2\nclose \"Image Server\"\n"), "");
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
  ExpectNoBlockLeft();

  imgserv::RegisterFeeder();
  win::ClearRecordedRequests();
  ASSERT_EQ(Play(StartLines()), "");
  EXPECT_TRUE(IsIconic(FindWindow(imgserv::kFeederClass, nullptr)));
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(Play("close \"Image Server\"\nclose \"Feeder\"\n"), "");
  ASSERT_TRUE(Stop());
}

// The table holds 161 records: the 162nd is refused with one UKP-11 box.
TEST_F(BootWardApp, TableStopsAt161Records) {
  ASSERT_EQ(Play(StartLines()), "");
  std::vector<DeviceRec> recs;
  for (int i = 0; i < 162; ++i)
    recs.push_back(Rec(("10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1)).c_str(), "HUB46K", 4602,
                       2, "", false));
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  EXPECT_EQ(Append(recs), int(kMaxDevices));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "Total Device Number has reached the maximum number supported by UnitKeep. The Device list "
                         "in the main window is not complete. (UKP-11)"}));
  ASSERT_TRUE(Stop());
  ExpectNoBlockLeft();
}

// Sort by: ascending, and records with equal keys keep their order.
TEST_F(BootWardApp, SortKeepsTheOrderOfEqualRecords) {
  ASSERT_EQ(Play(StartLines()), "");
  std::vector<DeviceRec> recs{Rec("10.1.1.5", "ZZ", 4602, 2, "", false), Rec("10.1.1.7", "AA", 4602, 2, "", false),
                              Rec("10.1.1.9", "MM", 5201, 1, "", false)};
  for (DeviceRec& r : recs) std::strcpy(r.szHostName, "same");
  ASSERT_EQ(Append(recs), 3);
  // The rows' order as the addresses 5, 7 and 9 appear in it.
  auto order = [] {
    const std::string shown = Render();
    std::vector<std::pair<std::size_t, int>> at;
    for (int a : {5, 7, 9}) at.emplace_back(shown.find("\"10.1.1." + std::to_string(a) + "\\t"), a);
    std::sort(at.begin(), at.end());
    std::vector<int> out;
    for (const auto& p : at) out.push_back(p.second);
    return out;
  };
  struct Step {
    const char* key;
    std::vector<int> order;
  };
  const Step steps[] = {{"Module", {7, 9, 5}}, {"Version", {7, 9, 5}}, {"Category", {9, 7, 5}},
                        {"Net Address", {5, 7, 9}}};
  for (const Step& step : steps) {
    ASSERT_EQ(Play(std::string("choose \"Image Upgrade\" 122 \"") + step.key + "\"\n"), "");
    EXPECT_EQ(order(), step.order) << step.key;
  }
  // Host names: all equal, so the address order stays.
  ASSERT_EQ(Play("choose \"Image Upgrade\" 122 \"Module\"\nchoose \"Image Upgrade\" 111 \"Hostname\"\n"
                 "choose \"Image Upgrade\" 122 \"Host Name\"\nchoose \"Image Upgrade\" 111 \"Net Address\"\n"),
            "");
  EXPECT_EQ(order(), (std::vector<int>{7, 9, 5}));
  ASSERT_TRUE(Stop());
}

}  // namespace
