// Whether the BOOTP host table already holds a hardware address: lines as the
// assigner writes them and as people edit them, and the lock file beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "arrival/hosttable.h"

namespace {

constexpr std::array<std::uint8_t, 6> kHub = {0x0A, 0x3F, 0xD6, 0x01, 0x02, 0x03};

TEST(HostTable, FindsTheAddressOnlyInAnHaField) {
  const struct {
    const char* table;
    bool found;
  } cases[] = {
      {"iphub00078|ht=ethernet|ha=0a3fd6010203|ip=10.1.2.10\r\n", true},
      {"iphub00078|ht=ethernet|ha=0A3FD6010203|ip=10.1.2.10|hd=/x|bf=a.cfg\r\n", true},
      {"a|ha=0x0a3fd6010203", true},  // last field, no line end
      {"x|ha=0a3fd6010204|ip=1.2.3.4\r\ny|ha=0a3fd6010203\n", true},
      {"HA=0a3fd6010203", true},
      {"#iphub|ha=0a3fd6010203\r\n", false},  // a comment
      {"a|ha=0a3fd601020|ip=1.2.3.4", false},  // 11 digits
      {"a|ha=0a3fd60102030|ip=1.2.3.4", false},
      {"a|xha=0a3fd6010203", false},
      {"a|hd=0a3fd6010203", false},
      {"0a3fd6010203", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(arrival::TextHasHardwareAddress(c.table, kHub), c.found) << c.table;
}

TEST(HostTable, ReadsTheFileUnderItsLockAndTakesAMissingOneAsEmpty) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("hosttable." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path table = dir / "bootptab";
  EXPECT_FALSE(arrival::HostTableHasHardwareAddress(table, kHub));
  EXPECT_FALSE(arrival::HostTableHasHardwareAddress({}, kHub));
  std::ofstream(table) << "iphub00078|ht=ethernet|ha=0a3fd6010203|ip=10.1.2.10\r\n";
  EXPECT_TRUE(arrival::HostTableHasHardwareAddress(table, kHub));
  // The lock is shared: a reader waits only for a writer's exclusive lock.
  const int held = ::open((table.string() + ".lock").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  EXPECT_TRUE(arrival::HostTableHasHardwareAddress(table, kHub));
  ::close(held);
  std::filesystem::remove_all(dir);
}

}  // namespace
