// The host database reader over files of the fixture maker, whole and damaged.
#include "maplink/hostdb.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "tools/hostdb.h"
#include "translator/bytes.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

tools::HostRecord Host(std::uint8_t last, std::uint16_t type, const std::string& name) {
  tools::HostRecord r;
  r.addr.ref().set_ip(0x7F000000u | last);
  r.type = type;
  r.name = name;
  return r;
}

class HostDb : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }
  void Write(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(tools::WriteHostDb(station_.suite() / tools::kHostDbFileName, bytes));
  }
  // The number found and the last byte of its address.
  std::pair<int, int> Find(const char* name, WORD type) {
    BYTE record[maplink::kHostRecordSize];
    int n = maplink::iFindHostByName(name, type, record);
    return {n, n > 0 ? record[4] : -1};
  }
  win::testing::TempStation station_;
};

TEST_F(HostDb, HashAsTheWriterStoresIt) {
  EXPECT_EQ(maplink::lHostNameHash("ab"), 389);
  EXPECT_EQ(DWORD(maplink::lHostNameHash("\xE9")), 0xFFFFFFE9u);
  std::string longName(25, 'q');
  EXPECT_EQ(maplink::lHostNameHash(longName.c_str()), maplink::lHostNameHash(longName.substr(0, 20).c_str()));
  for (const char* name : {"", "ab", "\xE9", "HUB-7 lab"})
    EXPECT_EQ(DWORD(maplink::lHostNameHash(name)), tools::HostNameHash(name)) << name;
}

TEST_F(HostDb, LookupByNameAndType) {
  // The open file belongs to a task.
  win::testing::RunInTask([&] {
    tools::HostRecord gone = Host(1, 3, "HUB1");
    gone.deleted = true;
    tools::HostRecord wrongHash = Host(9, 3, "SEG");
    wrongHash.hash = 1;
    Write(tools::HostDbBytes({gone, Host(2, 1, "NET"), Host(3, 3, "HUB1"), Host(4, 3, "NET"), Host(5, 2, "hub1"),
                              wrongHash},
                             100));
    ASSERT_TRUE(maplink::bOpenHostDb());
    struct Case {
      const char* name;
      WORD type;
      std::pair<int, int> found;
    };
    const Case cases[] = {
        {"HUB1", 0, {3, 3}},  // the deleted record is passed over
        {"HUB1", 3, {3, 3}},
        {"HUB1", 1, {0, -1}},
        {"hub1", 0, {5, 5}},  // case counts
        {"NET", 0, {2, 2}},   // any type: the first in file order
        {"NET", 3, {4, 4}},
        {"SEG", 0, {0, -1}},  // a stored hash that is not the name's
        {"NOPE", 0, {0, -1}},
        {"", 0, {0, -1}},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.name, c.type), c.found) << c.name << " " << c.type;
    maplink::vCloseHostDb();
    EXPECT_EQ(Find("HUB1", 0).first, 0);  // closed
  });
}

TEST_F(HostDb, DamagedFilesGiveNoMatch) {
  // The open file belongs to a task.
  win::testing::RunInTask([&] {
    std::vector<std::uint8_t> whole = tools::HostDbBytes({Host(1, 3, "A"), Host(2, 3, "B")});
    // A short header does not open.
    Write(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 15));
    EXPECT_FALSE(maplink::bOpenHostDb());
    // A truncated last record ends the lookup.
    Write(std::vector<std::uint8_t>(whole.begin(), whole.end() - 1));
    ASSERT_TRUE(maplink::bOpenHostDb());
    EXPECT_EQ(Find("A", 0).first, 1);
    EXPECT_EQ(Find("B", 0).first, 0);
    // The first record's offset past the end of the file.
    std::vector<std::uint8_t> far = tools::HostDbBytes({Host(1, 3, "A")});
    translator::WriteLe32(far.data() + 12, 0xFFFFFFF0u);
    Write(far);
    ASSERT_TRUE(maplink::bOpenHostDb());
    EXPECT_EQ(Find("A", 0).first, 0);
    // A name that fills its field without a zero matches nothing, not even
    // the text it starts with.
    tools::HostRecord full = Host(1, 3, "");
    full.unterminatedName = true;
    Write(tools::HostDbBytes({full}));
    ASSERT_TRUE(maplink::bOpenHostDb());
    EXPECT_EQ(Find(std::string(65, 'X').c_str(), 0).first, 0);
    EXPECT_EQ(Find(std::string(66, 'X').c_str(), 0).first, 0);
    EXPECT_EQ(Find(std::string(20, 'X').c_str(), 0).first, 0);
    // No file.
    std::filesystem::remove(station_.suite() / tools::kHostDbFileName);
    EXPECT_FALSE(maplink::bOpenHostDb());
  });
}

// The access mode of the descriptor open on the file, from /proc (root, as
// CI runs, could write a file whatever its mode says).
int AccessModeOf(const std::filesystem::path& file) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) != file) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    std::string key;
    std::string value;
    while (info >> key >> value)
      if (key == "flags:") return int(std::stoul(value, nullptr, 8) & O_ACCMODE);
  }
  return -1;
}

TEST_F(HostDb, TheFileIsOpenedForReadingOnly) {
  // The open file belongs to a task.
  win::testing::RunInTask([&] {
    Write(tools::HostDbBytes({Host(1, 3, "A")}));
    std::filesystem::path file = std::filesystem::canonical(station_.suite() / tools::kHostDbFileName);
    ASSERT_TRUE(maplink::bOpenHostDb());
    EXPECT_EQ(AccessModeOf(file), O_RDONLY);
    EXPECT_EQ(Find("A", 3).first, 1);
    maplink::vCloseHostDb();
    EXPECT_EQ(AccessModeOf(file), -1);
  });
}

// Each task opens its own; a task that ends with the file open closes it.
TEST_F(HostDb, TheFileBelongsToTheTaskThatOpenedIt) {
  Write(tools::HostDbBytes({Host(1, 3, "A")}));
  std::filesystem::path file = std::filesystem::canonical(station_.suite() / tools::kHostDbFileName);
  win::testing::RunInTask([&] {
    ASSERT_TRUE(maplink::bOpenHostDb());
    EXPECT_EQ(Find("A", 3).first, 1);
  });
  EXPECT_EQ(AccessModeOf(file), -1);
  win::testing::RunInTask([&] { EXPECT_EQ(Find("A", 3).first, 0); }, std::chrono::seconds(5), "OTHER");
}

}  // namespace
