// MAPLINK's full synchronisation of a map of 1,000 and of 10,000 hub nodes
// (networks 127.N.0.0 of 250 nodes each, in the platform's address database
// from a map file's "network" and "node" lines): from the map-open request
// to every node back in the address database with the HUB symbol and its
// user name. That is the networks into the tables, the nodes enumerated in
// posted batches into poll entries, mplkproc asking each described address
// its sysObjectID of a fast responder (every address of a network namespace
// of the benchmark's own, each reply from the address asked), and the table
// passes writing the answers back. The desktop runs on the virtual clock, so
// the yields and timers cost no real time; the station lives in memory, so
// the tables' synced writes wait for no disk. Time and the growth of the
// process's peak memory are printed for both sizes, with the ratios, so the
// growth shows (linear is the target: ratios near 10). Needs root (the
// namespace); only a Release tree gives meaningful numbers.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench_station.h"
#include "best_of.h"
#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "fast_responder.h"
#include "logondb/logondb.h"
#include "maplink/maplink.h"
#include "mplkproc/mplkproc.h"
#include "openview/addrdb.h"
#include "openview/ov.h"
#include "openview/testing.h"
#include "poller/poller.h"
#include "snmp/codec.h"
#include "ui/script.h"
#include "win/desktop.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Best;

constexpr int kPerNetwork = 250;
constexpr char kHubText[] = "1.3.6.1.4.1.63217.3.16.1";
const std::uint32_t kHub[] = {1, 3, 6, 1, 4, 1, 63217, 3, 16, 1};

std::string NodeAddress(int i) {
  return "127." + std::to_string(i / kPerNetwork + 1) + ".0." + std::to_string(i % kPerNetwork + 1);
}

// A root submap, one network per 250 nodes and the nodes, of type 8978
// (no Devices line: the default hub) without an object identifier.
std::string MapText(int nodes) {
  std::string text = "map\tBench\nobject\t1\t4900\tRoot\t0,0,0,0\tBench\tBench\t\ncurrent\t1\n";
  const int networks = (nodes + kPerNetwork - 1) / kPerNetwork;
  for (int n = 1; n <= networks; ++n)
    text += "network\t127." + std::to_string(n) + ".0.0\tNET-" + std::to_string(n) + "\n";
  for (int i = 0; i < nodes; ++i)
    text += "node\t" + std::to_string(i / kPerNetwork + 1) + "\t" + NodeAddress(i) + "\t8978\t0\t\tBox\t\t\t0\n";
  return text;
}

// Every request is a sysObjectID get: the hub's identifier.
void Answer(std::uint32_t, snmp::VarBind& vb) { vb.value = snmp::Value::ObjectId(kHub); }

bool Describe(int nodes, std::string* error) {
  std::unique_ptr<devstore::Store> store = devstore::Store::Open(error);
  if (!store) return false;
  for (int i = 0; i < nodes; ++i) {
    corlan::NetAddr addr;
    if (!corlan::TextToNetAddr(addr.bytes.data(), NodeAddress(i).c_str()) ||
        !store->PutDescription(addr, {"hub" + std::to_string(i + 1), 0, "public", "private"})) {
      *error = "the device store refused " + NodeAddress(i) + ": " + store->last_error();
      return false;
    }
  }
  return true;
}

bool Logged(const std::string& call) {
  for (const auto& r : openview::testing::CallLog())
    if (r.call == call) return true;
  return false;
}

// Every node synchronised: the hub's type and symbol, a user name.
bool AllSynced(int nodes) {
  int done = 0;
  for (const auto& n : openview::testing::Nodes())
    done += n.type == 8973 && n.symbol == "HUB" && !n.userName.empty() && n.objectId == kHubText;
  return done == nodes;
}

long PeakKilobytes() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

// The peak before any synchronisation: the peak only grows, so a run's rise
// above it is its own as long as it needs more than the runs before it.
long Baseline() {
  static const long baseline = PeakKilobytes();
  return baseline;
}

struct Result {
  double seconds = 0;
  long peakGrowth = 0;  // KiB
};
std::map<int, Result>& Results() {
  static std::map<int, Result> results;
  return results;
}

// A station in a memory file system where there is one: every table write
// is a transaction that waits for the disk, and a shared disk's waits would
// drown the work measured.
class MemoryStation {
 public:
  MemoryStation() {
    char memory[] = "/dev/shm/maplink_sync_bench.XXXXXX";
    char disk[] = "/tmp/maplink_sync_bench.XXXXXX";
    if (::mkdtemp(memory)) root_ = memory;
    else if (::mkdtemp(disk)) root_ = disk;
    ::setenv("TESSARON_ROOT", root_.c_str(), 1);
  }
  ~MemoryStation() {
    std::error_code ec;
    fs::remove_all(root_, ec);
    ::unsetenv("TESSARON_ROOT");
  }
  MemoryStation(const MemoryStation&) = delete;
  MemoryStation& operator=(const MemoryStation&) = delete;
  const fs::path& root() const { return root_; }
  fs::path suite() const { return win::StationFolder("suite"); }

 private:
  fs::path root_;
};

