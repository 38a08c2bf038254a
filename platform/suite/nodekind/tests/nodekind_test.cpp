// The DeviceType text of a sysObjectID, from the station's suite MIB.
#include "nodekind/nodekind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "varsess/mib.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

struct Case {
  const char* what;
  std::vector<WORD> oid;
  const char* key;
  WORD most;
  BOOL result;
  const char* text;
};

// The buffer starts full of 'z', so an answer that passes for "" must come from a zero the call
// wrote, not from memory that happened to be clear.
std::string Ask(const Case& c, BOOL* result) {
  char out[32];
  std::memset(out, 'z', sizeof out);
  *result = nodekind::GetDeviceKindText(c.oid.data(), WORD(c.oid.size()), c.key, out, c.most);
  return out;
}

TEST(NodeKind, DeviceTypeOfTheBuiltInProfiles) {
  win::testing::ResetDesktop();
  win::testing::TempStation station;
  const Case cases[] = {
      {"52k hub", {1, 3, 6, 1, 4, 1, 63217, 3, 33, 1}, "DeviceType", 5, TRUE, "52000"},
      {"52k hub, longer identifier", {1, 3, 6, 1, 4, 1, 63217, 3, 33, 1, 4}, "DeviceType", 5, TRUE, "52000"},
      {"46k slot", {1, 3, 6, 1, 4, 1, 63217, 3, 16, 1}, "DeviceType", 5, TRUE, "46000"},
      {"74k switch", {1, 3, 6, 1, 4, 1, 63217, 3, 74}, "DeviceType", 5, TRUE, "74000"},
      {"a text longer than asked", {1, 3, 6, 1, 4, 1, 63217, 3, 74}, "DeviceType", 4, FALSE, ""},
      {"profile without a type", {1, 3, 6, 1, 4, 1, 8072, 3, 2, 10}, "DeviceType", 5, FALSE, ""},
      {"52k token ring: the maker's profile, no type", {1, 3, 6, 1, 4, 1, 63217, 3, 33, 2}, "DeviceType", 5, FALSE, ""},
      {"no profile", {1, 2, 840}, "DeviceType", 5, FALSE, ""},
      {"empty identifier", {}, "DeviceType", 5, FALSE, ""},
      {"another key", {1, 3, 6, 1, 4, 1, 63217, 3, 33, 1}, "Media", 5, FALSE, ""},
  };
  for (const Case& c : cases) {
    // 2 is neither TRUE nor FALSE, so a match with the expected result can come only from what Ask
    // stores.
    BOOL result = 2;
    EXPECT_EQ(Ask(c, &result), c.text) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
  }
  win::testing::ResetDesktop();
}

TEST(NodeKind, TheStationsOwnMibDecides) {
  win::testing::ResetDesktop();
  win::testing::TempStation station;
  {
    // The inner block closes the stream, so the profile line is written out before the first
    // question reads the MIB.
    std::ofstream mib(varsess::MibFilePath());
    mib << "profile 1 oid 1.3.6.1.4.1.99 aid 9 9 type 52400 names X Y\n";
  }
  // The identifier has one number more than the profile's 1.3.6.1.4.1.99, so this answer also
  // rests on the prefix match.
  Case c{"station profile", {1, 3, 6, 1, 4, 1, 99, 1}, "DeviceType", 5, TRUE, "52400"};
  BOOL result = FALSE;
  EXPECT_EQ(Ask(c, &result), "52400");
  EXPECT_TRUE(result);
  {
    std::ofstream mib(varsess::MibFilePath());
    mib << "profile 1 oid 1.3.6.1.4.1.99 aid 9 9 type bad/type names X Y\n";
  }
  // Both writes can fall within one tick of the file's clock. Moving the time five seconds on
  // makes the second text differ in age from the first, so a MIB kept from the earlier question
  // can be told to be stale.
  std::filesystem::last_write_time(varsess::MibFilePath(),
                                   std::filesystem::last_write_time(varsess::MibFilePath()) + std::chrono::seconds(5));
  EXPECT_EQ(Ask(c, &result), "");
  EXPECT_FALSE(result);
  win::testing::ResetDesktop();
}

}  // namespace
