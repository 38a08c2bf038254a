// BOOTWARD's upgrade pass and verification against the simulated hub agents
// (one snmpd per agent on 127.0.0.x, tftpd-hpa serving ROOTDIR, the real
// translator): after finding, the upgradable devices are chosen in the list
// and upgraded; each agent's sets are the family's sequence in order (the
// 46k agent without two objects falls back to its smaller sets), the
// configuration files and the BOOTP table are edited byte for byte as
// expected (the .250 line stays), and the rows end "Success" or, for the
// TwinBoot agent, "Scheduled". Clock: real. The cases on the virtual clock
// run against a silent port with the replies the translator would hand back:
// a device in progress whose agent no longer answers ends "Timeout" once the
// two-minute limit has passed, so does a download whose polls go unanswered,
// and the TwinBoot schedule counts its minutes from the upgrade's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bootward/bootward.h"
#include "bootward/upgrade.h"
#include "corlan/corlan.h"
#include "peer/unit_fleet.h"
#include "peer/xltr_station.h"
#include "pduforms/pduforms.h"
#include "provkit/provkit.h"
#include "ui/headless.h"
#include "ui/script.h"
#include "ui/script_testing.h"
#include "upgrade_testing.h"
#include "varpack/varpack.h"
#include "varsess/varsess.h"
#include "win/controls.h"
#include "win/memory_ledger.h"
#include "win/messages.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/timers.h"
#include "win/window.h"

