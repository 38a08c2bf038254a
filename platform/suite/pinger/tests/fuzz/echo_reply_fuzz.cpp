// What an ICMP socket reads comes from the network: any bytes parse as a
// reply or as nothing, in both socket forms, and a parsed raw reply always
// names its source.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pinger/echo_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (bool raw : {false, true}) {
    const auto reply = pinger::ParseEchoReply(bytes, raw);
    if (reply && raw != reply->source.has_value()) __builtin_trap();
  }
  return 0;
}
