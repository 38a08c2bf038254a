// The installer's decoder over what a raw UDP socket reads, and the request
// block it fills from a decoded request.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arrival/bootreq.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A BOOTP message: op, htype 1, hlen 6, xid, chaddr 0a:3f:d6:01:02:03, giaddr
// 10.1.2.1, then `vendor` bytes of vendor area.
Bytes Bootp(std::uint8_t op = 1, std::size_t vendor = 64, std::uint8_t hlen = 6) {
  // The fixed part of a BOOTP message is 236 bytes, so the default 64 vendor bytes make 300. Bytes
  // not set below stay zero, and numbers are in network order: 0 and 7 at m[8] and m[9] are 7
  // seconds, 0x80 at m[10] is the flags word 0x8000.
  Bytes m(236 + vendor, 0);
  m[0] = op;
  m[1] = 1;
  m[2] = hlen;
  m[3] = 2;
  m[4] = 0xDE, m[5] = 0xAD, m[6] = 0xBE, m[7] = 0xEF;
  m[8] = 0, m[9] = 7;
  m[10] = 0x80;
  m[12] = 192, m[13] = 0, m[14] = 2, m[15] = 9;
  m[24] = 10, m[25] = 1, m[26] = 2, m[27] = 1;
  const std::uint8_t mac[] = {0x0A, 0x3F, 0xD6, 1, 2, 3};
  for (int i = 0; i < 6; ++i) m[28 + i] = mac[i];
  m[44] = 's';
  m[108] = 'f';
  // Counting from 1 leaves no zero among the first 64 bytes, so a copied vendor byte can be told
  // from padding.
  for (std::size_t i = 0; i < vendor; ++i) m[236 + i] = std::uint8_t(i + 1);
  return m;
}

// Header values for Datagram. The defaults describe an unfragmented UDP datagram to the BOOTP
// server port, so a case names just the field it spoils. The deltas are added to lengths that
// otherwise match the bytes present.
struct Udp {
  std::uint16_t port = 67;
  std::uint8_t protocol = 17;
  std::uint16_t fragment = 0;
  int udpLengthDelta = 0;
  int totalDelta = 0;
  std::uint8_t version = 4;
};

