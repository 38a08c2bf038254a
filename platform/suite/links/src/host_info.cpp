// What the IP links tell about this station and other hosts: its own address,
// name lookups, echo, and the self-identify kinds.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "corlan/corlan.h"
#include "udp_link.h"

namespace links::detail {
namespace {

// Internet checksum as ICMP uses it: big-endian 16-bit words are summed, carries are folded back
// in, and the result is inverted. The bytes FF FF 00 02 sum to 0x10001, fold to 0x0002 and give
// 0xFFFD.
std::uint16_t Checksum(const std::uint8_t* p, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) sum += std::uint32_t(p[i] << 8 | p[i + 1]);
  // An odd last byte counts as the high half of a word padded with zero: 01 02 03 sums as 0x0102 +
  // 0x0300.
  if (n & 1) sum += std::uint32_t(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return std::uint16_t(~sum);
}

}  // namespace

std::uint32_t LocalAddress() {
  ifaddrs* list = nullptr;
  std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  if (::getifaddrs(&list) != 0) return loopback;
  // An empty name matches no interface, which leaves the choice to firstUp.
  const std::string preferred = corlan::DefaultRouteInterface();
  std::optional<std::uint32_t> chosen, firstUp;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must come before the
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    std::uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    // An interface is listed once per address, so the first IPv4 address of the preferred one
    // wins.
    if (!preferred.empty() && preferred == a->ifa_name && !chosen) chosen = address;
    if (!firstUp) firstUp = address;
  }
  ::freeifaddrs(list);
  if (chosen) return *chosen;
  if (firstUp) return *firstUp;
  return loopback;
}

std::optional<std::uint32_t> LookupHost(const char* name) {
  if (!name || !*name) return std::nullopt;
  in_addr dotted{};
  // Dotted decimal is settled here without asking the resolver; s_addr is already in network
  // order.
  if (::inet_pton(AF_INET, name, &dotted) == 1) return dotted.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  // Only the first result is used, and it is copied out before the list is freed.
  std::uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return address;
}

bool Echo(std::uint32_t address, int wait) {
  // An unprivileged ICMP socket where the system allows one, else a raw one.
  bool raw = false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) return false;
  const std::uint16_t ident = std::uint16_t(::getpid());
  // Type, code, a zero checksum, identifier, sequence 1, then "echo" and four zero bytes. The
  // checksum field must be zero while the sum is taken.
  std::uint8_t packet[16] = {ICMP_ECHO, 0, 0, 0, std::uint8_t(ident >> 8), std::uint8_t(ident), 0, 1, 'e', 'c', 'h', 'o'};
  // With ident 0x1234 the words add up to 0xE807, so 0x17 and 0xF8 are stored.
  std::uint16_t sum = Checksum(packet, sizeof packet);
  packet[2] = std::uint8_t(sum >> 8);
  packet[3] = std::uint8_t(sum);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  bool answered = false;
  if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == ssize_t(sizeof packet)) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so unrelated packets cannot prolong the wait. A wait of 20 gives
    // one second; zero or less counts as 1, giving 50 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(50 * std::max(wait, 1));
    while (!answered) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, int(left)) <= 0) break;
      std::uint8_t reply[1500];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0 || from.sin_addr.s_addr != address) continue;
      std::size_t at = 0;
      if (raw) {
        // The low four bits give the header length in 32-bit words: 5 means 20 bytes, so a usable
        // reply has at least 28.
        at = std::size_t(reply[0] & 0x0F) * 4;  // past the IP header
        if (std::size_t(n) < at + 8) continue;
      }
      if (std::size_t(n) >= at + 8 && reply[at] == ICMP_ECHOREPLY) answered = true;
    }
  }
  ::close(fd);
  return answered;
}

int SelfIdentify(int kind, void* out, WORD size) {
  if (!out || size < corlan::kNetAddrSize) return 0;
  auto* bytes = static_cast<std::uint8_t*>(out);
  switch (kind) {
    case 1: {
      // Clearing first leaves zeros behind the type byte and the four address bytes.
      std::memset(bytes, 0, corlan::kNetAddrSize);
      bytes[0] = corlan::kNetAddrIp;
      std::uint32_t address = LocalAddress();
      std::memcpy(bytes + 1, &address, 4);
      return 1;
    }
    case 4:
      return corlan::GetLocalSubnetMask(bytes) ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace links::detail
