// The IP block model at the size of a full class B network: load, find-free
// and save of a block file whose marks fill a /16 (blocks of 254 addresses,
// 6,000 and 60,000 marks), and runs of 1,000 and 10,000 iReserveRange and
// mark operations spread over its 256 fourth-byte ranges. Each family is
// fitted to O(N): ten times the marks (or operations) should cost about ten
// times as much, which the printed BigO and RMS lines show.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corlan/corlan.h"
#include "ipseed/iprange.h"

namespace {

namespace fs = std::filesystem;

corlan::NetAddr Ip(DWORD n) {
  corlan::NetAddr a;
  ipseed::vIpFromNumber(a.bytes.data(), n);
  return a;
}

constexpr DWORD kNetwork = 0xAC100000;  // 172.16.0.0/16

// A folder of its own with a block file of `marks` handed-out addresses:
// every block full but the last.
struct BlockFile {
  fs::path dir, file;
  explicit BlockFile(long marks) {
    char pattern[] = "/tmp/ipseed_bench.XXXXXX";
    dir = ::mkdtemp(pattern);
    file = dir / "ipseed.cfg";
    ipseed::CIpClassList model;
    const corlan::NetAddr mask = Ip(0xFFFF0000);
    long left = marks;
    for (DWORD third = 0; left > 0 && third < 256; ++third) {
      const corlan::NetAddr start = Ip(kNetwork | (third << 8) | 1);
      model.iAddRange(mask.bytes.data(), start.bytes.data(), 254);
      ipseed::CIpRange* block = model.pFindRange(start.bytes.data());
      for (DWORD i = 0; i < 254 && left > 0; ++i, --left) {
        const corlan::NetAddr a = Ip(kNetwork | (third << 8) | (1 + i));
        block->bMarkIpAssigned(a.bytes.data());
      }
    }
    // One block with room at the end, so find-free walks them all.
    const corlan::NetAddr spare = Ip(kNetwork | (255u << 8) | 1);
    model.iAddRange(mask.bytes.data(), spare.bytes.data(), 10);
    std::ofstream(file, std::ios::binary) << model.SaveText();
  }
  ~BlockFile() { fs::remove_all(dir); }
};

void BM_Load(benchmark::State& state) {
  BlockFile f(state.range(0));
  for (auto _ : state) {
    ipseed::CIpClassList model;
    benchmark::DoNotOptimize(model.bCreateFromFile(f.file.c_str()));
  }
  state.SetComplexityN(state.range(0));
}

void BM_FindFree(benchmark::State& state) {
  BlockFile f(state.range(0));
  ipseed::CIpClassList model;
  model.bCreateFromFile(f.file.c_str());
  const corlan::NetAddr gateway = Ip(kNetwork | 0xFE);
  for (auto _ : state) benchmark::DoNotOptimize(model.pFindFreeRange(gateway.bytes.data()));
  state.SetComplexityN(state.range(0));
}

void BM_Save(benchmark::State& state) {
  BlockFile f(state.range(0));
  ipseed::CIpClassList model;
  model.bCreateFromFile(f.file.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(model.bSaveToFile());
  state.SetComplexityN(state.range(0));
}

// Each operation reserves the next five addresses of one fourth-byte range
// (merged into the block there) and marks one of them.
void BM_ReserveAndMark(benchmark::State& state) {
  const long ops = state.range(0);
  const corlan::NetAddr mask = Ip(0xFFFF0000);
  for (auto _ : state) {
    ipseed::CIpClassList model;
    for (long i = 0; i < ops; ++i) {
      const DWORD third = DWORD(i % 256), fourth = 1 + DWORD((i / 256) % 50) * 5;
      const corlan::NetAddr start = Ip(kNetwork | (third << 8) | fourth);
      model.iAddRange(mask.bytes.data(), start.bytes.data(), 5);
      const corlan::NetAddr mark = Ip(kNetwork | (third << 8) | (fourth + 2));
      ipseed::CIpRange* block = model.pFindRange(mark.bytes.data());
      benchmark::DoNotOptimize(block && block->bMarkIpAssigned(mark.bytes.data()));
    }
  }
  state.SetComplexityN(ops);
}

}  // namespace

BENCHMARK(BM_Load)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_FindFree)->Arg(6000)->Arg(60000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Save)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ReserveAndMark)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
