// Network namespaces of a test's own, for what loopback alone cannot show (a
// silent address, a broadcast, a second host): each named after the test and
// its process id, made with `ip netns`, removed when the object goes, and
// never joined to the station's own network. Needs root.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace peer {

// Why namespace tests cannot run here ("" when they can): not root, no `ip`.
std::string NamespaceSkipReason();

class NetNamespace {
 public:
  // Makes "<prefix>_<pid>"; ok() tells whether it exists.
  explicit NetNamespace(const std::string& prefix);
  // Leaves it when entered, then deletes it.
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

  // Runs a program inside it (`ip netns exec`); true on exit status 0. What it
  // wrote goes to *output when given, and into error() on failure.
  bool Exec(const std::vector<std::string>& argv, std::string* output = nullptr);
  // Moves the calling thread (sockets it opens, programs it starts) into it.
  bool Enter();
  void Leave();

  // lo up holding 127.0.0.1/32 and the given /32s, 127.0.0.0/8 routed to lo,
  // so every other 127.x address is silent.
  bool SetLoopbackHosts(const std::vector<std::string>& answering);
  // net.ipv4.ping_group_range inside it: open to every group, or closed.
  bool SetPingGroups(bool open);
  // Many `ip` commands at once (`ip -batch`), each without the leading "ip".
  bool IpBatch(const std::vector<std::string>& commands);

 private:
  std::string name_;
  std::string error_;
  int original_ = -1;  // the thread's namespace before Enter
};

// A station and a device, each in a namespace of its own, joined by a veth
// pair on 198.18.0.0/24: the station's end "va" holds 198.18.0.1, the
// device's end "vb" the given hardware address and address. Both lo are up.
class StationAndDevice {
 public:
  static constexpr const char* kStationAddress = "198.18.0.1";
  StationAndDevice(const std::string& stationPrefix, const std::string& devicePrefix, const std::string& deviceMac,
                   const std::string& deviceAddress);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  NetNamespace& station() { return *station_; }
  NetNamespace& device() { return *device_; }

 private:
  std::unique_ptr<NetNamespace> station_, device_;
  std::string error_;
};

}  // namespace peer
