// The bridge's smaller pieces: the Devices file and its line form, the
// watchdog's period, the program-start messages, the device buffer and the
// platform's address text of a NetAddr.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "../src/bridge.h"
#include "bridge_task.h"
#include "corlan/corlan.h"
#include "maplink/inifile.h"
#include "maplink/maplink.h"
#include "maplink/ovdevice.h"
#include "mplkproc/mplkproc.h"
#include "openview/ov.h"
#include "translator/bytes.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/timers.h"
#include "win/messages.h"
#include "win/window.h"

namespace {

using namespace maplink;
using win::testing::RunInTask;

// The class adds nothing of its own: station_ and AsBridge come from the base, and the tests that
// need a running bridge do their work inside AsBridge.
class Pieces : public bridgetest::BridgeTask {};

struct Line {
  const char* text;
  bool kept;
};

TEST(DevicesLine, FieldsAreReadWithinTheirSizes) {
  // Each string sits at a field's limit or one past it: 40 characters for the description and the
  // symbol, 80 for the object id, where "1.3." plus 76 digits makes exactly 80. An overlong field
  // rejects the whole line instead of being cut.
  const std::string d40(40, 'd'), d41(41, 'd'), o80 = "1.3." + std::string(76, '1'), o81 = o80 + "1";
  const std::string s40(40, 'S'), s41(41, 'S');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\"Hub\" 1.3.6.1.4.1.63217.3.1 2316 HUB 5", true},
      {"  'x\" 1.3.6 1 A 0   ", true},  // any opening character
      {"\"" + d40 + "\" 1.3.6 1 A 0", true},
      {"\"" + d41 + "\" 1.3.6 1 A 0", false},
      {"\"d\" " + o80 + " 1 A 0", true},
      {"\"d\" " + o81 + " 1 A 0", false},
      {"\"d\" 1.3 1 " + s40 + " 0", true},
      {"\"d\" 1.3 1 " + s41 + " 0", false},
      {"\"d\" 1.3 zz A 0", false},
      {"\"d\" 1.3 1 A", false},
      {"\"unterminated 1.3 1 A 0", false},
      {"", false},
  };
  for (const auto& [line, kept] : cases) {
    BYTE entry[kDteSize];
    EXPECT_EQ(bParseDeviceLine(line.c_str(), entry), kept) << line;
  }
  // The type is read as hexadecimal, so the text 2316 has to come out as 0x2316, which is 8982 in
  // decimal. This is also why "zz" fails in the table above.
  BYTE entry[kDteSize];
  ASSERT_TRUE(bParseDeviceLine("\"Tessaron Hub\" 1.3.6.1.4.1.63217.3.1 2316 HUB 5", entry));
  EXPECT_STREQ(reinterpret_cast<char*>(entry + kDteDescription), "Tessaron Hub");
  EXPECT_STREQ(reinterpret_cast<char*>(entry + kDteSymbol), "HUB");
  EXPECT_EQ(translator::ReadLe16(entry + kDteType), 0x2316);
  EXPECT_EQ(translator::ReadLe16(entry + kDteNumber), 5);
  // The table is chosen from the leading part of the object id: the ids under 63217 and under 9
  // land in table 1, the one under 8072 in table 2.
  EXPECT_EQ(iTableOfObjectId("1.3.6.1.4.1.63217.3.1"), 1);
  EXPECT_EQ(iTableOfObjectId("1.3.6.1.4.1.9.1.5.2"), 1);
  EXPECT_EQ(iTableOfObjectId("1.3.6.1.4.1.8072.3"), 2);
}

