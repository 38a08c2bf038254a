// One line of the platform's Devices file: fields stay within their sizes, and
// its sysObjectID text is read no further than its end.
#include <cstdint>
#include <cstring>
#include <string>

#include "maplink/ovdevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), std::min(size, maplink::kMaxDevicesLine));
  BYTE entry[maplink::kDteSize + 16];
  std::memset(entry, 0xAB, sizeof entry);
  if (maplink::bParseDeviceLine(line.c_str(), entry)) {
    for (std::size_t at : {maplink::kDteSymbol, maplink::kDteDescription})
      if (strnlen(reinterpret_cast<char*>(entry + at), 41) > 40) __builtin_trap();
    if (strnlen(reinterpret_cast<char*>(entry + maplink::kDteObjectId), 81) > 80) __builtin_trap();
  }
  // Nothing past the record was written.
  for (std::size_t i = maplink::kDteSize; i < sizeof entry; ++i)
    if (entry[i] != 0xAB) __builtin_trap();
  maplink::iTableOfObjectId(line.c_str());
  // The line as a sysObjectID text, matched against an answer from its own bytes.
  WORD words[8] = {};
  std::memcpy(words, data, std::min(size, sizeof words));
  maplink::bOidMatches(line.c_str(), words, WORD(size % 9));
  return 0;
}
