// The two records MPLKSTOR exchanges with its callers: the 76-byte network
// table entry and the 189-byte poll table entry. Byte blocks read and written
// in place through these accessors, little-endian, never a struct overlay.
// An entry handed in comes from another program: its texts are read within
// their widths, and Normalise() zeroes everything outside the fields before it
// is stored, so a read-back entry never carries more than its fields hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "corlan/netaddr.h"
#include "translator/bytes.h"
#include "win/types.h"

namespace mplkstor {

// Change codes, in the entry and as the write calls' code.
constexpr WORD kChangeAdd = 30;
constexpr WORD kChangeRemove = 31;
constexpr WORD kChangeRewrite = 32;
// Origins of the bridge's own writes (a synchronisation, a label change).
constexpr WORD kOriginBridge = 200;
constexpr WORD kOriginLabel = 201;

// Network table entry.
constexpr std::size_t kNetworkEntrySize = 76;
constexpr std::size_t kNetName = 0;  // text, at most 26 characters
constexpr std::size_t kNetNameMax = 26;
constexpr std::size_t kNetAddress = 40;   // NetAddr
constexpr std::size_t kNetRepeater = 51;  // NetAddr
constexpr std::size_t kNetRepeaterFlag = 62;
constexpr std::size_t kNetChange = 64;
constexpr std::size_t kNetOrigin = 66;
constexpr std::size_t kNetPosition = 68;  // 32-bit
constexpr std::size_t kNetStamp = 72;     // 32-bit
static_assert(kNetAddress + corlan::kNetAddrSize == kNetRepeater);
static_assert(kNetStamp + 4 == kNetworkEntrySize);

// Poll table entry.
constexpr std::size_t kPollEntrySize = 189;
constexpr std::size_t kPollLabel = 0;  // text
constexpr std::size_t kPollLabelSize = 40;
constexpr std::size_t kPollAddress = 40;  // NetAddr
constexpr std::size_t kPollKind = 51;     // text
constexpr std::size_t kPollKindSize = 40;
constexpr std::size_t kPollType = 91;
constexpr std::size_t kPollClass = 93;
constexpr std::size_t kPollChange = 95;
constexpr std::size_t kPollOrigin = 97;
constexpr std::size_t kPollNodeId = 99;  // 32-bit
constexpr std::size_t kPollStamp = 103;  // 32-bit
constexpr std::size_t kPollObjectId = 107;  // up to 40 sub-identifiers of 16 bits
constexpr std::size_t kPollObjectIdMax = 40;
constexpr std::size_t kPollObjectIdCount = 187;
static_assert(kPollAddress + corlan::kNetAddrSize == kPollKind);
static_assert(kPollObjectId + 2 * kPollObjectIdMax == kPollObjectIdCount);
static_assert(kPollObjectIdCount + 2 == kPollEntrySize);

namespace detail {
using translator::ReadLe16;
using translator::ReadLe32;
inline void Set16(std::uint8_t* p, WORD v) { translator::WriteLe16(p, v); }
inline void Set32(std::uint8_t* p, DWORD v) { translator::WriteLe32(p, v); }
// Up to the zero, never past `width`.
inline std::string_view Text(const std::uint8_t* field, std::size_t width) {
  const void* zero = std::memchr(field, 0, width);
  std::size_t n = zero ? std::size_t(static_cast<const std::uint8_t*>(zero) - field) : width;
  return std::string_view(reinterpret_cast<const char*>(field), n);
}
// At most `max` characters, the rest of the field's `width` zero; `text` may
// be the field's own.
inline void SetText(std::uint8_t* field, std::size_t width, std::size_t max, std::string_view text) {
  std::size_t n = std::min(text.size(), max);
  std::memmove(field, text.data(), n);
  std::memset(field + n, 0, width - n);
}
}  // namespace detail

class NetworkEntryRef {
 public:
  explicit NetworkEntryRef(std::uint8_t* block) : p_(block) {}
  std::uint8_t* data() const { return p_; }

