// A maker of HOSTDB.NMS files, the product family's host database that the
// bridge reads (it never writes one): a 16-byte header giving the record
// count and the first record's offset, then 584-byte records, little-endian.
// Tests and stations get fixtures from it, damaged ones included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corlan/netaddr.h"

namespace tools {

constexpr char kHostDbFileName[] = "HOSTDB.NMS";
constexpr std::size_t kHostDbHeaderSize = 16;
constexpr std::size_t kHostDbRecordSize = 584;

// Record offsets.
constexpr std::size_t kHostAddr = 0;    // NetAddr
constexpr std::size_t kHostType = 11;   // 16: 1 flat network, 2 segment, 3 device
constexpr std::size_t kHostHash = 13;   // 32: hash of the name
constexpr std::size_t kHostName = 17;   // 66, zero-terminated
constexpr std::size_t kHostNameSize = 66;
constexpr std::size_t kHostByte83 = 83;
constexpr std::size_t kHostWord84 = 84;
constexpr std::size_t kHostWord86 = 86;
constexpr std::size_t kHostText97 = 97;  // 81
constexpr std::size_t kHostText97Size = 81;
constexpr std::size_t kHostText178 = 178;  // 243
constexpr std::size_t kHostText178Size = 243;
constexpr std::size_t kHostText421 = 421;  // 161
constexpr std::size_t kHostText421Size = 161;
constexpr std::size_t kHostFlags = 582;  // 16: bit 0 deleted
// Header offsets.
constexpr std::size_t kHostDbCount = 2;        // 32
constexpr std::size_t kHostDbFirstRecord = 12;  // 32

struct HostRecord {
  corlan::NetAddr addr;
  std::uint16_t type = 3;
  std::string name;  // cut to 65 characters
  std::uint8_t byte83 = 0;
  std::uint16_t word84 = 0, word86 = 0;
  std::string text97, text178, text421;  // each cut to its field less its zero
  bool deleted = false;
  std::optional<std::uint32_t> hash;  // none: the name's own
  bool unterminatedName = false;       // fills the name field without its zero
};

// h = h * 3 + c over the first 20 characters, c signed and widened; wraps.
std::uint32_t HostNameHash(const char* name);

// The file's bytes: the header (count, first record at firstRecord, the bytes
// between zero) and the records in order.
std::vector<std::uint8_t> HostDbBytes(const std::vector<HostRecord>& records,
                                      std::uint32_t firstRecord = kHostDbHeaderSize);
// Writes the bytes to path; false when it cannot.
bool WriteHostDb(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace tools
