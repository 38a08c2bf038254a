// BOOTWARD as a program on the desktop, driven by UI scripts as a person
// would: the win.ini check, the empty station's finding pass, a second start,
// the device list of a table filled through bAppendDevice (rows, Show by,
// Save and the Device Summary), Set, Edit with a missing editor, Create
// Config File, the Config File Manager, help, and the suite's stop. The
// station lives in a temporary folder. Clock: virtual.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "programs/programs.h"
#include "provkit/provkit.h"
#include "ui/headless.h"
#include "ui/script.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/trace.h"
#include "win/window.h"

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
    if (!dlg->bAppendDevice()) return -1;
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

class bootward_app : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    vRegisterBootWardProgram();
    programs::RegisterNotepad();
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

  // Plays a script to its end (bounded); its error, "" when every line ran.
  static std::string Play(const std::string& text) {
    ui::ParsedScript parsed = ui::ParseScript(text);
    if (parsed.error) return parsed.error->message;
    if (!ui::StartScript(parsed.actions)) return "a script already plays";
    if (!PumpUntil([] { return !ui::LastScriptOutcome().running; }, std::chrono::seconds(60)))
      return "the script did not end in time";
    const ui::ScriptOutcome outcome = ui::LastScriptOutcome();
    return outcome.error ? outcome.error->message : std::string();
  }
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
  static int TopWindows() {
    static int n;
    n = 0;
    EnumWindows([](HWND, LPARAM) { ++n; return TRUE; }, 0);
    return n;
  }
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

TEST_F(bootward_app, WithoutRootDirTheBoxShowsAndTheProgramEnds) {
  Write(win::StationFolder("windows") / "win.ini", "[windows]\r\n[IMGSERV]\r\nBootpFile=/x/bootptab\r\n");
  ASSERT_EQ(Play("start bootward.exe\nanswer box OK\n"), "");
  ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "The setup for IMGSERV section in win.ini is not correct, Please exit BootWard and run setup "
                         "again! (UKP-07)"}));
  ExpectNoBlockLeft();
}

TEST_F(bootward_app, EmptyStationShowsNoDeviceAndASecondStartOpensNoWindow) {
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
  const int windowsBefore = TopWindows();
  // A second start restores the minimised dialog (the frame it finds is hidden).
  HWND dialog = ui::FindTopWindow(kDialog);
  win::testing::RunInTask([dialog] { CloseWindow(dialog); });
  ASSERT_TRUE(IsIconic(dialog));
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
TEST_F(bootward_app, DeviceListShowByAndReports) {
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
  EXPECT_EQ(Read(station_.suite() / "summary.txt"),
            "Module ID      Total\r\n\r\n\r\n46k Chassis    1\r\n52k Chassis    1\r\nUnknown        1\r\n");
  ASSERT_TRUE(Stop());
  ExpectNoBlockLeft();
}

// Edit without a selection opens the chosen file in the configured editor;
// an editor that cannot be started gives the spawn box with its reason.
TEST_F(bootward_app, EditWithAMissingEditorShowsTheSpawnBox) {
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
TEST_F(bootward_app, CreateMakesTheFileInRootDirOrSaysWhyNot) {
  Write(profiles_ / "tmpl.cfg", "template text\r\n");
  Write(root_ / "old.cfg", "old text\r\n");
  fs::create_directories(win::AtomicTempPath(root_ / "old.cfg"));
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
  EXPECT_EQ(Read(root_ / "old.cfg"), "old text\r\n");
  EXPECT_EQ(Read(root_ / "new.cfg"), "template text\r\n");
  EXPECT_FALSE(ui::FindTopWindow("Create Config File"));
  ASSERT_TRUE(Stop());
}

// Set names a device's file: only the file name is lower-cased, and an
// existing file opens in the editor.
TEST_F(bootward_app, SetKeepsTheFolderAndOpensTheFile) {
  const fs::path folder = station_.root() / "Other Dir";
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
TEST_F(bootward_app, ConfigFileManagerDeletesAndEdits) {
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
TEST_F(bootward_app, StopAndExitEndTheProgramAndFreeItsTables) {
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
class bootward_help : public bootward_app {
 protected:
  bootward_help() { contextHelp_ = true; }
};

TEST_F(bootward_help, HelpButtonAndF1OpenContextNine) {
  ASSERT_EQ(Play(StartLines() + "click \"Image Upgrade\" 173\nwait text \"Help - UNITKEEP.HLP\" \"Context 9\"\n"), "");
  HWND dialog = ui::FindTopWindow(kDialog);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_UPGRADE_HELP)));
  win::testing::RunInTask([dialog] { SendMessage(dialog, WM_KEYDOWN, VK_F1, 0); });
  const auto calls = crlxhelp::Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenHelp(UNITKEEP.HLP,9)"), 2);
  ASSERT_TRUE(Stop());
}

// The device database gives the work list (boxes and switches with the
// maker's prefix, on the filter's network) and, at the end of the finding
// pass, the host names and hardware addresses of the table's records.
TEST_F(bootward_app, DeviceDatabaseGivesTheWorkListAndTheNames) {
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
TEST_F(bootward_app, ShowByItemOutsideTheModuleTableListsNothing) {
  ASSERT_EQ(Play(StartLines()), "");
  ASSERT_EQ(Append({Rec("10.1.1.5", "HUB46K", 4602, 3, "", false)}), 1);
  station_.WriteSuiteFile("bootward.ini", "[ChassisGroup]\r\nNoOfChasGroup=2\r\n2=46k Chassis\r\n3=Renamed\r\n");
  ASSERT_EQ(Play("choose \"Image Upgrade\" 110 \"52k Chassis\"\n"), "");
  EXPECT_NE(Render().find("Total Device = 0"), std::string::npos) << Render();
  ASSERT_EQ(Play("choose \"Image Upgrade\" 110 \"All\"\n"), "");
  EXPECT_NE(Render().find("Total Device = 1"), std::string::npos) << Render();
  ASSERT_TRUE(Stop());
}

}  // namespace
