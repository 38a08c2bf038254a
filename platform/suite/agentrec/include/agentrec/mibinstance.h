// MibInstance: the 52-byte index instance of a table row or range end. It
// crosses programs (inside GRIDPOP's popup request block), goes to VARPACK and
// to the profile library, so it is a byte block read through these accessors
// at fixed offsets. The two buffer fields are far-pointer tokens valid only in
// the program that filled them; a receiver points them at buffers of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "win/types.h"

namespace agentsrv {

constexpr std::size_t kMibInstanceSize = 52;

// Field offsets.
constexpr std::size_t kMiFirstIndex = 0;   // signed 32: first index value (interface index, -l)
constexpr std::size_t kMiSlot = 4;         // 8: slot (-s)
constexpr std::size_t kMiPort = 5;         // 8: port (-p)
constexpr std::size_t kMiReserved6 = 6;    // 21 bytes, not set by callers
constexpr std::size_t kMiBuffer1 = 27;     // 32: far token of a 256-byte buffer
constexpr std::size_t kMiBuffer2 = 31;     // 32: far token of a 256-byte buffer
constexpr std::size_t kMiValue35 = 35;     // signed 32
constexpr std::size_t kMiValue39 = 39;     // signed 32
constexpr std::size_t kMiByte43 = 43;      // 8
constexpr std::size_t kMiComponent = 44;   // 8: component index
constexpr std::size_t kMiGroup = 45;       // 8: group index
constexpr std::size_t kMiByte46 = 46;      // 3 bytes, one 8-bit value each
constexpr std::size_t kMiIndexByte = 49;   // 8: index byte (-I)
constexpr std::size_t kMiValue50 = 50;     // signed 16

constexpr std::size_t kMiBufferSize = 256;

// A view of 52 bytes somewhere in a block.
class MibInstanceRef {
 public:
  explicit MibInstanceRef(std::uint8_t* p) : p_(p) {}
  std::uint8_t* data() const { return p_; }

  LONG first_index() const { return LONG(Get32(kMiFirstIndex)); }
  BYTE slot() const { return p_[kMiSlot]; }
  BYTE port() const { return p_[kMiPort]; }
  DWORD buffer1() const { return Get32(kMiBuffer1); }
  DWORD buffer2() const { return Get32(kMiBuffer2); }
  LONG value35() const { return LONG(Get32(kMiValue35)); }
  LONG value39() const { return LONG(Get32(kMiValue39)); }
  BYTE byte43() const { return p_[kMiByte43]; }
  BYTE component() const { return p_[kMiComponent]; }
  BYTE group() const { return p_[kMiGroup]; }
  BYTE byte46(std::size_t i) const { return p_[kMiByte46 + (i < 3 ? i : 2)]; }
  BYTE index_byte() const { return p_[kMiIndexByte]; }
  std::int16_t value50() const { return std::int16_t(p_[kMiValue50] | (p_[kMiValue50 + 1] << 8)); }

  void set_first_index(LONG v) { Set32(kMiFirstIndex, DWORD(v)); }
  void set_slot(BYTE v) { p_[kMiSlot] = v; }
  void set_port(BYTE v) { p_[kMiPort] = v; }
  void set_buffer1(DWORD token) { Set32(kMiBuffer1, token); }
  void set_buffer2(DWORD token) { Set32(kMiBuffer2, token); }
  void set_value35(LONG v) { Set32(kMiValue35, DWORD(v)); }
  void set_value39(LONG v) { Set32(kMiValue39, DWORD(v)); }
  void set_byte43(BYTE v) { p_[kMiByte43] = v; }
  void set_component(BYTE v) { p_[kMiComponent] = v; }
  void set_group(BYTE v) { p_[kMiGroup] = v; }
  void set_byte46(std::size_t i, BYTE v) { p_[kMiByte46 + (i < 3 ? i : 2)] = v; }
  void set_index_byte(BYTE v) { p_[kMiIndexByte] = v; }
  void set_value50(std::int16_t v) {
    p_[kMiValue50] = BYTE(std::uint16_t(v));
    p_[kMiValue50 + 1] = BYTE(std::uint16_t(v) >> 8);
  }
  void Clear() { std::memset(p_, 0, kMibInstanceSize); }

 private:
  DWORD Get32(std::size_t at) const {
    return DWORD(p_[at]) | (DWORD(p_[at + 1]) << 8) | (DWORD(p_[at + 2]) << 16) | (DWORD(p_[at + 3]) << 24);
  }
  void Set32(std::size_t at, DWORD v) {
    p_[at] = BYTE(v);
    p_[at + 1] = BYTE(v >> 8);
    p_[at + 2] = BYTE(v >> 16);
    p_[at + 3] = BYTE(v >> 24);
  }
  std::uint8_t* p_;
};

}  // namespace agentsrv
