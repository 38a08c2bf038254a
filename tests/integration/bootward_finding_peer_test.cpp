// BOOTWARD's finding pass against the simulated hub agents (one snmpd per
// agent on 127.0.0.x, the real translator, the real clock): every kind of
// agent is classified and asked its family's objects, and the Image Upgrade
// list then shows each with its exact row; the agent at a silent address,
// the one outside the maker's arc and the 52k agents on interface 300 and in
// group 300 (whose low bytes name other rows) are not listed. Every wait is bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bootward/bootward.h"
#include "peer/unit_fleet.h"
#include "peer/xltr_station.h"
#include "pduforms/pduforms.h"
#include "ui/headless.h"
#include "ui/script.h"
#include "ui/script_testing.h"
#include "win/memory_ledger.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using win::testing::PumpUntil;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string Play(const std::string& text, std::chrono::seconds limit) { return ui::testing::PlayToEnd(text, limit); }

TEST(BootWardFindingPeer, TheListShowsEachKindWithItsRowAndLeavesOutWhatDoesNotQualify) {
  peer::XltrStation station;
  std::string error;
  peer::FleetOptions options;
  std::unique_ptr<peer::Fleet> fleet = peer::Fleet::Start(options, &error);
  ASSERT_TRUE(fleet) << error;
  station.Settings(fleet->port(), peer::FreeUdpPort());
  ASSERT_TRUE(fleet->Register(&error)) << error;
  pduforms::RegisterPduforms();
  bootward::vRegisterBootWardProgram();

  const fs::path root = station.root() / "tftp";
  Write(root / "hub46a.cfg", "hub520.img\r\n");
  Write(root / "hub52.cfg", "hub52.img\r\n");
  Write(win::StationFolder("windows") / "win.ini",
        "[windows]\r\n\r\n[IMGSERV]\r\nROOTDIR=" + root.string() + "/\r\nBootpFile=" + root.string() + "/bootptab\r\n");
  Write(win::StationFolder("suite") / "bootward.ini",
        "[Preference]\r\ndebug=1\r\n\r\n[AGC Type]\r\nNoOfEntries=2\r\n1=33,0,1\r\n2=74,0,3\r\n\r\n"
        "[Sub Agent]\r\nNoOfEntries=1\r\n1=5201,1\r\n\r\n[PRU]\r\nNoOfEntries=1\r\n1=PRB21,21,4\r\n\r\n"
        "[TwinBoot]\r\nNoOfEntries=1\r\n1=5205,5,2\r\n");
  Write(win::StationFolder("suite") / "modinfo.txt",
        "4601, 2, HUB46A, 46k Hub One\r\n4602, 2, HUB46K, 46k Hub Agent\r\n5201, 3, HUB52K, 52k Hub Agent\r\n"
        "5202, 3, HUB52S, 52k Skip Agent\r\n5205, 3, TWIN52, 52k TwinBoot\r\n7401, 4, SW74K, 74k Switch\r\n");
  Write(win::StationFolder("suite") / "module.txt",
        "4601, 5.20, hub520.img\r\n4602, 5.10, hub510.img\r\n21, 2.20, prb22.img\r\n7401, 7.00, sw70.img\r\n");

  ASSERT_EQ(Play("start bootward.exe\nwait text \"Image Upgrade\" \"Total Device = 9\" 150\n", std::chrono::seconds(160)),
            "");
  HWND dialog = ui::FindTopWindow("Image Upgrade");
  ASSERT_TRUE(dialog);
  const std::string shown = ui::RenderWindow(dialog);
  auto at = [&](const char* name) { return fleet->Find(name)->address(); };
  // Address, module, revision, version, "?" for a file not in ROOTDIR, file, target, status.
  const std::vector<std::string> rows = {
      at("hub46k-one") + "\\tHUB46A\\t Rev D\\t5.10\\t\\thub46a.cfg\\t5.20\\t",
      at("hub46k-two") + "\\tHUB46K\\t Rev C\\t4.20\\t?\\thub46b.cfg\\t5.10\\t",
      at("hub46k-long") + "\\tHUB46K\\t Rev B\\t5.10\\t?\\tINVALID\\tnone\\t",
      at("chas52k-prb") + "\\tHUB52K\\t Rev A\\t5.10\\t\\thub52.cfg\\tnone\\t",
      at("chas52k-prb") + "\\tPRB21_A\\t Rev A\\t2.10\\t\\thub52.cfg\\t2.20\\t",
      at("chas52k-prb") + "\\tPRB21_B\\t Rev A\\t2.10\\t\\thub52.cfg\\t2.20\\t",
      at("chas52k-skip") + "\\tHUB52S\\t Rev A\\t5.10\\t?\\thub52s.cfg\\tnone\\t",
      at("sw74k") + "\\tSW74K\\t Rev A\\t7.10\\t\\tsw74old.img\\tnone\\t",
      at("twin52k") + "\\tTWIN52\\t Rev A\\t5.20\\t?\\ttwin.cfg\\tnone\\t",
  };
  for (const std::string& row : rows) EXPECT_NE(shown.find("\"" + row + "\""), std::string::npos) << row << "\n" << shown;
  for (const char* absent : {"silent", "outside-arc", "chas52k-if300", "chas52k-grp300"})
    EXPECT_EQ(shown.find(at(absent) + "\\t"), std::string::npos) << absent << "\n" << shown;
  // The sub-module with two store rows is listed once.
  std::size_t count = 0;
  for (std::size_t p = shown.find("PRB21_B"); p != std::string::npos; p = shown.find("PRB21_B", p + 1)) ++count;
  EXPECT_EQ(count, 1u) << shown;

  // The traces of debug: each family detected, the silent address timed out, the unknown kind asked as 46k.
  std::ifstream in(win::StationFolder("suite") / "bootward.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string& line : std::vector<std::string>{
           "SysObjID for " + at("hub46k-one") + " = 1.3.6.1.4.1.63217.3.16.1.1.\n",
        "Detected " + at("hub46k-two") + " as a 46K Device\n", "Detected " + at("chas52k-prb") + " as a 52K Device\n",
        "Detected " + at("sw74k") + " as a 74K Device\n", "Error 106 on Get SysObjectId for " + at("silent") + "\n",
        "Detected " + at("outside-arc") + " as a 46K Device\n",
        "Retrieved Sub-Component info for " + at("chas52k-prb") + "\n",
        std::string("Checking Twin boot for Module TWIN52 - 5205 - 5.2\n")})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  HWND frame = FindWindow(bootward::kFrameClass, nullptr);
  ASSERT_TRUE(frame);
  win::testing::RunInTask([frame] { SendMessage(frame, RegisterWindowMessage(bootward::kShutdownMessage), 0, 0); });
  EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)));
  // Every reply's blocks were unlocked and freed.
  for (const auto& b : win::ledger::LiveBlocks())
    EXPECT_EQ(b.file.find("bootward/src"), std::string::npos) << b.file << ":" << b.line;
  EXPECT_TRUE(win::ledger::LockedBlocks().empty());
}

}  // namespace
