/*
 * Answers whether a six-byte hardware address already has a line in the host table. The file
 * version reads the whole table under a shared lock, lets the lock go and passes the text on; the
 * text version splits it into lines and fields and compares "ha=" values until one matches. A
 * table that cannot be read gives the same answer as one without the address, so the caller then
 * treats the device as new.
 */
#include "arrival/hosttable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "win/trace.h"

namespace arrival {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "ha=" values: 12 hex digits in either case, "0x" before them allowed.
bool SameAddress(std::string_view value, std::span<const std::uint8_t, 6> address) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.remove_suffix(1);
  // No bare address is harmed by this, since 'x' is not a hex digit.
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) value.remove_prefix(2);
  // Keeps the indexes below in range, and turns away addresses written with separators: six pairs
  // joined by colons are 17 characters.
  if (value.size() != 12) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    const int hi = HexValue(value[2 * i]), lo = HexValue(value[2 * i + 1]);
    // Each pair makes one byte: "a0" gives 10 * 16 + 0 = 160. A character that is not a hex digit
    // comes back as -1 and refuses the whole value.
    if (hi < 0 || lo < 0 || std::uint8_t(hi * 16 + lo) != address[i]) return false;
  }
  return true;
}

}  // namespace

bool TextHasHardwareAddress(std::string_view table, std::span<const std::uint8_t, 6> address) {
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    // Without a newline, end is npos and substr takes all that is left, so an unterminated last
    // line is read too.
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // Only a '#' in the very first column makes a comment line.
    if (!line.empty() && line.front() == '#') continue;
    while (!line.empty()) {
      const std::size_t bar = line.find('|');
      std::string_view field = line.substr(0, bar);
      line = bar == std::string_view::npos ? std::string_view() : line.substr(bar + 1);
      // The size test must come first, as it guards the three indexes. A blank before "ha=" keeps
      // the field from matching.
      if (field.size() >= 3 && std::tolower(static_cast<unsigned char>(field[0])) == 'h' &&
          std::tolower(static_cast<unsigned char>(field[1])) == 'a' && field[2] == '=' &&
          SameAddress(field.substr(3), address))
        return true;
    }
  }
  return false;
}

bool HostTableHasHardwareAddress(const std::filesystem::path& table, std::span<const std::uint8_t, 6> address) {
  if (table.empty()) return false;
  const std::string lockPath = table.string() + ".lock";
  // O_CREAT lets the lock be taken even if no writer has made the lock file yet.
  const int lock = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  // LOCK_SH waits while a writer holds the lock exclusively, but lets other readers in. A failure
  // is only traced, and the read goes on.
  if (lock < 0 || ::flock(lock, LOCK_SH) != 0)
    OutputDebugString(("ARRIVAL: no lock on " + lockPath + "; reading the table without it\n").c_str());
  std::ifstream in(table, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (lock >= 0) ::close(lock);  // closing drops the lock
  return TextHasHardwareAddress(text.str(), address);
}

}  // namespace arrival