TEST_F(Pieces, DevicesFileFillsTwoTablesAndIsFreedWhole) {
  std::filesystem::path ov = station_.root() / "ov";
  std::filesystem::create_directories(ov / "OVFiles");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the load reads it. Hub and Switch make up the two entries of table 1 and Other the one
  // of table 2. The blank line and the two overlong descriptions are skipped without ending the
  // load, and the last line counts although no newline follows it.
  std::ofstream(ov / "OVFiles" / "Devices") << "\"Hub\" 1.3.6.1.4.1.63217.3.1 2316 HUB 5\n\n"
                                            << "   \"Other\" 1.3.6.1.4.1.8072.3.2 2310 Router 4   \n"
                                            << "\"" << std::string(600, 'x') << "\" 1.3.6 1 A 0\n"
                                            << "\"" << std::string(41, 'y') << "\" 1.3.6 1 A 0\n"
                                            << "\"Switch\" 1.3.6.1.4.1.63217.3.40 2320 SWITCH 3";
  // A folder that ends in a backslash gets no second one.
  WriteProfileString("OpenView", "OVPath", (ov.string() + "\\").c_str());
  AsBridge([&] {
    // The mark is taken before the load, so a block that vFreeDeviceTypes leaves behind shows up
    // in the check at the end.
    const win::ledger::Mark mark = win::ledger::MarkNow();
    ASSERT_TRUE(bLoadDeviceTypes(B().hInstance));
    EXPECT_EQ(B().typeCount1, 2);
    EXPECT_EQ(B().typeCount2, 1);
    EXPECT_EQ(B().kindCount, 2);  // HUB and BRIDGE
    vFreeDeviceTypes();
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
  });
}

TEST_F(Pieces, AMissingDevicesFileIsNamed) {
  WriteProfileString("OpenView", "OVPath", (station_.root() / "nowhere").string().c_str());
  // The answer is queued before the load, because the message box comes up inside bLoadDeviceTypes
  // and needs a button press to return.
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  AsBridge([&] {
    EXPECT_FALSE(bLoadDeviceTypes(B().hInstance));
    // Freeing is also called after a failed load, when no table was filled.
    vFreeDeviceTypes();
  });
  ASSERT_FALSE(win::RecordedRequests().empty());
  EXPECT_EQ(win::RecordedRequests().back().text,
            "Could Not Open " + (station_.root() / "nowhere").string() + "\\OVFiles\\Devices File ");
  EXPECT_EQ(win::RecordedRequests().back().title, " Error ");
}

// The watchdog's period on the virtual clock: the time until its tick.
DWORD WatchdogPeriod() {
  // The window procedure must convert to a plain function pointer, so its lambda cannot capture
  // and the tick time has to be static. It keeps its value between calls and is therefore reset on
  // the next line; zero means no tick yet.
  static DWORD ticked = 0;
  ticked = 0;
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // Only the first tick is kept, and by the message's own time, so a delay in handling it does
    // not lengthen the measured period.
    if (m == WM_TIMER && !ticked) ticked = GetMessageTime();
    return DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = "Watch";
  RegisterClass(&wc);
  HWND w = CreateWindow("Watch", "", 0, 0, 0, 0, 0, HWND(), HMENU(), win::CurrentInstance(), nullptr);
  DWORD start = GetTickCount();
  // A failed start returns 0, which is below every expected period and so fails the caller's lower
  // bound.
  if (!bStartSyncTimer(w, 100)) return 0;
  win::testing::PumpUntil([] { return ticked != 0; }, std::chrono::seconds(5));
  DestroyWindow(w);
  UnregisterClass("Watch", win::CurrentInstance());
  return ticked - start;
}

TEST_F(Pieces, TheWatchdogWaitsTheSettingPlusFiveAtMostSixty) {
  // A setting of 12 gives 12 + 5 = 17 seconds, and 100 would give 105 but is held to 60. A
  // negative setting gives 30 seconds, not the 35 of a missing one.
  const struct {
    const char* setting;
    DWORD ms;
  } cases[] = {{nullptr, 35000}, {"100", 60000}, {"-10", 30000}, {"12", 17000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "missing");
    // The file left by the previous case is removed first, so that a case without a setting really
    // finds none.
    std::filesystem::remove(station_.suite() / "WATCHDOG.INI");
    if (c.setting) station_.WriteSuiteFile("WATCHDOG.INI", std::string("[Timer]\nTimer=") + c.setting + "\n");
    AsBridge([&] {
      DWORD period = WatchdogPeriod();
      EXPECT_GE(period, c.ms);
      EXPECT_LT(period, c.ms + 200);
    });
  }
}

