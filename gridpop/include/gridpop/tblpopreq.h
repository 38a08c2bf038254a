// TblPopupRequest: the 245-byte popup request block that crosses programs
// (filled by a client or by GRIDPOP's command line, copied by GRIDREQ, read by
// the server). A byte block read and written through these accessors at fixed
// offsets, little-endian. A received block comes from another program, so its
// text fields are read only within their widths and TerminateFields puts a
// zero at the end of each before anything else reads them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "agentrec/mibinstance.h"
#include "corlan/netaddr.h"
#include "gridreq/gridreq.h"
#include "win/types.h"

namespace gridpop {

constexpr std::size_t kTblPopupRequestSize = 245;
static_assert(kTblPopupRequestSize == gridreq::kTblPopupRequestSize);

// Field offsets and widths.
constexpr std::size_t kReqOwnerId = 0;          // 16-bit unsigned
constexpr std::size_t kReqAddress = 2;          // NetAddr
constexpr std::size_t kReqTitle = 13;           // text
constexpr std::size_t kReqTitleSize = 27;
constexpr std::size_t kReqGroup = 40;           // text
constexpr std::size_t kReqGroupSize = 29;
constexpr std::size_t kReqDeviceType = 69;      // 16-bit
constexpr std::size_t kReqReadCommunity = 71;   // text, secret
constexpr std::size_t kReqReadCommunitySize = 26;
constexpr std::size_t kReqWriteCommunity = 97;  // text, secret
constexpr std::size_t kReqWriteCommunitySize = 28;
constexpr std::size_t kReqStartInstance = 125;  // MibInstance
constexpr std::size_t kReqEndInstance = 177;    // MibInstance
constexpr std::size_t kReqUnused229 = 229;      // 4 bytes between the end instance and AID 1, never read
constexpr std::size_t kReqAid1 = 233;           // signed 32-bit each
constexpr std::size_t kReqAid2 = 237;
constexpr std::size_t kReqAid3 = 241;
static_assert(kReqAddress + corlan::kNetAddrSize == kReqTitle);
static_assert(kReqStartInstance + agentsrv::kMibInstanceSize == kReqEndInstance);
static_assert(kReqEndInstance + agentsrv::kMibInstanceSize + 4 == kReqAid1);
static_assert(kReqAid3 + 4 == kTblPopupRequestSize);

// Text of a field: up to its zero, never past its width.
inline std::string_view BoundedText(const std::uint8_t* field, std::size_t width) {
  const void* zero = std::memchr(field, 0, width);
  std::size_t n = zero ? std::size_t(static_cast<const std::uint8_t*>(zero) - field) : width;
  return std::string_view(reinterpret_cast<const char*>(field), n);
}

// Writes at most width - 1 characters and zero-fills the rest of the field,
// so nothing of an earlier, longer value (a community) stays behind.
inline void SetBoundedText(std::uint8_t* field, std::size_t width, std::string_view text) {
  std::size_t n = std::min(text.size(), width - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, width - n);
}

inline WORD Get16(const std::uint8_t* p) { return WORD(p[0] | (p[1] << 8)); }
inline void Set16(std::uint8_t* p, WORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
}
inline DWORD Get32(const std::uint8_t* p) {
  return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
inline void Set32(std::uint8_t* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}

// A view of a request block somewhere in memory.
class TblPopupRequestRef {
 public:
  explicit TblPopupRequestRef(std::uint8_t* block) : p_(block) {}
  std::uint8_t* data() const { return p_; }

  WORD owner_id() const { return Get16(p_ + kReqOwnerId); }
  void set_owner_id(WORD v) { Set16(p_ + kReqOwnerId, v); }
  corlan::NetAddrRef address() const { return corlan::NetAddrRef(p_ + kReqAddress); }
  std::uint8_t* address_bytes() const { return p_ + kReqAddress; }

  std::string_view title() const { return BoundedText(p_ + kReqTitle, kReqTitleSize); }
  void set_title(std::string_view v) { SetBoundedText(p_ + kReqTitle, kReqTitleSize, v); }
  std::string_view group() const { return BoundedText(p_ + kReqGroup, kReqGroupSize); }
  void set_group(std::string_view v) { SetBoundedText(p_ + kReqGroup, kReqGroupSize, v); }
  std::string_view read_community() const { return BoundedText(p_ + kReqReadCommunity, kReqReadCommunitySize); }
  void set_read_community(std::string_view v) { SetBoundedText(p_ + kReqReadCommunity, kReqReadCommunitySize, v); }
  std::string_view write_community() const {
    return BoundedText(p_ + kReqWriteCommunity, kReqWriteCommunitySize);
  }
  void set_write_community(std::string_view v) {
    SetBoundedText(p_ + kReqWriteCommunity, kReqWriteCommunitySize, v);
  }

  WORD device_type() const { return Get16(p_ + kReqDeviceType); }
  void set_device_type(WORD v) { Set16(p_ + kReqDeviceType, v); }

  agentsrv::MibInstanceRef start_instance() const { return agentsrv::MibInstanceRef(p_ + kReqStartInstance); }
  agentsrv::MibInstanceRef end_instance() const { return agentsrv::MibInstanceRef(p_ + kReqEndInstance); }

  // i = 1, 2 or 3.
  LONG aid(int i) const { return LONG(Get32(p_ + AidOffset(i))); }
  void set_aid(int i, LONG v) { Set32(p_ + AidOffset(i), DWORD(v)); }

  // The last byte of every text field becomes 0. A well-formed block loses
  // nothing: its texts are at most their width less one.
  void TerminateFields() {
    p_[kReqTitle + kReqTitleSize - 1] = 0;
    p_[kReqGroup + kReqGroupSize - 1] = 0;
    p_[kReqReadCommunity + kReqReadCommunitySize - 1] = 0;
    p_[kReqWriteCommunity + kReqWriteCommunitySize - 1] = 0;
  }

 private:
  static std::size_t AidOffset(int i) { return i <= 1 ? kReqAid1 : i == 2 ? kReqAid2 : kReqAid3; }
  std::uint8_t* p_;
};

}  // namespace gridpop