namespace {

namespace fs = std::filesystem;
using win::testing::PumpUntil;

constexpr char kDialog[] = "Image Upgrade";

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Play(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return ui::testing::PlayToEnd(text, limit);
}

std::string Render() {
  HWND w = ui::FindTopWindow(kDialog);
  return w ? ui::RenderWindow(w) : std::string("(no window)");
}

// The station's own address as BOOTWARD handed it to PROVKIT ("1:a.b.c.d").
std::string StationAddress() {
  for (const std::string& call : provkit::Calls())
    if (call.rfind("SetStationAddress(1:", 0) == 0) return call.substr(20, call.size() - 21);
  return "";
}

// Selects, with the list's own notification, every row that begins with one of `prefixes`.
void SelectRows(HWND dialog, const std::vector<std::string>& prefixes) {
  HWND list = GetDlgItem(dialog, bootward::IDC_DEVICES);
  const win::ControlState state = win::GetControlState(list);
  std::vector<int> rows;
  for (std::size_t i = 0; i < state.items.size(); ++i)
    for (const std::string& p : prefixes)
      if (state.items[i].text.rfind(p, 0) == 0) rows.push_back(int(i));
  win::testing::RunInTask([list, rows] {
    for (int row : rows) PostMessage(list, win::ChooseItemMessage(), WPARAM(row), 1);
  });
  ASSERT_EQ(rows.size(), prefixes.size());
  EXPECT_TRUE(PumpUntil(
      [&] {
        std::size_t selected = 0;
        for (const win::ListItemState& item : win::GetControlState(list).items) selected += item.selected;
        return selected == rows.size() && IsWindowEnabled(GetDlgItem(dialog, IDOK));
      },
      std::chrono::seconds(5)));
}

void Shutdown() {
  HWND frame = FindWindow(bootward::kFrameClass, nullptr);
  if (!frame) return;
  win::testing::RunInTask([frame] { SendMessage(frame, RegisterWindowMessage(bootward::kShutdownMessage), 0, 0); });
  EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
}

struct SetLine {
  std::string object, index, value;
};

std::string Describe(const std::vector<SetLine>& lines) {
  std::string out;
  for (const SetLine& l : lines) out += l.object + "." + l.index + "=" + l.value + "\n";
  return out;
}

// bootward.ini of every case; `twinBoot` adds [TwinBoot] rows after the TwinBoot agent's.
std::string BootWardIni(const std::string& preference, const std::vector<std::string>& twinBoot = {}) {
  std::string twin = "[TwinBoot]\r\nNoOfEntries=" + std::to_string(1 + twinBoot.size()) + "\r\n1=5205,5,2\r\n";
  for (std::size_t i = 0; i < twinBoot.size(); ++i) twin += std::to_string(i + 2) + "=" + twinBoot[i] + "\r\n";
  return "[Preference]\r\ndebug=1\r\nTimeout=1\r\n" + preference +
         "\r\n[AGC Type]\r\nNoOfEntries=2\r\n1=33,0,1\r\n2=74,0,3\r\n\r\n"
         "[Sub Agent]\r\nNoOfEntries=1\r\n1=5201,1\r\n\r\n[PRU]\r\nNoOfEntries=1\r\n1=PRB21,21,4\r\n\r\n" +
         twin + "\r\n[SkipCfg]\r\nNoOfEntries=1\r\n1=5202\r\n";
}

// win.ini, bootward.ini, the module and image tables, and the images in ROOTDIR.
void WriteSuite(const peer::Tftpd& tftpd, const fs::path& bootp, const std::string& ini) {
  Write(win::StationFolder("windows") / "win.ini",
        "[windows]\r\n\r\n[IMGSERV]\r\nROOTDIR=" + tftpd.root() + "\r\nBootpFile=" + bootp.string() + "\r\n");
  Write(win::StationFolder("suite") / "bootward.ini", ini);
  Write(win::StationFolder("suite") / "modinfo.txt",
        "4601, 2, HUB46A, 46k Hub One\r\n4602, 2, HUB46K, 46k Hub Agent\r\n5201, 3, HUB52K, 52k Hub Agent\r\n"
        "5202, 3, HUB52S, 52k Skip Agent\r\n5205, 3, TWIN52, 52k TwinBoot\r\n7401, 4, SW74K, 74k Switch\r\n");
  Write(win::StationFolder("suite") / "module.txt",
        "4601, 5.20, hub520.img\r\n4602, 5.10, hub510.img\r\n5201, 5.20, hub520k.img\r\n21, 2.20, prb22.img\r\n"
        "5202, 5.20, hub52s52.img\r\n7401, 7.20, sw720.img\r\n5205, 5.30, twin530.img\r\n");
  for (const auto& [name, version] : std::vector<std::pair<std::string, std::string>>{
           {"hub520.img", "5.2.0"}, {"hub510.img", "5.1.0"}, {"hub520k.img", "5.2.0"}, {"prb22.img", "2.2.0"},
           {"hub52s52.img", "5.2.0"}, {"sw720.img", "7.2.0"}, {"twin530.img", "5.3.0"}})
    tftpd.Put(name, "version=" + version + "\ndate=2026-06-01\n");
}

std::vector<SetLine> Sets(const peer::UnitAgent& agent) {
  std::vector<SetLine> got;
  for (const peer::JsonLine& l : agent.Events("set")) got.push_back({l.at("object"), l.at("index"), l.at("value")});
  return got;
}

// Waits for the end of the verification.
bool WaitForVerifyEnd() {
  const fs::path log = win::StationFolder("suite") / "bootward.log";
  return PumpUntil(
      [&] {
        const std::string text = Read(log);
        return text.find("End Upgrade Verify.") != std::string::npos || text.find("Verify Timeout.") != std::string::npos;
      },
      std::chrono::seconds(150));
}

// tftpd-hpa and the fleet's members (all when none are named), entered in
// the station's device store, and BOOTWARD registered; a missing tftpd
// leaves `tftpd` null, an agent that does not start `fleet`, with the reason.
struct Peers {
  std::unique_ptr<peer::Tftpd> tftpd;
  std::unique_ptr<peer::Fleet> fleet;
  std::string error;
};
Peers StartPeers(peer::XltrStation& station, std::vector<std::string> names) {
  Peers p;
  p.tftpd = peer::Tftpd::Start(&p.error);
  if (!p.tftpd) {
    p.error = "tftpd-hpa does not serve: " + p.error;
    return p;
  }
  peer::FleetOptions options;
  options.tftp = p.tftpd->endpoint();
  options.names = std::move(names);
  p.fleet = peer::Fleet::Start(options, &p.error);
  if (!p.fleet) return p;
  station.Settings(p.fleet->port(), peer::FreeUdpPort());
  if (!p.fleet->Register(&p.error)) {
    p.fleet.reset();
    return p;
  }
  pduforms::RegisterPduforms();
  bootward::vRegisterBootWardProgram();
  provkit::ResetForTests();
  return p;
}

TEST(BootWardUpgradePeer, EachFamilyGetsItsSetsFilesAndStatus) {
  peer::XltrStation station;
  Peers peers = StartPeers(station, {});
  if (!peers.tftpd) GTEST_SKIP() << peers.error;
  ASSERT_TRUE(peers.fleet) << peers.error;
  const std::unique_ptr<peer::Tftpd>& tftpd = peers.tftpd;
  const std::unique_ptr<peer::Fleet>& fleet = peers.fleet;
  auto at = [&](const char* name) { return fleet->Find(name)->address(); };

  const std::string root = tftpd->root();
  const fs::path bootp = station.root() / "bootp" / "bootptab";
  // Configuration files: comments, an empty line and the lines of other interfaces stay.
  tftpd->Put("hub46a.cfg", "# hub one\r\n\r\nhub510.img\r\nlog=on\r\n");
  tftpd->Put("hub46b.cfg", "hub420.img\r\n");
  const std::string hub52 =
      "# 52k chassis\r\n"
      "hvAgMyIfImgFname.1 \"other52.img\"\r\n"
      "hvAgMyIfImgFname.2 \"c:\\boot\\old52.img\"\r\n"
      "hvAgMyIfImgFname.22 \"if22.img\"\r\n"
      "# hvAgMyIfCfgFname.2 \"commented.cfg\"\r\n"
      "hvAgMyIfCfgFname.2 \"HUB52.CFG\"\r\n"
      "hvAgMyIfNxtBootIpAddr.2 0.0.0.0\r\n"
      "hvPRBImgFname.1 \"prb21a.img\"\r\n"
      "hvPRBInfoImgSaveMode.1 write\r\n"
      "hvPRBImgFname.2 \"prb21b.img\"\r\n"
      "hvPRBInfoImgSaveMode.2 write\r\n";
  tftpd->Put("hub52.cfg", hub52);
  tftpd->Put("hub52s.cfg", "hvAgMyIfImgFname.1 \"old52s.img\"\r\n");
  const std::string table =
      "# station hosts\r\n"
      "hub250|ht=ethernet|ha=0a3fd6000250|ip=127.0.0.250|hd=/x|bf=old250.img\r\n"
      "sw74k|ht=ethernet|ha=0a3fd6740001|ip=" + at("sw74k") + "|hd=/x|bf=sw74old.img\r\n"
      "twin52k|ht=ethernet|ha=0a3fd6520005|ip=" + at("twin52k") + "|hd=/x|bf=twinold.img|\r\n"
      "skip52k|ht=ethernet|ha=0a3fd6520002|ip=" + at("chas52k-skip") + "|hd=/x|bf=old52s.img\r\n";
  Write(bootp, table);

  WriteSuite(*tftpd, bootp, BootWardIni(""));

  ASSERT_EQ(Play("start bootward.exe\nwait text \"Image Upgrade\" \"Total Device = 9\" 150\n",
                 std::chrono::seconds(160)),
            "");
  HWND dialog = ui::FindTopWindow(kDialog);
  ASSERT_TRUE(dialog);
  const std::string station_address = StationAddress();
  ASSERT_FALSE(station_address.empty());
  // The long boot file's agent and the sub-module rows are not chosen; the chassis takes its rows along.
  SelectRows(dialog, {at("hub46k-one") + "\t", at("hub46k-two") + "\t", at("chas52k-prb") + "\tHUB52K",
                      at("chas52k-skip") + "\t", at("sw74k") + "\t", at("twin52k") + "\t"});
  ASSERT_EQ(Play("click \"Image Upgrade\" 1\n"), "") << Render();
  const fs::path log = win::StationFolder("suite") / "bootward.log";
  ASSERT_TRUE(WaitForVerifyEnd()) << Render();
  const std::string shown = Render();
  EXPECT_NE(Read(log).find("End Upgrade Verify.\r\nKillTimer Success.\n"), std::string::npos) << Read(log);

  const std::vector<std::string> rows = {
      at("hub46k-one") + "\\tHUB46A\\t Rev D\\t5.20\\t\\thub46a.cfg\\tnone\\tSuccess",
      at("hub46k-two") + "\\tHUB46K\\t Rev C\\t5.10\\t\\thub46b.cfg\\tnone\\tSuccess",
      at("hub46k-long") + "\\tHUB46K\\t Rev B\\t5.10\\t?\\tINVALID\\tnone\\t",
      at("chas52k-prb") + "\\tHUB52K\\t Rev A\\t5.20\\t\\thub52.cfg\\tnone\\tSuccess",
      at("chas52k-prb") + "\\tPRB21_A\\t Rev A\\t2.20\\t\\thub52.cfg\\tnone\\tSuccess",
      at("chas52k-prb") + "\\tPRB21_B\\t Rev A\\t2.20\\t\\thub52.cfg\\tnone\\tSuccess",
      at("chas52k-skip") + "\\tHUB52S\\t Rev A\\t5.20\\t\\thub52s.cfg\\tnone\\tSuccess",
      at("sw74k") + "\\tSW74K\\t Rev A\\t7.20\\t\\tsw720.img\\tnone\\tSuccess",
      at("twin52k") + "\\tTWIN52\\t Rev A\\t5.20\\t?\\ttwin.cfg\\t5.30\\tScheduled",
  };
  for (const std::string& row : rows) EXPECT_NE(shown.find("\"" + row + "\""), std::string::npos) << row << "\n" << shown;

  // Each agent's sets in order; the 46k agent without hqLocImageLoadMode
  // refuses sets 1 and 1a as a whole, so only set 1b reaches it.
  const std::string s = station_address;
  struct Expect {
    const char* agent;
    std::vector<SetLine> sets;
  };
  const std::vector<Expect> expected = {
      {"hub46k-one",
       {{"hqAgentBootServerAddr", "0", s}, {"hqAgentBootMode", "0", "1"}, {"hqLocImageLoadMode", "0", "4"},
        {"hqAgentBootFile", "0", root + "hub46a.cfg"}, {"hqAgentWriteEeprom", "0", "2"}, {"hqAgentReset", "0", "2"}}},
      {"hub46k-two",
       {{"hqAgentBootServerAddr", "0", s}, {"hqAgentBootMode", "0", "1"}, {"hqAgentBootFile", "0", root + "hub46b.cfg"},
        {"hqAgentWriteEeprom", "0", "2"}, {"hqAgentReset", "0", "2"}}},
      {"hub46k-long", {}},
      {"chas52k-prb",
       {{"hvAgMyIfLdSvrAddr", "2", s}, {"hvAgInfoBootMode", "0", "2"}, {"hvAgInfoImgLoadMode", "0", "4"},
        {"hvAgInfoCfgLoadMode", "0", "4"}, {"hvAgMyIfCfgFname", "2", root + "hub52.cfg"},
        {"hvAgInfoWriteCfg", "0", "3"}, {"hvAgInfoReBoot", "0", "5"}}},
      {"chas52k-skip",
       {{"hvAgMyIfLdSvrAddr", "1", s}, {"hvAgInfoBootMode", "0", "3"}, {"hvAgInfoImgLoadMode", "0", "3"},
        {"hvAgMyIfImgFname", "1", root + "hub52s52.img"}, {"hvAgInfoWriteCfg", "0", "3"},
        {"hvAgInfoReBoot", "0", "5"}}},
      {"sw74k",
       {{"wxAgInfoBootMode", "0", "3"}, {"wxAgInfoImgLoadMode", "0", "3"}, {"wxAgMyIfLdSvrAddr", "0", s},
        {"wxAgMyIfImgFname", "0", root + "sw720.img"}, {"wxAgInfoImgDownload", "0", "3"}}},
  };
  for (const Expect& e : expected) EXPECT_EQ(Describe(Sets(*fleet->Find(e.agent))), Describe(e.sets)) << e.agent;
  // TwinBoot: the download, then the schedule for image 2 in the minutes left of the hour asked for.
  const std::vector<SetLine> twin = Sets(*fleet->Find("twin52k"));
  ASSERT_EQ(twin.size(), 6u) << Describe(twin);
  const std::string minutes = twin[4].value == "59" ? "59" : "60";
  EXPECT_EQ(Describe(twin), Describe({{"hvAgMyIfLdSvrAddr", "1", s},
                                      {"hvAgMyIfImgFname", "1", root + "twin530.img"},
                                      {"wxAgInfoImgDownload", "0", "3"},
                                      {"wxTwinBootNxtBootImage", "0", "2"},
                                      {"wxTwinBootScheduleBoot", "0", minutes},
                                      {"hvAgInfoImgLoadMode", "0", "2"}}));
  // Every agent that loaded was told this station is its load server.
  for (const char* agent : {"hub46k-one", "hub46k-two", "chas52k-prb", "chas52k-skip", "sw74k", "twin52k"}) {
    const std::vector<peer::JsonLine> reboots = fleet->Find(agent)->Events("reboot");
    ASSERT_EQ(reboots.size(), 1u) << agent;
    EXPECT_EQ(reboots[0].at("server"), s) << agent;
  }

  const std::string traces = Read(log);
  for (const std::string& line : {"Setting boot server for device " + at("hub46k-one") + " to " + s + " - rc 0\n",
                                  "Setting local image load mode for device " + at("hub46k-two") + " to remoteBoot\n",
                                  "Resetting device " + at("chas52k-prb") + "\n",
                                  "Setting device " + at("twin52k") + " to boot at " + minutes + " with image2 image\n",
                                  std::string("Start Upgrade Verify. timeout value is 2 minutes.\n")})
    EXPECT_NE(traces.find(line), std::string::npos) << line;

  // The files, byte for byte.
  EXPECT_EQ(Read(root + "hub46a.cfg"), "# hub one\r\n\r\nhub520.img\r\nlog=on\r\n");
  EXPECT_EQ(Read(root + "hub46b.cfg"), "hub510.img\r\n");
  EXPECT_EQ(Read(root + "hub52.cfg"),
            "# 52k chassis\r\n"
            "hvAgMyIfImgFname.1 \"other52.img\"\r\n"
            "hvAgMyIfImgFname.2 \"" + root + "hub520k.img\"\r\n"
            "hvAgMyIfImgFname.22 \"if22.img\"\r\n"
            "# hvAgMyIfCfgFname.2 \"commented.cfg\"\r\n"
            "hvAgMyIfCfgFname.2 \"" + root + "hub52.cfg\"\r\n"
            "hvAgMyIfNxtBootIpAddr.2 " + at("chas52k-prb") + "\r\n"
            "hvPRBImgFname.1 \"" + root + "prb22.img\"\r\n"
            "hvPRBInfoImgSaveMode.1 writeIfDiff\r\n"
            "hvPRBImgFname.2 \"" + root + "prb22.img\"\r\n"
            "hvPRBInfoImgSaveMode.2 writeIfDiff\r\n");
  EXPECT_EQ(Read(root + "hub52s.cfg"), "hvAgMyIfImgFname.1 \"old52s.img\"\r\n");
  EXPECT_EQ(Read(bootp),
            "# station hosts\r\n"
            "hub250|ht=ethernet|ha=0a3fd6000250|ip=127.0.0.250|hd=/x|bf=old250.img\r\n"
            "sw74k|ht=ethernet|ha=0a3fd6740001|ip=" + at("sw74k") + "|hd=/x|bf=" + root + "sw720.img\r\n"
            "twin52k|ht=ethernet|ha=0a3fd6520005|ip=" + at("twin52k") + "|hd=/x|bf=" + root + "twin530.img|\r\n"
            "skip52k|ht=ethernet|ha=0a3fd6520002|ip=" + at("chas52k-skip") + "|hd=/x|bf=" + root + "hub52s52.img\r\n");

  // Upgrade and Sort by are back once the verification ended.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, bootward::IDC_SORT_BY)));
  Shutdown();
  for (const auto& b : win::ledger::LiveBlocks())
    EXPECT_EQ(b.file.find("bootward/src"), std::string::npos) << b.file << ":" << b.line;
  EXPECT_TRUE(win::ledger::LockedBlocks().empty());
}

// A sub-module that loads its image itself ([TwinBoot] row 21, 0, 0) gets
// the download set; its load server is the column of its chassis agent's own
// interface row (interface 2), and its download is polled until its store
// reports the new version.
TEST(BootWardUpgradePeer, ASubModuleDownloadNamesTheStationOnItsChassisInterfaceRow) {
  peer::XltrStation station;
  Peers peers = StartPeers(station, {"chas52k-prb"});
  if (!peers.tftpd) GTEST_SKIP() << peers.error;
  ASSERT_TRUE(peers.fleet) << peers.error;
  const std::unique_ptr<peer::Tftpd>& tftpd = peers.tftpd;
  const std::unique_ptr<peer::Fleet>& fleet = peers.fleet;
  const std::string cfg = "hvPRBImgFname.1 \"prb21a.img\"\r\n";
  tftpd->Put("hub52.cfg", cfg);
  WriteSuite(*tftpd, station.root() / "bootptab", BootWardIni("", {"21,0,0"}));
  ASSERT_EQ(Play("start bootward.exe\nwait text \"Image Upgrade\" \"Total Device = 3\" 60\n"), "");
  HWND dialog = ui::FindTopWindow(kDialog);
  ASSERT_TRUE(dialog);
  const std::string a = fleet->Find("chas52k-prb")->address();
  SelectRows(dialog, {a + "\tPRB21_A"});
  ASSERT_EQ(Play("click \"Image Upgrade\" 1\n"), "") << Render();
  ASSERT_TRUE(WaitForVerifyEnd()) << Render();
  const std::string shown = Render();
  EXPECT_NE(shown.find("\"" + a + "\\tPRB21_A\\t Rev A\\t2.20\\t\\thub52.cfg\\tnone\\tSuccess\""), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\"" + a + "\\tHUB52K\\t Rev A\\t5.10\\t\\thub52.cfg\\t5.20\\t\""), std::string::npos) << shown;
  // Each poll refreshed the row it polled and added none.
  std::size_t listed = 0;
  for (std::size_t p = shown.find("\\tPRB21_A\\t"); p != std::string::npos; p = shown.find("\\tPRB21_A\\t", p + 1)) ++listed;
  EXPECT_EQ(listed, 1u) << shown;
  const std::string s = StationAddress();
  EXPECT_EQ(Describe(Sets(*fleet->Find("chas52k-prb"))),
            Describe({{"hvAgMyIfLdSvrAddr", "2", s},
                      {"wxPRBInfoImgLoadMode", "0", "4"},
                      {"wxPRBInfoImgSaveMode", "0", "3"},
                      {"wxPRBImgFname", "0", tftpd->root() + "prb22.img"},
                      {"wxPRBImgDownload", "0", "3"}}));
  const std::vector<peer::JsonLine> reboots = fleet->Find("chas52k-prb")->Events("reboot");
  ASSERT_EQ(reboots.size(), 1u);
  EXPECT_EQ(reboots[0].at("server"), s);
  // The chassis's file is not the sub-module's to change.
  EXPECT_EQ(Read(tftpd->root() + "hub52.cfg"), cfg);
  Shutdown();
}