TEST_F(Pieces, FailedStartsNameTheCommandAndTheCode) {
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  AsBridge([&] {
    TaskTriple t;
    // A failed start must leave the triple without a task, and bIsTaskAlive has to accept such a
    // triple and answer false. Code 2 in the expected text is the platform's file-not-found result
    // from WinExec.
    EXPECT_FALSE(bStartTask(HWND(), "NOSUCHPROG", SW_SHOW, &t));
    EXPECT_FALSE(t.task);
    EXPECT_FALSE(bIsTaskAlive(t));
  });
  ASSERT_FALSE(win::RecordedRequests().empty());
  EXPECT_EQ(win::RecordedRequests().back().text,
            "(DBSYNC-005) WinExec For NOSUCHPROG Failed. File/Path Not Found. Error Code=2 ");
  EXPECT_EQ(win::RecordedRequests().back().title, kSyncCaption);
}

TEST_F(Pieces, ABufferedNetworkGivenTwiceIsMarkedDoneOnce) {
  AsBridge([&] {
    ASSERT_TRUE(bCreateDeviceBuffer());
    BYTE a[11] = {}, b[11] = {}, out[11] = {};
    corlan::TextToNetAddr(a, "10.1.0.0");
    corlan::TextToNetAddr(b, "10.2.0.0");
    ASSERT_TRUE(bAddBufferedNetwork(a, 0, "NET-A", 1));
    ASSERT_TRUE(bAddBufferedNetwork(b, 0, "NET-B", 2));
    // The same address is added again and takes an entry of its own, so the count becomes 3.
    ASSERT_TRUE(bAddBufferedNetwork(a, 0, "NET-A", 3));
    EXPECT_EQ(B().bufferedCount, 3);
    ASSERT_TRUE(bNextBufferedAddress(out));
    EXPECT_EQ(std::memcmp(out, a, 11), 0);
    EXPECT_TRUE(bMarkBufferedDone(a));
    EXPECT_EQ(B().bufferedCount, 1);
    ASSERT_TRUE(bNextBufferedAddress(out));
    EXPECT_EQ(std::memcmp(out, b, 11), 0);
    EXPECT_TRUE(bMarkBufferedDone(b));
    EXPECT_FALSE(bNextBufferedAddress(out));
    EXPECT_TRUE(bFreeDeviceBuffer());
  });
}

