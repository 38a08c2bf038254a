// The suite directory (54), the station's subnet mask (55) and the start-up
// and look calls (66, 67).
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "corlan/corlan.h"
#include "win/station.h"

namespace corlan {
namespace {

// Process-wide and empty by default; while it holds a value, GetLocalSubnetMask does not ask the
// system.
std::optional<std::uint32_t>& MaskOverride() {
  static std::optional<std::uint32_t> mask;
  return mask;
}

// Prefers the mask of the default route's interface, then that of the first other interface that
// is up, and loopback's last. Empty when the list can't be read or no IPv4 interface is up.
std::optional<std::uint32_t> SystemMask() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  const std::string preferred = DefaultRouteInterface();
  std::optional<std::uint32_t> chosen, firstUp, loopback;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // getifaddrs may list an interface without an address, so the pointers are tested before the
    // family is read.
    if (!a->ifa_addr || !a->ifa_netmask || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    if (!preferred.empty() && preferred == a->ifa_name && !chosen) chosen = mask;
    if (a->ifa_flags & IFF_LOOPBACK) {
      if (!loopback) loopback = mask;
    } else if (!firstUp) {
      firstUp = mask;
    }
  }
  ::freeifaddrs(list);
  if (chosen) return chosen;
  if (firstUp) return firstUp;
  return loopback;
}

}  // namespace

// Returns the length without the terminator, or 0 with an empty text when the folder is unknown or
// does not fit.
int GetSuiteDirectory(HINSTANCE, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  std::string dir = win::StationFolder("suite").string();
  if (dir.empty()) return 0;
  if (dir.back() != '/') dir += '/';
  // A cut directory would name another folder: refuse instead.
  if (dir.size() + 1 > std::size_t(size)) return 0;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return int(dir.size());
}

BOOL GetLocalSubnetMask(std::uint8_t* out) {
  if (out == nullptr) return 0;
  std::optional<std::uint32_t> mask = MaskOverride() ? MaskOverride() : SystemMask();
  if (!mask) return 0;
  NetAddrRef(out).set_ip(*mask);
  return 1;
}

// The first row whose destination is all zeros is the default route. If the table can't be opened
// the reads fail and the name comes back empty, so SystemMask falls back to its other choices.
std::string DefaultRouteInterface() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination;
    if (fields >> name >> destination && destination == "00000000") return name;
  }
  return {};
}

int LookPreference() { return 0; }

void StartupHook(WORD*) {}

namespace detail {
// Passing nullopt brings the system's own mask back.
void SetLocalSubnetMaskOverride(std::optional<std::uint32_t> mask) { MaskOverride() = mask; }
}  // namespace detail

}  // namespace corlan
