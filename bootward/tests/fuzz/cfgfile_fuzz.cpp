// Agent configuration files and the names agents report: the line reader and
// the line edit over arbitrary bytes (an edit that changes nothing gives the
// file back byte for byte; the reader never writes past its buffer), and the
// name check over arbitrary names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bootward/cfgfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (bootward::sEditLines(text, nullptr) != text) std::abort();
  const std::string edited = bootward::sEditLines(text, [](const std::string& line) -> std::optional<std::string> {
    if (line.size() > bootward::kLineLimit) std::abort();
    return line.empty() ? std::nullopt : std::optional<std::string>(line + "#");
  });
  if (edited.size() < text.size()) std::abort();
  std::size_t pos = 0;
  char line[bootward::kLineBufferSize];
  while (pos < text.size()) {
    std::size_t consumed = 0;
    const int got = bootward::iReadLine(text.data() + pos, text.size() - pos, line, &consumed);
    if (got < 0 || std::size_t(got) >= bootward::kLineBufferSize || consumed > text.size() - pos) std::abort();
    if (got == 0 || consumed == 0) break;
    pos += consumed;
  }
  char name[64] = {};
  std::memcpy(name, data, size < sizeof name - 1 ? size : sizeof name - 1);
  bootward::bCheckCfgName(name, sizeof name);
  if (std::memchr(name, 0, sizeof name) == nullptr) std::abort();
  return 0;
}
