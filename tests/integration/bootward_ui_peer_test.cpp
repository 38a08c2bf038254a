// The bootward executable run as a person starts it, with a UI script in
// TESSARON_UI_SCRIPT and a station of its own: without ROOTDIR the UKP-07
// box and the end; with settings and no devices "Total Device = 0", Show by
// holding "All", the group and the show names, a second start opening no
// window, and Edit with a missing editor giving the spawn box. Clock: real.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "peer/process.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

class BootWardExe : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(station_ / "suite" / "bootward.ini",
          "[Preference]\r\nEditor=nosuchedit.exe\r\n[ChassisGroup]\r\nNoOfChasGroup=1\r\n2=46k Chassis\r\n");
    Write(station_ / "suite" / "modinfo.txt", "4602, 2, HUB46K, 46k Hub Agent\r\n");
    Write(root_ / "hub1.cfg", "hub.img\r\n");
  }
  // Runs bootward with the script to its end; what it wrote to its log.
  std::string Run(const std::string& script) {
    Write(dir_.path() / "script.ui", script);
    const fs::path log = dir_.path() / "bootward.log";
    peer::Child child({BOOTWARD_EXE},
                      {"TESSARON_ROOT=" + station_.string(), "TESSARON_UI_SCRIPT=" + (dir_.path() / "script.ui").string()},
                      log);
    EXPECT_TRUE(child.started());
    EXPECT_TRUE(peer::WaitUntil([&] { return !child.Running(); }, std::chrono::seconds(60)));
    return Read(log);
  }
  peer::TempDir dir_{"bwui"};
  fs::path station_ = dir_.path() / "station";
  fs::path root_ = dir_.path() / "tftp";
};

TEST_F(BootWardExe, WithoutRootDirTheProgramShowsUkp07AndEnds) {
  Write(station_ / "windows" / "win.ini", "[windows]\r\n");
  const std::string log = Run("answer box OK\n");
  EXPECT_EQ(log.find("ui script"), std::string::npos) << log;
}

TEST_F(BootWardExe, EmptyStationSecondStartAndEditWithoutEditor) {
  Write(station_ / "windows" / "win.ini",
        "[windows]\r\n[IMGSERV]\r\nROOTDIR=" + root_.string() + "/\r\nBootpFile=" + root_.string() + "/bootptab\r\n");
  const fs::path first = dir_.path() / "first.txt", second = dir_.path() / "second.txt";
  const std::string log = Run("wait window \"Image Upgrade\" 30\n"
                              "wait text \"Image Upgrade\" \"Total Device = 0\" 60\n"
                              "render \"Image Upgrade\" to \"" + first.string() + "\"\n"
                              "start bootward.exe\n"
                              "click \"Image Upgrade\" 114\n"
                              "answer file \"" + (root_ / "hub1.cfg").string() + "\"\n"
                              "wait window \"Error\"\n"
                              "render \"Error\" to \"" + second.string() + "\"\n"
                              "answer box OK\n"
                              "click \"Image Upgrade\" 2\n");
  EXPECT_EQ(log.find("ui script"), std::string::npos) << log;
  const std::string shown = Read(first);
  for (const char* text : {"Total Device = 0", "\"All\"", "\"46k Chassis\"", "\"46k Hub Agent\""})
    EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
  EXPECT_NE(Read(second).find("Application spawn failed - \\\"nosuchedit.exe " + (root_ / "hub1.cfg").string() +
                              "\\\", File was not found. "),
            std::string::npos)
      << Read(second);
}

}  // namespace
