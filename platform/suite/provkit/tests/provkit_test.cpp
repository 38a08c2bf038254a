// PROVKIT's tables read from the suite folder (good lines, lines skipped,
// fields cut to their widths, a missing and an unreadable file), the maker's
// prefix check, the trace file and the recorded installation calls.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "provkit/provkit.h"
#include "provkit/records.h"
#include "win/memory.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/trace.h"

namespace {

class provkit_tables : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }
  win::testing::TempStation station_;
};

template <class Ref>
std::vector<std::vector<std::uint8_t>> Records(HGLOBAL block, WORD count, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> out;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
  for (WORD i = 0; p && i < count; ++i) out.emplace_back(p + i * size, p + (i + 1) * size);
  if (p) GlobalUnlock(block);
  return out;
}

TEST_F(provkit_tables, ModuleTableKeepsGoodLinesAndCutsNames) {
  station_.WriteSuiteFile(provkit::kModuleTableFile,
                          "# id, type, name, show name\r\n"
                          "4602, 2, HUB46K, 46k Hub Agent\r\n"
                          "x, 2, BAD, not a number\n"
                          "5201, 3, LONGMODULENAME, " + std::string(60, 'S') + "\n"
                          "7401, 4, SW74K\n"
                          "\n"
                          "7402,-1,SW74K,74k Switch");
  win::TraceCapture trace;
  WORD count = 99;
  HGLOBAL table = provkit::ReadModuleTable(&count);
  ASSERT_TRUE(table);
  ASSERT_EQ(count, 3);
  const auto recs = Records<provkit::ModuleInfoRef>(table, count, provkit::kModuleInfoSize);
  struct Want {
    int id, type;
    std::string name, show;
  };
  const std::vector<Want> want{{4602, 2, "HUB46K", "46k Hub Agent"},
                               {5201, 3, "LONGMODUL", std::string(40, 'S')},
                               {7402, -1, "SW74K", "74k Switch"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    provkit::ModuleInfoRef r(recs[i].data());
    EXPECT_EQ(r.module_id(), want[i].id);
    EXPECT_EQ(r.module_type(), want[i].type);
    EXPECT_EQ(r.module_name(), want[i].name);
    EXPECT_EQ(r.show_name(), want[i].show);
    EXPECT_EQ(recs[i][provkit::kMiModuleName + provkit::kMiModuleNameSize - 1], 0);
  }
  EXPECT_NE(trace.Text().find("modinfo.txt line 3 skipped"), std::string::npos);
  EXPECT_NE(trace.Text().find("modinfo.txt line 5 skipped"), std::string::npos);
  GlobalFree(table);
}

TEST_F(provkit_tables, ImageTableChecksVersionsAndNames) {
  station_.WriteSuiteFile("module.txt",
                          "4602, 5.10, hub46k.img\n"
                          "4602, 1234567890, long.img\n"
                          "4602, 5.20, toolongname.img\n"
                          "4602, 5.30, a.b.c\n"
                          "4602, 5.40, ../x.img\n"
                          "5201, 2.01, HUB52.BIN\n");
  WORD count = 0;
  HGLOBAL table = provkit::ReadImageTable("module.txt", &count);
  ASSERT_TRUE(table);
  ASSERT_EQ(count, 2);
  const auto recs = Records<provkit::ModuleImageRef>(table, count, provkit::kModuleImageSize);
  EXPECT_EQ(provkit::ModuleImageRef(recs[0].data()).version(), "5.10");
  EXPECT_EQ(provkit::ModuleImageRef(recs[0].data()).image_name(), "hub46k.img");
  EXPECT_EQ(provkit::ModuleImageRef(recs[1].data()).module_id(), 5201);
  EXPECT_EQ(provkit::ModuleImageRef(recs[1].data()).image_name(), "HUB52.BIN");
  GlobalFree(table);
}

TEST_F(provkit_tables, MissingFileIsAnEmptyTableUnreadableIsZero) {
  WORD count = 7;
  HGLOBAL empty = provkit::ReadModuleTable(&count);
  EXPECT_TRUE(empty);
  EXPECT_EQ(count, 0);
  GlobalFree(empty);
  // A folder where the file should be cannot be read.
  std::filesystem::create_directory(station_.suite() / "module.txt");
  count = 7;
  EXPECT_FALSE(provkit::ReadImageTable("module.txt", &count));
  EXPECT_EQ(count, 0);
  // Only a file of the suite folder is read.
  EXPECT_FALSE(provkit::ReadImageTable("../windows/win.ini", &count));
}

TEST_F(provkit_tables, AcceptsOnlyTheMakersPrefix) {
  const std::uint8_t ours[6] = {0x0A, 0x3F, 0xD6, 1, 2, 3};
  const std::uint8_t other[6] = {0x0A, 0x3F, 0xD7, 1, 2, 3};
  EXPECT_TRUE(provkit::AcceptHardwareAddress(ours));
  EXPECT_FALSE(provkit::AcceptHardwareAddress(other));
  EXPECT_FALSE(provkit::AcceptHardwareAddress(nullptr));
}

TEST_F(provkit_tables, TraceAppendsToAPrivateFile) {
  const std::string path = (station_.suite() / "bootward.log").string();
  ASSERT_TRUE(provkit::AppendTrace(path.c_str(), "one\r\n"));
  ASSERT_TRUE(provkit::AppendTrace(path.c_str(), "two\r\n"));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "one\r\ntwo\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(provkit::AppendTrace((station_.suite() / "no" / "such.log").string().c_str(), "x"));
}

TEST_F(provkit_tables, InstallationCallsAreRecorded) {
  provkit::NewDeviceInstallation(HWND(0x12), 0, 0);
  provkit::SetupDialog(HWND(0x34));
  const std::uint8_t addr[11] = {1, 10, 0, 0, 9};
  provkit::SetStationAddress(addr);
  provkit::BeforeConfigEdit("/r/a.cfg", "x", "y", 0, 1);
  EXPECT_FALSE(provkit::FilterMessage(nullptr));
  EXPECT_EQ(provkit::Calls(), (std::vector<std::string>{"NewDeviceInstallation(0012,0,0)", "SetupDialog(0034)",
                                                       "SetStationAddress(1:10.0.0.9)",
                                                       "BeforeConfigEdit(/r/a.cfg,x,y,0,1)"}));
  EXPECT_EQ(provkit::FilterCalls(), 1u);
  EXPECT_EQ(provkit::InitInstallLibrary(), 1);
}

}  // namespace