// BOOTWARD started on the virtual clock against a port where nothing
// answers, with no device found; `modules` is modinfo.txt. ROOTDIR is
// *root, the BOOTP table *root + "bootptab".
HWND StartSilent(peer::XltrStation& station, const std::string& modules, std::string* root) {
  station.Settings(peer::FreeUdpPort(), peer::FreeUdpPort());
  pduforms::RegisterPduforms();
  bootward::vRegisterBootWardProgram();
  provkit::ResetForTests();
  *root = (station.root() / "tftp").string() + "/";
  fs::create_directories(*root);
  Write(win::StationFolder("windows") / "win.ini",
        "[windows]\r\n\r\n[IMGSERV]\r\nROOTDIR=" + *root + "\r\nBootpFile=" + *root + "bootptab\r\n");
  Write(win::StationFolder("suite") / "bootward.ini", BootWardIni("NumberOfRequest=9\r\n"));
  Write(win::StationFolder("suite") / "modinfo.txt", modules);
  Write(win::StationFolder("suite") / "module.txt",
        "5205, 5.30, twin530.img\r\n21, 2.20, prb22.img\r\n4602, 5.10, hub510.img\r\n5201, 5.20, hub520k.img\r\n"
        "7401, 7.20, sw720.img\r\n");
  EXPECT_EQ(Play("start bootward.exe\nwait text \"Image Upgrade\" \"Total Device = 0\" 30\n"), "");
  return ui::FindTopWindow(kDialog);
}

