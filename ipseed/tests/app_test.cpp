// IPSEED as a program on the desktop: the IP and IPX paths of its start,
// every start-up failure with its box and a clean ledger, a second start,
// and the intake of relayed requests up to the ping (drops, hand-backs, the
// problem log, refused blocks). Clock: virtual.
#include <gtest/gtest.h>

#include <functional>

#include "ctl3d/ctl3d.h"
#include "station_fixture.h"
#include "win/trace.h"

namespace {

using namespace ipseedtest;
using win::testing::PumpUntil;

class ipseed_app : public IpSeedStation {};

TEST_F(ipseed_app, StartsMinimisedWithTheInstallerAndStopsOnTheSuitesStop) {
  win::TraceCapture trace;
  HWND frame = Start();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(IsIconic(frame));
  ASSERT_TRUE(PumpUntil([] { return FindWindow("ARRIVAL", nullptr).value() != 0; }));
  // The translator was open only during start-up.
  ASSERT_TRUE(PumpUntil([] { return !FindWindow(nullptr, "SNMP Translator"); }));
  EXPECT_NE(trace.Text().find("Exiting OnCreate() ...\n"), std::string::npos);
  EXPECT_FALSE(FindWindow("IMGSERV", nullptr)) << "ImgservSpawn is 0";
  EXPECT_TRUE(Boxes().empty());
  ASSERT_TRUE(Stop());
  const std::vector<std::string> calls = provkit::Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].rfind("RegisterProgramWindow(", 0), 0u) << calls[calls.size() - 2];
  EXPECT_EQ(calls.back().rfind("UnregisterProgramWindow(", 0), 0u) << calls.back();
  ExpectLedgerClean();
}

TEST_F(ipseed_app, ImgservSpawnStartsTheServerOnceOnly) {
  station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nImgservSpawn=1\r\n");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(FindWindow("IMGSERV", nullptr));
  ASSERT_TRUE(Stop());
  // A server that runs already is not started a second time.
  ASSERT_TRUE(Start());
  EXPECT_EQ(WindowsOfClass("IMGSERV"), 1);
}

