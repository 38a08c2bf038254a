// A station root of the test's own in a fresh temporary folder, removed at
// the end; TESSARON_ROOT points at it meanwhile.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "win/station.h"

class TempStation {
 public:
  TempStation() {
    char pattern[] = "/tmp/tsv.XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("TESSARON_ROOT", root_.c_str(), 1);
  }
  ~TempStation() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    ::unsetenv("TESSARON_ROOT");
  }
  TempStation(const TempStation&) = delete;
  TempStation& operator=(const TempStation&) = delete;
  std::filesystem::path suite() const { return win::StationFolder("suite"); }
  void WriteSuiteFile(const std::string& name, std::string_view text) const {
    std::ofstream(suite() / name, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  std::filesystem::path root_;
};
