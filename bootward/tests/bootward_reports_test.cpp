// The reports of the device table: device.txt and summary.txt of a table
// with an "INVALID" file name, a zero hardware address and module types that
// are no chassis group, against files written out by hand; Save replaces
// the earlier file, and summary.txt without a table keeps only its headings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bootward/reports.h"
#include "corlan/corlan.h"
#include "win/msgbox.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

using namespace bootward;

// Builds one record from a zeroed DeviceRec, so a field that is not passed stays 0 and a record
// without mac has a hardware address of six zero bytes.
DeviceRec Rec(const char* address, const char* module, int rev, int major, int minor, int maint, const char* cfg,
              bool present, const char* target, int type, std::vector<std::uint8_t> mac = {}) {
  DeviceRec r{};
  corlan::TextToNetAddr(r.naAgent, address);
  // At most size - 1 characters are copied, so the last byte keeps its zero from the
  // initialisation and a text that is too long is cut but still terminated.
  std::strncpy(r.szModuleName, module, sizeof r.szModuleName - 1);
  r.nHwRev = std::int16_t(rev);
  r.nMajorVer = std::int16_t(major);
  r.nMinorVer = std::int16_t(minor);
  r.nMaintVer = std::int16_t(maint);
  std::strncpy(r.szCfgFile, cfg, sizeof r.szCfgFile - 1);
  r.bCfgPresent = present ? 1 : 0;
  std::strncpy(r.szTargetVer, target, sizeof r.szTargetVer - 1);
  r.nModuleType = std::int16_t(type);
  for (std::size_t i = 0; i < mac.size() && i < 6; ++i) r.abMacAddr[i] = mac[i];
  // The host name repeats the address text, so the expected Device column reads the same whichever
  // of the two a report prints.
  std::strncpy(r.szHostName, address, sizeof r.szHostName - 1);
  return r;
}

std::vector<DeviceRec> Table() {
  return {Rec("10.1.1.5", "HUB46K", 2, 5, 1, 0, "/tftp/hub1.cfg", true, "5.20", 2, {0x0A, 0x3F, 0xD6, 1, 2, 3}),
          Rec("10.1.1.7", "HUB52K", 0, 2, 0, 1, "INVALID", false, "none", 3),
          Rec("10.1.1.9", "UNKNOWN", 1, 1, 2, 3, "", false, "", -1),
          Rec("10.1.1.11", "SW74K", 0, 3, 0, 0, "c:\\tftp\\abcdefghij.cfg", true, "3.10", 7)};
}

const std::vector<std::string> kGroups{"46k Chassis", "52k Chassis"};

// Revisions print as letters from 0 = A, so 2 gives Rev C, and versions as major, point, minor,
// maint, so 1, 2, 3 gives 1.23. A "?" marks an absent configuration file. Names lose their folder
// after either kind of slash, and the part before the extension is cut to eight characters:
// abcdefghij.cfg becomes abcdefgh.cfg.
constexpr char kDeviceByAddress[] =
    "Device:                Module:  Rev:   Ver:       Config:        Rcmd:\r\n"
    "\r\n"
    "\r\n"
    "10.1.1.5               HUB46K   Rev C  5.10       hub1.cfg       5.20\r\n"
    "10.1.1.7               HUB52K   Rev A  2.01     ? INVALID        none\r\n"
    "10.1.1.9               UNKNOWN  Rev B  1.23     ?                \r\n"
    "10.1.1.11              SW74K    Rev A  3.00       abcdefgh.cfg   3.10\r\n";

// The totals add up to 3 for four records: types -1 and 7 both belong to no group, yet only one of
// them is counted as Unknown.
constexpr char kSummary[] =
    "Module ID      Total\r\n"
    "\r\n"
    "\r\n"
    "46k Chassis    1\r\n"
    "52k Chassis    1\r\n"
    "Unknown        1\r\n";

TEST(Reports, DeviceAndSummaryTextsEqualTheHandWrittenFiles) {
  const std::vector<DeviceRec> t = Table();
  EXPECT_EQ(sDeviceReport(t.data(), int(t.size()), 0), kDeviceByAddress);
  // Order 2 puts the hardware address in the first column as twelve hexadecimal digits. The
  // leading line break in the searched texts ties each match to the start of a line.
  const std::string byMac = sDeviceReport(t.data(), 2, 2);
  EXPECT_NE(byMac.find("\r\n0A3FD6010203           HUB46K   Rev C  5.10       hub1.cfg       5.20\r\n"),
            std::string::npos);
  EXPECT_NE(byMac.find("\r\n000000000000           HUB52K   Rev A  2.01     ? INVALID        none\r\n"),
            std::string::npos);
  EXPECT_EQ(sSummaryReport(t.data(), int(t.size()), kGroups), kSummary);
  EXPECT_EQ(vSummaryLines(t.data(), int(t.size()), kGroups),
            (std::vector<std::string>{"46k Chassis\t1", "52k Chassis\t1", "Unknown\t1"}));
}

// Binary mode keeps the carriage returns, which the comparisons include. A file that cannot be
// opened reads as an empty text and so fails the comparison.
std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(Reports, SaveReplacesTheFileAndSummaryWithoutATableKeepsItsHeadings) {
  win::testing::ResetDesktop();
  win::testing::TempStation station;
  const std::vector<DeviceRec> t = Table();
  win::testing::RunInTask([&] {
    // The answer must be queued before the save that asks the question. Answering No still leaves
    // the save's result TRUE.
    win::QueueAnswer({win::UiAnswer::Kind::Button, IDNO});
    EXPECT_TRUE(bSaveDeviceReport(HWND(), t.data(), int(t.size()), 0));
    win::QueueAnswer({win::UiAnswer::Kind::Button, IDNO});
    // One record after four makes the new text shorter, so rows left over from the first save
    // would show in the comparison below.
    EXPECT_TRUE(bSaveDeviceReport(HWND(), t.data(), 1, 0));
    // No table: nothing written, nothing asked.
    EXPECT_FALSE(bSaveDeviceReport(HWND(), nullptr, 0, 0));
    EXPECT_TRUE(bSaveSummaryReport(HWND(), nullptr, 0, kGroups));
  });
  EXPECT_EQ(Read(station.suite() / "device.txt"),
            "Device:                Module:  Rev:   Ver:       Config:        Rcmd:\r\n\r\n\r\n"
            "10.1.1.5               HUB46K   Rev C  5.10       hub1.cfg       5.20\r\n");
  EXPECT_EQ(Read(station.suite() / "summary.txt"), "Module ID      Total\r\n\r\n\r\n");
  const auto boxes = win::RecordedRequests();
  // Only the two device saves with a table ask a question. The check is fatal because the next
  // line indexes the list.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Device Information is output to file " + (station.suite() / "device.txt").string() +
                               ". Do you want to view this file?");
  win::testing::ResetDesktop();
}

}  // namespace