TEST(BootWardUpgradePeer, AnAgentThatNoLongerAnswersEndsTimeoutAfterTwoMinutes) {
  peer::XltrStation station(win::ClockKind::Virtual);
  std::string root;
  HWND dialog = StartSilent(station, "7401, 4, SW74K, 74k Switch\r\n", &root);
  ASSERT_TRUE(dialog);

  // A switch whose download was acknowledged, and which then went quiet.
  bootward::DeviceRec r{};
  corlan::TextToNetAddr(r.naAgent, "127.0.0.1");
  std::strncpy(r.szModuleName, "SW74K", sizeof r.szModuleName - 1);
  std::strncpy(r.szTargetVer, "7.20", sizeof r.szTargetVer - 1);
  std::strncpy(r.szCfgFile, "sw720.img", sizeof r.szCfgFile - 1);
  r.nModuleId = 7401;
  r.nModuleType = 4;
  r.nFamily = bootward::kFamily74k;
  r.nMajorVer = 7;
  r.nMinorVer = 1;
  r.bCfgPresent = 1;
  r.nStatus = bootward::kStatusInProgress;
  DWORD started = 0;
  bootward::testing::InDialog(dialog, [&](bootward::CUpgradeDlg* dlg) {
    dlg->rScratch() = r;
    ASSERT_TRUE(dlg->bAppendDevice());
    started = GetTickCount();
    dlg->vStartVerify();
    // Timeout 1 is raised to two minutes; nine requests a tick are held to five.
    EXPECT_EQ(dlg->dwVerifyLimit(), 120000u);
    EXPECT_EQ(dlg->wRequestsPerTick(), 5);
  });
  ASSERT_TRUE(PumpUntil([] { return Render().find("\\tTimeout\"") != std::string::npos; }, std::chrono::seconds(30)))
      << Render();
  const DWORD elapsed = GetTickCount() - started;
  EXPECT_GE(elapsed, 120000u);
  EXPECT_LE(elapsed, 126000u);
  const std::string log = Read(win::StationFolder("suite") / "bootward.log");
  EXPECT_NE(log.find("Start Upgrade Verify. timeout value is 2 minutes.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Sending request, m_nTotal= 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Verify Timeout.\r\n"), std::string::npos) << log;
  Shutdown();
}

