// What the new-device installer reads off the network and what it hands on.
// A raw UDP socket gives each IPv4 datagram whole (IP header first); the
// decoder takes BOOTREQUESTs to UDP port 67 out of them and refuses anything
// else. A request travels to the assigner as the 723-byte request block, a
// byte block written through the accessors below (numbers little-endian,
// addresses in network order).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "win/types.h"

namespace arrival {

constexpr std::uint16_t kBootpServerPort = 67;

struct BootRequest {
  std::uint8_t htype = 0;
  std::uint8_t hlen = 0;
  std::uint8_t hops = 0;
  std::uint32_t xid = 0;  // as sent (network order bytes read big-endian)
  std::uint16_t secs = 0;
  std::uint16_t flags = 0;
  std::array<std::uint8_t, 4> ciaddr{};
  std::array<std::uint8_t, 4> giaddr{};
  std::array<std::uint8_t, 16> chaddr{};
  std::array<std::uint8_t, 64> sname{};
  std::array<std::uint8_t, 128> file{};
  std::array<std::uint8_t, 64> vend{};  // zero past what the datagram holds
  std::array<std::uint8_t, 4> source{};  // the datagram's IP source
};

enum class Decoded {
  Request,     // a BOOTREQUEST to port 67
  NotForUs,    // not a whole IPv4 UDP datagram to port 67
  NotRequest,  // to port 67, but no BOOTREQUEST (short, a reply, bad lengths)
};

Decoded DecodeBootRequest(std::span<const std::uint8_t> datagram, BootRequest& out);

// The request block.
constexpr std::size_t kRequestBlockSize = 723;
constexpr std::size_t kBlkHwAddress = 0;     // 6 bytes
constexpr std::size_t kBlkHwType = 6;
constexpr std::size_t kBlkHwLength = 7;      // the installer's own fields, 7-522
constexpr std::size_t kBlkHops = 8;
constexpr std::size_t kBlkXid = 9;           // 4 bytes as sent
constexpr std::size_t kBlkSecs = 13;         // 16-bit
constexpr std::size_t kBlkFlags = 15;        // 16-bit
constexpr std::size_t kBlkClientAddress = 17;  // ciaddr, 4 bytes
constexpr std::size_t kBlkSourceAddress = 21;  // IP source, 4 bytes
constexpr std::size_t kBlkFullHwAddress = 25;  // chaddr, 16 bytes
constexpr std::size_t kBlkServerName = 41;   // 64 bytes
constexpr std::size_t kBlkBootFile = 105;    // 128 bytes
constexpr std::size_t kBlkHandledCount = 523;  // 16-bit, counted up by the assigner
constexpr std::size_t kBlkRelayAddress = 655;  // giaddr, 4 bytes
constexpr std::size_t kBlkVendorArea = 659;    // 64 bytes
constexpr std::size_t kBlkVendorSize = 64;
static_assert(kBlkBootFile + 128 <= kBlkHandledCount);
static_assert(kBlkVendorArea + kBlkVendorSize == kRequestBlockSize);

inline WORD GetBlockWord(const std::uint8_t* p) { return WORD(p[0] | (p[1] << 8)); }
inline void SetBlockWord(std::uint8_t* p, WORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
}

// Writes the request into a zeroed block of kRequestBlockSize bytes.
void FillRequestBlock(const BootRequest& request, std::uint8_t* block);

}  // namespace arrival
