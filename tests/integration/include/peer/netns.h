// Network namespaces of a test's own, for what loopback alone cannot show (a
// silent address, a broadcast, a second host): each named after the test and
// its process id, made with `ip netns`, removed when the object goes, and
// never joined to the station's own network. Needs root.
#pragma once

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

 private:
  std::string name_;
  std::string error_;
  int original_ = -1;  // the thread's namespace before Enter
};

}  // namespace peer
