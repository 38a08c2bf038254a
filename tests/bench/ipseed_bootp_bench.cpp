// 100 new hubs asking for an address at once: IPSEED serving them through the
// installer (a range ping, a configuration file, a host line and a server
// restart each), beside bootpd answering the same 100 requests from a table
// that already holds them. The station's namespace (198.18.0.1) and the
// relays' (198.18.0.2) are joined by a veth pair; hub k asks through the
// relay 198.18.k.1, whose subnet holds one block 198.18.k.10 to .13: the
// first three answer the ping (the relays' namespace holds them), the last is
// silent and is the one handed out. The relays' socket keeps at most 64 hubs
// waiting (IPSEED's pending pings) and asks again for a hub without a line
// after 4 s, as a BOOTP client would. IPSEED: from the first request until
// every host line is written; bootpd: until every reply came back. The ratio
// shows what IPSEED adds beyond its pings. Root, else skipped.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arrival/arrival.h"
#include "best_of.h"
#include "imgserv/imgserv.h"
#include "ipseed/mainfrm.h"
#include "peer/netns.h"
#include "peer/process.h"
#include "station_files.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHubs = 100;
constexpr int kMaxWaiting = 64;
constexpr auto kAskAgain = std::chrono::seconds(4);
constexpr auto kBound = std::chrono::seconds(90);

std::string Net(int k) { return "198.18." + std::to_string(k) + "."; }

std::string MacText(int k) {
  char text[16];
  std::snprintf(text, sizeof text, "0a3fd60000%02x", k);
  return text;
}

// Hub k's BOOTREQUEST as its relay forwards it: the maker's prefix and
// option 43 (module type 258, which has a template).
std::vector<std::uint8_t> Request(int k) {
  std::vector<std::uint8_t> m(300, 0);
  m[0] = 1;  // BOOTREQUEST
  m[1] = 1;
  m[2] = 6;
  m[3] = 1;  // one hop: the relay
  m[7] = std::uint8_t(k);
  const std::uint8_t relay[4] = {198, 18, std::uint8_t(k), 1};
  std::copy(relay, relay + 4, m.begin() + 24);
  const std::uint8_t mac[6] = {0x0A, 0x3F, 0xD6, 0, 0, std::uint8_t(k)};
  std::copy(mac, mac + 6, m.begin() + 28);
  const std::uint8_t vend[] = {99,  130, 83, 99, 43, 18, 251, 1, 2, 252, 3, 2, 0, 7,
                               253, 4,   'v', '1', '.', '2', 254, 2, 1, 2, 255};
  std::copy(std::begin(vend), std::end(vend), m.begin() + 236);
  return m;
}

// The two namespaces, made once: hub k's relay and the three answering
// addresses of its block live in the relays' namespace, whose whole /15 the
// station routes to it.
struct Network {
  peer::StationAndDevice pair{"ipbench", "ipbenchr", "0a:3f:d6:ff:ff:fe", "198.18.0.2"};
  int relayFd = -1;
  std::string error;

