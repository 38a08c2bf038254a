// Ordinal 42: the communities and the number a command line's tokens take.
#include <gtest/gtest.h>

#include <cstring>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "notebase/notebase.h"
#include "win/temp_station.h"

namespace {

TEST(CommandValues, ReadGivesTheNumberWriteOnlyTheCommunity) {
  win::testing::TempStation station;
  corlan::NetAddr a, none;
  corlan::TextToNetAddr(a.bytes.data(), "10.1.2.3");
  corlan::TextToNetAddr(none.bytes.data(), "10.1.2.4");
  // The write community is long enough to fill the buffer, so reading it back also checks the cut
  // to kWriteCommunitySize - 1 characters.
  ASSERT_TRUE(devstore::Store::Open()->PutDescription(a, {"hub", 7, "pub", std::string(90, 'w')}));
  char text[notebase::kWriteCommunitySize];
  WORD number = 99;
  ASSERT_TRUE(notebase::GetCommandValues(a.bytes.data(), notebase::kReadCommunity, text, &number));
  EXPECT_STREQ(text, "pub");
  EXPECT_EQ(number, 7);
  // Set back to 99 so that the 0 expected below must have been written by the call.
  number = 99;
  ASSERT_TRUE(notebase::GetCommandValues(a.bytes.data(), notebase::kWriteCommunity, text, &number));
  EXPECT_EQ(std::string(text), std::string(notebase::kWriteCommunitySize - 1, 'w'));
  EXPECT_EQ(number, 0);
  // Filled with z so that the empty text must come from the failing call, not from what was there
  // before.
  std::memset(text, 'z', sizeof text);
  EXPECT_FALSE(notebase::GetCommandValues(none.bytes.data(), notebase::kReadCommunity, text, &number));
  EXPECT_STREQ(text, "");
  EXPECT_EQ(number, 0);
  // The kind that asks for the device type alone is refused here, though GetCommunity accepts it.
  EXPECT_FALSE(notebase::GetCommandValues(a.bytes.data(), notebase::kDeviceTypeOnly, text, &number));
  EXPECT_FALSE(notebase::GetCommandValues(nullptr, notebase::kReadCommunity, text, &number));
}

}  // namespace
