// The echo reply parser: what a datagram or raw ICMP socket reads, whole or
// cut, summed right or wrong, ours or someone else's.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pinger/echo_reply.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Type 8 keeps the request as BuildEchoRequest made it. Other types are patched in and need a new
// checksum, since the sum covers the type byte.
Bytes Reply(std::uint16_t id, std::uint16_t seq, std::uint8_t type = 0) {
  const std::uint8_t payload[] = {1, 2, 3, 4, 5};
  Bytes m = pinger::BuildEchoRequest(id, seq, payload);
  if (type != 8) {
    // The same message as a reply of the given type, summed again.
    m[0] = type;
    // The sum is taken with its own field at zero. Old sum bytes left in place would be added in
    // and give a wrong checksum.
    m[2] = m[3] = 0;
    const std::uint16_t sum = pinger::InternetChecksum(m);
    m[2] = std::uint8_t(sum >> 8);
    m[3] = std::uint8_t(sum);
  }
  return m;
}

// Puts an IPv4 header before the message. ihl counts 4-byte words, so 6 gives 24 bytes with four
// zero option bytes. lengthDelta changes only the stated total length, not the bytes that follow.
// The header checksum stays zero, so the accepted raw cases need a parser that does not insist on
// it.
Bytes WithIp(const Bytes& icmp, std::uint8_t protocol = 1, std::uint16_t fragment = 0, int lengthDelta = 0,
             std::uint8_t ihl = 5) {
  Bytes ip(std::size_t(ihl) * 4, 0);
  ip[0] = std::uint8_t(0x40 | ihl);
  // A negative delta wraps as std::size_t and the sum wraps back: 20 + 13 - 6 gives 27.
  const std::size_t total = ip.size() + icmp.size() + std::size_t(lengthDelta);
  ip[2] = std::uint8_t(total >> 8);
  ip[3] = std::uint8_t(total);
  // The top bits are flags and the low 13 the offset in 8-byte units: 0x2000 is "more fragments"
  // at offset 0, 0x0010 is byte 128.
  ip[6] = std::uint8_t(fragment >> 8);
  ip[7] = std::uint8_t(fragment);
  ip[8] = 64;
  ip[9] = protocol;
  ip[12] = 127, ip[13] = 0, ip[14] = 0, ip[15] = 7;
  ip.insert(ip.end(), icmp.begin(), icmp.end());
  return ip;
}

TEST(EchoReply, ParsesOnlyWholeSummedRepliesOfEitherSocket) {
  Bytes badSum = Reply(0x1234, 9);
  // Changes the first payload byte after summing, so the header stays right and only the checksum
  // can give it away.
  badSum[8] ^= 0xFF;
  Bytes cut = Reply(0x1234, 9);
  cut.resize(7);
  Bytes padded = WithIp(Reply(0x1234, 9));
  padded.push_back(0xEE);  // bytes past the IP total length are not the message
  Bytes v6 = WithIp(Reply(0x1234, 9));
  v6[0] = 0x65;
  const struct {
    const char* what;
    Bytes bytes;
    bool raw;
    bool parsed;
  } cases[] = {
      {"datagram reply", Reply(0x1234, 9), false, true},
      {"raw reply", WithIp(Reply(0x1234, 9)), true, true},
      {"raw reply with options", WithIp(Reply(0x1234, 9), 1, 0, 0, 6), true, true},
      {"raw reply with trailing bytes", padded, true, true},
      {"an echo request (raw sockets see ours)", Reply(0x1234, 9, 8), false, false},
      {"destination unreachable", Reply(0x1234, 9, 3), false, false},
      {"wrong checksum", badSum, false, false},
      {"shorter than the ICMP header", cut, false, false},
      {"empty", {}, false, false},
      {"raw without IP header", Reply(0x1234, 9), true, false},
      {"not IPv4", v6, true, false},
      {"not ICMP", WithIp(Reply(0x1234, 9), 17), true, false},
      {"a first fragment", WithIp(Reply(0x1234, 9), 1, 0x2000), true, false},
      {"a later fragment", WithIp(Reply(0x1234, 9), 1, 0x0010), true, false},
      {"total length past the datagram", WithIp(Reply(0x1234, 9), 1, 0, 1), true, false},
      {"total length cutting the message", WithIp(Reply(0x1234, 9), 1, 0, -6), true, false},
      {"header length past the datagram", WithIp({}, 1, 0, 0, 15), true, false},
      {"header length below 20", WithIp(Reply(0x1234, 9), 1, 0, 0, 4), true, false},
  };
  for (const auto& c : cases) {
    const auto reply = pinger::ParseEchoReply(c.bytes, c.raw);
    EXPECT_EQ(reply.has_value(), c.parsed) << c.what;
    // A result that differs from the table has already failed above. Going on would read an empty
    // optional.
    if (!reply || !c.parsed) continue;
    EXPECT_EQ(reply->identifier, 0x1234) << c.what;
    EXPECT_EQ(reply->sequence, 9) << c.what;
    EXPECT_EQ(reply->source.has_value(), c.raw) << c.what;
    if (c.raw) {
      EXPECT_EQ(*reply->source, 0x7F000007u) << c.what;
    }
  }
}

// Three payload bytes after the 8-byte header make 11, so the last byte has no partner in the
// 16-bit sum. A message summed together with its own right checksum gives 0.
TEST(EchoReply, ChecksumOfAnOddLengthMessageChecksOut) {
  const std::uint8_t payload[] = {0xAB, 0xCD, 0xEF};
  const Bytes request = pinger::BuildEchoRequest(0xFFFF, 0xFFFF, payload);
  EXPECT_EQ(request.size(), 11u);
  EXPECT_EQ(pinger::InternetChecksum(request), 0);
}

}  // namespace
