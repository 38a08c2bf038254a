// The 304-byte description record NOTEBASE fills from its description dialog
// and the bridge fills from a host database record: a byte block read and
// written in place through these accessors, little-endian. Texts are read
// within their fields and written cut to the field less its zero, the rest of
// the field zero. The communities at 51 and 131 are secrets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "corlan/netaddr.h"
#include "translator/bytes.h"
#include "win/types.h"

namespace notebase {

constexpr std::size_t kRecordSize = 304;
constexpr std::size_t kRecAddr = 0;  // NetAddr
constexpr std::size_t kRecName = 11;
constexpr std::size_t kRecNameSize = 40;
constexpr std::size_t kRecReadCommunity = 51;
constexpr std::size_t kRecCommunitySize = 80;
constexpr std::size_t kRecWriteCommunity = 131;
constexpr std::size_t kRecWord211 = 211;
constexpr std::size_t kRecByte213 = 213;
constexpr std::size_t kRecDeviceType = 214;  // handed on with each request
constexpr std::size_t kRecText220 = 220;
constexpr std::size_t kRecText220Size = 40;
static_assert(kRecAddr + corlan::kNetAddrSize == kRecName);
static_assert(kRecName + kRecNameSize == kRecReadCommunity);
static_assert(kRecReadCommunity + kRecCommunitySize == kRecWriteCommunity);
static_assert(kRecWriteCommunity + kRecCommunitySize == kRecWord211);
static_assert(kRecText220 + kRecText220Size <= kRecordSize);

class DescriptionRecordRef {
 public:
  explicit DescriptionRecordRef(std::uint8_t* block) : p_(block) {}
  std::uint8_t* data() const { return p_; }

  corlan::NetAddrRef address() const { return corlan::NetAddrRef(p_ + kRecAddr); }
  std::string_view name() const { return Text(kRecName, kRecNameSize); }
  void set_name(std::string_view v) { SetText(kRecName, kRecNameSize, v); }
  std::string_view read_community() const { return Text(kRecReadCommunity, kRecCommunitySize); }
  void set_read_community(std::string_view v) { SetText(kRecReadCommunity, kRecCommunitySize, v); }
  std::string_view write_community() const { return Text(kRecWriteCommunity, kRecCommunitySize); }
  void set_write_community(std::string_view v) { SetText(kRecWriteCommunity, kRecCommunitySize, v); }
  WORD word211() const { return translator::ReadLe16(p_ + kRecWord211); }
  void set_word211(WORD v) { translator::WriteLe16(p_ + kRecWord211, v); }
  BYTE byte213() const { return p_[kRecByte213]; }
  void set_byte213(BYTE v) { p_[kRecByte213] = v; }
  WORD device_type() const { return translator::ReadLe16(p_ + kRecDeviceType); }
  void set_device_type(WORD v) { translator::WriteLe16(p_ + kRecDeviceType, v); }
  std::string_view text220() const { return Text(kRecText220, kRecText220Size); }
  void set_text220(std::string_view v) { SetText(kRecText220, kRecText220Size, v); }

 private:
  std::string_view Text(std::size_t at, std::size_t width) const {
    const void* zero = std::memchr(p_ + at, 0, width);
    std::size_t n = zero ? std::size_t(static_cast<const std::uint8_t*>(zero) - (p_ + at)) : width;
    return std::string_view(reinterpret_cast<const char*>(p_ + at), n);
  }
  // At most width - 1 characters; nothing of a longer earlier value (a
  // community) stays behind.
  void SetText(std::size_t at, std::size_t width, std::string_view v) {
    std::size_t n = std::min(v.size(), width - 1);
    std::memmove(p_ + at, v.data(), n);
    std::memset(p_ + at + n, 0, width - n);
  }
  std::uint8_t* p_;
};

}  // namespace notebase
