// 10,000 reads of one profile file, as a loop over TotalGrps groups of the
// table descriptions does: most keys are missing, some are found.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "win/profile.h"
#include "win/station.h"

namespace {
namespace fs = std::filesystem;

void ProfileReadsOfOneFile(benchmark::State& state) {
  char pattern[] = "/tmp/tsb.XXXXXX";
  if (!::mkdtemp(pattern)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const fs::path root = pattern;
  ::setenv("TESSARON_ROOT", root.c_str(), 1);
  const fs::path file = win::StationFolder("suite") / "TBLPOPUP.INI";
  {
    std::ofstream out(file, std::ios::binary);
    out << "[Groups]\r\nTotalGrps=65535\r\n";
    for (int g = 1; g <= 200; ++g) out << "Group" << g << "=Table" << g << "\r\n";
    for (int g = 1; g <= 200; ++g) out << "\r\n[Table" << g << "]\r\nObject=ifTable\r\nColumns=8\r\n";
  }
  // An old file, as settings files are.
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
  char value[64];
  for (auto _ : state) {
    for (int i = 1; i <= 10000; ++i) {
      const std::string key = "Group" + std::to_string(i);
      benchmark::DoNotOptimize(GetPrivateProfileString("Groups", key.c_str(), "", value, sizeof value, file.c_str()));
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  ::unsetenv("TESSARON_ROOT");
  fs::remove_all(root);
}
BENCHMARK(ProfileReadsOfOneFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
