/*
 * Turns a raw IPv4 datagram into a BootRequest, and a BootRequest into the block handed to the
 * assigner. DecodeBootRequest works inwards through the IP header, the UDP header and the BOOTP
 * message, checking each length before reading the bytes it covers, and writes its output only
 * when all checks have passed. FillRequestBlock then copies the fields to the offsets set in the
 * header.
 */
#include "arrival/bootreq.h"

#include <algorithm>
#include <cstring>

namespace arrival {
namespace {

constexpr std::uint8_t kProtocolUdp = 17;
constexpr std::uint8_t kBootRequest = 1;
constexpr std::size_t kUdpHeader = 8;
// op through file: the fixed part every BOOTP message has; the vendor area follows.
constexpr std::size_t kBootpFixed = 236;
constexpr std::size_t kMaxHardwareLength = 16;

std::uint16_t Be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

// Copies as many bytes as the field holds; the caller must already know that the source has them.
template <std::size_t N>
void Take(std::array<std::uint8_t, N>& field, const std::uint8_t* from) {
  std::memcpy(field.data(), from, N);
}

}  // namespace

Decoded DecodeBootRequest(std::span<const std::uint8_t> d, BootRequest& out) {
  if (d.size() < 20 || (d[0] >> 4) != 4) return Decoded::NotForUs;
  // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
  const std::size_t ihl = std::size_t(d[0] & 0x0F) * 4;
  const std::size_t total = Be16(&d[2]);
  // Bytes beyond the total length are tolerated and ignored; a total beyond the bytes received
  // means the datagram was cut short.
  if (ihl < 20 || total < ihl + kUdpHeader || total > d.size()) return Decoded::NotForUs;
  // The mask keeps the more-fragments bit and the fragment offset but leaves out don't-fragment:
  // 0x4000 passes, 0x2000 is refused.
  if (d[9] != kProtocolUdp || (Be16(&d[6]) & 0x3FFF)) return Decoded::NotForUs;  // fragments too
  const std::uint8_t* udp = d.data() + ihl;
  if (Be16(udp + 2) != kBootpServerPort) return Decoded::NotForUs;
  // UDP checksums are not checked: a datagram from a local interface may
  // carry one its sender left for the hardware to finish.
  const std::size_t udpLength = Be16(udp + 4);
  // The port has matched by now, so from here on a bad datagram is NotRequest, which the caller
  // counts, and no longer NotForUs.
  if (udpLength < kUdpHeader || udpLength > total - ihl) return Decoded::NotRequest;
  const std::uint8_t* m = udp + kUdpHeader;
  const std::size_t size = udpLength - kUdpHeader;
  if (size < kBootpFixed || m[0] != kBootRequest || m[2] > kMaxHardwareLength) return Decoded::NotRequest;
  // Clearing a reused output keeps an earlier request's vendor bytes from showing behind a shorter
  // vendor area.
  out = BootRequest{};
  out.htype = m[1];
  out.hlen = m[2];
  out.hops = m[3];
  out.xid = (std::uint32_t(m[4]) << 24) | (std::uint32_t(m[5]) << 16) | (std::uint32_t(m[6]) << 8) | m[7];
  out.secs = Be16(m + 8);
  out.flags = Be16(m + 10);
  Take(out.ciaddr, m + 12);
  Take(out.giaddr, m + 24);
  Take(out.chaddr, m + 28);
  Take(out.sname, m + 44);
  Take(out.file, m + 108);
  // A 300-byte message fills all 64 vendor bytes; one of 250 bytes gives 14 and leaves the rest
  // zero.
  std::memcpy(out.vend.data(), m + kBootpFixed, std::min(size - kBootpFixed, out.vend.size()));
  std::memcpy(out.source.data(), d.data() + 12, 4);
  return Decoded::Request;
}

// Bytes 233 to 522 and 525 to 654 are not written here, so they are zero only because the caller
// passes a zeroed block.
void FillRequestBlock(const BootRequest& r, std::uint8_t* block) {
  std::memcpy(block + kBlkHwAddress, r.chaddr.data(), 6);
  block[kBlkHwType] = r.htype;
  block[kBlkHwLength] = r.hlen;
  block[kBlkHops] = r.hops;
  // Highest byte first, unlike the block's 16-bit numbers: 0x12345678 is stored as 12 34 56 78,
  // the order it had in the datagram.
  for (int i = 0; i < 4; ++i) block[kBlkXid + i] = std::uint8_t(r.xid >> (24 - 8 * i));
  SetBlockWord(block + kBlkSecs, r.secs);
  SetBlockWord(block + kBlkFlags, r.flags);
  std::memcpy(block + kBlkClientAddress, r.ciaddr.data(), 4);
  std::memcpy(block + kBlkSourceAddress, r.source.data(), 4);
  std::memcpy(block + kBlkFullHwAddress, r.chaddr.data(), r.chaddr.size());
  std::memcpy(block + kBlkServerName, r.sname.data(), r.sname.size());
  std::memcpy(block + kBlkBootFile, r.file.data(), r.file.size());
  SetBlockWord(block + kBlkHandledCount, 0);
  std::memcpy(block + kBlkRelayAddress, r.giaddr.data(), 4);
  std::memcpy(block + kBlkVendorArea, r.vend.data(), kBlkVendorSize);
}

}  // namespace arrival