// Each start that cannot go on shows its box, ends the program and leaves no block behind.
TEST_F(ipseed_app, StartFailuresShowTheirBoxAndLeaveNothing) {
  struct Case {
    const char* name;
    std::function<void(ipseed_app&)> arrange;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases{
      {"ipx without feeder",
       [](ipseed_app& t) { t.station_.WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=IPX\r\n"); },
       {"IpSeed requires an IP Stack to work. Please exit IpSeed, install an IP stack and run Setup again!"}},
      {"ipx with a feeder that does not start",
       [](ipseed_app& t) {
         t.station_.WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=ipx\r\n");
         t.station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nFeederSpawn=1\r\n");
       },
       {"Failed to start TFTP server"}},
      {"imgserv that does not start",
       [](ipseed_app& t) {
         t.station_.WriteSuiteFile("bootward.ini", "[Preference]\r\nImgservSpawn=1\r\n");
         win::RegisterProgram("imgserv", nullptr);
       },
       {"Failed to start BOOTP server"}},
      {"no module list",
       [](ipseed_app& t) { fs::remove(t.station_.suite() / "modlist.txt"); },
       {"Error scanning CFG files\nPlease ensure you have the Agent Configuration Files available on this "
        "Management Station!"}},
      {"ROOTDIR no folder",
       [](ipseed_app& t) { t.WriteWinIni("ROOTDIR=" + (t.tftp_ / "none").string() + "/\r\n"); },
       {"Error scanning IMG files.\nPlease ensure you have the Agent Images available on this Management Station!"}},
      {"no installer",
       [](ipseed_app&) { win::RegisterProgram("arrival", nullptr); },
       {"Failed to start New Device Installer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    fs::remove(station_.suite() / "bootward.ini");
    c.arrange(*this);
    AnswerBoxes(int(c.boxes.size()));
    win::testing::RunInTask([] { WinExec("ipseed.exe", SW_SHOW); });
    ASSERT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10)))
        << testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_FALSE(Frame());
    ExpectLedgerClean();
  }
}

TEST_F(ipseed_app, IpAndIpxListStartsTheIpPath) {
  station_.WriteSuiteFile("corlan.ini",
                          "[Tessaron]\r\nProtocols=IP,IPX\r\nStacks=WINSOCK\r\nDefaultRouter=127.0.0.1\r\n");
  AnswerBoxes(1);
  ASSERT_TRUE(Start());
  // Only the translator's own word on the missing IPX stack.
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to initialize IPX stack.   (XL_004)"});
}

TEST_F(ipseed_app, ASecondStartAsksTheFirstToRestore) {
  ASSERT_TRUE(Start());
  const int tasks = GetNumTasks();
  win::testing::RunInTask([] { WinExec("ipseed.exe", SW_SHOW); });
  ASSERT_TRUE(PumpUntil([tasks] { return GetNumTasks() == tasks; }));
  EXPECT_TRUE(Boxes().empty());
}

class ipseed_intake : public IpSeedStation {
 protected:
  void SetUp() override {
    IpSeedStation::SetUp();
    // 10.9.0.0/16 is the relay's subnet; its block is full.
    station_.WriteSuiteFile("ipseed.cfg", "10.9.0.0, 255.255.0.0, 10.9.1.1, 10.9.1.1, 1\r\n# 10.9.1.1\r\n");
    station_.WriteSuiteFile("ipseed.log", "");
  }
};

// Requests that IPSEED does not take: dropped (handled + 1) or handed back.
TEST_F(ipseed_intake, RequestsNotTakenAreDroppedOrHandedBack) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(PumpUntil([] { return FindWindow("ARRIVAL", nullptr).value() != 0; }));
  struct Case {
    const char* name;
    Hub hub;
    int handled;   // -1: handed back
    const char* logged;
  };
  Hub other;
  other.mac[2] = 0xD7;
  Hub type0, type8, no43, relayed, inTable;
  type0.htype = 0;
  type8.htype = 8;
  no43.option43 = false;
  const std::uint8_t relay[4] = {10, 9, 0, 1};
  std::memcpy(relayed.giaddr, relay, 4);
  inTable.mac[5] = 0x77;
  Write(tftp_ / "bootptab", "iphub00078|ht=ethernet|ha=0a3fd6010277|ip=10.9.1.1\r\n");
  const std::vector<Case> cases{
      {"hardware type 0", type0, 1, nullptr},
      {"hardware type 8", type8, 1, nullptr},
      {"another maker", other, 1, nullptr},
      {"no option 43", no43, -1, nullptr},
      {"a hub with its host line", inTable, 1, nullptr},
      {"no free address in the relay's subnet", relayed, -1, "no IP range assigned"},
      {"no block in the router's subnet", Hub{}, -1, "no IP range assigned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installer().handedBack.clear();
    const std::string logBefore = Read(station_.suite() / "ipseed.log");
    const int handled = Send(RequestBytes(c.hub));
    EXPECT_EQ(handled, c.handled == -1 ? 0 : c.handled);
    EXPECT_EQ(Installer().handedBack.size(), c.handled == -1 ? 1u : 0u);
    const std::string added = Read(station_.suite() / "ipseed.log").substr(logBefore.size());
    if (c.logged) EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    else EXPECT_EQ(added, "");
  }
  ExpectLedgerClean();
}

TEST_F(ipseed_intake, WithoutAnInstallerHandBacksAreDropped) {
  Installer().announce = false;
  ASSERT_TRUE(Start());
  win::TraceCapture trace;
  Hub no43;
  no43.option43 = false;
  EXPECT_EQ(Send(RequestBytes(no43)), 1);
  EXPECT_NE(trace.Text().find("IpSeed - ARRIVAL.EXE not available\n"), std::string::npos);
  EXPECT_EQ(Send(RequestBytes(Hub{})), 1);
  EXPECT_TRUE(Installer().handedBack.empty());
}

TEST_F(ipseed_intake, ABlockShorterThanARequestIsRefusedUntouched) {
  ASSERT_TRUE(Start());
  win::TraceCapture trace;
  EXPECT_EQ(Send(RequestBytes(Hub{}), ipseed::kBootpRequestSize - 1), 0);
  EXPECT_NE(trace.Text().find("request block of 722 bytes refused"), std::string::npos);
  EXPECT_EQ(Read(station_.suite() / "ipseed.log"), "");
}

}  // namespace