// Puts a 20-byte IP header and an 8-byte UDP header before the payload. Both checksums stay zero,
// so the cases that expect a request hold only while the decoder does not insist on them.
Bytes Datagram(const Bytes& payload, Udp u = {}) {
  Bytes d(28, 0);
  // Version and header length share this byte: version 4 and 5 words of 4 bytes give 0x45.
  d[0] = std::uint8_t((u.version << 4) | 5);
  // A 300-byte message makes a total of 328; a totalDelta of 1 claims 329 while the vector still
  // holds 328 bytes.
  const std::size_t total = 28 + payload.size() + std::size_t(u.totalDelta);
  d[2] = std::uint8_t(total >> 8), d[3] = std::uint8_t(total);
  d[6] = std::uint8_t(u.fragment >> 8), d[7] = std::uint8_t(u.fragment);
  d[9] = u.protocol;
  d[12] = 198, d[13] = 18, d[14] = 0, d[15] = 2;
  d[20] = 0, d[21] = 68;
  d[22] = std::uint8_t(u.port >> 8), d[23] = std::uint8_t(u.port);
  const std::size_t udp = 8 + payload.size() + std::size_t(u.udpLengthDelta);
  d[24] = std::uint8_t(udp >> 8), d[25] = std::uint8_t(udp);
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

TEST(BootRequest, DecodesRequestsToPort67AndRefusesTheRest) {
  using arrival::Decoded;
  // One byte less than the smallest IP header.
  Bytes cutHeader = Datagram(Bootp());
  cutHeader.resize(19);
  // The two refusals differ: NotForUs is expected when the IP header or the port rules the
  // datagram out, NotRequest when it is UDP to port 67 but its UDP length or its BOOTP message
  // does not hold up.
  const struct {
    const char* what;
    Bytes datagram;
    Decoded expected;
  } cases[] = {
      {"request with a full vendor area", Datagram(Bootp()), Decoded::Request},
      {"request with a longer option area", Datagram(Bootp(1, 312)), Decoded::Request},
      {"request without vendor area", Datagram(Bootp(1, 0)), Decoded::Request},
      {"a reply", Datagram(Bootp(2)), Decoded::NotRequest},
      {"shorter than the fixed part", Datagram(Bytes(235, 1)), Decoded::NotRequest},
      {"hardware length 17", Datagram(Bootp(1, 64, 17)), Decoded::NotRequest},
      {"UDP length past the datagram", Datagram(Bootp(), {.udpLengthDelta = 1}), Decoded::NotRequest},
      {"UDP length below its header", Datagram(Bootp(), {.udpLengthDelta = -300}), Decoded::NotRequest},
      {"to the client port", Datagram(Bootp(), {.port = 68}), Decoded::NotForUs},
      {"not UDP", Datagram(Bootp(), {.protocol = 6}), Decoded::NotForUs},
      {"a fragment", Datagram(Bootp(), {.fragment = 0x2000}), Decoded::NotForUs},
      {"IP total past the datagram", Datagram(Bootp(), {.totalDelta = 1}), Decoded::NotForUs},
      {"not IPv4", Datagram(Bootp(), {.version = 6}), Decoded::NotForUs},
      {"cut IP header", cutHeader, Decoded::NotForUs},
      {"nothing", {}, Decoded::NotForUs},
  };
  for (const auto& c : cases) {
    arrival::BootRequest r;
    EXPECT_EQ(arrival::DecodeBootRequest(c.datagram, r), c.expected) << c.what;
  }
}

TEST(BootRequest, FillsTheBlockAtItsOffsetsWithTheVendorAreaCutOrPadded) {
  // None, fewer than the block's 64 vendor bytes, exactly 64, and more.
  for (std::size_t vendor : {std::size_t(0), std::size_t(10), std::size_t(64), std::size_t(312)}) {
    arrival::BootRequest r;
    ASSERT_EQ(arrival::DecodeBootRequest(Datagram(Bootp(1, vendor)), r), arrival::Decoded::Request);
    std::vector<std::uint8_t> block(arrival::kRequestBlockSize, 0);
    arrival::FillRequestBlock(r, block.data());
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 6), (Bytes{0x0A, 0x3F, 0xD6, 1, 2, 3}));
    EXPECT_EQ(block[arrival::kBlkHwType], 1);
    EXPECT_EQ(block[arrival::kBlkHwLength], 6);
    EXPECT_EQ(Bytes(block.begin() + 9, block.begin() + 13), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(arrival::GetBlockWord(&block[arrival::kBlkSecs]), 7);
    EXPECT_EQ(arrival::GetBlockWord(&block[arrival::kBlkFlags]), 0x8000);
    EXPECT_EQ(Bytes(block.begin() + 17, block.begin() + 21), (Bytes{192, 0, 2, 9}));
    // The sender's address comes from the IP header Datagram wrote, not from the BOOTP message.
    EXPECT_EQ(Bytes(block.begin() + 21, block.begin() + 25), (Bytes{198, 18, 0, 2}));
    EXPECT_EQ(block[arrival::kBlkServerName], 's');
    EXPECT_EQ(block[arrival::kBlkBootFile], 'f');
    EXPECT_EQ(arrival::GetBlockWord(&block[arrival::kBlkHandledCount]), 0);
    EXPECT_EQ(Bytes(block.begin() + 655, block.begin() + 659), (Bytes{10, 1, 2, 1}));
    // With 10 vendor bytes, block bytes 0 to 9 hold 1 to 10 and the other 54 are zero; with 312,
    // the first 64 are kept.
    for (std::size_t i = 0; i < 64; ++i)
      EXPECT_EQ(block[arrival::kBlkVendorArea + i], i < vendor ? std::uint8_t(i + 1) : 0) << vendor << " " << i;
  }
}

}  // namespace
