// BootpRequestBlock: the 723-byte record in which the new-device installer
// relays one BOOTP request. A byte block read and written through these
// accessors at fixed offsets: the handled count is little-endian, addresses
// are in network order. The vendor area is the request's RFC 1048 area, sent
// by the hub over the network, so its parse reads nothing outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "win/types.h"

namespace ipseed {

constexpr std::size_t kBootpRequestSize = 723;

// Field offsets and widths.
constexpr std::size_t kReqHardwareAddress = 0;
constexpr std::size_t kReqHardwareAddressSize = 6;
constexpr std::size_t kReqHardwareType = 6;    // BOOTP htype
constexpr std::size_t kReqHandledCount = 523;  // unsigned 16-bit
constexpr std::size_t kReqRelayAddress = 655;  // giaddr, 4 bytes
constexpr std::size_t kReqVendorArea = 659;
constexpr std::size_t kVendorAreaSize = 64;
static_assert(kReqVendorArea + kVendorAreaSize == kBootpRequestSize);

// The maker's hardware address prefix.
constexpr std::uint8_t kMakerPrefix[3] = {0x0A, 0x3F, 0xD6};

// "ethernet", "ethernet3", "ax.25", "pronet", "chaos", "tr", "arcnet" for the
// BOOTP hardware types 1 to 7; null for any other.
const char* pszHardwareTypeName(BYTE type);

// A view of a request block somewhere in memory.
class BootpRequestRef {
 public:
  // Null for a block shorter than a request.
  static std::optional<BootpRequestRef> Open(std::uint8_t* block, DWORD size) {
    if (block == nullptr || size < kBootpRequestSize) return std::nullopt;
    return BootpRequestRef(block);
  }
  std::uint8_t* data() const { return p_; }

  const std::uint8_t* hardware_address() const { return p_ + kReqHardwareAddress; }
  std::uint8_t* hardware_address() { return p_ + kReqHardwareAddress; }
  BYTE hardware_type() const { return p_[kReqHardwareType]; }
  void set_hardware_type(BYTE v) { p_[kReqHardwareType] = v; }
  WORD handled_count() const { return WORD(p_[kReqHandledCount] | (p_[kReqHandledCount + 1] << 8)); }
  void set_handled_count(WORD v) {
    p_[kReqHandledCount] = BYTE(v);
    p_[kReqHandledCount + 1] = BYTE(v >> 8);
  }
  const std::uint8_t* relay_address() const { return p_ + kReqRelayAddress; }
  std::uint8_t* relay_address() { return p_ + kReqRelayAddress; }
  const std::uint8_t* vendor_area() const { return p_ + kReqVendorArea; }
  std::uint8_t* vendor_area() { return p_ + kReqVendorArea; }

 private:
  explicit BootpRequestRef(std::uint8_t* block) : p_(block) {}
  std::uint8_t* p_;
};

// What a hub tells of itself in vendor option 43 (zero-filled before the
// sub-options are read).
struct AgentBootInfo {
  DWORD dwModuleType = 0;
  BYTE bInterfaceIndex = 0;
  BYTE abAgentVersion[3] = {};
  char szFirmware[16] = {};  // at most 15 characters and a NUL
};
static_assert(sizeof(AgentBootInfo) == 24);

// Vendor area option codes.
constexpr BYTE kVendorPad = 0;
constexpr BYTE kVendorEnd = 255;
constexpr BYTE kVendorAgentInfo = 43;
constexpr BYTE kAgentInterfaceIndex = 251;
constexpr BYTE kAgentVersion = 252;
constexpr BYTE kAgentFirmware = 253;
constexpr BYTE kAgentModuleType = 254;
constexpr BYTE kAgentEnd = 255;

// Parses the 64-byte vendor area into *pInfo; nonzero exactly when it holds
// option 43 with a nonzero length. Every byte read lies inside the area, and
// a sub-option's inside option 43; a sub-option cut short fills only what it
// has.
BOOL bParseVendorArea(const std::uint8_t* vendor, AgentBootInfo* pInfo);

}  // namespace ipseed
