// The host table is written by other programs and read by the image server:
// any bytes convert, and every line written is one whole bootptab entry of
// the allowed tags, or the line is reported.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "imgserv/bootptab.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view table(reinterpret_cast<const char*>(data), size);
  const imgserv::BootptabConversion conv = imgserv::ConvertHostTable(table, "/srv/tftp/");
  std::size_t lines = 0;
  for (std::size_t at = 0; at < conv.text.size();) {
    const std::size_t end = conv.text.find('\n', at);
    if (end == std::string_view::npos) std::abort();  // every entry ends its line
    const std::string_view line(conv.text.data() + at, end - at);
    if (line.empty() || line.back() != ':' || line.find('\\') != std::string_view::npos) std::abort();
    for (unsigned char c : line)
      if (c < 0x20) std::abort();
    ++lines;
    at = end + 1;
  }
  if (lines != conv.hosts) std::abort();
  return 0;
}