TEST_F(Pieces, EnumeratedNetworksLeaveTheBufferForTheNextSynchronisation) {
  AsBridge([&] {
    ASSERT_TRUE(bCreateDeviceBuffer());
    BYTE a[11] = {}, waiting[11] = {}, out[11] = {};
    for (int i = 0; i < 1000; ++i) {
      corlan::TextToNetAddr(a, ("10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".0").c_str());
      ASSERT_TRUE(bAddBufferedNetwork(a, 0, "", DWORD(i)));
      if (i == 500)
        std::memcpy(waiting, a, sizeof a);
      else
        bMarkBufferedDone(a);
    }
    // Entries marked done still occupy their places, so the buffer is full although a single
    // network is waiting.
    EXPECT_FALSE(bAddBufferedNetwork(a, 0, "", 0));  // full
    // The next synchronisation frees the enumerated ones and keeps the one
    // still waiting.
    vPurgeBufferedDone();
    // bufferHeld counts the places in use and bufferedCount those still waiting; after the purge
    // the two agree.
    EXPECT_EQ(B().bufferHeld, 1);
    EXPECT_EQ(B().bufferedCount, 1);
    ASSERT_TRUE(bNextBufferedAddress(out));
    EXPECT_EQ(std::memcmp(out, waiting, sizeof out), 0);
    corlan::TextToNetAddr(a, "10.9.9.0");
    EXPECT_TRUE(bAddBufferedNetwork(a, 0, "", 0));
    EXPECT_TRUE(bFreeDeviceBuffer());
  });
}

TEST_F(Pieces, AnIpxAddressIsWrittenAsNetworkColonNode) {
  AsBridge([&] {
    // The first byte is the address kind, the next four are the network 0000002A and the last six
    // the node 00608C010203.
    BYTE ipx[11] = {2, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x60, 0x8C, 0x01, 0x02, 0x03}, ov[16];
    ASSERT_TRUE(bMakeOvAddress(ov, ipx));
    char text[40];
    // The conversion is given a zeroed 35-byte block with the 16 address bytes at its front, so
    // the bytes after the address are defined.
    BYTE full[35] = {};
    std::memcpy(full, ov, 16);
    ASSERT_EQ(openview::OVNetAddrToString(full, text, sizeof text), 0);
    EXPECT_STREQ(text, "0000002A:00608C010203");
  });
}

TEST_F(Pieces, IniFileWalksTheKeysOfASection) {
  station_.WriteSuiteFile("maplink.ini", "[Menu]\nPING=a\nSEP=b\nTELNET=c\n[Empty]\n");
  AsBridge([&] {
    CIniFile ini{UINT(IDS_MAPLINK_INI)};  // beside the program's module: the suite folder
    std::string key;
    ASSERT_TRUE(ini.bNextKey("Menu", key));
    EXPECT_EQ(key, "PING");
    ASSERT_TRUE(ini.bNextKey("Menu", key));
    EXPECT_EQ(key, "SEP");
    ASSERT_TRUE(ini.bNextKey("Menu", key));
    EXPECT_EQ(key, "TELNET");
    // The walk keeps its place between calls and reports its end once with false, after which
    // another section can be started on the same object.
    EXPECT_FALSE(ini.bNextKey("Menu", key));
    // An empty section still answers true once, with an empty key, so a caller has to test the key
    // as well as the result.
    ASSERT_TRUE(ini.bNextKey("Empty", key));
    EXPECT_EQ(key, "");
    char value[80];
    // A key that is not there also counts as a successful read and leaves an empty string in the
    // buffer.
    EXPECT_TRUE(bReadMapLinkIni(IDS_ADD_DEVICE_SECTION, "2316", value, sizeof value));
    EXPECT_STREQ(value, "");
  });
}

TEST_F(Pieces, SyncSettingsAndTheBasicList) {
  station_.WriteSuiteFile("CORLAN.INI", "[MPLK]\nShow DbSync Debug=-4\nRun Arp Utility Always=1\n");
  station_.WriteSuiteFile("did.ini", "[52000]\n52kBasicList=52000-A,52000-B\n");
  AsBridge([&] {
    ASSERT_TRUE(bReadSyncSettings());
    EXPECT_EQ(B().debugDisplay, 0);  // a negative value counts as 0
    EXPECT_EQ(B().arpGate, 1);
    // The settings file names no mask, yet the mask must already carry the IP kind in its first
    // byte.
    EXPECT_EQ(B().subnetMask.bytes[0], corlan::kNetAddrIp);
    EXPECT_TRUE(bIsBasicListed("52000-B"));
    EXPECT_FALSE(bIsBasicListed("52000-C"));
  });
  // The value "no" stands for having no list, so even a lookup of that very word finds nothing.
  station_.WriteSuiteFile("did.ini", "[52000]\n52kBasicList=no\n");
  AsBridge([&] { EXPECT_FALSE(bIsBasicListed("no")); });
}

TEST_F(Pieces, StartingMplkProcRecordsItsTaskWhichDiesWithTheSuitesStop) {
  // The program is registered before the bridge runs, so that bStartMplkProc can find it to start.
  mplkproc::RegisterMplkProcProgram();
  AsBridge([&] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Kept";
    RegisterClass(&wc);
    HWND kept = CreateWindow("Kept", "", 0, 0, 0, 0, 0, HWND(), HMENU(), win::CurrentInstance(), nullptr);
    ASSERT_TRUE(bStartMplkProc(kept));
    EXPECT_TRUE(bIsMplkProcAlive());
    PostMessage(HWND_BROADCAST, RegisterWindowMessage(kShutdownMessage), 0, 0);
    // The broadcast is only posted, so the started task ends some time later, once messages have
    // been pumped.
    EXPECT_TRUE(win::testing::PumpUntil([] { return !bIsMplkProcAlive(); }, std::chrono::seconds(5)));
    DestroyWindow(kept);
  });
}

}  // namespace