  std::string_view name() const { return detail::Text(p_ + kNetName, kNetNameMax + 1); }
  void set_name(std::string_view v) { detail::SetText(p_ + kNetName, kNetAddress - kNetName, kNetNameMax, v); }
  corlan::NetAddrRef address() const { return corlan::NetAddrRef(p_ + kNetAddress); }
  corlan::NetAddrRef repeater() const { return corlan::NetAddrRef(p_ + kNetRepeater); }
  WORD repeater_flag() const { return detail::ReadLe16(p_ + kNetRepeaterFlag); }
  void set_repeater_flag(WORD v) { detail::Set16(p_ + kNetRepeaterFlag, v); }
  WORD change() const { return detail::ReadLe16(p_ + kNetChange); }
  void set_change(WORD v) { detail::Set16(p_ + kNetChange, v); }
  WORD origin() const { return detail::ReadLe16(p_ + kNetOrigin); }
  void set_origin(WORD v) { detail::Set16(p_ + kNetOrigin, v); }
  DWORD position() const { return detail::ReadLe32(p_ + kNetPosition); }
  void set_position(DWORD v) { detail::Set32(p_ + kNetPosition, v); }
  DWORD stamp() const { return detail::ReadLe32(p_ + kNetStamp); }
  void set_stamp(DWORD v) { detail::Set32(p_ + kNetStamp, v); }

  // The name kept within its 26 characters, the bytes between it and the
  // address zero.
  void Normalise() { set_name(name()); }

 private:
  std::uint8_t* p_;
};

class PollEntryRef {
 public:
  explicit PollEntryRef(std::uint8_t* block) : p_(block) {}
  std::uint8_t* data() const { return p_; }

  std::string_view label() const { return detail::Text(p_ + kPollLabel, kPollLabelSize); }
  void set_label(std::string_view v) { detail::SetText(p_ + kPollLabel, kPollLabelSize, kPollLabelSize - 1, v); }
  corlan::NetAddrRef address() const { return corlan::NetAddrRef(p_ + kPollAddress); }
  std::string_view kind() const { return detail::Text(p_ + kPollKind, kPollKindSize); }
  void set_kind(std::string_view v) { detail::SetText(p_ + kPollKind, kPollKindSize, kPollKindSize - 1, v); }
  WORD type() const { return detail::ReadLe16(p_ + kPollType); }
  void set_type(WORD v) { detail::Set16(p_ + kPollType, v); }
  WORD poll_class() const { return detail::ReadLe16(p_ + kPollClass); }
  void set_poll_class(WORD v) { detail::Set16(p_ + kPollClass, v); }
  WORD change() const { return detail::ReadLe16(p_ + kPollChange); }
  void set_change(WORD v) { detail::Set16(p_ + kPollChange, v); }
  WORD origin() const { return detail::ReadLe16(p_ + kPollOrigin); }
  void set_origin(WORD v) { detail::Set16(p_ + kPollOrigin, v); }
  DWORD node_id() const { return detail::ReadLe32(p_ + kPollNodeId); }
  void set_node_id(DWORD v) { detail::Set32(p_ + kPollNodeId, v); }
  DWORD stamp() const { return detail::ReadLe32(p_ + kPollStamp); }
  void set_stamp(DWORD v) { detail::Set32(p_ + kPollStamp, v); }
  WORD object_id_count() const { return detail::ReadLe16(p_ + kPollObjectIdCount); }
  void set_object_id_count(WORD v) { detail::Set16(p_ + kPollObjectIdCount, v); }
  // i below kPollObjectIdMax.
  WORD object_id(std::size_t i) const { return detail::ReadLe16(p_ + kPollObjectId + 2 * i); }
  void set_object_id(std::size_t i, WORD v) { detail::Set16(p_ + kPollObjectId + 2 * i, v); }

  // Each text ends with a zero inside its field and nothing follows it; the
  // sub-identifier count is at most 40 and the words past it are zero.
  void Normalise() {
    set_label(label());
    set_kind(kind());
    std::size_t n = std::min<std::size_t>(object_id_count(), kPollObjectIdMax);
    set_object_id_count(WORD(n));
    std::memset(p_ + kPollObjectId + 2 * n, 0, 2 * (kPollObjectIdMax - n));
  }

 private:
  std::uint8_t* p_;
};

}  // namespace mplkstor
