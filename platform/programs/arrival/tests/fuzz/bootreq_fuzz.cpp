// What the installer's raw socket reads comes from the network: any bytes
// decode as a request or are refused, and a decoded one fills its block.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arrival/bootreq.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  arrival::BootRequest request;
  if (arrival::DecodeBootRequest(std::span<const std::uint8_t>(data, size), request) != arrival::Decoded::Request)
    return 0;
  std::vector<std::uint8_t> block(arrival::kRequestBlockSize, 0);
  arrival::FillRequestBlock(request, block.data());
  return 0;
}