  Network() {
    if (!pair.ok()) {
      error = pair.error();
      return;
    }
    std::vector<std::string> hosts;
    for (int k = 1; k <= kHubs; ++k)
      for (int host : {1, 10, 11, 12}) hosts.push_back("addr add " + Net(k) + std::to_string(host) + "/32 dev lo");
    if (!pair.device().IpBatch(hosts)) {
      error = pair.device().error();
    } else if (!pair.station().IpBatch({"route add 198.18.0.0/15 via 198.18.0.2 dev va"}) ||
               !pair.station().SetPingGroups(true) || !pair.station().Enter()) {
      error = pair.station().error();
    } else if (!pair.device().Enter()) {
      error = pair.device().error();
    } else {
      // The relays' socket, on port 67 where replies to relays come.
      relayFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      const int on = 1;
      ::setsockopt(relayFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in any{};
      any.sin_family = AF_INET;
      any.sin_port = htons(67);
      if (relayFd < 0 || ::bind(relayFd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        error = "no relay socket on port 67";
      pair.device().Leave();
    }
  }
  ~Network() {
    if (relayFd >= 0) ::close(relayFd);
  }

  void Ask(int k) const {
    const std::vector<std::uint8_t> m = Request(k);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(67);
    ::inet_pton(AF_INET, peer::StationAndDevice::kStationAddress, &server.sin_addr);
    (void)::sendto(relayFd, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
  }
  // Reads every reply waiting; `answered[k]` for each BOOTREPLY to hub k.
  void Replies(std::vector<bool>& answered) const {
    std::array<std::uint8_t, 1500> b;
    for (ssize_t n; (n = ::recv(relayFd, b.data(), b.size(), 0)) > 0;) {
      if (n >= 34 && b[0] == 2 && b[28] == 0x0A && b[29] == 0x3F && b[30] == 0xD6 && b[33] >= 1 && b[33] <= kHubs)
        answered[b[33]] = true;
    }
  }
};

std::unique_ptr<Network>& TheNetwork() {
  static std::unique_ptr<Network> net;
  return net;
}

// The network, or null with the reason why it cannot be had.
Network* GetNetwork(std::string* why) {
  if (*why = peer::NamespaceSkipReason(); !why->empty()) return nullptr;
  for (const char* tool : {"bootpd", "in.tftpd"})
    if (!peer::FindProgram(tool)) {
      *why = std::string("no ") + tool + " (Debian packages bootp, tftpd-hpa)";
      return nullptr;
    }
  if (!TheNetwork()) TheNetwork() = std::make_unique<Network>();
  *why = TheNetwork()->error;
  return why->empty() ? TheNetwork().get() : nullptr;
}

// The hubs whose host line is in the table.
std::vector<bool> HubsWithLines(const std::string& table) {
  std::vector<bool> hubs(kHubs + 1, false);
  for (std::size_t at = table.find("|ha="); at != std::string::npos; at = table.find("|ha=", at + 1)) {
    const std::string ha = table.substr(at + 4, 12);
    if (ha.size() == 12 && ha.compare(0, 10, "0a3fd60000") == 0) {
      const int k = std::stoi(ha.substr(10), nullptr, 16);
      if (k >= 1 && k <= kHubs) hubs[k] = true;
    }
  }
  return hubs;
}

// Every hub got the silent last address of its block, once.
bool TableIsRight(const std::string& table) {
  std::size_t lines = 0;
  for (char c : table) lines += c == '\n';
  if (lines != kHubs) return false;
  for (int k = 1; k <= kHubs; ++k) {
    const std::string head = "|ha=" + MacText(k) + "|ip=" + Net(k) + "13";
    if (table.find(head + "|") == std::string::npos && table.find(head + "\r\n") == std::string::npos) return false;
  }
  return true;
}

// Seconds from the first request until IPSEED wrote every host line; 0 when it did not.
double IpSeedServes(const Network& net) {
  win::testing::ResetDesktop(win::ClockKind::Real);
  win::testing::TempStation station;
  const fs::path tftp = station.root() / "tftp", profiles = station.root() / "profiles";
  ipseed::vRegisterIpSeedProgram();
  arrival::RegisterArrivalProgram();
  imgserv::RegisterImgserv(true);
  ipseedtest::WriteStationFiles(station, tftp, profiles, peer::StationAndDevice::kStationAddress);
  ipseedtest::WriteWinIni("ROOTDIR=" + tftp.string() + "/\r\nProfileDir=" + profiles.string() + "/\r\nBootpFile=" +
                          (tftp / "bootptab").string() + "\r\nTftpAddress=198.18.0.1:69\r\n");
  std::string blocks;
  for (int k = 1; k <= kHubs; ++k)
    blocks += Net(k) + "0, 255.255.255.0, " + Net(k) + "10, " + Net(k) + "13, 4\r\n";
  station.WriteSuiteFile("ipseed.cfg", blocks);
  if (!ipseedtest::Start() ||
      !win::testing::PumpUntil([] { return FindWindow(arrival::kWindowClass, nullptr).value() != 0; })) {
    std::fprintf(stderr, "IPSEED or its installer did not start\n");
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    return 0;
  }
  std::vector<Clock::time_point> asked(kHubs + 1);
  std::vector<bool> replies(kHubs + 1, false);
  int next = 1;
  Clock::time_point looked;
  std::string table;
  const auto start = Clock::now();
  const bool all = win::testing::PumpUntil(
      [&] {
        const auto now = Clock::now();
        if (now - looked < std::chrono::milliseconds(5)) return false;
        looked = now;
        table = ipseedtest::Read(tftp / "bootptab");
        const std::vector<bool> lines = HubsWithLines(table);
        int waiting = 0, done = 0;
        for (int k = 1; k < next; ++k) {
          if (lines[k]) {
            ++done;
          } else if (now - asked[k] >= kAskAgain) {
            net.Ask(k);
            asked[k] = now;
            ++waiting;
          } else {
            ++waiting;
          }
        }
        for (; next <= kHubs && waiting < kMaxWaiting; ++next, ++waiting) {
          net.Ask(next);
          asked[next] = now;
        }
        net.Replies(replies);
        return done == kHubs;
      },
      kBound);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const bool right = all && TableIsRight(table);
  if (!right) std::fprintf(stderr, "IPSEED's host table after %.1f s:\n%s\n", seconds, table.c_str());
  if (HWND server = FindWindow(imgserv::kImgservClass, nullptr))
    win::testing::RunInTask([server] { SendMessage(server, WM_CLOSE, 0, 0); });
  ipseedtest::Stop();
  win::testing::ResetDesktop(win::ClockKind::Virtual);
  return right ? seconds : 0;
}

// Seconds bootpd takes to answer the 100 requests from a table that holds
// them; 0 when it did not answer all.
double BootpdServes(const Network& net) {
  peer::TempDir dir("ipbench");
  std::string tab;
  for (int k = 1; k <= kHubs; ++k) {
    char line[128];
    std::snprintf(line, sizeof line, "iphub%05d:ht=ethernet:ha=%s:ip=%s13:\n", 77 + k, MacText(k).c_str(),
                  Net(k).c_str());
    tab += line;
  }
  ipseedtest::Write(dir.path() / "bootptab", tab);
  // bootpd forks into the background (in the foreground it logs every
  // request, which the comparison would count): the server is found by its
  // table and stopped at the end.
  const std::string table = (dir.path() / "bootptab").string();
  struct StopServers {
    const std::string& table;
    ~StopServers() {
      for (pid_t pid : peer::ProcessesWithArgument("bootpd", table)) ::kill(pid, SIGKILL);
    }
  } stopServers{table};
  peer::Child bootpd({*peer::FindProgram("bootpd"), "-s", table,
                      (dir.path() / "bootpd.dump").string()},
                     {}, dir.path() / "bootpd.log");
  if (!bootpd.started()) return 0;
  std::vector<bool> answered(kHubs + 1, false);
  auto waitFor = [&](const std::vector<int>& hubs, std::chrono::milliseconds again) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    Clock::time_point asked;
    for (;;) {
      net.Replies(answered);
      bool all = true;
      for (int k : hubs) all = all && answered[k];
      if (all) return true;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      if (now - asked >= again) {
        for (int k : hubs)
          if (!answered[k]) net.Ask(k);
        asked = now;
      }
      pollfd p{net.relayFd, POLLIN, 0};
      ::poll(&p, 1, 10);
    }
  };
  // bootpd is up once it answered one hub.
  if (!waitFor({1}, std::chrono::milliseconds(100))) return 0;
  std::vector<int> hubs;
  for (int k = 1; k <= kHubs; ++k) hubs.push_back(k);
  answered.assign(kHubs + 1, false);
  const auto start = Clock::now();
  const bool all = waitFor(hubs, std::chrono::seconds(1));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  bootpd.Stop();
  return all ? seconds : 0;
}

std::map<std::string, double>& Times() {
  static std::map<std::string, double> t;
  return t;
}

template <double (*Serve)(const Network&)>
void Measure(benchmark::State& state, const char* name) {
  std::string why;
  const Network* net = GetNetwork(&why);
  for (auto _ : state) {
    if (!net) {
      state.SkipWithError(("skipped: " + why).c_str());
      return;
    }
    const double seconds = bench::Best([net] { return Serve(*net); });
    if (seconds <= 0) {
      state.SkipWithError((std::string(name) + " did not serve every hub").c_str());
      return;
    }
    state.SetIterationTime(seconds);
    Times()[name] = seconds;
  }
}

void BM_BootpdAnswersHubsInItsTable(benchmark::State& state) { Measure<BootpdServes>(state, "bootpd"); }
void BM_IpSeedServesNewHubs(benchmark::State& state) { Measure<IpSeedServes>(state, "ipseed"); }

BENCHMARK(BM_BootpdAnswersHubsInItsTable)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IpSeedServesNewHubs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const auto& t = Times();
  if (t.count("ipseed") && t.count("bootpd")) {
    std::printf("\nratio (IPSEED serving %d new hubs / bootpd answering them from its table):\n", kHubs);
    std::printf("  %7.3f s vs %7.3f s  ratio %.1f\n", t.at("ipseed"), t.at("bootpd"), t.at("ipseed") / t.at("bootpd"));
  }
  TheNetwork().reset();
  benchmark::Shutdown();
  return 0;
}
