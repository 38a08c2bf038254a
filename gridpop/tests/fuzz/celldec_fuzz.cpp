// Cell decoding of what an agent sends: TLV values as hexadecimal text, cell
// texts read as numbers, index values against the popup's instances. Input:
// a selector byte, then up to four NUL-separated parts (cell text or TLV hex,
// a function expression, description-file lines "key=value", two instances).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gridpop/celldec.h"

namespace {

class Row : public gridpop::CellRow {
 public:
  explicit Row(std::vector<std::string> cells) : cells_(std::move(cells)) {}
  LONG ColumnCount() const override { return LONG(cells_.size()); }
  std::string CellText(LONG column) const override {
    return column >= 1 && column <= LONG(cells_.size()) ? cells_[std::size_t(column - 1)] : std::string();
  }

 private:
  std::vector<std::string> cells_;
};

std::vector<std::string> Parts(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size && parts.size() <= 4; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
      continue;
    }
    parts.back() += char(data[i]);
  }
  parts.resize(5);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  std::vector<std::string> parts = Parts(data + 1, size - 1);
  std::map<std::string, std::string> keys;
  for (std::size_t from = 0; from < parts[2].size();) {
    std::size_t end = parts[2].find('\n', from);
    if (end == std::string::npos) end = parts[2].size();
    const std::string line = parts[2].substr(from, end - from);
    if (std::size_t eq = line.find('='); eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    from = end + 1;
  }
  auto lookup = [&](const std::string& key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
  };
  // The TLV decoding writes within the buffer it is given, whatever its size.
  const int size1 = 1 + selector % 80;
  std::vector<char> out(std::size_t(size1) + 16, '\x5A');
  gridpop::bDecodeTlv(parts[0].c_str(), selector & 1 ? gridpop::kTlvType : gridpop::kTlvMember, out.data(), size1,
                      lookup);
  for (std::size_t i = std::size_t(size1); i < out.size(); ++i)
    if (out[i] != '\x5A') __builtin_trap();
  if (std::memchr(out.data(), 0, std::size_t(size1)) == nullptr) __builtin_trap();

  char name[16];
  const int count = gridpop::iParseExpression(parts[1].c_str(), name, int(sizeof name));
  if (count > 0 && std::memchr(name, 0, sizeof name) == nullptr) __builtin_trap();
  Row row({parts[0], parts[3], parts[4], parts[1]});
  gridpop::lNumericFunction(count > 0 ? name : "Sum", parts[1].c_str(), count, WORD(selector % 4), HGLOBAL(), row);

  std::uint8_t start[52] = {}, end[52] = {};
  std::memcpy(start, parts[3].data(), std::min<std::size_t>(parts[3].size(), sizeof start));
  std::memcpy(end, parts[4].data(), std::min<std::size_t>(parts[4].size(), sizeof end));
  gridpop::bFilterDropsRow(parts[1].c_str(), LONG(std::strtol(parts[0].c_str(), nullptr, 10)), start, end);
  char band[80];
  const int length = gridpop::iBuildBandText(parts[0].c_str(), start, end, HGLOBAL(), band, int(sizeof band));
  if (length < 0 || length >= int(sizeof band) || band[length] != 0) __builtin_trap();
  return 0;
}
