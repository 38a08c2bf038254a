// The BOOTP host table the assigner appends to: one host a line, fields
// joined by '|', the hardware address as "ha=" and 12 hex digits. The
// installer only asks whether a hardware address has a line yet; it reads
// under a shared lock on "<table>.lock", which every writer of the table
// takes too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace arrival {

// Whether a line of the table text names the hardware address (6 bytes).
bool TextHasHardwareAddress(std::string_view table, std::span<const std::uint8_t, 6> address);
// The same for the table file; a missing or unreadable table has no lines.
bool HostTableHasHardwareAddress(const std::filesystem::path& table, std::span<const std::uint8_t, 6> address);

}  // namespace arrival
