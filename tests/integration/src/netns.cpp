/*
 * Gives tests private network namespaces by driving the ip program and switching the calling
 * thread with setns. Configuration runs through Exec, which starts a command inside the namespace
 * without moving the test itself; Enter and Leave move the test's own thread. Failures are kept as
 * text in error_ instead of being thrown. StationAndDevice joins two such namespaces with a veth
 * pair.
 */
#include "peer/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <fstream>

#include "peer/process.h"

namespace peer {
namespace {

std::string IpPath() { return FindProgram("ip").value_or(""); }

}  // namespace

std::string NamespaceSkipReason() {
  if (::geteuid() != 0) return "network namespaces need root";
  if (IpPath().empty()) return "no ip program (iproute2)";
  return "";
}

// The pid keeps test processes apart, but two live objects with the same prefix in one process
// would share a name, and the second would delete the first's namespace.
NetNamespace::NetNamespace(const std::string& prefix) : name_(prefix + "_" + std::to_string(::getpid())) {
  error_ = NamespaceSkipReason();
  if (!error_.empty()) return;
  // A namespace left by an earlier run of this pid goes first.
  RunProgram({IpPath(), "netns", "delete", name_});
  const RunResult made = RunProgram({IpPath(), "netns", "add", name_});
  if (made.exitCode != 0) error_ = "ip netns add " + name_ + ": " + made.errors;
}

// The thread goes back first, so it is not left in a namespace whose name is being deleted.
NetNamespace::~NetNamespace() {
  Leave();
  if (!name_.empty() && NamespaceSkipReason().empty()) RunProgram({IpPath(), "netns", "delete", name_});
}

bool NetNamespace::Exec(const std::vector<std::string>& argv, std::string* output) {
  if (!ok()) return false;
  std::vector<std::string> full = {IpPath(), "netns", "exec", name_};
  // The program is resolved to a full path where FindProgram knows it, so "sysctl" may become
  // /usr/sbin/sysctl; otherwise the bare name is left for ip to look up.
  if (!argv.empty()) full.push_back(FindProgram(argv[0]).value_or(argv[0]));
  full.insert(full.end(), argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  const RunResult result = RunProgram(full);
  if (output) *output = result.output;
  if (result.exitCode == 0) return true;
  error_ = argv.empty() ? "exec" : argv[0];
  for (std::size_t i = 1; i < argv.size(); ++i) error_ += " " + argv[i];
  error_ += ": " + result.errors;
  return false;
}

// setns moves only the calling thread, so Leave must run on the same thread. Sockets opened
// earlier stay in the old namespace. original_ holds the way back and also marks the thread as
// inside, which makes a second Enter do nothing.
bool NetNamespace::Enter() {
  if (!ok() || original_ >= 0) return ok();
  original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  const bool entered = original_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
  if (!entered) {
    error_ = "cannot enter " + name_;
    if (original_ >= 0) ::close(original_);
    original_ = -1;
  }
  return entered;
}

void NetNamespace::Leave() {
  if (original_ < 0) return;
  (void)::setns(original_, CLONE_NEWNET);
  ::close(original_);
  original_ = -1;
}

bool NetNamespace::SetLoopbackHosts(const std::vector<std::string>& answering) {
  if (!Exec({"ip", "link", "set", "lo", "up"})) return false;
  // lo comes up holding 127.0.0.1/8, which answers for all of 127/8.
  Exec({"ip", "addr", "del", "127.0.0.1/8", "dev", "lo"});
  // The delete may fail if the address is not there, and that message must not stay behind as this
  // object's error.
  error_.clear();
  if (!Exec({"ip", "addr", "add", "127.0.0.1/32", "dev", "lo"})) return false;
  for (const std::string& host : answering)
    if (!Exec({"ip", "addr", "add", host + "/32", "dev", "lo"})) return false;
  return Exec({"ip", "route", "add", "127.0.0.0/8", "dev", "lo"});
}

bool NetNamespace::SetPingGroups(bool open) {
  // "1 0" has its low end above its high end, an empty range, so no group may open ICMP datagram
  // sockets.
  return Exec({"sysctl", "-q", "-w", std::string("net.ipv4.ping_group_range=") + (open ? "0 2147483647" : "1 0")});
}

bool NetNamespace::IpBatch(const std::vector<std::string>& commands) {
  if (!ok()) return false;
  // The directory must live until Exec returns, and the inner scope closes the stream so that ip
  // reads a complete file.
  TempDir dir("ipbatch");
  const std::string file = (dir.path() / "commands").string();
  {
    std::ofstream out(file);
    for (const std::string& c : commands) out << c << "\n";
  }
  return Exec({"ip", "-batch", file});
}

StationAndDevice::StationAndDevice(const std::string& stationPrefix, const std::string& devicePrefix,
                                   const std::string& deviceMac, const std::string& deviceAddress)
    : station_(std::make_unique<NetNamespace>(stationPrefix)), device_(std::make_unique<NetNamespace>(devicePrefix)) {
  if (!station_->ok() || !device_->ok()) {
    error_ = station_->ok() ? device_->error() : station_->error();
    return;
  }
  // The station goes first because its batch creates both ends of the pair and puts vb straight
  // into the device's namespace, where the second batch expects it. Both addresses get a /24, so
  // they reach each other only when in the same subnet.
  if (!station_->IpBatch({"link set lo up", "link add va type veth peer name vb netns " + device_->name(),
                          std::string("addr add ") + kStationAddress + "/24 dev va", "link set va up"})) {
    error_ = station_->error();
  } else if (!device_->IpBatch({"link set lo up", "link set vb address " + deviceMac,
                                "addr add " + deviceAddress + "/24 dev vb", "link set vb up"})) {
    error_ = device_->error();
  }
}

}  // namespace peer
