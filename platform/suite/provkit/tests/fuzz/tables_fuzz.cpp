// PROVKIT's table files: arbitrary text read as the module table and as the
// image table. Every record is whole and its text fields end within them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "provkit/provkit.h"
#include "provkit/records.h"

namespace {
void CheckText(const std::uint8_t* p, std::size_t size) {
  if (std::memchr(p, 0, size) == nullptr) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto modules = provkit::detail::ParseModuleTableText(text);
  if (modules.size() % provkit::kModuleInfoSize) std::abort();
  for (std::size_t at = 0; at < modules.size(); at += provkit::kModuleInfoSize) {
    CheckText(modules.data() + at + provkit::kMiModuleName, provkit::kMiModuleNameSize);
    CheckText(modules.data() + at + provkit::kMiShowName, provkit::kMiShowNameSize);
  }
  const auto images = provkit::detail::ParseImageTableText(text);
  if (images.size() % provkit::kModuleImageSize) std::abort();
  for (std::size_t at = 0; at < images.size(); at += provkit::kModuleImageSize) {
    CheckText(images.data() + at + provkit::kImVersion, provkit::kImVersionSize);
    CheckText(images.data() + at + provkit::kImImageName, provkit::kImImageNameSize);
  }
  return 0;
}