// Seconds from the map-open request to every node synchronised; 0 when not.
double Synchronise(int nodes, std::string* error) {
  MemoryStation station;
  win::testing::ResetDesktop(win::ClockKind::Virtual);
  openview::RegisterPlatformProgram();
  maplink::vRegisterMapLinkProgram();
  poller::RegisterPollerProgram();
  mplkproc::RegisterMplkProcProgram();
  const fs::path folder = station.root() / "openview";
  fs::create_directories(folder / "OVFiles");
  std::ofstream(folder / "OVFiles" / "Devices") << "\"Tessaron 46k Hub\" " << kHubText << " 230d HUB 1\n";
  const std::string settings = (folder / "ov.ini").string();
  WriteProfileString("OpenView", "OVPath", folder.string().c_str());
  WriteProfileString("OpenView", "OViniString", settings.c_str());
  WritePrivateProfileString("Applications", "App1", "maplink", settings.c_str());
  WritePrivateProfileString("SNMP", "TrapPort", std::to_string(openview::testing::FreeLoopbackPort()).c_str(),
                            settings.c_str());
  bench::FastResponder::Options options;
  options.everyAddress = true;
  options.thread = false;
  bench::FastResponder responder(Answer, options);
  const std::string corlanIni = (station.suite() / "CORLAN.INI").string();
  auto corlan = [&](const char* section, const char* key, const std::string& value) {
    WritePrivateProfileString(section, key, value.c_str(), corlanIni.c_str());
  };
  corlan("MPLK", "NumberOfYields", "0");
  corlan("MPLK", "DEFAULT_BOX", "HUB,230d");
  corlan("Tessaron", "Protocols", "IP");
  corlan("Tessaron", "Stacks", "WINSOCK");
  corlan("Tessaron", "NetworkDefaultTimeout", "1");
  corlan("Transport", "AgentPort", std::to_string(responder.port()));
  // The users live in the device store's file: it is made first.
  if (!Describe(nodes, error)) return 0;
  if (logondb::CreateUser("admin", 0, "s3cret") != logondb::kUserAdded) {
    *error = "no administrator";
    return 0;
  }
  if (!openview::testing::LoadMap(MapText(nodes), error)) return 0;

  ui::ParsedScript login = ui::ParseScript(
      "wait window \"Tessaron Login\"\n"
      "type \"Tessaron Login\" 1000 \"admin\"\n"
      "type \"Tessaron Login\" 1001 \"s3cret\"\n"
      "click \"Tessaron Login\" 1\n");
  // The responder answers on the desktop's own loop: a request is answered
  // before the virtual clock may move, so none times out.
  win::detail::WatchDesktopFd(responder.fd(), [&] { responder.ServeWaiting(); });
  double seconds = 0;
  win::testing::RunInTask(
      [&] {
        if (login.error || !ui::StartScript(login.actions) || WinExec("openview", SW_SHOW) <= 32 ||
            !win::testing::PumpUntil([] { return Logged("+202"); }, std::chrono::seconds(30))) {
          *error = "the bridge did not start";
          return;
        }
        HWND client = FindWindow("maplink1", nullptr);
        // The node list is read about every 20 ms of real time, not at every
        // message, so the check costs the measurement little.
        auto next = Clock::now();
        auto synced = [&] {
          if (Clock::now() < next) return false;
          next = Clock::now() + std::chrono::milliseconds(20);
          return AllSynced(nodes);
        };
        const auto start = Clock::now();
        PostMessage(client, WM_USER + 103, 1, 0);
        const bool done = win::testing::PumpUntil(synced, std::chrono::seconds(100));
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!done) {
          int count = 0;
          for (const auto& n : openview::testing::Nodes()) count += !n.userName.empty() && n.symbol == "HUB";
          *error = std::to_string(count) + " of " + std::to_string(nodes) + " nodes synchronised, " +
                   std::to_string(responder.answered()) + " requests answered";
          seconds = 0;
        }
        PostMessage(client, WM_USER + 113, 1, 0);
        win::testing::PumpUntil([] { return Logged("+203"); }, std::chrono::seconds(10));
      },
      std::chrono::seconds(200));
  win::detail::UnwatchDesktopFd(responder.fd());
  if (error->empty() && responder.answered() < std::uint64_t(nodes))
    *error = std::to_string(responder.answered()) + " requests answered";
  win::testing::ResetDesktop();
  return error->empty() ? seconds : 0;
}

void BM_FullSync(benchmark::State& state) {
  const int nodes = int(state.range(0));
  const std::string why = bench::EnterNamespace("maplink_sync_bench");
  for (auto _ : state) {
    if (!why.empty()) {
      state.SkipWithError(("skipped: " + why).c_str());
      break;
    }
    std::string error;
    const double seconds = Best([&] { return Synchronise(nodes, &error); });
    if (seconds <= 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(seconds);
    Results()[nodes] = {seconds, PeakKilobytes() - Baseline()};
  }
}

// The smaller map first, so the larger one's rise is its own.
BENCHMARK(BM_FullSync)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintGrowth() {
  auto& r = Results();
  for (const auto& [nodes, result] : r)
    std::printf("%6d nodes: full synchronisation %.3f s, peak memory %ld KiB above the start\n", nodes, result.seconds,
                result.peakGrowth);
  // Most of the peak is the station's fixed cost; the nodes' own share is
  // what the larger map adds.
  if (r.count(1000) && r.count(10000))
    std::printf("10,000 / 1,000 nodes: time ratio %.1f (linear: 10); the 9,000 more nodes add %ld KiB of peak, "
                "%.0f bytes a node\n",
                r[10000].seconds / r[1000].seconds, r[10000].peakGrowth - r[1000].peakGrowth,
                double(r[10000].peakGrowth - r[1000].peakGrowth) * 1024.0 / 9000.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Baseline();
  benchmark::RunSpecifiedBenchmarks();
  PrintGrowth();
  bench::Namespace().reset();
  benchmark::Shutdown();
  return 0;
}
