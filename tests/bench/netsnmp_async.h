// net-snmp's asynchronous API as the benchmarks use it for their reference
// times: the library set up once without configuration files or MIBs,
// SNMPv1 sessions without retries, and the select loop that reads replies
// and times requests out.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace bench {

inline void InitNetSnmp() {
  static bool done = false;
  if (done) return;
  done = true;
  ::setenv("MIBS", "", 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  init_snmp("tessaron-bench");
}

// An SNMPv1 session with community "public" to "udp:host:port"; null when
// it does not open.
inline netsnmp_session* OpenV1Session(const std::string& host, std::uint16_t port, long timeoutUs) {
  InitNetSnmp();
  netsnmp_session settings;
  snmp_sess_init(&settings);
  std::string peer = "udp:" + host + ":" + std::to_string(port);
  settings.peername = peer.data();
  settings.version = SNMP_VERSION_1;
  static char community[] = "public";
  settings.community = reinterpret_cast<u_char*>(community);
  settings.community_len = std::strlen(community);
  settings.retries = 0;
  settings.timeout = timeoutUs;
  return snmp_open(&settings);
}

// Reads replies and times requests out until `done` holds or the deadline
// passes. A descriptor of the caller's own (-1 for none) is watched beside
// the sessions': `ready` runs when it is readable.
inline void RunNetSnmp(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                       int extraFd = -1, const std::function<void()>& ready = {}) {
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    int fds = 0, block = 1;
    fd_set readable;
    FD_ZERO(&readable);
    timeval timeout{};
    snmp_select_info(&fds, &readable, &timeout, &block);
    if (extraFd >= 0) {
      FD_SET(extraFd, &readable);
      fds = std::max(fds, extraFd + 1);
    }
    const int n = ::select(fds, &readable, nullptr, nullptr, block ? nullptr : &timeout);
    if (n > 0) {
      if (extraFd >= 0 && FD_ISSET(extraFd, &readable)) {
        ready();
        FD_CLR(extraFd, &readable);
      }
      snmp_read(&readable);
    } else if (n == 0) {
      snmp_timeout();
    }
  }
}

}  // namespace bench