// The place of a reply message in BOOTWARD's table.
int MessagePlace(const char* name) {
  for (int i = 0; i < int(std::size(bootward::kReplyMessages)); ++i)
    if (std::string(bootward::kReplyMessages[i]) == name) return i;
  return -1;
}

// The reply the translator hands back for a request of `names` from
// `address`: the values as the agent reads them back, built by VARPACK.
HGLOBAL AgentReply(const char* names, const std::vector<std::string>& values, const char* address) {
  const LONG session = varsess::OpenSession();
  HGLOBAL list;
  HGLOBAL hpd{};
  if (varsess::MakeNameList(session, 0, names, 0, WORD(values.size()), &list) == 0) {
    HGLOBAL desc = varpack::MakeDescriptor(nullptr, list, -1, 3, 0);
    std::uint8_t dest[11] = {};
    corlan::TextToNetAddr(dest, address);
    if (desc) hpd = varpack::BuildHpd(nullptr, list, desc, HGLOBAL(), 1, HWND(), 1, 1, 0, dest, "public", 0);
    for (std::size_t i = 0; hpd && i < values.size(); ++i)
      EXPECT_EQ(varpack::SetValue(hpd, WORD(i), values[i].c_str(), WORD(values[i].size()), nullptr), 0) << values[i];
  }
  varsess::CloseSession(session);
  return hpd;
}

