// The records of PROVKIT's tables as the programs read them: ModuleInfo (59
// bytes, the module table) and ModuleImage (25 bytes, the image table), packed
// one after another in a global block. Texts end within their fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace provkit {

constexpr std::size_t kModuleInfoSize = 59;
constexpr std::size_t kMiModuleName = 0;    // text, 10
constexpr std::size_t kMiModuleNameSize = 10;
constexpr std::size_t kMiShowName = 10;     // text, 41
constexpr std::size_t kMiShowNameSize = 41;
constexpr std::size_t kMiModuleId = 51;     // signed 16
constexpr std::size_t kMiModuleType = 53;   // signed 16

constexpr std::size_t kModuleImageSize = 25;
constexpr std::size_t kImModuleId = 0;      // signed 16
constexpr std::size_t kImVersion = 2;       // text, 10
constexpr std::size_t kImVersionSize = 10;
constexpr std::size_t kImImageName = 12;    // text, 13 (8.3)
constexpr std::size_t kImImageNameSize = 13;

// Module map entry (ordinal 13), 38 bytes.
constexpr std::size_t kModuleMapEntrySize = 38;
constexpr std::size_t kMmModuleType = 0;   // unsigned 16
constexpr std::size_t kMmReserved = 2;     // 10 bytes, zero
constexpr std::size_t kMmImageName = 12;   // text, 13 (8.3)
constexpr std::size_t kMmCfgName = 25;     // text, 13 (8.3)
constexpr std::size_t kMmNameSize = 13;
static_assert(kMmCfgName + kMmNameSize == kModuleMapEntrySize);

inline std::int16_t GetS16(const std::uint8_t* p) { return std::int16_t(p[0] | (p[1] << 8)); }
inline void SetS16(std::uint8_t* p, std::int16_t v) {
  p[0] = std::uint8_t(v & 0xFF);
  p[1] = std::uint8_t((std::uint16_t(v) >> 8) & 0xFF);
}
// A text field read up to its size even without a zero.
inline std::string GetText(const std::uint8_t* p, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
}
// Cut to size - 1 characters, zero-filled to the end.
inline void SetText(std::uint8_t* p, std::size_t size, const std::string& text) {
  std::memset(p, 0, size);
  std::memcpy(p, text.data(), text.size() < size ? text.size() : size - 1);
}

class ModuleInfoRef {
 public:
  explicit ModuleInfoRef(const std::uint8_t* p) : p_(p) {}
  std::string module_name() const { return GetText(p_ + kMiModuleName, kMiModuleNameSize); }
  std::string show_name() const { return GetText(p_ + kMiShowName, kMiShowNameSize); }
  std::int16_t module_id() const { return GetS16(p_ + kMiModuleId); }
  std::int16_t module_type() const { return GetS16(p_ + kMiModuleType); }

 private:
  const std::uint8_t* p_;
};

class ModuleMapEntryRef {
 public:
  explicit ModuleMapEntryRef(const std::uint8_t* p) : p_(p) {}
  std::uint16_t module_type() const { return std::uint16_t(GetS16(p_ + kMmModuleType)); }
  std::string image_name() const { return GetText(p_ + kMmImageName, kMmNameSize); }
  std::string cfg_name() const { return GetText(p_ + kMmCfgName, kMmNameSize); }

 private:
  const std::uint8_t* p_;
};

class ModuleImageRef {
 public:
  explicit ModuleImageRef(const std::uint8_t* p) : p_(p) {}
  std::int16_t module_id() const { return GetS16(p_ + kImModuleId); }
  std::string version() const { return GetText(p_ + kImVersion, kImVersionSize); }
  std::string image_name() const { return GetText(p_ + kImImageName, kImImageNameSize); }

 private:
  const std::uint8_t* p_;
};

}  // namespace provkit
