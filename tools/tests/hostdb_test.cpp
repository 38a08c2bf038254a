// The HOSTDB.NMS maker: the hash rule, where each field lands, and stationctl's
// hostdb command.
#include "tools/hostdb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/stationctl.h"
#include "translator/bytes.h"
#include "win/temp_station.h"

namespace {

// "ab" gives 97 * 3 + 98 = 389. The byte E9 is -23 as a signed char and widens to 0xFFFFFFE9; an
// unsigned reading would give 0xE9.
TEST(HostDbMaker, NameHash) {
  struct Case {
    std::string name;
    std::uint32_t hash;
  };
  // Built by the same rule in unsigned arithmetic, since twenty letters already pass 32 bits and
  // wrap.
  std::uint32_t twenty = 0;
  for (int i = 0; i < 20; ++i) twenty = twenty * 3 + 'a';
  const Case cases[] = {
      {"", 0},
      {"ab", 389},
      {"\xE9", 0xFFFFFFE9},
      {std::string(20, 'a'), twenty},
      {std::string(20, 'a') + "bcdef", twenty},  // only the first 20 count
  };
  for (const Case& c : cases) EXPECT_EQ(tools::HostNameHash(c.name.c_str()), c.hash) << c.name;
}

// Uses 20 as the first record's offset, not the default 16, to show that the records move with the
// header's value. Offsets are plain numbers here, so a changed constant in the header makes the
// test fail.
TEST(HostDbMaker, HeaderAndRecordFields) {
  tools::HostRecord a;
  a.addr.ref().set_ip(0x7F000002);
  a.type = 1;
  a.name = "ab";
  a.byte83 = 7;
  a.word84 = 0x1234;
  // Longer than its field of 161, so 160 characters and the zero must remain.
  a.text421 = std::string(200, 'T');
  tools::HostRecord b;
  // 80 characters are cut to 65, and the given hash 5 must be stored in place of the name's own.
  b.name = std::string(80, 'N');
  b.deleted = true;
  b.hash = 5;
  std::vector<std::uint8_t> bytes = tools::HostDbBytes({a, b}, 20);
  ASSERT_EQ(bytes.size(), 20 + 2 * tools::kHostDbRecordSize);
  EXPECT_EQ(translator::ReadLe32(&bytes[2]), 2u);
  EXPECT_EQ(translator::ReadLe32(&bytes[12]), 20u);
  const std::uint8_t* r = &bytes[20];
  EXPECT_EQ(r[0], 1);
  // The last octet of 127.0.0.2.
  EXPECT_EQ(r[4], 2);
  EXPECT_EQ(translator::ReadLe16(r + 11), 1);
  EXPECT_EQ(translator::ReadLe32(r + 13), 389u);
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 17), "ab");
  EXPECT_EQ(r[83], 7);
  EXPECT_EQ(translator::ReadLe16(r + 84), 0x1234);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 421)), std::string(160, 'T'));
  EXPECT_EQ(translator::ReadLe16(r + 582), 0);
  r += tools::kHostDbRecordSize;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 17)), std::string(65, 'N'));
  EXPECT_EQ(translator::ReadLe32(r + 13), 5u);
  EXPECT_EQ(translator::ReadLe16(r + 582), 1);
}

}  // namespace

namespace {

// Runs the hostdb command with input as its standard input and replaces *err with what it
// reported.
int HostDbCommand(const std::string& input, std::string* err) {
  std::string words[] = {"stationctl", "hostdb"};
  char* argv[] = {words[0].data(), words[1].data(), nullptr};
  std::istringstream in(input);
  std::ostringstream out, errs;
  int status = tools::StationCtl(2, argv, in, out, errs);
  *err = errs.str();
  return status;
}

TEST(HostDbMaker, StationctlWritesTheSuitesHostDatabase) {
  win::testing::TempStation station;
  std::filesystem::path file = station.suite() / tools::kHostDbFileName;
  std::string err;
  // The comment and the blank line make no records, so two are expected.
  ASSERT_EQ(HostDbCommand("# networks first\n1 127.0.0.0 LAB\n\n3 127.0.0.2 HUB-7 deleted\n", &err), 0) << err;
  std::ifstream f(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  tools::HostRecord lab, hub;
  lab.type = 1;
  lab.name = "LAB";
  lab.addr.ref().set_ip(0x7F000000);
  hub.name = "HUB-7";
  hub.addr.ref().set_ip(0x7F000002);
  hub.deleted = true;
  // Compares with the maker's own bytes; the field layout itself is checked in
  // HeaderAndRecordFields. hub keeps the default type 3.
  EXPECT_EQ(bytes, tools::HostDbBytes({lab, hub}));
  // A bad line writes nothing.
  for (const char* bad : {"0 127.0.0.1 A\n", "3 nowhere A\n", "3 127.0.0.1\n", "3 127.0.0.1 A gone\n",
                          "x 127.0.0.1 A\n"}) {
    EXPECT_EQ(HostDbCommand(std::string("3 127.0.0.9 OK\n") + bad, &err), 2) << bad;
    EXPECT_NE(err.find("bad hostdb line 2"), std::string::npos) << bad;
  }
  // The file must still hold the two records of the first run.
  std::ifstream again(file, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
            bytes);
}

}  // namespace