// Hands the one request out its reply (in the dialog's task).
void Answer(bootward::CUpgradeDlg* dlg, const char* message, const char* names, const std::vector<std::string>& values,
            const char* address, WORD code = 0) {
  const std::vector<WORD> out = dlg->vRequestsOut();
  ASSERT_EQ(out.size(), 1u) << message;
  HGLOBAL hpd = AgentReply(names, values, address);
  ASSERT_TRUE(hpd) << message;
  dlg->vUpgradeReply(MessagePlace(message), code, out[0], hpd);
}

// In the dialog's task: appends `rec` to the empty table, selects it,
// presses Upgrade at `minute` (seconds since 1970 / 60) with `reboot` in
// "Reboot in:" and gives the pass its first tick.
void UpgradeAlone(HWND dialog, bootward::CUpgradeDlg* dlg, const bootward::DeviceRec& rec, long minute,
                  const char* reboot) {
  dlg->rScratch() = rec;
  ASSERT_TRUE(dlg->bAppendDevice());
  dlg->vRefillDeviceList(FALSE);
  SendMessage(GetDlgItem(dialog, bootward::IDC_DEVICES), LB_SETSEL, TRUE, 0);
  dlg->OnSelChangeDevices();
  SetDlgItemText(dialog, bootward::IDC_REBOOT_MINUTES, reboot);
  win::testing::SetVirtualWallTime(std::int64_t(minute) * 60);
  dlg->OnOK();
  ASSERT_EQ(dlg->lUpgradeMinute(), minute);
  ASSERT_EQ(dlg->vWorkRecords(), std::vector<int>{0});
  dlg->OnTimer(bootward::IDT_UPGRADE);
}

