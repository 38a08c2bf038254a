// The block file loader on any bytes: whatever loads is a sound model (blocks
// of 1 to 256 addresses inside their first three bytes, no address in two
// blocks, each block's count of handed-out addresses right), and its saved
// text loads back into the same model.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "ipseed/iprange.h"
#include "win/msgbox.h"
#include "win/testing.h"

namespace {

// The folder of this run's files, removed when it ends (a plain array, so it
// outlives every exit handler).
const char* Dir() {
  static char dir[] = "/tmp/ipseed_cfg_fuzz.XXXXXX";
  static const bool made = [] {
    if (::mkdtemp(dir) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(dir); });
    return true;
  }();
  (void)made;
  return dir;
}

void Write(const std::string& path, const void* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(static_cast<const char*>(data), std::streamsize(size));
}

void CheckSound(const ipseed::CIpClassList& model) {
  std::set<DWORD> seen;
  for (int c = 0; c < model.GetSize(); ++c)
    for (int s = 0; s < model.ClassAt(c)->iSubnetCount(); ++s) {
      ipseed::CIpSubnet* subnet = model.ClassAt(c)->SubnetAt(s);
      if (subnet->iRangeCount() == 0) __builtin_trap();
      for (int r = 0; r < subnet->iRangeCount(); ++r) {
        ipseed::CIpRange* range = subnet->RangeAt(r);
        const DWORD first = ipseed::dwIpNumber(range->Start());
        if (range->wCount() == 0 || (first & 0xFF) + range->wCount() > 256) __builtin_trap();
        WORD marks = 0;
        for (DWORD a = first; a < first + range->wCount(); ++a) {
          if (!seen.insert(a).second) __builtin_trap();
          if (range->bMapAt(WORD(a - first)) == ipseed::kIpAssigned) ++marks;
        }
        if (marks != range->wAssignedCount()) __builtin_trap();
      }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  win::testing::ResetDesktop();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string input = std::string(Dir()) + "/input.cfg", saved = std::string(Dir()) + "/saved.cfg";
  Write(input, data, size);
  win::testing::RunInTask([&] {
    // A refused block may show a box: each takes OK.
    for (std::size_t i = 0; i <= size / 8; ++i) win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
    ipseed::CIpClassList model;
    model.bCreateFromFile(input.c_str());
    CheckSound(model);
    const std::string text = model.SaveText();
    Write(saved, text.data(), text.size());
    ipseed::CIpClassList again;
    again.bCreateFromFile(saved.c_str());
    if (again.SaveText() != text) __builtin_trap();
    win::ClearQueuedAnswers();
  });
  win::ClearRecordedRequests();
  return 0;
}
