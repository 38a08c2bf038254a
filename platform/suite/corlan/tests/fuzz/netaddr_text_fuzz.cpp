// Address texts come from people and settings files: any text is an address
// or refused with the NetAddr untouched, and an address's text reads back as
// the same address.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "corlan/corlan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a NUL, as callers pass it
  std::uint8_t addr[corlan::kNetAddrSize];
  std::memset(addr, 0x5A, sizeof addr);
  if (!corlan::TextToNetAddr(addr, text.c_str())) {
    for (std::uint8_t byte : addr)
      if (byte != 0x5A) __builtin_trap();
    return 0;
  }
  char shown[corlan::kNetAddrTextMax + 1];
  const int n = corlan::NetAddrToText(addr, shown, sizeof shown);
  if (n <= 0 || std::size_t(n) != std::strlen(shown)) __builtin_trap();
  std::uint8_t back[corlan::kNetAddrSize] = {};
  if (!corlan::TextToNetAddr(back, shown) || !corlan::EqualNetAddr(addr, back)) __builtin_trap();
  return 0;
}
