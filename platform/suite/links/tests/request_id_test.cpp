// The request-id peek the IP links match answers with.
#include <gtest/gtest.h>

#include <vector>

#include "links/links.h"
#include "udp_peer.h"

namespace {

using links::detail::PeekRequestId;

TEST(PeekRequestId, ReadsTheIdOfEveryRequestAndResponse) {
  for (snmp::PduType type : {snmp::PduType::Get, snmp::PduType::GetNext, snmp::PduType::Set,
                             snmp::PduType::Response}) {
    for (std::int32_t id : {1, 127, 128, 65535, 0x7FFFFFFF, -1, -129}) {
      std::vector<std::uint8_t> bytes = linktest::Encoded(type, id);
      ASSERT_FALSE(bytes.empty());
      EXPECT_EQ(PeekRequestId(bytes), id) << int(type) << " " << id;
      // The id lies in the first bytes: a cut message still gives it.
      EXPECT_EQ(PeekRequestId(std::span(bytes).first(20)), id);
    }
  }
}

TEST(PeekRequestId, RefusesWhatIsNotARequestIdMessage) {
  const std::uint8_t agent[4] = {127, 0, 0, 1};
  const std::uint8_t community[] = {'p'};
  snmp::Message trap = snmp::MakeTrap(community, {1, 3, 6, 1, 4, 1, 63217}, agent, 6, 1, 0, 0);
  std::vector<std::uint8_t> trapBytes;
  ASSERT_EQ(snmp::Encode(trap, trapBytes), snmp::Error::Ok);
  const std::vector<std::vector<std::uint8_t>> table = {
      {},
      {0x30},
      {0x31, 0x03, 0x02, 0x01, 0x00},                                      // not a SEQUENCE
      {0x30, 0x80, 0x02, 0x01, 0x00},                                      // indefinite length
      {0x30, 0x85, 0, 0, 0, 0, 1},                                         // length of five bytes
      {0x30, 0x0C, 0x02, 0x01, 0x00, 0x04, 0x7F},                          // community past the end
      {0x30, 0x0C, 0x02, 0x01, 0x00, 0x04, 0x00, 0xA2, 0x04, 0x02, 0x00},  // empty request id
      {0x30, 0x0C, 0x02, 0x01, 0x00, 0x04, 0x00, 0xA2, 0x07, 0x02, 0x05, 1, 2, 3, 4, 5},  // five-byte id
      {0x30, 0x0C, 0x02, 0x01, 0x00, 0x04, 0x00, 0xA2, 0x04, 0x02, 0x02, 0x01},           // id cut short
      trapBytes,
  };
  for (const auto& bytes : table) EXPECT_FALSE(PeekRequestId(bytes)) << ::testing::PrintToString(bytes);
}

}  // namespace
