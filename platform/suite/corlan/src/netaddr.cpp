// NetAddr operations (ordinals 7, 10-21).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "corlan/corlan.h"

namespace corlan {
namespace {

// Bytes that count in an address: 10 for IPX (4 network, 6 node), and 4 for any other kind byte,
// so a cleared address is measured as IP.
std::size_t Length(const std::uint8_t* addr) { return addr[kNetAddrKind] == kNetAddrIpx ? 10 : 4; }
bool IsIpx(const std::uint8_t* addr) { return addr[kNetAddrKind] == kNetAddrIpx; }

// Gives a view into the caller's text, nothing copied. Line ends are dropped only at the back, so
// a leading one still makes the parse fail.
std::string_view Trimmed(const char* text) {
  std::string_view s(text);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Reads four decimal parts of one to three digits and must use up the whole text: "1.2.3" fails
// for want of a third dot, "1.2.3.4.5" because ".5" is left over. A failure can leave some of
// bytes already written, so callers pass a scratch array.
bool ParseIp(std::string_view s, std::uint8_t bytes[4]) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return false;
      s.remove_prefix(1);
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // Stopping at three digits keeps value at 999 or less, so it cannot overflow before the range
    // check.
    while (!s.empty() && s.front() >= '0' && s.front() <= '9' && digits < 3) {
      value = value * 10 + unsigned(s.front() - '0');
      s.remove_prefix(1);
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    if (!s.empty() && s.front() >= '0' && s.front() <= '9') return false;  // a fourth digit
    bytes[part] = std::uint8_t(value);
  }
  return s.empty();
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast matters because tolower is undefined for a negative char.
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseHexBytes(std::string_view s, std::uint8_t* out, std::size_t count) {
  // The exact length is required first, which also keeps the indexes below inside s.
  if (s.size() != count * 2) return false;
  for (std::size_t i = 0; i < count; ++i) {
    int hi = Hex(s[2 * i]), lo = Hex(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = std::uint8_t(hi * 16 + lo);
  }
  return true;
}

// Takes 8 hex digits, ":" or "-", then 12 hex digits. A second separator falls into the node part
// and is refused there.
bool ParseIpx(std::string_view s, std::uint8_t bytes[10]) {
  std::size_t sep = s.find_first_of(":-");
  if (sep == std::string_view::npos) return false;
  return ParseHexBytes(s.substr(0, sep), bytes, 4) && ParseHexBytes(s.substr(sep + 1), bytes + 4, 6);
}

}  // namespace

void ClearBytes(void* p, UINT count) {
  if (p != nullptr) std::memset(p, 0, count);
}

// Parses into a local array and touches out only on success, so a refused text leaves the caller's
// address as it was. Remains of a failed ParseIp do no harm, since a successful ParseIpx writes
// all 10 bytes.
int TextToNetAddr(std::uint8_t* out, const char* text) {
  if (out == nullptr || text == nullptr) return 0;
  std::string_view s = Trimmed(text);
  std::uint8_t bytes[10] = {};
  if (ParseIp(s, bytes)) {
    // IP fills only 4 of the 10 address bytes, so the rest are zeroed to leave no old data behind.
    std::memset(out, 0, kNetAddrSize);
    out[kNetAddrKind] = kNetAddrIp;
    std::memcpy(out + kNetAddrBytes, bytes, 4);
    return 1;
  }
  if (ParseIpx(s, bytes)) {
    out[kNetAddrKind] = kNetAddrIpx;
    std::memcpy(out + kNetAddrBytes, bytes, 10);
    return 1;
  }
  return 0;
}

void SetNetAddrKind(std::uint8_t* addr, std::uint8_t kind) {
  if (addr != nullptr) addr[kNetAddrKind] = kind;
}

std::uint8_t GetNetAddrKind(const std::uint8_t* addr) { return addr ? addr[kNetAddrKind] : 0; }

int NetAddrToText(const std::uint8_t* addr, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (addr == nullptr) return 0;
  char text[kNetAddrTextMax + 1];
  const std::uint8_t* b = addr + kNetAddrBytes;
  int n;
  if (IsIpx(addr))
    n = std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4],
                      b[5], b[6], b[7], b[8], b[9]);
  else
    n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  const std::size_t len = std::min<std::size_t>(std::size_t(n), size - 1);
  std::memcpy(out, text, len);
  out[len] = '\0';
  return int(len);
}

void CopyNetAddr(std::uint8_t* destination, const std::uint8_t* source) {
  // memmove, because both addresses may lie in the same block and overlap.
  if (destination && source) std::memmove(destination, source, kNetAddrSize);
}

void AssignNetAddr(std::uint8_t* destination, const std::uint8_t* source) { CopyNetAddr(destination, source); }

// A total order: null first, then the kinds that are not IPX, then IPX. Two such non-IPX kinds
// compare by their four bytes even when their kind bytes differ.
int CompareNetAddr(const std::uint8_t* a, const std::uint8_t* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a ? 1 : -1);
  if (IsIpx(a) != IsIpx(b)) return IsIpx(a) ? 1 : -1;
  int c = std::memcmp(a + kNetAddrBytes, b + kNetAddrBytes, Length(a));
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// The kind byte itself is not tested; it only sets how many bytes must be zero.
BOOL bIsAddrNull(const std::uint8_t* addr) {
  if (addr == nullptr) return 1;
  for (std::size_t i = 0; i < Length(addr); ++i)
    if (addr[kNetAddrBytes + i] != 0) return 0;
  return 1;
}

BOOL EqualNetAddr(const std::uint8_t* a, const std::uint8_t* b) { return CompareNetAddr(a, b) == 0 ? 1 : 0; }

void ClearNetAddr(std::uint8_t* addr) {
  if (addr != nullptr) std::memset(addr, 0, kNetAddrSize);
}

// Any kind but IPX becomes IP here, whereas ClearNetAddr leaves the kind at 0.
void ResetNetAddr(std::uint8_t* addr, WORD, WORD kind) {
  if (addr == nullptr) return;
  std::memset(addr, 0, kNetAddrSize);
  addr[kNetAddrKind] = kind == kNetAddrIpx ? kNetAddrIpx : kNetAddrIp;
}

}  // namespace corlan