// Appends `rec` to an empty table, selects it and presses Upgrade at
// `minute` (seconds since 1970 / 60) with `reboot` in "Reboot in:"; the first
// tick sends its download, which is answered as accepted.
void UpgradeWithDownloadAccepted(HWND dialog, const bootward::DeviceRec& rec, long minute, const char* reboot,
                                 const std::string& root) {
  const std::string s = StationAddress();
  bootward::testing::InDialog(dialog, [&](bootward::CUpgradeDlg* dlg) {
    UpgradeAlone(dialog, dlg, rec, minute, reboot);
    if (rec.nSubIndx == 0)
      Answer(dlg, "wm_SetTwinBoot", "hvAgMyIfLdSvrAddr\nhvAgMyIfImgFname\nwxAgInfoImgDownload",
             {s, root + "twin530.img", "download"}, "127.0.0.1");
    else
      Answer(dlg, "wm_CrlxUpgradePRBDownload",
             "hvAgMyIfLdSvrAddr\nwxPRBInfoImgLoadMode\nwxPRBInfoImgSaveMode\nwxPRBImgFname\nwxPRBImgDownload",
             {s, "locAsBk", "writeIfDiff", root + "prb22.img", "download"}, "127.0.0.1");
    EXPECT_EQ(dlg->vDevices()[0].nStatus, bootward::kStatusDownload);
  });
}

// A record at 127.0.0.1 that loads its image itself: the TwinBoot agent
// (sub-index 0) or a sub-module of its chassis.
bootward::DeviceRec SelfLoadingRec(const char* module, std::int16_t id, std::int16_t type, std::int16_t family,
                                   const char* target, std::int16_t major, std::int16_t minor, std::int16_t sub) {
  bootward::DeviceRec r{};
  corlan::TextToNetAddr(r.naAgent, "127.0.0.1");
  std::strncpy(r.szModuleName, module, sizeof r.szModuleName - 1);
  std::strncpy(r.szTargetVer, target, sizeof r.szTargetVer - 1);
  r.nModuleId = id;
  r.nModuleType = type;
  r.nFamily = family;
  r.nMajorVer = major;
  r.nMinorVer = minor;
  r.nIfIndx = 1;
  r.nSubIndx = sub;
  r.bTwinBoot = 1;
  return r;
}
bootward::DeviceRec TwinBootRec() { return SelfLoadingRec("TWIN52", 5205, 3, bootward::kFamily52k, "5.30", 5, 2, 0); }
bootward::DeviceRec PrbRec() { return SelfLoadingRec("PRB21_A", 21, 4, bootward::kFamilyPrb, "2.20", 2, 1, 1); }

// BOOTWARD on a silent port with `rec` upgraded from minute 1000 with 60
// minutes' delay, its download accepted.
HWND StartDownloading(peer::XltrStation& station, const bootward::DeviceRec& rec) {
  std::string root;
  HWND dialog = StartSilent(station, "5205, 3, TWIN52, 52k TwinBoot\r\n", &root);
  if (!dialog) return dialog;
  Write(root + "bootptab", "twin|ht=ethernet|ha=0a3fd6520005|ip=127.0.0.1|hd=/x|bf=twinold.img\r\n");
  UpgradeWithDownloadAccepted(dialog, rec, 1000, "60", root);
  return dialog;
}

// A TwinBoot agent and a sub-module whose downloads were accepted and which
// then answer no poll: one poll is out at a time, and the row ends "Timeout"
// once the verification's limit (Timeout 1: two minutes) has passed.
TEST(BootWardUpgradePeer, ADownloadWhosePollsGoUnansweredEndsTimeoutAfterTwoMinutes) {
  for (const bootward::DeviceRec& rec : {TwinBootRec(), PrbRec()}) {
    SCOPED_TRACE(rec.szModuleName);
    peer::XltrStation station(win::ClockKind::Virtual);
    HWND dialog = StartDownloading(station, rec);
    ASSERT_TRUE(dialog);
    const DWORD started = GetTickCount();
    std::size_t most = 0;
    DWORD ended = 0;
    std::int16_t status = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
          bootward::testing::InDialog(dialog, [&](bootward::CUpgradeDlg* dlg) {
            most = std::max(most, dlg->vRequestsOut().size());
            status = dlg->vDevices()[0].nStatus;
            if (status != bootward::kStatusDownload && !ended) ended = GetTickCount();
          });
          return status != bootward::kStatusDownload;
        },
        std::chrono::seconds(60)))
        << Render();
    EXPECT_EQ(status, bootward::kStatusTimeout) << Render();
    EXPECT_LE(most, 1u);
    EXPECT_GE(ended - started, 120000u);
    EXPECT_LE(ended - started, 150000u);
    // The pass goes on to the verification, which has nothing left to wait for.
    ASSERT_TRUE(WaitForVerifyEnd()) << Render();
    EXPECT_NE(Render().find("\\tTimeout\""), std::string::npos) << Render();
    Shutdown();
  }
}

