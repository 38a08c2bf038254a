/*
 * Checks a station's files on disk: first-use folders and defaults, path lookup that ignores case,
 * whole-file replacement and size-limited reads. Each test gets a fresh directory under /tmp, and
 * the fixture names a root inside it through the environment before any station call. The first
 * StationRoot or StationFolder call then builds the tree, so a test that needs earlier files
 * places them before that call. Written results are read back with plain streams, not through the
 * code under test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "win/station.h"

namespace {
namespace fs = std::filesystem;

// Binary mode keeps \r\n as stored, which the tests compare. A file that can't be opened gives an
// empty string too, so emptiness alone doesn't prove that a file exists.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the name has to be a writable array.
    char name[] = "/tmp/h2stXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    base_ = name;
    // Left uncreated so that first use has to make it; base_ also gives tests room for files
    // outside the root.
    root_ = base_ / "root";
    ::setenv("TESSARON_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    // A test that stops early would otherwise leave its failing hook set for the next one.
    win::detail::SetAtomicWriteHook({});
    ::unsetenv("TESSARON_ROOT");
    fs::remove_all(base_);
  }
  fs::path base_, root_;
};

TEST_F(StationTest, FirstUseCreatesPrivateFoldersAndDefaults) {
  EXPECT_EQ(win::StationRoot(), root_);
  // The empty name checks the root itself, since root_ / "" still leads there.
  for (const char* folder : {"", "windows", "suite", "bin", "spool"}) {
    struct stat st {};
    ASSERT_EQ(::stat((root_ / folder).c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits; 0700 leaves group and others no access.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  std::string corlan = Slurp(root_ / "suite" / "corlan.ini");
  EXPECT_NE(corlan.find("[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\n"), std::string::npos);
  EXPECT_NE(corlan.find("[Transport]\r\nAgentPort=161\r\nTrapPort=162\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(root_ / "windows" / "win.ini"));
  EXPECT_TRUE(fs::exists(root_ / "windows" / "CORLAN.INI"));
  // A new station logs IPSEED's problems from the start.
  EXPECT_TRUE(fs::is_regular_file(root_ / "suite" / "ipseed.log"));
  EXPECT_EQ(Slurp(root_ / "suite" / "ipseed.log"), "");
  EXPECT_EQ(win::StationFolder("suite"), root_ / "suite");
}

TEST_F(StationTest, ExistingFilesInAnyCaseAreKept) {
  fs::create_directories(root_ / "suite");
  // The temporary stream closes at the end of the statement, so the content is on disk before
  // StationRoot looks.
  std::ofstream(root_ / "suite" / "CORLAN.INI") << "[Tessaron]\nProtocols=IPX\n";
  win::StationRoot();
  EXPECT_FALSE(fs::exists(root_ / "suite" / "corlan.ini"));
  EXPECT_EQ(Slurp(root_ / "suite" / "CORLAN.INI"), "[Tessaron]\nProtocols=IPX\n");
  // A station that has its suite folder already keeps its log removed.
  EXPECT_FALSE(fs::exists(root_ / "suite" / "ipseed.log"));
}

TEST_F(StationTest, ResolvePathTable) {
  const fs::path suite = win::StationFolder("suite");
  std::ofstream(suite / "tblpopup.ini") << "x";
  fs::create_directories(suite / "Data");
  std::ofstream(suite / "Data" / "Hosts.Db") << "x";
  const std::string s = suite.string();
  // Parts that exist take their spelling from disk and the rest keep the caller's: \DATA\NEW.TXT
  // becomes Data/NEW.TXT because only the folder is there. The drive prefix is dropped, and
  // backslashes become slashes even in relative paths.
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

// Temporary files a write left beside `file`.
int Leftovers(const fs::path& file) {
  int n = 0;
  // For ipseed.cfg the prefix is ".ipseed.cfg.", which the file's own name doesn't start with, so
  // the file isn't counted.
  const std::string prefix = "." + file.filename().string() + ".";
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  return n;
}

TEST_F(StationTest, AtomicWriteReplacesOrLeavesOldFileWhole) {
  const fs::path file = win::StationFolder("suite") / "ipseed.cfg";
  ASSERT_TRUE(win::WriteFileAtomically(file, "old"));
  EXPECT_EQ(Slurp(file), "old");
  ASSERT_TRUE(win::WriteFileAtomically(file, "new content"));
  EXPECT_EQ(Slurp(file), "new content");
  EXPECT_EQ(Leftovers(file), 0);

  // A write that fails once its temporary file is written.
  win::detail::SetAtomicWriteHook([](const fs::path&) { return false; });
  EXPECT_FALSE(win::WriteFileAtomically(file, "lost"));
  EXPECT_EQ(Slurp(file), "new content");
  EXPECT_EQ(Leftovers(file), 0);
  win::detail::SetAtomicWriteHook({});

  // A folder, a FIFO and a device in the file's place stay as they are.
  const fs::path dir = win::StationFolder("suite") / "folder.ini";
  fs::create_directory(dir);
  EXPECT_FALSE(win::WriteFileAtomically(dir, "x"));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(Leftovers(dir), 0);
  const fs::path fifo = win::StationFolder("suite") / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking open of a FIFO for writing waits for a reader, and none comes here, so the write
  // has to refuse it without such an open.
  EXPECT_FALSE(win::WriteFileAtomically(fifo, "x"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(win::WriteFileAtomically("/dev/null", "x"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(StationTest, AtomicWriteThroughALinkUpdatesItsTarget) {
  const fs::path suite = win::StationFolder("suite");
  fs::create_directory(base_ / "shared");
  const fs::path target = base_ / "shared" / "real.ini";
  ASSERT_TRUE(win::WriteFileAtomically(target, "old"));
  // Absolute, relative, and a link to a link.
  fs::create_symlink(target, suite / "abs.ini");
  // A relative link is followed from its own folder: two steps up from root/suite is base_, where
  // shared lies.
  fs::create_symlink("../../shared/real.ini", suite / "rel.ini");
  fs::create_symlink("abs.ini", suite / "chain.ini");
  for (const char* name : {"abs.ini", "rel.ini", "chain.ini"}) {
    // The content differs per link, so a write that never reached the target can't pass on what
    // the previous one left.
    const std::string content = std::string("via ") + name;
    ASSERT_TRUE(win::WriteFileAtomically(suite / name, content)) << name;
    // Renaming a new file over the link itself would turn it into a regular file and leave the
    // target old.
    EXPECT_TRUE(fs::is_symlink(suite / name)) << name;
    EXPECT_EQ(Slurp(target), content) << name;
  }
  // A link to a file not made yet makes it.
  fs::create_symlink(base_ / "shared" / "new.ini", suite / "dangling.ini");
  ASSERT_TRUE(win::WriteFileAtomically(suite / "dangling.ini", "made"));
  EXPECT_EQ(Slurp(base_ / "shared" / "new.ini"), "made");
}

TEST_F(StationTest, BoundedReadTakesOnlyRegularFilesUpToTheBound) {
  const fs::path suite = win::StationFolder("suite");
  std::ofstream(suite / "small.ini", std::ios::binary) << "[A]\r\nk=v\r\n";
  ASSERT_EQ(::mkfifo((suite / "fifo.ini").c_str(), 0600), 0);
  { std::ofstream(suite / "big.ini", std::ios::binary); }
  // Resizing puts the file one byte over the bound without writing that much data; edge.ini lands
  // exactly on the bound and must still be read.
  fs::resize_file(suite / "big.ini", win::kMaxReadFileSize + 1);
  { std::ofstream(suite / "edge.ini", std::ios::binary); }
  fs::resize_file(suite / "edge.ini", win::kMaxReadFileSize);
  struct Case {
    fs::path file;
    bool read;
    const char* why;  // part of the reason given
  } cases[] = {
      {suite / "small.ini", true, ""},
      {suite / "edge.ini", true, ""},
      {suite / "missing.ini", false, ""},
      {suite / "missing" / "x.ini", false, ""},
      {suite / "fifo.ini", false, "not a regular file"},
      {"/dev/zero", false, "not a regular file"},
      {suite, false, "not a regular file"},
      {suite / "big.ini", false, "larger than"},
  };
  for (const Case& c : cases) {
    // Starting from "?" shows that the call empties the reason itself when it has none to give, as
    // for missing files.
    std::string why = "?";
    std::optional<std::string> text = win::ReadBoundedFile(c.file, &why);
    EXPECT_EQ(text.has_value(), c.read) << c.file;
    if (c.why[0]) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.file << ": " << why;
    } else {
      EXPECT_EQ(why, "") << c.file;
    }
  }
  std::string why;
  EXPECT_EQ(win::ReadBoundedFile(suite / "small.ini", &why).value_or(""), "[A]\r\nk=v\r\n");
}

}  // namespace
