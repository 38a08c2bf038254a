// The 11-byte network address every record of the suite carries: a kind byte
// (1 IP with 4 address bytes in network order, 2 IPX with a 4-byte network and a
// 6-byte node) followed by 10 address bytes. It is read and written in place
// inside byte blocks, never through a struct overlay.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace corlan {

constexpr std::size_t kNetAddrSize = 11;
constexpr std::uint8_t kNetAddrIp = 1;
constexpr std::uint8_t kNetAddrIpx = 2;

// Offsets inside a NetAddr.
constexpr std::size_t kNetAddrKind = 0;
constexpr std::size_t kNetAddrBytes = 1;

// A view of 11 bytes somewhere in a block.
class NetAddrRef {
 public:
  explicit NetAddrRef(std::uint8_t* bytes) : p_(bytes) {}
  std::uint8_t kind() const { return p_[kNetAddrKind]; }
  void set_kind(std::uint8_t k) { p_[kNetAddrKind] = k; }
  // 10 for IPX, else 4 (as the base library's get-kind call is read).
  std::size_t address_length() const { return kind() == kNetAddrIpx ? 10 : 4; }
  std::uint8_t* address() { return p_ + kNetAddrBytes; }
  const std::uint8_t* address() const { return p_ + kNetAddrBytes; }
  std::uint8_t* data() { return p_; }
  const std::uint8_t* data() const { return p_; }
  // The IP address as a host-order number whose most significant byte is address byte 1.
  std::uint32_t ip() const {
    return (std::uint32_t(p_[1]) << 24) | (std::uint32_t(p_[2]) << 16) | (std::uint32_t(p_[3]) << 8) | p_[4];
  }
  void set_ip(std::uint32_t v) {
    p_[0] = kNetAddrIp;
    p_[1] = std::uint8_t(v >> 24);
    p_[2] = std::uint8_t(v >> 16);
    p_[3] = std::uint8_t(v >> 8);
    p_[4] = std::uint8_t(v);
    std::memset(p_ + 5, 0, 6);
  }

 private:
  std::uint8_t* p_;
};

// An owned NetAddr value, for code that keeps one outside a block.
struct NetAddr {
  std::array<std::uint8_t, kNetAddrSize> bytes{};
  NetAddrRef ref() { return NetAddrRef(bytes.data()); }
  std::uint8_t kind() const { return bytes[0]; }
  friend bool operator==(const NetAddr&, const NetAddr&) = default;
};

}  // namespace corlan
