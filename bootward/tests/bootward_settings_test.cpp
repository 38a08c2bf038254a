// bootward.ini and win.ini [IMGSERV] read with the bad-input rules: counts
// held to 0..1000, values that do not parse count as 0, texts cut to their
// fields, [simulation] values that do not parse skipped and an address
// listed twice kept once, missing files giving the defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "bootward/settings.h"
#include "corlan/corlan.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

using namespace bootward;

class Settings : public ::testing::Test {
 protected:
  std::string Ini(const std::string& text) {
    station_.WriteSuiteFile("bootward.ini", text);
    return (station_.suite() / "bootward.ini").string();
  }
  win::testing::TempStation station_;
};

TEST_F(Settings, NumbersAndCountsFollowTheBadInputRules) {
  const std::string ini = Ini(
      "[Preference]\r\nTimeout=12abc\r\nNumberOfRequest= 3 \r\ndebug=\r\n"
      "[SkipCfg]\r\nNoOfEntries=3\r\n1=4602\r\n2=1234567890\r\n"
      "[AGC Type]\r\nNoOfEntries=5000\r\n1=3,4,1\r\n2=7\r\n3=x,2,3\r\n"
      "[PRU]\r\nNoOfEntries=-4\r\n"
      "[TwinBoot]\r\nNoOfEntries=1\r\n1=4602,5,1,extra\r\n");
  struct Case {
    const char* key;
    long value;
  };
  for (const Case& c : {Case{"Timeout", 0}, Case{"NumberOfRequest", 3}, Case{"debug", 0}, Case{"Editor", -7}})
    EXPECT_EQ(lIniNumber("Preference", c.key, -7, ini), c.value) << c.key;
  // A missing row reads as module ID 0; so does one that is no 16-bit number.
  EXPECT_EQ(vReadSkipList(ini), (std::vector<std::int16_t>{4602, 0, 0}));
  EXPECT_EQ(iIniCount("AGC Type", "NoOfEntries", ini), kMaxTableCount);
  EXPECT_EQ(iIniCount("PRU", "NoOfEntries", ini), 0);
  const auto agc = vReadAgcTypes(ini, false);
  ASSERT_EQ(agc.size(), std::size_t(kMaxTableCount));
  EXPECT_EQ(agc[0].a, 3);
  EXPECT_EQ(agc[0].c, 1);
  EXPECT_EQ(agc[1].a, 7);
  EXPECT_EQ(agc[1].b, 0);
  EXPECT_EQ(agc[2].a, 0);
  EXPECT_EQ(agc[3].a, 0);  // rows past the file read "0"
  EXPECT_TRUE(vReadPrus(ini).empty());
  ASSERT_EQ(vReadTwinBoots(ini).size(), 1u);
  EXPECT_EQ(vReadTwinBoots(ini)[0].minor, 1);
}

TEST_F(Settings, SimulationKeepsEachParsedAddressOnce) {
  const std::string ini = Ini(
      "[simulation]\r\nhub1=10.1.1.5\r\nbad=10.1.1\r\nagain=10.1.1.5\r\nname=hub.example\r\n"
      "averyveryverylongkey=10.1.1.8\r\nhub2= 10.1.1.6 \r\n");
  std::vector<std::string> texts;
  for (const auto& addr : vReadSimulation(ini)) {
    char text[corlan::kNetAddrTextMax + 1];
    corlan::NetAddrToText(addr.data(), text);
    texts.push_back(text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"10.1.1.5", "10.1.1.6"}));
}

TEST_F(Settings, MissingFilesGiveTheDefaults) {
  const std::string ini = (station_.suite() / "none.ini").string();
  EXPECT_EQ(lIniNumber("Preference", "Timeout", 5, ini), 5);
  EXPECT_EQ(sIniText("Preference", "Editor", "notepad.exe", 128, ini), "notepad.exe");
  EXPECT_EQ(iChassisGroupCount(ini), 0);
  EXPECT_TRUE(vReadSimulation(ini).empty());
  EXPECT_EQ(sRootDir(), "");
  // ROOTDIR gets its final separator; texts are cut to their fields.
  std::ofstream(win::StationFolder("windows") / "win.ini")
      << "[IMGSERV]\r\nROOTDIR=c:\\tftp\r\nBootpFile=" << std::string(300, 'b') << "\r\n";
  EXPECT_EQ(sRootDir(), "c:\\tftp\\");
  EXPECT_EQ(sBootpFile(), std::string(127, 'b'));
  EXPECT_EQ(sIniText("ChassisGroup", "2", "", 32, Ini("[ChassisGroup]\r\n2=" + std::string(50, 'g') + "\r\n")),
            std::string(31, 'g'));
}

}  // namespace
