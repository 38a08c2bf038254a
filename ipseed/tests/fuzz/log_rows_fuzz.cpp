// The log row reader on any file text: every line is kept whole (the lines
// joined again give the text back), and a row's text holds at most one cell
// per column and never a line break. The first byte picks the column count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ipseed/problog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const long columns = long(data[0] % 12);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string joined;
  for (const std::string& line : ipseed::SplitLogLines(text)) {
    joined += line + "\n";
    if (line.find('\n') != std::string::npos) __builtin_trap();
    const auto row = ipseed::LogRowText(line, columns);
    if (!row) {
      if (line.empty() || line[0] != ';') __builtin_trap();
      continue;
    }
    const long tabs = long(std::count(row->begin(), row->end(), '\t'));
    if (tabs > std::max(0L, columns - 1) || row->find('\n') != std::string::npos) __builtin_trap();
  }
  const std::string expected = text.empty() || text.back() == '\n' ? std::string(text) : std::string(text) + "\n";
  if (joined != expected) __builtin_trap();
  return 0;
}
