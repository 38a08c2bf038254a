// Test fixture pieces: a fresh desktop and a station root of the test's own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "win/msgbox.h"
#include "win/station.h"
#include "win/testing.h"

// Gives a test its own folder under /tmp, published through TESSARON_ROOT and removed at the end;
// the variable is process-wide, so keep one instance alive at a time.
class TempStation {
 public:
  TempStation() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/h13gp.XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("TESSARON_ROOT", root_.c_str(), 1);
    win::testing::ResetDesktop(win::ClockKind::Virtual);
  }
  ~TempStation() {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    ::unsetenv("TESSARON_ROOT");
  }
  TempStation(const TempStation&) = delete;
  TempStation& operator=(const TempStation&) = delete;
  std::filesystem::path suite() const { return win::StationFolder("suite"); }
  std::string WriteSuiteFile(const std::string& name, std::string_view text) const {
    std::filesystem::path p = suite() / name;
    // The temporary stream closes with this statement, before the caller gets the path.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return p.string();
  }

 private:
  std::filesystem::path root_;
};