// The TwinBoot schedule asks for the minutes left of the delay counted from
// the upgrade's start minute: started at minute 1000 with 60 minutes, image 2
// seen at minute 1010 gives 50, at minute 1070 -10; the reply that reads the
// schedule back gives "Scheduled", one that timed out (106) "Failed" even
// though it holds the values sent.
TEST(BootWardUpgradePeer, TheTwinBootScheduleCountsFromTheUpgradesStartMinute) {
  struct Case {
    long seen;
    const char* minutes;
    WORD code;
    std::int16_t status;
    const char* shown;
  };
  for (const Case& c : {Case{1010, "50", 0, bootward::kStatusScheduled, "Scheduled"},
                        Case{1070, "-10", 0, bootward::kStatusScheduled, "Scheduled"},
                        Case{1010, "50", 106, bootward::kStatusFailed, "Failed"}}) {
    SCOPED_TRACE(c.minutes);
    peer::XltrStation station(win::ClockKind::Virtual);
    HWND dialog = StartDownloading(station, TwinBootRec());
    ASSERT_TRUE(dialog);
    bootward::testing::InDialog(dialog, [&](bootward::CUpgradeDlg* dlg) {
      win::testing::SetVirtualWallTime(std::int64_t(c.seen) * 60);
      dlg->OnTimer(bootward::IDT_UPGRADE);
      Answer(dlg, "wm_BootwVerify", "wxTwinBootImage1VerDate\nwxTwinBootImage2VerDate",
             {"V5.2.0 2026-03-01", "V5.3.0 2026-06-01"}, "127.0.0.1");
      Answer(dlg, "wm_SetTwinBootSchedule", "wxTwinBootNxtBootImage\nwxTwinBootScheduleBoot\nhvAgInfoImgLoadMode",
             {"image2", c.minutes, "local"}, "127.0.0.1", c.code);
      EXPECT_EQ(dlg->vDevices()[0].nStatus, c.status);
    });
    const std::string log = Read(win::StationFolder("suite") / "bootward.log");
    EXPECT_NE(log.find(std::string("Setting device 127.0.0.1 to boot at ") + c.minutes + " with image2 image\n"),
              std::string::npos)
        << log;
    ASSERT_TRUE(WaitForVerifyEnd()) << Render();
    EXPECT_NE(Render().find(std::string("\\t") + c.shown + "\""), std::string::npos) << Render();
    Shutdown();
  }
}

// A step that sends nothing fails its record at once: a 46k file without an
// image line, a 52k file without a line for the agent's interface, a 74k
// agent whose BOOTP table cannot be read. No set goes out and the file stays.
TEST(BootWardUpgradePeer, AStepThatSendsNothingFailsItsRecord) {
  struct Case {
    std::int16_t family, module, ifIndx;
    const char* target;
    const char* cfg;   // the record's file in ROOTDIR, written with `text`; none for 74k
    const char* text;
  };
  const Case cases[] = {
      {bootward::kFamily46k, 4602, 0, "5.10", "hub46.cfg", "# comments only\r\n# no image\r\n"},
      {bootward::kFamily52k, 5201, 2, "5.20", "hub52.cfg", "hvAgMyIfImgFname.3 \"other.img\"\r\n"},
      {bootward::kFamily74k, 7401, 0, "7.20", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    peer::XltrStation station(win::ClockKind::Virtual);
    std::string root;
    HWND dialog = StartSilent(station, "4602, 2, HUB46K, 46k Hub Agent\r\n", &root);
    ASSERT_TRUE(dialog);
    bootward::DeviceRec r{};
    corlan::TextToNetAddr(r.naAgent, "127.0.0.1");
    std::strncpy(r.szTargetVer, c.target, sizeof r.szTargetVer - 1);
    if (c.cfg) {
      Write(root + c.cfg, c.text);
      std::strncpy(r.szCfgFile, (root + c.cfg).c_str(), sizeof r.szCfgFile - 1);
    }
    r.nFamily = c.family;
    r.nModuleId = c.module;
    r.nModuleType = 2;
    r.nMajorVer = 4;
    r.nIfIndx = c.ifIndx;
    r.bCfgPresent = 1;
    bootward::testing::InDialog(dialog, [&](bootward::CUpgradeDlg* dlg) {
      UpgradeAlone(dialog, dlg, r, 1000, "");
      EXPECT_TRUE(dlg->vRequestsOut().empty());
      EXPECT_EQ(dlg->vDevices()[0].nStatus, bootward::kStatusFailed);
    });
    if (c.cfg) {
      EXPECT_EQ(Read(root + c.cfg), c.text);
    }
    ASSERT_TRUE(WaitForVerifyEnd()) << Render();
    EXPECT_NE(Render().find("\\tFailed\""), std::string::npos) << Render();
    Shutdown();
  }
}

}  // namespace
