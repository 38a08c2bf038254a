// The BOOTP host line and its append to the shared table: the line's format
// with and without a boot file, tags that would break the line left out, a
// table without a final line end, a missing table, the lock, and the
// hardware-address lookup over both table forms.
#include "ipseed/hostline.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "station_fixture.h"

namespace {

using namespace ipseedtest;

struct LineCase {
  const char* name;
  std::uint8_t htype;
  const char* home;
  // An empty name means no boot file, and then the line carries neither hd nor bf.
  const char* boot;
  const char* want;
};

TEST(ipseed_hostline, LineFormat) {
  const std::uint8_t ip[11] = {1, 192, 1, 2, 10};
  // The hd and bf tags go in or stay out as a pair. A bar in the home folder drops a good boot
  // file too, and a line end in the boot file drops a good home folder.
  const std::vector<LineCase> cases{
      {"with a boot file", 1, "/srv/tftp/c0010200", "hub46k.cfg",
       "iphub00078|ht=ethernet|ha=0a3fd6010203|ip=192.1.2.10|hd=/srv/tftp/c0010200|bf=hub46k.cfg\r\n"},
      {"without a boot file", 6, "/srv/tftp/c0010200", "", "iphub00078|ht=tr|ha=0a3fd6010203|ip=192.1.2.10\r\n"},
      {"home folder with a bar", 7, "/srv/a|b", "hub46k.cfg", "iphub00078|ht=arcnet|ha=0a3fd6010203|ip=192.1.2.10\r\n"},
      {"boot file with a line end", 1, "/srv", "x\ny", "iphub00078|ht=ethernet|ha=0a3fd6010203|ip=192.1.2.10\r\n"},
  };
  for (const LineCase& c : cases) {
    Hub hub;
    hub.htype = c.htype;
    std::vector<std::uint8_t> bytes = RequestBytes(hub);
    const ipseed::BootpRequestRef request = *ipseed::BootpRequestRef::Open(bytes.data(), DWORD(bytes.size()));
    EXPECT_EQ(ipseed::HostLine(78, request, ip, c.home, c.boot), c.want) << c.name;
  }
  std::vector<std::uint8_t> bytes = RequestBytes(Hub{});
  const ipseed::BootpRequestRef request = *ipseed::BootpRequestRef::Open(bytes.data(), DWORD(bytes.size()));
  // The number is padded to five digits but not cut to five: 78 gives 00078 and 123456 stays
  // whole. rfind from position 0 tests the start of the line only.
  EXPECT_EQ(ipseed::HostLine(123456, request, ip, "", "").rfind("iphub123456|", 0), 0u);
}

class ipseed_hosttable : public ::testing::Test {
 protected:
  win::testing::TempStation station_;
  // This must stay below station_, since members are built in order of declaration and the path
  // needs the station's root.
  fs::path table_ = station_.root() / "bootptab";
};

TEST_F(ipseed_hosttable, AppendEndsAnUnterminatedLastLineFirst) {
  // The last line has no line end, so the first append has to add one. The second append finds the
  // table ended and adds none, which is why no blank line appears.
  Write(table_, "# hosts\r\nold:ha=0a3fd6000001");
  ASSERT_TRUE(ipseed::bAppendHostLine(table_.string(), "iphub00078|ha=0a3fd6010203\r\n"));
  ASSERT_TRUE(ipseed::bAppendHostLine(table_.string(), "iphub00079|ha=0a3fd6010204\r\n"));
  EXPECT_EQ(Read(table_),
            "# hosts\r\nold:ha=0a3fd6000001\r\niphub00078|ha=0a3fd6010203\r\niphub00079|ha=0a3fd6010204\r\n");
  // A missing table is not made.
  EXPECT_FALSE(ipseed::bAppendHostLine((station_.root() / "none").string(), "x\r\n"));
  EXPECT_FALSE(fs::exists(station_.root() / "none"));
}

TEST_F(ipseed_hosttable, AppendWaitsForTheLock) {
  Write(table_, "");
  // The lock is taken on a file beside the table, named with ".lock", so the test must open that
  // same name to stand in the way of the append.
  const int held = ::open((table_.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The lock is held by another open file: a child appends once it is free.
  const pid_t child = ::fork();
  // _exit carries the result to the parent as a status and skips destructors and exit handlers, so
  // the child does not tear down the fixture that the parent still uses.
  if (child == 0) _exit(ipseed::bAppendHostLine(table_.string(), "line\r\n") ? 0 : 1);
  ::usleep(200 * 1000);
  // The wait gave the child time to write if it ignored the lock. The unlock below is explicit
  // because the child inherited a copy of this descriptor, and closing the parent's alone would
  // leave the lock held.
  EXPECT_EQ(Read(table_), "") << "written under another's lock";
  ::flock(held, LOCK_UN);
  ::close(held);
  int status = 0;
  // The child must have ended before the table is read again, or the read could come ahead of its
  // write.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read(table_), "line\r\n");
}

TEST_F(ipseed_hosttable, HardwareAddressLookup) {
  // The second row has the colon form and capital hex digits. The third has one digit too many, so
  // the address ending in 05 must not match as its beginning, and "xha" in the last row must not
  // pass for the ha tag.
  Write(table_,
        "iphub00078|ht=ethernet|ha=0a3fd6010203|ip=10.0.0.5\r\n"
        "hub2:ht=ethernet:ha=0A3FD6010204:ip=10.0.0.6:\n"
        "iphub00080|ht=ethernet|ha=0a3fd60102050|ip=10.0.0.7\r\n"
        "xha=0a3fd6010206\n");
  const struct {
    std::uint8_t last;
    BOOL found;
  } cases[] = {{0x03, TRUE}, {0x04, TRUE}, {0x05, FALSE}, {0x06, FALSE}, {0x07, FALSE}};
  for (const auto& c : cases) {
    const std::uint8_t mac[6] = {0x0A, 0x3F, 0xD6, 0x01, 0x02, c.last};
    EXPECT_EQ(ipseed::bHostTableHasHardwareAddress(table_.string(), mac), c.found) << int(c.last);
  }
  const std::uint8_t mac[6] = {0x0A, 0x3F, 0xD6, 0x01, 0x02, 0x03};
  // A missing table and an empty path both count as a table without the address.
  EXPECT_FALSE(ipseed::bHostTableHasHardwareAddress((station_.root() / "none").string(), mac));
  EXPECT_FALSE(ipseed::bHostTableHasHardwareAddress("", mac));
}

}  // namespace
