// PROVKIT's tables read from the suite folder (good lines, lines skipped,
// fields cut to their widths, a missing and an unreadable file), the maker's
// prefix check, the trace file and the recorded installation calls.
#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "provkit/provkit.h"
#include "provkit/records.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/trace.h"

namespace {

// station_ is built before SetUp runs and destroyed after TearDown, so both desktop resets happen
// while the station's folders still exist.
class ProvkitTables : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }
  win::testing::TempStation station_;
};

// Copies each record into a vector of its own, so that the tests can go on reading after the block
// is unlocked. The block must hold at least count * size bytes; a handle that cannot be locked
// gives an empty list.
template <class Ref>
std::vector<std::vector<std::uint8_t>> Records(HGLOBAL block, WORD count, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> out;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
  for (WORD i = 0; p && i < count; ++i) out.emplace_back(p + i * size, p + (i + 1) * size);
  if (p) GlobalUnlock(block);
  return out;
}

TEST_F(ProvkitTables, ModuleTableKeepsGoodLinesAndCutsNames) {
  station_.WriteSuiteFile(provkit::kModuleTableFile,
                          "# id, type, name, show name\r\n"
                          "4602, 2, HUB46K, 46k Hub Agent\r\n"
                          "x, 2, BAD, not a number\n"
                          "5201, 3, LONGMODULENAME, " + std::string(60, 'S') + "\n"
                          "7401, 4, SW74K\n"
                          "\n"
                          "7402,-1,SW74K,74k Switch");
  win::TraceCapture trace;
  // Starts at a value the table cannot have, so the 3 below must have been written by the call.
  WORD count = 99;
  HGLOBAL table = provkit::ReadModuleTable(&count);
  ASSERT_TRUE(table);
  ASSERT_EQ(count, 3);
  const auto recs = Records<provkit::ModuleInfoRef>(table, count, provkit::kModuleInfoSize);
  struct Want {
    int id, type;
    std::string name, show;
  };
  // LONGMODULENAME has 14 characters and comes back as the first 9; the 60 letters S come back as
  // 40. An overlong name is cut, it does not cost the line.
  const std::vector<Want> want{{4602, 2, "HUB46K", "46k Hub Agent"},
                               {5201, 3, "LONGMODUL", std::string(40, 'S')},
                               {7402, -1, "SW74K", "74k Switch"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    provkit::ModuleInfoRef r(recs[i].data());
    EXPECT_EQ(r.module_id(), want[i].id);
    EXPECT_EQ(r.module_type(), want[i].type);
    EXPECT_EQ(r.module_name(), want[i].name);
    EXPECT_EQ(r.show_name(), want[i].show);
    // The last byte of the name field stays zero even when the name was cut, so a reader looking
    // for the end never runs into the next field.
    EXPECT_EQ(recs[i][provkit::kMiModuleName + provkit::kMiModuleNameSize - 1], 0);
  }
  EXPECT_NE(trace.Text().find("modinfo.txt line 3 skipped"), std::string::npos);
  EXPECT_NE(trace.Text().find("modinfo.txt line 5 skipped"), std::string::npos);
  GlobalFree(table);
}

// Each of the four middle rows breaks one rule: a version of ten characters, eleven characters
// before the dot, two dots, and a path. Only the first and last rows remain.
TEST_F(ProvkitTables, ImageTableChecksVersionsAndNames) {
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
  // The sixth row of the file is record 1 of the table: skipped rows leave no gap.
  EXPECT_EQ(provkit::ModuleImageRef(recs[1].data()).module_id(), 5201);
  EXPECT_EQ(provkit::ModuleImageRef(recs[1].data()).image_name(), "HUB52.BIN");
  GlobalFree(table);
}

// The count is 0 in both cases, so only the handle tells them apart: a missing file still gives a
// block, which the caller must free, while an unreadable one gives none.
TEST_F(ProvkitTables, MissingFileIsAnEmptyTableUnreadableIsZero) {
  WORD count = 7;
  HGLOBAL empty = provkit::ReadModuleTable(&count);
  EXPECT_TRUE(empty);
  EXPECT_EQ(count, 0);
  GlobalFree(empty);
  // A folder where the file should be cannot be read.
  std::filesystem::create_directory(station_.suite() / "module.txt");
  // Set again, because the call before left 0 and a failing call that wrote nothing would pass
  // unnoticed.
  count = 7;
  EXPECT_FALSE(provkit::ReadImageTable("module.txt", &count));
  EXPECT_EQ(count, 0);
  // Only a file of the suite folder is read.
  EXPECT_FALSE(provkit::ReadImageTable("../windows/win.ini", &count));
}

// The two addresses differ only in their third byte, D6 against D7, so the check has to cover all
// three bytes of the prefix.
TEST_F(ProvkitTables, AcceptsOnlyTheMakersPrefix) {
  const std::uint8_t ours[6] = {0x0A, 0x3F, 0xD6, 1, 2, 3};
  const std::uint8_t other[6] = {0x0A, 0x3F, 0xD7, 1, 2, 3};
  EXPECT_TRUE(provkit::AcceptHardwareAddress(ours));
  EXPECT_FALSE(provkit::AcceptHardwareAddress(other));
  EXPECT_FALSE(provkit::AcceptHardwareAddress(nullptr));
}

TEST_F(ProvkitTables, TraceAppendsToAPrivateFile) {
  const std::string path = (station_.suite() / "bootward.log").string();
  ASSERT_TRUE(provkit::AppendTrace(path.c_str(), "one\r\n"));
  ASSERT_TRUE(provkit::AppendTrace(path.c_str(), "two\r\n"));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "one\r\ntwo\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be exactly read and write for the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file is made when missing, as the first append showed, but a missing folder is not.
  EXPECT_FALSE(provkit::AppendTrace((station_.suite() / "no" / "such.log").string().c_str(), "x"));
}

// The list is compared whole, so it fixes the order of the calls as well and must be empty when
// the test starts. FilterMessage leaves no line in it and is counted separately.
TEST_F(ProvkitTables, InstallationCallsAreRecorded) {
  provkit::NewDeviceInstallation(HWND(0x12), 0, 0);
  provkit::SetupDialog(HWND(0x34));
  const std::uint8_t addr[11] = {1, 10, 0, 0, 9};
  provkit::SetStationAddress(addr);
  provkit::BeforeConfigEdit("/r/a.cfg", "x", "y", 0, 1);
  provkit::RegisterProgramWindow(HWND(0x56));
  provkit::UnregisterProgramWindow(HWND(0x56));
  EXPECT_FALSE(provkit::FilterMessage(nullptr));
  EXPECT_EQ(provkit::Calls(), (std::vector<std::string>{"NewDeviceInstallation(0012,0,0)", "SetupDialog(0034)",
                                                       "SetStationAddress(1:10.0.0.9)",
                                                       "BeforeConfigEdit(/r/a.cfg,x,y,0,1)",
                                                       "RegisterProgramWindow(0056)",
                                                       "UnregisterProgramWindow(0056)"}));
  EXPECT_EQ(provkit::FilterCalls(), 1u);
  EXPECT_EQ(provkit::InitInstallLibrary(), 1);
}

// win.ini [IMGSERV] as the image server's set-up writes it.
class ProvkitImgserv : public ProvkitTables {
 protected:
  // Replaces the whole file, so a test can change its settings midway. The stream is a temporary
  // and closes at the end of the statement, which puts the text on disk before the next library
  // call reads it.
  void WriteWinIni(const std::string& imgserv) {
    std::filesystem::create_directories(win::StationFolder("windows"));
    std::ofstream(win::StationFolder("windows") / "win.ini", std::ios::binary | std::ios::trunc)
        << "[windows]\r\n[IMGSERV]\r\n" << imgserv;
  }
  std::filesystem::path dir(const char* name) {
    const auto d = station_.root() / name;
    std::filesystem::create_directories(d);
    return d;
  }
};

// The root path has 10 characters: a size of 11 holds it with its zero, a size of 10 must fail and
// leave an empty string, since a cut path could name another folder.
TEST_F(ProvkitImgserv, PathsComeWholeOrNotAtAll) {
  const std::string root = "/srv/tftp/";
  WriteWinIni("ROOTDIR=" + root + "\r\nBootpFile=/etc/bootptab\r\nProfileDir=\r\n");
  using Getter = BOOL (*)(char*, WORD);
  struct Case {
    Getter get;
    WORD size;
    BOOL result;
    std::string text;
  };
  const std::vector<Case> cases{
      {provkit::GetRootDir, 129, 1, root},
      {provkit::GetRootDir, WORD(root.size() + 1), 1, root},
      {provkit::GetRootDir, WORD(root.size()), 0, ""},  // no room for the zero: no cut path
      {provkit::GetBootpFile, 128, 1, "/etc/bootptab"},
      {provkit::GetBootpFile, 5, 0, ""},
      {provkit::GetProfileDir, 129, 0, ""},  // empty
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    char buffer[200];
    // With no zero byte in the buffer beforehand, a failing getter passes only if it ends the
    // string itself.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(cases[i].get(buffer, cases[i].size), cases[i].result) << i;
    EXPECT_EQ(std::string(buffer), cases[i].text) << i;
  }
  // A section without the key fails as an empty value does, and the buffer is still cleared.
  WriteWinIni("");
  char buffer[16] = "x";
  EXPECT_FALSE(provkit::GetRootDir(buffer, sizeof buffer));
  EXPECT_EQ(buffer[0], 0);
}

// Existing is not enough: the plain file made below is refused just like the missing folder.
TEST_F(ProvkitImgserv, ScanFailsWhenRootDirIsNoFolder) {
  const auto root = dir("tftp");
  WriteWinIni("ROOTDIR=" + root.string() + "/\r\n");
  EXPECT_TRUE(provkit::InitInstallLibrary());
  WriteWinIni("ROOTDIR=" + (root / "missing").string() + "/\r\n");
  EXPECT_FALSE(provkit::InitInstallLibrary());
  std::ofstream(root / "file") << "x";
  WriteWinIni("ROOTDIR=" + (root / "file").string() + "\r\n");
  EXPECT_FALSE(provkit::InitInstallLibrary());
}

// Types 2, 3 and 65535 stay. 65535 is the largest 16-bit type, and 65536 must be skipped, not
// wrapped to 0.
TEST_F(ProvkitImgserv, ModuleMapHoldsEntriesWithATemplate) {
  const auto profiles = dir("profiles");
  std::ofstream(profiles / "hub46.cfg") << "t";
  std::ofstream(profiles / "HUB52.CFG") << "t";
  WriteWinIni("ProfileDir=" + profiles.string() + "/\r\n");
  station_.WriteSuiteFile(provkit::kModuleListFile,
                          "# type, image, configuration\r\n"
                          "2, hub46.img, hub46.cfg\r\n"
                          "3, hub52.img, hub52.cfg\n"       // the template's name in another case
                          "4, sw74.img, sw74.cfg\n"         // no template
                          "65536, big.img, hub46.cfg\n"     // no 16-bit type
                          "5, ../x.img, hub46.cfg\n"        // a path, no 8.3 name
                          "6, longimagename.img, hub46.cfg\n"
                          "65535, top.img, hub46.cfg\n");
  win::TraceCapture trace;
  WORD count = 0;
  HGLOBAL map = provkit::CreateModuleMap(&count);
  ASSERT_TRUE(map);
  ASSERT_EQ(count, 3);
  // The block is sized for the entries kept, not for the seven lines read.
  EXPECT_EQ(GlobalSize(map), 3u * provkit::kModuleMapEntrySize);
  const auto recs = Records<provkit::ModuleMapEntryRef>(map, count, provkit::kModuleMapEntrySize);
  struct Want {
    // Wide and unsigned, so that 65535 is not compared as -1.
    unsigned type;
    std::string image, cfg;
  };
  // The second entry keeps the list's spelling hub52.cfg although the file on disk is HUB52.CFG.
  const std::vector<Want> want{{2, "hub46.img", "hub46.cfg"}, {3, "hub52.img", "hub52.cfg"},
                               {65535, "top.img", "hub46.cfg"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    provkit::ModuleMapEntryRef r(recs[i].data());
    EXPECT_EQ(r.module_type(), want[i].type) << i;
    EXPECT_EQ(r.image_name(), want[i].image) << i;
    EXPECT_EQ(r.cfg_name(), want[i].cfg) << i;
    for (std::size_t b = provkit::kMmReserved; b < provkit::kMmImageName; ++b) EXPECT_EQ(recs[i][b], 0) << i;
  }
  EXPECT_NE(trace.Text().find("modlist.txt line 4 skipped: no template in ProfileDir"), std::string::npos);
  GlobalFree(map);
}

// Unlike the module table, a map without entries is no block at all, whether the list or the
// template folder is what is lacking.
TEST_F(ProvkitImgserv, ModuleMapWithoutEntriesIsZero) {
  WORD count = 9;
  EXPECT_FALSE(provkit::CreateModuleMap(&count));  // no list at all
  EXPECT_EQ(count, 0);
  station_.WriteSuiteFile(provkit::kModuleListFile, "2, hub46.img, hub46.cfg\n");
  count = 9;
  EXPECT_FALSE(provkit::CreateModuleMap(&count));  // no ProfileDir
  EXPECT_EQ(count, 0);
  // The failing calls must also have freed whatever they allocated on the way.
  EXPECT_TRUE(win::ledger::LiveBlocks().empty());
}

}  // namespace
