// The vendor area of a BOOTP request, as a hub sends it: the parse reads only
// the 64 bytes (the buffer is exactly that long), leaves a terminated
// firmware text, and the problem line built from it holds eight fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ipseed/bootpreq.h"
#include "ipseed/problog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> area(ipseed::kVendorAreaSize, 0);
  std::memcpy(area.data(), data, std::min(size, area.size()));
  ipseed::AgentBootInfo info;
  ipseed::bParseVendorArea(area.data(), &info);
  if (std::memchr(info.szFirmware, 0, sizeof info.szFirmware) == nullptr) __builtin_trap();

  std::vector<std::uint8_t> block(ipseed::kBootpRequestSize, 0);
  std::memcpy(block.data() + ipseed::kReqVendorArea, area.data(), area.size());
  auto request = ipseed::BootpRequestRef::Open(block.data(), DWORD(block.size()));
  const std::string line = ipseed::ProblemLine(ipseed::kProblemNoRange, *request, std::time_t(0));
  if (std::count(line.begin(), line.end(), '\t') != 7 || std::count(line.begin(), line.end(), '\n') != 1 ||
      line.back() != '\n' || line.find('\r') != std::string::npos)
    __builtin_trap();
  return 0;
}
