// Map files as the platform opens them: parsed, written back and parsed
// again to the same text.
#include <cstdint>
#include <string>

#include "../../src/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  openview::detail::Model first, second;
  std::string error;
  if (!openview::detail::ParseMap(text, first, &error)) return 0;
  const std::string written = openview::detail::MapText(first);
  if (!openview::detail::ParseMap(written, second, &error)) __builtin_trap();
  if (openview::detail::MapText(second) != written) __builtin_trap();
  return 0;
}
