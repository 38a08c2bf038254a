// A station root of a test's own: a fresh temporary folder that TESSARON_ROOT
// points at while the object lives, removed with everything in it at the end.
// One at a time: the variable is process-wide.
#pragma once

#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "win/station.h"

namespace win::testing {

// The whole of a file ("" when it cannot be read), and a file's whole new content.
inline std::string ReadFileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, std::size_t(in.gcount()));
  return text;
}
inline void WriteFileText(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

class TempStation {
 public:
  TempStation() {
    char pattern[] = "/tmp/tsv.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    root_ = pattern;
    ::setenv("TESSARON_ROOT", root_.c_str(), 1);
  }
  ~TempStation() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    ::unsetenv("TESSARON_ROOT");
  }
  TempStation(const TempStation&) = delete;
  TempStation& operator=(const TempStation&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The station's suite folder, created on first use.
  std::filesystem::path suite() const { return win::StationFolder("suite"); }
  // Writes `text` as the whole of suite/<name>.
  void WriteSuiteFile(const std::string& name, std::string_view text) const {
    std::ofstream(suite() / name, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace win::testing
