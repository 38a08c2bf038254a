// A datagram on the processor's socket comes from the network: any bytes give
// an answer or nothing, and an answer always fits a poll entry.
#include <cstddef>
#include <cstdint>
#include <span>

#include "mplkproc/mplkproc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (std::int32_t id : {0, 1, 0x7FFFFFFF}) {
    const auto oid = mplkproc::AnsweredObjectId(bytes, id);
    if (oid && (oid->empty() || oid->size() > 40)) __builtin_trap();
  }
  return 0;
}
