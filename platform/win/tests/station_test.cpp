#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "win/station.h"

namespace {
namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/h2stXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    base_ = name;
    root_ = base_ / "root";
    ::setenv("TESSARON_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    win::detail::SetAtomicWriteHook({});
    ::unsetenv("TESSARON_ROOT");
    fs::remove_all(base_);
  }
  fs::path base_, root_;
};

TEST_F(StationTest, FirstUseCreatesPrivateFoldersAndDefaults) {
  EXPECT_EQ(win::StationRoot(), root_);
  for (const char* folder : {"", "windows", "suite", "bin", "spool"}) {
    struct stat st {};
    ASSERT_EQ(::stat((root_ / folder).c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  std::string corlan = Slurp(root_ / "suite" / "corlan.ini");
  EXPECT_NE(corlan.find("[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\n"), std::string::npos);
  EXPECT_NE(corlan.find("[Transport]\r\nAgentPort=161\r\nTrapPort=162\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(root_ / "windows" / "win.ini"));
  EXPECT_TRUE(fs::exists(root_ / "windows" / "CORLAN.INI"));
  EXPECT_EQ(win::StationFolder("suite"), root_ / "suite");
}

TEST_F(StationTest, ExistingFilesInAnyCaseAreKept) {
  fs::create_directories(root_ / "suite");
  std::ofstream(root_ / "suite" / "CORLAN.INI") << "[Tessaron]\nProtocols=IPX\n";
  win::StationRoot();
  EXPECT_FALSE(fs::exists(root_ / "suite" / "corlan.ini"));
  EXPECT_EQ(Slurp(root_ / "suite" / "CORLAN.INI"), "[Tessaron]\nProtocols=IPX\n");
}

TEST_F(StationTest, ResolvePathTable) {
  const fs::path suite = win::StationFolder("suite");
  std::ofstream(suite / "tblpopup.ini") << "x";
  fs::create_directories(suite / "Data");
  std::ofstream(suite / "Data" / "Hosts.Db") << "x";
  const std::string s = suite.string();
  struct Case {
    std::string in;
    fs::path out;
  } cases[] = {
      {s + "\\TBLPOPUP.INI", suite / "tblpopup.ini"},
      {s + "\\\\TBLPOPUP.INI", suite / "tblpopup.ini"},
      {s + "//tblPopup.ini", suite / "tblpopup.ini"},
      {"C:" + s + "\\DATA\\HOSTS.DB", suite / "Data" / "Hosts.Db"},
      {s + "\\DATA\\NEW.TXT", suite / "Data" / "NEW.TXT"},  // a new file keeps its case
      {s + "\\NEWDIR\\Sub\\A.INI", suite / "NEWDIR" / "Sub" / "A.INI"},
      {"relative\\Name.TXT", "relative/Name.TXT"},
      {"/elsewhere//X\\Y", "/elsewhere/X/Y"},
  };
  for (const auto& c : cases) EXPECT_EQ(win::ResolvePath(c.in), c.out) << c.in;
}

TEST_F(StationTest, AtomicWriteReplacesOrLeavesOldFileWhole) {
  const fs::path file = win::StationFolder("suite") / "ipseed.cfg";
  ASSERT_TRUE(win::WriteFileAtomically(file, "old"));
  EXPECT_EQ(Slurp(file), "old");
  ASSERT_TRUE(win::WriteFileAtomically(file, "new content"));
  EXPECT_EQ(Slurp(file), "new content");
  EXPECT_FALSE(fs::exists(win::AtomicTempPath(file)));

  // A folder where the temporary file goes.
  fs::create_directory(win::AtomicTempPath(file));
  EXPECT_FALSE(win::WriteFileAtomically(file, "lost"));
  EXPECT_EQ(Slurp(file), "new content");
  fs::remove(win::AtomicTempPath(file));

  // A failing write hook.
  win::detail::SetAtomicWriteHook([](const fs::path&) { return false; });
  EXPECT_FALSE(win::WriteFileAtomically(file, "lost"));
  EXPECT_EQ(Slurp(file), "new content");
  win::detail::SetAtomicWriteHook({});

  // A folder in the file's place.
  const fs::path dir = win::StationFolder("suite") / "folder.ini";
  fs::create_directory(dir);
  EXPECT_FALSE(win::WriteFileAtomically(dir, "x"));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(win::AtomicTempPath(dir)));
}

}  // namespace
