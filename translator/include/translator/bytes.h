// Little-endian field access inside byte blocks, and a bounded view of one area
// of a block (a record's fixed area, its data area, a template's OID store).
// Every record the translator shares with other programs is read and written
// through these, never through a struct overlay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace translator {

inline std::uint16_t ReadLe16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
inline void WriteLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void WriteLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// A bounded window on a block. Contains() is asked before every access whose
// offset or length comes from a template or a record.
class ByteArea {
 public:
  ByteArea() = default;
  ByteArea(std::uint8_t* base, std::size_t size) : base_(base), size_(base ? size : 0) {}

  std::uint8_t* data() const { return base_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool Contains(std::size_t offset, std::size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // Precondition: Contains(offset, length) for the bytes touched.
  std::uint8_t* at(std::size_t offset) const { return base_ + offset; }
  // The area from offset on (empty when offset lies past the end).
  ByteArea From(std::size_t offset) const {
    return offset <= size_ ? ByteArea(base_ + offset, size_ - offset) : ByteArea();
  }
  // The first length bytes (all of it when shorter).
  ByteArea Prefix(std::size_t length) const { return ByteArea(base_, length < size_ ? length : size_); }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace translator
